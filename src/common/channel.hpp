#pragma once
// An unbounded channel from one worker to the UI thread, which polls it without waiting.
//
//   auto [tx, rx] = make_channel<Outcome>();
//   ...the worker: tx.send(work());  (DetachedTask in common/task.hpp answers this way)
//   ...each frame: auto got = rx.try_recv();  // Value, Empty, or Closed (sender gone, nothing left)
//
// A value sent after the receiver is gone is dropped on the sending thread; values still
// queued when the receiver goes are dropped on the receiving thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmoria {

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    bool sender_alive = true;
    bool receiver_alive = true;
};

enum class RecvStatus : unsigned char { Value, Empty, Closed };

template <typename T>
struct Received {
    RecvStatus status = RecvStatus::Empty;
    std::optional<T> value;
};

template <typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // False when the receiver is gone; the value is then dropped here.
    bool send(T value) {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->items.push_back(std::move(value));
        }
        state_->changed.notify_all();
        return true;
    }

    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

private:
    void close() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->changed.notify_all();
        state_.reset();
    }
    std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Never waits.
    Received<T> try_recv() {
        Received<T> out;
        if (!state_) {
            out.status = RecvStatus::Closed;
            return out;
        }
        std::lock_guard lock(state_->mutex);
        take_locked(out);
        return out;
    }

    // Waits, without a time limit, for a value or the close.
    Received<T> recv() {
        Received<T> out;
        if (!state_) {
            out.status = RecvStatus::Closed;
            return out;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->items.empty() || !state_->sender_alive; });
        take_locked(out);
        return out;
    }

    // Waits up to `limit` for a value or the close (tests and shutdown paths only).
    template <typename Rep, typename Period>
    Received<T> recv_for(std::chrono::duration<Rep, Period> limit) {
        Received<T> out;
        if (!state_) {
            out.status = RecvStatus::Closed;
            return out;
        }
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_for(lock, limit, [&] { return !state_->items.empty() || !state_->sender_alive; });
        take_locked(out);
        return out;
    }

private:
    void take_locked(Received<T>& out) {
        if (!state_->items.empty()) {
            out.status = RecvStatus::Value;
            out.value.emplace(std::move(state_->items.front()));
            state_->items.pop_front();
        } else {
            out.status = state_->sender_alive ? RecvStatus::Empty : RecvStatus::Closed;
        }
    }
    void close() {
        if (!state_) return;
        std::deque<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.swap(state_->items);
        }
        state_.reset();
        // `left` is destroyed here, outside the lock.
    }
    std::shared_ptr<ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velmoria
