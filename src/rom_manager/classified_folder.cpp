/*
 * Turns the files of a folder into library games once their system is given. A Neo Geo folder
 * becomes a single arcade set, its files split into chips and BIOS chips. For other systems each
 * file passes a chain of checks, first for its id, then for a missing entry it can restore, then
 * for known content, and is stored as a new game only when none applies.
 */
#include "rom_manager/classified_folder.hpp"

#include <atomic>

#include "common/log.hpp"
#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/neogeo_sets.hpp"
#include "rom_manager/neogeo_titles.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

auto import_log() { return logger("velmoria::rom_manager::import"); }

// Steps a list with one of the BIOS-chip steppers into a list of its own.
template <typename Next>
std::vector<fs::path> pick(std::span<const fs::path> files, Next next) {
    std::vector<fs::path> picked;
    // Kept across calls so that the stepper can go on where it stopped.
    size_t position = 0;
    while (auto file = next(files, position)) picked.push_back(std::move(*file));
    return picked;
}

void import_as_neogeo_set(const PendingFolder& folder, Library& library, const fs::path& data_dir,
                          ImportSummary& summary) {
    const NeoGeoSetName name = lookup_neogeo_title(folder.name);
    ArcadeSet set;
    set.title = name.title;
    set.set_name = name.set_name;
    set.chips = pick(folder.files, next_non_bios_file);
    set.bios_chips = pick(folder.files, next_neogeo_bios_file);
    // One game chip beside three BIOS chips gives a set of four chips and no BIOS chips; clearing
    // the second list keeps a file from standing in both.
    if (set.chips.size() < 2) {
        // Too few to be a set of chips: the folder's files are the set as they are.
        set.chips = folder.files;
        set.bios_chips.clear();
    }
    import_arcade_set(std::move(set), data_dir, library, summary);
}

void import_file_as(const fs::path& path, System system, Library& library, const fs::path& data_dir,
                    ImportSummary& summary) {
    // Nothing sets this flag, so hashing and copying are not cancelled once begun.
    static const std::atomic<bool> never(false);
    const std::string id = id_text(stable_id(path));
    if (const RomEntry* same = next_entry_with_id(library.roms, id)) {
        std::error_code ec;
        // A known id is a duplicate only while its stored file exists. Otherwise the file goes on,
        // so that it can restore the entry.
        if (const auto stored = fs::status(same->path, ec); !ec && fs::exists(stored)) {
            ++summary.duplicates;
            return;
        }
    }
    // Stays empty when fingerprinting fails; the import then goes on without the content check.
    std::optional<std::string> hash;
    if (auto fingerprint = fingerprint_game_files(path, nullptr, no_fingerprint_progress, never))
        hash = std::move(*fingerprint);
    // Comes before the content check, so a file that belongs to a missing entry restores it
    // instead of being weighed as a duplicate.
    if (auto missing = find_missing_entry_id(library.roms, id, hash)) {
        restore_game_file(path, data_dir, library.roms, summary, *missing, hash);
        return;
    }
    if (hash) {
        std::error_code ec;
        const uint64_t size = fs::file_size(path, ec);
        if (library_has_content_hash(library.roms, *hash, ec ? 0 : size, never)) {
            ++summary.duplicates;
            return;
        }
    }
    auto stored = ingest_game_file(path, data_dir, id, never, nullptr, hash ? &*hash : nullptr);
    if (!stored) {
        import_log()->warn("failed to ingest {}: {}", path_text(path), stored.error().message);
        // A failure costs only this file; the caller goes on with the next one.
        ++summary.skipped;
        return;
    }
    RomEntry entry;
    entry.id = id;
    entry.title = classified_file_title(path);
    entry.path = std::move(*stored);
    entry.system = system;
    // Moved only now, because the ingest call above was given the address of this string.
    entry.content_hash = std::move(hash);
    upsert_entry(library, std::move(entry));
    ++summary.games;
}

}  // namespace

std::string classified_file_title(const fs::path& path) {
    if (!path.has_filename()) return "Game";
    const std::string stem = path.filename().stem().string();
    if (stem.empty() || !is_valid_utf8(stem)) return "Game";
    return stem;
}

ImportSummary import_classified_folder(const PendingFolder& folder, System system, Library& library,
                                       const fs::path& data_dir) {
    ImportSummary summary;
    if (system == System::NeoGeo) {
        import_as_neogeo_set(folder, library, data_dir, summary);
        return summary;
    }
    for (const fs::path& path : folder.files) import_file_as(path, system, library, data_dir, summary);
    return summary;
}

}  // namespace velmoria::rom_manager
