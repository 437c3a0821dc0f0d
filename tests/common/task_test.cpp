/*
 * Checks two ways to run a body on its own thread. A Task is joined, explicitly or when its handle
 * is dropped, while a DetachedTask passes its answer through a channel that the handle polls or
 * waits on. Both turn an escaping exception into an error and hand a stop request to a body that
 * takes a stop token.
 */
#include "common/task.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

using namespace velmoria;
using namespace std::chrono_literals;

namespace {

std::string current_thread_name() {
    // Linux thread names take at most 16 bytes with their NUL, so this always has room.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Blocks the body until the test lets it go, so no test depends on timing.
struct Gate {
    Sender<int> open;
    Receiver<int> wait;
};
// The test keeps the sender and moves the receiver into the body, which then blocks until a number
// is sent.
Gate make_gate() {
    auto [tx, rx] = make_channel<int>();
    return {std::move(tx), std::move(rx)};
}

// Waits, without a time limit, for the stop request; whether the token then shows it.
bool wait_for_stop(std::stop_token stop) {
    std::atomic<bool> seen{false};
    // Runs on the thread that requests the stop, or right here if the request came earlier, so
    // none is missed. Being declared after the flag, the callback is destroyed first, and its
    // destructor waits for a call still running on another thread, so the flag outlives its last
    // use.
    std::stop_callback on_stop(stop, [&] {
        seen.store(true);
        seen.notify_one();
    });
    seen.wait(false);
    return stop.stop_requested();
}

TEST(Task, AnEscapingExceptionBecomesAnError) {
    auto task = Task<int>::start("velmoria-import", []() -> int { throw std::runtime_error("disk on fire"); });
    ASSERT_TRUE(task);
    auto result = task->join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "disk on fire");
}

TEST(Task, NamesItsThread) {
    auto task = Task<std::string>::start("velmoria-import-and-more", [] { return current_thread_name(); });
    ASSERT_TRUE(task);
    auto result = task->join();
    ASSERT_TRUE(result);
    // Linux keeps 15 characters, and "velmoria-import" is exactly that long.
    EXPECT_EQ(*result, "velmoria-import");
}

TEST(Task, FinishedOnceTheBodyReturnedAndJoinGivesItsValue) {
    Gate gate = make_gate();
    auto task = Task<int>::start("velmoria-test", [wait = std::move(gate.wait)]() mutable {
        return *wait.recv().value + 1;
    });
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->started());
    // Certain to hold, as the body can't return before the gate opens.
    EXPECT_FALSE(task->finished());
    gate.open.send(41);
    auto result = task->join();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, 42);
    // join takes the result and leaves the task as if never started, so a second join gives an
    // error instead of waiting.
    EXPECT_FALSE(task->started());
    EXPECT_EQ(task->join().error(), "task was never started");
}

TEST(Task, TheStopRequestReachesTheBody) {
    auto task = Task<bool>::start("velmoria-test", wait_for_stop);
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->stop_requested());
    task->request_stop();
    EXPECT_TRUE(task->stop_requested());
    auto result = task->join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
}

TEST(Task, DroppingARunningTaskStopsAndJoinsIt) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        // The end of the block drops the handle. Without a stop request the body would wait
        // forever, and without a join the check below could run before the flag is set.
        auto task = Task<int>::start("velmoria-test", [ended](std::stop_token stop) {
            wait_for_stop(stop);
            ended->store(true);
            return 0;
        });
        ASSERT_TRUE(task);
    }
    EXPECT_TRUE(ended->load());
}

TEST(DetachedTask, AnswersOnceAndNamesItsThread) {
    auto task = DetachedTask<std::string>::start("install-some-long-core", [] { return current_thread_name(); });
    ASSERT_TRUE(task);
    // The outer layer is empty if no answer came in time; the inner one holds the value or the
    // error. The 30 seconds are a limit, not a delay.
    auto got = task->take_for(30s);
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_EQ(**got, "install-some-lo");
    // The one answer was taken; the thread is gone.
    auto again = task->take_for(30s);
    // A closed channel counts as an answer with an error inside, so the caller does not wait out
    // the limit.
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST(DetachedTask, NothingWhileRunningThenTheValue) {
    Gate gate = make_gate();
    auto task = DetachedTask<int>::start("velmoria-test", [wait = std::move(gate.wait)]() mutable {
        return *wait.recv().value * 2;
    });
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->try_take());
    gate.open.send(21);
    auto got = task->take_for(30s);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, 42);
}

TEST(DetachedTask, AnEscapingExceptionBecomesAnError) {
    auto task = DetachedTask<int>::start("velmoria-test", []() -> int { throw std::runtime_error("no network"); });
    ASSERT_TRUE(task);
    auto got = task->take_for(30s);
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error(), "no network");
}

TEST(DetachedTask, TheStopRequestReachesTheBody) {
    auto task = DetachedTask<bool>::start("velmoria-test", wait_for_stop);
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->stop_requested());
    task->request_stop();
    EXPECT_TRUE(task->stop_requested());
    auto got = task->take_for(30s);
    ASSERT_TRUE(got && *got);
    EXPECT_TRUE(**got);
}

TEST(DetachedTask, AnAnswerForAGoneHandleIsDropped) {
    Gate gate = make_gate();
    // The body owns `ended`; the channel closes once the thread has let go of it.
    auto [ended_tx, ended_rx] = make_channel<int>();
    {
        auto task = DetachedTask<int>::start(
            "velmoria-test", [wait = std::move(gate.wait), ended = std::move(ended_tx)]() mutable {
                return *wait.recv().value;
            });
        ASSERT_TRUE(task);
    }
    // The handle was dropped while the body still waited. Had that joined the thread, the block
    // above could never have ended, since the gate opens only here.
    gate.open.send(1);
    // Waits until the body is destroyed along with the sender it owns, which shows that the thread
    // finished without a handle.
    EXPECT_EQ(ended_rx.recv().status, RecvStatus::Closed);
}

TEST(DetachedTask, AHandleOverAChannelReadsItsAnswer) {
    // No thread is involved: the test itself sends the answer that a body would give.
    auto [tx, rx] = make_channel<TaskResult<int>>();
    DetachedTask<int> task(std::move(rx));
    EXPECT_FALSE(task.try_take());
    tx.send(7);
    auto got = task.try_take();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, 7);
}

}  // namespace
