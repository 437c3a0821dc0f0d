#pragma once
// The native application shell: the main window with its OpenGL context and the
// event loop that calls the application once per frame.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"

struct SDL_Window;
struct ImGuiContext;

namespace velmoria::ui {

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // empty: no icon
};

struct WindowOptions {
    std::string title;
    std::string app_id;
    int width = 1180;
    int height = 760;
    int min_width = 900;
    int min_height = 600;
    WindowIcon icon;
};

// Given to the creator: what the application needs to draw.
struct CreationContext {
    SDL_Window* window = nullptr;
    void* gl_context = nullptr;
    ImGuiContext* imgui = nullptr;
};

// The running application: called once per frame inside an ImGui frame.
class App {
public:
    virtual ~App() = default;
    virtual void update() = 0;
    // A close request (window close button, SIGTERM); return false to keep running.
    virtual bool on_close_requested() { return true; }
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// SIGTERM and SIGINT become a close request of the main window; install before
// anything slow so an early signal is not lost.
void install_terminate_handler();

// Decodes a PNG into RGBA pixels; an undecodable image gives an empty icon.
WindowIcon decode_icon_png(const unsigned char* data, size_t size);

// Runs until the main window closes. Returns the toolkit's error text on failure.
Result<Unit, std::string> run_native(const WindowOptions& options, const AppCreator& creator);

}  // namespace velmoria::ui
