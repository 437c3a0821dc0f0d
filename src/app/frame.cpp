/*
 * Runs one frame of the application in a fixed order: controller events, the play or launch
 * window, polling of background work, keys, main window, modals, and last one step of a pending
 * launch. The stages share AppState and collect in FrameRepaint how soon the next frame is needed.
 * Drawing goes through the hooks that window_hooks fills; an empty hook is skipped or replaced by
 * a plain fallback.
 */
#include "app/frame.hpp"

#include <SDL_keycode.h>

#include <algorithm>

#include "app/library_input.hpp"
#include "app/dialogs.hpp"
#include "app/play.hpp"
#include "app/screens.hpp"
#include "common/log.hpp"
#include "input/gamepad_sdl.hpp"
#include "rom_manager/title.hpp"
#include "ui/play/launch_overlay.hpp"
#include "ui/play/input_mapper.hpp"
#include "ui/play/pause_menu.hpp"
#include "ui/play/paused_close_modal.hpp"
#include "ui/play/play_overlay.hpp"
#include "ui/play/play_window.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::app {

namespace rm = rom_manager;

namespace {

// ---- Stage 1: the game's own window, or its launch window ----

void play_window_stage(AppState& s, FrameHooks& hooks, FrameRepaint& repaint) {
    core::PlaySession& play = s.play.play_session;
    if (!play.session) {
        s.play.play_window_open = false;  // no longer described: the toolkit hides it
        return;
    }
    const ImVec2 display{play.session->display_width, play.session->display_height};
    const ui::ViewportDesc desc =
        play_window_desc(play.game ? &*play.game : nullptr, display, read_play_viewport(s.play.viewport_file));
    // The callback writes into this local by reference, so show_viewport has to run it before
    // returning. If it is not run, the defaults mean no new size and no close.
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
    // Stored before the close is handled, so the size from the window's last frame is kept too.
    if (result.inner_size)
        s.play.play_viewport_size = PlayViewportSettings{result.inner_size->x, result.inner_size->y};
    if (result.close) {
        // A game that could not be saved keeps its window; the play screen shows why.
        if (!close_play_session(s)) repaint.at_once();
        return;
    }
    // The exchange clears the request while reading it, so a restart whose save fails is not tried
    // again next frame.
    if (!std::exchange(s.play.play_overlay.restart_requested, false) || !play.game) return;
    // Copied because the launch is requested only after the session that play.game describes has
    // been stopped.
    const RomEntry game = *play.game;
    // Battery saves only: the game starts again from them.
    if (auto saved = play.save_now(false); !saved) {
        s.play.pause_menu.message = "Could not restart: " + core::launch_error_text(saved.error());
        return;
    }
    // The session has to end first, since check_pending_launch refuses to start while one exists.
    // With the window flag cleared, the next frame can show the launch window.
    play.stop_session();
    s.play.play_window_open = false;
    s.play.play_overlay = ui::PlayOverlayState{};
    s.play.pause_menu = ui::PauseMenuState{};
    s.request_launch(game, false);
}

// ---- The drawn play screen ----

PlayScreenResult draw_play_screen(AppState& s, ui::ViewportFrame& frame) {
    core::PlaySession& play = s.play.play_session;
    ui::PlayScreenInput in{play, frame, ui::texture_factory(),
                           ui::play_state_hooks(play, s.play.pause_menu, s.play.play_overlay, frame.input)};
    // The step dereferences frame.input, so it is hooked in only when there is input and the
    // mapper is open.
    if (s.play.play_overlay.mapper && frame.input)
        in.hooks.mapper_step = [&] {
            ui::mapper_capture_step(play, s.play.pause_menu, s.play.play_overlay, *frame.input, ui::imgui_key_down);
        };
    in.hooks.overlay = [&](const ui::PlayPicture& picture) {
        ui::PauseMenuItem chosen = ui::PauseMenuItem::None;
        ui::show_play_overlay(picture.fitted_size, picture.texture, s.play.play_overlay, picture.area_min,
                              picture.area_max, play, s.play.pause_menu, chosen);
        // With no item chosen the test stops early and no action runs.
        return chosen != ui::PauseMenuItem::None && ui::run_pause_action(play, s.play.pause_menu, s.play.play_overlay, chosen);
    };
    const ui::PlayScreenOutcome outcome = ui::show_play_screen(in);
    return PlayScreenResult{outcome.inner_size, outcome.close_requested};
}

void launch_window_stage(AppState& s, FrameHooks& hooks, ui::FrameInput* input, FrameRepaint& repaint) {
    // The key is consumed so that the library's own Escape handling later in this frame does not
    // also clear a filter.
    if (input && input->consume_key(SDLK_ESCAPE)) {
        s.cancel_launch();
        repaint.at_once();
        return;
    }
    const PendingLaunch& pending = *s.play.pending_launch;
    // Until the window is due nothing is drawn, so a quick launch can finish without showing it;
    // launch_pending_game keeps the frames coming.
    if (!launch_window_due(pending, s.now())) return;
    const ui::ViewportDesc desc = launch_window_desc(pending.entry, read_play_viewport(s.play.viewport_file));
    bool cancel = false;
    hooks.show_viewport(desc, [&](ui::ViewportFrame& frame) {
        const ui::ScopedTheme dark(true);
        cancel = hooks.launch_overlay ? hooks.launch_overlay(s, frame) : frame.close_requested;
    });
    // The hook receives the whole state and may have ended the launch itself, so it is tested
    // again.
    if (cancel && s.play.pending_launch) {
        s.cancel_launch();
        repaint.at_once();
    }
}

// ---- Controllers plugged in or out ----

// Added and removed controllers belong to no window; the main window's input carries them
// to the SDL gamepad service before anything of the frame reads the pads.
void feed_gamepad_events(AppState& s, ui::FrameInput* input) {
    if (!input || !s.play.play_session.gamepads) return;
    // With any other backend the cast gives null and the events are ignored.
    if (auto* sdl = dynamic_cast<input::SdlGamepadService*>(s.play.play_session.gamepads->backend()))
        for (const SDL_Event& event : input->device_events) sdl->feed(event);
}

}  // namespace

FrameHooks window_hooks() {
    FrameHooks hooks;
    hooks.play_screen = draw_play_screen;
    hooks.main_window = main_window_stage;
    hooks.modal_dialogs = modal_dialogs_stage;
    // The pending launch is read without a test because launch_window_stage runs this hook only
    // while one exists.
    hooks.launch_overlay = [](AppState& s, ui::ViewportFrame& frame) {
        return ui::show_launch_overlay(s.play.pending_launch->entry, frame);
    };
    return hooks;
}

FrameRepaint run_frame(AppState& s, FrameHooks& hooks, ui::FrameInput* input) {
    // The modals read the main window's keys themselves; they read this same log.
    const ui::ScopedMainInput main_input(input);
    FrameRepaint repaint;
    feed_gamepad_events(s, input);

    if (s.play.play_window_open)
        play_window_stage(s, hooks, repaint);
    else if (s.play.pending_launch)
        launch_window_stage(s, hooks, input, repaint);
    if (hooks.screensaver) {
        const core::PlaySession& play = s.play.play_session;
        // Read after the play stage, so a pause or close made there counts in this same frame.
        hooks.screensaver(s.play.play_window_open && play.session && !play.session->paused);
    }

    s.run_startup_requests();
    repaint.ask(s.poll_file_dialog());
    repaint.ask(s.poll_file_managers());
    if (s.poll_import_queue()) repaint.at_once();
    repaint.ask(s.poll_core_install());
    repaint.ask(s.poll_updates());
    // Dropped files are taken out of the input either way; before the legal notice is accepted
    // they are discarded, not kept for later.
    if (input && !input->dropped_files.empty()) {
        std::vector<fs::path> dropped(input->dropped_files.begin(), input->dropped_files.end());
        input->dropped_files.clear();
        if (s.legal_acknowledged) s.queue_dropped_paths(std::move(dropped));
    }
    if (s.scan_import_folder()) repaint.at_once();

    // Each keeps to the library being interactive, the play window closed and, for the
    // library's own keys, no launch pending.
    if (input) run_shortcuts(s, *input);
    // ImGui's IO needs a context, so the context is tested first; without one the search field
    // counts as not having the keyboard.
    run_library_input(s, input, ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput);
    if (hooks.main_window)
        hooks.main_window(s, repaint);
    else
        repaint.ask(s.update_notice());
    if (s.import_running()) repaint.ask(IMPORT_REPAINT);
    if (hooks.modal_dialogs) hooks.modal_dialogs(s, repaint);

    // Last, so a launch requested anywhere in this frame gets its first step now and its launch
    // window stage in the next frame, before the slow work starts.
    repaint.ask(s.launch_pending_game());
    return repaint;
}

}  // namespace velmoria::app
