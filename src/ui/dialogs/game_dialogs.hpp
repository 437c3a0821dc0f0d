#pragma once
// The dialogs that change or empty the collection: "Edit game", "Delete {}?" and the
// two-step remove-all confirmation. They only draw and report flags; the application
// makes the change after the frame's modal pass.
#include <cstdint>
#include <string>
#include <string_view>

#include "rom_manager/library.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

inline constexpr float EDIT_GAME_WIDTH = 440;
inline constexpr float DELETE_GAME_WIDTH = 400;
inline constexpr float CLEAR_LIBRARY_WIDTH = 420;
inline constexpr const char* EDIT_GAME_MODAL = "edit_game";
inline constexpr const char* DELETE_GAME_MODAL = "delete_game";
inline constexpr const char* CLEAR_GAMES_MODAL = "clear_games";
inline constexpr const char* CLEAR_SAVES_MODAL = "clear_saves";

// The danger colour at 0.34 in linear light, alpha included.
PremulRgba danger_button_fill(const ThemePalette& p);
// A destructive confirmation: the danger fill, a 1-px danger border, radius 10, the label
// in the text colour at `text_size`.
Response danger_button(std::string_view label, float text_size);

// What the edit dialog works on; the application keeps it between frames.
struct EditGameDraft {
    std::string id;
    std::string title;  // the stored title, edited in place
    rom_manager::System system = rom_manager::System::Unknown;
};

struct EditGameFlags {
    bool save = false;
    bool cancel = false;  // "Cancel" or a close request
};

// The title as it would be stored: white space removed at both ends.
std::string edit_game_trimmed_title(std::string_view title);
// "Save" is offered (and Enter saves) only with a title left after trimming.
bool edit_game_can_save(std::string_view title);

void edit_game_body(std::string& title, std::string_view game_id, rom_manager::System& system, bool& save, bool& cancel);
void edit_game_system_menu(rom_manager::System& system);
void edit_game_buttons(std::string_view title, bool& save, bool& cancel);
void edit_game_save_button(bool enabled, bool& save);
// The modal "edit_game", 440 wide; edits `draft` in place. Enter saves a title that
// is not blank.
EditGameFlags edit_game_frame(EditGameDraft& draft);

struct ConfirmFlags {
    bool confirm = false;
    bool cancel = false;  // "Cancel" or a close request
};

void delete_game_body(const rom_manager::RomEntry& entry, bool& confirm, bool& cancel);
void delete_game_buttons(bool& confirm, bool& cancel);
// The modal "delete_game", 400 wide.
ConfirmFlags delete_game_frame(const rom_manager::RomEntry& entry);

// Which remove-all step is shown.
enum class ClearStep : uint8_t { Games = 0, GamesAndSaves = 1 };

void clear_library_body(ClearStep step, uint64_t game_count, bool& confirm, bool& cancel);
void clear_library_buttons(ClearStep step, bool& confirm, bool& cancel);
void delete_games_and_saves_button(bool& confirm);
// The modal "clear_games" or "clear_saves", 420 wide.
ConfirmFlags clear_library_frame(ClearStep step, uint64_t game_count);

}  // namespace velmoria::ui
