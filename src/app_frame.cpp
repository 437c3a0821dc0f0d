/*
 * Runs one frame of the application. run_frame feeds gamepad events, describes either the play
 * window or the launch window, polls background work, handles input, calls the main window and
 * modal hooks, and finally tries to start a pending launch. All stages share AppState and report
 * redraw needs through one FrameRepaint. Drawing goes through FrameHooks, which window_hooks fills
 * with the real screens; stages test the optional hooks and fall back when they are empty. The
 * remaining functions work out window titles and sizes, and close a session once its game is
 * saved.
 */
#include "app_frame.hpp"

#include "app_modals.hpp"

#include <SDL_keycode.h>

#include <algorithm>

#include "app_actions.hpp"
#include "app_modals.hpp"
#include "common/log.hpp"
#include "input/gamepad_sdl.hpp"
#include "rom_manager/title.hpp"
#include "ui/launch_overlay.hpp"
#include "ui/input_mapper.hpp"
#include "ui/pause_menu.hpp"
#include "ui/play_overlay.hpp"
#include "ui/paused_close_modal.hpp"
#include "ui/play_overlay.hpp"
#include "ui/play_window.hpp"
#include "ui/theme.hpp"

namespace velmoria::app {

namespace rm = rom_manager;

namespace {

auto app_log() { return logger("velmoria::app"); }

constexpr float SCALE_REFERENCE_HEIGHT = 480;
constexpr float EXTRA_WIDTH = 16, EXTRA_HEIGHT = 8;
constexpr float DEFAULT_SIZE_FACTOR = 3;

// The optional must hold a value; both callers test it first.
ImVec2 saved_size(const std::optional<PlayViewportSettings>& saved) { return {saved->width, saved->height}; }

// ---- Stage 1: the game's own window, or its launch window ----

void play_window_stage(AppState& s, FrameHooks& hooks, FrameRepaint& repaint) {
    core::PlaySession& play = s.play_session;
    if (!play.session) {
        s.play_window_open = false;  // no longer described: the toolkit hides it
        return;
    }
    const ImVec2 display{play.session->display_width, play.session->display_height};
    const ui::ViewportDesc desc =
        play_window_desc(play.game ? &*play.game : nullptr, display, read_play_viewport(s.viewport_file));
    // Filled inside the viewport callback but acted on after it returns, so the session is not
    // stopped while its own window is being drawn.
    PlayScreenResult result;
    hooks.show_viewport(desc, [&](ui::ViewportFrame& frame) {
        const ui::ScopedTheme dark(true);
        if (hooks.play_screen) {
            result = hooks.play_screen(s, frame);
        } else {
            result.inner_size = frame.inner_size;
            result.close = frame.close_requested;
        }
    });
    // Stored before the close is handled, because close_play_session calls
    // save_play_viewport_size.
    if (result.inner_size)
        s.play_viewport_size = PlayViewportSettings{result.inner_size->x, result.inner_size->y};
    if (result.close) {
        // A game that could not be saved keeps its window; the play screen shows why.
        if (!close_play_session(s)) repaint.at_once();
        return;
    }
    // The exchange clears the request as it reads it, so a restart whose save fails is not tried
    // again on the next frame.
    if (!std::exchange(s.play_overlay.restart_requested, false) || !play.game) return;
    // Copied, since the entry is still needed for request_launch after stop_session.
    const RomEntry game = *play.game;
    // Battery saves only: the game starts again from them.
    if (auto saved = play.save_now(false); !saved) {
        s.pause_menu.message = "Could not restart: " + core::launch_error_text(saved.error());
        return;
    }
    play.stop_session();
    s.play_window_open = false;
    s.play_overlay = ui::PlayOverlayState{};
    s.pause_menu = ui::PauseMenuState{};
    s.request_launch(game, false);
}

// ---- The drawn play screen ----

PlayScreenResult draw_play_screen(AppState& s, ui::ViewportFrame& frame) {
    core::PlaySession& play = s.play_session;
    ui::PlayScreenInput in{play, frame, ui::texture_factory(),
                           ui::play_state_hooks(play, s.pause_menu, s.play_overlay, frame.input)};
    // The step dereferences frame.input, so it is installed only while a mapper is open and the
    // frame has input.
    if (s.play_overlay.mapper && frame.input)
        in.hooks.mapper_step = [&] {
            ui::mapper_capture_step(play, s.pause_menu, s.play_overlay, *frame.input, ui::imgui_key_down);
        };
    in.hooks.overlay = [&](const ui::PlayPicture& picture) {
        ui::PauseMenuItem chosen = ui::PauseMenuItem::None;
        ui::show_play_overlay(picture.fitted_size, picture.texture, s.play_overlay, picture.area_min,
                              picture.area_max, play, s.pause_menu, chosen);
        return chosen != ui::PauseMenuItem::None && ui::run_pause_action(play, s.pause_menu, s.play_overlay, chosen);
    };
    const ui::PlayScreenOutcome outcome = ui::show_play_screen(in);
    return PlayScreenResult{outcome.inner_size, outcome.close_requested};
}

void launch_window_stage(AppState& s, FrameHooks& hooks, ui::FrameInput* input, FrameRepaint& repaint) {
    // Escape is tested before the delay check, so it cancels a launch whose window is not showing
    // yet. The return matters: pending_launch is dereferenced just below.
    if (input && input->consume_key(SDLK_ESCAPE)) {
        s.cancel_launch();
        repaint.at_once();
        return;
    }
    const PendingLaunch& pending = *s.pending_launch;
    if (!launch_window_due(pending, s.now())) return;
    const ui::ViewportDesc desc = launch_window_desc(pending.entry, read_play_viewport(s.viewport_file));
    bool cancel = false;
    hooks.show_viewport(desc, [&](ui::ViewportFrame& frame) {
        const ui::ScopedTheme dark(true);
        cancel = hooks.launch_overlay ? hooks.launch_overlay(s, frame) : frame.close_requested;
    });
    // pending_launch is tested again because the overlay hook receives the whole state and may
    // have cleared it.
    if (cancel && s.pending_launch) {
        s.cancel_launch();
        repaint.at_once();
    }
}

// ---- Stages of pieces this build does not draw yet ----

void feed_gamepad_events(AppState& s, ui::FrameInput* input) {
    if (!input || !s.play_session.gamepads) return;
    // With any other backend the cast gives null and the events are not forwarded.
    if (auto* sdl = dynamic_cast<input::SdlGamepadService*>(s.play_session.gamepads->backend()))
        for (const SDL_Event& event : input->device_events) sdl->feed(event);
}

}  // namespace

// show_viewport is not assigned here, and the window stages call it without testing it. The launch
// overlay dereferences pending_launch, which launch_window_stage has already read by then.
FrameHooks window_hooks() {
    FrameHooks hooks;
    hooks.play_screen = draw_play_screen;
    hooks.main_window = main_window_stage;
    hooks.modal_dialogs = modal_dialogs_stage;
    hooks.launch_overlay = [](AppState& s, ui::ViewportFrame& frame) {
        return ui::show_launch_overlay(s.pending_launch->entry, frame);
    };
    return hooks;
}

std::string app_window_title(const RomEntry* game) {
    if (!game) return APP_TITLE;
    return rm::display_title(game->title) + " \u2014 " + APP_TITLE;
}

// The minimum scales the display to at least 480 high, never below its own size, then adds the
// extra margin. A 320x240 display gets scale 2 and a minimum of 656x488; without a saved size it
// opens at three times the display plus margin, 976x728. A height of zero or less uses scale 1 and
// avoids the division.
ui::ViewportDesc play_window_desc(const RomEntry* game, ImVec2 display, std::optional<PlayViewportSettings> saved) {
    const float scale = display.y > 0 ? std::max(SCALE_REFERENCE_HEIGHT / display.y, 1.0f) : 1.0f;
    ui::ViewportDesc desc;
    desc.title = app_window_title(game);
    desc.min_inner_size = {display.x * scale + EXTRA_WIDTH, display.y * scale + EXTRA_HEIGHT};
    if (saved) {
        const ImVec2 size = saved_size(saved);
        // Each axis is raised separately: a saved 400x900 against a 656x488 minimum opens at
        // 656x900.
        desc.inner_size = {std::max(size.x, desc.min_inner_size.x), std::max(size.y, desc.min_inner_size.y)};
    } else {
        desc.inner_size = {DEFAULT_SIZE_FACTOR * display.x + EXTRA_WIDTH, DEFAULT_SIZE_FACTOR * display.y + EXTRA_HEIGHT};
    }
    return desc;
}

ui::ViewportDesc launch_window_desc(const RomEntry& game, std::optional<PlayViewportSettings> saved) {
    ui::ViewportDesc desc;
    desc.title = app_window_title(&game);
    desc.inner_size = saved ? saved_size(saved) : LAUNCH_WINDOW_SIZE;
    desc.min_inner_size = LAUNCH_WINDOW_MIN_SIZE;
    return desc;
}

// Systems launched on the UI thread get the window at once, since that thread cannot draw it while
// busy launching. Others wait out the delay, so a quick launch shows no window.
bool launch_window_due(const PendingLaunch& pending, Instant now) {
    return launches_on_ui_thread(pending.entry.system) || now - pending.requested_at >= LAUNCH_WINDOW_DELAY;
}

// Saving comes first: on failure it returns false with the session still running and the window
// open, so progress is not dropped.
bool close_play_session(AppState& s) {
    core::PlaySession& play = s.play_session;
    if (auto saved = play.save_now(true); !saved) {
        const std::string text = core::launch_error_text(saved.error());
        app_log()->warn("could not save the game on closing: {}", text);
        s.play_overlay.save_failed = text;  // the paused-close modal shows it
        return false;
    }
    play.stop_session();
    s.save_play_viewport_size();
    s.play_window_open = false;
    // Fresh overlay and menu state keeps an old save error or message from appearing over the next
    // game.
    s.play_overlay = ui::PlayOverlayState{};
    s.pause_menu = ui::PauseMenuState{};
    return true;
}

FrameRepaint run_frame(AppState& s, FrameHooks& hooks, ui::FrameInput* input) {
    // The modals read the main window's keys themselves; they read this same log.
    const ui::ScopedMainInput main_input(input);
    FrameRepaint repaint;
    feed_gamepad_events(s, input);

    if (s.play_window_open)
        play_window_stage(s, hooks, repaint);
    else if (s.pending_launch)
        launch_window_stage(s, hooks, input, repaint);

    s.run_startup_requests();
    repaint.ask(s.poll_file_dialog());
    if (s.poll_import_queue()) repaint.at_once();
    repaint.ask(s.poll_core_install());
    repaint.ask(s.poll_updates());
    if (input && !input->dropped_files.empty()) {
        std::vector<fs::path> dropped(input->dropped_files.begin(), input->dropped_files.end());
        // Cleared even when the legal notice is not acknowledged, so those drops are discarded
        // rather than queued later.
        input->dropped_files.clear();
        if (s.legal_acknowledged) s.queue_dropped_paths(std::move(dropped));
    }
    if (s.scan_import_folder()) repaint.at_once();

    // Each keeps to the library being interactive, the play window closed and, for the
    // library's own keys, no launch pending.
    if (input) run_shortcuts(s, *input);
    // The context is tested first because ImGui::GetIO needs one; without a context, text input
    // counts as inactive.
    run_library_input(s, input, ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput);
    if (hooks.main_window)
        hooks.main_window(s, repaint);
    else
        repaint.ask(s.update_notice());
    if (s.import_running()) repaint.ask(IMPORT_REPAINT);
    if (hooks.modal_dialogs) hooks.modal_dialogs(s, repaint);

    // Runs last, so a launch window that is due has been described before the launch is attempted,
    // and a restart requested earlier in this frame is already pending.
    repaint.ask(s.launch_pending_game());
    return repaint;
}

}  // namespace velmoria::app
