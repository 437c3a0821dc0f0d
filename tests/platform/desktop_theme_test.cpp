// The desktop's light/dark choice: the portal's answer on a private session bus, GTK's
// settings when the portal says nothing, and nothing at all without either.
#include "platform/desktop_theme.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::platform {
namespace {

using test_support::PortalStandIn;
using test_support::PrivateSessionBus;
using test_support::ScopedEnv;
using test_support::StalledBus;
using test_support::TempDir;
using test_support::write_file;

// No GTK configuration and no theme variable, so only what a test sets is found.
struct QuietDesktop {
    TempDir dir{"velmoria-desktop"};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (dir / "system").c_str()};
    ScopedEnv gtk_theme{"GTK_THEME", nullptr};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "runtime").c_str()};
    QuietDesktop() { std::filesystem::create_directories(dir / "runtime"); }
};

TEST(DesktopTheme, ThePortalsColorSchemeOnTheSessionBus) {
    QuietDesktop desktop;
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), "") << "dbus-daemon is part of the test dependencies";
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    // GTK says light throughout: only a portal without a preference leaves it to GTK.
    write_file(desktop.dir / "config" / "gtk-3.0" / "settings.ini",
               "[Settings]\ngtk-application-prefer-dark-theme=0\n");
    struct Case {
        uint32_t scheme;
        PortalStandIn::Answers answers;
        std::optional<bool> portal;
        std::optional<bool> desktop;
    };
    using A = PortalStandIn::Answers;
    const Case cases[] = {
        {1, A::ReadOneAndRead, true, true},
        {2, A::ReadOneAndRead, false, false},
        {1, A::ReadOnly, true, true},  // an older portal answers Read only
        {2, A::ReadOnly, false, false},
        {0, A::ReadOneAndRead, std::nullopt, false},  // no preference: GTK's
        {1, A::Nothing, std::nullopt, false},         // no answer in time: GTK's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scheme << " " << int(c.answers));
        PortalStandIn portal(bus.address(), c.scheme, c.answers);
        ASSERT_EQ(portal.error(), "");
        // The bus and the stand-in are processes of their own: a loaded machine gets time,
        // except where the point is that no answer comes.
        const auto timeout = c.answers == A::Nothing ? PORTAL_TIMEOUT : std::chrono::milliseconds(30000);
        EXPECT_EQ(portal_prefers_dark(timeout), c.portal);
        EXPECT_GE(portal.calls(), 1);
        EXPECT_EQ(desktop_prefers_dark(timeout), c.desktop);
    }
    // A bus without a portal.
    EXPECT_EQ(portal_prefers_dark(std::chrono::seconds(30)), std::nullopt);
    EXPECT_EQ(desktop_prefers_dark(std::chrono::seconds(30)), false);
}

TEST(DesktopTheme, TheWatchHearsEachChangeOfTheColorScheme) {
    QuietDesktop desktop;
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), "") << "dbus-daemon is part of the test dependencies";
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    PortalStandIn portal(bus.address(), 2);
    ASSERT_EQ(portal.error(), "");
    std::mutex mutex;
    std::vector<std::optional<bool>> heard;
    DesktopThemeWatch watch([&](std::optional<bool> dark) {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back(dark);
    });
    const auto heard_count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return heard.size();
    };
    // Generous deadlines: the bus and the portal stand-in are processes of their own.
    const auto wait_for = [](const auto& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    wait_for([&] { return watch.listening(); });
    ASSERT_TRUE(watch.listening());
    // Another key of the same group is not the theme.
    portal.announce(7, "accent-color");
    for (uint32_t scheme : {1u, 2u, 0u}) portal.announce(scheme);
    wait_for([&] { return heard_count() >= 3; });
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::optional<bool>>{true, false, std::nullopt}));
}

TEST(DesktopTheme, NoSessionBusMeansNoAnswer) {
    QuietDesktop desktop;
    for (const char* address : {"", "unix:path=/nonexistent/velmoria-bus", "not an address"}) {
        SCOPED_TRACE(address);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
        EXPECT_EQ(portal_prefers_dark(), std::nullopt);
        EXPECT_EQ(desktop_prefers_dark(), std::nullopt);
        DesktopThemeWatch watch([](std::optional<bool>) { ADD_FAILURE() << "nothing to hear"; });
    }
}

// A bus that takes the connection and never answers, or whose listen queue is full, costs
// the reader its deadline and no more; the watch's stop does not wait for it either.
TEST(DesktopTheme, AStalledBusCostsOnlyTheDeadline) {
    for (StalledBus::Kind kind : {StalledBus::Kind::Silent, StalledBus::Kind::FullQueue}) {
        SCOPED_TRACE(kind == StalledBus::Kind::Silent ? "silent" : "full queue");
        QuietDesktop desktop;
        StalledBus bus((desktop.dir / "bus").string(), kind);
        ASSERT_TRUE(bus.ok());
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
        // Run where a hang cannot hold the test: it ends with a failure instead.
        auto answers = std::make_shared<std::atomic<int>>(-1);
        std::thread([answers] {
            *answers = session_bus_answers(std::chrono::milliseconds(300)) ? 1 : 0;
            if (portal_prefers_dark() || desktop_prefers_dark()) *answers = 2;
            { DesktopThemeWatch watch([](std::optional<bool>) {}); }
            *answers = *answers == 0 ? 3 : 4;
        }).detach();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (*answers < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(answers->load(), 3) << "-1: still waiting on the bus; 1: it answered; 4: the portal answered";
    }
}

TEST(DesktopTheme, GtkThemeVariableThenSettingsFiles) {
    QuietDesktop desktop;
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_EQ(gtk_prefers_dark(), std::nullopt);
    {
        ScopedEnv theme("GTK_THEME", "Adwaita:dark");
        EXPECT_EQ(gtk_prefers_dark(), true);
        EXPECT_EQ(desktop_prefers_dark(), true);
    }
    {
        ScopedEnv theme("GTK_THEME", "Adwaita");
        EXPECT_EQ(gtk_prefers_dark(), std::nullopt);
    }
    // The system's file, then the user's GTK 3 file, then the user's GTK 4 file in front of it.
    write_file(desktop.dir / "system" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    EXPECT_EQ(gtk_prefers_dark(), true);
    write_file(desktop.dir / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=false\n");
    EXPECT_EQ(gtk_prefers_dark(), false);
    write_file(desktop.dir / "config" / "gtk-4.0" / "settings.ini", "[Settings]\ngtk-application-prefer-dark-theme = true\n");
    EXPECT_EQ(gtk_prefers_dark(), true);
}

TEST(DesktopTheme, SettingsIniKey) {
    struct Case {
        const char* text;
        std::optional<bool> dark;
    };
    const Case cases[] = {
        {"[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
        {"[Settings]\r\ngtk-application-prefer-dark-theme=TRUE\r\n", true},
        {"[Settings]\ngtk-application-prefer-dark-theme=0", false},
        {"[Settings]\ngtk-theme-name=Adwaita\n", std::nullopt},
        {"[Other]\ngtk-application-prefer-dark-theme=1\n", std::nullopt},
        {"# gtk-application-prefer-dark-theme=1\n[Settings]\n", std::nullopt},
        {"[Settings]\ngtk-application-prefer-dark-theme=maybe\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(gtk_settings_prefer_dark(c.text), c.dark) << c.text;
    EXPECT_EQ(color_scheme_prefers_dark(0), std::nullopt);
    EXPECT_EQ(color_scheme_prefers_dark(1), true);
    EXPECT_EQ(color_scheme_prefers_dark(2), false);
    EXPECT_EQ(color_scheme_prefers_dark(3), std::nullopt);
}

}  // namespace
}  // namespace velmoria::platform
