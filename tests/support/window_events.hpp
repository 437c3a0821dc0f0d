#pragma once
// Counts the SDL window events of one window while it lives. Tests share one X display
// without a window manager: another test's window coming and going exposes this one,
// and an exposed window is rightly drawn again.
#include <SDL.h>

#include <cstdint>

namespace velmoria::test_support {

class WindowEventCount {
public:
    explicit WindowEventCount(uint32_t window_id) : window_id_(window_id) { SDL_AddEventWatch(&WindowEventCount::watch, this); }
    ~WindowEventCount() { SDL_DelEventWatch(&WindowEventCount::watch, this); }
    WindowEventCount(const WindowEventCount&) = delete;
    WindowEventCount& operator=(const WindowEventCount&) = delete;

    uint64_t count() const { return count_; }

private:
    static int watch(void* self, SDL_Event* e) {
        auto* me = static_cast<WindowEventCount*>(self);
        if (e->type == SDL_WINDOWEVENT && e->window.windowID == me->window_id_) ++me->count_;
        return 0;
    }
    uint32_t window_id_;
    uint64_t count_ = 0;
};

// A pointer event for a window: SDL_MOUSEMOTION, or a press or release of `button`, at `x`, `y`.
inline SDL_Event pointer_event(uint32_t window_id, uint32_t type, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = window_id;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = window_id;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

}  // namespace velmoria::test_support
