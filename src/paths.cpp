/*
 * Locates the program's data, resource and checkout folders from environment variables and the
 * executable's location, and replaces or sets aside files so that readers don't see a half-written
 * one. Every write_atomic overload ends in the one taking pieces and a FileOps, which writes a
 * temporary sibling, syncs it and renames it over the target. resource_root goes from an
 * environment override to a checkout search and then to data_dir. The hashing helpers turn paths
 * and counters into fixed-size names and ids. State shared between threads is limited to the
 * temporary-name counter, the cached process id and the FileOps object that default_file_ops
 * returns.
 */
#include "paths.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "platform/process.hpp"

namespace velmoria {

namespace {

std::atomic<uint64_t> g_temp_counter{0};

// A variable set to the empty string counts as unset, so the callers below move on to their next
// source.
std::optional<std::string> env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Exists, or its existence cannot be determined.
bool exists_or_unknown(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return true;
    // ENOENT and ENOTDIR are the two errors taken as proof of absence. With EACCES, for instance,
    // the answer is true, so data_dir does not turn to the legacy folder merely because the new
    // one could not be examined.
    return errno != ENOENT && errno != ENOTDIR;
}

bool is_regular_file_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_dir_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
void FileOps::sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

FileOps& default_file_ops() {
    static FileOps ops;
    return ops;
}

// "a/b.json" with ".x" gives "a/b.json.x". A path without a usable last name, such as "a/" or
// "a/..", gets a file inside it instead: "a/file.x".
fs::path with_file_name_suffix(const fs::path& path, std::string_view suffix) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return path / (std::string("file") + std::string(suffix));
    fs::path out = path;
    out.replace_filename(name.native() + std::string(suffix));
    return out;
}

namespace {

// Zero means not yet asked. The fork handler puts it back to zero in the child, which would
// otherwise go on using its parent's id in temporary names.
std::atomic<pid_t> g_pid{0};

// Asked once per process (a fork asks again): every temporary name would otherwise cost a
// system call.
pid_t current_pid() {
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); }); });
    // Threads that race here all store the same id, so relaxed ordering is enough.
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

}  // namespace

fs::path temp_sibling_path(const fs::path& path) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    int64_t nanos = 0;
    if (now.count() > 0) nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000;
    // Calls within one process get different counter values even when the clock reads the same;
    // the process id separates processes that share a folder.
    const uint64_t counter = g_temp_counter.fetch_add(1, std::memory_order_seq_cst);
    // A fixed-length name of its own, not the target's name with a suffix: a target whose
    // name is near the file-system limit still gets a temporary sibling.
    const uint64_t parts[3] = {static_cast<uint64_t>(current_pid()), static_cast<uint64_t>(nanos), counter};
    // The 24 bytes of the three parts are hashed to 64 bits, which print as exactly 16 digits, the
    // length is_temp_file_name checks for. A clash is improbable but not excluded, so the creator
    // of the file has to open it with O_EXCL, as write_atomic does.
    const uint64_t mixed = siphash13(reinterpret_cast<const unsigned char*>(parts), sizeof parts);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(mixed));
    const std::string name = std::string(TEMP_NAME_PREFIX) + buf + std::string(TEMP_NAME_SUFFIX);
    const fs::path file = path.filename();
    if (file.empty() || file == "." || file == "..") return path / name;
    // The temporary file has to share the target's folder, because rename cannot move a file
    // across file systems.
    return path.parent_path() / name;
}

bool is_temp_file_name(std::string_view name) {
    // The current form: ".velmoria-" + 16 hex digits + ".tmp".
    if (name.size() == TEMP_NAME_PREFIX.size() + 16 + TEMP_NAME_SUFFIX.size() && name.starts_with(TEMP_NAME_PREFIX) &&
        name.ends_with(TEMP_NAME_SUFFIX)) {
        const std::string_view hex = name.substr(TEMP_NAME_PREFIX.size(), 16);
        if (std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return true;
    }
    // The form of earlier versions: the target's name + ".{pid}-{nanoseconds}-{counter}.tmp".
    if (!name.ends_with(TEMP_NAME_SUFFIX)) return false;
    // Groups are cut from the right, so dots and dashes in the target's own name do no harm.
    // "my-save.json.12-345-6.tmp" loses "6", "345" and "12" in turn and leaves "my-save.json". An
    // empty group, a non-digit or nothing left over means the name is not one of ours.
    std::string_view rest = name.substr(0, name.size() - TEMP_NAME_SUFFIX.size());
    for (int group = 0; group < 3; ++group) {
        const size_t cut = rest.find_last_of(group < 2 ? '-' : '.');
        if (cut == std::string_view::npos || cut + 1 == rest.size()) return false;
        const std::string_view digits = rest.substr(cut + 1);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        rest = rest.substr(0, cut);
    }
    return !rest.empty();
}

IoStatus write_atomic(const fs::path& path, std::string_view bytes) {
    return write_atomic(path, bytes, default_file_ops());
}

IoStatus write_atomic(const fs::path& path, std::string_view bytes, FileOps& ops) {
    // The single view is passed as a span of length one; it points at the parameter, which lives
    // until the call returns.
    return write_atomic(path, std::span<const std::string_view>(&bytes, 1), ops);
}

IoStatus write_atomic(const fs::path& path, std::span<const std::string_view> pieces) {
    return write_atomic(path, pieces, default_file_ops());
}

// Until the rename succeeds, the target keeps its old contents and each failure removes the
// temporary file. Missing parent folders are created first and stay even if the write fails later.
// An empty path, a root, or a path ending in a slash is refused as InvalidInput.
IoStatus write_atomic(const fs::path& path, std::span<const std::string_view> pieces, FileOps& ops) {
    fs::path parent = path.parent_path();
    if (path.empty() || path == path.root_path() || !path.has_filename())
        return make_err(io_error(IoErrorKind::InvalidInput, "no parent folder"));
    // A bare name such as "a.json" has an empty parent, which neither create_directories nor open
    // would accept as the current folder.
    if (parent.empty()) parent = ".";
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));

    const fs::path tmp = temp_sibling_path(path);
    // O_EXCL makes an already existing name an error instead of truncating a file that another
    // writer may still be using.
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) return make_err(last_io_error());

    // The argument is evaluated before the body runs, so the reported errno is that of the failed
    // step and not of the close or unlink here.
    auto fail = [&](IoError err) -> IoStatus {
        fd.reset();
        ::unlink(tmp.c_str());
        return make_err(std::move(err));
    };

    for (std::string_view bytes : pieces)
        if (auto written = write_all(fd.get(), bytes.data(), bytes.size()); !written) return fail(written.error());
    // The data must reach the disk before the rename does; otherwise a crash could leave the final
    // name pointing at an empty or partial file.
    if (ops.fsync(fd.get()) != 0) return fail(last_io_error());
    // Closing can report a delayed write error, so its result is checked while the old file is
    // still in place.
    if (fd.reset() != 0) return fail(last_io_error());

    for (int attempt = 1;; ++attempt) {
        if (ops.rename(tmp.c_str(), path.c_str()) == 0) break;
        IoError err = last_io_error();
        // Only a permission error is retried: ten attempts with nine pauses of 20 ms, so about 180
        // ms at most before giving up. Other errors fail at once.
        if (err.kind != IoErrorKind::PermissionDenied || attempt >= 10) return fail(err);
        ops.sleep_ms(20);
    }
    // Make the rename itself durable.
    const UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new contents are already in place under the final name, so the outcome of this sync does
    // not change the result.
    if (dir) ops.fsync(dir.get());
    return ok_unit();
}

// "lib.json" with tag "bad" at second 1700000000 becomes "lib.json.bad-1700000000", then
// "lib.json.bad-1700000000-2" if that is taken. The move is part of the call: on success the
// original name no longer exists. A missing source ends the loop with an error.
IoResult<fs::path> unique_backup_path(const fs::path& path, std::string_view tag) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    long long secs = now.count() > 0 ? std::chrono::duration_cast<std::chrono::seconds>(now).count() : 0;
    const std::string base = "." + std::string(tag) + "-" + std::to_string(secs);
    for (unsigned long long n = 1;; ++n) {
        fs::path candidate = with_file_name_suffix(path, n == 1 ? base : base + "-" + std::to_string(n));
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        // Never replace a name that appeared since the check.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        return make_err(last_io_error());
    }
}

// SipHash with one round for each 8-byte word and three at the end. Words are assembled byte by
// byte in little-endian order, so the result does not depend on the machine's byte order.
uint64_t siphash13(const unsigned char* data, size_t size, uint64_t k0, uint64_t k1) {
    uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
    uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
    uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
    uint64_t v3 = k1 ^ 0x7465646279746573ULL;
    auto rotl = [](uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    const size_t whole = size - size % 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = 0;
        for (int b = 0; b < 8; ++b) m |= static_cast<uint64_t>(data[i + b]) << (8 * b);
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The last word carries the low byte of the length at the top and the 0 to 7 left-over bytes
    // below it. With 10 bytes, whole is 8, bytes 8 and 9 fill the two lowest places, and the top
    // byte is 10.
    uint64_t last = static_cast<uint64_t>(size & 0xff) << 56;
    for (size_t b = 0; b < size % 8; ++b) last |= static_cast<uint64_t>(data[whole + b]) << (8 * b);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t stable_id(const fs::path& path) {
    std::string text = path_text(path);
    // The extra byte is part of the hashed input and of its length, so dropping or changing it
    // would give every path a different id.
    text.push_back(static_cast<char>(0xFF));
    return siphash13(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::string id_text(uint64_t id) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(id));
    return buf;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.final_hex();
}

std::optional<fs::path> roaming_data_dir() {
    if (auto xdg = env_nonempty("XDG_DATA_HOME")) {
        fs::path p(*xdg);
        // A relative XDG_DATA_HOME is ignored in favour of HOME.
        if (p.is_absolute()) return p;
    }
    if (auto home = env_nonempty("HOME")) return fs::path(*home) / ".local" / "share";
    return std::nullopt;
}

// An explicit override wins, even if the folder does not exist. Without one, the legacy folder is
// used only while the new one is known to be absent; once the new one exists, it is chosen even if
// both are there. With no home known, the result is ".dev", relative to the working folder.
fs::path data_dir() {
    if (auto v = env_nonempty("VELMORIA_DATA_DIR")) return fs::path(*v);
    if (auto v = env_nonempty("QUORVANTA_DATA_DIR")) return fs::path(*v);
    auto roaming = roaming_data_dir();
    if (!roaming) return fs::path(".dev");
    fs::path fresh = *roaming / "velmoria" / "data";
    fs::path legacy = *roaming / "quorvanta" / "data";
    if (!exists_or_unknown(fresh) && exists_or_unknown(legacy)) return legacy;
    return fresh;
}

std::optional<fs::path> current_exe_path() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

bool running_from_image(const fs::path& exe) {
    auto appdir = env_nonempty("APPDIR");
    if (!appdir || (*appdir)[0] != '/') return false;
    const fs::path dir = fs::path(*appdir).lexically_normal();
    const fs::path rel = exe.lexically_normal().lexically_relative(dir);
    // With APPDIR "/tmp/app", "/tmp/app/usr/bin/v" becomes "usr/bin/v" and lies inside, while
    // "/tmp/app2/v" becomes "../app2/v" and does not. Comparing components avoids the false match
    // a plain string prefix would give. Symbolic links are not resolved.
    return !rel.empty() && *rel.begin() != "..";
}

std::optional<fs::path> dev_checkout_start_dir() {
    auto exe = current_exe_path();
    if (!exe) return std::nullopt;
    // An image unpacked below a checkout is still an installed program: its folders are
    // the data folder's, which outlive the image.
    if (running_from_image(*exe)) return std::nullopt;
    // Climbs from the executable's folder looking for the marker, which only proves that this is a
    // checkout run; the result is the working folder, not the folder holding the marker.
    for (fs::path dir = exe->parent_path();; dir = dir.parent_path()) {
        if (is_regular_file_at(dir / CHECKOUT_MARKER)) {
            std::error_code ec;
            fs::path cwd = fs::current_path(ec);
            if (ec) return std::nullopt;
            return cwd;
        }
        // The parent of "/" is "/" itself and a relative path shrinks to an empty one, so both
        // cases must end the climb. The test comes after the lookup so that the topmost folder is
        // examined too.
        if (dir == dir.parent_path() || dir.empty()) break;
    }
    return std::nullopt;
}

std::optional<fs::path> find_checkout_resource_dir(const fs::path& start, std::string_view name) {
    for (fs::path dir = start;; dir = dir.parent_path()) {
        // Marker and folder must sit at the same level. A marker without the named folder does not
        // stop the search, which goes on upwards.
        if (is_regular_file_at(dir / CHECKOUT_MARKER) && is_dir_at(dir / name)) return dir / name;
        if (dir == dir.parent_path() || dir.empty()) break;
    }
    return std::nullopt;
}

fs::path resource_root(std::string_view name) {
    std::optional<std::string> root = env_nonempty("VELMORIA_ROOT");
    if (!root) root = env_nonempty("QUORVANTA_ROOT");
    if (root) {
        fs::path candidate = fs::path(*root) / name;
        // An override that lacks this folder is passed over, so one root may supply some resources
        // while others come from the checkout or the data folder. The last fallback is returned
        // without checking that it exists.
        if (is_dir_at(candidate)) return candidate;
    }
    if (auto start = dev_checkout_start_dir()) {
        if (auto found = find_checkout_resource_dir(*start, name)) return *found;
    }
    return data_dir() / name;
}

IoResult<WatchedChild> open_in_file_manager(const fs::path& path) {
    const std::string name = path.filename().native();
    // The search starts at the second character, so ".config" counts as a folder name without an
    // extension, while "notes.txt" and also "v1.2" count as having one and are not created.
    const bool has_extension = name.size() > 1 && name.find('.', 1) != std::string::npos;
    std::error_code ec;
    if (!has_extension && !fs::exists(fs::symlink_status(path, ec))) fs::create_directories(path, ec);
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    auto started = spawn_watched({std::string(FILE_MANAGER_PROGRAM), absolute.string()});
    if (!started)
        logger("velmoria::paths")->warn("could not start {} to show {}: {}", FILE_MANAGER_PROGRAM, absolute.string(),
                                        started.error().text());
    return started;
}

// Stops at the first name that does not begin with a dot. A folder that is missing or cannot be
// read gives false, the same as an empty one.
bool has_visible_entries(const fs::path& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const std::string n = it->path().filename().native();
        if (!n.empty() && n[0] != '.') return true;
    }
    return false;
}

bool same_path_components(const fs::path& a, const fs::path& b) {
    // Walks both component lists in place: library-wide comparisons run this a lot.
    auto ia = a.begin(), ib = b.begin();
    const auto ea = a.end(), eb = b.end();
    while (true) {
        while (ia != ea && ia->empty()) ++ia;
        while (ib != eb && ib->empty()) ++ib;
        // Empty components were skipped above, so "/a/b/" equals "/a/b". Both lists must end
        // together, so "/a" does not equal "/a/b". Nothing else is normalised: "a/./b" differs
        // from "a/b".
        if (ia == ea || ib == eb) return ia == ea && ib == eb;
        if (*ia != *ib) return false;
        ++ia;
        ++ib;
    }
}

}  // namespace velmoria
