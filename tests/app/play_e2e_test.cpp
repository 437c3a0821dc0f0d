// The built program plays a game: "--play" with a game file imports it, launches it
// through a real core on the emulator worker and shows it in the play window; SIGTERM
// then closes the game and ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "rom_manager/title.hpp"
#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;

namespace {

TEST(PlayWindow, StartupPlayRunsTheGameInThePlayWindow) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path debian_core = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
    if (!fs::exists(debian_core)) GTEST_SKIP() << "no " << debian_core;
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path root = dir / "root";
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    fs::create_symlink(debian_core, root / "cores" / "gambatte_libretro.so");
    write_file(data / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path game = dir / "Pocket Quest (USA).gb";
    write_file(game, game_boy_rom());

    ProgramEnv env;
    env.set["VELMORIA_DATA_DIR"] = data.string();
    env.set["VELMORIA_ROOT"] = root.string();
    env.set["LIBGL_ALWAYS_SOFTWARE"] = "1";
    env.set["SDL_AUDIODRIVER"] = "dummy";
    auto app = start_program({VELMORIA_BINARY, "--play", game.string()}, env, (dir / "app.log").string());
    KillOnExit guard{app.pid};

    const std::string title = velmoria::rom_manager::display_title("Pocket Quest (USA)") + " \u2014 Velmoria Beta";
    EXPECT_EQ(title, "Pocket Quest \u2014 Velmoria Beta");
    ASSERT_TRUE(wait_until([&] { return !x_windows_titled(app.pid, title).empty(); }, std::chrono::seconds(60)))
        << read_file(dir / "app.log");
    // The launch stamped the game in the collection.
    EXPECT_TRUE(wait_until([&] { return read_file(data / "library.json").find("last_played") != std::string::npos; },
                           std::chrono::seconds(10)));

    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, std::chrono::seconds(30)), 0) << read_file(dir / "app.log");
    // Closing saved the game through its worker and then stored the play window's size.
    EXPECT_TRUE(fs::exists(data / "play_viewport.json")) << read_file(dir / "app.log");
    const std::string log = read_file(dir / "app.log");
    EXPECT_EQ(log.find("launch failed"), std::string::npos) << log;
}

// A first run: "--play GAME" on a fresh data folder waits for the legal notice; accepting
// it imports the game and plays it.
TEST(PlayWindow, FirstRunPlayWaitsForTheLegalNoticeThenRunsTheGame) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path debian_core = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
    ASSERT_TRUE(fs::exists(debian_core)) << "libretro-gambatte is part of the test dependencies";
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path root = dir / "root";
    const fs::path layout = dir / "layout.tsv";
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    fs::create_symlink(debian_core, root / "cores" / "gambatte_libretro.so");
    const fs::path game = dir / "Pocket Quest (USA).gb";
    write_file(game, game_boy_rom());

    ProgramEnv env = windowed_program_env(data, root, layout);
    env.set["SPDLOG_LEVEL"] = "info";
    auto app = start_program({VELMORIA_BINARY, "--play", game.string()}, env, (dir / "app.log").string());
    KillOnExit guard{app.pid};
    const auto window = wait_for_x_window(app.pid, "Velmoria Beta", std::chrono::seconds(30));
    ASSERT_TRUE(window) << read_file(dir / "app.log");

    std::optional<LayoutNode> accept;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const LayoutNode& n : read_layout(layout))
                if (n.role == "button" && n.name == "Accept and Continue") accept = n;
            return accept.has_value();
        },
        std::chrono::seconds(30)))
        << read_file(dir / "app.log");
    // Nothing of the command line is taken before the notice is accepted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(data / "library.json"));
    const std::string x = std::to_string(int((accept->x0 + accept->x1) / 2));
    const std::string y = std::to_string(int((accept->y0 + accept->y1) / 2));
    const auto notice_shown = [&] {
        for (const LayoutNode& n : read_layout(layout))
            if (n.role == "button" && n.name == "Accept and Continue") return true;
        return false;
    };
    // Tests share one screen without a window manager: the window comes to the top first.
    // A click the window does not get (another's window, the pointer's first move) is given again.
    for (int attempt = 0; attempt < 5 && notice_shown(); ++attempt) {
        for (std::vector<std::string> args : {std::vector<std::string>{"windowraise", *window},
                                              {"mousemove", "--window", *window, x, y}}) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(run_program(args).status, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(run_program({"xdotool", "mousedown", "1"}).status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(run_program({"xdotool", "mouseup", "1"}).status, 0);
        (void)wait_until([&] { return !notice_shown(); }, std::chrono::seconds(3));
    }
    ASSERT_FALSE(notice_shown()) << read_file(dir / "app.log");

    const std::string title = "Pocket Quest \u2014 Velmoria Beta";
    ASSERT_TRUE(wait_until([&] { return !x_windows_titled(app.pid, title).empty(); }, std::chrono::seconds(60)))
        << read_file(dir / "app.log");
    EXPECT_NE(read_file(data / "library.json").find("Pocket Quest (USA)"), std::string::npos);
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, std::chrono::seconds(30)), 0) << read_file(dir / "app.log");
    const std::string log = read_file(dir / "app.log");
    EXPECT_EQ(log.find("startup import skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("startup play: Pocket Quest (USA) (Game Boy)"), std::string::npos) << log;
}

}  // namespace
