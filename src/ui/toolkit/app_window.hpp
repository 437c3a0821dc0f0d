#pragma once
// The native application shell: the main window with its OpenGL context, the play
// window (a second native window with its own ImGui context, created once and then
// shown or hidden), and the event loop that calls the application once per frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL_events.h>
#include <imgui.h>

#include "common/result.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/textures.hpp"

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
    // A close request of the window (its close button, a quit event); return false to
    // keep running.
    virtual bool on_close_requested() { return true; }
    // SIGTERM or SIGINT: the program ends after this returns, whatever it could not do.
    virtual void on_terminate() {}
    // What shows where nothing is drawn: dark and translucent, 12, 12, 12 at alpha 180.
    static PremulRgba default_clear_color() { return premultiply(Rgba{12, 12, 12, 180}); }
    virtual PremulRgba clear_color() const { return default_clear_color(); }
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// SIGTERM and SIGINT end the run through App::on_terminate; install before anything
// slow so an early signal is not lost.
void install_terminate_handler();

// Decodes a PNG into RGBA pixels; an undecodable image gives an empty icon.
WindowIcon decode_icon_png(const unsigned char* data, size_t size);

// Runs until the main window closes. Returns the toolkit's error text on failure.
Result<Unit, std::string> run_native(const WindowOptions& options, const AppCreator& creator);

// Creator steps for the look: fonts (system database, built-in and folder fonts), both
// palettes and styles, the theme preference and DARK_THEME.
void setup_fonts_and_theme(ImGuiIO& io);

// ---- Per-frame input and the play window ----

enum class WindowId : uint8_t { Main, Play };

struct KeyPress {
    int scancode = 0;   // SDL_Scancode
    int keycode = 0;    // SDL_Keycode
    uint16_t mods = 0;  // SDL_Keymod
    bool repeat = false;
    bool consumed = false;
};

// What arrived for one window since its previous frame. ImGui 1.86 keeps no input
// queue, so a handler that acts on a key marks it consumed here.
struct FrameInput {
    std::vector<KeyPress> keys;
    std::vector<std::string> dropped_files;
    // Controller added and removed events, which belong to no window; the main window's
    // input carries them for the gamepad service.
    std::vector<SDL_Event> device_events;
    bool close_requested = false;

    // A press of the key that nothing has taken yet.
    bool waiting(int keycode) const;
    // The first unconsumed press of `keycode`; with `without_mods`, only one made without
    // Shift, Ctrl, Alt or GUI. Marks it consumed.
    bool consume_key(int keycode, bool without_mods = true);
    // Whether an unconsumed press (repeats and modified presses included) of `keycode`
    // arrived: a press a handler has consumed is gone for everyone after it.
    bool pressed(int keycode) const;
};

// How the play window should be this frame.
struct ViewportDesc {
    std::string title;
    ImVec2 inner_size{0, 0};      // applied when shown and whenever the described size changes
    ImVec2 min_inner_size{0, 0};
    // The part of the inner size around the picture: a size too large for the screen is
    // made smaller keeping the aspect of the rest.
    ImVec2 frame_extra{0, 0};
};

// `size` made to fit `area` (when it does not), keeping the aspect of size - frame; a
// component of `area` that is not positive leaves the size as it is.
ImVec2 fit_window_size(ImVec2 size, ImVec2 frame, ImVec2 area);

// Given to the play window's contents.
struct ViewportFrame {
    ImGuiContext* imgui = nullptr;
    FrameInput* input = nullptr;
    bool close_requested = false;  // its close button was used (reported once)
    ImVec2 inner_size{0, 0};
};

class NativeShell {
public:
    static Result<std::unique_ptr<NativeShell>, std::string> open(const WindowOptions& options);
    ~NativeShell();
    NativeShell(const NativeShell&) = delete;
    NativeShell& operator=(const NativeShell&) = delete;

    CreationContext creation_context() const;

    // Waits for events or the next requested repaint and routes events to their window.
    // Returns false once the main window is to close.
    bool wait_and_dispatch(App* app);
    // One frame of the main window (and, when the app describes it, the play window).
    void run_frame(App* app);

    // Draws the play window now, within the current main frame; the window is shown
    // for as long as each frame describes it and hidden in the first frame that does not.
    void show_play_viewport(const ViewportDesc& desc, const std::function<void(ViewportFrame&)>& contents);
    bool play_window_visible() const;

    FrameInput& input(WindowId w);
    SDL_Window* sdl_window(WindowId w) const;
    uint32_t window_id(WindowId w) const;
    ImGuiContext* imgui(WindowId w) const;
    TextureFactory& textures();
    uint64_t frame_serial() const;
    // Returns from the wait for events, and those of them that found none (a wait that
    // ran out: a signal or a newly plugged pad is looked for then).
    uint64_t wakeups() const;
    uint64_t wakeups_without_event() const;
    // Frames a window has rendered and swapped; a frame that would show what is already
    // on screen runs without either.
    uint64_t rendered_frames(WindowId w) const;

    // Reads the main window's pixels (RGBA, top row first) after each render.
    void set_capture(bool on);
    const std::vector<unsigned char>& captured() const;
    int captured_width() const;
    int captured_height() const;

private:
    struct Impl;
    explicit NativeShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The shell whose loop is running on this thread, if any.
NativeShell* current_shell();
// This frame's input of a window (nullptr without a running shell, unless a
// ScopedMainInput names the main window's).
FrameInput* frame_input(WindowId w);
// This frame's input of the window whose context is current: the play window's while it
// draws, else the main window's.
FrameInput* current_frame_input();

// Makes `input` the main window's input of this frame for everything drawn while it
// lives, so the frame's handlers and its modals consume from one log.
class ScopedMainInput {
public:
    explicit ScopedMainInput(FrameInput* input);
    ~ScopedMainInput();
    ScopedMainInput(const ScopedMainInput&) = delete;
    ScopedMainInput& operator=(const ScopedMainInput&) = delete;

private:
    FrameInput* previous_;
};
// The desktop's screensaver is held off only while asked (a game running unpaused); it
// is allowed from the start, and a call that changes nothing does nothing.
void hold_off_screensaver(bool hold);
// Shorthand for the running shell's play window.
void show_play_viewport(const ViewportDesc& desc, const std::function<void(ViewportFrame&)>& contents);
// The running shell's texture factory, if any.
TextureFactory* texture_factory();

}  // namespace velmoria::ui
