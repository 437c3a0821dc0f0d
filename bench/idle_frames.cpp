// Each screen of the program in the real window, left alone for a few seconds after it
// has settled: the frames each window renders per second, and the CPU the process spends
// (GL threads included) per second of wall time, and how often the loop woke up. A running
// game would draw every frame; an idle screen should draw none.
#include <cstdio>

#include "fixtures/idle_screens.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;

int main() {
    if (!has_x_display()) {
        std::printf("idle frames: needs an X display (Xvfb)\n");
        return 0;
    }
    for (const IdleScreenName& screen : IDLE_SCREENS) {
        IdleScreenRun run(screen.screen);
        if (const std::string why = run.start(); !why.empty()) {
            std::printf("idle frames per second (%s): not measured, %s\n", screen.name, why.c_str());
            continue;
        }
        (void)run.idle_for(std::chrono::milliseconds(500));
        const IdleCount idle = run.idle_for(std::chrono::seconds(3));
        std::printf("idle frames per second (%s): %.1f\n", screen.name, double(idle.main + idle.play) / idle.seconds);
        std::printf("idle CPU cores (%s): %.3f\n", screen.name, idle.cpu_seconds / idle.seconds);
        std::printf("idle frames run per second (%s): %.1f\n", screen.name, double(idle.ticks) / idle.seconds);
        std::printf("idle wake-ups per second (%s): %.1f, of which with no event %.1f\n", screen.name,
                    double(idle.wakeups) / idle.seconds, double(idle.empty_wakeups) / idle.seconds);
    }
    return 0;
}
