#pragma once
// A joined worker thread whose body hands back one value. An exception escaping the body
// becomes an error text instead of std::terminate; the UI thread polls finished() once per
// frame and joins only then, so it never waits on the worker.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/result.hpp"
#include "common/thread_name.hpp"

namespace velmoria {

template <typename T>
class Worker {
public:
    Worker() = default;
    Worker(Worker&&) noexcept = default;
    Worker& operator=(Worker&& other) noexcept {
        if (this != &other) {
            wait();
            state_ = std::move(other.state_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { wait(); }

    // Starts `body` on a new thread named `name` (cut to 15 bytes). A thread that cannot be
    // started gives the system's text.
    static Result<Worker, std::string> start(std::string name, std::function<T()> body) {
        Worker worker;
        worker.state_ = std::make_shared<State>();
        try {
            worker.thread_ = std::thread([state = worker.state_, name = std::move(name), body = std::move(body)] {
                set_current_thread_name(name);
                try {
                    state->value.emplace(body());
                } catch (const std::exception& e) {
                    state->error = e.what();
                } catch (...) {
                    state->error = "unknown exception";
                }
                state->done.store(true, std::memory_order_release);
            });
        } catch (const std::system_error& e) {
            return make_err(std::string(e.what()));
        }
        return worker;
    }

    bool started() const { return thread_.joinable(); }
    // True once the body has returned or thrown; join() will then not wait.
    bool finished() const { return state_ && state_->done.load(std::memory_order_acquire); }

    // Waits for the thread; the body's value, or the text of what escaped it.
    Result<T, std::string> join() {
        if (!state_) return make_err(std::string("worker was never started"));
        wait();
        auto state = std::move(state_);
        if (state->value) return std::move(*state->value);
        return make_err(state->error.empty() ? std::string("worker ended without a result") : state->error);
    }

private:
    struct State {
        std::atomic<bool> done{false};
        std::optional<T> value;
        std::string error;
    };

    void wait() {
        if (thread_.joinable()) thread_.join();
    }

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace velmoria
