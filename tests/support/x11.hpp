#pragma once
#include <string>

namespace velmoria::test_support {

// Asks an X window to close as a window manager would (WM_DELETE_WINDOW).
// The id is decimal, as xdotool prints it. False when there is no display.
bool request_x_window_close(const std::string& window_id);

}  // namespace velmoria::test_support
