// The built program plays a game: "--play" with a game file imports it, launches it
// through a real core on the emulator worker and shows it in the play window; SIGTERM
// then closes the game and ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include "rom_manager/title.hpp"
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

}  // namespace
