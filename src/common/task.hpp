#pragma once
// The one shape of background work: a named thread whose body hands back one value and can
// be asked to stop. The body takes a std::stop_token (or nothing); an exception escaping it
// becomes an error text instead of std::terminate.
//
// Task<T> is joined. The UI thread polls finished() once per frame and joins only then, so
// it never waits on the thread; dropping a running task requests its stop and waits for it.
//
// DetachedTask<T> is for work the UI never waits for (a picker, an update check or download,
// a core install): the thread is not joined, so its body must own everything it touches
// (capture by value or move), and its one answer comes back on a channel. Dropping the
// handle leaves the thread to finish on its own; its answer is then dropped.
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/channel.hpp"
#include "common/result.hpp"
#include "common/thread_name.hpp"

namespace velmoria {

// The body's value, or the text of what escaped it.
template <typename T>
using TaskResult = Result<T, std::string>;

namespace task_detail {

template <typename T, typename F>
TaskResult<T> run_body(F& body, std::stop_token stop) {
    try {
        if constexpr (std::is_invocable_v<F&, std::stop_token>)
            return TaskResult<T>(body(std::move(stop)));
        else
            return TaskResult<T>(body());
    } catch (const std::exception& e) {
        return make_err(std::string(e.what()));
    } catch (...) {
        return make_err(std::string("unknown exception"));
    }
}

inline std::string no_result_text() { return "task ended without a result"; }

}  // namespace task_detail

template <typename T>
class Task {
public:
    Task() = default;
    Task(Task&&) noexcept = default;
    // A running task that is replaced is stopped and joined first (std::jthread's rule).
    Task& operator=(Task&&) noexcept = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() = default;  // the thread (declared last) is stopped and joined before the state goes

    // Starts `body` on a new thread named `name` (cut to 15 bytes; empty: left unnamed). A
    // thread that cannot be started gives the system's text.
    template <typename F>
    static Result<Task, std::string> start(std::string name, F body) {
        Task task;
        task.state_ = std::make_shared<State>();
        try {
            task.thread_ = std::jthread([state = task.state_, name = std::move(name),
                                         body = std::move(body)](std::stop_token stop) mutable {
                if (!name.empty()) set_current_thread_name(name);
                state->result.emplace(task_detail::run_body<T>(body, std::move(stop)));
                state->done.store(true, std::memory_order_release);
            });
        } catch (const std::system_error& e) {
            return make_err(std::string(e.what()));
        }
        return task;
    }

    bool started() const { return state_ != nullptr; }
    // True once the body has returned or thrown; join() will then not wait.
    bool finished() const { return state_ && state_->done.load(std::memory_order_acquire); }

    // Asks the body to stop at its next check; it still hands back a value.
    void request_stop() { thread_.request_stop(); }
    bool stop_requested() const { return thread_.get_stop_token().stop_requested(); }

    // Waits for the thread; the body's value, or the text of what escaped it.
    TaskResult<T> join() {
        if (!state_) return make_err(std::string("task was never started"));
        if (thread_.joinable()) thread_.join();
        auto state = std::move(state_);
        if (!state->result) return make_err(task_detail::no_result_text());
        return std::move(*state->result);
    }

private:
    struct State {
        std::atomic<bool> done{false};
        std::optional<TaskResult<T>> result;
    };

    std::shared_ptr<State> state_;
    std::jthread thread_;
};

template <typename T>
class DetachedTask {
public:
    DetachedTask() = default;
    // A handle whose answer arrives on `answer` (tests stand in for the thread this way).
    explicit DetachedTask(Receiver<TaskResult<T>> answer, std::stop_source stop = {})
        : answer_(std::move(answer)), stop_(std::move(stop)) {}

    // Starts `body` on a thread named `name` (cut to 15 bytes; empty: left unnamed) that
    // nobody joins. A thread that cannot be started gives the system's text.
    template <typename F>
    static Result<DetachedTask, std::string> start(std::string name, F body) {
        auto [tx, rx] = make_channel<TaskResult<T>>();
        std::stop_source stop;
        try {
            std::thread([tx = std::move(tx), token = stop.get_token(), name = std::move(name),
                         body = std::move(body)]() mutable {
                if (!name.empty()) set_current_thread_name(name);
                tx.send(task_detail::run_body<T>(body, std::move(token)));  // dropped when nobody listens
            }).detach();
        } catch (const std::system_error& e) {
            return make_err(std::string(e.what()));
        }
        return DetachedTask(std::move(rx), std::move(stop));
    }

    // Never waits: nothing while the body runs, then its one answer.
    std::optional<TaskResult<T>> try_take() { return answer_of(answer_.try_recv()); }
    // Waits up to `limit` for the answer (tests and shutdown paths only).
    template <typename Rep, typename Period>
    std::optional<TaskResult<T>> take_for(std::chrono::duration<Rep, Period> limit) {
        return answer_of(answer_.recv_for(limit));
    }

    void request_stop() { stop_.request_stop(); }
    bool stop_requested() const { return stop_.stop_requested(); }
    // Outlives the handle: tells whether a stop was asked for.
    std::stop_token stop_token() const { return stop_.get_token(); }

private:
    // A channel closed without an answer (the thread never handed one over) is an error.
    static std::optional<TaskResult<T>> answer_of(Received<TaskResult<T>> got) {
        if (got.status == RecvStatus::Empty) return std::nullopt;
        if (got.status == RecvStatus::Value) return std::move(*got.value);
        return TaskResult<T>(make_err(task_detail::no_result_text()));
    }

    Receiver<TaskResult<T>> answer_;
    std::stop_source stop_;
};

}  // namespace velmoria
