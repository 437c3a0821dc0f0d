/*
 * Sizes and titles the play and launch windows, decides when a waiting launch shows its window,
 * and ends a running game. The window functions only compute a description from their arguments
 * and change no state. close_play_session works on the shared AppState: it saves first, and a
 * failed save is recorded for the overlay while the session is neither stopped nor cleared.
 */
#include "app/play.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::app {

namespace rm = rom_manager;

namespace {

auto app_log() { return logger("velmoria::app"); }

constexpr float SCALE_REFERENCE_HEIGHT = 480;
constexpr float EXTRA_WIDTH = 16, EXTRA_HEIGHT = 8;
constexpr float DEFAULT_SIZE_FACTOR = 3;

// Both callers test the optional first; an empty one must not reach this dereference.
ImVec2 saved_size(const std::optional<PlayViewportSettings>& saved) { return {saved->width, saved->height}; }

}  // namespace

std::string app_window_title(const RomEntry* game) {
    if (!game) return APP_TITLE;
    return rm::display_title(game->title) + " \u2014 " + APP_TITLE;
}

ui::ViewportDesc play_window_desc(const RomEntry* game, ImVec2 display, std::optional<PlayViewportSettings> saved) {
    // Raises a display shorter than 480 to that height and leaves a taller one at its own size:
    // 320 × 240 gives scale 2 and, with the extra 16 and 8, a minimum of 656 × 488. A zero height
    // skips the division.
    const float scale = display.y > 0 ? std::max(SCALE_REFERENCE_HEIGHT / display.y, 1.0f) : 1.0f;
    ui::ViewportDesc desc;
    desc.title = app_window_title(game);
    desc.min_inner_size = {display.x * scale + EXTRA_WIDTH, display.y * scale + EXTRA_HEIGHT};
    desc.frame_extra = {EXTRA_WIDTH, EXTRA_HEIGHT};
    if (saved) {
        const ImVec2 size = saved_size(saved);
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

bool launch_window_due(const PendingLaunch& pending, Instant now) {
    return launches_on_ui_thread(pending.entry.system) || now - pending.requested_at >= LAUNCH_WINDOW_DELAY;
}

bool close_play_session(AppState& s) {
    core::PlaySession& play = s.play.play_session;
    if (auto saved = play.save_now(true); !saved) {
        const std::string text = core::launch_error_text(saved.error());
        app_log()->warn("could not save the game on closing: {}", text);
        s.play.play_overlay.save_failed = text;  // the paused-close modal shows it
        return false;
    }
    // The id is copied before stop_session because the focus needs it afterwards, when the session
    // may no longer hold the game. Without a game the library focus stays as it was.
    const std::optional<std::string> played = play.game ? std::optional(play.game->id) : std::nullopt;
    play.stop_session();
    s.save_play_viewport_size();
    s.play.play_window_open = false;
    s.play.play_overlay = ui::PlayOverlayState{};
    s.play.pause_menu = ui::PauseMenuState{};
    if (played) {
        // Back in the library, the game's card has the focus; the panel moves it to its place.
        s.screen.focused_id = played;
        ui::LibraryFocus& f = s.screen.library_focus;
        f.region = ui::FocusRegion::Library;
        f.area = ui::FocusArea::Grid;
        f.scroll_request = true;
    }
    return true;
}

}  // namespace velmoria::app
