// The accessibility bridge on a private session bus: once stopped, nothing of it stays on
// the bus (its connection is not kept by what it listened to), and the bus going away
// neither ends the program nor holds the bridge's stop.
#include "ui/access/access_bridge.hpp"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::ui {
namespace {

using test_support::PrivateSessionBus;
using test_support::ScopedEnv;

// The clients connected to the bus, as the bus lists them.
int bus_clients(DBusConnection* c) {
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames");
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, call, 5000, nullptr);
    dbus_message_unref(call);
    if (!reply) return -1;
    int count = 0;
    DBusMessageIter it, names;
    if (dbus_message_iter_init(reply, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&it, &names);
        for (; dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING; dbus_message_iter_next(&names)) {
            const char* name = nullptr;
            dbus_message_iter_get_basic(&names, &name);
            if (std::string_view(name).starts_with(':')) ++count;
        }
    }
    dbus_message_unref(reply);
    return count;
}

// A client of the test's own on the bus; null when it could not connect.
struct Probe {
    DBusConnection* c;
    explicit Probe(const std::string& address) : c(dbus_connection_open_private(address.c_str(), nullptr)) {
        if (c && !dbus_bus_register(c, nullptr)) close();
    }
    ~Probe() { close(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    void close() {
        if (!c) return;
        dbus_connection_close(c);
        dbus_connection_unref(c);
        c = nullptr;
    }
};

// Waits for the count with a deadline generous enough for a fully loaded machine.
bool clients_become(DBusConnection* c, int expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bus_clients(c) != expected) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(AccessBridge, AStoppedBridgeLeavesTheSessionBus) {
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), "") << "dbus-daemon is part of the test dependencies";
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedEnv forced("VELMORIA_ACCESSIBILITY", nullptr);
    const Probe probe(bus.address());
    ASSERT_TRUE(probe.c);
    const int alone = bus_clients(probe.c);
    ASSERT_GT(alone, 0);

    auto bridge = AccessBridge::start("Velmoria Test");
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(clients_become(probe.c, alone + 1)) << "the bridge waits on the bus for assistive technologies";
    bridge.reset();
    EXPECT_TRUE(clients_become(probe.c, alone)) << "the stopped bridge is still connected";
}

TEST(AccessBridge, TheSessionBusGoingAwayLeavesTheProgramRunning) {
    auto bus = std::make_unique<PrivateSessionBus>();
    ASSERT_EQ(bus->error(), "") << "dbus-daemon is part of the test dependencies";
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str());
    ScopedEnv forced("VELMORIA_ACCESSIBILITY", nullptr);
    auto bridge = AccessBridge::start("Velmoria Test");
    ASSERT_TRUE(bridge);
    {
        const Probe probe(bus->address());
        ASSERT_TRUE(probe.c);
        // The bridge and the probe, once the bridge waits on the bus.
        EXPECT_TRUE(clients_become(probe.c, 2));
    }
    bus.reset();
    // Time for the close to reach the bridge; the test program still running is the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bridge.reset();
}

}  // namespace
}  // namespace velmoria::ui
