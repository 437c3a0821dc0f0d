#pragma once
// What the play window paints in its central area once the game has a picture: the
// picture, then the control mapper, the pause menu, or the short title banner.
#include <imgui.h>

#include "core/play_session.hpp"
#include "ui/play/pause_menu.hpp"
#include "ui/play/play_state.hpp"
#include "ui/toolkit/textures.hpp"

namespace velmoria::ui {

inline constexpr double BANNER_SECONDS = 3.0;

// Whether the banner is wanted at `now` (the input clock); starts its clock on the first call.
bool banner_wanted(PlayOverlayState& overlay, double now, bool pointer_moved);

// The title banner at the area's top-left, at opacity from its fade.
void title_banner(ImDrawList* painter, ImVec2 area_min, PlayOverlayState& overlay, const core::PlaySession& play);

// Allocates `picture_size` at the cursor, paints the texture there and the overlay on top;
// `chosen` gets the pause-menu item clicked in this frame (None when none).
void show_play_overlay(ImVec2 picture_size, const TextureHandle& texture, PlayOverlayState& overlay,
                       ImVec2 area_min, ImVec2 area_max, core::PlaySession& play, PauseMenuState& menu,
                       PauseMenuItem& chosen);

}  // namespace velmoria::ui
