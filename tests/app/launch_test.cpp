// The pending launch without a window: the loading frame, the checks, the worker's
// reply, and the dialog that explains a failure.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "app.hpp"
#include "app/frame.hpp"
#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "rom_manager/library_ops.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/launch_fixture.hpp"
#include "fixtures/test_roms.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::read_file;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
namespace rm = velmoria::rom_manager;
using core::LaunchError;
using ui::LibraryAction;
using ui::LibraryActionKind;

namespace {

// Runs the launch state machine against a worker whose launch step is replaced by `reply`. Tests
// either call launch_pending_game() themselves, one call per frame, or let finish_launch() carry
// the request to its end.
class AppLaunchTest : public test_support::LaunchFixture {
protected:
    std::shared_ptr<std::atomic<int>> launches = std::make_shared<std::atomic<int>>(0);

    void SetUp() override {
        LaunchFixture::SetUp();
        // The worker runs a stand-in launch that answers with `reply`.
        s->start_worker = [this](core::LaunchRequest request) {
            // `reply` is looked up when the worker runs, not here, so a test can assign its own
            // answer after SetUp as long as it does so before the launch starts.
            return core::start_emulator_worker(std::move(request),
                                               [this](core::LaunchRequest r, const std::atomic<bool>&) {
                                                   // Counted before `reply` runs, so launches that
                                                   // block or fail count too, and a count of 0 means
                                                   // that no request got past the checks.
                                                   ++*launches;
                                                   return reply(std::move(r));
                                               });
        };
    }

    // The default answer is a successful launch with a 160x144 first frame. The save name is the
    // game's id, and no real core stands behind it.
    std::function<core::LaunchResult(core::LaunchRequest)> reply = [](core::LaunchRequest r) -> core::LaunchResult {
        core::LaunchOutcome out;
        out.core_version = "1.0";
        out.status = "Running";
        out.first_frame.width = 160;
        out.first_frame.height = 144;
        out.first_frame.display_width = 160;
        out.first_frame.display_height = 144;
        out.fps = 60;
        out.save_name = r.game.id;
        return out;
    };

    void install_core(const std::string& stem) { write_file(cores / (stem + ".so"), "not really a library"); }
};

TEST_F(AppLaunchTest, FirstFrameOnlyShowsLoadingThenChecksFail) {
    const RomEntry game = add_game("u1", "Mystery", "mystery.bin", "xx", System::Unknown);
    s->request_launch(game, true);
    // The first call does no checks. It puts up the loading notice, marks the request as shown and
    // asks for another frame in 16 ms, so the notice can be drawn before any slower work.
    EXPECT_EQ(s->launch_pending_game(), std::chrono::milliseconds(16));
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_TRUE(s->play.pending_launch->shown);
    EXPECT_FALSE(s->dialogs.launch_error);
    EXPECT_EQ(s->notice->text, "Loading Mystery\u2026");

    // The second call runs the checks. An unknown system fails there, which drops the request,
    // fills the dialog and returns 0 instead of another 16 ms wait.
    EXPECT_EQ(s->launch_pending_game(), std::chrono::milliseconds(0));
    EXPECT_FALSE(s->play.pending_launch);
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->title, "Mystery cannot start yet.");
    EXPECT_EQ(s->dialogs.launch_error->message, "Velmoria doesn't recognize this game's system yet.");
    EXPECT_FALSE(s->dialogs.launch_error->action);
    // The error takes the place of the loading notice, with the same words as the dialog's
    // message.
    EXPECT_EQ(*s->notice, (Notice{NoticeKind::Error, "Velmoria doesn't recognize this game's system yet."}));
    EXPECT_EQ(*launches, 0);
}

// No core is installed here, so a core check that ran first would report a missing core. Getting
// the header message instead is what proves the order.
TEST_F(AppLaunchTest, WrongHeaderFailsBeforeAnyCoreCheck) {
    const RomEntry game = add_game("g1", "Pocket", "pocket.gba", std::string(512, 'z'), System::GameBoyAdvance);
    s->request_launch(game, true);
    finish_launch();
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->title, "Pocket cannot start.");
    EXPECT_EQ(s->dialogs.launch_error->message,
              "This file is not a Game Boy Advance game. It may be damaged, or renamed from something else. Add the "
              "original file again.");
    EXPECT_EQ(s->dialogs.launch_error->detail, game.path.string());
}

// The core is installed so that its check passes and the missing BIOS file is the first thing left
// to complain about.
TEST_F(AppLaunchTest, GameCubeWithCoreButNoIplAsksForTheBios) {
    install_core(std::string(rm::system_default_core(System::GameCube)));
    const RomEntry game = add_game("c1", "Cube", "cube.iso", std::string(64, '\0'), System::GameCube);
    // GameCube is one of the systems launched on the UI thread, so it goes through launch_local
    // and not start_worker. This hook has to count as well, or the final count of 0 would say
    // nothing about that path.
    s->launch_local = [this](core::LaunchRequest, libretro::GlHandle, const std::atomic<bool>&) -> core::LaunchResult {
        ++*launches;
        return make_err(LaunchError::message("not reached"));
    };
    s->request_launch(game, true);
    finish_launch();
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->message, "GameCube games need the BIOS file gc-ntsc-12.bin.");
    EXPECT_EQ(s->dialogs.launch_error->action_label, "Open BIOS Folder");
    EXPECT_EQ(s->dialogs.launch_error->action, LibraryAction::plain(LibraryActionKind::OpenBiosFolder));
    EXPECT_EQ(*launches, 0);
}

// Without a BIOS archive the launch stops before the worker; with one that is no complete
// BIOS the launch stops before the core is opened. Both end in the Neo Geo dialog.
TEST_F(AppLaunchTest, NeoGeoGameWithoutItsBiosGetsTheBiosHint) {
    install_core("geolith_libretro");
    s->start_worker = [](core::LaunchRequest r) { return core::start_emulator_worker(std::move(r)); };
    // The length matches the sizes written below: a 4096-byte header plus one byte of P and one of
    // C gives 4098.
    std::string neo(4096 + 2, '\0');
    neo.replace(0, 4, std::string("NEO\x01", 4));
    neo[4] = neo[24] = '\x01';  // one byte each of P and C
    const RomEntry game = add_game("ng1", "Neo", "cart.neo", neo, System::NeoGeo);
    const char* const dialog =
        "Add a complete MVS (neogeo.zip) or AES (aes.zip) BIOS archive to the BIOS folder. Keep the ZIP intact.";
    struct Step {
        const char* archive;  // written to the BIOS folder first, if any
        const char* detail;
    };
    // The order matters. The archive written by the second step stays in the BIOS folder, so the
    // step that needs an empty folder must come first. Both share the dialog's message and differ
    // only in the detail.
    for (const Step& step :
         {Step{nullptr, "BIOS required: neogeo.zip or aes.zip \u2014 Add your MVS or AES BIOS archive to the BIOS folder "
                        "without unpacking it."},
          Step{"neogeo.zip", "BIOS required: a complete neogeo.zip or aes.zip \u2014 Check the contents of the MVS or "
                             "AES BIOS archive."}}) {
        SCOPED_TRACE(step.detail);
        if (step.archive) write_file(bios / step.archive, "not an archive");
        // Without this reset the dialog left by the first step would satisfy the assertion below
        // even if the second launch reported nothing.
        s->dialogs.launch_error.reset();
        s->request_launch(game, false);
        finish_launch();
        ASSERT_TRUE(s->dialogs.launch_error);
        EXPECT_EQ(s->dialogs.launch_error->message, dialog);
        EXPECT_EQ(s->dialogs.launch_error->detail, step.detail);
        EXPECT_EQ(s->dialogs.launch_error->action, LibraryAction::plain(LibraryActionKind::OpenBiosFolder));
        EXPECT_FALSE(s->play.play_window_open);
    }
}

TEST_F(AppLaunchTest, WorkerLaunchSucceedsAndStampsTheGame) {
    install_core(std::string(rm::system_default_core(System::Nes)));
    const RomEntry game = add_game("n1", "Quest", "quest.nes", test_support::nes_rom(), System::Nes);
    // Leftovers of an earlier run are planted here, so the checks after the launch show that they
    // were cleared and not merely never set.
    s->play.pause_menu.message = "Could not restart: an earlier run's failure";
    s->play.pause_menu.selected = 2;
    s->request_launch(game, false);
    // The first call shows the loading notice, the second passes the checks and starts the worker.
    // The request stays pending with `started` set until the worker's answer is collected.
    s->launch_pending_game();
    s->launch_pending_game();
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_TRUE(s->play.pending_launch->started);
    finish_launch();
    EXPECT_EQ(*launches, 1);
    // The pause menu starts over: no message, the first item.
    EXPECT_FALSE(s->play.pause_menu.message);
    EXPECT_EQ(s->play.pause_menu.selected, 0u);
    EXPECT_FALSE(s->dialogs.launch_error);
    EXPECT_TRUE(s->play.play_window_open);
    EXPECT_FALSE(s->notice);
    EXPECT_EQ(s->screen.focused_id, "n1");
    ASSERT_TRUE(s->play.play_session.session);
    EXPECT_NE(s->play.play_session.session->worker(), nullptr);
    EXPECT_EQ(s->play.play_session.game->id, "n1");
    // The time of play is set in the library in memory and also written to library.json, which the
    // read below confirms.
    ASSERT_TRUE(s->library.roms.front().last_played);
    EXPECT_GT(*s->library.roms.front().last_played, 0u);
    EXPECT_NE(read_file(data / "library.json").find("last_played"), std::string::npos);

    // A second game while one runs is refused as still closing.
    s->request_launch(game, false);
    finish_launch();
    // The dialog was empty after the first launch, so this one belongs to the second request. The
    // refusal must leave the running session in place.
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->message, "Another game is still closing.");
    EXPECT_TRUE(s->play.play_session.session);
}

TEST_F(AppLaunchTest, WorkerFailureBecomesTheDialog) {
    install_core(std::string(rm::system_default_core(System::Nes)));
    const RomEntry game = add_game("n1", "Quest", "quest.nes", test_support::nes_rom(), System::Nes);
    // The error carries the path and the core's reason separately. The dialog's message names only
    // the system, while the detail joins them as "path: bad header".
    reply = [](core::LaunchRequest r) -> core::LaunchResult {
        return make_err(LaunchError::from_core(libretro::CoreError::rom_load(r.game.path.string(), "bad header")));
    };
    s->request_launch(game, true);
    finish_launch();
    EXPECT_FALSE(s->play.play_window_open);
    EXPECT_FALSE(s->play.play_session.launch);
    ASSERT_TRUE(s->dialogs.launch_error);
    EXPECT_EQ(s->dialogs.launch_error->message, "The NES core loaded, but could not open this game file.");
    EXPECT_EQ(s->dialogs.launch_error->detail, game.path.string() + ": bad header");
    // Only a launch that succeeded stamps the game, so a failed one leaves it as never played.
    EXPECT_FALSE(s->library.roms.front().last_played);
}

// A restart from the pause menu starts the game again with a fresh menu.
TEST_F(AppLaunchTest, RestartStartsOverWithAFreshPauseMenu) {
    install_core(std::string(rm::system_default_core(System::Nes)));
    const RomEntry game = add_game("n1", "Quest", "quest.nes", test_support::nes_rom(), System::Nes);
    core::EmulatorHandle running;
    running.backend = std::make_unique<libretro::LoadedCore>();  // nothing loaded: nothing to save
    // The session is begun directly, without a launch, so the count of 1 at the end comes from the
    // restart alone.
    s->play.play_session.begin_play_session(game, std::move(running));
    s->play.play_window_open = true;
    s->play.pause_menu.selected = 3;
    s->play.play_overlay.restart_requested = true;
    FrameHooks hooks;
    // The viewport hook draws nothing, which lets a whole frame run with the play window open but
    // no real window behind it.
    hooks.show_viewport = [](const ui::ViewportDesc&, const std::function<void(ui::ViewportFrame&)>&) {};
    // One frame consumes the restart flag and turns it into a pending launch. If the restart is
    // refused, the reason is in the pause menu's message, which the assertion below prints.
    run_frame(*s, hooks, nullptr);
    EXPECT_FALSE(s->play.play_overlay.restart_requested);
    ASSERT_TRUE(s->play.pending_launch) << s->play.pause_menu.message.value_or("");
    EXPECT_EQ(s->play.pause_menu.selected, 0u);
    finish_launch();
    EXPECT_EQ(*launches, 1);
    EXPECT_TRUE(s->play.play_window_open);
}

TEST_F(AppLaunchTest, CancelledWorkerIsReapedAndTheNextLaunchWaitsForIt) {
    install_core(std::string(rm::system_default_core(System::Nes)));
    const RomEntry game = add_game("n1", "Quest", "quest.nes", test_support::nes_rom(), System::Nes);
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future because std::function needs a copyable callable, and a plain std::future
    // captured by the lambda could not be copied.
    std::shared_future<void> opened = gate->get_future().share();
    // This answer ignores the cancel flag and blocks until the gate opens, so the worker is
    // certain to be still running after cancel_launch().
    reply = [opened](core::LaunchRequest) -> core::LaunchResult {
        opened.wait();
        return make_err(LaunchError::message("Launch cancelled"));
    };
    s->request_launch(game, true);
    s->launch_pending_game();
    s->launch_pending_game();
    ASSERT_TRUE(s->play.play_session.launch);
    s->cancel_launch();
    // Cancelling drops the request at once, without waiting for the worker to end.
    EXPECT_FALSE(s->play.pending_launch);
    // A new request waits while the old worker still runs.
    s->request_launch(game, true);
    s->launch_pending_game();
    // The new request has had its loading frame, so this call would normally start it. With the
    // old worker still running it asks for another 16 ms and `started` stays false.
    EXPECT_EQ(s->launch_pending_game(), std::chrono::milliseconds(16));
    EXPECT_TRUE(s->play.pending_launch);
    EXPECT_FALSE(s->play.pending_launch->started);
    gate->set_value();
    reply = [this](core::LaunchRequest r) {
        core::LaunchOutcome out;
        out.status = "Running";
        out.save_name = r.game.id;
        return core::LaunchResult(std::move(out));
    };
    finish_launch();
    // The cancelled worker's "Launch cancelled" answer must not surface as a dialog for the new
    // request.
    EXPECT_FALSE(s->dialogs.launch_error);
    EXPECT_TRUE(s->play.play_window_open);
    // One count from the cancelled launch and one from the launch that replaced it.
    EXPECT_EQ(*launches, 2);
}

TEST_F(AppLaunchTest, NothingPendingReapsAFinishedWorker) {
    install_core(std::string(rm::system_default_core(System::Nes)));
    const RomEntry game = add_game("n1", "Quest", "quest.nes", test_support::nes_rom(), System::Nes);
    s->request_launch(game, true);
    s->launch_pending_game();
    s->launch_pending_game();
    s->cancel_launch();
    // With no request pending, launch_pending_game() still has to collect the cancelled worker
    // once it ends. The loop is bounded so that a worker that never finishes fails the test
    // instead of hanging it.
    for (int i = 0; i < 100000 && s->play.play_session.launch; ++i) {
        s->launch_pending_game();
        std::this_thread::yield();
    }
    EXPECT_FALSE(s->play.play_session.launch);
    // With no request and no worker left there is no next frame to ask for, hence no duration at
    // all, as opposed to 0 or 16 ms.
    EXPECT_EQ(s->launch_pending_game(), std::nullopt);
}

// ---- the dialog by kind of failure ----

TEST(LaunchErrorDialog, TextsByKind) {
    TempDir dir{"velmoria-dialog"};
    RomEntry game;
    game.id = "id1";
    // A catalog-style title: the dialog moves the article to the front and drops the region,
    // giving "The Great Quest".
    game.title = "Great Quest, The (USA)";
    game.path = dir / "g.bin";
    // One row per kind of failure. An empty `action` means that the dialog offers no button beyond
    // closing it.
    struct Case {
        System system;
        LaunchError error;
        std::string title, message;
        std::optional<LibraryActionKind> action;
    };
    // Of these rows only the unreadable save is titled "cannot start" without "yet".
    const Case cases[] = {
        {System::SegaSaturn, LaunchError::bios_required("sega_101.bin", "x"), "The Great Quest cannot start yet.",
         "For Beetle Saturn, add sega_101.bin (Japan) or mpr-17933.bin (USA and Europe) to the BIOS folder.",
         LibraryActionKind::OpenBiosFolder},
        {System::NeoGeo, LaunchError::bios_required("neogeo.zip or aes.zip", "x"), "The Great Quest cannot start yet.",
         "Add a complete MVS (neogeo.zip) or AES (aes.zip) BIOS archive to the BIOS folder. Keep the ZIP intact.",
         LibraryActionKind::OpenBiosFolder},
        {System::Nes, LaunchError::save_unreadable(dir / "s.srm", io_error(IoErrorKind::Other, "x")),
         "The Great Quest cannot start.",
         "The game's save file exists but cannot be read. Velmoria does not start the game without it, so that the "
         "save is not replaced.",
         std::nullopt},
        {System::Nes, LaunchError::message("Another game is still closing."), "The Great Quest cannot start yet.",
         "Another game is still closing.", std::nullopt},
        {System::Snes, LaunchError::from_core(libretro::CoreError::of(libretro::CoreErrorKind::RestoreFailed)),
         "The Great Quest cannot start yet.", "SNES failed to start.", std::nullopt},
    };
    for (const Case& c : cases) {
        game.system = c.system;
        const LaunchErrorDialog d = launch_error_dialog(game, c.error, dir / "cores", dir / "bios");
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.action.has_value(), c.action.has_value()) << c.message;
        // Presence is compared above. The kinds are compared only when both exist, since reading
        // an empty optional is undefined.
        if (d.action && c.action) {
            EXPECT_EQ(d.action->kind, *c.action);
        }
    }
}

TEST(LaunchErrorDialog, MissingCoreNamesWhereItLooked) {
    TempDir dir{"velmoria-dialog"};
    RomEntry game;
    game.id = "id1";
    game.title = "Quest";
    game.path = dir / "g.nes";
    game.system = System::Nes;
    const LaunchError error = LaunchError::from_core(libretro::CoreError::not_found("fceumm_libretro", dir / "cores"));
    const LaunchErrorDialog d = launch_error_dialog(game, error, dir / "cores", dir / "bios");
    // The expected list is built from the system table, default core first and then the
    // alternatives in table order, so adding an alternative core does not break the test.
    std::string looked_for(rm::system_default_core(System::Nes));
    for (std::string_view alt : rm::system_info(System::Nes)->alt_cores) looked_for += ", " + std::string(alt);
    EXPECT_EQ(d.detail, core::launch_error_text(error) + "\nNo NES core in " + (dir / "cores").string() +
                            " (looked for " + looked_for + ")");
    // The built-in catalog decides the button: a build of an NES core for this platform
    // offers the install, none sends the user to the cores folder.
    bool offered = false;
    for (const cores::CoreEntry& core : cores::CORE_CATALOG.get().cores) {
        const bool nes = std::any_of(core.systems.begin(), core.systems.end(),
                                     [](const cores::SystemEntry& system) { return system.id == "nes"; });
        const bool built = std::any_of(core.builds.begin(), core.builds.end(),
                                       [](const cores::Build& b) { return b.target == cores::host_target(); });
        // Both conditions must hold for the same core. An NES core built only for another platform
        // does not count, even if some other system's core has a build for this one.
        offered = offered || (nes && built);
    }
    ASSERT_TRUE(d.action);
    const std::string label = offered ? "Install Support" : "Open Cores Folder";
    EXPECT_EQ(d.action_label, label);
    // Installing support needs to know the game, so that action carries its id, while opening the
    // folder carries none.
    EXPECT_EQ(*d.action, offered ? LibraryAction::with_game(LibraryActionKind::InstallSupport, "id1")
                                 : LibraryAction::plain(LibraryActionKind::OpenCoresFolder));
}

}  // namespace

// The systems whose default core renders with OpenGL, and no other.
TEST(LaunchThread, OpenGlSystemsOnTheUiThread) {
    const std::set<rm::System> gl = {rm::System::Nintendo64, rm::System::GameCube, rm::System::Wii, rm::System::Psp,
                                     rm::System::Dreamcast};
    // Going through every system checks both directions: a listed system that leaves the UI thread
    // fails, and so does an unlisted one that launches on it.
    for (rm::System system : rm::ALL_SYSTEMS)
        EXPECT_EQ(launches_on_ui_thread(system), gl.contains(system)) << rm::system_display_name(system);
}
