#include "ui/toolkit/app_window.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cfloat>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include "common/log.hpp"
#include "platform/desktop_theme.hpp"
#include "ui/access/access_bridge.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/access_keys.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_windows.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

namespace {
volatile std::sig_atomic_t g_terminate_requested = 0;
extern "C" void on_terminate_signal(int) { g_terminate_requested = 1; }

thread_local NativeShell* g_current_shell = nullptr;
thread_local FrameInput* g_main_input = nullptr;

// An idle loop still looks at the terminate flag this often.
constexpr int IDLE_WAIT_MS = 250;
// ImGui settles hover and release states one frame after the input that changed them, and
// what a click did is drawn by the frame after the one that saw it.
constexpr int FRAMES_AFTER_INPUT = 2;

// Escape of this frame (consumed) closes every open pop-up (a context menu, a drop-down
// list) and nothing else sees it. True when it did.
bool escape_closes_popups(FrameInput& input) {
    if (!ImGui::GetCurrentContext() || GImGui->OpenPopupStack.empty()) return false;
    if (!input.consume_key(SDLK_ESCAPE, false)) return false;
    ImGui::ClosePopupToLevel(0, true);
    return true;
}
}  // namespace

void install_terminate_handler() {
    struct sigaction sa {};
    sa.sa_handler = on_terminate_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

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

void setup_fonts_and_theme(ImGuiIO& io) {
    // The stock widgets' text is body text, in the size the program's style gives it.
    Style styled = stock_style(true);
    apply_style(styled);
    install_fonts(font_setup(build_system_font_db()), io, styled.body.size);
    // The desktop is asked only when the environment leaves the choice to it.
    setup_theme(theme_preference_from_env() == ThemePreference::System ? platform::desktop_prefers_dark()
                                                                       : std::nullopt);
    use_imgui_style(theme_state().resolved_dark());
}

bool FrameInput::consume_key(int keycode, bool without_mods) {
    for (KeyPress& k : keys) {
        if (k.consumed || k.keycode != keycode) continue;
        if (without_mods && (k.mods & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI))) continue;
        k.consumed = true;
        return true;
    }
    return false;
}

bool FrameInput::waiting(int keycode) const {
    return std::any_of(keys.begin(), keys.end(), [&](const KeyPress& k) { return !k.consumed && k.keycode == keycode; });
}

bool FrameInput::pressed(int keycode) const {
    return std::any_of(keys.begin(), keys.end(), [&](const KeyPress& k) { return !k.consumed && k.keycode == keycode; });
}

namespace {

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

void set_icon(SDL_Window* window, const WindowIcon& icon) {
    if (icon.rgba.empty()) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.rgba.data()), icon.width,
                                                              icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// The window an event belongs to (0: none in particular).
Uint32 event_window_id(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_TEXTEDITING: return e.edit.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return e.button.windowID;
        case SDL_MOUSEWHEEL: return e.wheel.windowID;
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE: return e.drop.windowID;
        default: return 0;
    }
}

// The first frame after an idle wait counts as one frame, not as the whole wait: an
// animation that input starts then plays from its beginning instead of jumping to its end.
constexpr float MAX_FRAME_DELTA = 1.0f / 30.0f;
void clamp_frame_delta() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = std::min(io.DeltaTime, MAX_FRAME_DELTA);
}

bool is_input_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_WINDOWEVENT:
        case SDL_DROPFILE:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED: return true;
        default: return false;
    }
}

void render_into(SDL_Window* window, SDL_GLContext gl, ImDrawData* data, ImVec4 clear) {
    SDL_GL_MakeCurrent(window, gl);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
}

// What a window last put on screen, as the bytes of the draw data that drew it: a frame
// whose draw data is the same would draw the same pixels, so it needs no render or swap.
// A tick that only polls the pads, or a timer that changes nothing, then costs no GL work.
class ShownPicture {
public:
    // Takes the frame's picture as the one on screen; true when it differs from the last.
    bool differs(SDL_Window* window, const ImDrawData& data, ImVec4 clear, const TextureFactory& textures) {
        next_.clear();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        put(w);
        put(h);
        put(clear);
        put(data.DisplayPos);
        put(data.DisplaySize);
        put(data.FramebufferScale);
        for (int i = 0; i < data.CmdListsCount; ++i) {
            const ImDrawList& list = *data.CmdLists[i];
            put_all(list.VtxBuffer);
            put_all(list.IdxBuffer);
            put(list.CmdBuffer.Size);
            for (const ImDrawCmd& cmd : list.CmdBuffer) {
                // Field by field: the struct has padding.
                put(cmd.ClipRect);
                put(cmd.TextureId);
                put(textures.version(cmd.TextureId));
                put(cmd.VtxOffset);
                put(cmd.IdxOffset);
                put(cmd.ElemCount);
                put(cmd.UserCallback);
                put(cmd.UserCallbackData);
            }
        }
        const bool same = known_ && next_ == shown_;
        shown_.swap(next_);
        known_ = true;
        return !same;
    }
    // The window's pixels are not known to hold the last picture (exposed, resized, shown).
    void forget() { known_ = false; }

private:
    template <class T>
    void put(const T& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        next_.insert(next_.end(), bytes, bytes + sizeof value);
    }
    template <class T>
    void put_all(const ImVector<T>& items) {
        put(items.Size);
        const auto* bytes = reinterpret_cast<const unsigned char*>(items.Data);
        next_.insert(next_.end(), bytes, bytes + size_t(items.size_in_bytes()));
    }

    std::vector<unsigned char> shown_, next_;
    bool known_ = false;
};

// The pointer events of one window, in the order they came. ImGui 1.86 reads the
// pointer's place and its buttons once per frame, so events that arrive together (a fast
// click, a tap, a click right after an idle wait) would collapse into one state: a frame
// takes the motions up to the next button change and at most that one change, and a
// change made somewhere else than the pointer was goes to the next frame, so hover has
// settled at the place of the press or release before it is seen.
class PointerQueue {
public:
    void move(ImVec2 at) { events_.push_back(Event{at, -1, false}); }
    // Left, right and middle are ImGui's buttons 0, 1 and 2; other buttons are ignored.
    void button(Uint8 sdl_button, bool down, ImVec2 at) {
        const int index = sdl_button == SDL_BUTTON_LEFT    ? 0
                          : sdl_button == SDL_BUTTON_RIGHT  ? 1
                          : sdl_button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
        if (index >= 0) events_.push_back(Event{at, index, down});
    }
    // The pointer left the window: it is nowhere unless a button still holds it.
    void leave() { events_.push_back(Event{ImVec2(-FLT_MAX, -FLT_MAX), -1, false}); }
    void clear() { *this = PointerQueue{}; }

    // Takes this frame's events; true when a button changed or events still wait, so
    // the shell runs another frame to see them or to draw what the change did.
    bool take_frame() {
        while (!events_.empty()) {
            const Event e = events_.front();
            if (e.button >= 0) {
                if (!pointer_ || pointer_->x != e.at.x || pointer_->y != e.at.y) {
                    pointer_ = e.at;
                    return true;
                }
                down_[size_t(e.button)] = e.down;
                events_.pop_front();
                return true;
            }
            if (e.at.x != -FLT_MAX || std::none_of(down_.begin(), down_.end(), [](bool d) { return d; }))
                pointer_ = e.at;
            events_.pop_front();
        }
        return false;
    }
    // After the backend's frame start: the backend asks SDL for the global pointer, which
    // X11 caches and does not refresh for every motion, and for the buttons as they are now.
    void apply(ImGuiIO& io) const {
        if (pointer_) io.MousePos = *pointer_;
        for (size_t i = 0; i < down_.size(); ++i) io.MouseDown[i] = down_[i];
    }

private:
    struct Event {
        ImVec2 at;
        int button;  // -1: a motion
        bool down;
    };
    std::deque<Event> events_;
    std::optional<ImVec2> pointer_;
    std::array<bool, 3> down_{};
};

}  // namespace

struct NativeShell::Impl {
    SDL_Window* main = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* main_ctx = nullptr;
    Uint32 main_id = 0;
    FrameInput main_input, main_pending;

    // The play window: created on first use, then shown or hidden; its context lives for the run.
    SDL_Window* play = nullptr;
    ImGuiContext* play_ctx = nullptr;
    Uint32 play_id = 0;
    bool play_visible = false;
    bool play_described = false;     // this frame
    bool play_drawn = false;         // this frame
    bool play_close_pending = false;
    FrameInput play_input, play_pending;
    ViewportDesc last_desc;
    PointerQueue main_pointer, play_pointer;

    std::unique_ptr<TextureFactory> textures;
    uint64_t serial = 0;
    uint64_t wakeups = 0;
    uint64_t empty_wakeups = 0;
    uint64_t main_rendered = 0, play_rendered = 0;
    ShownPicture main_shown, play_shown;
    int frames_to_run = FRAMES_AFTER_INPUT;
    bool capture = false;
    std::vector<unsigned char> captured;
    int captured_w = 0, captured_h = 0;
    int swap_interval = -1;
    std::string main_title;
    std::unique_ptr<AccessBridge> access;  // none without a session bus
    bool swallow_text = false;             // a screen reader took the key that typed it

    ~Impl() {
        access.reset();
        textures.reset();
        if (play_ctx) {
            ImGui::SetCurrentContext(play_ctx);
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            access_forget_context(play_ctx);
            ImGui::DestroyContext(play_ctx);
        }
        if (main_ctx) {
            ImGui::SetCurrentContext(main_ctx);
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            access_forget_context(main_ctx);
            forget_fonts(ImGui::GetIO().Fonts);
            ImGui::DestroyContext(main_ctx);
        }
        if (gl) SDL_GL_DeleteContext(gl);
        if (play) SDL_DestroyWindow(play);
        if (main) SDL_DestroyWindow(main);
        SDL_Quit();
    }

    // A window that appeared or changed its content measures itself first and is drawn at
    // its size in a later frame: keep running frames until each window is settled.
    void settle(ImGuiContext* ctx) {
        if (!ctx) return;
        for (const ImGuiWindow* w : ctx->Windows)
            if (w->Active && (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 ||
                              w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)) {
                frames_to_run = std::max(frames_to_run, 1);
                return;
            }
    }

    void swap(SDL_Window* window, bool is_play) {
        // Only one window waits for vertical sync, or each frame would wait twice: the
        // play window while it shows, else the main window.
        const int interval = (is_play || !play_visible) ? 1 : 0;
        if (interval != swap_interval) {
            SDL_GL_SetSwapInterval(interval);
            swap_interval = interval;
        }
        SDL_GL_SwapWindow(window);
    }

    // The display the play window opens on (the main window's) and the part of it that
    // windows may use, less the window frame where it is known.
    int play_display() const {
        const int index = SDL_GetWindowDisplayIndex(play ? play : main);
        return index < 0 ? 0 : index;
    }
    ImVec2 usable_area() const {
        SDL_Rect bounds{};
        if (SDL_GetDisplayUsableBounds(play_display(), &bounds) != 0) return {0, 0};
        int top = 0, left = 0, bottom = 0, right = 0;
        if (play == nullptr || SDL_GetWindowBordersSize(play, &top, &left, &bottom, &right) != 0)
            top = left = bottom = right = 0;
        return {float(bounds.w - left - right), float(bounds.h - top - bottom)};
    }

    bool create_play_window() {
        const ImVec2 size = fit_window_size(last_desc.inner_size, last_desc.frame_extra, usable_area());
        const int display = play_display();
        play = SDL_CreateWindow(last_desc.title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                                SDL_WINDOWPOS_CENTERED_DISPLAY(display), std::max(1, int(size.x)),
                                std::max(1, int(size.y)),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                    SDL_WINDOW_HIDDEN);
        if (!play) {
            logger("velmoria::ui")->error("{}", sdl_error("could not create the play window"));
            return false;
        }
        play_id = SDL_GetWindowID(play);
        ImGuiContext* prev = ImGui::GetCurrentContext();
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        const ImTextureID font_tex = atlas->TexID;
        // Shares the main window's atlas, and so its one font texture.
        play_ctx = ImGui::CreateContext(atlas);
        ImGui::SetCurrentContext(play_ctx);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui_ImplSDL2_InitForOpenGL(play, gl);
        ImGui_ImplOpenGL3_Init("#version 330");
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        // The backend made a second font texture for this context; drop it and point the
        // shared atlas back at the main one, which stays for the run.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        atlas->SetTexID(font_tex);
        ImGui::SetCurrentContext(prev);
        return true;
    }

    // A described size larger than the screen is made to fit it (a window part off-screen
    // hides part of the picture), and the window is moved back onto the screen.
    void apply_desc(const ViewportDesc& desc, bool showing) {
        if (desc.title != last_desc.title) SDL_SetWindowTitle(play, desc.title.c_str());
        const bool min_changed =
            desc.min_inner_size.x != last_desc.min_inner_size.x || desc.min_inner_size.y != last_desc.min_inner_size.y;
        const bool size_changed =
            desc.inner_size.x != last_desc.inner_size.x || desc.inner_size.y != last_desc.inner_size.y;
        const ImVec2 area = (showing || min_changed || size_changed) ? usable_area() : ImVec2(0, 0);
        if (showing || min_changed) {
            const ImVec2 min = fit_window_size(desc.min_inner_size, desc.frame_extra, area);
            SDL_SetWindowMinimumSize(play, std::max(1, int(min.x)), std::max(1, int(min.y)));
        }
        if ((showing || size_changed) && desc.inner_size.x > 0 && desc.inner_size.y > 0) {
            const ImVec2 size = fit_window_size(desc.inner_size, desc.frame_extra, area);
            SDL_SetWindowSize(play, int(size.x), int(size.y));
            if (size.x != desc.inner_size.x || size.y != desc.inner_size.y) keep_play_window_on_screen();
        }
        last_desc = desc;
    }

    void keep_play_window_on_screen() {
        SDL_Rect bounds{};
        if (SDL_GetDisplayUsableBounds(play_display(), &bounds) != 0) return;
        int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
        SDL_GetWindowPosition(play, &x, &y);
        SDL_GetWindowSize(play, &w, &h);
        if (SDL_GetWindowBordersSize(play, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        x = std::clamp(x, bounds.x + left, std::max(bounds.x + left, bounds.x + bounds.w - right - w));
        y = std::clamp(y, bounds.y + top, std::max(bounds.y + top, bounds.y + bounds.h - bottom - h));
        SDL_SetWindowPosition(play, x, y);
    }

    void present_main(ImVec4 clear_color);

    // Accessibility "clicks" act as the keyboard would, in the window's coming frame; a
    // game card's is a click (focus) followed by Enter.
    void take_access_activations(int window) {
        if (!access) return;
        for (const AccessActivation& a : access->take_activations(window)) {
            ImGui::ActivateItem(a.id);
            if (a.kind == AccessKind::GameCard)
                (window == 0 ? main_pending : play_pending)
                    .keys.push_back(KeyPress{SDL_SCANCODE_RETURN, SDLK_RETURN, 0, false, false});
            // Input: what it changed shows in the frame after this one.
            frames_to_run = std::max(frames_to_run, FRAMES_AFTER_INPUT - 1);
        }
    }

    AccessWindowView access_view(SDL_Window* window, ImGuiContext* ctx, const std::string& title) const {
        AccessWindowView v;
        v.title = title;
        SDL_GetWindowPosition(window, &v.x, &v.y);
        SDL_GetWindowSize(window, &v.width, &v.height);
        v.active = SDL_GetKeyboardFocus() == window;
        ImGuiContext* prev = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ctx);
        v.nodes = access_nodes();
        ImGui::SetCurrentContext(prev);
        return v;
    }

    // Only while a client listens; an idle window runs no frame, so the published tree
    // stays that of the last frame drawn.
    void publish_access() {
        if (!access || !access->listening()) return;
        std::vector<AccessWindowView> views;
        views.push_back(access_view(main, main_ctx, main_title));
        if (play_visible && play_ctx) views.push_back(access_view(play, play_ctx, last_desc.title));
        access->publish(std::move(views));
    }

    // A screen reader hears every key first, as from any toolkit, and keeps its own
    // commands from the program.
    bool taken_by_screen_reader(const SDL_Event& e, bool to_play) {
        if (e.type == SDL_TEXTINPUT) return std::exchange(swallow_text, false);
        if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
        if (!access || !access->wants_keys()) return false;
        const bool taken = access->key_event(access_key(e.key, to_play ? play : main));
        if (e.type == SDL_KEYDOWN) swallow_text = taken;
        return taken;
    }

    void dispatch(const SDL_Event& e, bool& main_close) {
        const Uint32 id = event_window_id(e);
        const bool to_play = play_ctx && id != 0 && id == play_id;
        if (taken_by_screen_reader(e, to_play)) return;
        FrameInput& pending = to_play ? play_pending : main_pending;
        ImGui::SetCurrentContext(to_play ? play_ctx : main_ctx);
        PointerQueue& pointer = to_play ? play_pointer : main_pointer;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
            pointer.button(e.button.button, e.type == SDL_MOUSEBUTTONDOWN, ImVec2(float(e.button.x), float(e.button.y)));
        else
            ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_MOUSEMOTION)
            pointer.move(ImVec2(float(e.motion.x), float(e.motion.y)));
        else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE)
            pointer.leave();
        if (e.type == SDL_WINDOWEVENT) (to_play ? play_shown : main_shown).forget();
        if (e.type == SDL_TEXTINPUT) request_glyphs(e.text.text);
        if (e.type == SDL_KEYDOWN) {
            pending.keys.push_back(KeyPress{int(e.key.keysym.scancode), int(e.key.keysym.sym),
                                            uint16_t(e.key.keysym.mod), e.key.repeat != 0, false});
        } else if (e.type == SDL_DROPFILE) {
            if (e.drop.file) {
                pending.dropped_files.emplace_back(e.drop.file);
                SDL_free(e.drop.file);
            }
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
            if (to_play)
                play_close_pending = true;
            else if (id == main_id)
                main_close = true;
        } else if (e.type == SDL_QUIT) {
            main_close = true;
        } else if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
            main_pending.device_events.push_back(e);
        }
        if (is_input_event(e)) frames_to_run = std::max(frames_to_run, FRAMES_AFTER_INPUT);
        ImGui::SetCurrentContext(main_ctx);
    }
};

ImVec2 fit_window_size(ImVec2 size, ImVec2 frame, ImVec2 area) {
    if (area.x <= 0 || area.y <= 0 || (size.x <= area.x && size.y <= area.y)) return size;
    const double picture_w = size.x - frame.x, picture_h = size.y - frame.y;
    const double room_w = area.x - frame.x, room_h = area.y - frame.y;
    if (picture_w <= 0 || picture_h <= 0 || room_w <= 0 || room_h <= 0)
        return {std::min(size.x, area.x), std::min(size.y, area.y)};
    // The axis with less room decides; the other keeps the picture's aspect.
    if (room_w / picture_w <= room_h / picture_h) {
        const double h = std::min(room_h, std::round(picture_h * room_w / picture_w));
        return {float(room_w + frame.x), float(h + frame.y)};
    }
    const double w = std::min(room_w, std::round(picture_w * room_h / picture_h));
    return {float(w + frame.x), float(room_h + frame.y)};
}

Result<std::unique_ptr<NativeShell>, std::string> NativeShell::open(const WindowOptions& options) {
    SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
    // A hidden play window must not keep the program alive, nor closing it end it.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SDL holds the screensaver off from the start; only a running game does here.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL's own D-Bus set-up waits without end on a bus that takes the connection and never
    // answers, and as long as a full listen queue makes it. A bus that does not answer in
    // time is kept out of libdbus's sight while SDL starts; libdbus keeps the address it
    // read then, so SDL runs without the bus.
    std::optional<std::string> stalled_bus;
    if (!platform::session_bus_answers()) {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        stalled_bus = address ? address : "";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        logger("velmoria::ui")->warn("the session bus does not answer; running without it");
    }
    const int initialised = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (stalled_bus) {
        // Started programs (a file picker, a file manager) get the address as it was.
        if (stalled_bus->empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", stalled_bus->c_str(), 1);
    }
    if (initialised != 0) return make_err(sdl_error("SDL_Init failed"));
    auto impl = std::make_unique<Impl>();
    // Without a display SDL falls back to drivers that show nothing; only take
    // them when asked for by name.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((!asked || !*asked) && (driver == "offscreen" || driver == "dummy"))
        return make_err(std::string("no display is available (set DISPLAY or WAYLAND_DISPLAY)"));

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    impl->main = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.width, options.height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->main) return make_err(sdl_error("could not create the window"));
    impl->main_id = SDL_GetWindowID(impl->main);
    SDL_SetWindowMinimumSize(impl->main, options.min_width, options.min_height);
    set_icon(impl->main, options.icon);

    impl->gl = SDL_GL_CreateContext(impl->main);
    if (!impl->gl) return make_err(sdl_error("could not create the OpenGL context"));
    SDL_GL_MakeCurrent(impl->main, impl->gl);
    SDL_GL_SetSwapInterval(1);
    impl->swap_interval = 1;

    IMGUI_CHECKVERSION();
    impl->main_ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(impl->main_ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(impl->main, impl->gl);
    ImGui_ImplOpenGL3_Init("#version 330");
    impl->textures = std::make_unique<TextureFactory>(gl_texture_api());
    set_repaint_event_type(SDL_RegisterEvents(1));
    impl->main_title = options.title;
    // The bridge's own connection (GDBus) would wait on the stalled bus, and its stop with it.
    if (!stalled_bus) impl->access = AccessBridge::start(options.title, [] { request_repaint(); });
    return std::unique_ptr<NativeShell>(new NativeShell(std::move(impl)));
}

NativeShell::NativeShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

NativeShell::~NativeShell() {
    set_repaint_event_type(0);
    if (g_current_shell == this) g_current_shell = nullptr;
}

CreationContext NativeShell::creation_context() const {
    return CreationContext{impl_->main, impl_->gl, impl_->main_ctx};
}

bool NativeShell::wait_and_dispatch(App* app) {
    Impl& s = *impl_;
    using clock = std::chrono::steady_clock;
    int timeout = IDLE_WAIT_MS;
    if (s.frames_to_run > 0) {
        timeout = 0;
    } else if (auto deadline = repaint_deadline()) {
        // Rounded up, so the wait never ends just before the deadline.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - clock::now()).count();
        timeout = int(std::clamp<long long>(ms, 0, IDLE_WAIT_MS));
    }
    bool main_close = false;
    SDL_Event event;
    bool have = timeout > 0 ? SDL_WaitEventTimeout(&event, timeout) != 0 : SDL_PollEvent(&event) != 0;
    if (timeout > 0) {
        ++s.wakeups;
        if (!have) ++s.empty_wakeups;
    }
    while (have) {
        s.dispatch(event, main_close);
        have = SDL_PollEvent(&event) != 0;
    }
    if (g_terminate_requested) {
        // A logout or shutdown must end the program: no refusal, whatever a close would say.
        g_terminate_requested = 0;
        if (app) app->on_terminate();
        return false;
    }
    if (auto deadline = repaint_deadline(); deadline && *deadline <= clock::now()) {
        clear_repaint_deadline_before(clock::now());
        s.frames_to_run = std::max(s.frames_to_run, 1);
    }
    if (main_close) {
        // One request per window and batch, however many events said so.
        s.main_pending.close_requested = true;
        if (!app || app->on_close_requested()) return false;
        s.frames_to_run = std::max(s.frames_to_run, 1);
    }
    return true;
}

void NativeShell::run_frame(App* app) {
    Impl& s = *impl_;
    if (s.frames_to_run <= 0) return;
    --s.frames_to_run;
    g_current_shell = this;
    ++s.serial;
    s.textures->begin_frame(s.serial);
    s.main_input = std::move(s.main_pending);
    s.main_pending = FrameInput{};
    s.play_described = false;
    s.play_drawn = false;

    ImGui::SetCurrentContext(s.main_ctx);
    SDL_GL_MakeCurrent(s.main, s.gl);
    if (theme_state().configured) {
        (void)take_posted_system_dark();
        use_imgui_style(theme_state().resolved_dark());
    }
    use_dialog_navigation();
    if (escape_closes_popups(s.main_input)) s.frames_to_run = std::max(s.frames_to_run, 1);
    if (s.main_pointer.take_frame()) s.frames_to_run = std::max(s.frames_to_run, FRAMES_AFTER_INPUT - 1);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    clamp_frame_delta();
    s.main_pointer.apply(ImGui::GetIO());
    s.take_access_activations(0);
    ImGui::NewFrame();
    if (app) app->update();
    ImGui::Render();
    s.settle(s.main_ctx);
    if (!s.play_described && s.play_visible) {
        SDL_HideWindow(s.play);
        s.play_visible = false;
        s.play_close_pending = false;
        // A window manager may leave another window in front; the library is where the user goes back to.
        SDL_RaiseWindow(s.main);
    }
    const PremulRgba clear = app ? app->clear_color() : App::default_clear_color();
    const ImVec4 clear_color(clear.r / 255.f, clear.g / 255.f, clear.b / 255.f, clear.a / 255.f);
    if (s.main_shown.differs(s.main, *ImGui::GetDrawData(), clear_color, *s.textures)) s.present_main(clear_color);
    // Everything drawn up to this frame has now been handed to GL and presented.
    s.textures->frame_rendered(s.serial);
    // Characters that appeared get their glyphs between frames, once a frame at most, so
    // no draw list ever points into an atlas that changed under it.
    ImGui::SetCurrentContext(s.main_ctx);
    if (rebuild_fonts_for_new_glyphs(ImGui::GetIO())) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        // Both windows draw from the new atlas texture.
        s.main_shown.forget();
        s.play_shown.forget();
        s.frames_to_run = std::max(s.frames_to_run, 1);
    }
    s.publish_access();
}

void NativeShell::Impl::present_main(ImVec4 clear_color) {
    Impl& s = *this;
    render_into(s.main, s.gl, ImGui::GetDrawData(), clear_color);
    if (s.capture) {
        SDL_GL_GetDrawableSize(s.main, &s.captured_w, &s.captured_h);
        s.captured.assign(size_t(s.captured_w) * size_t(s.captured_h) * 4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, s.captured_w, s.captured_h, GL_RGBA, GL_UNSIGNED_BYTE, s.captured.data());
        // GL rows run bottom-up.
        const size_t row = size_t(s.captured_w) * 4;
        for (int y = 0; y < s.captured_h / 2; ++y)
            std::swap_ranges(s.captured.begin() + y * row, s.captured.begin() + (y + 1) * row,
                             s.captured.begin() + (s.captured_h - 1 - y) * row);
    }
    s.swap(s.main, false);
    ++s.main_rendered;
}

void NativeShell::show_play_viewport(const ViewportDesc& desc, const std::function<void(ViewportFrame&)>& contents) {
    Impl& s = *impl_;
    s.play_described = true;
    if (s.play_drawn) return;  // once per frame
    s.play_drawn = true;
    const bool showing = !s.play_visible;
    if (!s.play) {
        s.last_desc = desc;
        if (!s.create_play_window()) return;
    }
    s.apply_desc(desc, showing);
    if (showing) {
        SDL_ShowWindow(s.play);
        // A window manager started after the program may map it behind the library window,
        // where it would take the keys unseen.
        SDL_RaiseWindow(s.play);
        s.play_visible = true;
        s.play_shown.forget();
        s.play_pending = FrameInput{};
        s.play_pointer.clear();
        // Clicks sent to an earlier play window's widgets after it went are not this one's.
        if (s.access) (void)s.access->take_activations(1);
    }
    s.play_input = std::move(s.play_pending);
    s.play_pending = FrameInput{};

    ImGuiContext* outer = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(s.main_ctx);
    // The shared atlas's first font is not the default text font; take the main window's.
    ImFont* default_font = ImGui::GetIO().FontDefault;
    ImGui::SetCurrentContext(s.play_ctx);
    ImGui::GetIO().FontDefault = default_font;
    if (theme_state().configured) use_imgui_style(true);
    use_dialog_navigation();
    escape_closes_popups(s.play_input);
    if (s.play_pointer.take_frame()) s.frames_to_run = std::max(s.frames_to_run, FRAMES_AFTER_INPUT - 1);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    clamp_frame_delta();
    s.play_pointer.apply(ImGui::GetIO());
    s.take_access_activations(1);
    ImGui::NewFrame();
    ViewportFrame frame;
    frame.imgui = s.play_ctx;
    frame.input = &s.play_input;
    frame.close_requested = s.play_close_pending;
    s.play_input.close_requested = s.play_close_pending;
    s.play_close_pending = false;
    int w = 0, h = 0;
    SDL_GetWindowSize(s.play, &w, &h);
    frame.inner_size = ImVec2(float(w), float(h));
    contents(frame);
    ImGui::Render();
    s.settle(s.play_ctx);
    if (s.play_shown.differs(s.play, *ImGui::GetDrawData(), ImVec4(0, 0, 0, 1), *s.textures)) {
        render_into(s.play, s.gl, ImGui::GetDrawData(), ImVec4(0, 0, 0, 1));
        s.swap(s.play, true);
        ++s.play_rendered;
    }
    SDL_GL_MakeCurrent(s.main, s.gl);
    ImGui::SetCurrentContext(outer);
}

bool NativeShell::play_window_visible() const { return impl_->play_visible; }

FrameInput& NativeShell::input(WindowId w) { return w == WindowId::Main ? impl_->main_input : impl_->play_input; }

SDL_Window* NativeShell::sdl_window(WindowId w) const { return w == WindowId::Main ? impl_->main : impl_->play; }

uint32_t NativeShell::window_id(WindowId w) const { return w == WindowId::Main ? impl_->main_id : impl_->play_id; }

ImGuiContext* NativeShell::imgui(WindowId w) const { return w == WindowId::Main ? impl_->main_ctx : impl_->play_ctx; }

TextureFactory& NativeShell::textures() { return *impl_->textures; }

uint64_t NativeShell::frame_serial() const { return impl_->serial; }
uint64_t NativeShell::wakeups() const { return impl_->wakeups; }
uint64_t NativeShell::wakeups_without_event() const { return impl_->empty_wakeups; }

uint64_t NativeShell::rendered_frames(WindowId w) const {
    return w == WindowId::Main ? impl_->main_rendered : impl_->play_rendered;
}

void NativeShell::set_capture(bool on) {
    impl_->capture = on;
    impl_->main_shown.forget();  // so the next frame is read back
}

const std::vector<unsigned char>& NativeShell::captured() const { return impl_->captured; }

int NativeShell::captured_width() const { return impl_->captured_w; }

int NativeShell::captured_height() const { return impl_->captured_h; }

NativeShell* current_shell() { return g_current_shell; }

FrameInput* frame_input(WindowId w) {
    if (w == WindowId::Main && g_main_input) return g_main_input;
    return g_current_shell ? &g_current_shell->input(w) : nullptr;
}

FrameInput* current_frame_input() {
    NativeShell* shell = current_shell();
    const bool play = shell && ImGui::GetCurrentContext() && shell->imgui(WindowId::Play) == ImGui::GetCurrentContext();
    return frame_input(play ? WindowId::Play : WindowId::Main);
}

ScopedMainInput::ScopedMainInput(FrameInput* input) : previous_(g_main_input) { g_main_input = input; }
ScopedMainInput::~ScopedMainInput() { g_main_input = previous_; }

void hold_off_screensaver(bool hold) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || hold == !SDL_IsScreenSaverEnabled()) return;
    if (hold)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

void show_play_viewport(const ViewportDesc& desc, const std::function<void(ViewportFrame&)>& contents) {
    if (g_current_shell) g_current_shell->show_play_viewport(desc, contents);
}

TextureFactory* texture_factory() { return g_current_shell ? &g_current_shell->textures() : nullptr; }

Result<Unit, std::string> run_native(const WindowOptions& options, const AppCreator& creator) {
    auto opened = NativeShell::open(options);
    if (!opened) return make_err(opened.error());
    std::unique_ptr<NativeShell> shell = std::move(opened.value());
    g_current_shell = shell.get();
    CreationContext ctx = shell->creation_context();
    std::unique_ptr<App> app = creator(ctx);
    while (shell->wait_and_dispatch(app.get())) shell->run_frame(app.get());
    app.reset();
    return Unit{};
}

}  // namespace velmoria::ui
