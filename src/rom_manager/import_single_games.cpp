// The sorting of an import's file list, and the import of each single game: header check,
// id, fingerprint, the duplicate and restore rules, the copy and the library entry.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/identify.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/import_stages.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

const std::atomic<bool> never_cancelled{false};

// Following links: unreadable, a folder, or debris.
bool unusable_candidate(const fs::path& path, struct stat& st) {
    return ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || is_junk_file(path);
}

bool unusable_candidate(const fs::path& path) {
    struct stat st {};
    return unusable_candidate(path, st);
}

// Counts an unusable candidate: one that could not be read failed, the others are no game.
void skip_unusable(ImportSummary& summary, const fs::path& path) {
    struct stat st {};
    ++summary.skipped;
    if (::stat(path.c_str(), &st) == 0) ++summary.passed_over;
}

std::string file_name_text(const fs::path& path) { return file_name_or(path, ""); }

fs::path with_extension(const fs::path& path, const char* ext) {
    fs::path out = path;
    out.replace_extension(ext);
    return out;
}

std::vector<fs::path> list_folder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        out.push_back(it->path());
    return out;
}

// A track of a CUE sheet or the image of an MDS sheet: its sheet brings it.
bool is_companion_file(const fs::path& path) {
    const auto ext = lower_extension(path);
    if (!ext) return false;
    if (*ext == "bin") {
        if (is_regular_file_path(with_extension(path, ".cue"))) return true;
        const std::string name = file_name_text(path);
        if (!path.has_parent_path() || name.empty()) return false;
        const std::string stem = lowercase_file_stem(path);
        for (const fs::path& entry : list_folder(path.parent_path())) {
            const auto entry_ext = lower_extension(entry);
            if (!entry_ext || *entry_ext != "cue") continue;
            if (stem.starts_with(lowercase_file_stem(entry) + " (track ")) return true;
            if (cue_references_file(parse_cue_files(entry), name)) return true;
        }
        return false;
    }
    if (*ext == "mdf") {
        if (is_regular_file_path(with_extension(path, ".mds"))) return true;
        if (!path.has_parent_path()) return false;
        return mdf_listed_by_mds(path, list_folder(path.parent_path()));
    }
    return false;
}

bool is_disc_set_extension(const fs::path& path) {
    const auto ext = lower_extension(path);
    if (!ext || ext->size() != 3) return false;
    for (std::string_view e : {"cue", "chd", "pbp", "img", "mds"})
        if (*ext == e) return true;
    return false;
}

void route_bios_file(ImportRun& run, const fs::path& path, const std::string& name) {
    auto installed = install_bios_file(path);
    if (!installed) {
        import_log()->warn("failed to install BIOS {}: {}", path_text(path), installed.error().message);
        run.summary.messages.push_back(name + ": " + installed.error().message);
        ++run.summary.skipped;
        return;
    }
    if (add_bios_file(run.library, *installed)) {
        ++run.summary.bios_files;
    } else {
        ++run.summary.skipped;
        ++run.summary.passed_over;
    }
}

bool regular_file_exists(const fs::path& path) { return is_regular_file_path(path); }

// Puts the waiting copies in place. A game whose files did not all get there leaves the
// library again and counts as skipped.
// With `hold_current`, the copy of the game being judged waits for the next commit.
void commit_copies(ImportRun& run, bool hold_current = false) {
    for (const CopyBatch::Failure& failure : run.copies.commit(hold_current)) {
        for (const fs::path& target : failure.targets) {
            const auto source = run.batched_sources.find(path_index_key(target));
            if (source == run.batched_sources.end()) continue;
            import_log()->warn("failed to ingest ROM {}: {}", path_text(source->second), failure.error.message);
            if (const auto at = run.library.roms.with_path(target); !at.empty())
                run.library.roms.erase(run.library.roms.begin() + static_cast<std::ptrdiff_t>(at.front()));
            --run.summary.games;
            ++run.summary.skipped;
            break;
        }
    }
    run.batched_sources.clear();
}

// Whether a game the checks below look at has its file still waiting in the batch: those
// checks see the disk, so the batch goes first.
bool checks_see_waiting_copy(const ImportRun& run, std::string_view id, std::string_view hash) {
    if (run.copies.empty()) return false;
    const RomList& games = run.library.roms;
    for (auto positions : {games.with_id(id), games.with_id(hash), games.with_content_hash(hash)})
        for (size_t i : positions)
            if (run.copies.holds(games[i].path)) return true;
    return false;
}

// Returns the fraction reported.
float report_copying(ImportRun& run, const fs::path& path, float f) {
    const std::string display = file_name_or(path, "ROM");
    ImportProgress copying = progress_with_detail(copying_progress(), display);
    const float fraction = std::min(1.0f, std::min(0.99f, std::max(0.0f, f + (1.0f - f) * 0.92f)));
    copying.fraction = fraction;
    if (run.sink) run.sink(std::move(copying));
    return fraction;
}

// The failure of a copy, counted; false when the run must stop.
bool count_failed_copy(ImportRun& run, const fs::path& path, const IoError& error) {
    if (run.cancel_requested()) return false;
    import_log()->warn("failed to ingest ROM {}: {}", path_text(path), error.message);
    if (run.stopped_by(error)) {
        ++run.summary.skipped;
        return false;
    }
    if (is_changed_while_imported(error))
        run.skip(SkipReason::ChangedWhileImported);
    else if (!is_valid_utf8(path.filename().native()))
        run.skip(SkipReason::NameNotText);
    else if (error.code == ENAMETOOLONG)
        run.skip(SkipReason::NameTooLong);
    else
        ++run.summary.skipped;
    return true;
}

void add_single_entry(ImportRun& run, const fs::path& path, const IdentifiedGame& game, std::string id,
                      fs::path stored, std::string hash) {
    RomEntry entry;
    entry.id = std::move(id);
    entry.title = game.title;
    entry.path = std::move(stored);
    entry.system = game.system;
    entry.content_hash = std::move(hash);
    if (run.copies.holds(entry.path)) run.batched_sources.emplace(path_index_key(entry.path), path);
    upsert_entry(run.library, std::move(entry));
    ++run.summary.games;
    if (run.copies.full()) commit_copies(run);
    if (is_nkit_image_name(path) && !run.summary.notice) run.summary.notice = std::string(NKIT_NOTICE);
}

// A new game (no entry has its id) that is copied into the library anyway, unless it is a
// duplicate: copied first and hashed on the way, so each byte is read once; a duplicate's
// copy is taken back. None when the game is judged before its copy instead: its id is
// taken, it stays where it lies, or the room check would stop the run.
std::optional<bool> import_single_copied_first(ImportRun& run, const fs::path& path, const struct stat& before,
                                               const IdentifiedGame& game, const std::string& id, float f) {
    if (next_entry_with_id(run.library.roms, id) || !ingest_copies(path, run.data_dir)) return std::nullopt;
    // A set that cannot be put together fails as its fingerprint would, with its reason.
    if (!S_ISREG(before.st_mode) || !game_file_set(path)) return std::nullopt;
    if (!run.has_room_to_copy(path, static_cast<uint64_t>(before.st_size))) return std::nullopt;
    if (run.cancel_requested()) return false;
    // The hashing reports of the copy go on from where the copying report stands.
    HashingProgressState hashing{report_copying(run, path, f), &run.sink};
    auto copied = ingest_game_file_hashed(path, run.data_dir, id, before, run.cancel, run.copies, &hashing,
                                          hashing_progress_shim);
    if (!copied) return count_failed_copy(run, path, copied.error());
    const std::string& hash = copied->fingerprint;
    // The checks below see the disk: other games' copies go in place first, this one waits.
    if (checks_see_waiting_copy(run, id, hash)) commit_copies(run, true);
    if (auto missing = find_missing_entry_id(run.library.roms, id, hash)) {
        discard_copied_game(run.copies, *copied);
        restore_game_file(path, run.data_dir, run.library.roms, run.summary, *missing, hash);
        return true;
    }
    if (library_has_content_hash(run.library.roms, hash, static_cast<uint64_t>(before.st_size), run.cancel)) {
        discard_copied_game(run.copies, *copied);
        ++run.summary.duplicates;
        return true;
    }
    if (run.cancel_requested()) {
        discard_copied_game(run.copies, *copied);
        return false;
    }
    add_single_entry(run, path, game, id, std::move(copied->stored), hash);
    return !run.cancel_requested();
}

// One file of the singles list; false when the run must end as cancelled.
bool import_single(ImportRun& run, const fs::path& path, float f) {
    ImportSummary& summary = run.summary;
    struct stat examined {};
    if (unusable_candidate(path, examined)) {
        skip_unusable(summary, path);
        return true;
    }
    auto identified = identify_game_file(path);
    if (!identified || !identified->has_value()) {
        // A name that is not text has no extension to go by: that is the reason to give.
        const bool name_is_text = is_valid_utf8(path.filename().native());
        import_log()->info("skipping {}: {}", path_text(path),
                           name_is_text ? "not a game file" : "the file name is not valid text");
        run.skip(name_is_text ? SkipReason::NotAGame : SkipReason::NameNotText);
        return true;
    }
    const IdentifiedGame game = std::move(**identified);
    run.recognised_singles.push_back(&path);
    if (const auto failed = verify_cartridge_header(path)) {
        const std::string_view system_name = system_display_name(*failed);
        import_log()->info("skipping {}: {}", path_text(path), system_name);
        summary.messages.push_back(file_name_text(path) + " is not a " + std::string(system_name) + " game file");
        ++summary.skipped;
        ++summary.passed_over;
        return true;
    }
    std::string id = id_text(stable_id(path));

    if (auto judged = import_single_copied_first(run, path, examined, game, id, f)) return *judged;
    HashingProgressState hashing{f, &run.sink};
    auto fingerprint = fingerprint_game_files(path, &hashing, hashing_progress_shim, run.cancel);
    if (!fingerprint) {
        if (run.cancel_requested()) return false;
        import_log()->warn("failed to fingerprint {}: {}", path_text(path), fingerprint.error().message);
        summary.messages.push_back(file_name_text(path) + ": " + fingerprint.error().message);
        ++summary.skipped;
        return true;
    }
    const std::string hash = std::move(*fingerprint);
    if (checks_see_waiting_copy(run, id, hash)) commit_copies(run);

    if (const RomEntry* same_id = next_entry_with_id(run.library.roms, id)) {
        if (!same_id->content_hash || *same_id->content_hash == hash) {
            if (regular_file_exists(same_id->path)) {
                ++summary.duplicates;
                return true;
            }
        } else {
            // Another game already holds this path's id: the content names the new one.
            id = hash;
        }
    }
    // Stops the run, the file skipped, when its copy would leave no room to list it.
    auto no_room = [&] {
        if (!ingest_copies(path, run.data_dir) || run.has_room_to_copy(path)) return false;
        ++summary.skipped;
        return true;
    };
    if (auto missing = find_missing_entry_id(run.library.roms, id, hash)) {
        if (no_room()) return false;
        restore_game_file(path, run.data_dir, run.library.roms, summary, *missing, hash);
        return true;
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (library_has_content_hash(run.library.roms, hash, ec ? 0 : size, run.cancel)) {
        ++summary.duplicates;
        return true;
    }
    if (run.cancel_requested() || no_room()) return false;

    report_copying(run, path, f);
    auto stored = ingest_game_file(path, run.data_dir, id, run.cancel, &run.copies, &hash);
    if (!stored) return count_failed_copy(run, path, stored.error());
    add_single_entry(run, path, game, std::move(id), std::move(*stored), hash);
    return !run.cancel_requested();
}

}  // namespace

void sort_file_list(ImportRun& run) {
    const std::set<fs::path> gdi_tracks = gdi_referenced_files(run.files);
    for (const fs::path& path : run.files) {
        if (gdi_tracks.contains(path)) continue;
        if (unusable_candidate(path)) {
            skip_unusable(run.summary, path);
            continue;
        }
        const std::string name = file_name_text(path);
        if (is_bios_file_name(name)) {
            route_bios_file(run, path, name);
            continue;
        }
        if (is_companion_file(path)) continue;
        auto identified = identify_game_file(path);
        if (identified && identified->has_value() && is_disc_set_extension(path)) {
            const IdentifiedGame& game = **identified;
            if (game.system == System::PlayStation || game.system == System::SegaSaturn) {
                if (auto tag = disc_tag_from_name(game.title)) {
                    std::string cleaned = cleaned_disc_title(game.title);
                    DiscGroupKey key{game.system, normalize_set_name(cleaned)};
                    run.disc_groups[std::move(key)].push_back(DiscItem{path, std::move(cleaned), *tag});
                    continue;
                }
            }
        }
        run.singles.push_back(path);
    }
}

bool run_single_game_stage(ImportRun& run) {
    const size_t n = run.singles.size();
    bool finished = true;
    for (size_t i = 0; i < n && finished; ++i) {
        const fs::path& path = run.singles[i];
        const float f = std::min(1.0f, 0.75f + 0.24f * static_cast<float>(i) / static_cast<float>(std::max<size_t>(n, 1)));
        run.report("Importing", file_name_or(path, "ROM"), f);
        if (run.cancel_requested()) {
            finished = false;
            break;
        }
        if (!import_single(run, path, f)) {
            if (!run.out_of_space) {
                finished = false;
                break;
            }
            // The files not tried are skipped for the same reason.
            run.summary.skipped += n - i - 1;
            break;
        }
    }
    // A cancelled run keeps the games stored so far: their copies are put in place too.
    commit_copies(run);
    return finished;
}

void restore_game_file(const fs::path& imported, const fs::path& data_dir, RomList& entries,
                       ImportSummary& summary, std::string_view entry_id, std::optional<std::string> content_hash) {
    auto fail = [&](const IoError& error) {
        import_log()->warn("failed to restore game file {}: {}", path_text(imported), error.message);
        if (is_changed_while_imported(error)) summary.messages.push_back(file_name_text(imported) + ": " + error.message);
        ++summary.skipped;
    };
    std::optional<fs::path> stored;
    const RomEntry* entry = next_entry_with_id(entries, entry_id);
    if (entry && same_path_components(entry->path.parent_path(), data_dir / "roms" / std::string(entry_id))) {
        std::error_code ec;
        const auto status = fs::status(entry->path, ec);
        if (ec && status.type() != fs::file_type::not_found) return fail(io_error_from_errno(ec.value()));
        if (!fs::exists(status)) {
            auto set = game_file_set(imported);
            if (!set) return fail(set.error());
            if (set->size() == 1) {
                Sha256Digest digest{};
                if (auto copied = copy_file_cancellable(imported, entry->path, never_cancelled, nullptr,
                                                        content_hash ? &digest : nullptr);
                    !copied)
                    return fail(copied.error());
                if (content_hash && fingerprint_of_digests({digest}) != *content_hash) {
                    ::unlink(entry->path.c_str());
                    remove_empty_parents(data_dir, entry->path);
                    return fail(io_error(IoErrorKind::Other, std::string(CHANGED_WHILE_IMPORTED)));
                }
                stored = entry->path;
            }
        }
    }
    if (!stored) {
        auto ingested = ingest_game_file(imported, data_dir, entry_id, never_cancelled, nullptr,
                                         content_hash ? &*content_hash : nullptr);
        if (!ingested) return fail(ingested.error());
        stored = std::move(*ingested);
    }
    relink_entry(entries, entry_id, *stored, std::move(content_hash));
    ++summary.restored;
}

bool cue_references_file(const IoResult<std::vector<std::string>>& sheet_files, std::string_view file_name) {
    if (!sheet_files) return false;
    return std::any_of(sheet_files->begin(), sheet_files->end(),
                       [&](const std::string& listed) { return iequals_ascii(listed, file_name); });
}

bool mdf_listed_by_mds(const fs::path& mdf, std::span<const fs::path> listing) {
    return std::any_of(listing.begin(), listing.end(), [&](const fs::path& entry) {
        const auto ext = lower_extension(entry);
        return ext && *ext == "mds" && is_mdf_companion(entry, mdf);
    });
}

const RomEntry* next_entry_with_id(const RomList& entries, std::string_view id) {
    const auto at = entries.first_with_id(id);
    return at ? &entries[*at] : nullptr;
}

}  // namespace velmoria::rom_manager
