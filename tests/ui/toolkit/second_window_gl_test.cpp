// The shell under Xvfb: the play window with its own ImGui context on the one GL
// context, events routed by window id, close requests, repaints and textures.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>
#include <imgui.h>

#include <algorithm>
#include <thread>

#include "support/run_program.hpp"
#include "support/x11.hpp"
#include "ui/gl_shell.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;

namespace {

// Records what the shell delivers so that tests can compare it afterwards: key presses per window,
// controller events, play-window frames and close requests. The fixture below owns one shell and
// one of these apps; a test sets fields here, runs frames, then reads the counters or the captured
// pixels. The logs grow from frame to frame and are emptied only where a test does it.
class TestApp : public App {
public:
    bool show_play = false;
    int updates = 0, play_frames = 0, play_closes = 0;
    std::vector<int> main_keys, play_keys;
    std::vector<std::pair<Uint32, Sint32>> device_events;
    // Input is still counted and logged when this is set, but neither the main panel nor the play
    // viewport is drawn.
    bool draw_nothing = false;
    ImGuiContext* play_ctx = nullptr;
    ImFont* play_font = nullptr;
    ViewportDesc play_desc{"Play test", ImVec2(400, 300), ImVec2(200, 150)};

    void update() override {
        ++updates;
        for (const KeyPress& k : frame_input(WindowId::Main)->keys) main_keys.push_back(k.keycode);
        for (const SDL_Event& e : frame_input(WindowId::Main)->device_events)
            device_events.emplace_back(e.type, e.cdevice.which);
        if (draw_nothing) return;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        {
            ScopedFont big(PROPORTIONAL_FAMILY, 30);
            ImGui::TextUnformatted("Velmoria main window text");
        }
        ImGui::End();
        if (!show_play) return;
        // The play window lives only as long as each update asks for it. A test hides it by
        // clearing show_play, and play_frames then stands still because this callback no longer
        // runs.
        show_play_viewport(play_desc, [&](ViewportFrame& f) {
            ++play_frames;
            play_ctx = f.imgui;
            play_font = ImGui::GetFont();
            // Adds 0 or 1, so this counts the frames that reported a close request, not the close
            // events that were sent.
            play_closes += f.close_requested;
            for (const KeyPress& k : f.input->keys) play_keys.push_back(k.keycode);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("play", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::TextUnformatted("Play window text");
            secondary_button("Resume");
            ImGui::End();
        });
    }
};

// Pixels of the top-left text area that are not the panel colour.
int ink_pixels(const NativeShell& shell) {
    const auto& px = shell.captured();
    const int w = shell.captured_width();
    // Without a captured frame there is nothing to index, and the count is 0.
    if (px.empty()) return 0;
    // The reference is the pixel at (700, 60), right of and below the scanned area, at four bytes
    // a pixel. The capture must therefore be wider than 700 and taller than 60 pixels.
    const unsigned char* bg = &px[(size_t(60) * w + 700) * 4];  // empty panel
    int n = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 450; ++x) {
            const unsigned char* p = &px[(size_t(y) * w + x) * 4];
            // The three channel differences are summed and alpha is ignored. Against a background
            // of 12,12,12 a pixel of 32,32,32 sums to exactly 60 and is not counted, while
            // 33,33,33 sums to 63 and is. Faint glyph edges thus stay out of the count.
            if (std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60) ++n;
        }
    return n;
}

// GoogleTest builds a new fixture for each test, so no test sees another's shell or logs. A skip
// or a failed assertion in SetUp keeps the test body from running, so bodies may use the shell
// without a null check.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
        auto opened = velmoria::ui::testing::open_themed_shell();
        ASSERT_TRUE(opened) << opened.error();
        shell = std::move(opened.value());
    }
    void frame() {
        // The repaint is requested before the wait, so that the wait has a reason to return even
        // when no input is queued. Only then is the frame run, with the events that were just
        // dispatched.
        request_repaint();
        ASSERT_TRUE(shell->wait_and_dispatch(&app));
        shell->run_frame(&app);
    }
    // SDL copies the event into its queue, so a caller may change and push the same struct again.
    // A result of 0 would mean an event filter dropped it.
    void push_event(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    std::unique_ptr<NativeShell> shell;
    TestApp app;
};

}  // namespace

TEST_F(Shell, PlayWindowLeavesTheMainWindowTextIntact) {
    // Capture has to be on before the frames run, as ink_pixels reads the captured frame.
    shell->set_capture(true);
    for (int i = 0; i < 3; ++i) frame();
    // The baseline for the later comparisons, which ask for exactly the same count: a single glyph
    // lost or damaged by the second context would change it.
    const int before = ink_pixels(*shell);
    EXPECT_GT(before, 300) << "the main window shows its text";

    app.show_play = true;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(shell->play_window_visible());
    EXPECT_EQ(app.play_frames, 3);
    ASSERT_NE(app.play_ctx, nullptr);
    EXPECT_NE(app.play_ctx, shell->imgui(WindowId::Main));
    // Its stock text is body text, like the main window's.
    EXPECT_EQ(app.play_font, font_for(PROPORTIONAL_FAMILY, 15.5f));
    EXPECT_EQ(SDL_GetWindowFlags(shell->sdl_window(WindowId::Play)) & SDL_WINDOW_SHOWN, Uint32(SDL_WINDOW_SHOWN));
    int w = 0, h = 0;
    SDL_GetWindowSize(shell->sdl_window(WindowId::Play), &w, &h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);

    app.show_play = false;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(shell->play_window_visible());
    // Still 3, although three more frames ran: the callback was not called while the window was
    // hidden.
    EXPECT_EQ(app.play_frames, 3);
    EXPECT_EQ(ink_pixels(*shell), before);

    // Shown again: the same window and context, still with intact text in both.
    ImGuiContext* first = app.play_ctx;
    app.show_play = true;
    frame();
    EXPECT_EQ(app.play_ctx, first);
    app.show_play = false;
    frame();
    frame();
    EXPECT_EQ(ink_pixels(*shell), before);
}

// Whatever lies above it, the play window comes to the front each time it is shown, and the
// main window when the play window goes.
TEST_F(Shell, ThePlayWindowIsRaisedWhenShownAndTheMainWindowWhenItGoes) {
    // Both the process id and the anchored title must match, which keeps out windows of other
    // programs on the shared screen. If several ids are printed, stoul stops at the first line
    // break and takes the first one; no match gives 0.
    const auto x_id = [&](WindowId w) {
        const std::string name = w == WindowId::Main ? "^Velmoria Beta$" : "^Play test$";
        const auto found = velmoria::test_support::run_program(
            {"xdotool", "search", "--all", "--pid", std::to_string(getpid()), "--name", name});
        return found.out.empty() ? 0ul : std::stoul(found.out);
    };
    // True once `upper` lies above `lower` in the screen's stacking order.
    const auto above = [&](WindowId upper, WindowId lower) {
        // Stacking changes arrive asynchronously from the X server, so the order is polled, and
        // the ids looked up anew, for up to ten seconds.
        return velmoria::test_support::wait_until(
            [&] {
                const std::vector<unsigned long> order = velmoria::test_support::x_stacking_order();
                const auto u = std::find(order.begin(), order.end(), x_id(upper));
                const auto l = std::find(order.begin(), order.end(), x_id(lower));
                // A later place in the list is higher on the screen: in {main, play}, play is on
                // top. Both end checks are needed, because a missing upper window would give
                // end(), which compares greater than any found position.
                return u != order.end() && l != order.end() && u > l;
            },
            std::chrono::seconds(10));
    };
    app.show_play = true;
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_NE(x_id(WindowId::Play), 0ul);
    EXPECT_TRUE(above(WindowId::Play, WindowId::Main));
    app.show_play = false;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(above(WindowId::Main, WindowId::Play));
    SDL_RaiseWindow(shell->sdl_window(WindowId::Main));  // as another program coming to the front would
    // The window was already raised once, so this second showing proves that raising happens on
    // every showing and not just the first.
    app.show_play = true;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(above(WindowId::Play, WindowId::Main));
}

TEST_F(Shell, PlayWindowLargerThanTheScreenOpensInsideIt) {
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    // Three times a 4:3 picture plus its frame (1936 × 1448 for 640 × 480 on a 1280 × 1024
    // screen), always larger than the screen.
    const float picture_w = std::max(640.0f, float(usable.w)), picture_h = picture_w * 3 / 4;
    // With a usable width of 1280 the picture is 1280 × 960, so 3856 × 2888 is asked for. The last
    // pair, 16 × 8, is the frame around the picture, which does not scale with it.
    app.play_desc = ViewportDesc{"Play test", ImVec2(3 * picture_w + 16, 3 * picture_h + 8),
                                 ImVec2(picture_w / 2 + 16, picture_h / 2 + 8), ImVec2(16, 8)};
    app.show_play = true;
    for (int i = 0; i < 3; ++i) frame();
    SDL_Window* play = shell->sdl_window(WindowId::Play);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(play, &w, &h);
    SDL_GetWindowPosition(play, &x, &y);
    EXPECT_LE(w, usable.w);
    EXPECT_LE(h, usable.h);
    EXPECT_GE(x, usable.x);
    EXPECT_GE(y, usable.y);
    EXPECT_LE(x + w, usable.x + usable.w);
    EXPECT_LE(y + h, usable.y + usable.h);
    // The frame is taken off before the ratio is checked. A window 1280 wide leaves 1264 for the
    // picture, which needs 948 in height, or 956 with the frame. The tolerance absorbs rounding to
    // whole pixels.
    EXPECT_NEAR(double(w - 16) / double(h - 8), 4.0 / 3.0, 0.01);
    EXPECT_TRUE(w == usable.w || h == usable.h) << w << "x" << h << " fills one side of the screen";
}

TEST_F(Shell, EventsGoToTheWindowTheyCarry) {
    app.show_play = true;
    frame();
    frame();
    const Uint32 play_id = shell->window_id(WindowId::Play);
    const Uint32 main_id = shell->window_id(WindowId::Main);
    ASSERT_NE(play_id, 0u);
    // The logs accumulate, so anything received during start-up is dropped before the exact
    // comparisons.
    app.main_keys.clear();
    app.play_keys.clear();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = play_id;
    key.key.keysym.sym = SDLK_ESCAPE;
    key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    push_event(key);
    key.key.windowID = main_id;
    key.key.keysym.sym = SDLK_F5;
    key.key.keysym.scancode = SDL_SCANCODE_F5;
    push_event(key);
    frame();
    EXPECT_EQ(app.play_keys, std::vector<int>{SDLK_ESCAPE});
    EXPECT_EQ(app.main_keys, std::vector<int>{SDLK_F5});
    frame();
    EXPECT_EQ(app.play_keys.size(), 1u) << "a frame's key log holds only that frame's presses";

    // Closing the play window is its own request, reported once; the main window stays.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = play_id;
    push_event(close);
    // Two close events before one frame collapse into a single request, and the second frame below
    // shows that it is not reported again.
    push_event(close);
    frame();
    frame();
    EXPECT_EQ(app.play_closes, 1);
}

TEST_F(Shell, KeyLogConsumption) {
    FrameInput in;
    in.keys = {KeyPress{0, SDLK_ESCAPE, KMOD_LSHIFT, false, false}, KeyPress{0, SDLK_ESCAPE, 0, false, false}};
    EXPECT_TRUE(in.pressed(SDLK_ESCAPE));
    // By default a press with a modifier is passed over, so this takes the plain second entry and
    // leaves the one with Shift. Passing false, as below, accepts that one too.
    EXPECT_TRUE(in.consume_key(SDLK_ESCAPE));
    EXPECT_FALSE(in.consume_key(SDLK_ESCAPE)) << "the modified press does not count";
    EXPECT_TRUE(in.consume_key(SDLK_ESCAPE, false));
    EXPECT_FALSE(in.consume_key(SDLK_ESCAPE, false));
    EXPECT_FALSE(in.pressed(SDLK_ESCAPE)) << "a consumed press is gone for everything after its consumer";
}

TEST_F(Shell, RepaintFromAnotherThreadRunsAFrame) {
    for (int i = 0; i < 4; ++i) frame();
    // Let the start-up window events settle.
    for (int i = 0; i < 4; ++i) {
        // The helper frame() is not used here or below, since it requests a repaint itself and
        // would hide whether the thread's request worked.
        ASSERT_TRUE(shell->wait_and_dispatch(&app));
        shell->run_frame(&app);
    }
    const int before = app.updates;
    std::thread([] { request_repaint_after(std::chrono::milliseconds(20)); }).join();
    // A wait may also return for some other event without an update, hence a few attempts.
    for (int i = 0; i < 3 && app.updates == before; ++i) {
        ASSERT_TRUE(shell->wait_and_dispatch(&app));
        shell->run_frame(&app);
    }
    EXPECT_GT(app.updates, before);
}

TEST_F(Shell, ReleasedTexturesOutliveTheFrameThatDrewThem) {
    frame();
    TextureFactory& tf = shell->textures();
    std::vector<unsigned char> px(4 * 4 * 4, 200);
    TextureHandle t = tf.create(4, 4, px, TextureFilter::Nearest);
    ASSERT_TRUE(t);
    // A 2 × 2 texture needs 2 × 2 × 4 = 16 bytes, and the handle is updated in place.
    EXPECT_TRUE(tf.replace(t, 2, 2, std::span(px).first(16)));
    EXPECT_EQ(t.width, 2);
    tf.release(t);
    EXPECT_FALSE(t);
    // The handle is emptied at once, but the texture stays queued until a frame has rendered,
    // since draw commands may still refer to it.
    EXPECT_EQ(tf.pending_deletions(), 1u);
    frame();
    EXPECT_EQ(tf.pending_deletions(), 0u);
}

TEST_F(Shell, ControllerDeviceEventsReachTheMainWindowInput) {
    frame();
    SDL_Event added{};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = 3;
    push_event(added);
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 7;
    push_event(removed);
    frame();
    const std::vector<std::pair<Uint32, Sint32>> expected{{SDL_CONTROLLERDEVICEADDED, 3},
                                                          {SDL_CONTROLLERDEVICEREMOVED, 7}};
    EXPECT_EQ(app.device_events, expected);
    // The app's log never shrinks, so an unchanged list after another frame means no event was
    // delivered twice.
    frame();
    EXPECT_EQ(app.device_events, expected) << "each event is handed over once";
}

TEST_F(Shell, UndrawnWindowShowsTheClearColour) {
    app.draw_nothing = true;
    shell->set_capture(true);
    frame();
    frame();
    ASSERT_FALSE(shell->captured().empty());
    const PremulRgba c = App::default_clear_color();
    EXPECT_EQ(c, premultiply(Rgba{12, 12, 12, 180}));
    // Samples the point (100, 100). Colours are compared premultiplied, and alpha is left out.
    const unsigned char* px = &shell->captured()[(size_t(100) * shell->captured_width() + 100) * 4];
    EXPECT_EQ(px[0], c.r);
    EXPECT_EQ(px[1], c.g);
    EXPECT_EQ(px[2], c.b);
}

// The desktop may blank the screen over the library; only a hold asks it not to.
TEST_F(Shell, TheScreensaverIsAllowedUntilHeldOff) {
    frame();
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    hold_off_screensaver(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    hold_off_screensaver(true);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    // Holds do not nest: one call with false ends the hold even after two with true.
    hold_off_screensaver(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}
