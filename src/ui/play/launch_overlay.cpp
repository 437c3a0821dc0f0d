/*
 * Draws the loading window's content anew each frame and reports whether the launch should be
 * cancelled. show_launch_overlay reads Escape and the close request, opens a borderless window
 * over the whole viewport and hands the cancel flag to launch_card, which can only set it, never
 * clear it. The card is stacked from top to bottom by one running offset that grows by each
 * piece's height and gap. No state is kept between frames: the bar's place comes from the clock
 * alone, so a repaint is requested every time.
 */
#include "ui/play/launch_overlay.hpp"

#include <SDL_keycode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "rom_manager/title.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

// Bars of 9 at offsets 0, 12 and 24 leave gaps of 3, and the last ends at 24 + 9 = 33, which is
// MARK_WIDTH. Change these together or the mark is no longer centred.
constexpr float MARK_WIDTH = 33, MARK_HEIGHT = 36, BAR_WIDTH = 9;
constexpr float BAR_OFFSETS[3] = {0, 12, 24};
constexpr Rgba BAR_COLORS[3] = {rgb_hex(0xFF6B5E), rgb_hex(0x8FD46A), rgb_hex(0x7FA8FF)};

// Falls back to the current ImGui font when the family has none, so the callers can use the
// pointer without a test.
ImFont* font_of(const RichText& text) {
    ImFont* font = family_font(text.family, text.size);
    return font ? font : ImGui::GetFont();
}

ImVec2 measure(const RichText& text) {
    return font_of(text)->CalcTextSizeA(font_px(font_of(text), text.size), FLT_MAX, 0, text.text.data(), text.text.data() + text.text.size());
}

// A label centred across the panel with its top at `y`; returns its height.
float centred_label(const RichText& text, float width, float y) {
    const ImVec2 size = measure(text);
    // A label wider than the panel starts at the left edge instead of at a negative position.
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (width - size.x) / 2), y));
    label(text);
    return size.y;
}

void launch_card(const rom_manager::RomEntry& game, bool& cancel) {
    const ThemePalette& p = current_palette();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float w = avail.x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // y counts from the window's top. The shapes add origin to it, the labels and the button use
    // it as a cursor position; both agree only because the window has no padding.
    float y = launch_card_top_space(avail.y);

    const float mark_x = origin.x + std::floor((w - MARK_WIDTH) / 2);
    for (int i = 0; i < 3; ++i)
        dl->AddRectFilled(ImVec2(mark_x + BAR_OFFSETS[i], origin.y + y),
                          ImVec2(mark_x + BAR_OFFSETS[i] + BAR_WIDTH, origin.y + y + MARK_HEIGHT),
                          im_color(BAR_COLORS[i]));
    y += MARK_HEIGHT + 22;

    const std::string system(rom_manager::system_display_name(game.system));
    y += centred_label(RichText{system, 13.5f, std::nullopt, p.text_secondary}, w, y) + 4;

    RichText title = title_text(rom_manager::display_title(game.title));
    title.size = 26;
    // Only the first row of the wrapped title is shown. An empty title may give no rows, so
    // front() is guarded, and the wrap width is kept at 1 or more.
    const auto rows = wrap_rows(font_of(title), title.size, title.text, std::max(1.0f, w), 1);
    title.text = rows.empty() ? std::string() : rows.front();
    y += centred_label(title, w, y) + 18;

    const float track_x = origin.x + std::floor((w - LAUNCH_TRACK_WIDTH) / 2);
    const float track_y = origin.y + y;
    dl->AddRectFilled(ImVec2(track_x, track_y), ImVec2(track_x + LAUNCH_TRACK_WIDTH, track_y + LAUNCH_TRACK_HEIGHT),
                      im_color(p.border), 2);
    const float seg_x = track_x + launch_segment_offset(ImGui::GetTime());
    dl->AddRectFilled(ImVec2(seg_x, track_y), ImVec2(seg_x + LAUNCH_SEGMENT_WIDTH, track_y + LAUNCH_TRACK_HEIGHT),
                      im_color(game_accent_color(game)), 2);
    y += LAUNCH_TRACK_HEIGHT + 10;

    y += centred_label(RichText{std::string(LAUNCH_LOADING_TEXT), 15.5f, std::nullopt, p.text}, w, y) + 20;

    // The button's own width, so that it can be centred before it is drawn.
    const RichText button_text{std::string(LAUNCH_CANCEL_LABEL), 14, std::nullopt, p.text};
    const float button_w = measure(button_text).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (w - button_w) / 2), y));
    if (secondary_button(LAUNCH_CANCEL_LABEL).clicked) cancel = true;
}

}  // namespace

// With 600 available the space is (600 - 208) / 2 = 196; with 200 it would be -4, so 8 is used.
float launch_card_top_space(float available_height) {
    return std::max((available_height - LAUNCH_CARD_HEIGHT) / 2, 8.0f);
}

// The sine is mapped from -1..1 to 0..1 and scaled by 200 - 50 = 150, so the segment stays on the
// track. At t = 0 it sits at 75, and one full swing takes 2π / 3, about 2.1 seconds.
float launch_segment_offset(double t) {
    return float((std::sin(3 * t) * 0.5 + 0.5) * (LAUNCH_TRACK_WIDTH - LAUNCH_SEGMENT_WIDTH));
}

bool show_launch_overlay(const rom_manager::RomEntry& game, ViewportFrame& frame) {
    ScopedTheme dark(true);
    bool cancel = (frame.input && frame.input->pressed(SDLK_ESCAPE)) || frame.close_requested;

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(current_palette().background));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##velmoria_launch", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already read these values, so they are popped before the card is drawn and don't
    // reach its widgets. The count must match the three pushes above.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    launch_card(game, cancel);
    ImGui::End();

    // About 60 frames a second; without it the bar would stand still whenever no input arrives.
    request_repaint_after(std::chrono::milliseconds(16));
    return cancel;
}

}  // namespace velmoria::ui
