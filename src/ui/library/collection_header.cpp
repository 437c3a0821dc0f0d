/*
 * Lays out the collection's header: filter chips, game count and search box. collection_header
 * places them on one row, or leaves the chips to system_chips_row when they do not fit. The filter
 * itself is not changed here: clicks append LibraryAction values to the caller's list, while the
 * search text and the focus request are written through references in HeaderInput. Chip widths are
 * worked out before drawing, so the measuring and drawing code must agree.
 */
#include "ui/library/collection_header.hpp"

#include <algorithm>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "common/text.hpp"
#include "rom_manager/title.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/library/focus.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/screen_text.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

namespace {

std::string counted(size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A selected chip uses the strong font and so has a different width; the flag must be the same
// when measuring and when drawing.
MeasuredText chip_text(std::string_view label, bool selected) {
    return measure_text(selected ? STRONG_FAMILY.get() : std::nullopt, CHIP_TEXT_SIZE, label);
}

// The 16 is the 9 px square plus a 7 px gap, and the 2 is a pixel on either side. Text 40 px wide
// makes a chip of 58 with a square, 42 without.
float chip_width(const MeasuredText& text, bool with_square) { return text.extent.x + (with_square ? 16 : 0) + 2; }

void tooltip(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    access_record_last_item(AccessRole::Label, text);
    ImGui::EndTooltip();
}

}  // namespace

std::string collection_count_text(size_t shown, size_t total, const LibraryFilter& filter) {
    // A search of nothing but whitespace counts as no search.
    const bool searching = !rom_manager::trim_unicode_ws(filter.search_text).empty();
    if (!filter.system_filter && !searching) {
        if (filter.favorites_only) return counted(shown, "favorite", "favorites");
        return counted(shown, "game", "games");
    }
    // The noun follows the total, as in "0 of 1 game". With a system filter or a search active,
    // favorites are no longer named.
    return std::to_string(shown) + " of " + counted(total, "game", "games");
}

std::optional<std::string_view> system_chip_tooltip(System system) {
    const rom_manager::SystemInfo* info = rom_manager::system_info(system);
    if (!info || info->name == info->short_name) return std::nullopt;
    return info->name;
}

Response filter_chip(std::string_view label, bool selected, std::optional<Rgba> color) {
    const ThemePalette& p = current_palette();
    const MeasuredText text = chip_text(label, selected);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The label is the identity within the enclosing ID scope, so two chips in a row must not
    // share a label.
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    Response r = interact(id, ImVec2(chip_width(text, color.has_value()), CHIP_HEIGHT));
    if (r.visible) {
        ImDrawList* dl = window->DrawList;
        float x = r.min.x + 1;
        if (color) {
            // Centres the square: (34 - 9) / 2 puts it 12.5 px below the chip's top.
            const float top = r.min.y + (CHIP_HEIGHT - CHIP_SQUARE) / 2;
            dl->AddRectFilled(ImVec2(x, top), ImVec2(x + CHIP_SQUARE, top + CHIP_SQUARE), im_color(*color));
            x += 16;
        }
        const Rgba ink = r.hovered || selected ? p.text : p.text_secondary;
        dl->AddText(text.font, font_px(text.font, text.size), ImVec2(x, r.min.y + (CHIP_HEIGHT - text.extent.y) / 2), im_color(ink),
                    label.data(), label.data() + label.size());
        if (r.has_focus) paint_focus_ring(dl, r.min, r.max, 4);
    }
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Done even when the chip is not visible, so that accessibility still learns of it.
    access_record(AccessRole::Button, label, selected, r.min, r.max, id);
    if (AccessNode* node = access_last()) node->kind = AccessKind::Chip;
    return r;
}

void filter_chips(std::span<const System> present_systems, bool favorites_only, std::optional<System> system_filter,
                  std::vector<LibraryAction>& actions, std::optional<float> wrap_right) {
    ImGui::PushID("filter_chips");
    // SameLine uses this spacing, and the wrap calculation below counts on the same value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(CHIP_SPACING, ImGui::GetStyle().ItemSpacing.y));
    bool first = true;
    // Continues the line unless the chip would cross the wrap edge.
    auto place = [&](std::string_view label, bool selected, bool square) {
        if (!first) {
            // After an item ImGui's cursor is already on the next line, so the end of the last
            // chip is read from the previous line. If that is 300, a 58 px chip would end at 300 +
            // 16 + 58 = 374; with a wrap edge of 370 it stays on the new line.
            const ImGuiWindow* window = ImGui::GetCurrentWindow();
            const float right = window->DC.CursorPosPrevLine.x + CHIP_SPACING + chip_width(chip_text(label, selected), square);
            if (!wrap_right || right <= *wrap_right) ImGui::SameLine();
        }
        first = false;
    };

    const bool all = !system_filter && !favorites_only;
    place("All", all, false);
    if (filter_chip("All", all, std::nullopt).clicked) {
        // Sends just what is needed to clear the filters, possibly both actions. The favorites
        // action is a toggle, so sending it while the filter is off would turn it on.
        if (system_filter) actions.push_back(LibraryAction::set_system_filter(ALL_SYSTEMS));
        if (favorites_only) actions.push_back(LibraryAction::plain(LibraryActionKind::ToggleFavoritesOnly));
    }
    place("Favorites", favorites_only, false);
    if (filter_chip("Favorites", favorites_only, std::nullopt).clicked)
        actions.push_back(LibraryAction::plain(LibraryActionKind::ToggleFavoritesOnly));

    for (System system : present_systems) {
        const rom_manager::SystemInfo* info = rom_manager::system_info(system);
        if (!info) continue;
        const bool selected = system_filter == system;
        place(info->short_name, selected, true);
        const Response r = filter_chip(info->short_name, selected, system_accent_color(system));
        if (r.hovered)
            if (const auto tip = system_chip_tooltip(system)) tooltip(*tip);
        // Clicking the selected system again does nothing; "All" is the chip that clears it.
        if (r.clicked && !selected) actions.push_back(LibraryAction::set_system_filter(uint8_t(system)));
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void search_field(const HeaderInput& in, const std::string& count_text, ImVec2 row_min, float row_right,
                  float row_height, std::vector<LibraryAction>& actions) {
    const ThemePalette& p = current_palette();
    const float box_x = row_right - SEARCH_WIDTH;
    ImGui::SetCursorScreenPos(ImVec2(box_x, row_min.y + (row_height - ImGui::GetFrameHeight()) / 2));
    ImGui::SetNextItemWidth(SEARCH_WIDTH);
    // The focus request applies to the next item, so it must come before the input field. Clearing
    // the caller's flag makes it happen once.
    if (in.focus_search_requested) {
        ImGui::SetKeyboardFocusHere();
        in.focus_search_requested = false;
    }
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, im_color(p.text_muted));
    const std::string hint(SEARCH_HINT);
    const bool changed = ImGui::InputTextWithHint("##collection_search", hint.c_str(), &in.search_text);
    ImGui::PopStyleColor();
    // These records refer to the last item, so they come before the tooltip, which submits an item
    // of its own.
    access_record_last_item(AccessRole::TextField, SEARCH_HINT);
    access_field_last(in.search_text);
    if (ImGui::IsItemHovered()) tooltip(SEARCH_TOOLTIP);
    if (changed) actions.push_back(LibraryAction::plain(LibraryActionKind::Refresh));

    // When the chips have their own row, collection_header draws the count at the left instead, so
    // it appears once either way.
    if (in.chips_fit) {
        const MeasuredText count = measure_text(std::nullopt, COUNT_TEXT_SIZE, count_text);
        draw_label(ImVec2(box_x - 6 - count.extent.x, row_min.y + (row_height - count.extent.y) / 2), count,
                   p.text_muted);
    }
}

void collection_header(const HeaderInput& in, std::vector<LibraryAction>& actions) {
    const FocusRegionScope region(uint8_t(FocusRegion::Header));
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(HEADER_MIN_HEIGHT, ImGui::GetFrameHeight());
    const std::string count_text = collection_count_text(in.shown, in.total, in.filter);
    if (in.chips_fit) {
        ImGui::SetCursorScreenPos(ImVec2(row_min.x, row_min.y + (height - CHIP_HEIGHT) / 2));
        filter_chips(in.present_systems, in.filter.favorites_only, in.filter.system_filter, actions);
    } else {
        const MeasuredText count = measure_text(std::nullopt, COUNT_TEXT_SIZE, count_text);
        draw_label(ImVec2(row_min.x, row_min.y + (height - count.extent.y) / 2), count, current_palette().text_muted);
    }
    // The search box is placed from row_min, not from the cursor, so it does not matter where the
    // chips left it.
    search_field(in, count_text, row_min, row_min.x + width, height, actions);
    // The row's own extent, so what follows starts below it.
    ImGui::SetCursorScreenPos(row_min);
    ImGui::Dummy(ImVec2(width, height));
}

void system_chips_row(const HeaderInput& in, std::vector<LibraryAction>& actions) {
    const FocusRegionScope region(uint8_t(FocusRegion::Header));
    // Taken before the chips are drawn, because they move the cursor.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    filter_chips(in.present_systems, in.filter.favorites_only, in.filter.system_filter, actions, right);
}

}  // namespace velmoria::ui
