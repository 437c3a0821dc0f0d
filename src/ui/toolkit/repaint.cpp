/*
 * Keeps one shared deadline for the next repaint, the earliest of those requested. Requests lower
 * it and wake the event loop; the loop reads it and clears it once it has passed. Until then a
 * passed deadline stays the earliest, and later requests neither replace it nor push an event.
 */
#include "ui/toolkit/repaint.hpp"

#include <SDL.h>

#include <atomic>
#include <limits>

namespace velmoria::ui {

namespace {

// The largest value, so a real deadline compares as earlier without a separate flag.
constexpr int64_t NONE = std::numeric_limits<int64_t>::max();
std::atomic<int64_t> g_deadline{NONE};
std::atomic<uint32_t> g_event_type{0};

int64_t ticks(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void request_repaint() { request_repaint_after(std::chrono::milliseconds(0)); }

void request_repaint_after(std::chrono::milliseconds delay) {
    const int64_t when = ticks(std::chrono::steady_clock::now() + delay);
    int64_t cur = g_deadline.load();
    bool earlier = false;
    // A failed exchange reloads cur, so a sooner deadline set by another thread wins.
    while (when < cur) {
        if (g_deadline.compare_exchange_weak(cur, when)) {
            earlier = true;
            break;
        }
    }
    // Wake the loop only when the wait it is in may now be too long.
    if (const uint32_t type = g_event_type.load(); earlier && type != 0) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    }
}

std::optional<std::chrono::steady_clock::time_point> repaint_deadline() {
    const int64_t d = g_deadline.load();
    if (d == NONE) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(d));
}

void clear_repaint_deadline_before(std::chrono::steady_clock::time_point now) {
    int64_t cur = g_deadline.load();
    const int64_t t = ticks(now);
    // A later deadline stored meanwhile fails the exchange and is kept.
    while (cur <= t && !g_deadline.compare_exchange_weak(cur, NONE)) {
    }
}

void set_repaint_event_type(uint32_t type) { g_event_type.store(type); }

}  // namespace velmoria::ui
