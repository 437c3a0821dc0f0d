// The built program under Xvfb as a screen reader sees it: a private session bus with the
// accessibility bus launcher and registry, and a client (python3-pyatspi) that reads the
// window and acts on it through AT-SPI alone: the legal notice, the classify dialog, the
// library's focus, a chip, the notice line, a dock action, a settings switch, the play window.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "fixtures/test_roms.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string CLIENT = std::string(VELMORIA_SOURCE_DIR) + "/tests/app/accessibility_client.py";

// Ends a helper process as its owner would, so its own children go with it.
struct Stopped {
    pid_t pid;
    ~Stopped() {
        if (wait_program(pid, 0ms) != -1) return;
        kill(pid, SIGTERM);
        if (wait_program(pid, 5s) == -1) {
            kill(pid, SIGKILL);
            wait_program(pid, 5s);
        }
    }
};

// A session bus of the test's own, its accessibility bus and the registry.
class AccessibilityBus {
public:
    explicit AccessibilityBus(const TempDir& dir) : dir_(dir) {
        const fs::path socket = dir / "bus";
        address_ = "unix:path=" + socket.string();
        ProgramEnv none;
        daemon_ = start_program({"dbus-daemon", "--session", "--nofork", "--address=" + address_}, none,
                                (dir / "dbus.log").string());
        EXPECT_TRUE(wait_until([&] { return fs::exists(socket); }, 10s)) << read_file(dir / "dbus.log");
        // Without DISPLAY the launcher leaves the shared screen's root window alone; the
        // bus is found through the session bus.
        ProgramEnv env = bus_env();
        env.unset.push_back("DISPLAY");
        launcher_ = start_program({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, env,
                                  (dir / "launcher.log").string());
        const ProgramResult ready = run_program({"/usr/bin/python3", CLIENT, "wait-bus"}, bus_env(), 30s);
        EXPECT_EQ(ready.status, 0) << ready.out << ready.err << read_file(dir / "launcher.log");
        registry_ = start_program({"/usr/libexec/at-spi2-registryd"}, env, (dir / "registry.log").string());
    }
    ~AccessibilityBus() {
        Stopped{registry_.pid};
        Stopped{launcher_.pid};
        Stopped{daemon_.pid};
    }

    ProgramEnv bus_env() const {
        ProgramEnv env;
        env.set["DBUS_SESSION_BUS_ADDRESS"] = address_;
        env.unset.push_back("AT_SPI_BUS_ADDRESS");
        return env;
    }

    // The client's scenario, to its end.
    ProgramResult client(std::vector<std::string> args) const {
        args.insert(args.begin(), {"/usr/bin/python3", CLIENT});
        return run_program(args, bus_env(), 120s);
    }

private:
    const TempDir& dir_;
    std::string address_;
    StartedProgram daemon_, launcher_, registry_;
};

StartedProgram start_app(const TempDir& dir, const AccessibilityBus& bus, std::vector<std::string> args,
                         std::optional<fs::path> data = std::nullopt) {
    ProgramEnv env = bus.bus_env();
    env.set["VELMORIA_DATA_DIR"] = data.value_or(dir / "data").string();
    // Programs of the test's own come first (a file manager that fails).
    const char* path = std::getenv("PATH");
    env.set["PATH"] = (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
    env.set["VELMORIA_ROOT"] = (dir / "root").string();
    env.set["LIBGL_ALWAYS_SOFTWARE"] = "1";
    env.set["SDL_AUDIODRIVER"] = "dummy";
    env.set["SPDLOG_LEVEL"] = "velmoria::ui::access=info";
    env.unset.push_back("VELMORIA_ACCESSIBILITY");
    args.insert(args.begin(), VELMORIA_BINARY);
    return start_program(args, env, (dir / "app.log").string());
}

}  // namespace

TEST(AccessibilityOutput, TheLegalNoticeIsReadAndAcceptedThroughAccessibilityAlone) {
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
