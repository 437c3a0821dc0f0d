#pragma once
// Repaint requests: callable from any thread; the window loop sleeps in
// SDL_WaitEventTimeout until the earliest requested moment or the next event.
#include <chrono>
#include <cstdint>
#include <optional>

namespace velmoria::ui {

void request_repaint();
void request_repaint_after(std::chrono::milliseconds delay);

// For the loop: the earliest requested moment (steady clock), if any, and taking it.
std::optional<std::chrono::steady_clock::time_point> repaint_deadline();
void clear_repaint_deadline_before(std::chrono::steady_clock::time_point now);
// The SDL event type that wakes the loop (0 until the loop registers one).
void set_repaint_event_type(uint32_t type);

}  // namespace velmoria::ui
