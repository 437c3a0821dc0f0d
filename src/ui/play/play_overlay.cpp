/*
 * Paints the game's picture and then one layer over it: the control mapper if open, else the pause
 * menu if paused, else a title banner that fades. The banner's timing lives in PlayOverlayState
 * and its fade in ImGui's window storage, so the drawing code runs anew each frame and holds
 * nothing itself.
 */
#include "ui/play/play_overlay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "rom_manager/title.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/animation.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/play/input_mapper.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

namespace {

// Rounds to a whole framebuffer pixel and returns to points, so picture edges fall on pixel
// borders: at 1.5 pixels per point, 10.4 becomes 15.6, then 16, then about 10.67.
float snap(float v, float pixels_per_point) { return std::round(v * pixels_per_point) / pixels_per_point; }

// Adding 0.5 rounds to the nearest alpha, so 0.5 gives 128; the clamp keeps the value within what
// uint8_t can hold.
Rgba at_opacity(Rgba c, float d) { return with_alpha(c, uint8_t(std::clamp(255.0f * d + 0.5f, 0.0f, 255.0f))); }

}  // namespace

bool banner_wanted(PlayOverlayState& overlay, double now, bool pointer_moved) {
    if (!overlay.banner_started_at) overlay.banner_started_at = now;
    if (pointer_moved) overlay.pointer_moved_at = now;
    // Two separate windows of BANNER_SECONDS can show the banner: one from the first call, one
    // from the last pointer movement. With a start at 10 and a movement at 20, it is wanted until
    // 13 and again from 20 until 23.
    if (now - *overlay.banner_started_at < BANNER_SECONDS) return true;
    return overlay.pointer_moved_at && now - *overlay.pointer_moved_at < BANNER_SECONDS;
}

void title_banner(ImDrawList* painter, ImVec2 area_min, PlayOverlayState& overlay, const core::PlaySession& play) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
    const bool wanted = banner_wanted(overlay, ImGui::GetTime(), moved);
    // Runs before the early return so that the fade also advances on frames that draw nothing.
    const float d = animate_bool(ImGui::GetID("velmoria_title_banner"), wanted, animation_time());
    // Without input no new frame might come to notice that the time is up; once the banner is
    // unwanted, the fade requests its own frames.
    if (wanted) request_repaint_after(std::chrono::milliseconds(250));
    if (d <= 0.01f || !play.game) return;

    const ThemePalette& p = current_palette();
    const std::string title = rom_manager::display_title(play.game->title);
    const auto strong = STRONG_FAMILY.get();
    const std::string family = strong && family_loaded(*strong) ? *strong : PROPORTIONAL_FAMILY;
    constexpr std::string_view HINT = "Esc to pause";
    const ImVec2 ts = text_size(family, 14, title), hs = text_size(PROPORTIONAL_FAMILY, 12, HINT);
    const ImVec2 box0(area_min.x + 12, area_min.y + 12);
    // Padding is 12 at each side and 8 above and below, with 2 between the lines. A title of 100
    // by 16 over a hint of 70 by 14 gives a box of 124 by 48.
    const ImVec2 box1(box0.x + std::max(ts.x, hs.x) + 24, box0.y + ts.y + 2 + hs.y + 16);
    painter->AddRectFilled(box0, box1, IM_COL32(0, 0, 0, int(170 * d + 0.5f)), 10);
    access_record(AccessRole::Label, title, std::nullopt, box0, box1);
    paint_text(painter, family, 14, ImVec2(box0.x + 12, box0.y + 8 + ts.y / 2), TextAnchor::LeftMiddle,
               at_opacity(p.text, d), title);
    paint_text(painter, PROPORTIONAL_FAMILY, 12, ImVec2(box0.x + 12, box0.y + 8 + ts.y + 2 + hs.y / 2),
               TextAnchor::LeftMiddle, at_opacity(p.text_secondary, d), HINT);
}

void show_play_overlay(ImVec2 picture_size, const TextureHandle& texture, PlayOverlayState& overlay,
                       ImVec2 area_min, ImVec2 area_max, core::PlaySession& play, PauseMenuState& menu,
                       PauseMenuItem& chosen) {
    // Cleared first, since only the pause menu branch sets it.
    chosen = PauseMenuItem::None;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(picture_size);
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    const ImVec2 p0(snap(at.x, ppp), snap(at.y, ppp));
    const ImVec2 p1(snap(at.x + picture_size.x, ppp), snap(at.y + picture_size.y, ppp));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    if (texture) painter->AddImage(texture.im_id(), p0, p1, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);

    if (overlay.mapper) {
        mapper_panel(painter, area_min, area_max, play, menu, overlay);
    } else if (play.session && play.session->paused) {
        const std::string title = play.game ? rom_manager::display_title(play.game->title) : "Paused";
        const rom_manager::System system = play.game ? play.game->system : rom_manager::System::Unknown;
        chosen = show_pause_menu(menu, painter, area_min, area_max, title, play.has_resume_point(),
                                 play.player_maps[0], system);
    } else {
        title_banner(painter, area_min, overlay, play);
    }
}

}  // namespace velmoria::ui
