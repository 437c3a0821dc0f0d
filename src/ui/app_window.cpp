/*
 * Starts SDL, opens one window with an OpenGL 3.3 core context, sets up ImGui on it and calls the
 * application's update once per frame until a close is accepted. Close requests come from window
 * events and from a flag set by the signal handler, and both ask on_close_requested before the
 * loop ends. Setup runs in the order GL attributes, window, GL context, ImGui, application, and
 * teardown goes the other way. The icon is decoded separately and handed in through the options.
 */
#include "ui/app_window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <stb_image.h>

#include <csignal>

#include "common/log.hpp"

namespace velmoria::ui {

namespace {
// The handler only sets this flag, since little else is allowed inside a signal handler. Signals
// that arrive before the loop looks count as one request.
volatile std::sig_atomic_t g_terminate_requested = 0;
extern "C" void on_terminate_signal(int) { g_terminate_requested = 1; }
}  // namespace

void install_terminate_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_terminate_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// The header is read first, so an image over 1024 in either direction is refused before its pixels
// are decoded. Asking for 4 channels gives RGBA whatever the PNG holds: 64 by 64 yields 16384
// bytes.
WindowIcon decode_icon_png(const unsigned char* data, size_t size) {
    WindowIcon icon;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp) || w <= 0 || h <= 0 || w > 1024 ||
        h > 1024)
        return icon;
    unsigned char* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
    if (!px) return icon;
    icon.width = w;
    icon.height = h;
    icon.rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
    stbi_image_free(px);
    return icon;
}

namespace {

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

void set_icon(SDL_Window* window, const WindowIcon& icon) {
    if (icon.rgba.empty()) return;
    // The surface borrows the icon's pixels, so they must outlive it, and freeing it leaves the
    // vector alone.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.rgba.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

Result<Unit, std::string> run_native(const WindowOptions& options, const AppCreator& creator) {
    SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return make_err(sdl_error("SDL_Init failed"));
    // Declared ahead of the window, so SDL_Quit runs on every return from here on, after the error
    // text has been copied.
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdl_quit;
    // Without a display SDL falls back to drivers that show nothing; only take
    // them when asked for by name.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((!asked || !*asked) && (driver == "offscreen" || driver == "dummy"))
        return make_err(std::string("no display is available (set DISPLAY or WAYLAND_DISPLAY)"));

    // SDL reads these when it creates the window and the context, so they must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          options.width, options.height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return make_err(sdl_error("could not create the window"));
    SDL_SetWindowMinimumSize(window, options.min_width, options.min_height);
    set_icon(window, options.icon);

    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        SDL_DestroyWindow(window);
        return make_err(sdl_error("could not create the OpenGL context"));
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGuiContext* imgui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 330");

    CreationContext ctx{window, gl, imgui};
    // A creator that returns null leaves a blank window, which the first close request ends.
    std::unique_ptr<App> app = creator(ctx);

    bool running = true;
    while (running) {
        SDL_Event event;
        // Wait briefly for input so an idle window does not spin.
        bool have = SDL_WaitEventTimeout(&event, 16) != 0;
        // Empties the queue before drawing, so a burst of input costs one frame.
        while (have) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            const bool close = event.type == SDL_QUIT ||
                               (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                                event.window.windowID == SDL_GetWindowID(window));
            if (close && (!app || app->on_close_requested())) running = false;
            have = SDL_PollEvent(&event) != 0;
        }
        if (g_terminate_requested) {
            // Cleared before asking, or a refused request would be asked again on every pass.
            g_terminate_requested = 0;
            if (!app || app->on_close_requested()) running = false;
        }
        if (!running) break;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        if (app) app->update();
        ImGui::Render();
        int w = 0, h = 0;
        // On a high-DPI screen the drawable is larger than the window: 1180 by 760 at scale 2
        // needs a viewport of 2360 by 1520.
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.11f, 0.11f, 0.118f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
    }

    // The application goes first, while the GL context and the ImGui context it drew with still
    // exist.
    app.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui);
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    return Unit{};
}

}  // namespace velmoria::ui
