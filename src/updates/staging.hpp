#pragma once
// Downloading an offered update into a temporary folder of its own and verifying it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "common/task.hpp"
#include "common/io_error.hpp"
#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include "paths.hpp"
#include "updates/check.hpp"

namespace velmoria::updates {

namespace fs = std::filesystem;

inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{300};
inline constexpr size_t DOWNLOAD_BLOCK = 65536;
inline constexpr std::string_view UPDATE_FOLDER_PREFIX = "velmoria-update-";

// Stored by the download thread, read by the UI thread.
struct DownloadProgress {
    std::atomic<uint64_t> downloaded{0};
};

// $TMPDIR, else "/tmp".
fs::path update_temp_root();

// A folder "velmoria-update-XXXXXX" (letters and digits, mode 0700) under $TMPDIR, else
// "/tmp"; deleted with everything in it when the owner drops it, unless released. The owner
// holds an exclusive flock on it, which tells a running copy's folder from a dead run's.
class UpdateFolder {
public:
    static IoResult<UpdateFolder> create();
    UpdateFolder() = default;
    UpdateFolder(UpdateFolder&& other) noexcept : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
        other.path_.clear();
    }
    UpdateFolder& operator=(UpdateFolder&& other) noexcept;
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;
    ~UpdateFolder() { remove(); }

    const fs::path& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    // Gives up ownership: the folder stays.
    fs::path release();
    void remove();

private:
    UpdateFolder(fs::path p, UniqueFd lock) : path_(std::move(p)), lock_(std::move(lock)) {}
    fs::path path_;
    UniqueFd lock_;
};

// Takes an exclusive flock on a file or folder just made under `path`, waiting for a
// sweeper that holds it; false when the sweeper removed it meanwhile (make another).
// Where flock is not supported the descriptor stays unlocked, and sweeps leave it alone.
bool lock_new_entry(int fd, const fs::path& path);

// What interrupted updates of earlier runs left: "velmoria-update-XXXXXX" folders of this
// user in `temp_root`, and beside `image` (the running AppImage, when there is one) its
// executable ".velmoria-<hex>.tmp" copies. Only entries whose lock nobody holds go: a
// running copy's download, staged update or copy in progress stays.
void sweep_update_leftovers(const fs::path& temp_root, const std::optional<fs::path>& image);

// A downloaded installer that verified; dropping it deletes its folder.
struct StagedUpdate {
    UpdateOffer offer;
    UpdateFolder folder;
    fs::path file() const { return folder.path() / offer.file_name; }
};

// What the download thread sends: the staged update or a user text.
using DownloadOutcome = std::variant<StagedUpdate, std::string>;

// A read-only descriptor of a staged file whose length and digest were checked through it.
class VerifiedFile {
public:
    VerifiedFile() = default;
    VerifiedFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd() const { return fd_.get(); }
    uint64_t size() const { return size_; }

private:
    UniqueFd fd_;
    uint64_t size_ = 0;
};

// Opens the staged file without following links, checks it is a regular file of the
// release's size and that its SHA-256 (64 lower-case digits) equals the feed's text
// exactly; VERIFY_FAILED_TEXT otherwise.
Result<VerifiedFile, std::string> open_verified_update(const StagedUpdate& staged);
Result<Unit, std::string> verify_staged_update(const StagedUpdate& staged);

// Writes every byte, retrying interrupted and partial writes.
bool write_fully(int fd, const char* data, size_t size);

// SHA-256 of everything a descriptor holds, read from offset 0 in 64 KiB blocks.
IoResult<std::string> descriptor_sha256_hex(int fd);

// The download on an unnamed thread nobody waits for; its stop request cancels it. The one
// result is dropped (deleting a staged folder) when nobody listens any more.
using UpdateDownloadTask = DetachedTask<DownloadOutcome>;
Result<UpdateDownloadTask, std::string> start_update_download(UpdateOffer offer,
                                                              std::shared_ptr<DownloadProgress> progress,
                                                              UpdateConfig config = default_update_config(),
                                                              std::chrono::seconds timeout = DOWNLOAD_TIMEOUT);
// The download itself, for callers that want the outcome directly.
DownloadOutcome download_update(const UpdateOffer& offer, DownloadProgress& progress, const UpdateConfig& config,
                                std::chrono::seconds timeout = DOWNLOAD_TIMEOUT, FileOps& ops = default_file_ops(),
                                std::stop_token cancel = {});

}  // namespace velmoria::updates
