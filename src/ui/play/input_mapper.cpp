/*
 * Runs the mapping of keys and pad controls to a system's buttons, one step at a time.
 * mapper_capture_step turns a frame's presses into bindings, mapper_panel paints the same session
 * and handles clicks, and both end it through finish_mapping. The session lives in overlay.mapper,
 * and without one these functions return at once. Slot 0 is the keyboard and belongs to the first
 * player; slots 1 to 4 are pads, each with its own player. Each slot has its own step_index, so
 * switching devices keeps the progress of the others.
 */
#include "ui/play/input_mapper.hpp"

#include <SDL_keyboard.h>

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/play/controller_diagram.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

using input::MapperSession;

constexpr std::string_view WIRELESS_SUFFIX = " Wireless Controller";

// Each read of steps at a slot's step_index depends on this being false first. With an empty step
// list a slot is done from the start.
bool slot_done(const MapperSession& s, uint32_t slot) { return s.step_index[slot] >= s.steps.size(); }

// Raises the wait to at least two frames without shortening a longer one. mapper_capture_step
// counts it down and binds nothing meanwhile.
void settle(MapperSession& s) { s.settle_frames = std::max<uint8_t>(s.settle_frames, 2); }

void select_slot(MapperSession& s, uint32_t slot) {
    if (slot == s.selected_slot) return;
    s.selected_slot = slot;
    settle(s);
}

// The next pad slot after the selected one, else the keyboard.
uint32_t next_device(const MapperSession& s) {
    // With pads in slots 1 and 3, repeated calls go from 1 to 3, then to the keyboard, then to 1
    // again. From slot 4 the loop does not run and the keyboard follows.
    for (uint32_t slot = s.selected_slot + 1; slot <= 4; ++slot)
        if (s.pad_names[slot - 1]) return slot;
    return 0;
}

// Moves back without removing a binding, and stays at the first step. From a finished slot it
// returns to the last step.
void step_back(MapperSession& s) {
    size_t& i = s.step_index[s.selected_slot];
    i = i == 0 ? 0 : i - 1;
}

// Empty for the keyboard slot or without gamepads. The names are copied into strings because the
// session keeps them for comparison in the next frame.
std::vector<std::string> selected_pad_pressed(core::PlaySession& play, const MapperSession& s) {
    std::vector<std::string> names;
    if (s.selected_slot == 0 || !play.gamepads) return names;
    for (std::string_view n : play.gamepads->pressed_control_names(s.selected_slot - 1)) names.emplace_back(n);
    return names;
}

}  // namespace

// Replaces both held lists with the present state. Keys are asked for by state and not by event,
// so a key that was already down before mapping began also counts as held.
void capture_pressed_keys(MapperSession& session, const KeyDown& key_down, const std::vector<std::string>& pad_pressed) {
    session.held_keys.clear();
    for (std::string_view name : input::bindable_key_names())
        if (auto code = input::key_code_for_name(name); code && key_down(*code)) session.held_keys.emplace_back(name);
    session.held_pad_controls = pad_pressed;
}

// Serves both the Skip button and Tab: drops the current step's bindings on the selected device
// and moves on. A finished slot is left unchanged. The slot is returned in either case.
uint32_t clear_step_binding(MapperSession& session) {
    const uint32_t slot = session.selected_slot;
    if (slot_done(session, slot)) return slot;
    const uint32_t id = session.steps[session.step_index[slot]];
    input::BindingMap& map = slot == 0 ? session.players[0].keyboard : session.players[slot - 1].gamepad;
    // The map goes from control to button id, so several controls can lead to one button; all of
    // them are removed, not just the first.
    std::erase_if(map, [id](const auto& entry) { return entry.second == id; });
    ++session.step_index[slot];
    return slot;
}

// The keyboard and pad 1 share the first player's entry and differ only in which of its maps is
// used.
const input::BindingMap& slot_map(const MapperSession& session, uint32_t slot) {
    return slot == 0 ? session.players[0].keyboard : session.players[slot - 1].gamepad;
}

bool entry_id_in_list(std::span<const std::string> list, std::string_view id) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return s == id; });
}

// Callers hold a reference into overlay.mapper, so this has to be the last thing they do with the
// session.
void finish_mapping(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay, bool cancelled) {
    if (!overlay.mapper) return;
    std::string message;
    input::finish_input_mapping(play.input_maps, play.player_maps, message, overlay.mapper, cancelled);
    menu.message = std::move(message);
    // The pad button that ended the mapping is still down: the menu waits for its release
    // instead of taking it as a choice (Start on "Map controls…" would reopen the mapper).
    menu.prev_pad_buttons = play.gamepads ? play.gamepads->any_pad_buttons() : 0;
}

// Works in a fixed order: follow the devices, wait out the settling frames, collect presses, store
// what is held, then act. At most one action is taken per frame, with cancel before next device,
// before back, before skip or bind.
void mapper_capture_step(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay, FrameInput& input,
                         const KeyDown& key_down) {
    if (!overlay.mapper) return;
    MapperSession& s = *overlay.mapper;

    // Follow the devices.
    std::array<std::optional<std::string>, 4> names{};
    if (play.gamepads) {
        play.gamepads->poll_gamepads();
        names = play.gamepads->gamepad_names();
    }
    uint32_t first = 0;
    size_t present = 0;
    // Counts down so that first ends as the lowest occupied slot: pads in 2 and 4 give first 2 and
    // present 2. It stays 0, the keyboard, when there is no pad.
    for (uint32_t slot = 4; slot >= 1; --slot)
        if (names[slot - 1]) {
            first = slot;
            ++present;
        }
    // Looks at the previous frame's names, so it must run before pad_names is replaced below.
    const bool none_before = std::none_of(s.pad_names.begin(), s.pad_names.end(), [](const auto& n) { return n; });
    // A selected pad that vanished gives way to the lowest remaining one or the keyboard.
    // Otherwise the selection moves by itself only when pads appear where there were none, so a
    // later pad does not interrupt the mapping.
    if (s.selected_slot > 0 && !names[s.selected_slot - 1]) {
        select_slot(s, first);
    } else if (present > 0 && first != s.selected_slot && none_before) {
        select_slot(s, first);
    }
    // Stays set once two pads have been seen together, even if one is unplugged again; from then
    // on a finished slot no longer ends the mapping by itself.
    if (present >= 2) s.several_pads = true;
    s.pad_names = names;
    for (size_t k = 0; k < 4; ++k)
        s.pad_active[k] = names[k] && play.gamepads && !play.gamepads->pressed_control_names(k).empty();

    // Read after the selection may have changed, so the controls belong to the pad that is
    // selected now.
    const std::vector<std::string> pad_pressed = selected_pad_pressed(play, s);
    // Whatever is down during these frames is stored as held and cannot bind until it is released
    // and pressed again. After F1 sets the count to 2, the next two frames only record, and the
    // third accepts presses. Esc is not acted on during the wait either.
    if (s.settle_frames > 0) {
        --s.settle_frames;
        capture_pressed_keys(s, key_down, pad_pressed);
        return;
    }

    // This frame's plain presses.
    bool cancel = false, next = false, skip = false, back = false;
    std::optional<std::string> candidate;
    for (KeyPress& k : input.keys) {
        // Repeats, presses used elsewhere and combinations with a modifier are no choice of a key
        // and stay available to other handlers.
        if (k.consumed || k.repeat || (k.mods & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) continue;
        // Escape and F1 are caught before the name lookup, so they can never become a binding
        // here.
        if (k.keycode == SDLK_ESCAPE) {
            cancel = true;
        } else if (k.keycode == SDLK_F1) {
            next = true;
        } else if (s.selected_slot != 0) {
            // Tab and Backspace are commands only while a pad is selected. For the keyboard they
            // go to the name lookup like other keys, and skipping or going back is done with the
            // buttons.
            if (k.keycode == SDLK_TAB) skip = true;
            else if (k.keycode == SDLK_BACKSPACE) back = true;
            else continue;
        } else if (auto name = input::key_name(k.keycode); name && !entry_id_in_list(s.held_keys, *name)) {
            // If several new keys arrive in one frame, the last one wins; for pad controls below
            // it is the first.
            candidate = std::string(*name);
        } else {
            continue;
        }
        // Reached only by keys the mapper has used; the others left the loop body through
        // continue.
        k.consumed = true;
    }
    // Pad controls are known only by state, so a press is recognised as a control that is down now
    // but was not in the previous frame's list.
    if (s.selected_slot != 0)
        for (const auto& control : pad_pressed)
            if (!entry_id_in_list(s.held_pad_controls, control)) {
                candidate = control;
                break;
            }
    // Must follow the search for new presses, or each of them would already count as held. It must
    // also precede the returns below, so that a press used for a command is remembered too.
    capture_pressed_keys(s, key_down, pad_pressed);

    if (cancel) {
        finish_mapping(play, menu, overlay, true);
        return;
    }
    if (next) {
        select_slot(s, next_device(s));
        return;
    }
    if (back) {
        step_back(s);
        return;
    }
    const uint32_t slot = s.selected_slot;
    if (skip) {
        // Skipping takes precedence over a pad control pressed in the same frame, which is then
        // held and needs a new press to bind.
        clear_step_binding(s);
    } else if (!slot_done(s, slot) && candidate) {
        const uint32_t id = s.steps[s.step_index[slot]];
        if (slot == 0) input::bind_key(s.players[0].keyboard, *candidate, id);
        else input::bind_pad_control(s.players[slot - 1], *candidate, id);
        ++s.step_index[slot];
    }
    // With the keyboard or a single pad, the last step ends the mapping and keeps the result. With
    // several pads it stays open so that the other players can be mapped before saving.
    if (slot_done(s, slot) && !s.several_pads) finish_mapping(play, menu, overlay, false);
}

// ---------------------------------------------------------------- texts

std::string mapper_step_text(const MapperSession& s) {
    const size_t count = s.steps.size();
    // Step numbers start at 1 and stop at the count: with 12 steps, index 0 shows 1/12 and a
    // finished slot shows 12/12, not 13/12.
    const size_t shown = std::min(s.step_index[s.selected_slot] + 1, count);
    std::string device = s.selected_slot == 0 ? "Keyboard \xC2\xB7 P1" : "Player " + std::to_string(s.selected_slot);
    return "Step " + std::to_string(shown) + "/" + std::to_string(count) + " \xC2\xB7 " + device;
}

std::string mapper_current_text(const MapperSession& s) {
    const uint32_t slot = s.selected_slot;
    if (slot_done(s, slot)) return "";
    const uint32_t id = s.steps[s.step_index[slot]];
    const input::InputDevice device = slot == 0 ? input::InputDevice::Keyboard : input::InputDevice::Gamepad;
    const auto names = input::bindings_for_button(s.players[slot == 0 ? 0 : slot - 1], device, id);
    // Ids 10 to 15 differ only in this wording; any other step can be skipped as well.
    if (names.empty()) return id >= 10 && id <= 15 ? "Optional \xE2\x80\x94 you can skip it" : "Not bound yet";
    std::string text = "Current: ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

std::string pad_tab_name(std::string_view name) {
    // Repeats until the suffix is gone, so "Pad Wireless Controller Wireless Controller" becomes
    // "Pad". The suffix starts with a space, so a name that is just "Wireless Controller" is kept.
    while (name.size() >= WIRELESS_SUFFIX.size() && name.ends_with(WIRELESS_SUFFIX))
        name.remove_suffix(WIRELESS_SUFFIX.size());
    return std::string(name);
}

// ---------------------------------------------------------------- the panel

MapperPanelLayout mapper_panel_layout(ImVec2 area_min, ImVec2 area_max, const MapperSession& s) {
    MapperPanelLayout l;
    const float aw = area_max.x - area_min.x, ah = area_max.y - area_min.y;
    // An area of 800 by 600 gets the full 560 by 500 panel; a smaller one keeps a margin of 10 on
    // each side.
    const float w = std::min(aw - 20, 560.0f), h = std::min(ah - 20, 500.0f);
    const ImVec2 c((area_min.x + area_max.x) / 2, (area_min.y + area_max.y) / 2);
    l.min = ImVec2(c.x - w / 2, c.y - h / 2);
    l.max = ImVec2(c.x + w / 2, c.y + h / 2);
    l.tab_slots.push_back(0);
    for (uint32_t slot = 1; slot <= 4; ++slot)
        if (s.pad_names[slot - 1]) l.tab_slots.push_back(slot);
    // The keyboard's tab is always in the list, so the divisor is at least 1. With two pads, a 560
    // wide panel gives 528 / 3 = 176 per tab.
    l.tab_pitch = (w - 32) / float(l.tab_slots.size());
    // Of the 260 taken off, 166 hold the tabs and texts above the diagram and 94 the hint and
    // buttons below. A panel 500 high reaches the limit of 220 and a width of 473; one 400 high
    // gets 140 by 301.
    const float dh = std::clamp(h - 260, 0.0f, 220.0f);
    const float dw = std::min(w - 48, 2.15f * dh);
    const ImVec2 dc(c.x, l.min.y + 166 + dh / 2);
    l.diagram_min = ImVec2(dc.x - dw / 2, dc.y - dh / 2);
    l.diagram_max = ImVec2(dc.x + dw / 2, dc.y + dh / 2);
    return l;
}

// Paints the panel and applies mouse clicks to the session in the same pass. The clickable areas
// take their ids from the current ImGui window, so it has to be called inside one.
void mapper_panel(ImDrawList* painter, ImVec2 area_min, ImVec2 area_max, core::PlaySession& play,
                  PauseMenuState& menu, PlayOverlayState& overlay) {
    if (!overlay.mapper) return;
    MapperSession& s = *overlay.mapper;
    const ThemePalette& p = current_palette();
    const MapperPanelLayout l = mapper_panel_layout(area_min, area_max, s);
    const float cx = (l.min.x + l.max.x) / 2, top = l.min.y, bottom = l.max.y, left = l.min.x;
    const float width = l.max.x - l.min.x;

    painter->AddRectFilled(area_min, area_max, IM_COL32(0, 0, 0, 165));
    painter->AddRectFilled(l.min, l.max, im_color(scaled_linear(p.surface, 0.97)), 14);
    painter->AddRect(ImVec2(l.min.x + 0.5f, l.min.y + 0.5f), ImVec2(l.max.x - 0.5f, l.max.y - 0.5f),
                     im_color(p.border), 14, 0, 1);

    // Device tabs.
    ImGui::PushID("mapper_player");
    for (size_t i = 0; i < l.tab_slots.size(); ++i) {
        const uint32_t slot = l.tab_slots[i];
        const ImVec2 t0(left + 16 + float(i) * l.tab_pitch + 2, top + 38);
        const ImVec2 t1(left + 16 + float(i + 1) * l.tab_pitch - 2, top + 82);
        // The id comes from the slot and not the tab's position, so a tab keeps its identity when
        // another pad comes or goes.
        const Response r = interact_rect(ImGui::GetID(reinterpret_cast<const void*>(uintptr_t(slot))), t0, t1);
        // Taken before the click is handled: in the frame of the click the old tab keeps its
        // highlight, while the texts below already follow the new slot.
        const bool selected = slot == s.selected_slot;
        if (r.clicked && !selected) {
            s.selected_slot = slot;
            settle(s);
        }
        painter->AddRectFilled(t0, t1, im_color(selected || r.hovered ? p.raised : p.surface), 10);
        painter->AddRect(ImVec2(t0.x + 0.5f, t0.y + 0.5f), ImVec2(t1.x - 0.5f, t1.y - 0.5f),
                         im_color(selected ? p.text : p.border), 10, 0, 1);
        const ImVec2 tc((t0.x + t1.x) / 2, (t0.y + t1.y) / 2);
        if (slot == 0) {
            // Five tabs in a 560 wide panel are 105.6 apart and fit the long name; at a width of
            // 360 the pitch is 65.6 and the short one is used.
            const char* name = l.tab_pitch < 80 ? "Keys" : "Keyboard";
            paint_text(painter, PROPORTIONAL_FAMILY, 13, tc, TextAnchor::Centre, p.text, name);
            access_record(AccessRole::Button, name, std::nullopt, t0, t1, r.id);
            continue;
        }
        // Any pressed control colours its pad's tab, selected or not, which shows the players
        // which pad is theirs.
        const Rgba ink = s.pad_active[slot - 1] ? p.success : p.text;
        paint_icon(painter, ImVec2(tc.x - 13 - 10, tc.y - 7 - 10), ImVec2(tc.x - 13 + 10, tc.y - 7 + 10),
                   IconId::Gamepad, ink);
        const std::string player = "P" + std::to_string(slot);
        paint_text(painter, PROPORTIONAL_FAMILY, 14, ImVec2(tc.x + 11, tc.y - 7), TextAnchor::Centre, ink, player);
        // Has a value here because the layout lists only pad slots with a name, taken from this
        // session just before.
        const std::string& full = *s.pad_names[slot - 1];
        ImFont* font = font_for(PROPORTIONAL_FAMILY, 11);
        if (!font) font = ImGui::GetFont();
        // The lower limit keeps the width positive when the tabs get very narrow.
        const auto rows = wrap_rows(font, 11, pad_tab_name(full), std::max(t1.x - t0.x - 10, 1.0f), 1);
        if (!rows.empty()) {
            const ImVec2 size = font->CalcTextSizeA(font_px(font, 11), FLT_MAX, 0, rows[0].c_str());
            painter->AddText(font, font_px(font, 11), ImVec2(tc.x - size.x / 2, tc.y + 3), im_color(p.text_secondary),
                             rows[0].c_str());
        }
        access_record(AccessRole::Button, player, std::nullopt, t0, t1, r.id);
        // Shows the unshortened name, since the tab itself may lack the suffix or the end.
        if (r.hovered) hover_text(r, "Player " + std::to_string(slot) + " \xC2\xB7 " + full);
    }
    ImGui::PopID();

    const std::string title =
        "Map controls \xC2\xB7 " + std::string(s.system == rom_manager::System::Unknown
                                                    ? "Unknown"
                                                    : rom_manager::system_display_name(s.system));
    paint_text(painter, PROPORTIONAL_FAMILY, 18, ImVec2(cx, top + 20), TextAnchor::Centre, p.text, title);
    paint_text(painter, PROPORTIONAL_FAMILY, 13, ImVec2(cx, top + 100), TextAnchor::Centre, p.text_secondary,
               mapper_step_text(s));
    // Read after the tabs, because a click there may have changed the selection.
    const uint32_t slot = s.selected_slot;
    // Stays empty for a finished slot, so no button of the diagram pulses.
    std::optional<uint32_t> current;
    if (!slot_done(s, slot)) {
        current = s.steps[s.step_index[slot]];
        const std::string ask = "Press for " + std::string(input::retropad_button_label(s.system, *current));
        paint_text(painter, PROPORTIONAL_FAMILY, 20, ImVec2(cx, top + 125), TextAnchor::Centre, p.text, ask);
        paint_text(painter, PROPORTIONAL_FAMILY, 13, ImVec2(cx, top + 147), TextAnchor::Centre, p.text_muted,
                   mapper_current_text(s));
    } else {
        paint_text(painter, PROPORTIONAL_FAMILY, 18, ImVec2(cx, top + 130), TextAnchor::Centre, p.success,
                   "Ready \xC2\xB7 Pick another player or save");
    }

    const double t = ImGui::GetTime();
    // Swings between 0.55 and 1.0 about every 0.79 seconds, which mapper_button_row turns into an
    // alpha of 110 to 200.
    const float pulse = float(std::fabs(std::sin(4 * t)) * 0.45 + 0.55);
    controller_diagram(painter, l.diagram_min, l.diagram_max, s.steps, s.system, current,
                       s.players[slot == 0 ? 0 : slot - 1],
                       slot == 0 ? input::InputDevice::Keyboard : input::InputDevice::Gamepad, pulse);

    paint_text(painter, PROPORTIONAL_FAMILY, 12, ImVec2(cx, bottom - 78), TextAnchor::Centre, p.text_muted,
               slot == 0 ? "Press a key to bind \xC2\xB7 F1 next device \xC2\xB7 Esc cancel"
                         : "Tab skip \xC2\xB7 Backspace back \xC2\xB7 F1 next device \xC2\xB7 Esc cancel");

    // Skip, Back, Cancel, Save.
    static constexpr const char* BUTTONS[] = {"Skip", "Back", "Cancel", "Save"};
    // A 560 wide panel gives a pitch of 128: four buttons 120 wide with gaps of 8, starting 24
    // from the left edge.
    const float bw = (width - 48) / 4;
    // Empty means the mapping goes on, true that it is cancelled and false that it is saved.
    std::optional<bool> finish_cancelled;
    ImGui::PushID("mapper_button");
    for (int i = 0; i < 4; ++i) {
        const ImVec2 b0(left + 24 + float(i) * bw, bottom - 62), b1(left + 24 + float(i) * bw + bw - 8, bottom - 30);
        const Response r = interact_rect(ImGui::GetID(reinterpret_cast<const void*>(uintptr_t(i))), b0, b1);
        painter->AddRectFilled(b0, b1, im_color(r.hovered ? p.raised : p.surface), 10);
        painter->AddRect(ImVec2(b0.x + 0.5f, b0.y + 0.5f), ImVec2(b1.x - 0.5f, b1.y - 0.5f), im_color(p.border), 10, 0,
                         1);
        paint_text(painter, PROPORTIONAL_FAMILY, 13, ImVec2((b0.x + b1.x) / 2, (b0.y + b1.y) / 2), TextAnchor::Centre,
                   p.text, BUTTONS[i]);
        access_record(AccessRole::Button, BUTTONS[i], std::nullopt, b0, b1, r.id);
        if (!r.clicked) continue;
        // Skip and Back change the session at once, while Cancel and Save are only noted: the loop
        // still has buttons to draw and the ID scope is still open.
        if (i == 0) clear_step_binding(s);
        if (i == 1) step_back(s);
        if (i == 2) finish_cancelled = true;
        if (i == 3) finish_cancelled = false;
    }
    ImGui::PopID();
    // Clicking Skip on the last step ends the mapping here in the same way as in
    // mapper_capture_step, and the result is kept.
    if (!finish_cancelled && slot_done(s, s.selected_slot) && !s.several_pads) finish_cancelled = false;
    // The pulse moves with time and the pads are polled each frame, so new frames are needed even
    // without an input event.
    request_repaint();
    if (finish_cancelled) finish_mapping(play, menu, overlay, *finish_cancelled);
}

}  // namespace velmoria::ui
