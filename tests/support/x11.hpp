#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmoria::test_support {

// Whether DISPLAY names a display (tests that need one run under xvfb-run).
bool has_x_display();

// Asks an X window to close as a window manager would (WM_DELETE_WINDOW).
// The id is decimal, as xdotool prints it. False when there is no display.
bool request_x_window_close(const std::string& window_id);

// The root window's children, bottom to top (empty without a display).
std::vector<unsigned long> x_stacking_order();

// The X window ids (decimal) of one process's windows of class "velmoria" titled `title`.
std::vector<std::string> x_windows_titled(pid_t pid, const std::string& title);
// The first such window once one shows, polling until `limit` passes.
std::optional<std::string> wait_for_x_window(pid_t pid, const std::string& title, std::chrono::milliseconds limit);

}  // namespace velmoria::test_support
