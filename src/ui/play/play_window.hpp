#pragma once
// The play window's per-frame body: Escape to pause, the game's input, frame pacing,
// background saves, the picture's texture and its fit to the window. The pause menu,
// the control mapper, the overlay drawn on the picture and the paused-close modal come
// in as hooks, so this file knows nothing of their state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "core/play_session.hpp"
#include "libretro/core.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/play/play_state.hpp"
#include "ui/toolkit/textures.hpp"

namespace velmoria::ui {

inline constexpr std::string_view WAITING_FOR_FRAME_TEXT = "Waiting for frame…";

// What the body reports each frame.
struct PlayScreenOutcome {
    std::optional<ImVec2> inner_size;  // absent while the paused-close modal shows
    bool close_requested = false;
};

// Where the picture goes this frame. The overlay allocates `fitted_size` at the cursor
// (already placed so that the picture is centred) and draws the texture there.
struct PlayPicture {
    ImVec2 fitted_size{0, 0};
    TextureHandle texture;
    ImVec2 area_min{0, 0}, area_max{0, 0};  // the whole play area
};

// The neighbours of the play screen. An empty hook means that state is absent.
struct PlayScreenHooks {
    // Present while a save on closing has failed: draws the modal (and clears the
    // message when it should), returns the close request. Nothing else runs.
    std::function<bool()> paused_close;
    // Present while the control mapper is open: this frame's capture step.
    std::function<void()> mapper_step;
    // While paused: the pause menu's keyboard and pad navigation and its chosen item
    // carried out; returns the close request ("Exit to library").
    std::function<bool()> pause_navigation;
    // Escape resets the pause menu: first item, no message, no remembered pad buttons.
    std::function<void()> reset_pause_menu;
    // Draws the picture and whatever lies on it; returns the close request of a pause
    // item clicked. Empty: the picture alone.
    std::function<bool(const PlayPicture&)> overlay;
};

struct PlayScreenInput {
    core::PlaySession& play;
    ViewportFrame& frame;  // the window's key log, close request and inner size
    TextureFactory* textures = nullptr;  // none: the picture is not uploaded
    PlayScreenHooks hooks;
    // Whether an SDL key code is held; empty: the play window's own key state.
    std::function<bool(int32_t)> key_down;
};

// The hooks of the pause menu's navigation, the Escape reset and the paused-close modal
// over the application's play state, and the mapper's capture step while it is open; the
// overlay is left empty.
PlayScreenHooks play_state_hooks(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay,
                                 FrameInput* input);

// One frame of the play window, in the current ImGui context.
PlayScreenOutcome show_play_screen(PlayScreenInput& in);
// The same in the dark theme, whatever the main window uses.
PlayScreenOutcome play_window_contents(PlayScreenInput& in);

// The picture's size in the panel: the largest that keeps the source's aspect; the
// source size itself when any side is not positive.
ImVec2 fit_picture(ImVec2 source, ImVec2 avail);

// Whether an SDL key code is held in the current ImGui context (keys by scan code).
bool imgui_key_down(int32_t sdl_keycode);

}  // namespace velmoria::ui
