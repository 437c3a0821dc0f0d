/*
 * Downloads an update into a private temporary folder, verifies it, and clears away what
 * interrupted updates left behind. A lock on each folder or image copy marks it as in use: its
 * maker holds the lock while working, and a sweep removes only entries whose lock it can take at
 * once. A download creates the folder late, writes and flushes the file, then reads it back to
 * check size and digest before handing it over as staged. The install step repeats that check and
 * keeps the checked descriptor for its copy.
 */
#include "updates/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/log.hpp"
#include "common/sha256.hpp"
#include "common/text.hpp"

namespace velmoria::updates {
namespace {

// A download that ends without a staged file returns one of these or another text as its outcome,
// and run_update_frame shows it unchanged.
const std::string SAVE_FAILED = "Could not save the update.";
const std::string CANCELLED = "Update cancelled.";
const std::string INTERRUPTED = "Download interrupted. Try again.";
const std::string FOLDER_FAILED = "Could not create an update folder.";

auto log() { return logger("velmoria::updates"); }

// Accepts only the prefix plus exactly six letters or digits, the form mkdtemp produces in
// UpdateFolder::create; a looser match would let the sweep delete unrelated folders.
bool is_update_folder_name(std::string_view name) {
    if (!name.starts_with(UPDATE_FOLDER_PREFIX) || name.size() != UPDATE_FOLDER_PREFIX.size() + 6) return false;
    const std::string_view tail = name.substr(UPDATE_FOLDER_PREFIX.size());
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The entry's own descriptor with its lock taken without waiting; none when someone holds
// it, it is not this user's, or it cannot be locked at all.
UniqueFd take_unowned(int dir_fd, const char* name, bool folder) {
    struct stat st {};
    // The temporary root is shared between users, so ownership is checked; a link is judged as
    // itself, not by what it points to.
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) return {};
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return {};
    // Image copies are made executable; the program's other temporaries never are.
    if (!folder && (st.st_mode & S_IXUSR) == 0) return {};
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the check above.
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0)));
    if (!fd) return {};
    struct stat opened {};
    // The name may lead to something else by now; device and inode must match what was examined.
    if (::fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return {};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
    return fd;
}

}  // namespace

fs::path update_temp_root() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    if (dir && *dir) return dir;
    return "/tmp";
}

// Closes the gap between creating an entry and locking it, in which a starting copy may sweep it.
// The call waits for the lock, then checks that the path still leads to the locked descriptor. On
// false the caller has lost the entry and must begin again under a new name.
bool lock_new_entry(int fd, const fs::path& path) {
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return true;  // not lockable here: no sweep removes it either
    struct stat held {}, named {};
    // After a sweep the descriptor has no links left, the name is gone, or the name belongs to a
    // different inode.
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           named.st_ino == held.st_ino && named.st_dev == held.st_dev;
}

void sweep_update_leftovers(const fs::path& temp_root, const std::optional<fs::path>& image) {
    const auto sweep = [](const fs::path& folder, bool folders, auto matches) {
        const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return;
        // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and
        // `dir` stays open for take_unowned.
        UniqueFd listed(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
        DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
        if (!listing) return;
        (void)listed.release();  // the listing owns it now
        // Names are gathered first so that deleting entries does not disturb a directory read in
        // progress.
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(listing))
            if (matches(std::string_view(e->d_name))) names.emplace_back(e->d_name);
        ::closedir(listing);
        for (const std::string& name : names) {
            const UniqueFd held = take_unowned(dir.get(), name.c_str(), folders);
            if (!held) continue;
            // Removed while locked, so the copy that made it cannot take it up meanwhile.
            const fs::path path = folder / name;
            std::error_code ec;
            // The error code form does not throw on a failed deletion, so the remaining names
            // still get their turn.
            fs::remove_all(path, ec);
            if (ec)
                log()->warn("could not remove {}: {}", path_text(path), ec.message());
            else
                log()->info("removed what an interrupted update left: {}", path_text(path));
        }
    };
    // Folders are looked for in the temporary root, image copies next to the AppImage, where
    // replace_appimage puts them.
    sweep(temp_root, true, is_update_folder_name);
    if (image && image->has_parent_path())
        sweep(image->parent_path(), false, [](std::string_view name) { return is_temp_file_name(name); });
}

bool write_fully(int fd, const char* data, size_t size) { return write_all(fd, data, size).ok(); }

IoResult<UpdateFolder> UpdateFolder::create() {
    for (int attempt = 0;; ++attempt) {
        // mkdtemp picks six letters and digits, retries taken names and makes the folder 0700.
        std::string tmpl = (update_temp_root() / (std::string(UPDATE_FOLDER_PREFIX) + "XXXXXX")).string();
        // mkdtemp writes the chosen name into the buffer, so from here on `tmpl` is the real path.
        if (!::mkdtemp(tmpl.data())) return make_err(last_io_error());
        UniqueFd lock(::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The lock moves into the returned object and is held for as long as that owns the folder.
        if (lock && lock_new_entry(lock.get(), tmpl)) return UpdateFolder(fs::path(tmpl), std::move(lock));
        // Another copy starting up swept it before the lock was taken.
        if (!lock && errno != ENOENT) {
            // Taken before rmdir, which may overwrite errno.
            IoError err = last_io_error();
            ::rmdir(tmpl.c_str());
            return make_err(std::move(err));
        }
        if (attempt >= 10) return make_err(io_error(IoErrorKind::Other, "the update folder kept being removed"));
    }
}

UpdateFolder& UpdateFolder::operator=(UpdateFolder&& other) noexcept {
    if (this != &other) {
        // The folder owned so far is deleted first, since its path is about to be lost; the
        // self-check above keeps an object from deleting its own folder.
        remove();
        path_ = std::move(other.path_);
        lock_ = std::move(other.lock_);
        // An empty path means that nothing is owned, and a moved-from path is not guaranteed to be
        // empty.
        other.path_.clear();
    }
    return *this;
}

// Hands the folder to the caller: it is no longer deleted here, and since the lock is dropped too,
// a later sweep may remove it.
fs::path UpdateFolder::release() {
    fs::path out = std::move(path_);
    path_.clear();
    lock_.reset();
    return out;
}

void UpdateFolder::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec) log()->warn("could not delete {}: {}", path_text(path_), ec.message());
    path_.clear();
    // Unlocked only after the deletion, so no sweep works on the folder at the same time. If
    // deleting failed, the freed lock lets a later sweep try again.
    lock_.reset();
}

// Hashes from offset 0 to the end whatever the descriptor's position, and leaves that position
// unchanged.
IoResult<std::string> descriptor_sha256_hex(int fd) {
    Sha256 digest;
    if (!digest.ok())
        return make_err(io_error(IoErrorKind::Other, "SHA-256 unavailable"));
    std::vector<unsigned char> buf(65536);
    off_t offset = 0;
    while (true) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_err(last_io_error());
        if (n == 0) break;
        digest.update(buf.data(), static_cast<size_t>(n));
        offset += n;
    }
    return digest.final_hex();
}

// Opens the file once and makes each check on that descriptor, which is then returned. Callers
// should read from it rather than open the path again, or the checks say nothing about what they
// read.
Result<VerifiedFile, std::string> open_verified_update(const StagedUpdate& staged) {
    const std::string failed(VERIFY_FAILED_TEXT);
    // A slash in the name could lead out of the update folder.
    if (staged.folder.empty() || staged.offer.file_name.find('/') != std::string::npos) return make_err(failed);
    UniqueFd fd(::open(staged.file().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return make_err(failed);
    struct stat st {};
    // The size is compared first, so a file of the wrong length is refused without hashing it.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != staged.offer.release.size)
        return make_err(failed);
    VerifiedFile file(fd.release(), static_cast<uint64_t>(st.st_size));
    auto digest = descriptor_sha256_hex(file.fd());
    // Compared as written: a feed digest in upper case never matches.
    if (!digest || *digest != staged.offer.release.sha256) return make_err(failed);
    return file;
}

// Only answers whether the file is good; the descriptor is dropped, and the install step opens and
// verifies anew.
Result<Unit, std::string> verify_staged_update(const StagedUpdate& staged) {
    auto file = open_verified_update(staged);
    if (!file) return make_err(file.error());
    return Unit{};
}

DownloadOutcome download_update(const UpdateOffer& offer, DownloadProgress& progress, const UpdateConfig& config,
                                std::chrono::seconds timeout, FileOps& ops, std::stop_token cancel) {
    // Ownership stays in this function until the staged update is built, so an early return gives
    // up the folder and any partial file.
    UpdateFolder folder;
    UniqueFd fd;
    std::string failure;  // set by the sink when it stops the transfer
    uint64_t total = 0;

    // The update folder and its file, made when the first block arrives (or after an empty
    // body), so a failed request leaves nothing behind.
    auto prepare = [&]() -> bool {
        // Later blocks find the file open and go straight on to writing.
        if (fd) return true;
        auto made = UpdateFolder::create();
        if (!made) {
            failure = FOLDER_FAILED;
            return false;
        }
        folder = std::move(*made);
        fd.reset(::open((folder.path() / offer.file_name).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            failure = SAVE_FAILED;
            return false;
        }
        // Creating the folder may wait for a lock, so a cancel that came in meanwhile is noticed
        // before anything is written.
        if (cancel.stop_requested()) {
            failure = CANCELLED;
            return false;
        }
        return true;
    };

    if (offer.file_name.empty() || offer.file_name.find('/') != std::string::npos)
        return std::string(VERIFY_FAILED_TEXT);
    if (cancel.stop_requested()) return CANCELLED;

    BodyTarget body;
    body.limit = offer.release.size + 1;  // one byte more shows an oversized body
    body.cancel = cancel;
    // Captures locals by reference, so the sink must not be called after this function returns.
    // Returning false stops the transfer, with the reason left in `failure`.
    body.sink = [&](const char* data, size_t size) {
        if (!prepare()) return false;
        if (!write_fully(fd.get(), data, size)) {
            failure = SAVE_FAILED;
            return false;
        }
        total += size;
        // Stored after the write, so the count covers only bytes already written. Relaxed order is
        // enough because no other data is read on the strength of this number.
        progress.downloaded.store(total, std::memory_order_relaxed);
        if (cancel.stop_requested()) {
            failure = CANCELLED;
            return false;
        }
        return true;
    };
    auto got = http_get_ok(config, offer.url, timeout, std::move(body));
    if (!got) return got.error();
    // Looked at before the transfer's own error, because a stop by the sink has a more exact
    // reason here.
    if (!failure.empty()) return failure;
    switch (got->error) {
    case platform::HttpErrorKind::None:
    // Reaching the limit is not an interruption; the size comparison below decides. For an offer
    // of 1000 bytes the limit is 1001, and a total of 1001 fails there.
    case platform::HttpErrorKind::LimitReached: break;
    case platform::HttpErrorKind::Cancelled: return CANCELLED;
    default: return INTERRUPTED;
    }
    // After an empty body this creates an empty file, and the total of 0 must still equal the
    // offered size.
    if (!prepare()) return failure;
    if (total != offer.release.size) return std::string(VERIFY_FAILED_TEXT);
    const int rc_sync = ops.fsync(fd.get());
    // Closed even if the flush failed, and before the file is opened again for verification.
    const int rc_close = fd.reset();
    if (rc_sync != 0 || rc_close != 0) return SAVE_FAILED;

    StagedUpdate staged{offer, std::move(folder)};
    // Reads the file back from disk, so the digest covers what was stored and not just what was
    // received.
    if (auto ok = verify_staged_update(staged); !ok) return ok.error();
    return staged;
}

Result<UpdateDownloadTask, std::string> start_update_download(UpdateOffer offer,
                                                              std::shared_ptr<DownloadProgress> progress,
                                                              UpdateConfig config, std::chrono::seconds timeout) {
    // The thread holds its own offer and config, while `progress` is shared with the Downloading
    // phase, which can be dropped without leaving the worker a dangling pointer.
    return UpdateDownloadTask::start("", [offer = std::move(offer), progress = std::move(progress),
                                          config = std::move(config), timeout](std::stop_token stop) {
        DownloadOutcome outcome = download_update(offer, *progress, config, timeout, default_file_ops(), stop);
        if (auto* text = std::get_if<std::string>(&outcome))
            log()->info("update download ended: {}", *text);
        return outcome;
    });
}

}  // namespace velmoria::updates
