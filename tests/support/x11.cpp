#include "support/x11.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

namespace velmoria::test_support {

bool request_x_window_close(const std::string& window_id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &ev) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

}  // namespace velmoria::test_support
