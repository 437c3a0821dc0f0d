/*
 * Turns arguments into a start-up request, takes the lock that keeps a second instance off the
 * same data folder, and logs a hint about resource files left in a checkout. Parse and lock
 * failures come back as values, so the caller decides what to show.
 */
#include "startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/log.hpp"
#include "paths.hpp"

namespace velmoria {

Result<StartupRequest, std::string> parse_command_line(const std::vector<std::string>& args) {
    StartupRequest req;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--play") {
            req.play = true;
        } else if (a == "--core-inventory") {
            req.inventory = true;
        } else if (a == "--import") {
            if (i + 1 >= args.size()) return make_err(std::string("[cli] --import requires a path"));
            // The next argument is taken as a path even if it starts with a dash; the increment
            // skips it in the loop.
            req.paths.emplace_back(args[++i]);
        } else if (!a.empty() && a[0] == '-') {
            return make_err("[cli] unknown flag: " + a);
        } else {
            req.paths.emplace_back(a);
        }
    }
    return req;
}

std::string LockFailure::text() const {
    if (already_open) return ALREADY_OPEN_TEXT;
    return "Could not open the collection for writing. " + error.message;
}

Result<InstanceLock, LockFailure> acquire_instance_lock(const fs::path& data_folder) {
    std::error_code ec;
    fs::create_directories(data_folder, ec);
    if (ec) return make_err(LockFailure{false, io_error_from_errno(ec.value())});
    const fs::path lock_path = data_folder / LOCK_FILE_NAME;
    // A write lock needs a writable descriptor. Close-on-exec keeps a started program from
    // inheriting it and holding the lock after this process ends.
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return make_err(LockFailure{false, last_io_error()});
    // Zeroing matters: F_OFD_SETLK requires l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0) {
        const int err = errno;
        // Either code means that another holder has the lock.
        return make_err(LockFailure{err == EAGAIN || err == EACCES, io_error_from_errno(err)});
    }
    // The lock lasts as long as the descriptor, so the caller must keep the result alive.
    return InstanceLock(fd.release());
}

void check_resource_folders() {
    auto exe = current_exe_path();
    if (!exe || running_from_image(*exe)) return;
    auto log = logger("velmoria::paths");
    for (const char* name : {"cores", "bios"}) {
        const fs::path resource = resource_root(name);
        if (has_visible_entries(resource)) continue;
        auto checkout = find_checkout_resource_dir(exe->parent_path(), name);
        // A checkout that is itself the resource folder, or is empty too, offers nothing to copy.
        if (checkout && !same_path_components(*checkout, resource) && has_visible_entries(*checkout)) {
            log->info("{} has files but Velmoria now reads {} from {}; copy them there, run from the checkout, or set "
                      "VELMORIA_ROOT",
                      checkout->string(), name, resource.string());
        }
    }
}

}  // namespace velmoria
