#pragma once
// The bar under the grid that shows the focused game: its title, system, region and disc
// tags, one line on whether and how it starts, and the buttons that act on it. It returns
// at most one DockAction a frame; the library screen turns it into a LibraryAction.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cores/choice.hpp"
#include "rom_manager/library.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/library/focus.hpp"

namespace velmoria::ui {

enum class DockAction : uint8_t {
    Play = 0,
    PlayOnDolphin = 1,
    Favorite = 2,
    Edit = 3,
    OpenBiosFolder = 4,
    InstallSupport = 5,
    OpenCoresFolder = 6,
    None = 255,
};

// The readiness the dock is drawn for: the game's, or the value the launcher never returns
// for games that would start in a separate application.
enum class DockReadiness : uint8_t { Ready, DiscsMissing, FileMissing, NeedsBios, NeedsSupport, OpensInDolphinApp };
DockReadiness dock_readiness(cores::GameReadiness readiness);

// What the dock is told about a core installation for the focused game.
struct DockInstallState {
    bool installing = false;
    float progress = 0;  // 0 to 1
};

struct DockInput {
    const rom_manager::RomEntry& game;
    DockInstallState install;
    cores::GameReadiness readiness;
    LibraryFocus& focus;
    const rom_manager::Library& library;
};
// What the library panel calls to draw the dock it frames.
struct DockHooks {
    // Draws the dock content in the current region; returns a dock action byte.
    std::function<uint8_t(const DockInput&)> show;
    // How many secondary buttons focus can visit for a game of this readiness.
    std::function<uint8_t(cores::GameReadiness)> focus_button_count;
};

inline constexpr std::array<std::string_view, 17> REGION_WORDS = {
    "UK",     "USA",    "Asia",   "Japan",  "World",   "China",     "Italy",      "Korea", "Spain",
    "Europe", "Brazil", "Canada", "France", "Sweden",  "Germany",   "Australia",  "Netherlands"};

inline constexpr float DOCK_CONTENT_HEIGHT = 58;
inline constexpr size_t DOCK_TITLE_MAX_CHARS = 48;

// What the status line needs to know beyond the game; dock_facts asks the real folders
// and the built-in catalog, tests fill it themselves.
struct DockFacts {
    struct CatalogBuild {
        std::string core_name;  // the catalog core's display name
        uint64_t size = 0;      // bytes
    };
    std::optional<CatalogBuild> build;     // find_core_build
    cores::CoreAvailability availability;  // core_availability, asked without a build
    std::string default_core;              // default_core_for_entry
    std::optional<std::string> hle_core;   // hle_fallback_core with the BIOS folder
    bool hle_core_installed = false;       // in the cores folder
    int64_t now = 0;                       // wall clock, Unix seconds
};
DockFacts dock_facts(const rom_manager::RomEntry& game, DockReadiness readiness);

// The title as shown: display_title, cut to 47 characters and "…" from 49 characters on.
std::string dock_title_text(std::string_view stored_title);
// The region label (at most one, only before any disc tag) and the disc tags, in order.
std::vector<std::string> dock_tag_labels(std::string_view stored_title);
// "just now", "{}m ago", "{}h ago", "yesterday", "{}d ago".
std::string relative_time_text(int64_t now, uint64_t then);
// Bytes as "{:.1} MB", at least 0.1.
std::string download_size_text(uint64_t bytes);
std::string dock_status_text(const rom_manager::RomEntry& game, const DockInstallState& install,
                             DockReadiness readiness, const DockFacts& facts);
// Accent for anything but Ready, muted for Ready.
Rgba dock_status_color(DockReadiness readiness);

// The primary button's label and action; none for a game whose file is missing.
struct DockPrimary {
    std::string label;
    DockAction action = DockAction::None;
};
std::optional<DockPrimary> dock_primary(const rom_manager::RomEntry& game, DockReadiness readiness,
                                        const DockFacts& facts);

// The secondary buttons focus can visit after the primary one, in list order.
std::vector<DockAction> dock_focus_buttons(DockReadiness readiness);
std::vector<DockAction> dock_focus_buttons(cores::GameReadiness readiness);

// The dock's content at the cursor: the full available width, 58 px high.
DockAction show_dock(const DockInput& in, DockReadiness readiness, const DockFacts& facts);
// The library panel's hooks: the dock with the real folders and catalog, and the number
// of focusable secondary buttons.
uint8_t show_dock(const DockInput& in);
uint8_t dock_button_count(cores::GameReadiness readiness);
DockHooks dock_hooks();

}  // namespace velmoria::ui
