// The shell under Xvfb renders and swaps a frame only when it would change the picture:
// a tick that draws the same is skipped, while a changed colour, a texture's new pixels,
// an exposed window or a capture request each get the frame drawn.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <chrono>
#include <vector>

#include "ui/gl_shell.hpp"
#include "support/window_events.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/textures.hpp"

using namespace velmoria::ui;

namespace {

class PictureApp : public App {
public:
    ImU32 colour = IM_COL32(200, 40, 40, 255);
    TextureHandle image;

    void update() override {
        // Ticks on, as the library's pad polling asks.
        request_repaint_after(std::chrono::milliseconds(16));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("picture", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(ImVec2(10, 10), ImVec2(60, 60), colour);
        if (image) dl->AddImage(image.im_id(), ImVec2(100, 10), ImVec2(140, 50));
        ImGui::End();
    }
};

class UnchangedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
        auto opened = velmoria::ui::testing::open_themed_shell();
        ASSERT_TRUE(opened) << opened.error();
        shell = std::move(opened.value());
        shell->set_capture(true);
        exposures = std::make_unique<velmoria::test_support::WindowEventCount>(shell->window_id(WindowId::Main));
        frames(10);
    }
    void TearDown() override {
        if (shell && app.image) shell->textures().release(app.image);
        exposures.reset();
        shell.reset();
    }
    // Runs `n` frames of the loop that draw the same picture: none renders, unless the
    // window got an event (another test's window exposed it).
    void expect_quiet(int n) {
        const uint64_t events = exposures->count();
        const uint64_t rendered = frames(n);
        EXPECT_LE(rendered, exposures->count() - events);
    }
    // Runs `n` frames of the loop; returns how many it rendered.
    uint64_t frames(int n) {
        const uint64_t rendered = shell->rendered_frames(WindowId::Main);
        for (int i = 0; i < n; ++i) {
            const uint64_t serial = shell->frame_serial();
            for (int k = 0; k < 100 && shell->frame_serial() == serial; ++k) {
                EXPECT_TRUE(shell->wait_and_dispatch(&app));
                shell->run_frame(&app);
            }
        }
        return shell->rendered_frames(WindowId::Main) - rendered;
    }
    Rgba pixel(int x, int y) const {
        const auto& px = shell->captured();
        const size_t at = (size_t(y) * size_t(shell->captured_width()) + size_t(x)) * 4;
        return Rgba{px[at], px[at + 1], px[at + 2], 255};
    }
    static std::vector<unsigned char> solid(unsigned char r, unsigned char g, unsigned char b) {
        std::vector<unsigned char> px;
        for (int i = 0; i < 4 * 4; ++i) px.insert(px.end(), {r, g, b, 255});
        return px;
    }

    std::unique_ptr<NativeShell> shell;
    std::unique_ptr<velmoria::test_support::WindowEventCount> exposures;
    PictureApp app;
};

TEST_F(UnchangedFrames, TicksThatDrawTheSameAreNotRendered) {
    expect_quiet(20);
    EXPECT_EQ(pixel(30, 30), (Rgba{200, 40, 40, 255}));
}

TEST_F(UnchangedFrames, AChangedPictureIsRenderedInItsFrame) {
    app.colour = IM_COL32(40, 200, 40, 255);
    EXPECT_EQ(frames(1), 1u);
    EXPECT_EQ(pixel(30, 30), (Rgba{40, 200, 40, 255}));
    expect_quiet(10);
}

TEST_F(UnchangedFrames, NewPixelsInTheSameTextureAreRendered) {
    app.image = shell->textures().create(4, 4, solid(0, 0, 255), TextureFilter::Nearest);
    ASSERT_TRUE(app.image);
    EXPECT_EQ(frames(1), 1u);
    EXPECT_EQ(pixel(120, 30), (Rgba{0, 0, 255, 255}));
    expect_quiet(5);
    // Same texture, same size, same draw data: only the pixels differ.
    ASSERT_TRUE(shell->textures().replace(app.image, 4, 4, solid(255, 255, 0)));
    EXPECT_EQ(frames(1), 1u);
    EXPECT_EQ(pixel(120, 30), (Rgba{255, 255, 0, 255}));
    expect_quiet(5);
}

TEST_F(UnchangedFrames, AnExposedWindowIsDrawnAgain) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = shell->window_id(WindowId::Main);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    EXPECT_EQ(frames(1), 1u);
    expect_quiet(5);
}

TEST_F(UnchangedFrames, ACaptureRequestDrawsTheNextFrame) {
    shell->set_capture(false);
    shell->set_capture(true);
    EXPECT_EQ(frames(1), 1u);
    EXPECT_EQ(pixel(30, 30), (Rgba{200, 40, 40, 255}));
}

}  // namespace
