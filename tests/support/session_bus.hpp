#pragma once
// A private session bus (a dbus-daemon of the test's own) and a stand-in for the desktop
// portal's Settings interface on it, for tests of the desktop's light/dark choice.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmoria::test_support {

// dbus-daemon --session, started for the test and ended with it. `address()` is empty and
// `error()` says why when it could not be started.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }

private:
    pid_t pid_ = -1;
    std::string address_;
    std::string error_;
};

// Owns org.freedesktop.portal.Desktop on the bus and answers Settings.ReadOne and Read for
// org.freedesktop.appearance color-scheme, as told.
class PortalStandIn {
public:
    enum class Answers : uint8_t {
        ReadOneAndRead,  // a current portal
        ReadOnly,        // an older portal: ReadOne is an unknown method
        Nothing,         // takes the calls and never answers
    };
    PortalStandIn(const std::string& bus_address, uint32_t color_scheme, Answers answers = Answers::ReadOneAndRead);
    ~PortalStandIn();
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;

    // Empty once the name is owned and calls are answered; else why not.
    const std::string& error() const { return error_; }
    // Calls of the Settings interface seen so far.
    int calls() const { return calls_.load(); }
    // Emits SettingChanged for org.freedesktop.appearance with the key and a new value, as
    // the portal does when the desktop's setting changes; later reads answer the new value.
    void announce(uint32_t value, std::string key = "color-scheme");

private:
    void serve(void* connection);

    std::atomic<uint32_t> color_scheme_;
    Answers answers_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    std::mutex announce_mutex_;
    std::vector<std::pair<std::string, uint32_t>> announcements_;
    std::thread thread_;
};

// A stand-in session bus socket at `path`: one that takes every connection and never says a
// word, or one whose listen queue is full because nothing ever accepts.
class StalledBus {
public:
    enum class Kind : uint8_t { Silent, FullQueue };
    StalledBus(const std::string& path, Kind kind);
    ~StalledBus();
    StalledBus(const StalledBus&) = delete;
    StalledBus& operator=(const StalledBus&) = delete;

    bool ok() const { return ok_; }
    // "unix:path=…"
    const std::string& address() const { return address_; }

private:
    std::string address_;
    int listener_ = -1;
    bool ok_ = false;
    std::vector<int> held_;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
};

}  // namespace velmoria::test_support
