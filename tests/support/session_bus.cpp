/*
 * Tests get three separate bus fixtures here. PrivateSessionBus spawns a real daemon and learns
 * its address through a pipe; PortalStandIn connects to such an address, claims the portal's name
 * and answers from a thread of its own; StalledBus is a bare socket that speaks no D-Bus at all.
 * Constructors report failure through error() or ok() instead of throwing, so a test checks those
 * first. The two threaded classes stop by setting a flag that their loop polls, then joining.
 */
#include "support/session_bus.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace velmoria::test_support {

PrivateSessionBus::PrivateSessionBus() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    // The daemon prints its address on descriptor 3 and stays in the foreground, so its id
    // is the one this test ends.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipe is close-on-exec, but the copy made on descriptor 3 is not, so it is the one pipe
    // end the daemon inherits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        pid_ = -1;
        error_ = std::string("could not start dbus-daemon: ") + std::strerror(rc);
        ::close(fds[0]);
        return;
    }
    // The parent's write end is closed by now, so a daemon that exits without printing ends this
    // loop with a read of 0 instead of blocking it. Reading byte by byte stops exactly at the
    // newline, while the daemon keeps running.
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    ::close(fds[0]);
    if (line.empty())
        error_ = "dbus-daemon printed no address";
    else
        address_ = line;
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Waiting after the signal reaps the daemon, so no zombie stays behind; an interrupted wait is
    // taken up again.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";

// A variant holding the number, itself inside a variant when `twice`.
void append_scheme(DBusMessage* reply, uint32_t scheme, bool twice) {
    DBusMessageIter it, outer, inner;
    dbus_message_iter_init_append(reply, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, twice ? "v" : "u", &outer);
    if (twice) {
        dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
        dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &scheme);
        dbus_message_iter_close_container(&outer, &inner);
    } else {
        dbus_message_iter_append_basic(&outer, DBUS_TYPE_UINT32, &scheme);
    }
    dbus_message_iter_close_container(&it, &outer);
}

}  // namespace

// The name is claimed before the thread starts, so once the constructor returns with an empty
// error(), a client can already address its calls to the portal.
PortalStandIn::PortalStandIn(const std::string& bus_address, uint32_t color_scheme, Answers answers)
    : color_scheme_(color_scheme), answers_(answers) {
    dbus_threads_init_default();
    DBusError e;
    dbus_error_init(&e);
    // A private connection is not shared with other libdbus users in the process, which is what
    // allows it to be closed here and in serve().
    DBusConnection* c = dbus_connection_open_private(bus_address.c_str(), &e);
    if (c && dbus_bus_register(c, &e) &&
        dbus_bus_request_name(c, PORTAL_NAME, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // libdbus by default ends the whole process when a connection registered on the bus is
        // lost, which would take the test down with its daemon.
        dbus_connection_set_exit_on_disconnect(c, FALSE);
        thread_ = std::thread([this, c] { serve(c); });
        return;
    }
    error_ = dbus_error_is_set(&e) ? std::string(e.name) + ": " + e.message : "the portal's name is taken";
    dbus_error_free(&e);
    if (c) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
}

// Only queues the change; the serving thread sends the signal on its next round, so it may go out
// after this call has returned.
void PortalStandIn::announce(uint32_t value, std::string key) {
    std::lock_guard<std::mutex> lock(announce_mutex_);
    announcements_.emplace_back(std::move(key), value);
}

PortalStandIn::~PortalStandIn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// Runs on the thread and owns the connection from here on: it is closed and released at the end,
// not by the destructor.
void PortalStandIn::serve(void* connection) {
    auto* c = static_cast<DBusConnection*>(connection);
    std::vector<DBusMessage*> unanswered;
    while (!stop_) {
        // Waits at most 20 ms for traffic, which bounds how long a stop request or a queued
        // announcement goes unnoticed.
        dbus_connection_read_write(c, 20);
        std::vector<std::pair<std::string, uint32_t>> due;
        {
            std::lock_guard<std::mutex> lock(announce_mutex_);
            // Swapping the list out keeps the lock short, so announce() does not wait while
            // signals are built and sent.
            due.swap(announcements_);
        }
        for (const auto& [key, value] : due) {
            // The value changes before the signal goes out, so a client that reads again on
            // hearing it gets the new one. Other keys are announced without touching the stored
            // scheme.
            if (key == "color-scheme") color_scheme_ = value;
            DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/portal/desktop", SETTINGS_INTERFACE,
                                                          "SettingChanged");
            const char* group = "org.freedesktop.appearance";
            const char* name = key.c_str();
            dbus_message_append_args(signal, DBUS_TYPE_STRING, &group, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
            DBusMessageIter it, variant;
            dbus_message_iter_init_append(signal, &it);
            dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &value);
            dbus_message_iter_close_container(&it, &variant);
            dbus_connection_send(c, signal, nullptr);
            dbus_message_unref(signal);
        }
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            if (!dbus_message_has_interface(m, SETTINGS_INTERFACE) ||
                dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
                dbus_message_unref(m);
                continue;
            }
            ++calls_;
            const bool read_one = dbus_message_has_member(m, "ReadOne");
            DBusMessage* reply = nullptr;
            if (answers_ == Answers::Nothing) {
                unanswered.push_back(m);
                continue;
            }
            if (read_one && answers_ == Answers::ReadOnly) {
                reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "No such method \"ReadOne\"");
            } else {
                reply = dbus_message_new_method_return(m);
                // Read wraps its answer twice and ReadOne once: scheme 1 goes out as
                // variant(variant(1)) for Read and as variant(1) for ReadOne. The call's arguments
                // are not looked at.
                append_scheme(reply, color_scheme_.load(), !read_one);
            }
            dbus_connection_send(c, reply, nullptr);
            dbus_message_unref(reply);
            dbus_message_unref(m);
        }
    }
    for (DBusMessage* m : unanswered) dbus_message_unref(m);
    // Sending only queues a message, so replies from the last round are written out before the
    // connection closes.
    dbus_connection_flush(c);
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

StalledBus::StalledBus(const std::string& path, Kind kind) : address_("unix:path=" + path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr starts zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(listener_, kind == Kind::FullQueue ? 0 : 64) == 0;
    if (!ok_) return;
    // Connections that nobody accepts fill the queue. The sockets are non-blocking so that the
    // connect that finds it full fails and ends the loop instead of hanging; those that got in
    // stay open to keep their places.
    if (kind == Kind::FullQueue) {
        for (int i = 0; i < 64; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                break;
            }
            held_.push_back(fd);
        }
        return;
    }
    acceptor_ = std::thread([this] {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_) {
            // The 50 ms limit lets the thread notice stop_ even when nobody connects.
            if (::poll(&p, 1, 50) == 1) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) held_.push_back(fd);
            }
        }
    });
}

StalledBus::~StalledBus() {
    stop_ = true;
    // The acceptor appends to held_ without a lock, so it must have ended before the list is
    // walked.
    if (acceptor_.joinable()) acceptor_.join();
    for (int fd : held_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}

}  // namespace velmoria::test_support
