#pragma once
// The settings window: its frame, the state of the application-menu entry and the
// dispatcher that carries out what a section asked for.
// Drawing changes nothing but the values it is handed; the dispatcher runs afterwards.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "cores/installed.hpp"
#include "platform/desktop_entry.hpp"
#include "ui/dialogs/settings_rows.hpp"
#include "updates/schedule.hpp"

namespace velmoria::ui {

namespace fs = std::filesystem;

inline constexpr float SETTINGS_CONTENT_WIDTH = 560;

// Read from the entry file every frame the window is open.
MenuEntryState menu_entry_state(const std::optional<MenuEntryPaths>& paths);
// Whether the status bar offers the entry: for an image with no entry, or with ours left by
// a copy that is gone; never over another copy's entry or another program's file.
bool menu_entry_offered(const std::optional<MenuEntryPaths>& paths);
// The TryExec value with each pair of backslashes turned into one.
std::string unescape_try_exec(std::string_view value);
// True when one line of the text, trimmed, is the marker line.
bool has_menu_entry_marker(std::string_view text);

// What the Updates section shows of the update state.
UpdatesView updates_view(const updates::UpdateState& state);

// What the window is given for one frame.
struct SettingsView {
    UpdatesView updates;
    float* collection_zoom = nullptr;  // written while the cover-size slider moves
    MenuEntryState menu_entry = MenuEntryState::Unavailable;
    bool cover_art_opt_in = false;
    std::span<const cores::InstalledCore> core_files;
    std::array<std::optional<std::string>, 4> gamepad_names;
};

// The eight sections, in order (Desktop only when the entry state is not Unavailable).
void settings_sections(SettingsView& view, SettingsChoice& choice);
// Title, the scrolling sections and "Done".
SettingsChoice settings_body(SettingsView& view);

// The whole window: the close request wins over whatever a section set.
SettingsChoice show_settings_window(SettingsView& view);

// ---- Dispatcher ----

enum class SettingsNoticeKind : uint8_t { Info, Error, Success };

// What the dispatcher needs of the application object.
struct SettingsHost {
    fs::path settings_file;
    fs::path data_dir;
    fs::path import_dir;  // the import-folder status' path
    fs::path cores_dir;
    fs::path bios_dir;
    std::optional<MenuEntryPaths> menu_entry_paths;
    std::span<const cores::InstalledCore> core_files;
    updates::UpdateState* update_state = nullptr;
    float collection_zoom = 0;
    bool library_error_pending = false;
    bool* settings_open = nullptr;
    bool* about_open = nullptr;
    bool* restart_after_update = nullptr;
    updates::UpdateClock::time_point now{};  // this frame's instant

    std::function<void(SettingsNoticeKind, std::string)> set_notice;
    std::function<void(const fs::path&)> open_folder;  // open_in_file_manager
    // check_can_clear_library: sets its own notice when it refuses
    std::function<bool()> check_can_clear_library;
    std::function<void()> request_remove_all;  // clear_request = Games
    std::function<void(bool)> set_cover_art_opt_in;
    std::function<void()> add_menu_entry;
    std::function<void()> close_main_window;
    std::function<void()> write_email;
};

inline constexpr std::string_view SETTINGS_SAVE_FAILED = "Could not save settings: {}";
inline constexpr std::string_view MENU_ENTRY_REMOVED = "Velmoria is no longer in your application menu";
inline constexpr std::string_view MENU_ENTRY_REMOVE_FAILED = "Could not remove the application menu entry: {}";

void apply_settings_action(SettingsHost& host, SettingsChoice choice);

// "automatic_updates" stored, then the update state told; the error text otherwise.
std::optional<std::string> save_automatic_updates(const fs::path& settings_file, bool on);
// "collection_zoom" stored clamped; the error text otherwise.
std::optional<std::string> save_collection_zoom(const fs::path& settings_file, float zoom);

// ---- The overlays of each frame ----

inline constexpr std::chrono::milliseconds SETTINGS_REPAINT{250};

struct SettingsOverlayFlags {
    bool* settings_open = nullptr;
    bool* about_open = nullptr;
    bool* licenses_open = nullptr;
    bool* legal_notice_reopened = nullptr;
};

// The settings window (when open and the about box is not), its action applied at once,
// then the licences viewer or else the about box. `make_view` polls the gamepads and
// fills the frame's view; the zoom is clamped and the menu-entry state read here.
// Returns the repaint delay while the settings window is open.
std::optional<std::chrono::milliseconds> show_settings_overlays(SettingsOverlayFlags flags,
                                                                const std::function<SettingsView()>& make_view,
                                                                SettingsHost& host);

}  // namespace velmoria::ui
