/*
 * Installs a staged update as the window closes. The phase is taken out of the shared state, the
 * staged file is verified again, the installed AppImage is located, and the verified bytes are
 * copied beside it and renamed over it. Copying reads the very descriptor that was verified, so
 * renaming or replacing the staged file's name in between changes nothing. Once a staged update is
 * taken, each failure cancels the close and carries a notice.
 */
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

IoStatus replace_appimage(const VerifiedFile& file, const fs::path& target, FileOps& ops) {
    fs::path tmp;
    UniqueFd out;
    // Locked for as long as it is written, so a copy starting up leaves it be.
    for (int attempt = 0; !out; ++attempt) {
        tmp = temp_sibling_path(target);
        // The owner execute bit asked for here is how take_unowned later recognises an interrupted
        // image copy as one it may sweep.
        out.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (!out) return make_err(last_io_error());
        // False means a sweep removed the file between open and lock, so a fresh name is tried;
        // the eleventh loss gives up.
        if (!lock_new_entry(out.get(), tmp)) {
            out.reset();
            if (attempt >= 10) return make_err(io_error(IoErrorKind::Other, "the new copy kept being removed"));
        }
    }
    auto fail = [&](IoError err) -> IoStatus {
        out.reset();
        ::unlink(tmp.c_str());
        return make_err(std::move(err));
    };
    std::vector<char> buf(1 << 20);
    uint64_t offset = 0;
    while (offset < file.size()) {
        // Reading by explicit offset ignores the descriptor's position, so nothing needs rewinding
        // after the hash pass.
        const ssize_t n = ::pread(file.fd(), buf.data(), buf.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_io_error());
        if (n == 0) return fail(io_error(IoErrorKind::UnexpectedEof, "the update file got shorter"));
        if (auto w = write_all(out.get(), buf.data(), static_cast<size_t>(n)); !w) return fail(w.error());
        offset += static_cast<uint64_t>(n);
    }
    // Flushed before the rename, or a crash could leave the target name on incomplete data.
    if (ops.fsync(out.get()) != 0) return fail(last_io_error());
    // Unlike the mode given to open, fchmod is not cut down by the umask.
    if (::fchmod(out.get(), 0755) != 0) return fail(last_io_error());
    // Closed before the rename so that a late write error is seen while the old file is still in
    // place.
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
    if (auto* d = std::get_if<UpdateDownloading>(&state.phase)) d->task.request_stop();
    UpdatePhase phase = std::move(state.phase);
    // A moved-from variant keeps its old alternative, so Idle has to be set explicitly.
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
    // Reached only after a successful replacement, so a failed install never asks for a restart.
    if (restart_after_update) restart.set(ProcessCommand{target->string(), {}});
    return {};
}

std::vector<std::string> windows_installer_args(bool restart, std::string_view install_dir) {
    std::vector<std::string> args{"/CURRENTUSER", "/SP-", "/SILENT", "/NORESTART", "/NOCLOSEAPPLICATIONS"};
    if (restart) args.emplace_back("/VELMORIA_RESTART=1");
    // One list element without added quotes, even when the folder name contains spaces.
    args.push_back("/DIR=" + std::string(install_dir));
    return args;
}

}  // namespace velmoria::updates
