// Importing the items of the import folder one by one, and the shell's BIOS-only pass.
#include <algorithm>
#include <set>

#include "common/log.hpp"
#include "common/text.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/import_folder.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/import_summary.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

auto inbox_log() { return logger("velmoria::rom_manager::inbox"); }

// Duplicates count as taken, so a game that is already in the library goes to "done". A run that
// only skipped things sends its item to "failed".
bool took(const ImportSummary& run) { return run.games || run.bios_files || run.duplicates || run.restored; }

bool is_sheet(const fs::path& item) {
    const std::string ext = ascii_lower(item.extension().string());
    return ext == ".cue" || ext == ".gdi" || ext == ".mds";
}

// Compares paths by their text alone: "in/./a.bin" and "in/a.bin" give the same key, and links are
// not resolved.
std::string path_key(const fs::path& path) { return path.lexically_normal().string(); }

size_t ready_games(const Library& library, const GameCanStart& can_start) {
    return static_cast<size_t>(std::count_if(library.roms.begin(), library.roms.end(),
                                             [&](const RomEntry& entry) { return can_start(library, entry); }));
}

}  // namespace

void merge_import_summary(ImportSummary& total, const ImportSummary& run) {
    total.games += run.games;
    total.bios_files += run.bios_files;
    total.archives += run.archives;
    total.duplicates += run.duplicates;
    total.skipped += run.skipped;
    total.passed_over += run.passed_over;
    total.restored += run.restored;
    total.failed_archives.insert(total.failed_archives.end(), run.failed_archives.begin(), run.failed_archives.end());
    // The iterator steps past a message that was put in front, so it is not added again at the
    // end: [a] merged with [stop, b] gives [stop, a, b]. Stops from later runs keep their place in
    // the order.
    auto messages = run.messages.begin();
    // The first stop for room leads the whole summary.
    if (run.stopped_by_disk && !total.stopped_by_disk && messages != run.messages.end()) {
        total.messages.insert(total.messages.begin(), *messages++);
        total.stopped_by_disk = true;
    }
    total.messages.insert(total.messages.end(), messages, run.messages.end());
    if (!total.notice) total.notice = run.notice;
}

// Imports everything first and moves afterwards. "game.bin" sorts before "game.cue" and may fail
// alone, but once the sheet is taken the track counts as its companion and goes to "done" with it.
// Moving at once would also take tracks away before their sheet is read.
ImportSummary process_inbox(std::span<const fs::path> items, Library& library, const fs::path& data_dir,
                            const ImportProgressSink& sink, const std::atomic<bool>& cancel) {
    ImportSummary total;
    std::vector<std::pair<fs::path, bool>> processed;
    std::set<std::string> companions;
    const std::set<fs::path> tracks = gdi_referenced_files(items);
    for (const fs::path& item : items) {
        if (tracks.count(item)) {
            // A track is not imported by itself. Its false result stands unless its sheet is
            // taken, so a failed sheet takes its tracks along to "failed".
            processed.emplace_back(item, false);
            continue;
        }
        ImportSummary run = import_paths(std::vector<fs::path>{item}, library, data_dir, sink, cancel);
        run.pending_folders.clear();
        // The flag is tested too, since it may be set after the run has finished. Returning here
        // leaves all items in place, even those whose import succeeded earlier in this call.
        if (run.cancelled || cancel.load()) {
            merge_import_summary(total, run);
            total.cancelled = true;
            return total;
        }
        const bool taken = took(run);
        if (taken && is_sheet(item)) {
            if (auto files = game_file_set(item))
                for (const fs::path& file : *files) companions.insert(path_key(file));
        }
        merge_import_summary(total, run);
        processed.emplace_back(item, taken);
    }
    const fs::path inbox = inbox_dir(data_dir);
    for (const auto& [item, taken] : processed) {
        const bool done = taken || companions.count(path_key(item));
        const fs::path folder = inbox / (done ? INBOX_DONE : INBOX_FAILED);
        // A failed move is only logged. The item stays in the import folder and is listed again
        // next time.
        if (auto moved = move_inbox_item(item, folder); !moved)
            inbox_log()->warn("failed to archive inbox item {}: {}", item.string(), moved.error().message);
    }
    return total;
}

ImportSummary import_from_inbox(Library& library, const fs::path& data_dir, const ImportProgressSink& sink,
                                const std::atomic<bool>& cancel) {
    (void)ensure_inbox_folders(data_dir);
    const std::vector<fs::path> items = list_inbox_items(inbox_dir(data_dir));
    return process_inbox(items, library, data_dir, sink, cancel);
}

// Handles only the BIOS files and leaves other items waiting. An empty result means that the pass
// did not run, while a pass that installed nothing still returns fresh counts, without a notice.
std::optional<InboxBiosPass> run_inbox_bios_pass(Library& library, const fs::path& data_dir,
                                                 const InboxStatus& status, bool legal_acknowledged,
                                                 const GameCanStart& can_start) {
    if (!legal_acknowledged || status.bios_files == 0) return std::nullopt;
    (void)ensure_inbox_folders(data_dir);
    std::vector<fs::path> bios_items;
    for (fs::path& item : list_inbox_items(inbox_dir(data_dir)))
        if (is_bios_file_name(item.filename().string())) bios_items.push_back(std::move(item));
    // Must be counted before the import, because the notice reports the difference: 3 startable
    // games before and 5 after are reported as 2.
    const size_t ready_before = ready_games(library, can_start);
    // process_inbox needs a flag to read. This one is never set, so the pass cannot be cancelled.
    static const std::atomic<bool> never(false);
    const ImportSummary summary = process_inbox(bios_items, library, data_dir, [](ImportProgress) {}, never);
    InboxBiosPass pass;
    // Scanned after the moves, so files that went to "done" or "failed" no longer count as
    // waiting.
    pass.status = scan_inbox(data_dir, library.roms);
    if (summary.bios_files != 0) {
        const size_t ready_after = ready_games(library, can_start);
        pass.notice = ready_after > ready_before
                          ? "BIOS installed for " + count_text(ready_after - ready_before, "game", "games") + "."
                          : std::string("BIOS installed.");
        pass.save_library = true;
    }
    return pass;
}

}  // namespace velmoria::rom_manager
