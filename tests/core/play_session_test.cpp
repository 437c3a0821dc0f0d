// Play-session control with an injected clock, save writer and thread starter, over
// cores with nothing loaded.
#include "core/play_session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/temp_dir.hpp"

namespace velmoria::core {
namespace {

using libretro::LoadedCore;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::write_file;

// Time stands still until a test advances it, so pacing and save intervals are exact. Starting
// 1000 hours after the epoch leaves room to pass an earlier instant.
struct FakeClock {
    Instant now = Instant{} + 1000h;
    void advance(std::chrono::nanoseconds by) { now += by; }
};

// A local core with one battery-save slot that remembers what it last wrote.
std::unique_ptr<LoadedCore> remembering_core() {
    auto core = std::make_unique<LoadedCore>();
    SaveFileSlot slot;
    slot.path = "/nonexistent/quest.srm";
    // A filled last_written stands for bytes already saved. The failure tests check that it is
    // emptied.
    slot.last_written = std::vector<uint8_t>{1, 2, 3};
    core->save_slots.push_back(std::move(slot));
    return core;
}

rom_manager::RomEntry quest() {
    rom_manager::RomEntry game;
    game.id = "0a1b2c";
    game.title = "Quest, The (USA)";
    game.path = "/games/quest.neo";
    game.system = rom_manager::System::NeoGeo;
    return game;
}

// The save name and the game id from quest() together select the resume point files, so
// HasResumePointNeedsStatesAndAFile repeats both values.
EmulatorHandle local_handle(double fps = 60.0) {
    EmulatorHandle handle;
    handle.backend = remembering_core();
    handle.status = "Loaded Quest";
    handle.save_name = "geolith_libretro";
    handle.core_version = "1.0";
    handle.fps = fps;
    handle.supports_states = true;
    return handle;
}

// The save job uses the mutex and counters, which are declared after s and so destroyed before it.
// A test that starts a background writer must join it before the fixture ends.
struct Fixture {
    TempDir dir{"velmoria-play"};
    FakeClock clock;
    // The lambda reads clock.now at each call, so advancing the clock is seen by the session
    // without further wiring.
    PlaySession s = PlaySession::for_data_folder(dir.path(), dir / "cores", dir / "bios", [this] { return clock.now; });

    // Every write the session hands out, and at most how many ran at the same time.
    std::mutex mutex;
    int writes = 0;
    int running = 0;
    int most_running = 0;
    std::vector<std::thread::id> write_threads;
    // Returned by every write of the default job until a test replaces it; it starts as success.
    Status<std::string> next_result = ok_unit();

    Fixture() {
        s.write_save_job = [this](SaveJob) -> Status<std::string> {
            // The job may run on a writer thread or on the test's own thread, so the records are
            // guarded.
            std::lock_guard lock(mutex);
            ++writes;
            write_threads.push_back(std::this_thread::get_id());
            return next_result;
        };
    }
    void begin(EmulatorHandle handle = local_handle()) { s.begin_play_session(quest(), std::move(handle)); }
    // Needs a running session with a local core. An empty result means the slot has forgotten its
    // last write.
    std::optional<std::vector<uint8_t>> remembered() { return s.session->local_core()->save_slots[0].last_written; }
};

// Usable rates are held between 50 and 120 fps: 30 gives the 20 ms of 50 fps, and 144 the
// 8,333,333 ns of 120. Zero, negative and non-finite rates fall back to 60, so infinity is not
// clamped to 120. Results are rounded to the nearest nanosecond: 1e9 / 60 is 16,666,666.67 and
// becomes 16,666,667.
TEST(FrameDuration, ClampsAndFallsBack) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double fps;
        int64_t ns;
    } cases[] = {
        {60.0, 16'666'667}, {50.0, 20'000'000}, {120.0, 8'333'333}, {30.0, 20'000'000},
        {144.0, 8'333'333}, {0.0, 16'666'667},  {-5.0, 16'666'667}, {std::nan(""), 16'666'667},
        {inf, 16'666'667},  {-inf, 16'666'667}, {59.73, 16'742'006},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_duration(c.fps).count(), c.ns) << c.fps;
}

TEST(PlaySession, StartsReady) {
    Fixture f;
    EXPECT_EQ(f.s.status, "Ready");
    EXPECT_EQ(f.s.saves_folder, f.dir / "saves");
    EXPECT_EQ(f.s.resume_store.states_folder, f.dir / "states");
    EXPECT_EQ(f.s.input_maps_path, f.dir / "input_maps.json");
    EXPECT_EQ(f.s.frame_interval, frame_duration(60.0));
    EXPECT_EQ(f.s.last_tick, f.clock.now);
    EXPECT_FALSE(f.s.has_resume_point());
    // With no session, saving succeeds without calling the write job.
    EXPECT_TRUE(f.s.save_now(true));  // nothing to save
    EXPECT_EQ(f.writes, 0);
}

TEST(PlaySession, BeginTakesTheHandlesTextsAndBuildsThePlayersMaps) {
    Fixture f;
    // The plain system name holds player one's bindings and a ":P3" suffix those of player three,
    // index 2 below. The keyboard and gamepad halves are replaced separately.
    f.s.input_maps.file.systems["NeoGeo"] = {{{"Q", 0}}, {}};
    f.s.input_maps.file.systems["NeoGeo:P3"] = {{}, {{"South", 8}}};
    f.s.input_maps.file.systems["GameBoy:P2"] = {{{"K", 0}}, {{"East", 0}}};
    EmulatorHandle handle = local_handle(30.0);
    handle.notice = "The resume point could not be used.";
    f.begin(std::move(handle));

    EXPECT_EQ(f.s.status, "Loaded Quest");
    // The status and notice are moved out of the handle into the play session, so neither text
    // remains to be shown a second time.
    EXPECT_TRUE(f.s.session->status.empty());
    EXPECT_EQ(f.s.pending_notice, "The resume point could not be used.");
    EXPECT_FALSE(f.s.session->notice.has_value());
    // The handle's 30 fps is clamped to 50, hence 20 ms.
    EXPECT_EQ(f.s.frame_interval, 20ms);
    EXPECT_EQ(f.s.game->id, "0a1b2c");
    EXPECT_EQ(f.s.last_save, f.clock.now);
    EXPECT_EQ(f.s.held_mask_reset, (std::array<bool, 4>{true, true, true, true}));

    const auto& defaults = input::default_input_map();
    EXPECT_EQ(f.s.player_maps[0].keyboard, (input::BindingMap{{"Q", 0}}));
    EXPECT_EQ(f.s.player_maps[0].gamepad, defaults.gamepad);
    EXPECT_EQ(f.s.player_maps[1], defaults);  // "GameBoy:P2" is another system's
    EXPECT_EQ(f.s.player_maps[2].keyboard, defaults.keyboard);  // an empty half keeps the default
    EXPECT_EQ(f.s.player_maps[2].gamepad, (input::BindingMap{{"South", 8}}));
    EXPECT_EQ(f.s.player_maps[3], defaults);

    // One frame is due at once: the first tick of the clock runs it.
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 0u);
    // Play begins with one whole interval owed, but a call at an unchanged time runs nothing.
    // After 1 ns the sum is one interval plus 1 ns: one frame is taken, and 1 ns remains.
    f.clock.advance(1ns);
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 1u);
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 0u);
}

TEST(PlaySession, PacingTakesAtMostThreeFramesAndForgetsALongStall) {
    Fixture f;
    f.begin();
    const auto interval = f.s.frame_interval;
    // The interval owed from the start plus ten more make eleven. The cap of three and the cut of
    // the rest keep a stall from being replayed as a burst of fast frames.
    f.clock.advance(10 * interval);
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 3u);  // 11 owed
    EXPECT_EQ(f.s.accumulated, interval);             // 8 left, cut to one
    // The clock has not moved: the frame left over waits for the next tick.
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 0u);
    EXPECT_EQ(f.s.accumulated, interval);
    // One interval left over plus a half makes 1.5: one frame runs and half an interval stays.
    f.clock.advance(interval / 2);
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 1u);
    // An earlier time adds nothing and does not move last_tick back either. Otherwise the next
    // call would count the second again and owe far more than one frame.
    EXPECT_EQ(f.s.take_due_frames(f.clock.now - 1s), 0u);  // time never runs backwards
    EXPECT_EQ(f.s.accumulated, interval / 2);
    // The interval is 16,666,667 ns, an odd number, so its integer half is 8,333,333. Advancing by
    // the remaining 8,333,334 completes it exactly, where a second half would fall 1 ns short.
    f.clock.advance(interval - interval / 2);
    EXPECT_EQ(f.s.take_due_frames(f.clock.now), 1u);
    EXPECT_EQ(f.s.accumulated, std::chrono::nanoseconds(0));
}

// The first input after play begins records the held buttons as a mask. Each later input keeps in
// the mask only the bits still down, so a button gets through once it has been seen released.
TEST(PlaySession, ButtonsHeldWhenPlayBeganReachTheCoreOnlyAfterARelease) {
    Fixture f;
    f.begin();
    std::array<libretro::PortState, 4> pads{};
    pads[0].buttons = 0x0009;  // held when the game started
    // The mask covers buttons only; stick positions pass through from the first input.
    pads[1].left_x = -32767;
    f.s.set_player_input(pads, 0x0101);
    EXPECT_EQ(f.s.session->input.ports[0].buttons, 0);
    EXPECT_EQ(f.s.session->input.ports[1].left_x, -32767);
    EXPECT_EQ(f.s.session->input.connected, 0x0101u);
    // Bits 0 and 3 are still masked, so 0x0109 without 0x0009 leaves 0x0100.
    pads[0].buttons = 0x0109;  // a new press goes through
    f.s.set_player_input(pads, 0x0101);
    EXPECT_EQ(f.s.session->input.ports[0].buttons, 0x0100);
    // This input shrinks the mask from 0x0009 to 0x0001, because bit 0 has stayed down throughout.
    // The next 0x0109 therefore arrives as 0x0108.
    pads[0].buttons = 0x0101;  // bit 3 released
    f.s.set_player_input(pads, 0x0101);
    pads[0].buttons = 0x0109;  // and pressed again
    f.s.set_player_input(pads, 0x0101);
    EXPECT_EQ(f.s.session->input.ports[0].buttons, 0x0108);
}

TEST(PlaySession, KeyboardDrivesPlayerOne) {
    Fixture f;
    f.begin();
    // Dereferenced unchecked, so both names must be known to the input code.
    const int32_t z = *input::key_code_for_name("Z");          // B by default
    const int32_t enter = *input::key_code_for_name("Enter");  // Start
    std::set<int32_t> held{enter};
    const auto key_down = [&](int32_t code) { return held.count(code) > 0; };
    f.s.read_player_input(key_down);
    EXPECT_EQ(f.s.session->input.ports[0].buttons, 0);  // Enter started the game
    EXPECT_EQ(f.s.session->input.connected, 0u);        // no pads
    // Z is a new press and passes, while Enter has been down since play began and stays masked.
    held = {z, enter};
    f.s.read_player_input(key_down);
    EXPECT_EQ(f.s.session->input.ports[0].buttons, 1u << 0);
    // The release has to be seen by a read of its own. Without this one, Enter would still count
    // as held and the next read would give bit 0 alone.
    held = {z};
    f.s.read_player_input(key_down);
    held = {z, enter};
    f.s.read_player_input(key_down);
    EXPECT_EQ(f.s.session->input.ports[0].buttons, (1u << 0) | (1u << 3));
    EXPECT_EQ(f.s.session->input.ports[1].buttons, 0);
}

TEST(PlaySession, ResumeOnlyLeavesAPause) {
    Fixture f;
    f.s.resume_session();  // no session
    EXPECT_EQ(f.s.status, "Ready");
    f.begin();
    f.s.status = "Running";
    // Clearing the flags makes a change visible: had resume_session acted on a session that is not
    // paused, they would be true again.
    f.s.held_mask_reset.fill(false);
    f.s.resume_session();  // not paused
    EXPECT_EQ(f.s.held_mask_reset, (std::array<bool, 4>{}));

    f.s.pause();
    EXPECT_EQ(f.s.status, "Paused");
    EXPECT_TRUE(f.s.session->paused);
    // The pause must not count as elapsed play. Resuming moves last_tick to now and empties the
    // accumulator, so these five seconds owe no frames.
    f.clock.advance(5s);
    f.s.resume_session();
    EXPECT_FALSE(f.s.session->paused);
    EXPECT_EQ(f.s.status, "Running");
    EXPECT_EQ(f.s.last_tick, f.clock.now);
    EXPECT_EQ(f.s.accumulated, 0ns);
    // The held masks are armed again, so a button used to leave the pause does not act in the
    // game.
    EXPECT_EQ(f.s.held_mask_reset, (std::array<bool, 4>{true, true, true, true}));
}

TEST(PlaySession, BackgroundSaveStartsAfterMoreThan29SecondsAndNeverTwice) {
    Fixture f;
    // The gate keeps the writer thread waiting until the test opens it, so "still running" is
    // certain without sleeping. A shared future lets each started thread hold its own copy, and
    // the second thread finds the gate already open.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    int threads_started = 0;
    f.s.start_save_thread = [&](std::function<void()> body) {
        ++threads_started;
        return std::thread([body = std::move(body), open] {
            open.wait();
            body();
        });
    };
    f.begin();
    // The boundary behaves as if whole seconds were counted: 29.999 s is 29 and not yet due, while
    // one more millisecond makes 30 and starts the save.
    f.clock.advance(29s + 999ms);
    f.s.start_background_save_if_due(f.clock.now);
    EXPECT_FALSE(f.s.save_writer.has_value());
    f.clock.advance(1ms);
    f.s.start_background_save_if_due(f.clock.now);
    ASSERT_TRUE(f.s.save_writer.has_value());
    // The interval restarts when the save starts, not when its writer is joined.
    EXPECT_EQ(f.s.last_save, f.clock.now);

    // Another 30 s while the first writer still runs: no second one.
    f.clock.advance(31s);
    f.s.start_background_save_if_due(f.clock.now);
    EXPECT_EQ(threads_started, 1);

    // The gate has to open before the join, which would otherwise wait forever.
    gate.set_value();
    f.s.join_save_writer();
    EXPECT_FALSE(f.s.save_writer.has_value());
    EXPECT_EQ(f.writes, 1);
    EXPECT_FALSE(f.s.pending_notice.has_value());
    // The clock has not moved since the refused attempt. Those 31 s still count, so a save starts
    // as soon as the first writer has been joined.
    f.s.start_background_save_if_due(f.clock.now);
    EXPECT_EQ(threads_started, 2);
    f.s.join_save_writer();
    EXPECT_EQ(f.writes, 2);
}

TEST(PlaySession, SaveNowWaitsForTheRunningWriterFirst) {
    Fixture f;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Records the thread of each write in the order they happen. That order shows whether save_now
    // waited for the background writer before writing itself.
    f.s.write_save_job = [&](SaveJob) -> Status<std::string> {
        std::lock_guard lock(f.mutex);
        f.most_running = std::max(f.most_running, ++f.running);
        f.write_threads.push_back(std::this_thread::get_id());
        --f.running;
        return ok_unit();
    };
    f.s.start_save_thread = [&](std::function<void()> body) {
        return std::thread([body = std::move(body), open] {
            open.wait();
            body();
        });
    };
    f.begin();
    f.clock.advance(30s);
    f.s.start_background_save_if_due(f.clock.now);
    ASSERT_TRUE(f.s.save_writer.has_value());
    // The "UI thread" here is another one, so that this one can open the gate.
    std::thread ui([&] { EXPECT_TRUE(f.s.save_now(true)); });
    // Taken before the join, since a joined std::thread no longer reports the id it ran under.
    const std::thread::id ui_id = ui.get_id();
    gate.set_value();
    ui.join();
    ASSERT_EQ(f.write_threads.size(), 2u);
    EXPECT_NE(f.write_threads[0], ui_id);  // the writer's, which ended first
    EXPECT_EQ(f.write_threads[1], ui_id);
    EXPECT_EQ(f.most_running, 1);
}

TEST(PlaySession, FailedBackgroundWriteSurfacesAtTheNextJoin) {
    Fixture f;
    f.next_result = make_err(std::string("Could not save Quest, The: disk full"));
    f.begin();
    f.clock.advance(31s);
    f.s.start_background_save_if_due(f.clock.now);
    ASSERT_TRUE(f.s.save_writer.has_value());
    // The writer's result is held until the join, so the notice is set by the joining thread and
    // not by the writer.
    EXPECT_FALSE(f.s.pending_notice.has_value());  // not when the writer ends
    EXPECT_TRUE(f.remembered().has_value());
    f.s.join_save_writer();
    EXPECT_EQ(f.s.pending_notice, "Could not save Quest, The: disk full");
    // Bytes that failed to reach the disk must not pass for saved. Forgetting them keeps the next
    // job from skipping the slot as unchanged.
    EXPECT_FALSE(f.remembered().has_value());  // the next job writes everything again
    EXPECT_NE(f.write_threads[0], std::this_thread::get_id());
    EXPECT_TRUE(f.s.session.has_value());  // a failed save never ends the session
    EXPECT_FALSE(f.s.session->paused);
}

TEST(PlaySession, WriterThatEndsUnexpectedlyCountsAsAFailure) {
    Fixture f;
    // An exception leaving a thread's function would terminate the program. The session catches it
    // around the job and reports a general text at the join instead of the exception's own "lost".
    f.s.write_save_job = [](SaveJob) -> Status<std::string> { throw std::runtime_error("lost"); };
    f.begin();
    f.clock.advance(30s);
    f.s.start_background_save_if_due(f.clock.now);
    f.s.join_save_writer();
    EXPECT_EQ(f.s.pending_notice, "Could not save the game");
}

TEST(PlaySession, WriterThreadThatCannotStartSavesHere) {
    Fixture f;
    f.next_result = make_err(std::string("Could not save Quest, The: read-only"));
    f.s.start_save_thread = [](std::function<void()>) -> std::thread {
        // The same exception type std::thread throws when the system cannot create a thread.
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    f.begin();
    f.clock.advance(30s);
    f.s.start_background_save_if_due(f.clock.now);
    EXPECT_FALSE(f.s.save_writer.has_value());
    ASSERT_EQ(f.writes, 1);  // the job was not lost
    // The job falls back to the calling thread, and its failure is reported at once because there
    // is no writer to join.
    EXPECT_EQ(f.write_threads[0], std::this_thread::get_id());
    EXPECT_EQ(f.s.pending_notice, "Could not save Quest, The: read-only");
}

TEST(PlaySession, SaveNowPausesOnFailure) {
    Fixture f;
    f.begin();
    f.s.status = "Running";
    EXPECT_TRUE(f.s.save_now(false));
    EXPECT_EQ(f.writes, 1);

    // A failed save_now does more than return the error: it pauses the session, queues the notice
    // and forgets the slot's bytes. The game and session stay loaded, so the player can try again.
    f.next_result = make_err(std::string("Could not save Quest, The: disk full"));
    auto saved = f.s.save_now(true);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, LaunchError::Kind::SaveFailed);
    EXPECT_EQ(launch_error_text(saved.error()), "Could not save Quest, The: disk full");
    EXPECT_TRUE(f.s.session->paused);
    EXPECT_EQ(f.s.status, "Paused");
    EXPECT_EQ(f.s.pending_notice, "Could not save Quest, The: disk full");
    EXPECT_FALSE(f.remembered().has_value());
    EXPECT_TRUE(f.s.game.has_value());
}

TEST(PlaySession, WorkerGoneDuringASave) {
    Fixture f;
    EmulatorHandle handle = local_handle();
    handle.backend = WorkerLink{};  // Closed
    f.begin(std::move(handle));
    // Collecting the job needs the worker's data, so it fails before there is anything to write.
    // That is why save_now reports kind Message below and not SaveFailed, which the write failure
    // above gives.
    auto job = f.s.collect_save_job(true);
    ASSERT_FALSE(job);
    EXPECT_EQ(launch_error_text(job.error()), "The emulator worker stopped unexpectedly.");
    auto saved = f.s.save_now(true);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, LaunchError::Kind::Message);
    EXPECT_EQ(f.writes, 0);  // nothing written

    f.s.report_save_failure(make_err(std::string("Could not save Quest, The: disk full")));
    EXPECT_EQ(f.s.pending_notice, "Could not save Quest, The: disk full");

    // A failed frame request pauses the session and says why.
    f.s.pending_notice.reset();
    // A second makes frames due; with none due, run_due_frames would have no reason to reach the
    // worker.
    f.clock.advance(1s);
    f.s.run_due_frames();
    EXPECT_TRUE(f.s.session->paused);
    EXPECT_EQ(f.s.status, "Paused");
    EXPECT_EQ(f.s.pending_notice, "The emulator worker stopped unexpectedly.");
    // Loading looks for a file first and stops there when none exists. Saving needs the state from
    // the worker, so it meets the closed link straight away.
    EXPECT_EQ(f.s.load_resume_point_from_menu(), "No saved resume point");
    EXPECT_EQ(f.s.save_resume_point_from_menu(), "The emulator worker stopped unexpectedly.");
    // With a resume point on disk, loading reaches the gone worker; the game stays paused.
    ASSERT_TRUE(f.s.resume_store.write_resume_point(*f.s.game, f.s.session->save_name, f.s.session->core_version,
                                                    std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(f.s.load_resume_point_from_menu(), "The emulator worker stopped unexpectedly.");
    EXPECT_TRUE(f.s.session->paused);
}

TEST(PlaySession, HasResumePointNeedsStatesAndAFile) {
    Fixture f;
    f.begin();
    const ResumePointPaths paths = resume_point_paths(f.dir / "states", "0a1b2c", "geolith_libretro");
    EXPECT_FALSE(f.s.has_resume_point());
    write_file(paths.legacy_state, "s");
    EXPECT_FALSE(f.s.has_resume_point());  // half a legacy pair
    write_file(paths.legacy_meta, "{}");
    EXPECT_TRUE(f.s.has_resume_point());
    // This breaks the legacy pair again, so the next true result rests on the new single file
    // alone.
    fs::remove(paths.legacy_state);
    write_file(paths.resume, "r");
    EXPECT_TRUE(f.s.has_resume_point());
    // Support for states is required as well: the file is still there, but the answer turns false.
    f.s.session->supports_states = false;
    EXPECT_FALSE(f.s.has_resume_point());
}

TEST(PlaySession, StopSessionUnloadsAndReleasesWithoutWriting) {
    Fixture f;
    f.begin();
    bool texture_freed = false;
    // A shared_ptr built with a deleter calls it even for a null pointer, so the flag shows when
    // the last owner lets go without needing a real texture.
    f.s.display_texture = std::shared_ptr<void>(nullptr, [&](void*) { texture_freed = true; });
    f.s.stop_session();
    EXPECT_FALSE(f.s.session.has_value());
    EXPECT_FALSE(f.s.game.has_value());
    EXPECT_TRUE(texture_freed);
    EXPECT_EQ(f.s.status, "Stopped");
    // Stopping discards unsaved progress, so a caller that wants it kept must save first.
    EXPECT_EQ(f.writes, 0);
    EXPECT_TRUE(f.s.save_now(true));  // no session: nothing to write
    EXPECT_EQ(f.writes, 0);
}

TEST(PlaySession, MenuResumePointTexts) {
    Fixture f;
    EXPECT_EQ(f.s.save_resume_point_from_menu(), "No game running");
    EXPECT_EQ(f.s.load_resume_point_from_menu(), "No game running");
    EmulatorHandle handle = local_handle();
    // The check for a running game comes first, then support for states. With both passed, the
    // texts depend on files and the core, as in the worker test above.
    handle.supports_states = false;
    f.begin(std::move(handle));
    EXPECT_EQ(f.s.save_resume_point_from_menu(), "Save states not supported for this core");
    EXPECT_EQ(f.s.load_resume_point_from_menu(), "Save states not supported for this core");
}

}  // namespace
}  // namespace velmoria::core
