/*
 * Prepares the import folder, lists and counts what waits in it, and moves finished items away
 * without replacing anything. The scan creates the subfolders, takes the listing and sorts each
 * item into one count. Because the listing leaves out "done" and "failed", an item that was moved
 * there is not counted again. Nothing is remembered between calls: the file system is the only
 * state, so an item may be gone by the time it is to be moved, and the move accepts that.
 */
#include "rom_manager/import_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <unordered_set>

#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/archives.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/identify.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

// The lossy conversion alters a name that is not valid UTF-8, so a difference reveals one. Such
// entries are never listed as items.
std::optional<std::string> text_name(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || to_utf8_lossy(name) != name) return std::nullopt;
    return name;
}

// Renames without ever replacing an entry; falls back to a test and a rename where the
// file system cannot refuse a replacement itself.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only a lack of support leads to the fallback. Other errors, EEXIST above all, go back in
    // errno, which move_inbox_item reads.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st {};
    // lstat does not follow links, so a dangling link at the target also counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return ::rename(from.c_str(), to.c_str());
}

}  // namespace

IoStatus ensure_inbox_folders(const fs::path& data_dir) {
    const fs::path inbox = inbox_dir(data_dir);
    for (std::string_view sub : {INBOX_DONE, INBOX_FAILED}) {
        std::error_code ec;
        fs::create_directories(inbox / sub, ec);
        if (ec) return make_err(io_error_from_errno(ec.value()));
    }
    return ok_unit();
}

std::vector<fs::path> list_inbox_items(const fs::path& inbox) {
    std::vector<fs::path> items;
    std::error_code ec;
    fs::directory_iterator it(inbox, ec);
    if (ec) return items;
    // A failure on the way ends the loop and keeps the items found so far; a folder that cannot be
    // opened gives an empty list.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::optional<std::string> name = text_name(it->path());
        if (!name || name->starts_with('.') || *name == INBOX_DONE || *name == INBOX_FAILED) continue;
        items.push_back(it->path());
    }
    std::sort(items.begin(), items.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return items;
}

InboxStatus scan_inbox(const fs::path& data_dir, std::span<const RomEntry> games) {
    InboxStatus status;
    status.folder = inbox_dir(data_dir);
    (void)ensure_inbox_folders(data_dir);
    const std::vector<fs::path> items = list_inbox_items(status.folder);
    const std::set<fs::path> tracks = gdi_referenced_files(items);
    // Built only for a game file waiting there: most starts find the import folder empty.
    std::optional<std::unordered_set<std::string_view>> ids;
    for (const fs::path& item : items) {
        // Tracks named by a waiting GDI sheet belong to that sheet's game and are not counted by
        // themselves.
        if (tracks.count(item)) continue;
        if (is_bios_file_name(item.filename().string())) {
            ++status.bios_files;
            continue;
        }
        std::error_code ec;
        // A folder counts as one new game whatever it holds. A link to a folder is not followed
        // here and goes on to the file tests.
        if (fs::is_directory(fs::symlink_status(item, ec))) {
            ++status.new_games;
            continue;
        }
        if (archive_kind_from_extension(item) || sniff_archive_magic(item)) {
            ++status.new_games;
            continue;
        }
        const auto identified = identify_game_file(item);
        if (!identified || !identified->has_value()) {
            ++status.unsupported;
            continue;
        }
        if (!ids) {
            // The set holds views into the entries' ids, so the entries must stay unchanged while
            // it is in use.
            ids.emplace(games.size());
            for (const RomEntry& game : games) ids->insert(game.id);
        }
        if (ids->contains(id_text(stable_id(item))))
            ++status.known;
        else
            ++status.new_games;
    }
    status.ready = status.new_games + status.known + status.bios_files;
    status.total = status.ready + status.unsupported;
    return status;
}

IoStatus move_inbox_item(const fs::path& item, const fs::path& folder) {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return ok_unit();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_err(io_error_from_errno(ec.value()));
    const fs::path name = item.filename();
    if (rename_no_replace(item, folder / name) == 0) return ok_unit();
    // Only a taken name leads on to numbered names; any other error would come back for each
    // number and keep the loop below from ending.
    if (errno != EEXIST) return make_err(last_io_error());
    // The number goes before the last extension: "game.tar.gz" becomes "game.tar-2.gz". Each
    // rename is itself the test for a free name.
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();  // with its dot, or empty
    for (uint64_t n = 2;; ++n) {
        const fs::path target = folder / (stem + "-" + std::to_string(n) + extension);
        if (rename_no_replace(item, target) == 0) return ok_unit();
        if (errno != EEXIST) return make_err(last_io_error());
    }
}

}  // namespace velmoria::rom_manager
