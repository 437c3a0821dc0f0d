#pragma once
// The confirmations that remove games and the library's own keys: what each answer
// does to the application object, and the modal frames that ask. UI thread only.
#include <string>

#include "app.hpp"

namespace velmoria::ui {
struct FrameInput;
struct ClassifyResult;
}

namespace velmoria::app {

inline constexpr std::string_view DELETE_DURING_IMPORT_TEXT = "Wait for the import to finish before deleting a game.";
inline constexpr std::string_view DELETE_DURING_LAUNCH_TEXT = "Wait for the game to finish opening or cancel it first.";
inline constexpr std::string_view DELETE_READ_ONLY_TEXT = "The collection is read-only. Nothing was deleted.";
inline constexpr std::string_view LIBRARY_CLEARED_TEXT = "Library cleared. You can import games again.";

// No dialog or overlay stands in front of the library and the legal notice is accepted.
bool library_interactive(const AppState& s);

// ---- removing games ----
// The delete confirmation was confirmed for this game id.
void confirm_delete_game(AppState& s, const std::string& id);
// A confirmation of the remove-all step that is open.
void confirm_clear_step(AppState& s);
// Removes every game, after the checks; the library file is written before any file goes.
void clear_library(AppState& s);

// ---- the modal frames, in the order the frame draws them ----
void delete_game_dialog(AppState& s);
void clear_library_dialog(AppState& s);
// "What kind of games are these?" for the first waiting folder, while no import runs or
// waits; its Escape and backdrop do nothing.
void classify_import_dialog(AppState& s);
// Cancel all drops every waiting folder, skip the first one; a chosen system imports the
// first folder's files as that system, then drops it.
void answer_classify_dialog(AppState& s, const ui::ClassifyResult& answer);

// ---- the library's keys ----
// Ctrl+Shift+O, Ctrl+O, Ctrl+F or Ctrl+, (Settings); at most one per frame.
void run_shortcuts(AppState& s, ui::FrameInput& input);
// Opens Settings with the installed cores listed afresh.
void open_settings(AppState& s);
// Escape clears the innermost filter first; otherwise the navigation runs. Then Delete or
// Backspace, unless the search field has the keyboard, asks to delete the focused game.
void run_library_input(AppState& s, ui::FrameInput* input, bool search_has_keyboard);

}  // namespace velmoria::app
