// The accessibility bridge on a private session bus: once stopped, nothing of it stays on
// the bus (its connection is not kept by what it listened to).
#include "ui/access_bridge.hpp"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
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
    // Waits at most five seconds. No reply or an error reply gives null, which the caller sees as
    // -1, a count that no expected number equals.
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
            // The bus gives each registered connection one unique name that starts with a colon.
            // Well-known names such as org.freedesktop.DBus do not, so a client that also owns one
            // is still counted once. The text belongs to the reply, so it is read before the reply
            // is released.
            if (std::string_view(name).starts_with(':')) ++count;
        }
    }
    dbus_message_unref(reply);
    return count;
}

// Up to 500 tries with 20 ms between them, about ten seconds besides the calls themselves. A
// failed count is simply tried again.
bool clients_become(DBusConnection* c, int expected) {
    for (int i = 0; i < 500; ++i) {
        if (bus_clients(c) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(AccessBridge, AStoppedBridgeLeavesTheSessionBus) {
    PrivateSessionBus bus;
    ASSERT_EQ(bus.error(), "") << "dbus-daemon is part of the test dependencies";
    // Set before the bridge starts, so that it finds this bus and not the one of the user's
    // session.
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    ScopedEnv forced("VELMORIA_ACCESSIBILITY", nullptr);
    // A private connection is not shared with other users of libdbus in this process, so the
    // bridge cannot end up on the probe's connection and hide from the count.
    DBusConnection* probe = dbus_connection_open_private(bus.address().c_str(), nullptr);
    ASSERT_TRUE(probe);
    ASSERT_TRUE(dbus_bus_register(probe, nullptr));
    // The probe counts itself: when it is alone this is 1, and the bridge makes it 2.
    const int alone = bus_clients(probe);
    ASSERT_GT(alone, 0);

    auto bridge = AccessBridge::start("Velmoria Test");
    ASSERT_TRUE(bridge);
    EXPECT_TRUE(clients_become(probe, alone + 1)) << "the bridge waits on the bus for assistive technologies";
    bridge.reset();
    EXPECT_TRUE(clients_become(probe, alone)) << "the stopped bridge is still connected";

    // libdbus wants a private connection closed before its last reference is dropped.
    dbus_connection_close(probe);
    dbus_connection_unref(probe);
}

}  // namespace
}  // namespace velmoria::ui
