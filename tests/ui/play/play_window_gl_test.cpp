// The play window for real under Xvfb: a test core runs on its worker thread, its
// picture lands in a GL texture, a key pressed in the play window reaches the core,
// Escape pauses, the real pointer moves the pause menu's highlight and brings the title
// banner back, and the launch overlay cancels on Escape in the same native window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "audio/engine.hpp"
#include "core/emulator.hpp"
#include "core/play_session.hpp"
#include "rom_manager/title.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "ui/gl_shell.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/play/launch_overlay.hpp"
#include "ui/play/pause_menu.hpp"
#include "ui/play/play_overlay.hpp"
#include "ui/play/play_window.hpp"
#include "ui/toolkit/repaint.hpp"

// After the program's own GL declarations.
#include <SDL_opengl.h>

using namespace velmoria;
using namespace velmoria::ui;
using namespace std::chrono_literals;
using core::EmulatorHandle;
using core::Instant;

namespace {

// Offers no output device, so the sessions run without sound hardware.
struct NoAudio final : audio::AudioService {
    std::unique_ptr<audio::OutputDevice> default_output_device() override { return nullptr; }
};

// The launch function handed to the worker. The audio service is static so that a reference to it
// stays valid after this call returns.
core::LaunchResult quiet_launch(core::LaunchRequest request, const std::atomic<bool>& cancel) {
    static NoAudio none;
    return core::launch_session(std::move(request), nullptr, cancel, none);
}

rom_manager::RomEntry quest(const std::filesystem::path& file) {
    rom_manager::RomEntry g;
    g.id = "0a1b2c";
    g.title = "Quest, The (USA)";
    g.path = file;
    g.system = rom_manager::System::Nes;
    return g;
}

// The trace core on its worker: each frame's first pixel counts the frames, the second
// holds port 0's B button.
EmulatorHandle start_trace(const test_support::TempDir& dir, const rom_manager::RomEntry& game) {
    // Waits until the worker has answered that the core started or failed. Errors are thrown
    // because gtest's ASSERT macros need a void function; gtest turns the exception into a test
    // failure.
    core::LaunchRequest request;
    request.game = game;
    request.cores_folder = VELMORIA_TEST_CORE_DIR;
    request.bios_folder = dir / "bios";
    request.saves_folder = dir / "saves";
    request.resume_store = ResumeStore{dir.path(), dir / "states"};
    request.core_name = "worker_trace_libretro";
    auto started = core::start_emulator_worker(request, quiet_launch);
    if (!started) throw std::runtime_error(core::launch_error_text(started.error()));
    core::WorkerLaunch launch = std::move(started.value());
    auto got = launch.reply.recv();
    // There are two layers of failure: no reply may arrive, or the reply may itself hold an error.
    // The status is tested first, so the value is read only when one was received.
    if (got.status != RecvStatus::Value || !*got.value) throw std::runtime_error("the trace core did not start");
    return core::make_emulator_handle(std::move(got.value->value()), std::move(launch.link));
}

// What the shell draws in each frame. The launch overlay takes precedence over a session, and with
// neither set no play viewport is shown. Each frame leaves its result in outcome or launch_cancel
// for the test to read.
class PlayApp : public App {
public:
    // Not owned: it points into the fixture's optional session.
    core::PlaySession* play = nullptr;
    std::optional<rom_manager::RomEntry> launching;
    PlayScreenOutcome outcome;
    bool launch_cancel = false;
    int resets = 0;
    // With the pause menu and the title banner drawn over the picture, as the program does.
    bool with_overlay = false;
    PauseMenuState menu;
    PlayOverlayState overlay;

    void update() override {
        if (launching) {
            show_play_viewport(ViewportDesc{"Quest — Velmoria Beta", ImVec2(440, 360), ImVec2(440, 360)},
                               [&](ViewportFrame& f) { launch_cancel = show_launch_overlay(*launching, f); });
            return;
        }
        if (!play) return;
        show_play_viewport(ViewportDesc{"Quest — Velmoria Beta", ImVec2(400, 300), ImVec2(100, 50)},
                           [&](ViewportFrame& f) {
                               PlayScreenHooks hooks;
                               if (with_overlay) {
                                   // The overlay hook is then replaced by one that draws the menu
                                   // and drops the item chosen there, so the tests watch
                                   // menu.selected instead of an action.
                                   hooks = play_state_hooks(*play, menu, overlay, f.input);
                                   hooks.overlay = [&](const PlayPicture& picture) {
                                       PauseMenuItem chosen = PauseMenuItem::None;
                                       show_play_overlay(picture.fitted_size, picture.texture, overlay,
                                                         picture.area_min, picture.area_max, *play, menu, chosen);
                                       return false;
                                   };
                               }
                               // Set after play_state_hooks so that it replaces any reset hook
                               // from there. It only counts the calls and leaves the menu's
                               // selected row as it was.
                               hooks.reset_pause_menu = [&] { ++resets; };
                               PlayScreenInput in{*play, f, texture_factory(), hooks, {}};
                               outcome = play_window_contents(in);
                           });
    }
};

// Gives each test its own shell, data folder and clock. A test first sets what the app shows and
// runs a frame to open the play window; only then can it send keys or move the pointer there.
class PlayWindowGl : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves out the test body, but TearDown still runs; play and shell are then
        // empty and resetting them does nothing.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
        auto opened = ui::testing::open_themed_shell();
        ASSERT_TRUE(opened) << opened.error();
        shell = std::move(opened.value());
    }
    void TearDown() override {
        play.reset();  // its texture goes back to the shell's factory first
        shell.reset();
    }
    void frame() {
        // The repaint request keeps the wait from blocking when no event is queued. Events are
        // dispatched before drawing, so a key pushed earlier counts in this frame.
        request_repaint();
        ASSERT_TRUE(shell->wait_and_dispatch(&app));
        shell->run_frame(&app);
    }
    // Only queues the event; the next frame() delivers it. The event carries the play window's id,
    // so that window must already be open. Zeroing the event leaves it without modifiers or
    // repeat.
    void key(Uint32 type, SDL_Scancode code, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = shell->window_id(WindowId::Play);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        e.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // Each reading of the clock is a little more than one core frame later.
    void start_quest() {
        const auto game = quest(dir / "roms" / "quest.bin");
        test_support::write_file(game.path, std::string(512, 'Z'));
        play.emplace(core::PlaySession::for_data_folder(dir.path(), dir / "cores", dir / "bios", [this] {
            now += 17ms;
            return now;
        }));
        play->begin_play_session(game, start_trace(dir, game));
        // Stays valid until play is reset or emplaced again.
        app.play = &*play;
    }
    // The real X pointer to a point of the play window, so SDL sees motion as from a mouse.
    void move_pointer(ImVec2 local) {
        // The X pointer needs screen coordinates: with the window at (50, 60), a local (100, 100)
        // becomes (150, 160). The motion comes back through the X server, so callers run several
        // frames afterwards.
        int x = 0, y = 0;
        SDL_GetWindowPosition(shell->sdl_window(WindowId::Play), &x, &y);
        auto moved = test_support::run_program({"xdotool", "mousemove", std::to_string(x + int(local.x)),
                                                std::to_string(y + int(local.y))});
        ASSERT_EQ(moved.status, 0) << moved.err;
    }
    // What the play window's last frame recorded for accessibility.
    std::optional<AccessNode> play_node(AccessRole role, std::string_view name) {
        // Each native window has its own ImGui context and the lookup reads the current one, so
        // the caller's context is put back afterwards. The node is returned as a copy, so it can
        // be used after later frames.
        ImGuiContext* outer = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(shell->imgui(WindowId::Play));
        std::optional<AccessNode> found;
        if (const AccessNode* n = access_find(role, name)) found = *n;
        ImGui::SetCurrentContext(outer);
        return found;
    }
    ImVec2 play_node_centre(AccessRole role, std::string_view name) {
        auto n = play_node(role, name);
        // ASSERT cannot be used in a function that returns a value, so a missing node is reported
        // here and a point outside the window is returned.
        EXPECT_TRUE(n) << name;
        return n ? n->centre() : ImVec2(-1, -1);
    }
    // The texture's pixels, read back from GL.
    std::vector<unsigned char> texture_pixels() {
        const auto* tex = static_cast<const TextureHandle*>(play->display_texture.get());
        // Without a display texture the result is empty, which the caller's size check catches.
        if (!tex) return {};
        std::vector<unsigned char> px(size_t(tex->width) * tex->height * 4);
        glBindTexture(GL_TEXTURE_2D, tex->id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }

    // Declared first and so destroyed last, after the session and the shell.
    test_support::TempDir dir{"velmoria-playwin-gl"};
    Instant now = Instant{} + 1000h;
    std::unique_ptr<NativeShell> shell;
    std::optional<core::PlaySession> play;
    PlayApp app;
};

}  // namespace

TEST_F(PlayWindowGl, TraceCorePlaysInTheWindowAndHearsItsKeys) {
    start_quest();

    frame();
    ASSERT_TRUE(shell->play_window_visible());
    ASSERT_TRUE(app.outcome.inner_size);
    EXPECT_EQ(app.outcome.inner_size->x, 400);
    EXPECT_EQ(app.outcome.inner_size->y, 300);
    std::vector<unsigned char> px = texture_pixels();
    // 32 pixels of 4 bytes make 128. Byte 2 of a pixel is its blue channel, so px[2] is the frame
    // count and px[4 + 2] the state of B.
    ASSERT_EQ(px.size(), 8u * 4 * 4);
    EXPECT_EQ(px[4 + 2], 0);  // B not held
    const unsigned char frames_before = px[2];

    key(SDL_KEYDOWN, SDL_SCANCODE_Z, SDLK_z);  // B on the keyboard
    // The core answers on its own thread, so a second frame gives the picture made with the key
    // held time to reach the texture.
    frame();
    frame();
    px = texture_pixels();
    EXPECT_EQ(px[4 + 2], 1) << "the key reached the core";
    EXPECT_GT(px[2], frames_before);
    key(SDL_KEYUP, SDL_SCANCODE_Z, SDLK_z);
    frame();
    frame();
    EXPECT_EQ(texture_pixels()[4 + 2], 0);

    key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_TRUE(play->session->paused);
    EXPECT_EQ(play->status, "Paused");
    EXPECT_EQ(app.resets, 1);
    const unsigned char paused_at = texture_pixels()[2];
    frame();
    frame();
    EXPECT_EQ(texture_pixels()[2], paused_at);  // no core frames while paused

    // The window's close button asks to close.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = shell->window_id(WindowId::Play);
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    frame();
    EXPECT_TRUE(app.outcome.close_requested);
    play->stop_session();
    // Stopping the session has to hand its texture back while the shell is still alive.
    EXPECT_EQ(shell->textures().live(), 0u);
}

TEST_F(PlayWindowGl, LaunchOverlayCancelsOnEscapeInItsWindow) {
    // No session is started: the overlay draws from the entry alone.
    app.launching = quest("/games/quest.nes");
    frame();
    ASSERT_TRUE(shell->play_window_visible());
    EXPECT_FALSE(app.launch_cancel);
    key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    frame();
    EXPECT_TRUE(app.launch_cancel);
    // A cancel lasts one frame: without a new Escape the next frame overwrites launch_cancel with
    // false.
    frame();
    EXPECT_FALSE(app.launch_cancel);
}

TEST_F(PlayWindowGl, PointerMotionMovesThePauseHighlightAndAStillPointerKeepsTheKeysChoice) {
    start_quest();
    app.with_overlay = true;
    frame();
    key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    // The first frame handles Escape and pauses; the second lets the menu be drawn so that its
    // rows can be looked up.
    frame();
    frame();
    ASSERT_TRUE(play->session->paused);
    EXPECT_EQ(app.menu.selected, 0u);
    const ImVec2 restart = play_node_centre(AccessRole::Button, "Restart");
    const ImVec2 map = play_node_centre(AccessRole::Button, "Map controls\u2026");

    move_pointer(map);
    for (int i = 0; i < 3; ++i) frame();
    // Without a resume point the rows are Resume 0, Save resume point 1, Map controls 2, Restart 3
    // and Exit to library 4.
    EXPECT_EQ(app.menu.selected, 2u) << "hovering a row selects it";
    move_pointer(restart);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(app.menu.selected, 3u);

    // The pointer rests on "Restart" while the keys move on.
    key(SDL_KEYDOWN, SDL_SCANCODE_DOWN, SDLK_DOWN);
    // The extra frames matter: if hovering selected its row anew in every frame, the choice would
    // fall back to row 3.
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(app.menu.selected, 4u) << "a still pointer leaves the keyboard's choice alone";
    key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP);
    // A frame between the presses is needed because several presses of one key in a frame move one
    // row. This way the choice goes from 4 to 3 to 2.
    frame();
    key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(app.menu.selected, 2u);
    play->stop_session();
}

TEST_F(PlayWindowGl, PointerMotionBringsTheTitleBannerBack) {
    start_quest();
    app.with_overlay = true;
    // The game started long ago: the banner has gone.
    app.overlay.banner_started_at = -1000.0;
    const std::string title = rom_manager::display_title(play->game->title);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(play_node(AccessRole::Label, title));

    // Two different points ensure real motion even if the pointer already rested on one of them.
    move_pointer(ImVec2(100, 100));
    move_pointer(ImVec2(120, 110));
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_TRUE(play_node(AccessRole::Label, title)) << "the banner shows again when the pointer moves";
    play->stop_session();
}
