// The emulator worker with launches of our own: cores with nothing loaded, whose
// teardown is noted, so the worker's threads and channels can be checked without a
// core library.
#include "core/emulator.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmoria::core {
namespace {

using libretro::LoadedCore;

// A core whose destruction sets a promise with the thread it ran on.
struct NotedCore {
    // A promise accepts one value and a second set_value() throws, so make() is meant to be called
    // once per object.
    std::promise<std::thread::id> dropped;
    // Initialised from the member above, so the two must stay in this order.
    std::shared_future<std::thread::id> dropped_on = dropped.get_future().share();

    // The note hangs on the deleter of the slot's shared flag, which runs when its last owner lets
    // go, normally as the core is destroyed. The deleter keeps a pointer to this object, so a
    // NotedCore must outlive the core it made.
    std::unique_ptr<LoadedCore> make() {
        auto core = std::make_unique<LoadedCore>();
        SaveFileSlot slot;
        slot.backup_failed = std::shared_ptr<std::atomic<bool>>(new std::atomic<bool>(false), [this](auto* cell) {
            dropped.set_value(std::this_thread::get_id());
            delete cell;
        });
        core->save_slots.push_back(std::move(slot));
        core->library_version = "9.1";
        return core;
    }
};

// Fills the fields with values that differ from plain defaults, so that one lost on the way to the
// handle shows up. The two pixels match the 2 by 1 size.
LaunchOutcome outcome_with(std::unique_ptr<LoadedCore> core) {
    LaunchOutcome out;
    out.core = std::move(core);
    out.core_version = "9.1";
    out.status = "Running";
    out.notice = "The resume point could not be used.";
    out.first_frame.pixels = {0xFF0000FFu, 0xFF00FF00u};
    out.first_frame.width = 2;
    out.first_frame.height = 1;
    out.first_frame.display_width = 4.0f;
    out.first_frame.display_height = 2.0f;
    out.save_name = "trace_libretro";
    out.fps = 59.73;
    out.pad_mask = 0x0101;
    out.resumed = true;
    out.supports_states = true;
    return out;
}

// Holds the NotedCore by reference and calls make() on the worker, so the object must live until
// the worker has ended.
LaunchFunction launching(NotedCore& noted) {
    return [&noted](LaunchRequest, const std::atomic<bool>&) -> LaunchResult { return outcome_with(noted.make()); };
}

// Waits for the one reply. A closed channel and a failed launch throw different texts, so a broken
// test says which of the two happened.
LaunchOutcome take_outcome(WorkerLaunch& launch) {
    Received<LaunchReply> got = launch.reply.recv();
    if (got.status != RecvStatus::Value) throw std::runtime_error("no launch reply");
    if (!*got.value) throw std::runtime_error(launch_error_text(got.value->error()));
    return std::move(got.value->value());
}

std::string thread_name() {
    // Linux thread names hold at most 15 characters and a terminating zero. "velmoria-core" has 13
    // and fits uncut.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(EmulatorWorker, ServesCommandsInOrderOnItsOwnNamedThread) {
    NotedCore noted;
    auto started = start_emulator_worker(LaunchRequest{}, launching(noted));
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    // A copy of the shared pointer, since the link is moved into the handle next and the flag is
    // read after the handle is gone.
    std::shared_ptr<std::atomic<bool>> cancel = launch.link.cancel;
    // The order in which the two arguments are evaluated does not matter: one uses the reply
    // channel and the other the link.
    EmulatorHandle handle = make_emulator_handle(take_outcome(launch), std::move(launch.link));

    EXPECT_EQ(handle.core_version, "9.1");
    EXPECT_EQ(handle.status, "Running");
    EXPECT_EQ(handle.notice, "The resume point could not be used.");
    EXPECT_EQ(handle.pixels, (std::vector<uint32_t>{0xFF0000FFu, 0xFF00FF00u}));
    EXPECT_EQ(handle.width, 2u);
    EXPECT_EQ(handle.display_width, 4.0f);
    EXPECT_EQ(handle.save_name, "trace_libretro");
    EXPECT_EQ(handle.fps, 59.73);
    // The launch's pad mask arrives as the set of connected pads, while the button state starts
    // empty.
    EXPECT_EQ(handle.input.connected, 0x0101u);
    EXPECT_EQ(handle.input.ports, (std::array<libretro::PortState, 4>{}));
    EXPECT_TRUE(handle.paused);  // a resumed launch starts paused
    EXPECT_TRUE(handle.supports_states);
    ASSERT_NE(handle.worker(), nullptr);

    // The worker fills both vectors and the test reads them without a lock. That holds because
    // each send waits for its reply, so the two threads do not touch them at the same time.
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        auto reply = send_emulator_command(*handle.worker(), [&, i](LoadedCore& core) {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            // One string shows both facts: which thread ran the command and that it was given the
            // launched core.
            return thread_name() + "/" + core.library_version;
        });
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, "velmoria-core/9.1");
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);

    // Dropping the handle raises the flag, closes the channel and waits for the unload.
    { EmulatorHandle gone = std::move(handle); }
    EXPECT_TRUE(cancel->load());
    // A zero wait asks whether the note is there already. A plain get() would wait for it and hide
    // a handle that returned before the unload was done.
    ASSERT_EQ(noted.dropped_on.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(noted.dropped_on.get(), threads[0]);
}

TEST(EmulatorWorker, FailedLaunchSendsItsErrorAndEnds) {
    std::atomic<bool> saw_flag{false};
    auto started = start_emulator_worker(LaunchRequest{}, [&](LaunchRequest, const std::atomic<bool>& cancel) {
        // Stored inverted: true means that the flag was still clear when the launch began.
        saw_flag = !cancel.load();
        return LaunchResult(make_err(LaunchError::message("Launch cancelled")));
    });
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    Received<LaunchReply> got = launch.reply.recv();
    ASSERT_EQ(got.status, RecvStatus::Value);
    ASSERT_FALSE(*got.value);
    EXPECT_EQ(launch_error_text(got.value->error()), "Launch cancelled");
    EXPECT_EQ(launch.reply.recv().status, RecvStatus::Closed);  // exactly one reply
    launch.link.thread->join();  // it ended without being told
    launch.link.thread.reset();
    // Read after the join, when the worker can no longer write it.
    EXPECT_TRUE(saw_flag);
}

TEST(EmulatorWorker, UndeliverableReplyUnloadsTheCoreOnTheWorker) {
    NotedCore noted;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    auto started = start_emulator_worker(LaunchRequest{}, [&](LaunchRequest, const std::atomic<bool>&) {
        // Keeps the reply from being sent while its receiver still exists.
        open.wait();
        return LaunchResult(outcome_with(noted.make()));
    });
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    // Taken before the join, after which the thread object no longer has the worker's id.
    const std::thread::id worker = launch.link.thread->get_id();
    { Receiver<LaunchReply> dropped = std::move(launch.reply); }  // the shell gave up
    gate.set_value();

    // The command sender is still held: the worker ends on its own.
    EXPECT_EQ(noted.dropped_on.get(), worker);
    launch.link.thread->join();
    launch.link.thread.reset();
    EXPECT_FALSE(launch.link.closed());
    EXPECT_TRUE(launch.link.thread_finished());
}

TEST(EmulatorWorker, WorkerThatDiesGivesTheStoppedTextAfterwards) {
    NotedCore noted;
    auto started = start_emulator_worker(LaunchRequest{}, launching(noted));
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    const std::thread::id worker = launch.link.thread->get_id();
    EmulatorHandle handle = make_emulator_handle(take_outcome(launch), std::move(launch.link));

    // The waiting call sees its reply channel close.
    auto died = send_emulator_command(*handle.worker(), [](LoadedCore&) -> int { throw std::runtime_error("boom"); });
    EXPECT_FALSE(died.has_value());
    // This also waits until the unload has happened, so the calls below meet a worker that is past
    // its teardown.
    EXPECT_EQ(noted.dropped_on.get(), worker);  // the core is unloaded on its own thread

    auto ran = request_frames(handle, 1);
    ASSERT_FALSE(ran);
    EXPECT_EQ(launch_error_text(ran.error()), "The emulator worker stopped unexpectedly.");
    EXPECT_EQ(ran.error().kind, LaunchError::Kind::Message);
    EXPECT_EQ(handle.pixels.size(), 2u);  // the last frame stays
    EXPECT_EQ(handle.width, 2u);
    // Each kind of command must come back empty when the worker is gone, not wait for a reply that
    // cannot come.
    EXPECT_FALSE(serialize_state_command(*handle.worker()).has_value());
    EXPECT_FALSE(restore_state_command(*handle.worker(), {1, 2}).has_value());
    EXPECT_FALSE(forget_saved_copies_command(*handle.worker()).has_value());
    EXPECT_FALSE(collect_save_job_command(*handle.worker(), SaveRequest{}).has_value());
}

TEST(EmulatorWorker, LaunchThatThrowsClosesTheReplyChannelWithoutAReply) {
    // An exception that escaped a thread would end the whole process. Here the test sees no more
    // than a closed channel.
    auto started = start_emulator_worker(LaunchRequest{}, [](LaunchRequest, const std::atomic<bool>&) -> LaunchResult {
        throw std::runtime_error("out of memory");
    });
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    EXPECT_EQ(launch.reply.recv().status, RecvStatus::Closed);
}

TEST(EmulatorWorker, ClosedBackendGivesTheStoppedText) {
    EmulatorHandle handle;
    // A default link has no worker behind it and counts as closed from the start, so the stopped
    // text is reached without starting a thread.
    handle.backend = WorkerLink{};
    handle.pixels = {7};
    ASSERT_TRUE(handle.worker()->closed());
    auto ran = request_frames(handle, 2);
    ASSERT_FALSE(ran);
    EXPECT_EQ(launch_error_text(ran.error()), std::string(WORKER_STOPPED_TEXT));
    EXPECT_EQ(handle.pixels, std::vector<uint32_t>{7});
    EXPECT_FALSE(run_frames_command(*handle.worker(), {}, 1).has_value());
}

TEST(EmulatorWorker, ZeroFramesRunNothingAndReplyAbsent) {
    NotedCore noted;
    auto started = start_emulator_worker(LaunchRequest{}, launching(noted));
    ASSERT_TRUE(started);
    WorkerLaunch launch = std::move(started.value());
    EmulatorHandle handle = make_emulator_handle(take_outcome(launch), std::move(launch.link));
    libretro::InputSnapshot input;
    input.ports[0].buttons = 0x0101;
    // Two layers again: the outer value means that the worker answered, and the inner one is
    // absent because no frame was run.
    auto reply = run_frames_command(*handle.worker(), input, 0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value());
    // The snapshot reached the core all the same.
    auto seen = send_emulator_command(*handle.worker(), [](LoadedCore& core) { return core.input.ports[0].buttons; });
    // An empty optional is unequal to a plain number, so this also fails if the reply is missing.
    EXPECT_EQ(seen, uint16_t{0x0101});
    ASSERT_TRUE(request_frames(handle, 0));
    EXPECT_EQ(handle.width, 2u);
}

TEST(EmulatorWorker, LocalHandleOwnsTheOutcomesCore) {
    NotedCore noted;
    LoadedCore* raw = nullptr;
    {
        LaunchOutcome out = outcome_with(noted.make());
        // Noted before the outcome is moved, to show that the handle holds the very same core.
        raw = out.core.get();
        // The null pointer picks the local kind of backend. The core itself comes out of the
        // outcome, as the next check shows.
        EmulatorHandle handle = make_emulator_handle(std::move(out), std::unique_ptr<LoadedCore>());
        EXPECT_EQ(handle.local_core(), raw);
        EXPECT_EQ(handle.worker(), nullptr);
        // Gives the slot a remembered copy, so that there is something for forget_saved_copies()
        // to clear.
        handle.local_core()->save_slots[0].last_written = std::vector<uint8_t>{1};
        forget_saved_copies(*handle.local_core());
        EXPECT_FALSE(handle.local_core()->save_slots[0].last_written.has_value());
        ASSERT_TRUE(request_frames(handle, 0));
        EXPECT_EQ(handle.pixels.size(), 2u);
    }
    // Dropped on this thread, with the handle.
    EXPECT_EQ(noted.dropped_on.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace velmoria::core
