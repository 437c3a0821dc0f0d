#pragma once
// The control mapper: one RetroPad button at a time, for player 1's keyboard and the
// pads of players 1 to 4, on copies of the maps, saved or dropped at the end. Each frame
// the capture step handles keys and pad controls, then the panel handles the pointer.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "core/play_session.hpp"
#include "input/mapping.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/play/play_state.hpp"

namespace velmoria::ui {

// Whether a key (SDL key code) is held now.
using KeyDown = std::function<bool(int32_t)>;

// Whether `list` holds `id` byte for byte.
bool entry_id_in_list(std::span<const std::string> list, std::string_view id);

// held_keys = the names of the bindable keys held now; held_pad_controls = `pad_pressed`.
void capture_pressed_keys(input::MapperSession& session, const KeyDown& key_down,
                          const std::vector<std::string>& pad_pressed);
// Skip: removes the slot's bindings of the current step and moves on. Returns the slot.
uint32_t clear_step_binding(input::MapperSession& session);
// The map of a slot: player 1's keyboard for 0, player s's gamepad otherwise.
const input::BindingMap& slot_map(const input::MapperSession& session, uint32_t slot);

// Closes the mapper: cancelled, or saved to "input_maps.json" and applied; the outcome
// becomes the pause menu's message.
void finish_mapping(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay, bool cancelled);

// Once a frame while the mapper is open, before the panel is drawn.
void mapper_capture_step(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay,
                         FrameInput& input, const KeyDown& key_down);

// Texts of the panel.
std::string mapper_step_text(const input::MapperSession& session);
std::string mapper_current_text(const input::MapperSession& session);
std::string pad_tab_name(std::string_view pad_name);

struct MapperPanelLayout {
    ImVec2 min, max;
    std::vector<uint32_t> tab_slots;
    float tab_pitch = 0;
    ImVec2 diagram_min, diagram_max;
};
MapperPanelLayout mapper_panel_layout(ImVec2 area_min, ImVec2 area_max, const input::MapperSession& session);

// The backdrop and the panel over the play area; its tabs and buttons act on the pointer.
void mapper_panel(ImDrawList* painter, ImVec2 area_min, ImVec2 area_max, core::PlaySession& play,
                  PauseMenuState& menu, PlayOverlayState& overlay);

}  // namespace velmoria::ui
