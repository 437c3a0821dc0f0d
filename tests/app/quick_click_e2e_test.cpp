// The built program under Xvfb, clicked as a touchpad taps: the pointer rests on a dialog
// until the window is idle, moves onto a button, and a press and its release a few
// milliseconds apart follow. The click closes the dialog.
#include <gtest/gtest.h>

#include <thread>

#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string coord(float a, float b) { return std::to_string(int((a + b) / 2)); }

// A slow click: the pointer settles first, and the button is held long enough for a frame.
void slow_click(const std::string& window, const LayoutNode& w, const std::string& button = "1") {
    xdotool({"mousemove", "--window", window, coord(w.x0, w.x1), coord(w.y0, w.y1)});
    std::this_thread::sleep_for(300ms);
    xdotool({"mousedown", button});
    std::this_thread::sleep_for(150ms);
    xdotool({"mouseup", button});
}

}  // namespace

TEST(QuickClick, AFastClickAfterIdleClosesTheEditDialog) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path layout = dir / "layout.tsv";
    write_file(data / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path game = dir / "Alpha.nes";
    write_file(game, std::string("NES\x1a\x01\x01", 6) + std::string(10 + 16384 + 8192, '\0'));

    const ProgramEnv env = windowed_program_env(data, dir / "root", layout);
    auto app = start_program({VELMORIA_BINARY, game.string()}, env, (dir / "app.log").string());
    KillOnExit guard{app.pid};
    const auto found = wait_for_x_window(app.pid, "Velmoria Beta", 30s);
    ASSERT_TRUE(found) << read_file(dir / "app.log");
    const std::string window = *found;
    std::optional<LayoutNode> card;
    ASSERT_TRUE(wait_until([&] { return (card = find_widget(layout, "button", "Alpha")).has_value(); }, 30s))
        << read_file(dir / "app.log");
    std::this_thread::sleep_for(300ms);
    card = find_widget(layout, "button", "Alpha");
    ASSERT_TRUE(card);
    // Tests share one screen without a window manager: the window comes to the top first.
    xdotool({"windowraise", window});

    for (int attempt = 0; attempt < 3; ++attempt) {
        slow_click(window, *card, "3");
        std::optional<LayoutNode> edit;
        ASSERT_TRUE(wait_until([&] { return (edit = find_widget(layout, "button", "Edit\u2026")).has_value(); }, 10s));
        slow_click(window, *edit);
        std::optional<LayoutNode> cancel;
        ASSERT_TRUE(wait_until([&] { return (cancel = find_widget(layout, "button", "Cancel")).has_value(); }, 10s));
        ASSERT_TRUE(find_widget(layout, "label", "Edit game"));
        // Away from the buttons, still, until the window has stopped drawing.
        xdotool({"mousemove", "--window", window, "5", "500"});
        std::this_thread::sleep_for(1500ms);
        xdotool({"mousemove", "--window", window, coord(cancel->x0, cancel->x1), coord(cancel->y0, cancel->y1)});
        std::this_thread::sleep_for(400ms);
        xdotool({"click", "1"});
        EXPECT_TRUE(wait_until([&] { return !find_widget(layout, "label", "Edit game"); }, 3s))
            << "attempt " << attempt << ": the click on Cancel was lost";
        if (find_widget(layout, "label", "Edit game")) slow_click(window, *cancel);
        ASSERT_TRUE(wait_until([&] { return !find_widget(layout, "label", "Edit game"); }, 5s));
    }
}
