#pragma once
// Games stored in the data folder: the files that make up one game, cancellable copies,
// the safety checks before a game's folders are deleted, and content fingerprints.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/io_error.hpp"
#include "common/sha256.hpp"
#include "common/unique_fd.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

inline constexpr size_t COPY_BUFFER_SIZE = 1024 * 1024;
inline constexpr size_t FINGERPRINT_BUFFER_SIZE = 256 * 1024;
inline constexpr uint64_t FINGERPRINT_REPORT_BYTES = 512 * 1024;

// ---- Where the import folder lies ----

// The user's home: $HOME, else the password database's entry.
std::optional<fs::path> profile_dir();
// "~/Velmoria/import" for the default data folder, else "import" in the data folder.
fs::path inbox_dir(const fs::path& data_dir);

// ---- What an interrupted run leaves behind ----

// In the data folder: the folders imports were about to create, one relative path and a NUL
// byte each, until the next start checks them against the library.
inline constexpr std::string_view NEW_FOLDERS_JOURNAL = ".import-new-folders";

// Notes a folder (inside "roms" or "imports") an import is about to create; a folder that
// already exists is not noted. A failure means the folder must not be made.
IoStatus note_new_import_folder(const fs::path& data_dir, const fs::path& folder);

// In the data folder: left by a run that ended with every write finished, and taken away
// by the next start. Without it the last run may have been killed anywhere.
inline constexpr std::string_view CLEAN_END_MARKER = ".ended-cleanly";

// At start-up, under the single-instance lock, before anything else writes: removes the
// program's temporary files and the unfinished ".partial" folders in "imports". After a run
// that ended cleanly only the data folder itself and "imports" are looked at; otherwise the
// whole data folder is walked (the import folder aside). With the library read (`entries`
// non-null), the noted folders that no entry lies in are removed too and the notes are
// dropped. A library that could not be read never costs a folder: its notes are kept for a
// start that can read it, or dropped when no start will (the file was set aside).
enum class UnjudgedNotes : uint8_t { Keep, Drop };
void sweep_data_folder(const fs::path& data_dir, const RomList* entries, UnjudgedNotes unjudged = UnjudgedNotes::Keep);
// Leaves CLEAN_END_MARKER, once the run's last write into the data folder is done.
IoStatus mark_clean_end(const fs::path& data_dir);

// The game's own file first, then its sheet or tracks; no duplicates.
IoResult<std::vector<fs::path>> game_file_set(const fs::path& path);
// Appends unless an equal path (component by component) is listed.
void push_unique_path(std::vector<fs::path>& paths, const fs::path& path);

// Copies that share their flushes. Each waits, written in full and closed, under its
// temporary name; `commit` flushes the file system once for all of them, renames each into
// place and flushes the file system once more for the folders, so no file takes its final
// name before its bytes are on the disk. Copies are grouped by game: a group that fails is
// reported whole. What was never committed is removed with the batch.
class CopyBatch {
public:
    static constexpr size_t MAX_FILES = 8192;
    static constexpr uint64_t MAX_BYTES = 1ull << 30;

    struct Failure {
        std::vector<fs::path> targets;  // the group's final paths
        IoError error;                  // the first error met
    };

    CopyBatch() = default;
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;
    ~CopyBatch();

    bool empty() const { return waiting_.empty(); }
    // Time to commit: the batch holds enough files or bytes.
    bool full() const { return waiting_.size() >= MAX_FILES || bytes_ >= MAX_BYTES; }
    // Whether a copy to this final path waits in the batch.
    bool holds(const fs::path& target) const;

    // Copies added from now on form a new group.
    void begin_group() { ++group_; }
    // Removes the current group's waiting copies.
    void discard_group();
    // A finished copy: its temporary file, still open. The batch closes it; a failed close
    // is the copy's failure (the caller then removes the temporary file).
    IoStatus add(UniqueFd file, const fs::path& temp, const fs::path& target, uint64_t bytes);
    // Every group that did not get all its files into place; the batch is empty after,
    // but for the current group's copies when `hold_current` (they wait for the next).
    std::vector<Failure> commit(bool hold_current = false);
    // `note_new_import_folder` through notes kept open while the batch lives.
    IoStatus note_new_folder(const fs::path& data_dir, const fs::path& folder);

private:
    struct Waiting {
        fs::path temp;
        fs::path target;
        uint64_t group;
    };
    struct FileSystem {
        dev_t device;
        UniqueFd folder;  // any folder on it, for syncfs
    };
    std::vector<Waiting> waiting_;
    std::vector<FileSystem> file_systems_;
    std::unordered_set<std::string> targets_;  // path_index_key of each target
    uint64_t bytes_ = 0;
    uint64_t group_ = 0;
    UniqueFd notes_;
    fs::path notes_dir_;
};

// Through a new temporary sibling, flushed and renamed over the target; the cancel flag
// is read before every 1 MiB read ("cancelled", kind Interrupted). With a batch, the
// flush and the rename wait for its commit. With `digest`, the SHA-256 of the bytes the
// target holds, hashed as they are written.
IoStatus copy_file_cancellable(const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel,
                               CopyBatch* batch = nullptr, Sha256Digest* digest = nullptr);
// Test seam: called after every chunk a copy writes, with the target and the bytes so far;
// a non-zero result fails the copy as that errno would (a full disk, say).
using CopyChunkHook = int (*)(const fs::path& target, uint64_t copied);
void set_copy_chunk_hook(CopyChunkHook hook);

// The failure of a copy whose bytes are not those that were fingerprinted before it.
inline constexpr std::string_view CHANGED_WHILE_IMPORTED = "the file changed while it was imported";
bool is_changed_while_imported(const IoError& error);

// Copies the game's file set into the folder in its relative layout; returns the stored
// path of the game's own file. A new folder is removed again when the copy fails. With
// `fingerprint`, the copied bytes must have it: a set that changed since it was
// fingerprinted is not kept and fails with CHANGED_WHILE_IMPORTED.
IoResult<fs::path> copy_game_files(const fs::path& source, const fs::path& target_dir,
                                   const std::atomic<bool>& cancel, CopyBatch* batch = nullptr,
                                   const std::string* fingerprint = nullptr);
// The path to record for the game: in place below "roms" or "imports" (sheets are always
// copied), else copied into "roms/{id}", checked against `fingerprint` as above. A file
// name that is not UTF-8 is refused.
IoResult<fs::path> ingest_game_file(const fs::path& source, const fs::path& data_dir, std::string_view id,
                                    const std::atomic<bool>& cancel, CopyBatch* batch = nullptr,
                                    const std::string* fingerprint = nullptr);
// A game copied into "roms/{id}" before it is judged (duplicates, the id): each byte is read
// once and hashed as it is written, so the stored fingerprint is that of the stored bytes.
// The copy waits in the batch as a group of its own until the caller keeps it or takes it
// back with `discard_copied_game`. `before` is the game's own file as it was examined: one
// that differs from it when its copy ends fails with CHANGED_WHILE_IMPORTED.
struct CopiedGame {
    fs::path stored;          // the stored path of the game's own file
    std::string fingerprint;  // of the bytes written
    fs::path folder;
    bool made_folder = false;
};
using FingerprintProgress = void (*)(void* context, std::string_view file_name, uint64_t done, uint64_t size,
                                     float fraction);
IoResult<CopiedGame> ingest_game_file_hashed(const fs::path& source, const fs::path& data_dir, std::string_view id,
                                             const struct stat& before, const std::atomic<bool>& cancel,
                                             CopyBatch& batch, void* context, FingerprintProgress progress);
void discard_copied_game(CopyBatch& batch, const CopiedGame& game);
bool is_in_library_storage(const fs::path& data_dir, const fs::path& path);
// Whether `ingest_game_file` copies the source (rather than keeping it where it is).
bool ingest_copies(const fs::path& source, const fs::path& data_dir);

// The components of `path` after `root`, or none when it does not begin with it.
std::optional<std::vector<fs::path>> parts_below(const fs::path& root, const fs::path& path);
// A single name: not empty, ".", ".." or holding a separator.
bool is_plain(const fs::path& part);
// Every prefix of `path` below `root` must be a plain, existing-or-absent real folder
// (no links): "unsafe game folder" otherwise.
IoStatus ensure_inside_root(const fs::path& root, const fs::path& path);
IoStatus check_game_folders_safe(const fs::path& data_dir, const RomEntry& game);
// Removes emptied folders upwards from the path's parent, never "roms", "imports" or the
// data folder itself. Silent.
void remove_empty_parents(const fs::path& data_dir, const fs::path& path);

// Progress of a fingerprint (declared above): context, file name ("ROM" when it has none or
// it is not UTF-8), bytes hashed in this file, the file's size, overall fraction 0..1.
void no_fingerprint_progress(void*, std::string_view, uint64_t, uint64_t, float);

// The fingerprint of a game whose files have these digests, in any order.
std::string fingerprint_of_digests(std::vector<Sha256Digest> digests);
// SHA-256 over the sorted SHA-256 digests of the game's file set, as 64 hex digits.
IoResult<std::string> fingerprint_game_files(const fs::path& path, void* context, FingerprintProgress progress,
                                             const std::atomic<bool>& cancel);

}  // namespace velmoria::rom_manager
