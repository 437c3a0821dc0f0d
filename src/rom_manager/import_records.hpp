#pragma once
// The records an import hands out while it runs and when it ends: progress reports, the
// folders left for the user to classify, the counts of files skipped, and the summary.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

struct ImportProgress {
    std::string label;
    std::string detail;
    std::optional<float> fraction;  // 0..1; every report of the worker has one
    bool cancelling = false;        // only the status bar's own record sets it
    bool operator==(const ImportProgress&) const = default;
};

// The label of the first report, before anything is known.
inline constexpr std::string_view PREPARING_IMPORT = "Preparing import";

// Receives one report per call.
using ImportProgressSink = std::function<void(ImportProgress)>;

// A dropped folder in which nothing was recognised, waiting for the user to pick a system.
struct PendingFolder {
    std::string name;
    std::vector<std::string> preview;  // sorted names, at most 12 and a "… and {} more" line
    std::vector<fs::path> files;
    uint64_t file_count = 0;
    System suggested_system = System::NeoGeo;
    bool operator==(const PendingFolder&) const = default;
};

struct ImportSummary {
    std::vector<std::string> messages;
    std::optional<std::string> notice;
    uint64_t games = 0;
    uint64_t bios_files = 0;
    uint64_t archives = 0;
    uint64_t duplicates = 0;
    uint64_t skipped = 0;
    uint64_t restored = 0;
    bool cancelled = false;
    std::vector<PendingFolder> pending_folders;
    // Every archive that was not unpacked, with its reason, in the order given.
    std::vector<std::string> failed_archives;
    // The run stopped for lack of room; the first message says so.
    bool stopped_by_disk = false;
    // Of `skipped`: files that are no game (not game files, debris, folders) and BIOS files
    // already listed. The rest of `skipped` failed.
    uint64_t passed_over = 0;
    bool operator==(const ImportSummary&) const = default;
};

// Why files were skipped without a message of their own; one summary message per reason.
enum class SkipReason { NotAGame, NameNotText, NameTooLong, ChangedWhileImported };
struct SkipCounts {
    uint64_t not_a_game = 0;
    uint64_t name_not_text = 0;
    uint64_t name_too_long = 0;
    uint64_t changed = 0;
};

}  // namespace velmoria::rom_manager
