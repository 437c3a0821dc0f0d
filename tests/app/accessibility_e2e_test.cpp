// The built program under Xvfb as a screen reader sees it: a private session bus with the
// accessibility bus launcher and registry, and a client (python3-pyatspi) that reads the
// window and acts on it through AT-SPI alone: the legal notice, the classify dialog, the
// library's focus, a chip, the notice line, a dock action, a settings switch, the play window.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "app/accessibility_bus.hpp"
#include "fixtures/test_roms.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AccessibilityOutput, TheLegalNoticeIsReadAndAcceptedThroughAccessibilityAloneAndALeavingClientStopsIt) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    AccessibilityBus bus(dir);
    auto app = start_app(dir, bus, {});
    KillOnExit guard{app.pid};
    ASSERT_TRUE(wait_for_x_window(app.pid, "Velmoria Beta", 30s)) << read_file(dir / "app.log");

    const ProgramResult r = bus.client({"legal"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(dir / "app.log");
    EXPECT_TRUE(wait_until(
        [&] { return read_file(dir / "data" / "settings.json").find("\"legal_acknowledged\": true") != std::string::npos; },
        10s))
        << read_file(dir / "data" / "settings.json");

    // A client listens to the window's events, then ends: when its name leaves the bus,
    // the window is handed over no more.
    const ProgramResult left = bus.client({"leave"});
    ASSERT_EQ(left.status, 0) << left.out << left.err << read_file(dir / "app.log");
    EXPECT_TRUE(wait_until(
        [&] { return read_file(dir / "app.log").find("no client listens any more") != std::string::npos; }, 30s))
        << read_file(dir / "app.log");
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, 20s), 0) << read_file(dir / "app.log");
}

TEST(AccessibilityOutput, ClassifyDialogLibraryFocusChipsAndSettingsSwitchThroughAccessibility) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    write_file(dir / "data" / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path folder = dir / "Mystery";
    for (const char* name : {"alpha.dat", "beta.dat", "gamma.dat"}) write_file(folder / name, std::string("?? ") + name);
    AccessibilityBus bus(dir);
    auto app = start_app(dir, bus, {folder.string()});
    KillOnExit guard{app.pid};
    const auto window = wait_for_x_window(app.pid, "Velmoria Beta", 30s);
    ASSERT_TRUE(window) << read_file(dir / "app.log");

    const ProgramResult r = bus.client({"library", *window});
    EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(dir / "app.log");
    EXPECT_NE(r.out.find("toggled"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("notice"), std::string::npos) << r.out;
    EXPECT_NE(read_file(dir / "data" / "library.json").find("\"Nes\""), std::string::npos);
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, 20s), 0) << read_file(dir / "app.log");
}

TEST(AccessibilityOutput, ANoticeNamingAFolderThatIsNotUtf8IsSentAsText) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path data = dir / "data\xff";
    write_file(data / "settings.json", "{\"legal_acknowledged\": true}");
    // A file manager that fails: the notice names the folder it was asked to show.
    write_file(dir / "bin" / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    AccessibilityBus bus(dir);
    auto app = start_app(dir, bus, {}, data);
    KillOnExit guard{app.pid};
    ASSERT_TRUE(wait_for_x_window(app.pid, "Velmoria Beta", 30s)) << read_file(dir / "app.log");

    const ProgramResult r = bus.client({"folder"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(dir / "app.log");
    EXPECT_NE(r.out.find("notice Could not start the file manager."), std::string::npos) << r.out;
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, 20s), 0) << read_file(dir / "app.log");
}

TEST(AccessibilityOutput, AGameCardsClickStartsTheGameWhoseWindowIsASecondFrame) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path core = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
    ASSERT_TRUE(fs::exists(core)) << "scripts/install-deps installs libretro-gambatte";
    TempDir dir;
    fs::create_directories(dir / "root" / "bios");
    fs::create_directories(dir / "root" / "cores");
    fs::create_symlink(core, dir / "root" / "cores" / "gambatte_libretro.so");
    write_file(dir / "data" / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path game = dir / "Pocket Quest (USA).gb";
    write_file(game, game_boy_rom());
    AccessibilityBus bus(dir);
    auto app = start_app(dir, bus, {game.string()});
    KillOnExit guard{app.pid};

    const ProgramResult r = bus.client({"play", "Pocket Quest \u2014 Velmoria Beta"});
    EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(dir / "app.log");
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, 30s), 0) << read_file(dir / "app.log");
}
