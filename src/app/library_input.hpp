#pragma once
// What the library screen's actions and its keyboard and gamepad navigation do to the
// application object, and the shell operations those paths share: the focused game,
// the game editor, the checks before removing games and deleting one game's files.
// UI thread only.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "common/io_error.hpp"
#include "rom_manager/library_ops.hpp"
#include "ui/library/library_action.hpp"

namespace velmoria::ui {
struct FrameInput;
}

namespace velmoria::app {

enum class NavInput : uint8_t { Up = 0, Down = 1, Left = 2, Right = 3, Activate = 4, Back = 5, Tab = 6 };

// RetroPad bits the library reads.
inline constexpr uint16_t PAD_B = 1u << 0;
inline constexpr uint16_t PAD_START = 1u << 3;
inline constexpr uint16_t PAD_UP = 1u << 4;
inline constexpr uint16_t PAD_DOWN = 1u << 5;
inline constexpr uint16_t PAD_LEFT = 1u << 6;
inline constexpr uint16_t PAD_RIGHT = 1u << 7;
inline constexpr uint16_t PAD_A = 1u << 8;

inline constexpr std::string_view CLEAR_LIBRARY_ERROR_TEXT = "Resolve the library error before removing games.";
inline constexpr std::string_view CLEAR_BUSY_TEXT = "Finish importing and close any running game first.";
inline constexpr std::string_view LIBRARY_EMPTY_TEXT = "The library is already empty.";

// The first game with the id.
const RomEntry* find_game(const Library& library, std::string_view id);
// The filter of the search text, the favourites switch and the system filter.
rom_manager::LibraryFilter current_filter(const AppState& s);
const std::vector<size_t>& filtered_games(const AppState& s);

// The remembered game when it passes the filter, else the first of the filtered list.
const RomEntry* focused_entry(const AppState& s);
void begin_edit_game(AppState& s, std::string_view id);
// False, with a notice saying why, while the games may not all be removed.
bool check_can_clear_library(AppState& s);
// Removes the game's stored copies, resume points and battery saves below the data
// folder; a file outside the game folders is never touched. The first error ends it.
IoStatus delete_game_files(const fs::path& data_folder, const RomEntry& entry);
// Keeps the focus record and the focused game in step with the filtered list.
void refresh_library_view(AppState& s);

void apply_library_action(AppState& s, const ui::LibraryAction& action);

// The pad steps of one frame: newly set bits only; `prev` becomes `now`.
std::vector<NavInput> pad_nav_inputs(uint16_t now, uint16_t& prev);
// This frame's unmodified arrow, Enter, Escape and Tab presses, consumed, in key order.
std::vector<NavInput> key_nav_inputs(ui::FrameInput& input);
// Moves the focus and acts for each step, in order.
void apply_nav_inputs(AppState& s, std::span<const NavInput> inputs);
// F6 and Shift+F6 between the window's parts, and the keys of the parts made of toolkit
// widgets (top bar, header, status bar, onboarding), whose keys the library's own
// navigation then leaves alone. True when a key moved or took the focus.
bool handle_focus_regions(AppState& s, ui::FrameInput* input);
// After the window is drawn: a part's widget pressed by the pointer keeps the focus, so the
// next Enter acts on it at once.
void take_clicked_focus(AppState& s);
// The header's search field has the focus (Ctrl+F).
void focus_search_field(AppState& s);
// The parts' keys, then the library's keys (when `input` is given) and pads, then the
// steps; asks for repaints.
void handle_library_input(AppState& s, ui::FrameInput* input);

}  // namespace velmoria::app
