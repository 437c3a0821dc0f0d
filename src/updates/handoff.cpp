#include "updates/handoff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "updates/schedule.hpp"

namespace velmoria::updates {
namespace {

// The folder's mode must grant this user write access too: root passes access(W_OK) for
// any folder, but a folder made read-only on purpose is not ours to change.
bool folder_writable(const fs::path& dir) {
    if (::access(dir.c_str(), W_OK) != 0) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == ::getegid()) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool has_appimage_magic(const fs::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    unsigned char magic[3] = {0, 0, 0};
    ssize_t n;
    do n = ::pread(fd.get(), magic, sizeof magic, 8);
    while (n < 0 && errno == EINTR);
    return n == 3 && magic[0] == 'A' && magic[1] == 'I' && magic[2] == 0x02;
}

}  // namespace

std::optional<fs::path> installed_appimage() {
    const char* env = std::getenv("APPIMAGE");
    if (!env || !*env) return std::nullopt;
    const fs::path file(env);
    if (!file.is_absolute() || !ends_with_ascii_ci(file.filename().string(), ".AppImage")) return std::nullopt;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!has_appimage_magic(file)) return std::nullopt;
    if (!folder_writable(file.parent_path())) return std::nullopt;
    return file;
}

std::optional<fs::path> installed_package_dir() {
    auto file = installed_appimage();
    if (!file) return std::nullopt;
    return file->parent_path();
}

IoStatus replace_appimage(const VerifiedFile& file, const fs::path& target, FileOps& ops) {
    const fs::path tmp = temp_sibling_path(target);
    UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!out) return make_err(last_io_error());
    auto fail = [&](IoError err) -> IoStatus {
        out.reset();
        ::unlink(tmp.c_str());
        return make_err(std::move(err));
    };
    std::vector<char> buf(1 << 20);
    uint64_t offset = 0;
    while (offset < file.size()) {
        const ssize_t n = ::pread(file.fd(), buf.data(), buf.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_io_error());
        if (n == 0) return fail(io_error(IoErrorKind::UnexpectedEof, "the update file got shorter"));
        if (auto w = write_all(out.get(), buf.data(), static_cast<size_t>(n)); !w) return fail(w.error());
        offset += static_cast<uint64_t>(n);
    }
    if (ops.fsync(out.get()) != 0) return fail(last_io_error());
    if (::fchmod(out.get(), 0755) != 0) return fail(last_io_error());
    if (out.reset() != 0) return fail(last_io_error());
    if (ops.rename(tmp.c_str(), target.c_str()) != 0) return fail(last_io_error());
    const UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is in place; a failed folder flush is only worth a warning.
    if (dir && ops.fsync(dir.get()) != 0)
        logger("velmoria::updates")->warn("could not flush {}: {}", path_text(target.parent_path()),
                                         last_io_error().message);
    return Unit{};
}

std::string install_failed_text(const UpdateConfig& config) {
    return "Could not install this update. Download the installer from " + downloads_host(config) + ".";
}

HandoffResult run_update_handoff(UpdateState& state, bool restart_after_update, RestartCell& restart, FileOps& ops) {
    if (auto* d = std::get_if<UpdateDownloading>(&state.phase)) d->progress->cancel.store(true, std::memory_order_relaxed);
    UpdatePhase phase = std::move(state.phase);
    state.phase = UpdateIdle{};
    auto* staged_phase = std::get_if<UpdateStaged>(&phase);
    if (!staged_phase) return {};

    // The staged update is discarded (its folder deleted) on every path out of here.
    StagedUpdate staged = std::move(staged_phase->staged);
    phase = UpdateIdle{};
    auto log = logger("velmoria::updates");

    auto verified = open_verified_update(staged);
    if (!verified) return {false, verified.error()};

    const auto target = installed_appimage();
    if (!target) {
        log->error("update failed: {}", "not an installed Velmoria package");
        return {false, install_failed_text(state.config)};
    }
    if (auto done = replace_appimage(*verified, *target, ops); !done) {
        log->error("update failed: {}", done.error().message);
        return {false, install_failed_text(state.config)};
    }
    log->info("installed Velmoria {} at {}", staged.offer.release.version, path_text(*target));
    if (restart_after_update) restart.set(ProcessCommand{target->string(), {}});
    return {};
}

std::vector<std::string> windows_installer_args(bool restart, std::string_view install_dir) {
    std::vector<std::string> args{"/CURRENTUSER", "/SP-", "/SILENT", "/NORESTART", "/NOCLOSEAPPLICATIONS"};
    if (restart) args.emplace_back("/VELMORIA_RESTART=1");
    args.push_back("/DIR=" + std::string(install_dir));
    return args;
}

}  // namespace velmoria::updates
