#pragma once
// A session bus of a test's own with the accessibility bus launcher and the AT-SPI
// registry, for tests that read the built program as assistive technologies do.
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::test_support {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline const std::string CLIENT = std::string(VELMORIA_SOURCE_DIR) + "/tests/app/accessibility_client.py";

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
    // The registry's keyboard side needs the display for a screen reader's key listeners;
    // without it the registry leaves the shared screen alone.
    explicit AccessibilityBus(const TempDir& dir, bool registry_on_display = false) : dir_(dir) {
        const fs::path socket = dir / "bus";
        address_ = "unix:path=" + socket.string();
        // The launcher's own bus socket lies in the runtime folder: one of the test's own,
        // so tests running side by side never share one.
        runtime_ = dir / "runtime";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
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
        registry_ = start_program({"/usr/libexec/at-spi2-registryd"}, registry_on_display ? bus_env() : env,
                                  (dir / "registry.log").string());
    }
    ~AccessibilityBus() {
        Stopped{registry_.pid};
        Stopped{launcher_.pid};
        Stopped{daemon_.pid};
    }

    ProgramEnv bus_env() const {
        ProgramEnv env;
        env.set["DBUS_SESSION_BUS_ADDRESS"] = address_;
        env.set["XDG_RUNTIME_DIR"] = runtime_.string();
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
    fs::path runtime_;
    StartedProgram daemon_, launcher_, registry_;
};


// The built program on the bus, its log in the folder's "app.log".
inline StartedProgram start_app(const TempDir& dir, const AccessibilityBus& bus, std::vector<std::string> args,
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

}  // namespace velmoria::test_support
