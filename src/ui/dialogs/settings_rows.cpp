/*
 * Lays out titled rows with a control at the right, thin dividers, and rounded cards around groups
 * of rows. A control's size is known only after it has run, so a row stores the measured size in
 * the window's state storage and places the control from it on the next frame. A card likewise
 * learns its height from its finished rows and uses draw channels to put its background behind
 * them. Text and backgrounds go straight to the draw list, and dummy items then reserve their
 * space in the layout.
 */
#include "ui/dialogs/settings_rows.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

// Falls back to the current font when the lookup gives null, so callers can use the result without
// a check.
ImFont* sized_font(float size) {
    ImFont* f = family_font(std::nullopt, size);
    return f ? f : ImGui::GetFont();
}

}  // namespace

SettingsRowLayout settings_row(std::string_view title, std::optional<std::string_view> description,
                               const std::function<void()>& control, std::optional<ImU32> description_color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ImGui::PushID("settings_row_control_width");
    // The title is the key, so two rows with the same title under the same ID stack would share
    // their remembered sizes.
    const ImGuiID width_key = ImGui::GetID(title.data(), title.data() + title.size());
    ImGui::PopID();
    const ImGuiID height_key = ImHashStr("height", 0, width_key);
    const float k = storage->GetFloat(width_key, 0);
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 600 available and a remembered control width of 120, the text wraps at 464, leaving a
    // gap of 16. Without a remembered width it gets the full 600, and it never drops below 160.
    const float w = std::max(avail - k - (k > 0 ? 16.0f : 0.0f), 160.0f);

    ImFont* title_font = sized_font(SETTINGS_ROW_TITLE_SIZE);
    ImFont* text_font = sized_font(SETTINGS_ROW_TEXT_SIZE);
    const ImVec2 title_size =
        title_font->CalcTextSizeA(font_px(title_font, SETTINGS_ROW_TITLE_SIZE), FLT_MAX, w, title.data(), title.data() + title.size());
    ImVec2 desc_size(0, 0);
    if (description)
        desc_size = text_font->CalcTextSizeA(font_px(text_font, SETTINGS_ROW_TEXT_SIZE), FLT_MAX, w, description->data(),
                                             description->data() + description->size());
    const float t = description ? title_size.y + desc_size.y + 2 : title_size.y;
    // Text 36 high gives a row of 56, while a single title of 18 gets the minimum of 34 + 20 = 54.
    // The text block is then centred in that height.
    const float row_h = std::max(t, 34.0f) + 20;

    const ImVec2 origin = window->DC.CursorPos;
    SettingsRowLayout layout{origin, ImVec2(origin.x + avail, origin.y + row_h), w};
    const ThemePalette& p = current_palette();
    ImDrawList* dl = window->DrawList;
    const float text_top = origin.y + (row_h - t) / 2;
    dl->AddText(title_font, font_px(title_font, SETTINGS_ROW_TITLE_SIZE), ImVec2(origin.x, text_top), im_color(p.text), title.data(),
                title.data() + title.size(), w);
    // Draw list text is no ImGui item, so its rectangle is passed to the accessibility record by
    // hand.
    access_record(AccessRole::Label, title, std::nullopt, ImVec2(origin.x, text_top),
                  ImVec2(origin.x + title_size.x, text_top + title_size.y));
    if (description) {
        const ImVec2 at(origin.x, text_top + title_size.y + 2);
        dl->AddText(text_font, font_px(text_font, SETTINGS_ROW_TEXT_SIZE), at, description_color.value_or(im_color(p.text_muted)),
                    description->data(), description->data() + description->size(), w);
        access_record(AccessRole::Label, *description, std::nullopt, at,
                      ImVec2(at.x + desc_size.x, at.y + desc_size.y));
    }

    float used_w = 0, used_h = 0;
    const float control_h = storage->GetFloat(height_key, 0);
    if (control) {
        // Right-aligned and centred from last frame's measurements. On the first frame both are 0,
        // so the control starts at the right edge and moves into place a frame later.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + avail - k, origin.y + (row_h - control_h) / 2));
        // Scopes the control's IDs by title, so that equal button labels in different rows do not
        // collide.
        ImGui::PushID(title.data(), title.data() + title.size());
        ImGui::BeginGroup();
        // Remembers how many nodes exist before the control runs, so the description is attached
        // just to the nodes it adds.
        const size_t first_node = access_nodes().size();
        control();
        if (description) access_describe_since(first_node, *description);
        ImGui::EndGroup();
        ImGui::PopID();
        // The group is the last item here, so this is the size of everything the control drew. It
        // must be read before another item is submitted.
        used_w = ImGui::GetItemRectSize().x;
        used_h = ImGui::GetItemRectSize().y;
    }
    // Stored on every frame, even as 0 when there is no control, which gives the text its full
    // width back.
    storage->SetFloat(width_key, used_w);
    // Rounding makes the measured height depend on where the control started: a change of
    // less than a pixel keeps the remembered one, or the control alternates between two places.
    if (std::fabs(used_h - control_h) >= 1.0f) storage->SetFloat(height_key, used_h);
    // Goes back to the row's origin and reserves the whole rectangle, so the next row starts
    // `row_h` lower wherever the control left the cursor.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(avail, row_h));
    return layout;
}

void settings_divider() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    const float avail = ImGui::GetContentRegionAvail().x;
    window->DrawList->AddRectFilled(at, ImVec2(at.x + avail, at.y + 1), im_color(current_palette().border));
    ImGui::Dummy(ImVec2(avail, 1));
}

void settings_section(std::string_view heading, const std::function<void()>& rows) {
    constexpr float margin_x = 14, margin_y = 2;
    ImGui::Dummy(ImVec2(0, 12));
    const ThemePalette& p = current_palette();
    {
        ScopedFont font(sized_font(13), 13);
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(p.text_secondary));
        ImGui::TextUnformatted(heading.data(), heading.data() + heading.size());
        ImGui::PopStyleColor();
        access_record_last_item(AccessRole::Label, heading);
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 card_min = window->DC.CursorPos;
    ImDrawListSplitter splitter;
    // Rows are drawn into channel 1 first; the card goes into channel 0 once its height is known,
    // and merging puts channel 0 underneath.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    // The rows measure their width from the content region: narrow it by the right margin.
    const float saved_content_max = window->ContentRegionRect.Max.x, saved_work_max = window->WorkRect.Max.x;
    // With 600 available, rows start 14 in and end 14 early, so they measure 572. Both rectangles
    // are put back after the rows, or later items in the window would stay narrowed.
    window->ContentRegionRect.Max.x = card_min.x + avail - margin_x;
    window->WorkRect.Max.x = card_min.x + avail - margin_x;
    // Vertical spacing of 0 lets rows and dividers touch; their padding is part of the row height.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::SetCursorScreenPos(ImVec2(card_min.x + margin_x, card_min.y + margin_y));
    // The group keeps each following row at the left margin and gives the bottom edge of all rows
    // together.
    ImGui::BeginGroup();
    rows();
    ImGui::EndGroup();
    const float content_bottom = ImGui::GetItemRectMax().y;
    ImGui::PopStyleVar();
    window->ContentRegionRect.Max.x = saved_content_max;
    window->WorkRect.Max.x = saved_work_max;
    const ImVec2 card_max(card_min.x + avail, content_bottom + margin_y);
    splitter.SetCurrentChannel(dl, 0);
    dl->AddRectFilled(card_min, card_max, im_color(p.surface), 10);
    splitter.Merge(dl);
    // Rewinds to the card's corner and reserves its full size, including the bottom margin that
    // the group does not cover.
    ImGui::SetCursorScreenPos(card_min);
    ImGui::Dummy(ImVec2(avail, card_max.y - card_min.y));
}

}  // namespace velmoria::ui
