// The per-frame update without a window: the play and launch window descriptions, the
// order of the stages, and the launch window's delay and Escape.
#include "app/frame.hpp"
#include "app/library_input.hpp"
#include "app/play.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using namespace std::chrono_literals;

namespace {

// All entries share the id g1 and a made-up path, so a test that needs the game in the library has
// to add it there itself.
RomEntry entry(std::string title, System system) {
    RomEntry e;
    e.id = "g1";
    e.title = std::move(title);
    e.path = "/nowhere/g1.bin";
    e.system = system;
    return e;
}

// The window is the scaled picture plus a frame of 16 by 8. For a 640 × 480 picture that gives a
// minimum of 640 + 16 = 656 by 480 + 8 = 488. The title drops the region tag, so "Quest (USA)"
// shows as "Quest".
TEST(PlayWindowDesc, ScaleAndMinimum) {
    const RomEntry game = entry("Quest (USA)", System::GameBoy);
    ui::ViewportDesc d = play_window_desc(&game, {160, 120}, std::nullopt);
    EXPECT_EQ(d.title, "Quest \u2014 Velmoria Beta");
    EXPECT_EQ(d.min_inner_size.x, 4 * 160 + 16);
    EXPECT_EQ(d.min_inner_size.y, 488);
    EXPECT_EQ(d.inner_size.x, 3 * 160 + 16);
    EXPECT_EQ(d.inner_size.y, 3 * 120 + 8);

    // Without a game the title is the program's name alone. The two axes of a saved size are
    // treated separately: the width of 100 is raised to 656, while the height of 2000 already
    // exceeds 488 and stays.
    d = play_window_desc(nullptr, {640, 480}, PlayViewportSettings{100, 2000});
    EXPECT_EQ(d.title, "Velmoria Beta");
    EXPECT_EQ(d.min_inner_size.x, 656);
    EXPECT_EQ(d.min_inner_size.y, 488);
    EXPECT_EQ(d.inner_size.x, 656);  // a saved size is raised to the minimum
    EXPECT_EQ(d.inner_size.y, 2000);

    // A picture size of zero must not break the calculation: nothing is left but the frame, 16 by
    // 8.
    d = play_window_desc(&game, {0, 0}, std::nullopt);
    EXPECT_EQ(d.min_inner_size.x, 16);
    EXPECT_EQ(d.min_inner_size.y, 8);
    EXPECT_EQ(d.frame_extra.x, 16);  // what surrounds the picture
    EXPECT_EQ(d.frame_extra.y, 8);
}

TEST(PlayWindowDesc, FirstSizeFitsTheScreenKeepingThePicturesAspect) {
    // Expected sizes come from scaling the picture without its frame. First case: 1936 × 1448 less
    // 16 × 8 is 1920 × 1440, and the screen leaves 1264 × 1016. The width allows 1264 / 1920 =
    // 0.658 and the height 0.706, so the smaller wins: 1440 × 0.658 is 948, plus 8 gives 956.
    // Second case: the height allows 1016 / 1440 = 0.706, and 768 × 0.706 is about 542, plus 16
    // gives 558.
    struct Case {
        ImVec2 size, area, expected;
    } cases[] = {
        // Three times 640 × 480 plus the frame on a 1280 × 1024 screen.
        {{1936, 1448}, {1280, 1024}, {1280, 956}},
        // Too tall only: the height decides.
        {{3 * 256 + 16, 3 * 480 + 8}, {1280, 1024}, {558, 1024}},
        {{784, 680}, {1280, 1024}, {784, 680}},  // fits: unchanged
        {{1936, 1448}, {0, 0}, {1936, 1448}},    // no usable area known
        {{1936, 1448}, {10, 4}, {10, 4}},        // smaller than the frame itself
    };
    for (const Case& c : cases) {
        // The frame is passed separately because it does not scale; shrinking the whole window by
        // one factor would distort the picture. The exact comparison also demands whole pixels.
        const ImVec2 fitted = ui::fit_window_size(c.size, {16, 8}, c.area);
        EXPECT_EQ(fitted.x, c.expected.x) << c.size.x << "x" << c.size.y << " in " << c.area.x << "x" << c.area.y;
        EXPECT_EQ(fitted.y, c.expected.y) << c.size.x << "x" << c.size.y << " in " << c.area.x << "x" << c.area.y;
    }
}

TEST(LaunchWindowDesc, SavedSizeUnchangedElseDefault) {
    const RomEntry game = entry("Quest", System::Nes);
    ui::ViewportDesc d = launch_window_desc(game, std::nullopt);
    EXPECT_EQ(d.title, "Quest \u2014 Velmoria Beta");
    EXPECT_EQ(d.inner_size.x, 784);
    EXPECT_EQ(d.inner_size.y, 680);
    EXPECT_EQ(d.min_inner_size.x, 440);
    EXPECT_EQ(d.min_inner_size.y, 360);
    // Unlike the play window, the launch window takes a saved size as it is, even below its own
    // minimum of 440 by 360.
    d = launch_window_desc(game, PlayViewportSettings{100, 50});
    EXPECT_EQ(d.inner_size.x, 100);
    EXPECT_EQ(d.inner_size.y, 50);
}

// The limit is inclusive: at 99 ms the Game Boy launch still has no window, at exactly 100 ms it
// has one. The Dreamcast launch is due with no time passed at all.
TEST(LaunchWindowDue, OpenGlSystemsAtOnceOthersAfter100ms) {
    const Instant t0 = Instant{} + 1000s;
    PendingLaunch gb{entry("A", System::GameBoy), t0};
    PendingLaunch dc{entry("B", System::Dreamcast), t0};
    EXPECT_FALSE(launch_window_due(gb, t0));
    EXPECT_FALSE(launch_window_due(gb, t0 + 99ms));
    EXPECT_TRUE(launch_window_due(gb, t0 + 100ms));
    EXPECT_TRUE(launch_window_due(dc, t0));
}

// Runs the real per-frame update against a temporary data folder, with hooks standing in for the
// windows and a clock the test moves by hand. Member order matters: the folder and the environment
// variables are declared before the state, so they are set when SetUp builds it and still there
// when it is destroyed.
class RunFrameTest : public ::testing::Test {
protected:
    TempDir root{"velmoria-frame"};
    fs::path data = root / "data";
    ScopedEnv data_env{"VELMORIA_DATA_DIR", (root / "data").c_str()};
    ScopedEnv root_env{"VELMORIA_ROOT", root.path().c_str()};
    // Shared with the clock given to the application, which holds its own copy of the pointer. A
    // test moves time with *at += 100ms, and the next frame sees it.
    std::shared_ptr<Instant> at = std::make_shared<Instant>(Instant{} + 1000s);
    std::unique_ptr<AppState> s;
    FrameHooks hooks;
    std::vector<ui::ViewportDesc> shown;
    // Makes the next viewport report a close request, once: the hook sets it back to false as it
    // reads it, so later frames see no request unless the test asks again.
    bool close_next = false;
    // Has one entry per viewport shown. The hook adds false before it draws the contents, and the
    // launch overlay, called from inside them, overwrites that last entry with the theme it found.
    // A play window therefore leaves its entry at false.
    std::vector<bool> dark_while_drawn;

    void SetUp() override {
        fs::create_directories(data);
        AppEnvironment env;
        env.cores_folder = root / "cores";
        env.bios_folder = root / "bios";
        env.clock = [at = at] { return *at; };
        s = build_app_state(data, std::move(env));
        // Accepted by default, because an open legal notice blocks launches and imports; tests
        // about the notice turn this off again.
        s->legal_acknowledged = true;
        hooks.show_viewport = [this](const ui::ViewportDesc& desc,
                                     const std::function<void(ui::ViewportFrame&)>& contents) {
            shown.push_back(desc);
            ui::ViewportFrame frame;
            frame.close_requested = std::exchange(close_next, false);
            // An arbitrary size unlike any computed one, so a test can recognise it when the frame
            // reports it back as the play window's size.
            frame.inner_size = {500, 400};
            dark_while_drawn.push_back(false);
            contents(frame);
        };
        hooks.launch_overlay = [this](AppState&, ui::ViewportFrame& frame) {
            dark_while_drawn.back() = ui::DARK_THEME;
            // The overlay's result is its cancel decision, so a test can cancel a launch through
            // close_next.
            return frame.close_requested;
        };
    }
};

TEST_F(RunFrameTest, GameBoyLaunchWindowWaits100msAndDrawsDark) {
    // The theme is a global that other tests may have changed. It has to start as light, or
    // neither the switch to dark nor the return from it would show.
    ui::DARK_THEME = false;
    s->request_launch(entry("Quest", System::GameBoy), true);
    ui::FrameInput input;
    // No time has passed since the request, so the first frame must not show the window; the
    // second runs at the 100 ms limit.
    run_frame(*s, hooks, &input);
    EXPECT_TRUE(shown.empty());
    *at += 100ms;
    const FrameRepaint repaint = run_frame(*s, hooks, &input);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Quest \u2014 Velmoria Beta");
    EXPECT_TRUE(dark_while_drawn[0]);
    EXPECT_FALSE(ui::DARK_THEME);  // put back after the window
    ASSERT_TRUE(repaint.after);
    // While a launch is pending the next frame is due within 16 ms, about 60 a second, so its
    // progress keeps moving without any input.
    EXPECT_LE(*repaint.after, 16ms);
}

TEST_F(RunFrameTest, EscapeCancelsBeforeTheWindowShows) {
    // The clock is not moved, so the launch window is not due yet and Escape has to be taken from
    // the main window's input.
    s->request_launch(entry("Quest", System::GameBoy), true);
    ui::FrameInput input;
    input.keys.push_back(ui::KeyPress{0, SDLK_ESCAPE, 0, false, false});
    const FrameRepaint repaint = run_frame(*s, hooks, &input);
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(s->notice->text, "Launch cancelled.");
    // A delay of zero asks for another frame at once, so the cancelled launch and its notice
    // appear without waiting for input.
    EXPECT_EQ(repaint.after, 0ms);
}

TEST_F(RunFrameTest, OverlayCancelEndsTheLaunch) {
    // Dreamcast needs no delay, so the overlay appears in the very first frame and can answer the
    // close request there.
    s->request_launch(entry("Cube", System::Dreamcast), true);
    close_next = true;
    run_frame(*s, hooks, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_EQ(s->notice->text, "Launch cancelled.");
}

TEST_F(RunFrameTest, PlayWindowFlagDropsWithoutASession) {
    // The flag is set but no session was begun, a state the frame has to repair by itself.
    s->play.play_window_open = true;
    s->request_launch(entry("Cube", System::Dreamcast), true);
    run_frame(*s, hooks, nullptr);
    EXPECT_FALSE(s->play.play_window_open);
    // The launch window is not drawn in a frame that began with the play window open.
    EXPECT_TRUE(shown.empty());
}

// A game whose saves cannot be collected (its worker is gone) keeps its window.
TEST_F(RunFrameTest, PlayWindowReportsItsSizeAndAnUnsavedGameStays) {
    // Only the picture size is filled in, enough to describe the window. Without a worker, every
    // attempt to collect the saves fails.
    core::EmulatorHandle handle;
    handle.display_width = 160;
    handle.display_height = 144;
    s->play.play_session.begin_play_session(entry("Quest", System::GameBoy), std::move(handle));
    s->play.play_window_open = true;
    run_frame(*s, hooks, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Quest \u2014 Velmoria Beta");
    EXPECT_EQ(s->play.play_viewport_size, (PlayViewportSettings{500, 400}));
    // Closing needs the saves first. As they cannot be had, the window and the session stay, no
    // window size is written, the overlay shows the reason, and a frame is asked for at once to
    // show it.
    close_next = true;
    const FrameRepaint repaint = run_frame(*s, hooks, nullptr);
    EXPECT_EQ(repaint.after, 0ms);
    EXPECT_TRUE(s->play.play_window_open);
    EXPECT_TRUE(s->play.play_session.session);
    EXPECT_FALSE(fs::exists(data / "play_viewport.json"));
    EXPECT_EQ(s->play.play_overlay.save_failed, "The emulator worker stopped unexpectedly.");
    // The request was used up by the frame before, so this one draws normally. Three frames with
    // one viewport each make three entries.
    run_frame(*s, hooks, nullptr);
    EXPECT_EQ(shown.size(), 3u);
}

// The library and the dialogs let the screensaver come; a game running unpaused holds it off.
TEST_F(RunFrameTest, TheScreensaverIsHeldOffOnlyWhileAGameRunsUnpaused) {
    // The hook is called in every frame, not just on a change, so five frames give five values: no
    // session, running, paused, resumed, stopped.
    std::vector<bool> held;
    hooks.screensaver = [&](bool hold) { held.push_back(hold); };
    run_frame(*s, hooks, nullptr);
    s->play.play_session.begin_play_session(entry("Quest", System::GameBoy), core::EmulatorHandle{});
    s->play.play_window_open = true;
    run_frame(*s, hooks, nullptr);
    s->play.play_session.session->paused = true;
    run_frame(*s, hooks, nullptr);
    s->play.play_session.session->paused = false;
    run_frame(*s, hooks, nullptr);
    s->play.play_session.stop_session();
    run_frame(*s, hooks, nullptr);
    EXPECT_EQ(held, (std::vector<bool>{false, true, false, true, false}));
}

TEST_F(RunFrameTest, RestartThatCannotSaveKeepsTheGame) {
    s->play.play_session.begin_play_session(entry("Quest", System::GameBoy), core::EmulatorHandle{});
    s->play.play_window_open = true;
    // The request is cleared even though the restart fails; otherwise each later frame would try
    // it again. The old session stays, no new launch is queued, and the pause menu gives the
    // reason.
    s->play.play_overlay.restart_requested = true;
    run_frame(*s, hooks, nullptr);
    EXPECT_FALSE(s->play.play_overlay.restart_requested);
    EXPECT_EQ(s->play.pause_menu.message, "Could not restart: The emulator worker stopped unexpectedly.");
    EXPECT_TRUE(s->play.play_session.session);
    EXPECT_FALSE(s->play.pending_launch);
}

TEST_F(RunFrameTest, DroppedFilesWaitForTheLegalNotice) {
    s->legal_acknowledged = false;
    ui::FrameInput input;
    input.dropped_files = {(root / "a.nes").string()};
    // While the notice is open the dropped file must not reach the import queue, yet the input
    // list is emptied, so the same drop is not handled twice.
    run_frame(*s, hooks, &input);
    EXPECT_TRUE(s->imports.import_queue.idle());
    EXPECT_TRUE(input.dropped_files.empty());
}

}  // namespace

namespace {

TEST_F(RunFrameTest, CloseRequestKeepsAGameThatCannotBeSaved) {
    s->play.play_session.begin_play_session(entry("Quest", System::GameBoy), core::EmulatorHandle{});
    s->play.play_window_open = true;
    // Returning false refuses the close, which keeps the program open while the running game's
    // saves cannot be collected.
    EXPECT_FALSE(s->on_close_requested());
    EXPECT_TRUE(s->play.play_session.session);
    EXPECT_TRUE(s->play.play_window_open);
}

}  // namespace

namespace {

TEST_F(RunFrameTest, LibraryActionsChangeTheObject) {
    RomEntry game = entry("Quest", System::Nes);
    s->library.roms.push_back(game);
    std::vector<fs::path> opened;
    // Replaces the call that would open a file manager, so the test can check which folders were
    // asked for and in which order.
    s->open_folder = [&](const fs::path& p) { opened.push_back(p); };
    using ui::LibraryAction;
    using ui::LibraryActionKind;

    apply_library_action(*s, LibraryAction::focus("g1"));
    EXPECT_EQ(s->screen.focused_id, "g1");
    apply_library_action(*s, LibraryAction::with_game(LibraryActionKind::ToggleFavorite, "g1"));
    EXPECT_EQ(s->library.favorites, std::vector<std::string>{"g1"});
    // Toggling a favorite has to save at once: nothing earlier in this test has written
    // library.json.
    EXPECT_TRUE(fs::exists(data / "library.json"));
    apply_library_action(*s, LibraryAction::remove("g1"));
    EXPECT_EQ(s->dialogs.delete_target, "g1");
    // The delete question from the step before is still pending, and the edit draft is set all the
    // same.
    apply_library_action(*s, LibraryAction::edit("g1"));
    ASSERT_TRUE(s->dialogs.edit_draft);
    EXPECT_EQ(s->dialogs.edit_draft->title, "Quest");
    EXPECT_EQ(s->dialogs.edit_draft->system, System::Nes);
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::OpenBiosFolder));
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::OpenCoresFolder));
    EXPECT_EQ(opened, (std::vector<fs::path>{root / "bios", root / "cores"}));
    // The action carries the system as a plain byte. ALL_SYSTEMS is the reserved value that turns
    // back into no filter instead of being read as a system.
    apply_library_action(*s, LibraryAction::set_system_filter(uint8_t(System::Snes)));
    EXPECT_EQ(s->screen.system_filter, System::Snes);
    apply_library_action(*s, LibraryAction::set_system_filter(ui::ALL_SYSTEMS));
    EXPECT_EQ(s->screen.system_filter, std::nullopt);

    apply_library_action(*s, LibraryAction::launch("g1"));
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_TRUE(s->play.pending_launch->resume);
    // Ends the first launch, so that the final check on pending_launch speaks for the second
    // attempt alone, which must be ignored while the legal notice is not accepted.
    s->cancel_launch();
    s->legal_acknowledged = false;
    apply_library_action(*s, LibraryAction::launch("g1"));
    EXPECT_FALSE(s->play.pending_launch);
}

}  // namespace
