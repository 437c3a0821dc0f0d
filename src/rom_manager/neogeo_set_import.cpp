// Importing one Neo Geo set into the collection, and the import run's set stage.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "common/log.hpp"
#include "common/text.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/neogeo_sets.hpp"
#include "rom_manager/neogeo_titles.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

auto import_log() { return logger("velmoria::rom_manager::import"); }

// Only "not found" counts as missing: a file that cannot be examined is not taken as gone.
bool file_present(const fs::path& path) {
    // stat follows links, so a link whose target is gone counts as missing. ENOTDIR is included
    // because a parent that is now a plain file also means the path does not exist.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

IoStatus create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    return ok_unit();
}

// The number of BIOS files installed as "neogeo.zip" in the BIOS folder.
IoResult<uint64_t> install_loose_bios(const std::vector<fs::path>& chips) {
    // A ready "neogeo.zip" among the chips wins: it is installed whole and counts as one file, and
    // the loose chips are ignored. Otherwise the chips are copied to a staging folder and packed
    // from there.
    const fs::path bios = bios_dir();
    const fs::path target = bios / "neogeo.zip";
    const auto archive = std::find_if(chips.begin(), chips.end(),
                                      [](const fs::path& p) { return iequals_ascii(p.filename().string(), "neogeo.zip"); });
    if (archive != chips.end()) {
        TRY(create_folders(bios));
        if (auto installed = install_neogeo_bios_archive(*archive, target, "neogeo.zip"); !installed)
            return make_err(std::move(installed).error());
        return uint64_t{1};
    }
    const fs::path staging = bios / NEOGEO_BIOS_STAGING;
    TRY(create_folders(staging));
    static const std::atomic<bool> never(false);
    uint64_t copied = 0;
    for (const fs::path& chip : chips) {
        if (auto copy = copy_file_cancellable(chip, staging / chip.filename(), never); !copy)
            return make_err(std::move(copy).error());
        ++copied;
    }
    std::error_code ec;
    fs::directory_iterator listing(staging, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    // The folder is listed afresh rather than reusing `chips`, so files staged by earlier calls go
    // into the archive too. The returned count still covers only this call's copies.
    std::vector<fs::path> staged;
    while (auto file = next_regular_file(listing)) staged.push_back(std::move(*file));
    // Directory order is unspecified; sorting fixes the order of the archive's entries and which
    // of two clashing names gets a number.
    std::sort(staged.begin(), staged.end());
    if (staged.empty()) return uint64_t{0};
    TRY(package_arcade_set(staged, target));
    return copied;
}

}  // namespace

// Packs one set, then adds it or repairs its entry, and counts the outcome in `summary`. The id is
// derived from the system and set name, so importing the same set again finds the earlier entry.
void import_arcade_set(ArcadeSet set, const fs::path& data_dir, Library& library, ImportSummary& summary) {
    const std::string id = arcade_set_id(set.system, set.set_name);
    bool missing_entry = false;
    for (size_t i : library.roms.with_id(id)) {
        const RomEntry& entry = library.roms[i];
        // One entry with its file in place is enough to call the set a duplicate. Entries whose
        // files are gone are remembered, so the set is packed again and relinked.
        if (file_present(entry.path)) {
            ++summary.duplicates;
            return;
        }
        missing_entry = true;
    }
    const fs::path file = data_dir / "roms" / id / arcade_zip_name(set.set_name);
    // The folder is noted before package_arcade_set creates it, and a failed note skips the
    // packaging.
    IoStatus packed = note_new_import_folder(data_dir, file.parent_path());
    if (packed) packed = package_arcade_set(set.chips, file);
    if (!packed) {
        import_log()->warn("failed to package arcade set {}: {}", set.title, packed.error().message);
        ++summary.skipped;
        return;
    }
    // An installed "neogeo.zip" is left alone. A BIOS failure is only logged, because the game
    // itself is already packed and still gets its entry.
    if (!set.bios_chips.empty() && !file_present(bios_dir() / "neogeo.zip")) {
        IoResult<uint64_t> installed = install_loose_bios(set.bios_chips);
        if (!installed) {
            import_log()->warn("failed to stage Neo Geo BIOS: {}", installed.error().message);
        } else if (*installed > 0) {
            summary.bios_files += *installed;
            summary.notice = std::string(NEOGEO_BIOS_NOTICE);
        }
    }
    if (missing_entry) {
        // The existing entry is pointed at the new file instead of being replaced, and it counts
        // as restored rather than as a new game.
        relink_entry(library.roms, id, file, std::nullopt);
        ++summary.restored;
        return;
    }
    RomEntry entry;
    entry.id = id;
    entry.title = std::move(set.title);
    entry.path = file;
    entry.system = System::NeoGeo;
    upsert_entry(library, std::move(entry));
    ++summary.games;
}

// False means the input is not a set, so nothing was changed. True means it was recognised, even
// if it then counted as a duplicate or was skipped because packaging failed.
bool import_input_as_arcade_set(const fs::path& input, Library& library, const fs::path& data_dir,
                                ImportSummary& summary) {
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (ec) return false;
    std::optional<ArcadeSet> set;
    if (fs::is_directory(status))
        set = find_loose_arcade_set(input);
    else if (fs::is_regular_file(status))
        set = find_arcade_set_archive(input);
    if (!set) return false;
    import_arcade_set(std::move(*set), data_dir, library, summary);
    return true;
}

bool folder_holds_arcade_set(const fs::path& folder) { return find_loose_arcade_set(folder).has_value(); }

}  // namespace velmoria::rom_manager
