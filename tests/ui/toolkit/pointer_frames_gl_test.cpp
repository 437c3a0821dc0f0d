// The real window under Xvfb: every press and release that reaches it is seen by a frame,
// however close together they arrive, at the place the pointer had then; and the frame
// that acts on a click is followed by one that draws its effect.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/window_events.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/gl_shell.hpp"

using namespace velmoria;

namespace {

// A button that counts its clicks, with the count drawn above it (before it is handled,
// so a frame shows the count of the clicks of earlier frames).
class CounterApp : public ui::App {
public:
    void update() override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("counter", nullptr, ImGuiWindowFlags_NoDecoration);
        shown = clicks;
        ImGui::Text("%d", shown);
        ImGui::SetCursorScreenPos(BUTTON_MIN);
        if (ImGui::Button("count", BUTTON_SIZE)) ++clicks;
        ImGui::End();
    }
    inline static const ImVec2 BUTTON_MIN{200, 200}, BUTTON_SIZE{120, 40};
    int clicks = 0;
    int shown = 0;
};

const ImVec2 ON{260, 220}, OFF{600, 500};

struct Ev {
    enum Kind { Move, Down, Up } kind;
    ImVec2 at;
};

struct BatchCase {
    const char* name;
    ImVec2 rest;            // where the pointer rests before
    std::vector<Ev> batch;  // delivered together, before one wait of the shell
    int clicks;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

const std::vector<BatchCase> CASES = {
    {"press and release", ON, {{Ev::Down, ON}, {Ev::Up, ON}}, 1},
    {"two clicks", ON, {{Ev::Down, ON}, {Ev::Up, ON}, {Ev::Down, ON}, {Ev::Up, ON}}, 2},
    {"onto the button, then press and release", OFF, {{Ev::Move, ON}, {Ev::Down, ON}, {Ev::Up, ON}}, 1},
    {"press on it, release off it", ON, {{Ev::Down, ON}, {Ev::Move, OFF}, {Ev::Up, OFF}}, 0},
    {"press off it, release on it", OFF, {{Ev::Down, OFF}, {Ev::Move, ON}, {Ev::Up, ON}}, 0},
};

class PointerFrames : public ::testing::TestWithParam<BatchCase> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
        auto opened = ui::testing::open_themed_shell();
        ASSERT_TRUE(opened) << opened.error();
        shell = std::move(opened.value());
        run_until_idle();
    }
    void push(const Ev& ev) {
        const Uint32 type = ev.kind == Ev::Move   ? SDL_MOUSEMOTION
                            : ev.kind == Ev::Down ? SDL_MOUSEBUTTONDOWN
                                                  : SDL_MOUSEBUTTONUP;
        SDL_Event e = test_support::pointer_event(shell->window_id(ui::WindowId::Main), type, int(ev.at.x), int(ev.at.y));
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // The frames the shell runs by itself until it waits for input.
    void run_until_idle() {
        for (int i = 0, quiet = 0; i < 200 && quiet < 1; ++i) {
            const uint64_t before = shell->frame_serial();
            ASSERT_TRUE(shell->wait_and_dispatch(&app));
            shell->run_frame(&app);
            quiet = shell->frame_serial() == before ? quiet + 1 : 0;
        }
    }

    std::unique_ptr<ui::NativeShell> shell;
    CounterApp app;
};

TEST_P(PointerFrames, EveryTransitionOfOneBatchIsSeenAndItsEffectDrawn) {
    const BatchCase& c = GetParam();
    // The pointer rests, long enough for the window to go idle.
    push(Ev{Ev::Move, c.rest});
    run_until_idle();
    for (const Ev& ev : c.batch) push(ev);
    run_until_idle();
    EXPECT_EQ(app.clicks, c.clicks) << c.name;
    EXPECT_EQ(app.shown, app.clicks) << c.name << ": the last frame drawn does not show the last click";
}

INSTANTIATE_TEST_SUITE_P(Batches, PointerFrames, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<BatchCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
