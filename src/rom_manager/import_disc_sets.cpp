// Multi-disc sets: the discs of one game gathered into "roms/{set id}/disc-N/" with a
// "playlist.m3u" that lists them, merged with what an earlier import already brought.
#include <algorithm>
#include <system_error>

#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/import_stages.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A gap is written only once another visible character follows and the result is not empty, so
// space at either end vanishes: " A \t B " becomes "A B".
std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (is_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

IoError invalid_disc_path() { return io_error(IoErrorKind::InvalidData, "invalid disc path"); }

struct KeptDisc {
    uint32_t number;
    fs::path path;
};

std::optional<DiscTag> disc_tag_of_stem(const fs::path& path) {
    return disc_tag_from_name(file_name_or(path.stem(), ""));
}

// A number recorded in the state does not prove that its file is there, so this looks at the disk
// again at the moment of the call.
bool has_disc_with_file(const std::vector<KeptDisc>& kept, uint32_t number) {
    return std::any_of(kept.begin(), kept.end(),
                       [&](const KeptDisc& d) { return d.number == number && is_regular_file_path(d.path); });
}

// One group; false when the run must end as cancelled.
bool import_disc_group(ImportRun& run, System system, std::vector<DiscItem> items) {
    ImportSummary& summary = run.summary;
    if (run.cancel_requested()) return false;
    run.report("Importing multi-disc set", items.empty() ? std::string("disc set") : items.front().cleaned_title, 0.75f);
    // The sort is stable, so two items with the same disc number keep their order: the first one
    // is tried first, and the second is copied only if the first failed. The title below then
    // comes from the lowest disc.
    std::stable_sort(items.begin(), items.end(),
                     [](const DiscItem& a, const DiscItem& b) { return a.tag.disc < b.tag.disc; });
    const std::string title = items.empty() ? std::string("Untitled") : items.front().cleaned_title;
    const std::string set_id = disc_set_id(system, title);
    const fs::path set_folder = run.data_dir / "roms" / set_id;

    std::error_code ec;
    // This has to be known before the folder is made, because the cleanup after a cancel may
    // remove only a folder that this call created. The link itself is tested, so a dangling link
    // counts as existing too.
    const bool folder_existed = fs::exists(fs::symlink_status(set_folder, ec));
    IoStatus made = note_new_import_folder(run.data_dir, set_folder);
    if (made) {
        fs::create_directories(set_folder, ec);
        if (ec) made = make_err(io_error_from_errno(ec.value()));
    }
    if (!made) {
        import_log()->warn("failed to create multi-disc dir {}: {}", path_text(set_folder), made.error().message);
        // The whole group counts as skipped, yet the result is true: a folder that cannot be made
        // ends this set, not the run.
        summary.skipped += items.size();
        return true;
    }

    MultiDiscInfo state;
    std::vector<KeptDisc> kept;
    const RomEntry* previous = next_entry_with_id(run.library.roms, set_id);
    if (previous) {
        // Only discs whose files are still there count as present; the total is kept.
        if (previous->multi_disc) state.total = previous->multi_disc->total;
        auto lines = read_playlist_paths(previous->path);
        // A missing playlist just means that no earlier discs are known. Any other error ends the
        // group before a copy starts, because going on would replace the old playlist with one
        // that lists only the new discs.
        if (!lines && lines.error().kind != IoErrorKind::NotFound) {
            summary.skipped += items.size();
            summary.notice = "Could not read the previous playlist: " + lines.error().message;
            return true;
        }
        if (lines) {
            for (fs::path& disc : *lines) {
                const auto tag = disc_tag_of_stem(disc);
                // Without a usable number a disc cannot be matched against new items, so it is
                // left out of the merge and of the playlist written below.
                if (!tag || tag->disc == 0) continue;
                // A dropped disc is not recorded as present either, so importing the same number
                // again copies it instead of counting a duplicate.
                if (!is_regular_file_path(disc) || !game_file_set(disc)) continue;
                record_disc(state, tag->disc, std::nullopt);
                kept.push_back(KeptDisc{tag->disc, std::move(disc)});
            }
        }
    }

    uint64_t newly = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const DiscItem& item = items[i];
        const uint32_t n = item.tag.disc;
        const bool listed = std::find(state.present.begin(), state.present.end(), n) != state.present.end();
        // With discs 1 and 2 kept, importing 2 and 3 counts one duplicate and copies only disc 3.
        if (listed && has_disc_with_file(kept, n)) {
            ++summary.duplicates;
            continue;
        }
        // This leaves the loop and not the function: discs already copied, or kept from before,
        // still reach the playlist and the library entry before the cancel is returned.
        if (run.cancel_requested()) break;
        // A stop for room skips this disc and every one after it.
        if (!run.has_room_to_copy(item.path)) {
            // The current disc is part of the count: with 4 items and i = 1, 3 are skipped.
            summary.skipped += items.size() - i;
            break;
        }
        auto stored = copy_game_files(item.path, set_folder / ("disc-" + std::to_string(n)), run.cancel);
        if (!stored) {
            // A copy stopped by a cancel is no failure of the disc; its new folder is gone.
            if (run.cancel_requested()) break;
            import_log()->warn("failed to ingest disc {}: {}", path_text(item.path), stored.error().message);
            summary.messages.push_back(path_text(item.path) + ": " + stored.error().message);
            ++summary.skipped;
            if (run.stopped_by(stored.error())) {
                // The failed disc was already counted just above, hence the extra 1: with 4 items
                // and i = 1, 2 more are added.
                summary.skipped += items.size() - i - 1;
                break;
            }
            continue;
        }
        // An entry whose file has vanished since the playlist was read gives way here, so a number
        // never gets two playlist lines.
        std::erase_if(kept, [&](const KeptDisc& d) { return d.number == n; });
        kept.push_back(KeptDisc{n, std::move(*stored)});
        record_disc(state, n, item.tag.total);
        ++newly;
    }

    if (kept.empty()) {
        // Nothing of a cancelled group stays behind.
        if (run.cancel_requested() && !folder_existed) fs::remove(set_folder, ec);
        return !run.cancel_requested();
    }
    // New discs were appended behind the old ones. Adding disc 1 to a set that had only disc 2
    // must still list disc 1 first.
    std::stable_sort(kept.begin(), kept.end(), [](const KeptDisc& a, const KeptDisc& b) { return a.number < b.number; });
    std::vector<fs::path> discs;
    for (const KeptDisc& d : kept) {
        const auto tag = disc_tag_of_stem(d.path);
        // The playlist pass above recorded its discs without a total, so the names of all kept
        // files are read once more for one.
        record_disc(state, d.number, tag ? tag->total : std::nullopt);
        discs.push_back(d.path);
    }

    const fs::path playlist = set_folder / "playlist.m3u";
    auto text = playlist_text(set_folder, discs);
    // A text that could not be built takes the same path as a failed write. Either way the library
    // entry below is not touched, so a new entry never points at a playlist that was not written.
    IoStatus written = text ? write_atomic(playlist, *text) : IoStatus(make_err(text.error()));
    if (!written) {
        import_log()->warn("failed to write multi-disc playlist: {}", written.error().message);
        // At least 1 is counted, so a failure shows even when no disc was new.
        summary.skipped += std::max<uint64_t>(newly, 1);
        return !run.cancel_requested();
    }

    // Taken before the upsert, which changes the collection that the pointer refers to; the
    // pointer must not be used after it.
    const bool had_entry = previous != nullptr;
    RomEntry entry;
    entry.id = set_id;
    entry.title = title;
    entry.path = playlist;
    entry.system = system;
    entry.multi_disc = state;
    upsert_entry(run.library, std::move(entry));
    // Adding disc 3 to a known set counts as one game, however many discs came with it; bringing
    // only known discs again counts none.
    if (!had_entry || newly > 0) ++summary.games;

    // A single disc without a known total gets its status as a notice even if the set is not
    // judged incomplete, since nothing says whether more discs belong to it.
    if (is_disc_set_incomplete(state))
        summary.notice = "Multi-disc set incomplete: " + multi_disc_status_text(state);
    else if (!state.total && state.present.size() == 1)
        summary.notice = multi_disc_status_text(state);
    return !run.cancel_requested();
}

}  // namespace

// Hands each group's items over by move, so the groups are used up and the stage can run only once
// per run. A stop for room in one set still lets the loop go on, just to count the rest, while a
// cancel returns at once.
bool run_disc_set_stage(ImportRun& run) {
    bool stopped = false;
    for (auto& [key, items] : run.disc_groups) {
        // The sets a stop for room never reached are skipped whole.
        if (stopped) {
            run.summary.skipped += items.size();
            continue;
        }
        if (!import_disc_group(run, key.first, std::move(items))) return false;
        stopped = run.out_of_space.has_value();
    }
    return !run.cancel_requested();
}

// Cuts out only the brackets whose content parses as a disc tag and keeps all others. After a
// bracket that is no tag, the search resumes right behind its "(" and not behind its ")", so a tag
// nested inside it is still found. Space left around a removed tag is collapsed at the end.
std::string cleaned_disc_title(std::string_view title) {
    std::string out;
    size_t pos = 0;
    while (pos < title.size()) {
        const size_t open = title.find('(', pos);
        if (open == std::string_view::npos) {
            out.append(title.substr(pos));
            break;
        }
        out.append(title.substr(pos, open - pos));
        const size_t close = title.find(')', open + 1);
        if (close != std::string_view::npos && parse_disc_tag(title.substr(open + 1, close - open - 1))) {
            pos = close + 1;
        } else {
            out += '(';
            pos = open + 1;
        }
    }
    return collapse_white_space(out);
}

// The byte 0xFF cannot occur in valid UTF-8, so the end of the system name and the start of the
// title cannot be confused. The id names the folder and finds the library entry: any change to
// these bytes would cut existing sets off from later imports.
std::string disc_set_id(System system, std::string_view set_title) {
    std::string bytes(system_variant_name(system));
    bytes.push_back(static_cast<char>(0xFF));
    bytes += normalize_set_name(set_title);
    bytes.push_back(static_cast<char>(0xFF));
    return id_text(siphash13(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Accepts only relative paths that stay below the playlist's folder: "disc-1/game.cue" passes,
// while "/game.cue", "C:game.cue", "a\b" and "a/../b" do not. Empty parts, as in "a//b", are
// tolerated.
bool is_plain_disc_line(std::string_view line) {
    if (line.empty() || line.front() == '/' || line.find('\\') != std::string_view::npos) return false;
    const bool drive = line.size() >= 2 && line[1] == ':' &&
                       ((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z'));
    if (drive) return false;
    size_t start = 0;
    bool any = false;
    while (start <= line.size()) {
        const size_t end = std::min(line.find('/', start), line.size());
        const std::string_view part = line.substr(start, end - start);
        if (part == "." || part == "..") return false;
        if (!part.empty()) any = true;
        start = end + 1;
    }
    return any;
}

IoResult<std::vector<fs::path>> read_playlist_paths(const fs::path& playlist) {
    // One byte more than the limit is requested, so that a file of exactly the limit can be told
    // from a larger one.
    auto bytes = read_file_prefix(playlist, CUE_SHEET_LIMIT + 1);
    if (!bytes) return make_err(std::move(bytes).error());
    if (bytes->size() > CUE_SHEET_LIMIT) return make_err(io_error(IoErrorKind::InvalidData, "playlist too large"));
    if (!is_valid_utf8(*bytes)) return make_err(io_error(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
    return parse_playlist_text(*bytes, playlist.has_parent_path() ? playlist.parent_path() : fs::path("."));
}

// One refused line fails the whole playlist, so a caller never mistakes a partial list for the
// full set. Blank lines and lines starting with "#" are passed over.
IoResult<std::vector<fs::path>> parse_playlist_text(std::string_view text, const fs::path& folder) {
    std::vector<fs::path> discs;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline; end + 1 would then lie past the end, which
        // remove_prefix does not allow.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim_ws(line);
        if (line.empty() || line.front() == '#') continue;
        if (!is_plain_disc_line(line)) return make_err(invalid_disc_path());
        discs.push_back(folder / fs::path(std::string(line)));
    }
    return discs;
}

// The counterpart of parse_playlist_text: each disc is written relative to the set folder, so
// "roms/x/disc-1/a.cue" in the set "roms/x" becomes "disc-1/a.cue". One disc that cannot be
// written fails the whole text.
IoResult<std::string> playlist_text(const fs::path& set_folder, std::span<const fs::path> discs) {
    std::string text;
    for (const fs::path& disc : discs) {
        if (!path_is_within(disc, set_folder) || same_path_components(disc, set_folder))
            return make_err(io_error(IoErrorKind::InvalidInput, "prefix not found"));
        std::string line;
        auto part = disc.begin();
        // A trailing slash gives the folder path an empty last component. Counting it would drop
        // the first real part of the disc's path.
        for (auto r = set_folder.begin(); r != set_folder.end(); ++r)
            if (!r->empty()) ++part;
        for (; part != disc.end(); ++part) {
            if (part->empty()) continue;
            if (!line.empty()) line += '/';
            line += part->native();
        }
        // Read back, a "\" would be refused, so it is never written either.
        if (line.empty() || !is_valid_utf8(line) || line.find_first_of("\r\n\\") != std::string::npos)
            return make_err(invalid_disc_path());
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace velmoria::rom_manager
