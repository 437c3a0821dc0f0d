#pragma once
// Installing one core: download the catalog build's archive, check its size and digest,
// extract the library, check the library's digest, test-load it, and only then rename it
// to its final name. Nothing of a failed or cancelled install stays in the cores folder.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "common/task.hpp"
#include "common/io_error.hpp"
#include "common/result.hpp"
#include "cores/catalog.hpp"

struct archive;

namespace velmoria::cores {

namespace fs = std::filesystem;

// Six variants; the order is part of the interface.
enum class InstallErrorKind : uint8_t { Download, Cancelled, Mismatch, Archive, Load, Folder };

struct InstallError {
    InstallErrorKind kind = InstallErrorKind::Download;
    std::string text;  // Download, Archive, Load
    IoError folder;    // Folder

    static InstallError download(std::string text) { return {InstallErrorKind::Download, std::move(text), {}}; }
    static InstallError cancelled() { return {InstallErrorKind::Cancelled, {}, {}}; }
    static InstallError mismatch() { return {InstallErrorKind::Mismatch, {}, {}}; }
    static InstallError archive(std::string text) { return {InstallErrorKind::Archive, std::move(text), {}}; }
    static InstallError load(std::string text) { return {InstallErrorKind::Load, std::move(text), {}}; }
    static InstallError folder_error(IoError error) { return {InstallErrorKind::Folder, {}, std::move(error)}; }
};

std::string fmt_install_error(const InstallError& error);

// Success carries the installed library's path.
using InstallOutcome = Result<fs::path, InstallError>;

// Limits of an HTTP source; tests shorten them.
struct InstallNetLimits {
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds first_response_timeout{30000};
    // A body slower than this many bytes per second for `low_speed_time` fails as Download.
    // No working mirror falls this low for a minute, and a core of the catalog's sizes
    // still arrives at this rate; a trickle of a few bytes a second ends instead.
    uint32_t low_speed_bytes = 4096;
    std::chrono::seconds low_speed_time{60};
};

struct InstallJob {
    std::string core;
    std::string url;  // "file://" + a local path, or http(s)
    Build build;
    fs::path cores_dir;
    std::shared_ptr<std::atomic<uint64_t>> progress = std::make_shared<std::atomic<uint64_t>>(0);
    std::stop_token cancel;  // the install task's stop request, read before every block
    InstallNetLimits limits;
};

// Owns a temporary file's name; an armed guard deletes the file when it goes.
class TempFileGuard {
public:
    explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
    ~TempFileGuard();
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    const fs::path& path() const { return path_; }
    bool armed() const { return armed_; }
    void disarm() { armed_ = false; }

private:
    fs::path path_;
    bool armed_ = true;
};

// ".{core}.{pid}.{suffix}" in the cores folder.
std::unique_ptr<TempFileGuard> install_temp_file(const fs::path& cores_dir, std::string_view core,
                                                 std::string_view suffix);

// The installed library's name, also the archive member's: "{core}.so".
std::string installed_library_name(std::string_view core);

// The install thread's body: the steps below, with an exception turned into a Folder error
// and a failure logged.
InstallOutcome run_core_install(InstallJob job);
// The steps themselves.
InstallOutcome install_core(InstallJob& job);

// Runs run_core_install on a thread named "install-{core}" that nobody waits for; the job's
// `cancel` becomes the task's stop request. The task answers exactly once.
using CoreInstallThread = DetachedTask<InstallOutcome>;
Result<CoreInstallThread, std::string> start_core_install_thread(InstallJob job);

struct TooLarge {};
// Copies an archive member (libarchive reader positioned at it) into `part_path` in 64 KiB
// blocks; gives the library's SHA-256, TooLarge past 512 MiB, or an InstallError.
using ExtractResult = std::variant<std::string, TooLarge, InstallError>;
inline constexpr uint64_t MAX_CORE_LIBRARY_BYTES = 536870912;
ExtractResult extract_core_library(::archive* member, const fs::path& part_path, std::stop_token cancel);

// Test-loads a library: "dlopen failed: …", "dlsym failed: …" or "libretro API {n}".
Result<Unit, std::string> check_core_library(const fs::path& path);

InstallError install_error_from_zip(std::string_view zip_error_text);
InstallError install_error_member_missing(std::string_view member);

}  // namespace velmoria::cores
