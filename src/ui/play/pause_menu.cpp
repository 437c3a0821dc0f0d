/*
 * Runs the pause menu from input to action. The keyboard and pad functions move menu.selected and
 * return a chosen item, show_pause_menu draws the card and lets the pointer do the same, and
 * run_pause_action carries the choice out. The selection is an index into the list that
 * pause_menu_items builds, so the calls of one frame need the same has_resume_point for it to mean
 * the same row. Each of them clamps the index first, because the list can be shorter than it was
 * in the last frame. The help table is rebuilt from player 1's map at each draw.
 */
#include "ui/play/pause_menu.hpp"

#include <SDL_keyboard.h>

#include <algorithm>
#include <array>
#include <tuple>

#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

// Each mask is 1 shifted by the RetroPad button's id, so PAD_UP is bit 4 and UP below is the id 4.
constexpr uint16_t PAD_B = 1u << 0, PAD_START = 1u << 3, PAD_UP = 1u << 4, PAD_DOWN = 1u << 5, PAD_A = 1u << 8;
// The four ids must stay consecutive and in this order: pause_help_rows adds 0 to 3 to UP and
// tests the range UP to RIGHT.
constexpr uint32_t UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7;

constexpr float CARD_MAX_WIDTH = 360;
constexpr float HEAD = 58;
constexpr float FULL_ROW = 44, MIN_ROW = 30;
constexpr float HELP_PITCH = 16;

// Keeps the index inside the list: 5 in a list of five items becomes 4. The empty list is handled
// first, since count - 1 would wrap round to a huge number.
size_t clamp_selection(PauseMenuState& menu, size_t count) {
    if (count == 0) return menu.selected = 0;
    menu.selected = std::min(menu.selected, count - 1);
    return menu.selected;
}

// Both moves wrap round: up from 0 gives count - 1, down from count - 1 gives 0. They need a count
// above 0, which pause_menu_items ensures with its five fixed items.
void move_up(PauseMenuState& menu, size_t count) { menu.selected = (menu.selected == 0 ? count : menu.selected) - 1; }
void move_down(PauseMenuState& menu, size_t count) { menu.selected = (menu.selected + 1) % count; }

// Takes every press of a key in this frame made without Ctrl or the command key.
bool take_key(FrameInput& input, int keycode) {
    bool taken = false;
    // The loop goes on after the first match, so several presses of one key in a frame are all
    // consumed but count as one.
    for (KeyPress& k : input.keys) {
        if (k.consumed || k.keycode != keycode || (k.mods & (KMOD_CTRL | KMOD_GUI)) != 0) continue;
        k.consumed = true;
        taken = true;
    }
    return taken;
}

std::string join(const std::vector<std::string>& names, std::string_view separator) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += separator;
        out += n;
    }
    return out;
}

bool has_name(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string_view pause_item_label(PauseMenuItem item) {
    switch (item) {
        case PauseMenuItem::Resume: return "Resume";
        case PauseMenuItem::SaveResumePoint: return "Save resume point";
        case PauseMenuItem::LoadResumePoint: return "Load resume point";
        case PauseMenuItem::MapControls: return "Map controls\xE2\x80\xA6";
        case PauseMenuItem::Restart: return "Restart";
        case PauseMenuItem::ExitToLibrary: return "Exit to library";
        // There is no default case, so a compiler that checks switches can point out a new item
        // without a label. None gets the empty text.
        case PauseMenuItem::None: break;
    }
    return "";
}

IconId pause_item_icon(PauseMenuItem item) {
    switch (item) {
        case PauseMenuItem::SaveResumePoint: return IconId::Save;
        case PauseMenuItem::LoadResumePoint: return IconId::Load;
        case PauseMenuItem::MapControls: return IconId::Gamepad;
        case PauseMenuItem::Restart: return IconId::Restart;
        case PauseMenuItem::ExitToLibrary: return IconId::Close;
        // Resume and None share the play icon.
        default: return IconId::Play;
    }
}

std::vector<PauseMenuItem> pause_menu_items(bool has_resume_point) {
    std::vector<PauseMenuItem> items{PauseMenuItem::Resume, PauseMenuItem::SaveResumePoint};
    // Inserted at index 2, this moves the three items after it down by one, while Resume and "Save
    // resume point" keep their places. Saving the first resume point therefore leaves a selection
    // at index 1 on the same item.
    if (has_resume_point) items.push_back(PauseMenuItem::LoadResumePoint);
    items.insert(items.end(), {PauseMenuItem::MapControls, PauseMenuItem::Restart, PauseMenuItem::ExitToLibrary});
    return items;
}

PauseMenuItem pause_menu_keyboard_nav(PauseMenuState& menu, FrameInput& input, bool has_resume_point) {
    const auto items = pause_menu_items(has_resume_point);
    const size_t count = items.size();
    // The loops below end because take_key consumes what it finds. Up and W pressed in the same
    // frame move two rows, as the second is taken in the next round, but two presses of Up move
    // only one.
    clamp_selection(menu, count);
    while (take_key(input, SDLK_UP) || take_key(input, SDLK_w)) move_up(menu, count);
    while (take_key(input, SDLK_DOWN) || take_key(input, SDLK_s)) move_down(menu, count);
    PauseMenuItem chosen = PauseMenuItem::None;
    // Both keys are taken before the test; joined in one condition, a found Return would leave
    // Space unconsumed for later handlers.
    const bool enter = take_key(input, SDLK_RETURN);
    const bool space = take_key(input, SDLK_SPACE);
    if (enter || space) chosen = items[menu.selected];
    // Tested last, so Escape wins over Return or Space in the same frame.
    if (take_key(input, SDLK_ESCAPE)) chosen = PauseMenuItem::Resume;
    return chosen;
}

PauseMenuItem pause_menu_pad_nav(PauseMenuState& menu, uint16_t pad_buttons, bool has_resume_point) {
    const auto items = pause_menu_items(has_resume_point);
    const size_t count = items.size();
    clamp_selection(menu, count);
    // Keeps the bits set now but not in the last call: with 0x11 now and 0x10 before, only 0x01 is
    // fresh. A held direction thus moves one row and does not repeat.
    const uint16_t fresh = pad_buttons & static_cast<uint16_t>(~menu.prev_pad_buttons);
    // Stored before the returns below, or the press that chose an item would count as fresh again
    // in the next call.
    menu.prev_pad_buttons = pad_buttons;
    if (fresh & PAD_UP) move_up(menu, count);
    if (fresh & PAD_DOWN) move_down(menu, count);
    // The moves come first, so a direction and B pressed together choose the row just reached. B
    // and Start also win over A.
    if (fresh & (PAD_B | PAD_START)) return items[menu.selected];
    if (fresh & PAD_A) return PauseMenuItem::Resume;
    return PauseMenuItem::None;
}

// ---------------------------------------------------------------- help rows

std::vector<std::string> bound_keys_for_buttons(const input::SystemInputMap& map, const std::vector<uint32_t>& ids) {
    std::vector<std::string> out;
    for (uint32_t id : ids)
        for (auto& name : input::bindings_for_button(map, input::InputDevice::Keyboard, id))
            if (!has_name(out, name)) out.push_back(std::move(name));
    return out;
}

// False sorts before true, so "Arrows" gives (false, true), "WASD" gives (true, false) and other
// names give (true, true); only those last ones are ordered by the name itself.
bool compare_preset_names(const std::string& a, const std::string& b) {
    auto key = [](const std::string& n) { return std::tuple(n != "Arrows", n != "WASD", std::string_view(n)); };
    return key(a) < key(b);
}

// Gathers the direction keys into one "Move" row, shortened to preset names where possible, then
// adds a row for each other bound button in the order of the mapping steps.
std::vector<ControlsHelpRow> pause_help_rows(const input::SystemInputMap& player1, rom_manager::System system) {
    std::vector<ControlsHelpRow> rows;
    std::vector<std::string> move = bound_keys_for_buttons(player1, {UP, DOWN, LEFT, RIGHT});
    struct Preset {
        std::string_view name;
        std::array<std::string_view, 4> keys;  // for UP, DOWN, LEFT, RIGHT
    };
    static constexpr Preset PRESETS[] = {
        {"Arrows", {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"}},
        {"WASD", {"W", "S", "A", "D"}},
    };
    for (const Preset& preset : PRESETS) {
        bool applies = true;
        for (size_t d = 0; d < 4 && applies; ++d)
            applies = has_name(input::bindings_for_button(player1, input::InputDevice::Keyboard, UP + uint32_t(d)),
                               preset.keys[d]);
        if (!applies) continue;
        std::erase_if(move, [&](const std::string& n) {
            return std::find(preset.keys.begin(), preset.keys.end(), n) != preset.keys.end();
        });
        move.emplace_back(preset.name);
    }
    if (!move.empty()) {
        std::stable_sort(move.begin(), move.end(), compare_preset_names);
        rows.push_back({"Move", join(move, " \xC2\xB7 ")});
    }
    for (uint32_t id : input::mapping_steps(system)) {
        // The directions are already in the "Move" row.
        if (id >= UP && id <= RIGHT) continue;
        const auto names = bound_keys_for_buttons(player1, {id});
        if (names.empty()) continue;
        std::string_view label = input::retropad_button_label(system, id);
        // Drops a bracketed addition from the label: "Fire (B)" would become "Fire".
        if (auto cut = label.find(" ("); cut != std::string_view::npos) label = label.substr(0, cut);
        rows.push_back({std::string(label), join(names, " \xC2\xB7 ")});
    }
    rows.push_back({"Pause", "Esc"});
    return rows;
}

// ---------------------------------------------------------------- layout and drawing

PauseMenuLayout pause_menu_layout(ImVec2 area_min, ImVec2 area_max, size_t items, size_t help_rows,
                                  bool has_message) {
    // Makes the card fit by giving up the help table first and only then shrinking the rows. Six
    // items and ten help rows without a message want 74 + 264 + 184 = 522. In an area 500 high,
    // 484 are available, so the help goes and the rows stay at 44. At 300 high, 284 are available
    // and the rows become (284 - 74) / 6 = 35.
    PauseMenuLayout l;
    const float area_w = area_max.x - area_min.x, area_h = area_max.y - area_min.y;
    const float m = has_message ? 30.0f : 0.0f;
    float h = HELP_PITCH * float(help_rows) + 24;
    const float head = m + HEAD + 16;
    const float wanted = head + FULL_ROW * float(items) + h;
    const float available = area_h - 16;
    if (available < wanted) {
        // The divisor is at least 1, so an empty list does not divide by zero. Rows never go below
        // 30 or above 44.
        l.row_height = std::clamp((available - head) / float(std::max<size_t>(items, 1)), MIN_ROW, FULL_ROW);
        l.show_help = false;
        h = 0;
    }
    // Leaves 8 free on either side in a narrow area; from a width of 376 on, the card stays at
    // 360.
    const float card_w = std::min(area_w - 16, CARD_MAX_WIDTH);
    const float card_h = std::min(m + HEAD + float(items) * l.row_height + h + 16, available);
    const ImVec2 c((area_min.x + area_max.x) / 2, (area_min.y + area_max.y) / 2);
    l.card_min = ImVec2(c.x - card_w / 2, c.y - card_h / 2);
    l.card_max = ImVec2(c.x + card_w / 2, c.y + card_h / 2);
    l.rows_top = l.card_min.y + HEAD;
    l.rows_bottom = l.rows_top + float(items) * l.row_height;
    return l;
}

PauseMenuItem show_pause_menu(PauseMenuState& menu, ImDrawList* painter, ImVec2 area_min, ImVec2 area_max,
                              std::string_view title, bool has_resume_point, const input::SystemInputMap& player1,
                              rom_manager::System system) {
    const ThemePalette& p = current_palette();
    const auto items = pause_menu_items(has_resume_point);
    clamp_selection(menu, items.size());
    const auto help = pause_help_rows(player1, system);
    const PauseMenuLayout l = pause_menu_layout(area_min, area_max, items.size(), help.size(), menu.message.has_value());

    painter->AddRectFilled(area_min, area_max, IM_COL32(0, 0, 0, 150));
    painter->AddRectFilled(l.card_min, l.card_max, im_color(scaled_linear(p.surface, 0.96)), 14);
    // The half-pixel inset puts the one-pixel line on pixel centres, inside the card's edge.
    painter->AddRect(ImVec2(l.card_min.x + 0.5f, l.card_min.y + 0.5f), ImVec2(l.card_max.x - 0.5f, l.card_max.y - 0.5f),
                     im_color(p.border), 14, 0, 1);
    const float cx = (l.card_min.x + l.card_max.x) / 2;
    paint_text(painter, PROPORTIONAL_FAMILY, 19, ImVec2(cx, l.card_min.y + 30), TextAnchor::Centre, p.text, title);

    // Rows: hovering selects at once; the highlight follows all hover tests of the frame.
    // A pointer resting where it was leaves the keyboard's and the pad's choice alone.
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    // Kept for the whole loop, so that every row is judged by the same movement.
    const bool pointer_moved = delta.x != 0 || delta.y != 0;
    PauseMenuItem clicked = PauseMenuItem::None;
    std::vector<ImRect> rows;
    ImGui::PushID("pause_item");
    for (size_t j = 0; j < items.size(); ++j) {
        const float top = l.rows_top + float(j) * l.row_height;
        const ImRect row(l.card_min.x + 16, top, l.card_max.x - 16, top + l.row_height);
        rows.push_back(row);
        // The index is cast to a pointer only to be hashed into an id under "pause_item"; it is
        // never dereferenced.
        const Response r = interact_rect(ImGui::GetID(reinterpret_cast<const void*>(j)), row.Min, row.Max);
        access_record(AccessRole::Button, pause_item_label(items[j]), std::nullopt, row.Min, row.Max, r.id);
        // There may be no node to fill in, so the pointer is tested before use.
        if (AccessNode* node = access_last()) {
            // The selection is the menu's focus, whichever of keys, pad or pointer moved it.
            node->kind = AccessKind::MenuItem;
            node->focused = j == menu.selected;
            // Positions count from 1, the loop from 0.
            node->position = int(j + 1);
            node->set_size = int(items.size());
        }
        // A click counts even without movement, so clicking with a resting pointer also moves the
        // highlight to that row.
        if (r.hovered && (pointer_moved || r.clicked)) menu.selected = j;
        // Only remembered here and returned at the end, so the whole menu is drawn before the
        // caller acts on it.
        if (r.clicked) clicked = items[j];
    }
    ImGui::PopID();
    for (size_t j = 0; j < items.size(); ++j) {
        const ImRect& row = rows[j];
        const bool selected = j == menu.selected;
        if (selected) {
            painter->AddRectFilled(row.Min, row.Max, im_color(p.raised), 10);
            painter->AddRectFilled(ImVec2(row.Min.x, row.Min.y + 8), ImVec2(row.Min.x + 3, row.Max.y - 8),
                                   im_color(p.text), 2);
        }
        const Rgba ink = selected ? p.text : p.text_secondary;
        const float mid = (row.Min.y + row.Max.y) / 2;
        // The 18 by 18 icon is centred 28 from the row's left edge and ends at 37, which leaves 11
        // before the label at 48.
        paint_icon(painter, ImVec2(row.Min.x + 28 - 9, mid - 9), ImVec2(row.Min.x + 28 + 9, mid + 9),
                   pause_item_icon(items[j]), ink);
        paint_text(painter, PROPORTIONAL_FAMILY, selected ? 17.0f : 16.0f, ImVec2(row.Min.x + 48, mid),
                   TextAnchor::LeftMiddle, ink, pause_item_label(items[j]));
    }

    if (menu.message) {
        const ImVec2 at(cx, l.rows_bottom + 8);
        paint_text(painter, PROPORTIONAL_FAMILY, 13.5f, at, TextAnchor::Centre, p.accent, *menu.message);
        // What the last choice did ("Resume point saved") is spoken when it shows.
        access_record(AccessRole::Label, *menu.message, std::nullopt, ImVec2(l.card_min.x, at.y - 9),
                      ImVec2(l.card_max.x, at.y + 9));
        if (AccessNode* node = access_last()) node->kind = AccessKind::Live;
    }

    if (l.show_help) {
        // The larger gap makes room for the message, whose centre lies 8 below the rows.
        const float sep_top = l.rows_bottom + (menu.message ? 30.0f : 10.0f);
        painter->AddRectFilled(ImVec2(l.card_min.x + 20, sep_top), ImVec2(l.card_max.x - 20, sep_top + 1),
                               im_color(scaled_linear(p.border, 0.7)));
        for (size_t i = 0; i < help.size(); ++i) {
            const float y = sep_top + 10 + HELP_PITCH * float(i);
            paint_text(painter, PROPORTIONAL_FAMILY, 12, ImVec2(l.card_min.x + 28, y), TextAnchor::LeftMiddle,
                       p.text_muted, help[i].label);
            paint_text(painter, PROPORTIONAL_FAMILY, 12, ImVec2(l.card_max.x - 28, y), TextAnchor::RightMiddle,
                       p.text_secondary, help[i].keys);
        }
    }
    return clicked;
}

// ---------------------------------------------------------------- actions

input::MapperSession new_mapper_session(rom_manager::System system,
                                        const std::array<input::SystemInputMap, 4>& player_maps) {
    input::MapperSession session;
    session.system = system;
    session.players = player_maps;
    // pause_help_rows reads the same step list, so the mapper asks for the buttons in the order in
    // which the help table shows them.
    session.steps = input::mapping_steps(system);
    // The key or button that chose "Map controls…" is only recorded as held.
    session.settle_frames = 8;
    return session;
}

// Saving and loading put their outcome in menu.message, which the next draw shows; the other items
// change the play session or the overlay state, or report the exit to the caller.
bool run_pause_action(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay, PauseMenuItem item) {
    switch (item) {
        case PauseMenuItem::SaveResumePoint: menu.message = play.save_resume_point_from_menu(); return false;
        case PauseMenuItem::LoadResumePoint: menu.message = play.load_resume_point_from_menu(); return false;
        case PauseMenuItem::MapControls:
            // Without a known system there are no steps to choose, so only a message is set. The
            // test for a game must come first, as the second half reads through play.game.
            if (!play.game || play.game->system == rom_manager::System::Unknown) {
                menu.message = "No system to map";
                return false;
            }
            // An earlier session is dropped, so mapping starts again from the maps in use now.
            overlay.mapper.reset();
            overlay.mapper = new_mapper_session(play.game->system, play.player_maps);
            return false;
        // Only sets a flag; nothing is restarted inside this call.
        case PauseMenuItem::Restart: overlay.restart_requested = true; return false;
        case PauseMenuItem::ExitToLibrary: return true;
        // None ends up here together with Resume, so call this only with an item that was really
        // chosen; passing None on a frame without a choice would resume the game.
        default: play.resume_session(); return false;
    }
}

}  // namespace velmoria::ui
