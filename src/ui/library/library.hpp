#pragma once
// The library panel: onboarding for an empty collection, otherwise the collection area
// with the dock of the focused game below it. It keeps the focus record consistent with
// what is shown and hands back every action its widgets produced, in drawing order; it
// never changes the collection itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cores/install_task.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/library_view.hpp"
#include "rom_manager/library.hpp"
#include "ui/library/dock.hpp"
#include "ui/library/focus.hpp"
#include "ui/library/game_card.hpp"
#include "ui/library/library_action.hpp"

namespace velmoria::ui {

using rom_manager::LibraryFilter;
using rom_manager::System;

// The dock's content height and its frame's margins: the collection leaves
// DOCK_GAP + DOCK_HEIGHT + 2 * DOCK_MARGIN_Y below itself.
inline constexpr float DOCK_HEIGHT = 58, DOCK_MARGIN_X = 18, DOCK_MARGIN_Y = 13, DOCK_GAP = 20, DOCK_ROUNDING = 14;
inline constexpr float MIN_COLLECTION_HEIGHT = 180;

// The dock's one-byte result: 0 Play or Resume, 1 Play on Dolphin, 2 Favorite, 3 Edit,
// 4 Open BIOS Folder, 5 Install Support, 6 Open Cores Folder, 255 none.
inline constexpr uint8_t DOCK_NONE = 255;
std::optional<LibraryAction> dock_library_action(uint8_t dock_action, const std::string& game_id);

// What the panel reads and writes of the application object.
struct LibraryPanelView {
    bool legal_acknowledged = false;
    const Library& library;
    std::string& search_text;                // edited by the search box
    bool favorites_only = false;
    std::optional<System> system_filter;
    float collection_zoom = 1;
    const std::optional<std::string>& focused_id;
    LibraryFocus& focus;
    bool& focus_search_requested;
    const cores::CoreInstallTask* core_install = nullptr;
    bool files_hovering = false;             // files are dragged over the window
    CardSources& sources;
    DockHooks dock;  // without `show`: the dock module's own (dock_hooks)
    // Whether the catalog has a build for the game; the default asks the built-in one.
    std::function<bool(const RomEntry&)> has_core_build;
    // The list kept between frames, for the library of this generation; without it the
    // list is rebuilt every frame.
    rom_manager::LibraryView* library_view = nullptr;
    uint64_t library_generation = 0;
};

// Draws the panel from the cursor over the rest of the current window and appends its
// actions to `actions`.
void show_library_panel(const LibraryPanelView& view, std::vector<LibraryAction>& actions);

// Reconciles the focus record with a freshly filtered list (positions into `roms`);
// returns the focused game: the remembered one when it passes, else the first.
const RomEntry* sync_library_focus(std::span<const RomEntry> roms, std::span<const size_t> indices,
                                   const std::optional<std::string>& focused_id, LibraryFocus& focus);

// The collection region's height for the panel's height.
float collection_region_height(float panel_height, bool has_games);

}  // namespace velmoria::ui
