#pragma once
// A private session bus (a dbus-daemon of the test's own) and a stand-in for the desktop
// portal's Settings interface on it, for tests of the desktop's light/dark choice.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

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

private:
    void serve(void* connection);

    uint32_t color_scheme_;
    Answers answers_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    std::thread thread_;
};

}  // namespace velmoria::test_support
