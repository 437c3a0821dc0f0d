#pragma once
// The menu a paused game shows over its picture: up to six items chosen by keyboard,
// gamepad or pointer, a one-line message, and a help table of player 1's keys. Every
// choice goes through run_pause_action.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "core/play_session.hpp"
#include "input/mapping.hpp"
#include "rom_manager/systems.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/play/play_state.hpp"

namespace velmoria::ui {

enum class PauseMenuItem : uint8_t {
    Resume = 0,
    SaveResumePoint = 1,
    LoadResumePoint = 2,
    MapControls = 3,
    Restart = 4,
    ExitToLibrary = 5,
    None = 255,
};

std::string_view pause_item_label(PauseMenuItem item);
IconId pause_item_icon(PauseMenuItem item);

// 0, 1, 2, 3, 4, 5; "Load resume point" only while the game has a resume point.
std::vector<PauseMenuItem> pause_menu_items(bool has_resume_point);

// Moves the selection by this frame's keys (the presses it acts on are consumed) and
// returns the chosen item or None.
PauseMenuItem pause_menu_keyboard_nav(PauseMenuState& menu, FrameInput& input, bool has_resume_point);
// The same on the OR of all pads' RetroPad buttons; only newly pressed buttons count.
PauseMenuItem pause_menu_pad_nav(PauseMenuState& menu, uint16_t pad_buttons, bool has_resume_point);

// ---- The controls help table ----

struct ControlsHelpRow {
    std::string label;
    std::string keys;
    friend bool operator==(const ControlsHelpRow&, const ControlsHelpRow&) = default;
};

// The keyboard names bound to the ids, in id order, each name once.
std::vector<std::string> bound_keys_for_buttons(const input::SystemInputMap& map, const std::vector<uint32_t>& ids);
// "Arrows" first, "WASD" second, then the other names in byte order.
bool compare_preset_names(const std::string& a, const std::string& b);
// "Move", one row per bound button of the system's mapping steps, and "Pause".
std::vector<ControlsHelpRow> pause_help_rows(const input::SystemInputMap& player1, rom_manager::System system);

// ---- Layout and drawing ----

struct PauseMenuLayout {
    ImVec2 card_min, card_max;
    float row_height = 44;
    bool show_help = true;
    float rows_top = 0;
    float rows_bottom = 0;
};
PauseMenuLayout pause_menu_layout(ImVec2 area_min, ImVec2 area_max, size_t items, size_t help_rows,
                                  bool has_message);

// Draws the menu over the play area (inside the current toolkit window) and returns the
// item clicked with the primary pointer button in this frame, or None.
PauseMenuItem show_pause_menu(PauseMenuState& menu, ImDrawList* painter, ImVec2 area_min, ImVec2 area_max,
                              std::string_view title, bool has_resume_point, const input::SystemInputMap& player1,
                              rom_manager::System system);

// ---- Actions ----

// A new mapper for the system over copies of the running game's four maps.
input::MapperSession new_mapper_session(rom_manager::System system,
                                        const std::array<input::SystemInputMap, 4>& player_maps);

// Carries out an item; true only for "Exit to library" (the play window then closes).
bool run_pause_action(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay, PauseMenuItem item);

}  // namespace velmoria::ui
