#pragma once
// The working state of one import run and the stages that pass it along. Only the run
// and its stages include this.
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/io_error.hpp"
#include "common/log.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/import_records.hpp"
#include "rom_manager/library.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

struct DiscItem {
    fs::path path;
    std::string cleaned_title;
    DiscTag tag;
};

// (system, normalised cleaned title); ordered so that runs are reproducible.
using DiscGroupKey = std::pair<System, std::string>;

struct ImportRun {
    Library& library;
    const fs::path& data_dir;
    const ImportProgressSink& sink;
    const std::atomic<bool>& cancel;

    ImportSummary summary;
    std::vector<fs::path> files;    // candidates, in the order found
    std::vector<fs::path> staging;  // final staging folders made by this run
    std::map<DiscGroupKey, std::vector<DiscItem>> disc_groups;
    std::vector<fs::path> singles;
    // The singles that were recognised as games: a dropped folder holding one is no
    // left-over, and need not be walked again to find that out.
    std::vector<const fs::path*> recognised_singles;
    SkipCounts skips;
    // Set by the first copy that found the disk full: the run stops there.
    std::optional<IoError> out_of_space;
    // The stop came from the room kept for library.json, not from a full disk.
    bool stopped_for_library_room = false;

    void skip(SkipReason reason) {
        ++summary.skipped;
        switch (reason) {
            case SkipReason::NotAGame:
                ++skips.not_a_game;
                ++summary.passed_over;
                break;
            case SkipReason::NameNotText: ++skips.name_not_text; break;
            case SkipReason::NameTooLong: ++skips.name_too_long; break;
            case SkipReason::ChangedWhileImported: ++skips.changed; break;
        }
    }
    // Single games' copies waiting for their shared flush, and the file each came from
    // (by the path_index_key of its stored path).
    CopyBatch copies;
    std::unordered_map<std::string, fs::path> batched_sources;

    void report(std::string label, std::string detail, std::optional<float> fraction) const {
        if (sink) sink(ImportProgress{std::move(label), std::move(detail), fraction, false});
    }
    bool cancel_requested() const { return cancel.load(std::memory_order_relaxed); }
    // True (and the run must stop) when the error says the disk is full.
    bool stopped_by(const IoError& error) {
        if (error.kind != IoErrorKind::StorageFull) return false;
        if (!out_of_space) out_of_space = error;
        return true;
    }

    // What library.json will take once this run's games are listed, estimated from above.
    uint64_t library_bytes = 0;
    size_t library_games_counted = 0;
    // Whether copying the game's files leaves room to write library.json afterwards; when
    // not, the run stops as if the disk were full, so that what it stored can be listed.
    // `size`: the game's own file's, when known. The file system is asked again only once
    // the bytes written since it last answered could have used up what it had to spare.
    bool has_room_to_copy(const fs::path& game, std::optional<uint64_t> size = std::nullopt);
    std::optional<uint64_t> free_at_last_query;
    uint64_t written_since_query = 0;
};

inline auto import_log() { return logger("velmoria::rom_manager::import"); }

// The file name as text, or `fallback` when it has none that is valid UTF-8.
std::string file_name_or(const fs::path& path, std::string_view fallback);

// Stage 2: archives unpacked into staging folders; every other file and folder joins the
// file list.
void run_archive_stage(ImportRun& run, const std::vector<fs::path>& remaining);
// The sorting step: BIOS files, companions, disc groups and singles.
void sort_file_list(ImportRun& run);
// The disc-set and single-game stages; false when the run must end as cancelled.
bool run_disc_set_stage(ImportRun& run);
bool run_single_game_stage(ImportRun& run);

}  // namespace velmoria::rom_manager
