/*
 * Tries an SDL message box when DISPLAY or WAYLAND_DISPLAY holds a non-empty value, and prints the
 * text alone, without title or kind, to standard error when neither does or when SDL reports a
 * failure.
 */
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/message_box.hpp"

namespace velmoria {

void show_message_box(MessageBoxKind kind, const std::string& title, const std::string& text) {
    Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                   : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                     : SDL_MESSAGEBOX_INFORMATION;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x11 && *x11) || (wayland && *wayland);
    // Without a display SDL would try helper programs that cannot show anything.
    if (!display || SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace velmoria
