// The emulator worker over real cores: our trace core, which notes the thread of every
// entry point, and Debian's NES and Game Boy cores.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <future>
#include <set>
#include <stdexcept>
#include <string>

#include "battery.hpp"
#include "core/emulator.hpp"
#include "core/play_session.hpp"
#include "fixtures/cores/worker_trace.hpp"
#include "support/core_leaks.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"

namespace velmoria::core {
namespace {

using libretro::LoadedCore;
using rom_manager::System;
using namespace std::chrono_literals;
using test_support::CoreLeaksIgnored;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Name as a launch request gives it, without the ".so" that the file opened below carries.
const char* const TRACE = "worker_trace_libretro";

// The test's own reference on the trace library, so the trace outlives the core's unload.
struct TraceLibrary {
    void* handle = nullptr;
    trace_count_t count = nullptr;
    trace_entry_t entry = nullptr;
    trace_save_ram_t save_ram = nullptr;
    TraceLibrary() {
        // The loader keeps one mapping per library file, so opening the file that the worker also
        // opens gives access to the same trace data and raises its reference count.
        handle = dlopen(VELMORIA_TEST_CORE_DIR "/worker_trace_libretro.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        count = reinterpret_cast<trace_count_t>(dlsym(handle, "trace_count"));
        entry = reinterpret_cast<trace_entry_t>(dlsym(handle, "trace_entry"));
        save_ram = reinterpret_cast<trace_save_ram_t>(dlsym(handle, "trace_save_ram"));
        // The library's static data can survive from an earlier test in this process. Without the
        // clear, old entries could satisfy the name checks or show a thread that has already
        // ended.
        reinterpret_cast<trace_clear_t>(dlsym(handle, "trace_clear"))();
    }
    // The tests declare this object first, so it is destroyed last, after the sessions that write
    // to the trace.
    ~TraceLibrary() { dlclose(handle); }
    // Copies the trace one index at a time without a lock of its own, so call it when the worker
    // has been joined and can add no more entries.
    std::vector<TraceEntry> entries() const {
        std::vector<TraceEntry> out;
        for (size_t i = 0; i < count(); ++i) out.push_back(entry(i));
        return out;
    }
    // A set drops repeated calls, so count(name) is 1 whether an entry point ran once or a hundred
    // times.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const TraceEntry& e : entries()) out.insert(e.name);
        return out;
    }
};

struct Game {
    TempDir dir{"velmoria-worker"};
    LaunchRequest request;
    Game(const char* core, const fs::path& cores, const char* file, const std::string& rom, System system) {
        request.game.id = "0a1b2c";
        request.game.title = "Quest, The (USA)";
        request.game.path = dir / "roms" / file;
        request.game.system = system;
        request.cores_folder = cores;
        request.bios_folder = dir / "bios";
        request.saves_folder = dir / "saves";
        request.resume_store = ResumeStore{dir.path(), dir / "states"};
        request.core_name = core;
        request.pad_mask = 0x0101;
        // The launch refuses a game path with no file behind it, so the ROM has to be on disk
        // before a request is used.
        write_file(request.game.path, rom);
    }
};

// The returned temporary is built directly in the caller's variable, so the folder is neither
// copied nor removed on the way out.
Game trace_game() { return Game(TRACE, VELMORIA_TEST_CORE_DIR, "quest.bin", std::string(512, '\x5a'), System::Nes); }

// The thread id is kept beside the handle because the checks need it after the handle has been
// moved away or dropped.
struct Running {
    EmulatorHandle handle;
    pthread_t worker{};
};

// Quiet launches: no audio device, so nothing of the platform's audio service stays behind.
struct NoAudio final : audio::AudioService {
    std::unique_ptr<audio::OutputDevice> default_output_device() override { return nullptr; }
};

// The service is passed by reference and used from the worker thread. A function static keeps it
// alive however long a session lasts.
LaunchResult quiet_launch(LaunchRequest request, const std::atomic<bool>& cancel) {
    static NoAudio none;
    return launch_session(std::move(request), nullptr, cancel, none);
}

// Starts a worker, waits for its launch and joins the two halves into a handle. A thread that
// cannot start, a missing reply and a failed launch each throw their own text, which the test
// framework reports as a failure.
Running start(const LaunchRequest& request, LaunchFunction how = quiet_launch) {
    auto started = start_emulator_worker(request, std::move(how));
    if (!started) throw std::runtime_error(launch_error_text(started.error()));
    WorkerLaunch launch = std::move(started.value());
    Running out;
    // Read here because the link, and the thread with it, is moved into the handle further down.
    out.worker = launch.link.thread->native_handle();
    Received<LaunchReply> got = launch.reply.recv();
    // Two layers: the status says whether a reply arrived at all, the value inside says whether
    // the launch worked.
    if (got.status != RecvStatus::Value) throw std::runtime_error("no launch reply");
    if (!*got.value) throw std::runtime_error(launch_error_text(got.value->error()));
    out.handle = make_emulator_handle(std::move(got.value->value()), std::move(launch.link));
    return out;
}

// Takes bits 16 to 23. For 0xFF030201 the shift gives 0xFF03 and the cast keeps 0x03.
uint8_t blue(uint32_t rgba) { return static_cast<uint8_t>(rgba >> 16); }

void expect_all_on(const TraceLibrary& trace, pthread_t worker) {
    const auto entries = trace.entries();
    // With an empty trace the loop below would check nothing and pass.
    ASSERT_FALSE(entries.empty());
    for (const TraceEntry& e : entries) {
        EXPECT_TRUE(pthread_equal(e.thread, worker)) << e.name << " ran on another thread";
        // Catches a worker id that is really the test's own thread, which the check above would
        // accept.
        EXPECT_FALSE(pthread_equal(e.thread, pthread_self())) << e.name;
    }
}

// Sends every kind of command used here through one session, drops the handle, then reads from the
// trace which entry points ran and on which thread.
TEST(EmulatorWorkerCore, EveryEntryPointRunsOnTheWorkerThread) {
    TraceLibrary trace;
    Game game = trace_game();
    Running run = start(game.request);
    EmulatorHandle& handle = run.handle;
    ASSERT_NE(handle.worker(), nullptr);
    EXPECT_EQ(handle.core_version, "0.3");
    EXPECT_TRUE(handle.supports_states);
    // The launch has already run the core, so the frame count in this pixel is compared with its
    // value now and not with zero.
    const uint8_t first = blue(handle.pixels.at(0));

    // The joypad id is a bit number in the button mask, not the mask itself.
    handle.input.ports[0].buttons = 1u << libretro::RETRO_DEVICE_ID_JOYPAD_B;
    ASSERT_TRUE(request_frames(handle, 3));
    ASSERT_EQ(handle.width, 8u);
    ASSERT_EQ(handle.height, 4u);
    EXPECT_EQ(blue(handle.pixels[0]), first + 3);
    EXPECT_EQ(blue(handle.pixels[1]), 1);  // the B button reached the core

    // The optional is empty when the worker gave no reply. The result inside it tells whether the
    // core made the state.
    auto state = serialize_state_command(*handle.worker());
    ASSERT_TRUE(state.has_value() && *state);
    ASSERT_TRUE(request_frames(handle, 1));
    auto restored = restore_state_command(*handle.worker(), state->value());
    ASSERT_TRUE(restored.has_value() && *restored);
    ASSERT_TRUE(request_frames(handle, 1));
    // The state was taken at first + 3. One frame led to first + 4, the restore went back to first
    // + 3, and one more frame gives first + 4 again. A restore without effect would show first +
    // 5.
    EXPECT_EQ(blue(handle.pixels[0]), first + 4);
    EXPECT_TRUE(forget_saved_copies_command(*handle.worker()).has_value());
    auto job = collect_save_job_command(*handle.worker(), SaveRequest{game.request.game, game.request.resume_store,
                                                                      handle.save_name, true});
    ASSERT_TRUE(job.has_value());
    EXPECT_TRUE(job->state.has_value());

    { EmulatorHandle gone = std::move(handle); }
    // Dropping the handle above waited for the worker to end, so the trace is complete here and
    // includes the unload.
    expect_all_on(trace, run.worker);
    const std::set<std::string> names = trace.names();
    for (const char* name :
         {"retro_api_version", "retro_get_system_info", "retro_set_environment", "retro_set_video_refresh",
          "retro_set_audio_sample_batch", "retro_set_input_poll", "retro_set_input_state", "retro_init",
          "retro_load_game", "retro_get_system_av_info", "retro_run", "retro_serialize_size", "retro_serialize",
          "retro_unserialize", "retro_get_memory_data", "retro_get_memory_size", "retro_unload_game",
          "retro_deinit"}) {
        EXPECT_EQ(names.count(name), 1u) << name << " never ran";
    }
    // An entry after this one would mean that the core was called when it had already been shut
    // down.
    EXPECT_STREQ(trace.entries().back().name, "retro_deinit");
}

TEST(EmulatorWorkerCore, DebianCoresRunThroughRequestFrames) {
    const struct {
        const char* core;
        const char* file;
        std::string rom;
        System system;
        uint32_t width;
    } cases[] = {
        {"nestopia_libretro", "quest.nes", test_support::nes_rom(), System::Nes, 256},
        {"gambatte_libretro", "quest.gb", test_support::game_boy_rom(), System::GameBoy, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        Game game(c.core, VELMORIA_DEBIAN_CORE_DIR, c.file, c.rom, c.system);
        // The launch function runs on the worker, so the leak scope is opened on the thread that
        // loads the core.
        Running run = start(game.request, [](LaunchRequest r, const std::atomic<bool>& cancel) {
            CoreLeaksIgnored scope;
            return quiet_launch(std::move(r), cancel);
        });
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(request_frames(run.handle, 3));
        // The lambda runs on the worker too, so pthread_self() there names the worker and the
        // frame counter is read between commands.
        auto worker_thread = send_emulator_command(*run.handle.worker(), [](LoadedCore& core) {
            return std::make_pair(pthread_self(), core.frame_counter);
        });
        ASSERT_TRUE(worker_thread.has_value());
        EXPECT_TRUE(pthread_equal(worker_thread->first, run.worker));
        // Five requests of three frames make 15. The launch may have added its own, hence a lower
        // bound.
        EXPECT_GE(worker_thread->second, 15u);
        EXPECT_EQ(run.handle.width, c.width);
        EXPECT_GT(run.handle.height, 0u);
        ASSERT_EQ(run.handle.pixels.size(), size_t{run.handle.width} * run.handle.height);
        // The top byte is alpha, so each pixel must be opaque. The size check above matters,
        // because all_of accepts an empty range.
        EXPECT_TRUE(std::all_of(run.handle.pixels.begin(), run.handle.pixels.end(),
                                [](uint32_t p) { return (p >> 24) == 0xFF; }));
        EXPECT_GT(run.handle.display_width, 0.0f);
    }
}

// No launch function is passed, so this runs the worker's default one.
TEST(EmulatorWorkerCore, WorkersOwnLaunchReportsAMissingCore) {
    Game game("absent_libretro", VELMORIA_TEST_CORE_DIR, "quest.bin", "x", System::Nes);
    auto started = start_emulator_worker(game.request);
    // Starting succeeds even though the core is absent: the thread exists, and the launch error
    // comes later through the reply channel.
    ASSERT_TRUE(started);
    Received<LaunchReply> got = started->reply.recv();
    ASSERT_EQ(got.status, RecvStatus::Value);
    ASSERT_FALSE(*got.value);
    EXPECT_EQ(got.value->error().kind, LaunchError::Kind::Core);
    EXPECT_EQ(got.value->error().core.kind, libretro::CoreErrorKind::NotFound);
}

TEST(EmulatorWorkerCore, DroppedLaunchReceiverMakesTheWorkerUnloadTheCore) {
    TraceLibrary trace;
    Game game = trace_game();
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto started = start_emulator_worker(game.request, [open](LaunchRequest r, const std::atomic<bool>& cancel) {
        // Holds the launch until the receiver is gone. Otherwise the reply could be delivered
        // first and the worker would go on to serve commands.
        open.wait();
        return quiet_launch(std::move(r), cancel);
    });
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    const pthread_t worker = launch.link.thread->native_handle();
    { Receiver<LaunchReply> dropped = std::move(launch.reply); }
    gate.set_value();
    // The worker ends by itself while the command sender is still held.
    launch.link.thread->join();
    // The thread has been joined, and joining it a second time would throw, so it is cleared from
    // the link.
    launch.link.thread.reset();
    // The command channel is still open, so it was the undeliverable reply that ended the worker.
    EXPECT_FALSE(launch.link.closed());
    const std::set<std::string> names = trace.names();
    EXPECT_EQ(names.count("retro_load_game"), 1u);
    EXPECT_EQ(names.count("retro_unload_game"), 1u);
    EXPECT_STREQ(trace.entries().back().name, "retro_deinit");
    expect_all_on(trace, worker);
}

TEST(EmulatorWorkerCore, WorkerThatDiesStopsTheSessionsRequests) {
    TraceLibrary trace;
    Game game = trace_game();
    Running run = start(game.request);
    ASSERT_TRUE(request_frames(run.handle, 1));
    const auto last = run.handle.pixels;
    // The exception leaves the command before it has a result, so the waiting caller gets an empty
    // optional and does not hang.
    auto died = send_emulator_command(*run.handle.worker(), [](LoadedCore&) -> bool {
        throw std::runtime_error("fatal error in the core");
    });
    EXPECT_FALSE(died.has_value());
    auto ran = request_frames(run.handle, 1);
    ASSERT_FALSE(ran);
    EXPECT_EQ(launch_error_text(ran.error()), "The emulator worker stopped unexpectedly.");
    // A failed request leaves the last picture in place.
    EXPECT_EQ(run.handle.pixels, last);
    // The core was still unloaded on its own thread.
    run.handle.worker()->thread->join();
    run.handle.worker()->thread.reset();
    EXPECT_STREQ(trace.entries().back().name, "retro_deinit");
    expect_all_on(trace, run.worker);
}

TEST(EmulatorWorkerCore, PlaySessionSavesInTheBackgroundAndOnClose) {
    TraceLibrary trace;
    Game game = trace_game();
    Instant now = Instant{} + 100h;
    // The session reads its time through this lambda, so adding to the local variable moves its
    // clock without any waiting.
    PlaySession s = PlaySession::for_data_folder(game.dir.path(), game.request.cores_folder,
                                                 game.request.bios_folder, [&now] { return now; });
    Running run = start(game.request);
    s.begin_play_session(game.request.game, std::move(run.handle));
    // Both paths need the save name from the live session, which stop_session() clears. The last
    // argument is the memory region, where 0 is save RAM.
    const fs::path srm = save_file_path(s.saves_folder, "0a1b2c", s.session->save_name, 0);
    const fs::path resume = resume_point_paths(s.resume_store.states_folder, "0a1b2c", s.session->save_name).resume;

    // The core's save RAM changes while the worker waits between commands.
    trace.save_ram()[0] = 0x42;
    // Far enough on for the next call to start a background save.
    now += 31s;
    s.run_due_frames();
    ASSERT_TRUE(s.save_writer.has_value());
    // The files are written on another thread, so they may be read only after this join.
    s.join_save_writer();
    EXPECT_FALSE(s.pending_notice.has_value()) << *s.pending_notice;
    EXPECT_EQ(read_file(srm).at(0), '\x42');
    EXPECT_TRUE(fs::exists(resume));
    EXPECT_TRUE(s.has_resume_point());

    // The pause menu's resume-point items go through the worker too.
    EXPECT_EQ(s.save_resume_point_from_menu(), "Resume point saved");
    // Loads the point that the line above has just saved, so the order matters.
    EXPECT_EQ(s.load_resume_point_from_menu(), "Resume point loaded");

    // Closing: save with the state, then stop.
    trace.save_ram()[1] = 0x43;
    fs::remove(resume);
    // The resume file was deleted just before, so finding it again proves that this call wrote a
    // new one.
    ASSERT_TRUE(s.save_now(true));
    // The first byte comes from the earlier save and the second is new: the whole region is
    // written, not just the change.
    EXPECT_EQ(read_file(srm).substr(0, 2), "\x42\x43");
    EXPECT_TRUE(fs::exists(resume));
    s.stop_session();
    EXPECT_EQ(s.status, "Stopped");
    EXPECT_FALSE(s.session.has_value());
    EXPECT_STREQ(trace.entries().back().name, "retro_deinit");
    expect_all_on(trace, run.worker);
}

}  // namespace
}  // namespace velmoria::core
