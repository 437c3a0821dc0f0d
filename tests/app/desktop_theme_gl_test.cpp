// The program's own creator in the real window under Xvfb follows the desktop's light or
// dark choice when VELMORIA_THEME leaves it open: the desktop portal on a private session
// bus, GTK's settings without a portal, dark without either; VELMORIA_THEME still wins.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "app.hpp"
#include "settings.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria;
using velmoria::test_support::PortalStandIn;
using velmoria::test_support::PrivateSessionBus;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
namespace fs = std::filesystem;

namespace {

struct Case {
    const char* what;
    std::optional<uint32_t> portal;  // the portal's color-scheme; none: no portal on the bus
    const char* gtk_settings;        // settings.ini of the user's GTK 3, or nothing
    const char* theme_variable;      // VELMORIA_THEME, or unset
    bool dark;
};

// How long a test waits for the window to show a palette: the portal answers on another
// process, and a loaded machine may take its time.
constexpr auto PALETTE_WAIT = std::chrono::seconds(30);

// The main window's pixels once it shows the case's palette, or the wait has passed: light
// or dark. The portal's answer may arrive after the start-up read gave up waiting.
std::optional<bool> window_is_dark(const Case& c, const std::string& bus_address, const TempDir& dir) {
    const fs::path data = dir / c.what / "data";
    AppSettings settings;
    settings.legal_acknowledged = true;
    write_file(data / "settings.json", settings_json_text(settings));
    fs::create_directories(dir / c.what / "config");
    if (c.gtk_settings) write_file(dir / c.what / "config" / "gtk-3.0" / "settings.ini", c.gtk_settings);
    ScopedEnv data_env("VELMORIA_DATA_DIR", data.c_str());
    ScopedEnv root_env("VELMORIA_ROOT", (dir / c.what).c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / c.what / "config").c_str());
    ScopedEnv config_dirs("XDG_CONFIG_DIRS", (dir / c.what / "system").c_str());
    ScopedEnv gtk_theme("GTK_THEME", nullptr);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str());
    ScopedEnv theme("VELMORIA_THEME", c.theme_variable);
    std::optional<PortalStandIn> portal;
    if (c.portal) {
        portal.emplace(bus_address, *c.portal);
        EXPECT_EQ(portal->error(), "");
    }

    auto opened = ui::NativeShell::open(ui::WindowOptions{"Velmoria Beta", "velmoria", 1180, 760, 900, 600, {}});
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return std::nullopt;
    std::unique_ptr<ui::NativeShell> shell = std::move(opened.value());
    shell->set_capture(true);
    ui::CreationContext context = shell->creation_context();
    std::unique_ptr<ui::App> app = app::create_app(context, CreatorData{});
    // The top bar and the empty collection's screen both sit on the palette's own colours.
    int top = 0, middle = 0;
    const auto sample = [&] {
        const auto& px = shell->captured();
        const int w = shell->captured_width();
        if (w <= 0) return false;
        const auto luminance = [&](int x, int y) {
            const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 4;
            return (int(px[at]) + int(px[at + 1]) + int(px[at + 2])) / 3;
        };
        top = luminance(4, 4), middle = luminance(4, shell->captured_height() / 2);
        return c.dark ? top < 80 && middle < 80 : top > 200 && middle > 200;
    };
    const auto end = std::chrono::steady_clock::now() + PALETTE_WAIT;
    for (int i = 0; i < 4; ++i) shell->run_frame(app.get());
    while (!sample() && std::chrono::steady_clock::now() < end)
        if (shell->wait_and_dispatch(app.get())) shell->run_frame(app.get());
    EXPECT_GT(shell->captured_width(), 0);
    app.reset();
    shell.reset();
    if (top > 200 && middle > 200) return false;
    if (top < 80 && middle < 80) return true;
    ADD_FAILURE() << c.what << ": neither palette (" << top << ", " << middle << ")";
    return std::nullopt;
}

TEST(DesktopThemeWindow, TheWindowFollowsTheDesktopsChoice) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
    TempDir dir("velmoria-desktop-theme");
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), "") << "dbus-daemon is part of the test dependencies";
    const char* gtk_light = "[Settings]\ngtk-application-prefer-dark-theme=0\n";
    const char* gtk_dark = "[Settings]\ngtk-application-prefer-dark-theme=1\n";
    const Case cases[] = {
        {"portal-light", 2, gtk_dark, nullptr, false},
        {"portal-dark", 1, gtk_light, nullptr, true},
        {"portal-none", 0, gtk_light, nullptr, false},  // no preference: GTK's
        {"gtk-light", std::nullopt, gtk_light, nullptr, false},
        {"nothing", std::nullopt, nullptr, nullptr, true},
        {"forced-dark", 2, gtk_light, "dark", true},
        {"forced-light", 1, gtk_dark, "light", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(window_is_dark(c, bus.address(), dir), c.dark);
    }
}

// A change on the desktop while the program runs reaches the window without any input.
TEST(DesktopThemeWindow, TheWindowFollowsAChangeWhileItRuns) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (Xvfb)";
    TempDir dir("velmoria-desktop-theme");
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), "") << "dbus-daemon is part of the test dependencies";
    const fs::path data = dir / "data";
    AppSettings settings;
    settings.legal_acknowledged = true;
    write_file(data / "settings.json", settings_json_text(settings));
    ScopedEnv data_env("VELMORIA_DATA_DIR", data.c_str());
    ScopedEnv root_env("VELMORIA_ROOT", dir.path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    ScopedEnv config_dirs("XDG_CONFIG_DIRS", (dir / "system").c_str());
    ScopedEnv gtk_theme("GTK_THEME", nullptr);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedEnv theme("VELMORIA_THEME", nullptr);
    PortalStandIn portal(bus.address(), 2);
    ASSERT_EQ(portal.error(), "");

    auto opened = ui::NativeShell::open(ui::WindowOptions{"Velmoria Beta", "velmoria", 1180, 760, 900, 600, {}});
    ASSERT_TRUE(opened) << opened.error();
    std::unique_ptr<ui::NativeShell> shell = std::move(opened.value());
    shell->set_capture(true);
    ui::CreationContext context = shell->creation_context();
    std::unique_ptr<ui::App> app = app::create_app(context, CreatorData{});
    const auto dark_now = [&] {
        const auto& px = shell->captured();
        const size_t at = (size_t(4) * size_t(shell->captured_width()) + 4) * 4;
        return px.size() > at + 2 && (int(px[at]) + int(px[at + 1]) + int(px[at + 2])) / 3 < 80;
    };
    // Frames as the loop runs them: each waits for an event or a requested repaint.
    const auto frames_for = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end && shell->wait_and_dispatch(app.get())) shell->run_frame(app.get());
    };
    // Frames until the window shows the palette, or the wait has passed. A change announced
    // before the watch listens still arrives: the watch reads the portal once it does.
    const auto frames_until = [&](bool dark) {
        const auto end = std::chrono::steady_clock::now() + PALETTE_WAIT;
        do frames_for(std::chrono::milliseconds(100));
        while (dark_now() != dark && std::chrono::steady_clock::now() < end);
        return dark_now();
    };
    EXPECT_FALSE(frames_until(false));
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        portal.announce(dark ? 1 : 2);
        EXPECT_EQ(frames_until(dark), dark);
    }
    app.reset();
    shell.reset();
}

}  // namespace
