#pragma once
// Recognising and unpacking ZIP, 7z and RAR archives under fixed extraction limits.
// Archives come from anywhere: nothing is written outside the destination folder,
// no entry is silently cut short, and the limits stop archive bombs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

// ---- Extraction limits ----

struct ExtractionLimits {
    uint64_t max_files = 20000;
    uint64_t max_unpacked_bytes = 42949672960ULL;  // 40 GiB
    uint64_t max_ratio = 1000;
    uint64_t ratio_threshold = 1073741824ULL;       // 1 GiB
    uint64_t free_space_reserve = 2147483648ULL;    // 2 GiB
};

// Free bytes available on the volume holding a path; none when the query fails.
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const fs::path&)>;
// statvfs: f_bavail × f_frsize.
std::optional<uint64_t> query_free_space(const fs::path& path);

struct ExtractionGuard {
    ExtractionGuard(const ExtractionLimits& limits, const fs::path& destination, uint64_t archive_size,
                    FreeSpaceQuery free_space = query_free_space);

    std::optional<std::string> refusal;
    const fs::path& destination;
    ExtractionLimits limits;
    uint64_t archive_size = 0;
    uint64_t entry_count = 0;
    uint64_t unpacked_bytes = 0;
    uint64_t next_free_space_check = 0;
    FreeSpaceQuery free_space;

    IoStatus count_extracted_file();
    IoStatus check_unpacked_size(uint64_t total);
    IoStatus check_free_space(uint64_t needed);
    IoStatus record_unpacked_bytes(uint64_t n);

private:
    IoStatus refuse(std::string text);
};

// "{:.0} B", "{:.0} KB", "{:.0} MB", "{:.2} GB" in binary units.
std::string format_byte_size(uint64_t n);

// ---- Archive kinds ----

enum class ArchiveKind : uint8_t { Zip = 0, SevenZip = 1, Rar = 2 };
inline constexpr uint8_t NO_ARCHIVE_KIND = 255;

std::string_view archive_kind_name(ArchiveKind kind);       // "zip", "7z", "rar"
std::string_view archive_progress_label(ArchiveKind kind);  // "Unpacking zip", ...

std::optional<ArchiveKind> sniff_archive_magic(const fs::path& path);
// "zip", "7z" or "rar" by the file name's extension (ASCII case ignored).
std::optional<std::string> archive_kind_from_extension(const fs::path& path);
// The content's signature wins over the extension.
std::optional<ArchiveKind> detect_archive_kind(const fs::path& path);

// ---- Unpacking ----

enum class UnpackErrorKind : uint8_t { UnsupportedFormat = 0, Extract = 1, Refused = 2, Cancelled = 3 };

struct UnpackError {
    UnpackErrorKind kind = UnpackErrorKind::Extract;
    fs::path path;        // the archive (empty for Cancelled)
    std::string message;  // Extract: the message; Refused: the reason

    static UnpackError unsupported_format(fs::path archive);
    static UnpackError extract(fs::path archive, std::string message);
    static UnpackError refused(fs::path archive, std::string reason);
    static UnpackError cancelled();
};

// "unsupported archive format: {}", "failed to extract {}: {}", "{} was not unpacked: {}",
// "the import was cancelled".
std::string fmt_unpack_error(const UnpackError& error);

UnpackError unpack_error_from_io(const fs::path& archive, const IoError& error);
UnpackError unpack_error_for_path(fs::path archive, const IoError& error);

enum class UnpackResult : uint8_t { Unpacked, Failed, Stopped };

struct UnpackOutcome {
    UnpackResult result = UnpackResult::Unpacked;
    std::optional<UnpackError> error;  // Failed: an Extract; Stopped: Refused or Cancelled
    // Unpacked, yet no file came out and some entry was refused or unreadable: why the first was.
    std::optional<std::string> all_refused;
    // Unpacked: what became of entries that were refused, skipped or stored under another name,
    // one sentence each ("the entry a/b.nes was not unpacked: ...").
    std::vector<std::string> entry_notes;
    // How many of those entries were not unpacked at all.
    uint64_t entries_left_out = 0;

    bool unpacked() const { return result == UnpackResult::Unpacked; }
};

// Receives label, detail and fraction for the duration of the call.
using UnpackProgressSink =
    std::function<void(const std::string& label, const std::string& detail, std::optional<float> fraction)>;

struct UnpackRequest {
    fs::path archive;
    fs::path destination;  // exists and is empty
    ArchiveKind kind = ArchiveKind::Zip;
    ExtractionLimits limits;
    UnpackProgressSink progress;
    const std::atomic<bool>* cancel = nullptr;
    FreeSpaceQuery free_space = query_free_space;
};

UnpackOutcome unpack_archive(const UnpackRequest& request);

// `notes`, when given, receives all_refused, entry_notes and entries_left_out.
Status<UnpackError> extract_archive(ArchiveKind kind, const fs::path& archive, const fs::path& destination,
                                    ExtractionGuard& guard, const UnpackProgressSink& progress,
                                    const std::atomic<bool>* cancel, UnpackOutcome* notes = nullptr);

// A file name cut to at most 255 bytes on a character boundary, its extension kept.
std::string fit_file_name(std::string_view name);
// "Same.nes" -> "Same (2).nes"; "README" -> "README (2)"; within 255 bytes.
std::string numbered_file_name(std::string_view name, uint64_t n);

// "{} · {} / {}" (name, min(done, total), total); the name alone, or "{} · {}" when total is 0.
std::string format_progress_detail(std::string_view name, uint64_t done, uint64_t total);

// The volumes of a RAR set in order, starting with the given first volume; only that one
// when its main header does not mark a volume set or it cannot be read.
std::vector<fs::path> find_rar_volumes(const fs::path& first);
// The name of the volume after `volume` ("x.part1.rar" -> "x.part2.rar", "x.rar" -> "x.r00",
// "x.r99" -> "x.s00"); none when the name follows neither scheme.
std::optional<fs::path> next_rar_volume_name(const fs::path& volume, bool new_numbering);

// An entry name as a relative path below the destination; none when it is not safe.
// `allow_inner_dotdot`: ZIP lets ".." that stays inside resolve ("a/../b" is "b").
std::optional<fs::path> safe_entry_path(std::string_view name, bool allow_inner_dotdot);

}  // namespace velmoria::rom_manager
