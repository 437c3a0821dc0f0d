/*
 * Draws the modals for editing a game's title and system, deleting one game, and clearing the
 * whole library in two steps. Each frame function runs its body inside modal_card, collects clicks
 * in flags that start out false, and counts a close request as cancel. Only the edit dialog
 * changes its input: the draft takes over the typed title and the chosen system every frame,
 * whether or not Save was pressed. Deleting and saving are left to the caller. Every widget also
 * reports itself to the accessibility record, mostly by amending the node recorded last, so those
 * calls must directly follow their widget.
 */
#include "ui/dialogs/game_dialogs.hpp"

#include <algorithm>
#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "common/text.hpp"
#include "rom_manager/title.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_card.hpp"

namespace velmoria::ui {

namespace {

using rom_manager::System;

// ImGui's disabled look for widgets that draw their own colours: the vertices added
// since `first` get the style's disabled alpha.
void dim_vertices(ImDrawList* list, int first) {
    const float k = ImGui::GetStyle().DisabledAlpha;
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImU32& c = list->VtxBuffer[i].col;
        // Only the alpha byte changes, rounded to the nearest value: with a disabled alpha of 0.6,
        // 200 becomes 120.
        const ImU32 a = ImU32(float((c >> IM_COL32_A_SHIFT) & 0xFF) * k + 0.5f);
        c = (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
    }
}

void field_label(std::string_view text) { body_text(text, 13.5f, current_palette().text_secondary); }

}  // namespace

PremulRgba danger_button_fill(const ThemePalette& p) { return scaled_linear(p.danger, 0.34); }

// Sized from its label plus the frame padding, so callers can work out its width beforehand. The
// id comes from the label too, so two of these with one label in the same window and id scope
// would clash. A button that is not visible returns before it is drawn or recorded.
Response danger_button(std::string_view label, float text_size) {
    const ThemePalette& p = current_palette();
    ImFont* font = family_font(std::nullopt, text_size);
    const ImVec2 text = font->CalcTextSizeA(font_px(font, text_size), FLT_MAX, 0, label.data(), label.data() + label.size());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(text.x + 2 * pad.x, text.y + 2 * pad.y);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    Response r = interact(id, size);
    if (!r.visible) return r;
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(r.min, r.max, im_color(danger_button_fill(p)), 10);
    // The half-pixel inset puts the one-pixel outline inside the fill, and the radius shrinks by
    // the same half to keep the corners parallel.
    dl->AddRect(ImVec2(r.min.x + 0.5f, r.min.y + 0.5f), ImVec2(r.max.x - 0.5f, r.max.y - 0.5f), im_color(p.danger),
                9.5f, 0, 1);
    dl->AddText(font, font_px(font, text_size), ImVec2(IM_FLOOR(r.min.x + pad.x), IM_FLOOR(r.min.y + pad.y)), im_color(p.text),
                label.data(), label.data() + label.size());
    if (r.has_focus) paint_focus_ring(dl, r.min, r.max, 10);
    access_record(AccessRole::Button, label, std::nullopt, r.min, r.max, id);
    return r;
}

// ---- Edit game ----

std::string edit_game_trimmed_title(std::string_view title) { return std::string(rom_manager::trim_unicode_ws(title)); }
// A title of nothing but whitespace trims to empty and cannot be saved.
bool edit_game_can_save(std::string_view title) { return !rom_manager::trim_unicode_ws(title).empty(); }

void edit_game_save_button(bool enabled, bool& save) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Taken before the button is drawn, so that only the vertices it adds are dimmed.
    const int first = dl->VtxBuffer.Size;
    ImGui::BeginDisabled(!enabled);
    const Response r = primary_button("Save");
    ImGui::EndDisabled();
    if (!enabled) dim_vertices(dl, first);
    if (enabled && r.clicked) save = true;
}

void edit_game_buttons(std::string_view title, bool& save, bool& cancel) {
    edit_game_save_button(edit_game_can_save(title), save);
    ImGui::SameLine();
    if (secondary_button("Cancel").clicked) cancel = true;
}

// Fills the open drop-down, so it must run between BeginCombo and EndCombo. A click and an
// activation key both write the system at once, without waiting for Save; edit_game_frame carries
// it into the draft.
void edit_game_system_menu(System& system) {
    std::vector<ListItem> items;
    bool chosen_by_keys = false;
    const bool appearing = ImGui::IsWindowAppearing();
    for (const rom_manager::SystemInfo& row : rom_manager::SYSTEMS) {
        const std::string name(row.name);
        const bool current = row.system == system;
        if (ImGui::Selectable(name.c_str(), current) && !current) system = row.system;
        const ImGuiID id = ImGui::GetItemID();
        // Ids and rectangles are gathered for list_arrow_keys, which needs the full list and so
        // runs after the loop.
        items.push_back(ListItem{id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
        // The list opens on the chosen system.
        if (appearing && current) {
            // Focus goes to the current row so that the arrow keys start from it, and the
            // highlight is switched on because ImGui hides it while the mouse is in use.
            ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
            GImGui->NavDisableHighlight = false;
            ImGui::SetScrollHereY();
        }
        if (has_keyboard_focus(id) && activation_key_pressed()) {
            system = row.system;
            chosen_by_keys = true;
        }
        access_record_last_item(AccessRole::Button, name, current);
        if (AccessNode* node = access_last()) {
            node->kind = AccessKind::MenuItem;
            // Places count from 1: the first row is at index 0 of SYSTEMS and gets position 1.
            node->position = int(&row - rom_manager::SYSTEMS.data()) + 1;
            node->set_size = int(std::size(rom_manager::SYSTEMS));
        }
    }
    list_arrow_keys(items);
    // Selectable closes the popup itself on a click, but a choice by keys has to close it here.
    // Waiting until the loop is over lets every row be drawn and recorded in this frame.
    if (chosen_by_keys) ImGui::CloseCurrentPopup();
}

void edit_game_body(std::string& title, std::string_view game_id, System& system, bool& save, bool& cancel) {
    const ThemePalette& p = current_palette();
    const float width = ImGui::CalcItemWidth();
    label(title_text("Edit game"));
    add_space(6);
    body_text("Fix the display name or platform if import guessed wrong. Files on disk stay put.");
    add_space(14);
    field_label("Name");
    add_space(4);
    {
        // Focus goes into the field the first time this game is edited in a run.
        const std::string key = "edit_game_focus" + std::string(game_id);
        ImGuiStorage* memory = ImGui::GetStateStorage();
        const ImGuiID focus_key = ImGui::GetID(key.c_str());
        if (!memory->GetBool(focus_key, false)) {
            memory->SetBool(focus_key, true);
            // Applies to the next widget submitted, so no other widget may come between this and
            // the text field.
            ImGui::SetKeyboardFocusHere();
        }
        // ImGui draws the hint text in the disabled text colour.
        ImGui::PushStyleColor(ImGuiCol_TextDisabled, im_color(p.text_muted));
        ImGui::SetNextItemWidth(width);
        ImGui::InputTextWithHint("##edit_game_title", "Game title", &title);
        ImGui::PopStyleColor();
        access_record_last_item(AccessRole::TextField, "Name");
        access_field_last(title);
    }
    add_space(12);
    field_label("Platform");
    add_space(4);
    // The game's id is part of the widget id, so the drop-down of one game shares no ImGui state
    // with that of another. The leading ## keeps the id from being shown.
    const std::string combo_id = "##edit_game_system" + std::string(game_id);
    const std::string shown(rom_manager::system_display_name(system));
    // The combo is recorded before it is drawn, with its rectangle worked out from the cursor, the
    // width and the frame height. This puts its node ahead of the rows that an open list records.
    const ImVec2 combo_min = ImGui::GetCursorScreenPos();
    access_record(AccessRole::Other, shown, std::nullopt, combo_min,
                  ImVec2(combo_min.x + width, combo_min.y + ImGui::GetFrameHeight()), ImGui::GetID(combo_id.c_str()));
    // Named by its choice, so a new choice is heard; the choices are the open list's items.
    if (AccessNode* node = access_last()) node->kind = AccessKind::ComboBox;
    ImGui::SetNextItemWidth(width);
    // Needs the same id that BeginCombo uses below.
    open_combo_by_keys(ImGui::GetID(combo_id.c_str()));
    if (ImGui::BeginCombo(combo_id.c_str(), shown.c_str())) {
        edit_game_system_menu(system);
        ImGui::EndCombo();
    }
    add_space(18);
    edit_game_buttons(title, save, cancel);
}

// The body works on copies, which are written back after the modal has run. Enter is checked after
// that, so a title typed in this frame already decides whether it may save.
EditGameFlags edit_game_frame(EditGameDraft& draft) {
    EditGameFlags flags;
    std::string title = draft.title;
    System system = draft.system;
    const bool close_request = modal_card(EDIT_GAME_MODAL, EDIT_GAME_WIDTH, [&] {
        edit_game_body(title, draft.id, system, flags.save, flags.cancel);
    });
    draft.title = std::move(title);
    draft.system = system;
    // Enter follows the same rule as the Save button: an empty title is not saved.
    if (edit_game_can_save(draft.title) && modal_enter_pressed(EDIT_GAME_MODAL)) flags.save = true;
    if (close_request) flags.cancel = true;
    return flags;
}

// ---- Delete one game ----

void delete_game_buttons(bool& confirm, bool& cancel) {
    if (danger_button("Delete", 14).clicked) confirm = true;
    ImGui::SameLine();
    if (secondary_button("Cancel").clicked) cancel = true;
    // Acts on the button just drawn, so it has to stay right after Cancel.
    modal_initial_focus();  // the safe choice, so an Enter right away deletes nothing
}

void delete_game_body(const rom_manager::RomEntry& entry, bool& confirm, bool& cancel) {
    label(title_text(fmt::format("Delete {}?", rom_manager::display_title(entry.title))));
    add_space(8);
    body_text("The game is removed from your collection. Velmoria's copy of it and its saves are deleted from disk.");
    add_space(16);
    delete_game_buttons(confirm, cancel);
}

ConfirmFlags delete_game_frame(const rom_manager::RomEntry& entry) {
    ConfirmFlags flags;
    if (modal_card(DELETE_GAME_MODAL, DELETE_GAME_WIDTH, [&] { delete_game_body(entry, flags.confirm, flags.cancel); }))
        flags.cancel = true;
    return flags;
}

// ---- Remove all games ----

void delete_games_and_saves_button(bool& confirm) {
    static constexpr std::string_view LABEL = "Delete games and saves";
    // The same size is used to measure the label and to draw the button, otherwise its right edge
    // would miss the end of the row.
    const float size = theme_state().style(DARK_THEME).button.size;
    const float text = text_size(PROPORTIONAL_FAMILY, size, LABEL).x;
    // At the right end of the row.
    const float right = ImGui::GetWindowContentRegionMax().x;
    // With the content ending at 420, a label 150 wide and padding of 12, the button starts at 420
    // - 150 - 24 = 246. If the label is too wide for the row, the cursor position below is the
    // lower limit.
    const float x = right - text - 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine(std::max(x, ImGui::GetCursorPosX()));
    if (danger_button(LABEL, size).clicked) confirm = true;
}

// "confirm" means going on from the step shown: Continue in the first, the actual deletion in the
// second. Only the second has the danger button, set apart from Cancel at the far end of the row.
void clear_library_buttons(ClearStep step, bool& confirm, bool& cancel) {
    if (secondary_button("Cancel").clicked) cancel = true;
    if (step == ClearStep::Games) {
        ImGui::SameLine();
        if (secondary_button("Continue").clicked) confirm = true;
    } else {
        delete_games_and_saves_button(confirm);
    }
}

void clear_library_body(ClearStep step, uint64_t game_count, bool& confirm, bool& cancel) {
    const bool first = step == ClearStep::Games;
    label(title_text(first ? "Remove all games?" : "Delete games and saves?"));
    add_space(8);
    body_text(fmt::format("Games affected: {}", game_count));
    body_text(first ? "This clears all game entries, favorites and play history, including hidden games. Your original "
                      "files, cores, BIOS and settings stay in place."
                    : "This permanently deletes the game copies, in-game saves and resume points for every game in "
                      "your library. This cannot be undone.");
    add_space(16);
    clear_library_buttons(step, confirm, cancel);
}

ConfirmFlags clear_library_frame(ClearStep step, uint64_t game_count) {
    ConfirmFlags flags;
    // Each step has a modal name of its own, so the second question opens as a separate dialog.
    // Moving from one step to the other is up to the caller, which passes the step in.
    const char* name = step == ClearStep::Games ? CLEAR_GAMES_MODAL : CLEAR_SAVES_MODAL;
    if (modal_card(name, CLEAR_LIBRARY_WIDTH, [&] { clear_library_body(step, game_count, flags.confirm, flags.cancel); }))
        flags.cancel = true;
    return flags;
}

}  // namespace velmoria::ui
