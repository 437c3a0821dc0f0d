/*
 * Finds out whether the desktop prefers a dark theme, first from the settings portal on the
 * session bus and then from GTK's environment variable and settings files, and watches the portal
 * for changes. Each bus connection is made by a detached helper thread, so that a stalled bus
 * costs the caller no more than its deadline. An empty optional means that a source has no
 * opinion, which lets the next one answer. DesktopThemeWatch runs on its own thread, subscribes
 * before it reads the current value, and reports through a callback until stopped or disconnected.
 */
#include "platform/desktop_theme.hpp"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "common/thread_name.hpp"

namespace velmoria::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";

auto log() { return logger("velmoria::platform::desktop_theme"); }

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The session bus's address; the user's bus socket when none is given. No bus is started.
std::optional<std::string> session_bus_address() {
    if (const char* address = env_value("DBUS_SESSION_BUS_ADDRESS")) return std::string(address);
    const char* runtime = env_value("XDG_RUNTIME_DIR");
    if (!runtime) return std::nullopt;
    const std::string socket = (fs::path(runtime) / "bus").string();
    struct stat st {};
    // Accepted only if a socket is really there; a missing or ordinary file means there is no bus
    // to try.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    // Some characters have a meaning of their own in a D-Bus address, so the path must be escaped.
    // The result belongs to libdbus's allocator, hence dbus_free.
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return std::nullopt;
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

// A private connection must be closed before its last reference is dropped; libdbus does not close
// it on unref.
struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError for its whole life. It cannot be copied because two owners would free the same
// strings.
struct Error {
    DBusError e;
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    bool is(const char* name) const { return dbus_error_is_set(&e) && dbus_error_has_name(&e, name); }
    // "no reply" covers the case where call gave up before sending, which leaves the D-Bus error
    // unset.
    std::string text() const { return dbus_error_is_set(&e) ? std::string(e.name) + ": " + e.message : "no reply"; }
};

// Rounds down and never goes below zero, as libdbus gives negative timeouts a meaning of their
// own.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One call answered within the time left; none (and `error` set) otherwise.
Message call(DBusConnection* c, Message request, Clock::time_point deadline, Error& error) {
    const int left = remaining_ms(deadline);
    // With no time left, nothing is sent and the error stays unset. The request is released on
    // return in either case.
    if (!request || left == 0) return nullptr;
    return Message(dbus_connection_send_with_reply_and_block(c, request.get(), left, &error.e));
}

Message method(const char* destination, const char* path, const char* interface, const char* name) {
    return Message(dbus_message_new_method_call(destination, path, interface, name));
}

// The first unsigned number inside however many variants wrap it.
std::optional<uint32_t> unwrap_number(DBusMessageIter* it) {
    // Read may answer with a variant inside a variant: passes one and two open them and pass three
    // reads the number. Four passes allow up to three wrappers, and the limit keeps a deeply
    // nested reply from holding the loop.
    for (int depth = 0; depth < 4; ++depth) {
        switch (dbus_message_iter_get_arg_type(it)) {
            case DBUS_TYPE_VARIANT: {
                DBusMessageIter inner;
                dbus_message_iter_recurse(it, &inner);
                *it = inner;
                // Continues the for loop, not the switch, so the next pass looks at the inner
                // value.
                continue;
            }
            case DBUS_TYPE_UINT32: {
                dbus_uint32_t v = 0;
                dbus_message_iter_get_basic(it, &v);
                return v;
            }
            case DBUS_TYPE_INT32: {
                dbus_int32_t v = 0;
                dbus_message_iter_get_basic(it, &v);
                // A negative number cannot be a scheme and is treated as no answer.
                return v >= 0 ? std::optional<uint32_t>(static_cast<uint32_t>(v)) : std::nullopt;
            }
            case DBUS_TYPE_BYTE: {
                unsigned char v = 0;
                dbus_message_iter_get_basic(it, &v);
                return v;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// ReadOne of newer portals, Read of older ones (which wraps the value once more).
std::optional<uint32_t> read_color_scheme(DBusConnection* c, Clock::time_point deadline) {
    for (const char* name : {"ReadOne", "Read"}) {
        Message request = method(PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, name);
        if (!request) return std::nullopt;
        const char* group = APPEARANCE;
        const char* key = COLOR_SCHEME;
        if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &group, DBUS_TYPE_STRING, &key,
                                      DBUS_TYPE_INVALID))
            return std::nullopt;
        Error error;
        Message reply = call(c, std::move(request), deadline, error);
        if (!reply) {
            // Only an unknown method leads to the older name; a timeout or another error would not
            // improve with a second call. Both attempts share one deadline.
            if (error.is(DBUS_ERROR_UNKNOWN_METHOD)) continue;
            log()->debug("desktop portal: {} {}.{}: {}", name, APPEARANCE, COLOR_SCHEME, error.text());
            return std::nullopt;
        }
        DBusMessageIter it;
        if (!dbus_message_iter_init(reply.get(), &it)) return std::nullopt;
        return unwrap_number(&it);
    }
    return std::nullopt;
}

// ini_true and ini_false are separate so that a value neither of them knows, such as "maybe", can
// be told apart from a false one.
bool ini_true(std::string_view value) {
    const std::string v = ascii_lower(trim_ws(value));
    return v == "1" || v == "true" || v == "yes";
}

bool ini_false(std::string_view value) {
    const std::string v = ascii_lower(trim_ws(value));
    return v == "0" || v == "false" || v == "no";
}

// Lists the files in order of precedence: the user's folder, the system folders, then /etc, with
// GTK 4 before GTK 3 in each. gtk_prefers_dark stops at the first that gives an answer. A relative
// XDG_CONFIG_HOME is passed over in favour of HOME.
std::vector<fs::path> gtk_settings_files() {
    std::vector<fs::path> folders;
    if (const char* config = env_value("XDG_CONFIG_HOME"); config && fs::path(config).is_absolute())
        folders.emplace_back(config);
    else if (const char* home = env_value("HOME"))
        folders.push_back(fs::path(home) / ".config");
    const std::string dirs = env_value("XDG_CONFIG_DIRS") ? env_value("XDG_CONFIG_DIRS") : "/etc/xdg";
    for (size_t at = 0; at <= dirs.size();) {
        // "/a:/b" yields "/a" from 0 to 2 and "/b" from 3 to 5, then at becomes 6 and the loop
        // ends. Empty parts, as in "/a::/b", are not absolute and are dropped.
        const size_t colon = std::min(dirs.find(':', at), dirs.size());
        const fs::path dir = dirs.substr(at, colon - at);
        if (dir.is_absolute()) folders.push_back(dir);
        at = colon + 1;
    }
    folders.emplace_back("/etc");
    std::vector<fs::path> files;
    for (const fs::path& folder : folders)
        for (const char* gtk : {"gtk-4.0", "gtk-3.0"}) files.push_back(folder / gtk / "settings.ini");
    return files;
}

}  // namespace

// Any value other than 1 and 2, including 0, means no preference, so desktop_prefers_dark goes on
// to GTK's settings.
std::optional<bool> color_scheme_prefers_dark(uint32_t color_scheme) {
    if (color_scheme == 1) return true;
    if (color_scheme == 2) return false;
    return std::nullopt;
}

namespace {

// A private connection to the session bus that has said Hello, or none; the calling
// thread waits.
Connection open_session_bus(const std::string& address, Clock::time_point deadline) {
    Error error;
    Connection c(dbus_connection_open_private(address.c_str(), &error.e));
    if (!c) {
        log()->debug("no session bus at {}: {}", address, error.text());
        return nullptr;
    }
    // Losing the bus must end only this connection, not the whole process.
    dbus_connection_set_exit_on_disconnect(c.get(), FALSE);
    // The bus answers nothing before Hello; sent here so that it too keeps to the time left.
    Error hello_error;
    Message hello = call(c.get(), method(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"), deadline,
                         hello_error);
    if (!hello) {
        log()->debug("session bus: Hello: {}", hello_error.text());
        return nullptr;
    }
    return c;
}

// The connection as a thread of its own makes it, handed over only before the deadline.
struct PendingConnection {
    // Guards all the fields below. The caller sets abandoned or the maker sets done, whichever
    // takes the lock first, so the connection has exactly one side responsible for closing it.
    std::mutex mutex;
    std::condition_variable made;
    bool done = false;
    bool abandoned = false;
    Connection connection;
};

// Addresses whose last connection is still being made after its caller gave up on it: a
// bus that stalled once is not waited for again until that attempt ends.
std::mutex g_stalled_mutex;
std::set<std::string> g_stalled;

bool stalled(const std::string& address) {
    std::lock_guard lock(g_stalled_mutex);
    return g_stalled.count(address) > 0;
}

// open_session_bus kept to the deadline as a whole: libdbus's connect() waits as long as a
// full listen queue does, and its handshake without end for a bus that never answers. A
// late connection is closed by the thread that made it.
Connection connect_session_bus(Clock::time_point deadline, const std::atomic<bool>* stop = nullptr) {
    const std::optional<std::string> address = session_bus_address();
    if (!address || stalled(*address)) return nullptr;
    // Connections are made and used on different threads, so libdbus needs its locking set up
    // before the first one.
    dbus_threads_init_default();
    // Shared ownership, because the detached thread may still use it long after this function has
    // returned.
    auto pending = std::make_shared<PendingConnection>();
    try {
        std::thread([pending, address = *address, deadline] {
            set_current_thread_name("velmoria-bus");
            // Runs without the lock, so the waiting caller can wake up and give up while the bus
            // is still silent.
            Connection c = open_session_bus(address, deadline);
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned) {
                std::lock_guard stalled_lock(g_stalled_mutex);
                // The attempt has ended, so the address may be tried again. The locks were
                // declared after c and are therefore released before its destructor closes a late
                // connection.
                g_stalled.erase(address);
                return;
            }
            pending->connection = std::move(c);
            pending->done = true;
            pending->made.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        log()->debug("session bus: {}", e.what());
        return nullptr;
    }
    std::unique_lock lock(pending->mutex);
    // In slices, so that a stop request ends the wait too.
    const auto given_up = [&] { return Clock::now() >= deadline || (stop && *stop); };
    // Wakes at least every 100 ms to look at the stop flag, and rechecks done each time, which
    // also covers spurious wakeups.
    while (!pending->done && !given_up())
        pending->made.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    if (!pending->done) {
        pending->abandoned = true;
        if (Clock::now() < deadline) return nullptr;  // stopped, not stalled
        std::lock_guard stalled_lock(g_stalled_mutex);
        // Inserted while pending->mutex is still held. The maker needs that mutex before it can
        // erase the address, so the erase cannot come first and leave the address marked for good.
        // Both sides take the two mutexes in this order.
        g_stalled.insert(*address);
        log()->info("the session bus at {} did not answer in time", *address);
        return nullptr;
    }
    return std::move(pending->connection);
}

}  // namespace

bool session_bus_answers(std::chrono::milliseconds timeout) {
    // Without an address there is no bus to wait for, which counts as nothing being stuck.
    if (!session_bus_address()) return true;
    return connect_session_bus(Clock::now() + timeout) != nullptr;
}

std::optional<bool> portal_prefers_dark(std::chrono::milliseconds timeout) {
    // One deadline covers both connecting and reading, so a slow connection leaves less time for
    // the portal's reply.
    const Clock::time_point deadline = Clock::now() + timeout;
    Connection c = connect_session_bus(deadline);
    if (!c) return std::nullopt;
    const std::optional<uint32_t> scheme = read_color_scheme(c.get(), deadline);
    if (!scheme) return std::nullopt;
    log()->info("desktop portal: color-scheme {}", *scheme);
    return color_scheme_prefers_dark(*scheme);
}

// Only the [Settings] group counts, with its header matched exactly. The last recognised value
// wins: "=1" followed by "=false" gives false, while "=1" followed by "=maybe" stays true. Without
// a recognised value the result is empty.
std::optional<bool> gtk_settings_prefer_dark(std::string_view ini_text) {
    bool in_settings = false;
    std::optional<bool> found;
    for (size_t at = 0; at < ini_text.size();) {
        const size_t end = std::min(ini_text.find('\n', at), ini_text.size());
        const std::string_view line = trim_ws(ini_text.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            in_settings = line == "[Settings]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_settings || eq == std::string_view::npos) continue;
        if (trim_ws(line.substr(0, eq)) != "gtk-application-prefer-dark-theme") continue;
        const std::string_view value = line.substr(eq + 1);
        if (ini_true(value)) found = true;
        if (ini_false(value)) found = false;
    }
    return found;
}

std::optional<bool> gtk_prefers_dark() {
    // A value such as "Adwaita:dark" settles the matter. Another theme name does not prove a light
    // preference, so the files are still consulted.
    if (const char* theme = env_value("GTK_THEME"); theme && ends_with_ascii_ci(theme, ":dark")) return true;
    for (const fs::path& file : gtk_settings_files()) {
        auto text = json::read_file_bytes(file);
        if (!text) {
            // Most of the candidate files are optional, so an absent one is passed over silently
            // and only other read errors are logged.
            if (text.error().kind != IoErrorKind::NotFound && text.error().kind != IoErrorKind::NotADirectory)
                log()->warn("could not read {}: {}", file.string(), text.error().text());
            continue;
        }
        if (auto dark = gtk_settings_prefer_dark(*text)) return dark;
    }
    return std::nullopt;
}

std::optional<bool> desktop_prefers_dark(std::chrono::milliseconds timeout) {
    if (auto dark = portal_prefers_dark(timeout)) return dark;
    return gtk_prefers_dark();
}

// The outer optional of known tells whether the caller already holds an answer; the inner one is
// that answer, possibly none. Without it the watch reports only later changes. The thread starts
// in the body, once all members are initialised.
DesktopThemeWatch::DesktopThemeWatch(Changed changed, std::optional<std::optional<bool>> known)
    : changed_(std::move(changed)), known_(known) {
    thread_ = std::thread([this] { run(); });
}

DesktopThemeWatch::~DesktopThemeWatch() {
    // The thread notices the flag between its waits, so the join may take as long as the bus call
    // in progress. Destroying the watch from inside its own callback would make the thread join
    // itself and must not happen.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void DesktopThemeWatch::run() {
    set_current_thread_name("velmoria-theme");
    Connection c = connect_session_bus(Clock::now() + WATCH_TIMEOUT, &stop_);
    if (!c) return;
    // The bus filters by group and key, so the process is not woken for other portal settings.
    const std::string rule = std::string("type='signal',interface='") + SETTINGS_INTERFACE + "',path='" + PORTAL_PATH +
                             "',member='SettingChanged',arg0='" + APPEARANCE + "',arg1='" + COLOR_SCHEME + "'";
    Message add = method(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
    const char* rule_text = rule.c_str();
    if (!add || !dbus_message_append_args(add.get(), DBUS_TYPE_STRING, &rule_text, DBUS_TYPE_INVALID)) return;
    Error error;
    if (!call(c.get(), std::move(add), Clock::now() + WATCH_TIMEOUT, error)) {
        log()->debug("session bus: AddMatch: {}", error.text());
        return;
    }
    // Set once the bus has confirmed the rule; from here on, changes are delivered to this
    // connection.
    listening_ = true;
    const auto report = [&](std::optional<bool> dark) {
        // The callback runs on this thread, and an exception leaving the thread's function would
        // terminate the program.
        try {
            changed_(dark);
        } catch (...) {
        }
    };
    // Read after subscribing, so a change made between the caller's own query and this point is
    // caught. If the caller knew false and the portal now says 1, true is reported. A failed read
    // or a scheme without a preference reports nothing here.
    if (known_) {
        const std::optional<uint32_t> scheme = read_color_scheme(c.get(), Clock::now() + WATCH_TIMEOUT);
        const std::optional<bool> dark = scheme ? color_scheme_prefers_dark(*scheme) : std::nullopt;
        if (dark && dark != *known_) {
            log()->info("desktop portal: color-scheme {}", *scheme);
            report(dark);
        }
    }
    // Each wait lasts up to 100 ms, which bounds how late a stop is noticed. The call returns
    // false once the connection is lost, and the watch then ends without reconnecting.
    while (!stop_ && dbus_connection_read_write(c.get(), 100)) {
        while (DBusMessage* raw = dbus_connection_pop_message(c.get())) {
            Message m(raw);
            // The bus also sends messages of its own on this connection, and these have to be
            // skipped.
            if (!dbus_message_is_signal(m.get(), SETTINGS_INTERFACE, "SettingChanged")) continue;
            DBusMessageIter it;
            const char* group = nullptr;
            const char* key = nullptr;
            // The types are checked before reading, because get_basic writes whatever the argument
            // holds and a non-string would leave the pointer invalid. The strings belong to the
            // message and are valid only while m lives.
            if (!dbus_message_iter_init(m.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) continue;
            dbus_message_iter_get_basic(&it, &group);
            if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING) continue;
            dbus_message_iter_get_basic(&it, &key);
            if (std::string_view(group) != APPEARANCE || std::string_view(key) != COLOR_SCHEME ||
                !dbus_message_iter_next(&it))
                continue;
            if (const std::optional<uint32_t> scheme = unwrap_number(&it)) {
                log()->info("desktop portal: color-scheme now {}", *scheme);
                // Unlike the first read, this also passes on an empty value when the user drops
                // the preference, and it does not compare with the value reported before.
                report(color_scheme_prefers_dark(*scheme));
            }
        }
    }
}

}  // namespace velmoria::platform
