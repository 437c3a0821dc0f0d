/*
 * Takes the paths a user added through a fixed row of stages and turns them into library entries
 * plus a summary. import_paths builds one ImportRun that the stages share: it carries the library,
 * the summary, the file lists, the staging folders and the disk room figures. Each stage leaves
 * its results there for the next, so their order matters. A run ends in one of three ways,
 * finished, cancelled or out of space, and each end removes unused staging folders and adds the
 * skip texts. The folder walk and the name checks below serve the stages that sort files and
 * explain an empty result.
 */
#include "rom_manager/import_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "common/text.hpp"
#include "rom_manager/archives.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/identify.hpp"
#include "rom_manager/import_stages.hpp"
#include "rom_manager/import_summary.hpp"

namespace velmoria::rom_manager {

namespace {

bool stat_follow(const fs::path& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool is_folder_following_links(const fs::path& path) {
    struct stat st {};
    return stat_follow(path, st) && S_ISDIR(st.st_mode);
}

using FolderIdentity = std::pair<dev_t, ino_t>;

// realpath allocates its result with malloc, so the pointer is released with free. A missing path
// or a dangling link gives nothing.
std::optional<fs::path> real_path(const fs::path& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return fs::path(real.get());
}

// `root` is the walked folder with its own links resolved: the folder the user named may
// itself be a link, but a link found inside it leads only to another place inside it.
void collect_into(const fs::path& folder, const fs::path& root, int depth, std::vector<fs::path>& files,
                  std::set<FolderIdentity>& walked) {
    // Counting from 0, folders at depths 0 to 6 are listed; a folder found at depth 6 is entered
    // with 7 and returns here.
    if (depth >= COLLECT_DEPTH_LIMIT) return;
    struct stat st {};
    // The insert fails for a device and inode pair already walked, which ends the loop a link to
    // its own parent folder would make.
    if (!stat_follow(folder, st) || !walked.insert({st.st_dev, st.st_ino}).second) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    // On an error increment(ec) turns the iterator into the end iterator, so the walk of this
    // folder stops and the files found so far stay.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        struct stat est {};
        // lstat describes the link itself; stat would hide that the entry is one and the
        // containment test would be passed by.
        if (::lstat(entry.c_str(), &est) != 0) continue;
        if (S_ISLNK(est.st_mode)) {
            const auto target = real_path(entry);
            if (!target || !path_is_within(*target, root)) continue;
            // Overwrites the link's record with its target's, so the tests below sort it as a
            // folder or file. The path listed remains the link's own.
            if (!stat_follow(entry, est)) continue;
        }
        if (S_ISDIR(est.st_mode))
            collect_into(entry, root, depth + 1, files, walked);
        else if (S_ISREG(est.st_mode))
            // Pipes, sockets and devices are never candidates: reading one could block the run.
            files.push_back(entry);
    }
}

// Stage 1: every input that is a Neo Geo set is imported as one; the others come back in
// order. A cancel drops the inputs not yet looked at.
std::vector<fs::path> import_arcade_inputs(ImportRun& run, const std::vector<fs::path>& inputs) {
    std::vector<fs::path> remaining;
    for (const fs::path& input : inputs) {
        if (run.cancel_requested()) break;
        // A recognised set is already counted in the summary by this call, so it must not reach
        // the archive and file stages as well.
        if (!import_input_as_arcade_set(input, run.library, run.data_dir, run.summary)) remaining.push_back(input);
    }
    return remaining;
}

// Runs after the single-game stage because it reads recognised_singles, whose pointers need the
// paths they refer to still in place. It goes over the original inputs, arcade sets included, and
// so has to rule those out again.
void check_left_over_folders(ImportRun& run, const std::vector<fs::path>& inputs) {
    for (const fs::path& input : inputs) {
        if (!is_folder_following_links(input) || folder_holds_arcade_set(input)) continue;
        // One recognised game inside the folder is enough to keep it out of the dialog.
        if (std::any_of(run.recognised_singles.begin(), run.recognised_singles.end(),
                        [&](const fs::path* single) { return path_is_within(*single, input); }))
            continue;
        std::vector<fs::path> found;
        collect_files(input, 0, found);
        std::vector<fs::path> kept;
        for (fs::path& f : found)
            if (is_regular_file_path(f) && !is_junk_file(f)) kept.push_back(std::move(f));
        // With one or two files left after the junk is dropped, the folder is not offered to the
        // user.
        if (kept.size() < 3) continue;
        // A file that fails to be read counts as not identified, just like one with no match. The
        // search ends at the first identified file.
        const bool identified = std::any_of(kept.begin(), kept.end(), [](const fs::path& f) {
            auto id = identify_game_file(f);
            return id && id->has_value();
        });
        if (identified) continue;
        if (has_retro_engine_data(input)) {
            run.summary.notice = std::string(RETRO_ENGINE_NOTICE);
            continue;
        }
        PendingFolder pending;
        pending.name = pending_folder_name(input);
        // The preview and the count are taken before the list is moved into the record; afterwards
        // kept no longer holds the files.
        pending.preview = pending_folder_preview(kept);
        pending.file_count = kept.size();
        pending.files = std::move(kept);
        pending.suggested_system = System::NeoGeo;
        run.summary.pending_folders.push_back(std::move(pending));
    }
}

// Sets at most one notice and keeps one already there. The first case needs no pending folders,
// the second at least one; imported BIOS files rule out the first but not the second.
void diagnose_run(ImportRun& run, const std::vector<fs::path>& inputs) {
    ImportSummary& s = run.summary;
    if (s.games == 0 && s.bios_files == 0 && s.pending_folders.empty() && !s.notice) {
        if (auto text = diagnose_unimportable(inputs, run.files)) s.notice = std::move(text);
    }
    if (s.games == 0 && !s.pending_folders.empty() && !s.notice)
        s.notice = "Could not auto-detect " + count_text(s.pending_folders.size(), "folder", "folders") +
                   " \u2014 choose a system in the dialog";
}

void add_skip_reasons(ImportRun& run) {
    for (std::string& text : skip_reason_texts(run.skips)) run.summary.messages.push_back(std::move(text));
}

// A full disk ends the run where it stands, saying why first; what was stored and listed
// stays, and a failed copy has already removed itself.
ImportSummary end_out_of_space(ImportRun& run) {
    run.report("Finishing import", "", 1.0f);
    remove_unused_staging_folders(run.staging, run.library.roms);
    // has_room_to_copy sets the flag when it refuses a copy to protect the library's own write;
    // otherwise the disk was really full. The callers have checked that out_of_space holds an
    // error, which is read here unchecked.
    const std::string_view stop = run.stopped_for_library_room ? DISK_NEARLY_FULL_STOP : DISK_FULL_STOP;
    run.summary.messages.insert(run.summary.messages.begin(), std::string(stop) + run.out_of_space->message);
    run.summary.stopped_by_disk = true;
    add_skip_reasons(run);
    run.summary.pending_folders.clear();
    return std::move(run.summary);
}

// Games already imported stay in the library and in the counts. The notice and the pending folders
// are dropped, so a cancelled run asks the user nothing.
ImportSummary end_cancelled(ImportRun& run) {
    remove_unused_staging_folders(run.staging, run.library.roms);
    add_skip_reasons(run);
    ImportSummary summary = std::move(run.summary);
    summary.cancelled = true;
    summary.notice.reset();
    summary.pending_folders.clear();
    return summary;
}

std::atomic<FreeSpaceHook> free_space_hook{nullptr};

// Beyond the estimate: blocks, folders and notes of the copy, the temporary file of the
// library's own write, and the small files the program writes beside it.
constexpr uint64_t ROOM_PER_FILE = 64 * 1024;
constexpr uint64_t ROOM_MARGIN = 1024 * 1024;
// Others write to the disk too: ask it again after this much, whatever the estimate says.
constexpr uint64_t FREE_SPACE_RECHECK_BYTES = 64ull << 20;

// An upper bound of a game's object in library.json: the keys, the indent, the fingerprint,
// the numbers, and its texts twice over for escapes.
uint64_t listed_game_bytes(const RomEntry& e) {
    // An id of 10 bytes, a title of 20 and a path of 50 give 320 + 2 * 80 = 480; two discs present
    // add 32, making 512.
    uint64_t n = 320 + 2 * (e.id.size() + e.title.size() + e.path.native().size());
    if (e.multi_disc) n += 16 * e.multi_disc->present.size();
    return n;
}

// Walks the whole library once at the start of a run; has_room_to_copy then adds just the games
// listed since.
uint64_t library_estimate(const Library& library) {
    uint64_t n = 0;
    for (const RomEntry& e : library.roms) n += listed_game_bytes(e);
    for (const fs::path& p : library.bios_files) n += 16 + 2 * p.native().size();
    for (const std::string& id : library.favorites) n += 16 + 2 * id.size();
    return n;
}

}  // namespace

void set_free_space_hook(FreeSpaceHook hook) { free_space_hook.store(hook); }

// A yes also books the copy's bytes against the last known free space, so ask once per copy, right
// before making it.
bool ImportRun::has_room_to_copy(const fs::path& game, std::optional<uint64_t> size) {
    // Continues where the last call stopped, which relies on new games being appended at the end
    // of the list.
    for (; library_games_counted < library.roms.size(); ++library_games_counted)
        library_bytes += listed_game_bytes(library.roms[library_games_counted]);
    uint64_t copy_bytes = 0;
    auto set = game_file_set(game);
    const std::vector<fs::path> files = set ? std::move(*set) : std::vector<fs::path>{game};
    // A size given by the caller replaces the lookup for the first file alone. A file that cannot
    // be examined counts as 0 bytes plus ROOM_PER_FILE.
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        const uint64_t file_size = i == 0 && size ? *size
                                   : ::stat(files[i].c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size)
                                                                       : 0;
        copy_bytes += ROOM_PER_FILE + file_size;
    }
    // With a library of 100000 bytes and one file of 4194304, this is 100000 + 1048576 + 65536 +
    // 4194304 = 5408416.
    const uint64_t needed = library_bytes + ROOM_MARGIN + copy_bytes;
    // What the file system had at its last answer, less what this run wrote since, is
    // enough: no need to ask again so soon.
    const FreeSpaceHook hook = free_space_hook.load();
    // A stand-in for the disk is asked before every copy: it may fill up at any moment.
    if (!hook && free_at_last_query && written_since_query < FREE_SPACE_RECHECK_BYTES &&
        *free_at_last_query >= written_since_query && *free_at_last_query - written_since_query >= needed) {
        // The test above compares before it subtracts, because the unsigned difference would wrap
        // to a huge number once more was written than was free.
        written_since_query += copy_bytes;
        return true;
    }
    const std::optional<uint64_t> free = hook ? hook(data_dir) : query_free_space(data_dir);
    free_at_last_query = free;
    // The new answer already reflects earlier writes, so counting them again would take them off
    // twice. A failed query leaves no answer, and the next call asks again.
    written_since_query = 0;
    if (!free) return true;  // a failed query never stops the run
    if (*free >= needed) {
        written_since_query = copy_bytes;
        return true;
    }
    // The first error is kept, so a full disk met earlier is not reported as a nearly full one.
    if (!out_of_space) {
        out_of_space = io_error(IoErrorKind::StorageFull, format_byte_size(*free) + " left, kept for saving the library");
        stopped_for_library_room = true;
    }
    return false;
}

// A path ending in a slash has an empty file name and gets the fallback, as does a name that is
// not valid UTF-8.
std::string file_name_or(const fs::path& path, std::string_view fallback) {
    const std::string name = path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) return std::string(fallback);
    return name;
}

ImportSummary import_paths(const std::vector<fs::path>& inputs, Library& library, const fs::path& data_dir,
                           const ImportProgressSink& sink, const std::atomic<bool>& cancel) {
    ImportRun run{library, data_dir, sink, cancel};
    // These two belong together: the estimate covers exactly the games counted, and
    // has_room_to_copy goes on from there.
    run.library_bytes = library_estimate(library);
    run.library_games_counted = library.roms.size();
    run.report(std::string(PREPARING_IMPORT), "", 0.02f);
    const std::vector<fs::path> remaining = import_arcade_inputs(run, inputs);
    run_archive_stage(run, remaining);
    // A cancel during the arcade stage merely shortens the list, so it is acted on here, after the
    // archive stage.
    if (run.cancel_requested()) return end_cancelled(run);
    sort_file_list(run);
    if (!run_disc_set_stage(run)) return end_cancelled(run);
    if (run.out_of_space) {
        // The single games were not tried at all; counting them as skipped keeps them in the
        // summary's totals.
        run.summary.skipped += run.singles.size();
        return end_out_of_space(run);
    }
    if (!run_single_game_stage(run)) return end_cancelled(run);
    if (run.out_of_space) return end_out_of_space(run);
    run.report("Finishing import", "", 1.0f);
    // This order matters: diagnose_run reads the pending folders found here, and it may open files
    // of the run, so staging folders are removed after it.
    check_left_over_folders(run, inputs);
    diagnose_run(run, inputs);
    remove_unused_staging_folders(run.staging, library.roms);
    add_skip_reasons(run);
    // A member of a local object is not moved from implicitly, so without std::move the summary
    // would be copied.
    return std::move(run.summary);
}

// A count of zero adds no text. With not_a_game 3 and changed 1 the result is "3 files are not
// game files" and "1 file changed while it was imported".
std::vector<std::string> skip_reason_texts(const SkipCounts& counts) {
    std::vector<std::string> out;
    auto add = [&](uint64_t n, std::string_view one, std::string_view many) {
        if (n == 1) out.push_back("1 " + std::string(one));
        else if (n > 1) out.push_back(std::to_string(n) + " " + std::string(many));
    };
    add(counts.not_a_game, "file is not a game file", "files are not game files");
    add(counts.name_not_text, "file name is not valid text", "file names are not valid text");
    add(counts.name_too_long, "file name is too long", "file names are too long");
    add(counts.changed, "file changed while it was imported", "files changed while they were imported");
    return out;
}

// The root is resolved once and the record of walked folders lasts for one call, so two calls on
// overlapping folders can list the same file twice. A folder that cannot be resolved adds nothing.
void collect_files(const fs::path& folder, int depth, std::vector<fs::path>& files) {
    const auto root = real_path(folder);
    if (!root) return;
    std::set<FolderIdentity> walked;
    collect_into(folder, *root, depth, files, walked);
}

bool is_junk_file(const fs::path& path) {
    const std::string name = path.filename().native();
    // Such a name is never junk here, even below "__MACOSX", because this return comes before the
    // folder test.
    if (name.empty() || !is_valid_utf8(name)) return false;
    if ((name.size() >= 2 && name.starts_with("._")) || name == ".DS_Store") return true;
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part.native() == "__MACOSX"; });
}

bool has_retro_engine_data(const fs::path& path) {
    fs::path folder;
    if (is_folder_following_links(path)) {
        folder = path;
    } else {
        // A bare file name such as "game.bin" has no parent path, and the answer is no rather than
        // a look into the working directory.
        if (!path.has_parent_path()) return false;
        folder = path.parent_path();
    }
    return is_regular_file_path(folder / "Data.rsdk");
}

bool is_nkit_image_name(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || !is_valid_utf8(name)) return false;
    const std::string lower = ascii_lower(name);
    // "Game.nkit.iso" matches the first test and "game.nkit" the second; "nkit.iso" matches
    // neither, as the leading dot is missing.
    return lower.find(".nkit.") != std::string::npos || lower.ends_with(".nkit");
}

// Names are checked through the whole list before any .iso is opened, so a Retro Engine file wins
// over an unrecognised image wherever it stands.
std::optional<std::string> diagnose_unimportable(std::span<const fs::path> inputs, std::span<const fs::path> files) {
    for (const fs::path& input : inputs)
        if (has_retro_engine_data(input)) return std::string(RETRO_ENGINE_NOTICE);
    for (const fs::path& f : files) {
        const std::string name = f.filename().native();
        const auto ext = lower_extension(f);
        if ((is_valid_utf8(name) && iequals_ascii(name, "data.rsdk")) || (ext && *ext == "rsdk"))
            return std::string(RETRO_ENGINE_NOTICE);
    }
    for (const fs::path& f : files) {
        const auto ext = lower_extension(f);
        if (!ext || *ext != "iso") continue;
        auto id = identify_game_file(f);
        // A read error counts as unrecognised too, and the first such image settles the notice.
        if (!id || !id->has_value()) return std::string(UNRECOGNIZED_ISO_NOTICE);
    }
    return std::nullopt;
}

// Call it once the run's games are in the list, since a folder without an entry is deleted with
// everything in it. One entry inside is enough to keep the folder.
void remove_unused_staging_folders(std::span<const fs::path> staging, std::span<const RomEntry> entries) {
    for (const fs::path& folder : staging) {
        const bool used = std::any_of(entries.begin(), entries.end(),
                                      [&](const RomEntry& e) { return path_is_within(e.path, folder); });
        if (used) continue;
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (ec) import_log()->warn("could not remove {}: {}", path_text(folder), io_error_from_errno(ec.value()).message);
    }
}

std::optional<std::string> next_file_name(std::span<const fs::path> paths, size_t& position) {
    while (position < paths.size()) {
        // The position moves past names that are passed over as well, so the next call resumes
        // behind the name returned.
        const std::string name = paths[position++].filename().native();
        if (!name.empty() && is_valid_utf8(name)) return name;
    }
    return std::nullopt;
}

std::optional<fs::path> next_regular_file(fs::directory_iterator& listing) {
    std::error_code ec;
    while (listing != fs::directory_iterator()) {
        // The path is copied before the step, which changes the entry the iterator refers to.
        fs::path entry = listing->path();
        listing.increment(ec);  // an error ends the listing
        if (is_regular_file_path(entry)) return entry;
    }
    return std::nullopt;
}

std::vector<std::string> pending_folder_preview(std::span<const fs::path> files) {
    std::vector<std::string> names;
    size_t position = 0;
    while (auto name = next_file_name(files, position)) names.push_back(std::move(*name));
    std::sort(names.begin(), names.end());
    if (names.size() > PENDING_PREVIEW_NAMES) {
        // Computed before the list is cut: 15 names give the first 12 and "… and 3 more". Names
        // that are not valid text were left out earlier and are not in this number.
        const size_t more = names.size() - PENDING_PREVIEW_NAMES;
        names.resize(PENDING_PREVIEW_NAMES);
        names.push_back("\u2026 and " + std::to_string(more) + " more");
    }
    return names;
}

std::string pending_folder_name(const fs::path& folder) {
    // "/games/Mystery/" names the folder "Mystery".
    fs::path p = folder;
    while (p.has_parent_path() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
    // For "/" the loop stops at the root, whose parent is itself, and the empty name gives the
    // fallback.
    return file_name_or(p, "Dropped folder");
}

}  // namespace velmoria::rom_manager
