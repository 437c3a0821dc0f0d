// The built program as a process: command line, single-instance lock, main window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "startup.hpp"
#include "support/run_program.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;

namespace {

ProgramEnv env_for(const fs::path& data, bool display) {
    ProgramEnv env;
    env.set["VELMORIA_DATA_DIR"] = data.string();
    env.set["LIBGL_ALWAYS_SOFTWARE"] = "1";
    if (!display) env.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    return env;
}

bool has_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// True while some other process holds a lock on the file.
bool lock_is_held(const fs::path& lock_file) {
    int fd = open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    return held;
}

}  // namespace

TEST(CommandLineProcess, RefusedArgumentsExitTwo) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"a.nes", "--import"}, "[cli] --import requires a path\n"},
        {{"--bogus", "--import"}, "[cli] unknown flag: --bogus\n"},
        {{"-"}, "[cli] unknown flag: -\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VELMORIA_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(argv, env_for(dir / "data", false));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        // A refused command line never reaches the data folder.
        EXPECT_FALSE(fs::exists(dir / "data"));
    }
}

TEST(SingleInstance, SecondInstanceRefusedFirstKeepsRunning) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path data = dir / "data";
    auto first = start_program({VELMORIA_BINARY, "--play", "game.nes"}, env_for(data, true), (dir / "first.log").string());
    KillOnExit guard{first.pid};
    ASSERT_TRUE(wait_until([&] { return lock_is_held(data / ".quorvanta.lock"); }, std::chrono::seconds(20)));

    auto second = run_program({VELMORIA_BINARY}, env_for(data, false));
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.err.find("This collection is already open. Close the other Velmoria window first.\n"),
              std::string::npos)
        << second.err;

    // Another data folder runs beside it; without a display it fails at the window, not the lock.
    auto beside = run_program({VELMORIA_BINARY}, env_for(dir / "other", false));
    EXPECT_EQ(beside.status, 1);
    EXPECT_EQ(beside.err.find("already open"), std::string::npos) << beside.err;
    EXPECT_NE(beside.err.find("Error: "), std::string::npos) << beside.err;

    EXPECT_EQ(wait_program(first.pid, std::chrono::milliseconds(0)), -1) << "first instance ended";
    kill(first.pid, SIGTERM);
    EXPECT_EQ(wait_program(first.pid, std::chrono::seconds(20)), 0);
    EXPECT_TRUE(fs::exists(data / ".quorvanta.lock"));
}

TEST(SingleInstance, LockNotInheritedByChildren) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path data = dir / "data";
    // A process that holds the lock, starts a long-lived child, tells its id and quits.
    int ids[2];
    ASSERT_EQ(pipe2(ids, O_CLOEXEC), 0);
    pid_t holder = fork();
    if (holder == 0) {
        close(ids[0]);
        auto lock = velmoria::acquire_instance_lock(data);
        if (!lock) _exit(3);
        auto child = velmoria::spawn_detached({"sleep", "30"});
        if (!child) _exit(4);
        const int id = *child;
        _exit(write(ids[1], &id, sizeof id) == sizeof id ? 0 : 5);
    }
    close(ids[1]);
    int sleeper = -1;
    const bool told = read(ids[0], &sleeper, sizeof sleeper) == sizeof sleeper;
    close(ids[0]);
    ASSERT_EQ(wait_program(holder, std::chrono::seconds(10)), 0);
    ASSERT_TRUE(told);
    // Only that child is ended: other processes of the same name are not this test's.
    struct EndSleeper {
        pid_t pid;
        ~EndSleeper() { kill(pid, SIGKILL); }
    } end_sleeper{sleeper};
    EXPECT_FALSE(lock_is_held(data / ".quorvanta.lock"));

    auto next = start_program({VELMORIA_BINARY}, env_for(data, true), (dir / "next.log").string());
    KillOnExit guard{next.pid};
    EXPECT_TRUE(wait_until([&] { return lock_is_held(data / ".quorvanta.lock"); }, std::chrono::seconds(20)));
    EXPECT_EQ(kill(sleeper, 0), 0) << "the child that could have kept the lock still runs";
    kill(next.pid, SIGTERM);
    EXPECT_EQ(wait_program(next.pid, std::chrono::seconds(20)), 0);
}

TEST(MainWindow, OpensNamedWindowAndExitsOnClose) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    auto app = start_program({VELMORIA_BINARY}, env_for(dir / "data", true), (dir / "app.log").string());
    KillOnExit guard{app.pid};
    const auto window = wait_for_x_window(app.pid, "Velmoria Beta", std::chrono::seconds(30));
    ASSERT_TRUE(window) << read_file(dir / "app.log");
    auto geometry = run_program({"xdotool", "getwindowgeometry", *window});
    EXPECT_NE(geometry.out.find("1180x760"), std::string::npos) << geometry.out;
    // Ask the window to close as a window manager would (WM_DELETE_WINDOW).
    EXPECT_TRUE(request_x_window_close(*window));
    EXPECT_EQ(wait_program(app.pid, std::chrono::seconds(20)), 0) << read_file(dir / "app.log");
}

// A copy killed while updating left its update folder; the next start removes it.
TEST(MainWindow, StartUpRemovesWhatAKilledUpdateLeft) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path left = dir / "tmp" / "velmoria-update-K1lled";
    write_file(left / "Velmoria-x86_64.AppImage", "half a download");
    ProgramEnv env = env_for(dir / "data", true);
    env.set["TMPDIR"] = (dir / "tmp").string();
    auto app = start_program({VELMORIA_BINARY}, env, (dir / "app.log").string());
    KillOnExit guard{app.pid};
    const auto window = wait_for_x_window(app.pid, "Velmoria Beta", std::chrono::seconds(30));
    ASSERT_TRUE(window) << read_file(dir / "app.log");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(request_x_window_close(*window));
    EXPECT_EQ(wait_program(app.pid, std::chrono::seconds(20)), 0) << read_file(dir / "app.log");
}

// Whatever the session bus does, the window shows and closing it ends the program: SDL's
// own D-Bus set-up and the theme reader would otherwise wait on it for good.
TEST(MainWindow, OpensWhenTheSessionBusStalls) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    for (StalledBus::Kind kind : {StalledBus::Kind::Silent, StalledBus::Kind::FullQueue}) {
        SCOPED_TRACE(kind == StalledBus::Kind::Silent ? "silent" : "full queue");
        TempDir dir;
        StalledBus bus(dir / "bus", kind);
        ASSERT_TRUE(bus.ok());
        ProgramEnv env = env_for(dir / "data", true);
        env.set["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
        env.unset.push_back("VELMORIA_THEME");
        auto app = start_program({VELMORIA_BINARY}, env, (dir / "app.log").string());
        KillOnExit guard{app.pid};
        const auto window = wait_for_x_window(app.pid, "Velmoria Beta", std::chrono::seconds(20));
        ASSERT_TRUE(window) << read_file(dir / "app.log");
        EXPECT_TRUE(request_x_window_close(*window));
        EXPECT_EQ(wait_program(app.pid, std::chrono::seconds(20)), 0) << read_file(dir / "app.log");
    }
}

// The window runs the application object: a damaged collection is set aside, a game named
// on the command line is imported into a fresh one, and SIGTERM still ends with status 0.
TEST(MainWindow, ImportsStartupPathsIntoASetAsideCollection) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path data = dir / "data";
    write_file(data / "library.json", "{}");
    write_file(data / "settings.json", "{\"legal_acknowledged\": true}");
    write_file(dir / "Quest (USA).nes", velmoria::test_support::nes_rom());
    auto app = start_program({VELMORIA_BINARY, (dir / "Quest (USA).nes").string()}, env_for(data, true),
                             (dir / "app.log").string());
    KillOnExit guard{app.pid};
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = fs::exists(data / "library.json") ? read_file(data / "library.json") : "";
            return text.find("Quest (USA)") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << read_file(dir / "app.log");
    size_t backups = 0;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().starts_with("library.json.damaged-")) {
            ++backups;
            EXPECT_EQ(read_file(e.path()), "{}");
        }
    EXPECT_EQ(backups, 1u);
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, std::chrono::seconds(20)), 0) << read_file(dir / "app.log");
    // A run that ended cleanly says so, and the next start need not walk the collection.
    EXPECT_TRUE(fs::exists(data / ".ended-cleanly"));
}
