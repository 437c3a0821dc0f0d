// Each screen of the program, left alone in the real window, stops drawing: a frame that
// would show what is already on screen is neither rendered nor swapped.
#include <gtest/gtest.h>

#include "app/idle_screens.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;

namespace {

// The few frames a screen may still draw while the last hover or measurement settles.
constexpr uint64_t HANDFUL = 5;

class IdleFrames : public ::testing::TestWithParam<IdleScreenName> {};

TEST_P(IdleFrames, AnIdleScreenDrawsNoFrames) {
    if (!has_x_display()) GTEST_SKIP() << "needs an X display (Xvfb)";
    IdleScreenRun run(GetParam().screen);
    const std::string why = run.start();
    if (GetParam().screen == IdleScreen::PlayPaused && why.rfind("no ", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    (void)run.idle_for(std::chrono::milliseconds(500));
    const IdleCount idle = run.idle_for(std::chrono::seconds(3));
    EXPECT_LE(idle.main + idle.play, HANDFUL)
        << GetParam().name << ": " << idle.main << " main and " << idle.play << " play window frames in "
        << idle.seconds << " s (" << idle.ticks << " ticks)";
}

INSTANTIATE_TEST_SUITE_P(Screens, IdleFrames, ::testing::ValuesIn(IDLE_SCREENS),
                         [](const ::testing::TestParamInfo<IdleScreenName>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
