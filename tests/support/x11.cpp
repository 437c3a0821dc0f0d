/*
 * Finds and drives real X windows from outside the program, as a user or window manager would. The
 * functions that use Xlib open a connection of their own and close it before they return, so they
 * share no state; without a display they report false or an empty list. The search by title runs
 * xdotool instead and checks the names it prints, and the waiting function repeats that search
 * until a window turns up or the time is over.
 */
#include "support/x11.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

#include "support/run_program.hpp"

namespace velmoria::test_support {

bool has_x_display() {
    const char* d = std::getenv("DISPLAY");
    // An empty DISPLAY counts as no display, the same as an unset one.
    return d != nullptr && *d != '\0';
}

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
    // With no propagation and an empty event mask the message goes to the client that created the
    // window. A nonzero result says the request was queued, not that the window exists or has
    // closed.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &ev) != 0;
    XFlush(display);
    XCloseDisplay(display);
    return sent;
}

std::vector<unsigned long> x_stacking_order() {
    std::vector<unsigned long> order;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return order;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        order.assign(children, children + count);
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return order;
}

std::vector<std::string> x_windows_titled(pid_t pid, const std::string& title) {
    std::vector<std::string> found;
    // --all asks for windows that match both the process and the class, not just one of them.
    auto r = run_program({"xdotool", "search", "--all", "--pid", std::to_string(pid), "--class", "velmoria"}, {},
                         std::chrono::seconds(5));
    size_t start = 0;
    while (start < r.out.size()) {
        size_t end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        std::string id = r.out.substr(start, end - start);
        start = end + 1;
        if (id.empty()) continue;
        auto name = run_program({"xdotool", "getwindowname", id}, {}, std::chrono::seconds(5));
        // xdotool ends the name with a newline, so this is an exact match: a longer title that
        // merely contains `title` is left out.
        if (name.out == title + "\n") found.push_back(id);
    }
    return found;
}

std::optional<std::string> wait_for_x_window(pid_t pid, const std::string& title, std::chrono::milliseconds limit) {
    std::vector<std::string> ids;
    if (!wait_until(
            [&] {
                ids = x_windows_titled(pid, title);
                return !ids.empty();
            },
            limit))
        return std::nullopt;
    // The last search stays in `ids`, and it was not empty when the wait succeeded, so front() has
    // an element.
    return ids.front();
}

}  // namespace velmoria::test_support
