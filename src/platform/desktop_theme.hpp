#pragma once
// The desktop's light or dark choice: the freedesktop appearance setting through the
// desktop portal on the session bus, else GTK's own settings.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace velmoria::platform {

// How long the portal may take to answer before the choice counts as unknown.
inline constexpr std::chrono::milliseconds PORTAL_TIMEOUT{200};
// How long the bus may take to answer at start before the program runs without it: a bus
// answers Hello at once, a loaded machine may need a few tenths of a second.
inline constexpr std::chrono::milliseconds BUS_ANSWER_TIMEOUT{1000};
// The theme watch's calls, on its own thread (its stop does not wait for a connect).
inline constexpr std::chrono::milliseconds WATCH_TIMEOUT{5000};

// Whether the session bus takes a connection and answers Hello within the time; true when
// none is named (there is nothing to wait for). Connecting never takes longer than that.
bool session_bus_answers(std::chrono::milliseconds timeout = BUS_ANSWER_TIMEOUT);

// "color-scheme" of "org.freedesktop.appearance" as the portal's Settings interface gives
// it (ReadOne, or Read on portals without it): true for "prefer dark", false for "prefer
// light"; none without a session bus (DBUS_SESSION_BUS_ADDRESS, else the user's bus in
// XDG_RUNTIME_DIR; no bus is started), without a portal, without an answer in time, or
// for "no preference".
std::optional<bool> portal_prefers_dark(std::chrono::milliseconds timeout = PORTAL_TIMEOUT);

// The portal's answer as a number: 0 no preference, 1 prefer dark, 2 prefer light.
std::optional<bool> color_scheme_prefers_dark(uint32_t color_scheme);

// GTK's choice: a GTK_THEME naming its ":dark" variant, else the first
// "gtk-application-prefer-dark-theme" of the settings.ini files of GTK 4 and 3 in the
// user's configuration folder, then in the system's.
std::optional<bool> gtk_prefers_dark();
// That key in the [Settings] group of one settings.ini text.
std::optional<bool> gtk_settings_prefer_dark(std::string_view ini_text);

// The portal, then GTK; none when neither says.
std::optional<bool> desktop_prefers_dark(std::chrono::milliseconds timeout = PORTAL_TIMEOUT);

// Follows the portal's SettingChanged signal for the appearance color-scheme on a thread
// of its own ("velmoria-theme"), which calls `changed` with each new choice (none for "no
// preference"). Without a session bus or a portal it hears nothing; nothing waits for it
// but its destructor, which stops it within a fraction of a second (within WATCH_TIMEOUT when
// the bus stops answering midway). Given what the program
// started with (`known`), it also reads the portal once it listens and reports a definite
// choice that differs: a change made before it listened, or a portal slower at start-up
// than the start-up read would wait, still arrives.
class DesktopThemeWatch {
public:
    using Changed = std::function<void(std::optional<bool> dark)>;
    explicit DesktopThemeWatch(Changed changed, std::optional<std::optional<bool>> known = std::nullopt);
    ~DesktopThemeWatch();
    DesktopThemeWatch(const DesktopThemeWatch&) = delete;
    DesktopThemeWatch& operator=(const DesktopThemeWatch&) = delete;

    // Set once the thread listens on the bus.
    bool listening() const { return listening_.load(); }

private:
    void run();

    Changed changed_;
    std::optional<std::optional<bool>> known_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::thread thread_;
};

}  // namespace velmoria::platform
