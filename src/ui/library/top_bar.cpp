/*
 * Lays out one row of the main window from left to right and reports at most one chosen action.
 * top_bar opens the focus region and the ID scope, top_bar_brand places the mark, name, badge and
 * indicator through row_item, and top_bar_buttons then works inward from the right edge by
 * absolute position. The action starts as None and travels down by reference, so a frame without a
 * click returns None. Texts painted straight to the draw list are passed to access_record as well,
 * because ImGui has no item for them.
 */
#include "ui/library/top_bar.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <imgui.h>

#include "ui/access/accessibility.hpp"
#include "ui/library/focus.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

constexpr Rgba MARK_COLORS[3] = {rgb_hex(0xFF6B5E), rgb_hex(0x8FD46A), rgb_hex(0x7FA8FF)};
constexpr Rgba BADGE_FILL = rgb_hex(0xFFD167), BADGE_TEXT = rgb_hex(0x1C1C1E);

// Prefers the display family and falls back to the strong one. When the font lookup yields
// nothing, the callers use the current ImGui font.
std::optional<std::string> name_family() {
    if (auto f = DISPLAY_FAMILY.get()) return f;
    return STRONG_FAMILY.get();
}

// Places an item of `size` centred vertically in the row, after the previous one.
ImVec2 row_item(float row_top, ImVec2 size, bool first = false) {
    // The first item skips SameLine, which would otherwise pull it up beside the spacer that
    // top_bar puts above the row.
    if (!first) ImGui::SameLine();
    // Rounded down to whole pixels: the 19 high badge in the 32 high row gets an offset of 6.5, so
    // a row at 100 puts it at 106.
    const ImVec2 at(ImGui::GetCursorScreenPos().x, std::floor(row_top + (TOP_BAR_ROW_HEIGHT - size.y) / 2));
    ImGui::SetCursorScreenPos(at);
    // The Dummy reserves the space for what the caller paints there, so the next SameLine
    // continues after it, and it is the item a following IsItemHovered asks about.
    ImGui::Dummy(size);
    return at;
}

// Measures the text first, because the row position depends on its height and the next item on its
// width.
void brand_text(float row_top, const std::string& text, float size, std::optional<std::string> family, Rgba color) {
    ImFont* font = family_font(family, size);
    if (!font) font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(font_px(font, size), FLT_MAX, 0, text.c_str());
    const ImVec2 at = row_item(row_top, extent);
    ImGui::GetWindowDrawList()->AddText(font, font_px(font, size), at, im_color(color), text.c_str());
    access_record(AccessRole::Label, text, std::nullopt, at, ImVec2(at.x + extent.x, at.y + extent.y));
}

void top_bar_buttons(const TopBarView& view, float row_top, float right, TopBarAction& action) {
    const ThemePalette& p = current_palette();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Buttons go from right to left: with the right edge at 1000, Settings starts at 952 and
    // leaves a margin of 16.
    float x = right - 16 - TOP_BAR_ROW_HEIGHT;
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    const Response settings = icon_button(IconId::Settings, TOP_BAR_ROW_HEIGHT, p.text_secondary);
    hover_text(settings, "Settings");
    if (settings.clicked) action = TopBarAction::OpenSettings;
    if (!view.has_games) return;
    const ImVec2 size = secondary_button_size("Add Games");
    // Steps left by the button's own width and the style's spacing: from 952, a 90 wide button
    // with spacing 8 starts at 854.
    x -= spacing + size.x;
    ImGui::SetCursorScreenPos(ImVec2(x, std::floor(row_top + (TOP_BAR_ROW_HEIGHT - size.y) / 2)));
    const Response add = secondary_button("Add Games");
    hover_text(add, "Add Games (Ctrl+O)");
    if (add.clicked) action = TopBarAction::AddGames;
}

void top_bar_brand(const TopBarView& view, TopBarAction& action) {
    const ThemePalette& p = current_palette();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float row_top = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;
    // Has to be read before the first item, since the available width is counted from the cursor.
    const float right = left + ImGui::GetContentRegionAvail().x;
    row_item(row_top, ImVec2(16, TOP_BAR_ROW_HEIGHT), true);

    // Three bars 7 wide at a pitch of 9 end at 18 + 7 = 25, the width reserved here.
    const ImVec2 mark = row_item(row_top, ImVec2(25, 32));
    for (int i = 0; i < 3; ++i) {
        const ImVec2 min(mark.x + 9.0f * i, mark.y + 7);
        dl->AddRectFilled(min, ImVec2(min.x + 7, min.y + 18), im_color(MARK_COLORS[i]));
    }

    brand_text(row_top, "Velmoria", 22, name_family(), p.text);

    const ImVec2 badge = row_item(row_top, ImVec2(44, 19));
    // Asked right after row_item, while the badge's Dummy is still the last item.
    const bool badge_hovered = ImGui::IsItemHovered();
    dl->AddRectFilled(badge, ImVec2(badge.x + 44, badge.y + 19), im_color(BADGE_FILL), 5);
    ImFont* font = family_font(name_family(), 13);
    if (!font) font = ImGui::GetFont();
    const ImVec2 beta = font->CalcTextSizeA(font_px(font, 13), FLT_MAX, 0, "BETA");
    dl->AddText(font, font_px(font, 13), ImVec2(std::floor(badge.x + (44 - beta.x) / 2), std::floor(badge.y + (19 - beta.y) / 2)),
                im_color(BADGE_TEXT), "BETA");
    access_record(AccessRole::Label, "BETA", std::nullopt, badge, ImVec2(badge.x + 44, badge.y + 19));
    if (badge_hovered) ImGui::SetTooltip("Beta has its own game library and saves.");

    if (view.playing) {
        row_item(row_top, ImVec2(10, 1));
        const ImVec2 dot = row_item(row_top, ImVec2(8, 20));
        dl->AddCircleFilled(ImVec2(dot.x + 4, dot.y + 10), 3, im_color(p.success));
        brand_text(row_top, "Playing", 12.5f, std::nullopt, p.text_muted);
    }

    // Placed by the saved row_top and right edge, so the length of the brand part does not move
    // the buttons.
    top_bar_buttons(view, row_top, right, action);
    // The row's height, whatever the buttons' own layout left the cursor at.
    ImGui::SetCursorScreenPos(ImVec2(left, row_top));
    // Only the height counts here: it puts top_bar's closing spacer below the row.
    ImGui::Dummy(ImVec2(1, TOP_BAR_ROW_HEIGHT));
}

}  // namespace

TopBarAction top_bar(const TopBarView& view) {
    TopBarAction action = TopBarAction::None;
    // Lives until the function returns, so both buttons fall inside the top bar's focus region.
    const FocusRegionScope region(uint8_t(FocusRegion::TopBar));
    ImGui::PushID("velmoria_top_bar");
    ImGui::Dummy(ImVec2(0, 7));
    top_bar_brand(view, action);
    ImGui::Dummy(ImVec2(0, 7));
    ImGui::PopID();
    return action;
}

}  // namespace velmoria::ui
