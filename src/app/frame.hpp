#pragma once
// The per-frame update of the application object: every stage of a frame in its fixed
// order, and the play and launch windows. The drawn pieces come in as hooks so that the
// order can be driven without a display.
#include <chrono>
#include <functional>
#include <optional>

#include <imgui.h>

#include "app.hpp"
#include "app/screens.hpp"
#include "ui/toolkit/app_window.hpp"

namespace velmoria::app {

// What the play window's body reports for one frame.
struct PlayScreenResult {
    std::optional<ImVec2> inner_size;
    bool close = false;
};

// The drawn pieces of a frame; an empty hook draws nothing.
struct FrameHooks {
    // The play window's body (picture, pause menu, overlay) for the running game.
    std::function<PlayScreenResult(AppState&, ui::ViewportFrame&)> play_screen;
    // The launch window's body; true asks to cancel the launch.
    std::function<bool(AppState&, ui::ViewportFrame&)> launch_overlay;
    // The main window: top bar, status bar and library panel, then their actions.
    std::function<void(AppState&, FrameRepaint&)> main_window;
    // The modal dialogs in their fixed order.
    std::function<void(AppState&, FrameRepaint&)> modal_dialogs;
    // Describes and draws the play window; tests stand in for the native shell here.
    std::function<void(const ui::ViewportDesc&, const std::function<void(ui::ViewportFrame&)>&)> show_viewport =
        ui::show_play_viewport;
    // Holds the screensaver off (true) or allows it.
    std::function<void(bool)> screensaver = ui::hold_off_screensaver;
};

// The hooks of the running program: the main window's screens and dialogs, the play
// screen with its pause menu and paused-close modal, and the launch overlay.
FrameHooks window_hooks();

// One frame of the main window, on the UI thread; `input` is this frame's input of the
// main window (none in tests that have no shell).
FrameRepaint run_frame(AppState& state, FrameHooks& hooks, ui::FrameInput* input);

}  // namespace velmoria::app
