#pragma once
// The import folder: a folder the user fills from a file manager. Each item is imported on
// its own and then moved into "done" or "failed", so the folder empties itself.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/io_error.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

inline constexpr std::string_view INBOX_DONE = "done";
inline constexpr std::string_view INBOX_FAILED = "failed";

struct InboxStatus {
    fs::path folder;
    uint64_t ready = 0;        // new_games + known + bios_files
    uint64_t total = 0;        // ready + unsupported
    uint64_t new_games = 0;
    uint64_t bios_files = 0;
    uint64_t known = 0;        // already in the library
    uint64_t unsupported = 0;
    bool operator==(const InboxStatus&) const = default;
};

// Creates "done" and then "failed" with all missing parents; the first error.
IoStatus ensure_inbox_folders(const fs::path& data_dir);
// The entries directly in the folder that are items, sorted by name in byte order.
std::vector<fs::path> list_inbox_items(const fs::path& inbox);
// Counts what waits; reads metadata and file headers only.
InboxStatus scan_inbox(const fs::path& data_dir, std::span<const RomEntry> games);

// Moves the item into the folder without replacing anything: the first free of "name",
// "stem-2.ext", "stem-3.ext", ... Nothing happens when the item no longer exists.
IoStatus move_inbox_item(const fs::path& item, const fs::path& folder);

// Adds B's counts and messages into A; A's notice wins. Cancel and pending folders stay.
void merge_import_summary(ImportSummary& total, const ImportSummary& run);

// One import run per item, in order, then the moves; a cancel moves nothing.
ImportSummary process_inbox(std::span<const fs::path> items, Library& library, const fs::path& data_dir,
                            const ImportProgressSink& sink, const std::atomic<bool>& cancel);

// The shell's pass that installs BIOS files from the import folder as soon as they appear.
struct InboxBiosPass {
    InboxStatus status;                 // counted again after the pass
    std::optional<std::string> notice;  // "BIOS installed." or "BIOS installed for {} {}."
    bool save_library = false;
};
// Whether a game of the library can start now (the cores decide); the pass counts the
// games a BIOS file made startable.
using GameCanStart = std::function<bool(const Library&, const RomEntry&)>;
// Runs only with the legal notice accepted and at least one BIOS file counted.
std::optional<InboxBiosPass> run_inbox_bios_pass(Library& library, const fs::path& data_dir,
                                                 const InboxStatus& status, bool legal_acknowledged,
                                                 const GameCanStart& can_start);

}  // namespace velmoria::rom_manager
