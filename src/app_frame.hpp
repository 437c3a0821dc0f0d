#pragma once
// The per-frame update of the application object: every stage of a frame in its fixed
// order, and the play and launch windows. The drawn pieces come in as hooks so that the
// order can be driven without a display.
#include <chrono>
#include <functional>
#include <optional>

#include <imgui.h>

#include "app.hpp"
#include "app_actions.hpp"
#include "ui/app_window.hpp"

namespace velmoria::app {

inline const ImVec2 LAUNCH_WINDOW_SIZE{784, 680};
inline const ImVec2 LAUNCH_WINDOW_MIN_SIZE{440, 360};
inline constexpr std::chrono::milliseconds LAUNCH_WINDOW_DELAY{100};

// What the play window's body reports for one frame.
struct PlayScreenResult {
    std::optional<ImVec2> inner_size;
    bool close = false;
};

// Repaint requests of one frame, gathered so the caller passes them to the toolkit.
struct FrameRepaint {
    std::optional<std::chrono::milliseconds> after;
    void at_once() { ask(std::chrono::milliseconds(0)); }
    void ask(std::optional<std::chrono::milliseconds> delay) {
        if (delay && (!after || *delay < *after)) after = delay;
    }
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
};

// The hooks of the running program: the main window's screens and dialogs, the play
// screen with its pause menu and paused-close modal, and the launch overlay.
FrameHooks window_hooks();

// APP_TITLE, or the game's display title, " — " and APP_TITLE.
std::string app_window_title(const RomEntry* game);
// The play window for a display size and a saved size: at least the scaled size.
ui::ViewportDesc play_window_desc(const RomEntry* game, ImVec2 display, std::optional<PlayViewportSettings> saved);
// The launch window: the saved size as it is, else 784 × 680; at least 440 × 360.
ui::ViewportDesc launch_window_desc(const RomEntry& game, std::optional<PlayViewportSettings> saved);
// Whether the launch window shows yet: at once for the systems loaded on the UI thread,
// else once the launch has waited 100 ms.
bool launch_window_due(const PendingLaunch& pending, Instant now);

// Writes the running game's saves and resume point; on success stops it, stores the
// play window's size and closes the window. False keeps the game (paused).
bool close_play_session(AppState& state);

void main_window_stage(AppState& state, FrameRepaint& repaint);
void modal_dialogs_stage(AppState& state, FrameRepaint& repaint);

// One frame of the main window, on the UI thread; `input` is this frame's input of the
// main window (none in tests that have no shell).
FrameRepaint run_frame(AppState& state, FrameHooks& hooks, ui::FrameInput* input);

}  // namespace velmoria::app
