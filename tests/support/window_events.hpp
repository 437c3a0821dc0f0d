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

}  // namespace velmoria::test_support
