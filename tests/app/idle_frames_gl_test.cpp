// Each screen of the program, left alone in the real window, stops drawing: a frame that
// would show what is already on screen is neither rendered nor swapped.
#include <gtest/gtest.h>

#include <cstdio>

#include "fixtures/idle_screens.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;

namespace {

// The few frames a screen may still draw while the last hover or measurement settles.
constexpr uint64_t HANDFUL = 5;

// Frames drawn beyond those that window events (another test's window exposing this one) explain.
uint64_t unexplained(const IdleCount& c) {
    const uint64_t drawn = c.main + c.play;
    return drawn > c.window_events ? drawn - c.window_events : 0;
}

class IdleFrames : public ::testing::TestWithParam<IdleScreenName> {};

TEST_P(IdleFrames, AnIdleScreenDrawsNoFrames) {
    if (!has_x_display()) GTEST_SKIP() << "needs an X display (Xvfb)";
    IdleScreenRun run(GetParam().screen);
    const std::string why = run.start();
    if (GetParam().screen == IdleScreen::PlayPaused && why.rfind("no ", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    (void)run.idle_for(std::chrono::milliseconds(500));
    const IdleCount idle = run.idle_for(std::chrono::seconds(3));
    std::printf("%s: %llu main and %llu play window frames, %llu ticks, %llu window events, %.2f CPU-seconds in %.2f s\n",
                GetParam().name, (unsigned long long)idle.main, (unsigned long long)idle.play,
                (unsigned long long)idle.ticks, (unsigned long long)idle.window_events, idle.cpu_seconds, idle.seconds);
    EXPECT_LE(unexplained(idle), HANDFUL)
        << GetParam().name << ": " << idle.main << " main and " << idle.play << " play window frames in "
        << idle.seconds << " s (" << idle.ticks << " ticks)";
}

// The pads are still read on every tick of the idle library: a press is handled, and the
// picture it changes drawn, by the first frame after it; the animation it starts draws on.
TEST(IdleLibrary, APadPressIsHandledAndDrawnByTheNextFrame) {
    if (!has_x_display()) GTEST_SKIP() << "needs an X display (Xvfb)";
    IdleScreenRun run(IdleScreen::Library12, true);
    ASSERT_EQ(run.start(), "");
    (void)run.idle_for(std::chrono::milliseconds(500));
    ASSERT_LE(unexplained(run.idle_for(std::chrono::milliseconds(500))), HANDFUL);
    // The virtual pad's mapping: dpup is button 11, dpright 14.
    constexpr int DPAD_UP = 11, DPAD_RIGHT = 14;
    // Up puts the focus on the first card, Right moves it to the second, which shows it.
    for (int button : {DPAD_UP, DPAD_RIGHT}) {
        (void)run.idle_for(std::chrono::milliseconds(300));
        ASSERT_LE(unexplained(run.idle_for(std::chrono::milliseconds(300))), HANDFUL);
        ASSERT_TRUE(run.set_pad_button(button, true)) << SDL_GetError();
        if (button == DPAD_RIGHT) {
            EXPECT_EQ(run.next_frame().main, 1u);
            // The highlight then slides over: the animation keeps drawing while it runs, and
            // then the library rests again (nothing else asks for frames).
            EXPECT_GE(run.idle_for(std::chrono::milliseconds(300)).main, 1u);
        }
        ASSERT_TRUE(run.set_pad_button(button, false)) << SDL_GetError();
    }
    (void)run.idle_for(std::chrono::milliseconds(200));
    EXPECT_LE(unexplained(run.idle_for(std::chrono::milliseconds(500))), HANDFUL);
}

INSTANTIATE_TEST_SUITE_P(Screens, IdleFrames, ::testing::ValuesIn(IDLE_SCREENS),
                         [](const ::testing::TestParamInfo<IdleScreenName>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
