/*
 * Runs one frame of the play window in a fixed order: menu, mapper or Escape handling, then game
 * input and due emulator frames, then the texture upload, then drawing. The caller supplies hooks,
 * which play_state_hooks builds over the application's state; a present paused-close hook replaces
 * the whole sequence. PlaySession is the shared state: its paused flag steers each step, and its
 * texture carries the picture from one frame to the next.
 */
#include "ui/play/play_window.hpp"

#include <SDL_keyboard.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "libretro/hw_render.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/play/input_mapper.hpp"
#include "ui/play/pause_menu.hpp"
#include "ui/play/paused_close_modal.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

namespace {

using namespace std::chrono_literals;

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;
constexpr ImGuiWindowFlags REGION_FLAGS =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;

// Keys go to the game and the mapper, not to a widget that happens to hold the focus.
void release_keyboard_focus() {
    // ImGui has no public call for this, hence the internal context. An active text field is
    // dropped first, then the navigation target, so that arrows or Enter do not also work a widget
    // while the game reads them.
    ImGuiContext& g = *GImGui;
    if (g.IO.WantTextInput) ImGui::ClearActiveID();
    g.NavId = 0;
    g.NavDisableHighlight = true;
}

// The escape check of a frame that is neither paused nor mapping.
void escape_check(PlayScreenInput& in) {
    if (!in.frame.input || !in.frame.input->pressed(SDLK_ESCAPE)) return;
    in.play.pause();
    if (in.hooks.reset_pause_menu) in.hooks.reset_pause_menu();
}

// The texture lives as long as the session keeps it; dropping it hands it back to the
// factory, which deletes it once no frame can draw it.
std::shared_ptr<void> keep_texture(TextureHandle handle, TextureFactory* factory) {
    // The session holds the texture as shared_ptr<void>; the custom deleter keeps the real type
    // and the factory. The factory must therefore outlive every owner of the pointer.
    return std::shared_ptr<TextureHandle>(new TextureHandle(handle), [factory](TextureHandle* t) {
        factory->release(*t);
        delete t;
    });
}

TextureHandle display_texture(const core::PlaySession& play) {
    const auto* tex = static_cast<const TextureHandle*>(play.display_texture.get());
    // A session without a texture yields an empty handle, which the panel tests to choose the
    // waiting text.
    return tex ? *tex : TextureHandle{};
}

void upload_picture(PlayScreenInput& in) {
    core::PlaySession& play = in.play;
    // Empty pixels mean there is nothing new to upload, so the existing texture stays on screen.
    if (!play.session || !in.textures || play.session->pixels.empty()) return;
    core::EmulatorHandle& handle = *play.session;
    // The pixels are taken out of the session and its buffer is left empty, so one picture is
    // uploaded once and not again on each repaint.
    const std::vector<uint32_t> pixels = std::move(handle.pixels);
    handle.pixels.clear();
    // An OpenGL core has just drawn on this thread.
    if (play.gl_context) libretro::reset_gl_state(*play.gl_context);
    const std::span<const unsigned char> rgba(reinterpret_cast<const unsigned char*>(pixels.data()),
                                              pixels.size() * sizeof(uint32_t));
    const int w = int(handle.width), h = int(handle.height);
    // An existing texture is refilled in place, so its owner stays the same; only the first
    // picture creates one. If creation fails, the pointer stays empty and the next picture tries
    // again.
    if (auto* tex = static_cast<TextureHandle*>(play.display_texture.get())) {
        in.textures->replace(*tex, w, h, rgba);
        return;
    }
    if (TextureHandle created = in.textures->create(w, h, rgba, TextureFilter::Nearest))
        play.display_texture = keep_texture(created, in.textures);
}

void waiting_panel(ImVec2 avail) {
    ImGui::BeginChild("##velmoria_waiting", avail, false, REGION_FLAGS);
    const ImVec2 text = ImGui::CalcTextSize(WAITING_FOR_FRAME_TEXT.data(),
                                            WAITING_FOR_FRAME_TEXT.data() + WAITING_FOR_FRAME_TEXT.size());
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (avail.x - text.x) / 2), std::max(0.0f, (avail.y - text.y) / 2)));
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(current_palette().text_secondary));
    ImGui::TextUnformatted(WAITING_FOR_FRAME_TEXT.data(), WAITING_FOR_FRAME_TEXT.data() + WAITING_FOR_FRAME_TEXT.size());
    ImGui::PopStyleColor();
    access_record_last_item(AccessRole::Label, WAITING_FOR_FRAME_TEXT);
    ImGui::EndChild();
}

// The picture without an overlay.
bool draw_picture(const PlayPicture& picture) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(picture.fitted_size);
    ImGui::GetWindowDrawList()->AddImage(picture.texture.im_id(), min,
                                         ImVec2(min.x + picture.fitted_size.x, min.y + picture.fitted_size.y));
    return false;
}

// Fit and draw, or the waiting text; returns the close request of a clicked pause item.
bool play_central_panel(PlayScreenInput& in) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Taken before the child region opens, so the overlay gets the whole panel and not just the
    // fitted picture.
    const ImVec2 area_min = ImGui::GetCursorScreenPos();
    const ImVec2 area_max(area_min.x + avail.x, area_min.y + avail.y);
    const TextureHandle texture = display_texture(in.play);
    if (!texture) {
        waiting_panel(avail);
        return false;
    }
    // The session's display size sets the aspect, which may differ from the texture's pixel size;
    // the texture's own size serves once the session is gone.
    const ImVec2 source = in.play.session
                              ? ImVec2(in.play.session->display_width, in.play.session->display_height)
                              : texture.size();
    PlayPicture picture{fit_picture(source, avail), texture, area_min, area_max};
    ImGui::BeginChild("##velmoria_frame", avail, false, REGION_FLAGS);
    // Centres the picture in the child's local coordinates; the lower bound of 0 keeps a picture
    // larger than the panel from starting outside it.
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, (avail.x - picture.fitted_size.x) / 2),
                               std::max(0.0f, (avail.y - picture.fitted_size.y) / 2)));
    const bool close = in.hooks.overlay ? in.hooks.overlay(picture) : draw_picture(picture);
    ImGui::EndChild();
    return close;
}

}  // namespace

bool imgui_key_down(int32_t sdl_keycode) {
    const SDL_Scancode code = SDL_GetScancodeFromKey(sdl_keycode);
    const ImGuiIO& io = ImGui::GetIO();
    // KeysDown is indexed by scan code here, so the key code is translated first; an unknown key
    // or one past the array counts as not held.
    return code > SDL_SCANCODE_UNKNOWN && size_t(code) < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[code];
}

ImVec2 fit_picture(ImVec2 source, ImVec2 avail) {
    if (source.x <= 0 || source.y <= 0 || avail.x <= 0 || avail.y <= 0) return source;
    // The smaller ratio wins so that both sides fit: 256 by 224 in 1280 by 720 gives ratios of 5
    // and about 3.21, hence about 823 by 720.
    const float scale = std::min(avail.x / source.x, avail.y / source.y);
    return ImVec2(source.x * scale, source.y * scale);
}

// The lambdas hold references to the three state objects and the raw input pointer, so all of them
// must outlive the hooks. Whether the modal and mapper hooks exist is settled here, so the hooks
// must be built again when that state changes.
PlayScreenHooks play_state_hooks(core::PlaySession& play, PauseMenuState& menu, PlayOverlayState& overlay,
                                 FrameInput* input) {
    PlayScreenHooks hooks;
    if (overlay.save_failed) hooks.paused_close = [&play, &overlay] { return paused_close_frame(play, overlay); };
    hooks.pause_navigation = [&play, &menu, &overlay, input] {
        const bool resume_point = play.has_resume_point();
        const uint16_t pads = play.gamepads ? play.gamepads->any_pad_buttons() : 0;
        // The keyboard is asked first; the pad is consulted only when no item came from it, so at
        // most one action runs per frame.
        PauseMenuItem item = input ? pause_menu_keyboard_nav(menu, *input, resume_point) : PauseMenuItem::None;
        if (item == PauseMenuItem::None) item = pause_menu_pad_nav(menu, pads, resume_point);
        return item != PauseMenuItem::None && run_pause_action(play, menu, overlay, item);
    };
    hooks.reset_pause_menu = [&menu] { menu = PauseMenuState{}; };
    if (overlay.mapper && input)
        hooks.mapper_step = [&play, &menu, &overlay, input] {
            mapper_capture_step(play, menu, overlay, *input, imgui_key_down);
        };
    return hooks;
}

PlayScreenOutcome show_play_screen(PlayScreenInput& in) {
    core::PlaySession& play = in.play;
    PlayScreenOutcome outcome;
    release_keyboard_focus();

    if (in.hooks.paused_close) {
        // Its own close button does nothing while the modal is up.
        outcome.close_requested = in.hooks.paused_close();
        request_repaint_after(100ms);
        return outcome;
    }

    bool close = false;
    // Read before any hook runs, so an Escape that pauses the game in this frame is not also taken
    // by the pause menu's navigation.
    const bool paused = play.session && play.session->paused;
    if (in.hooks.mapper_step) {
        in.hooks.mapper_step();
        request_repaint_after(16ms);
    } else if (paused) {
        if (in.hooks.pause_navigation) close = in.hooks.pause_navigation();
        request_repaint_after(16ms);
    } else {
        escape_check(in);
    }

    // Read again, because the step above may have paused or resumed the game: a fresh pause runs
    // no further frames, and a resumed game starts at once.
    if (play.session && play.session->paused) {
        // Clears the ports so that a button held at the moment of pausing does not stay pressed in
        // the session.
        for (libretro::PortState& port : play.session->input.ports) port = libretro::PortState{};
    } else {
        // Input is read before the due frames run, so they see this frame's keys.
        play.read_player_input(in.key_down ? in.key_down : imgui_key_down);
        play.run_due_frames();
        request_repaint();
    }

    // Follows the emulator frames and precedes drawing, so a new picture shows without a frame's
    // delay.
    upload_picture(in);

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##velmoria_play", nullptr, PANEL_FLAGS);
    // Begin has already taken the window's padding, border, rounding and colour; popping now keeps
    // them from reaching the child regions and overlays.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    if (play_central_panel(in)) close = true;
    ImGui::End();

    outcome.close_requested = close || in.frame.close_requested;
    if (in.frame.inner_size.x > 0 && in.frame.inner_size.y > 0) outcome.inner_size = in.frame.inner_size;
    return outcome;
}

PlayScreenOutcome play_window_contents(PlayScreenInput& in) {
    // The theme holds until this object leaves scope, so it must live through the whole call.
    ScopedTheme dark(true);
    return show_play_screen(in);
}

}  // namespace velmoria::ui
