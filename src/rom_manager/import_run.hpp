#pragma once
// One import of the paths a user added: Neo Geo sets, archives, the sorting of the files
// found, disc sets, single games, left-over folders and the notice for a run that found
// nothing, then the removal of staging folders no game uses.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/disc_set.hpp"
#include "rom_manager/import_records.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

// Changes only `library` (and files in the data and BIOS folders); reports through `sink`
// and stops at its check points once `cancel` is set.
ImportSummary import_paths(const std::vector<fs::path>& inputs, Library& library, const fs::path& data_dir,
                           const ImportProgressSink& sink, const std::atomic<bool>& cancel);

// Folder walks stop below this depth: the dropped folder and six levels of subfolders.
inline constexpr int COLLECT_DEPTH_LIMIT = 7;

// Appends the regular files of the folder and of its subfolders, in listing order. A link
// found inside is followed only when its target lies inside the folder (the folder itself
// may be a link); a folder already walked (device and inode) is never walked again.
void collect_files(const fs::path& folder, int depth, std::vector<fs::path>& files);

// "._*", ".DS_Store", and anything below a "__MACOSX" folder.
bool is_junk_file(const fs::path& path);
// Whether "Data.rsdk" lies in the folder (or, for a file, beside it).
bool has_retro_engine_data(const fs::path& path);
bool is_nkit_image_name(const fs::path& path);
// The notice for a run that imported nothing.
std::optional<std::string> diagnose_unimportable(std::span<const fs::path> inputs, std::span<const fs::path> files);
// Removes every staging folder no library entry lies in; failures are logged.
void remove_unused_staging_folders(std::span<const fs::path> staging, std::span<const RomEntry> entries);

inline constexpr std::string_view RETRO_ENGINE_NOTICE =
    "This looks like a Retro Engine PC port (Data.rsdk), not a libretro ROM. Import a Mega Drive ROM (.md, .gen, "
    "or SEGA-header .bin) instead.";
inline constexpr std::string_view UNRECOGNIZED_ISO_NOTICE =
    "Unrecognized .iso disc image. Velmoria sniffs GameCube, Wii, PSP (UMD), and PS1 (ISO9660) layouts; use "
    ".gcm/.gcz, .wbfs/.rvz, .cso, or a PS1 .cue/.chd when possible.";
inline constexpr std::string_view NKIT_NOTICE =
    "NKit dumps (.nkit.iso) often crash in Dolphin. Prefer a clean .wbfs or .rvz dump for Wii/GameCube when "
    "possible.";

// The message of an archive whose entries were all refused, before the first one's reason.
inline constexpr std::string_view NOTHING_UNPACKED = "nothing in it could be unpacked";

// Why no import starts while library.json can be neither read nor written: its games would
// be copied in but never listed.
inline constexpr std::string_view IMPORT_READ_ONLY_TEXT = "Nothing was imported: the collection is read-only.";

// Test seam: the free space of the data folder's file system, asked before each copy so
// that library.json keeps room to list what was stored (none: `query_free_space`, asked
// again only once the run's writes since its last answer could have used up the room).
using FreeSpaceHook = std::optional<uint64_t> (*)(const fs::path& folder);
void set_free_space_hook(FreeSpaceHook hook);

// The first message of a run stopped by a full disk, followed by the system's text.
inline constexpr std::string_view DISK_FULL_STOP = "The import stopped because the disk is full: ";
// ... or by the room kept for library.json, followed by how much is left.
inline constexpr std::string_view DISK_NEARLY_FULL_STOP = "The import stopped because the disk is nearly full: ";

// "1 file is not a game file", "2 file names are not valid text", ...: one text per reason
// with a count, in that order.
std::vector<std::string> skip_reason_texts(const SkipCounts& counts);

// Steps over a list: the next file name that is valid text, from `position` on.
std::optional<std::string> next_file_name(std::span<const fs::path> paths, size_t& position);
// Steps over a folder listing: the next entry that is a regular file (links followed).
std::optional<fs::path> next_regular_file(fs::directory_iterator& listing);

inline constexpr size_t PENDING_PREVIEW_NAMES = 12;
// The names a pending folder shows: sorted, the first 12 and "… and {} more".
std::vector<std::string> pending_folder_preview(std::span<const fs::path> files);
// The folder's own name, or "Dropped folder".
std::string pending_folder_name(const fs::path& folder);

// ---- Neo Geo sets (provided by the arcade-set module) ----

// Imports the input as one set when it is a Neo Geo set (a folder of loose chips or a set
// archive), counting in the summary; false when it is none.
bool import_input_as_arcade_set(const fs::path& input, Library& library, const fs::path& data_dir,
                                ImportSummary& summary);
// Whether a dropped folder holds a loose Neo Geo set (such a folder is never left over).
bool folder_holds_arcade_set(const fs::path& folder);

// ---- Single games ----

// Re-links the entry whose file is missing to the imported copy; counts restored or skipped.
// Without a hash the entry keeps the one it had.
void restore_game_file(const fs::path& imported, const fs::path& data_dir, RomList& entries,
                       ImportSummary& summary, std::string_view entry_id, std::optional<std::string> content_hash);
// Whether a sheet's FILE names (as read) hold `file_name`, ASCII case ignored.
bool cue_references_file(const IoResult<std::vector<std::string>>& sheet_files, std::string_view file_name);
// Whether an ".mds" sheet of the folder listing claims the ".mdf" file.
bool mdf_listed_by_mds(const fs::path& mdf, std::span<const fs::path> listing);
// The first entry with the id, in library order.
const RomEntry* next_entry_with_id(const RomList& entries, std::string_view id);

// ---- Archives ----

// "{sanitised stem}-{8 hex digits}".
std::string staging_name(const fs::path& archive);
// The first free final staging folder for the archive in the imports folder.
fs::path choose_staging_folder(const fs::path& imports_dir, const fs::path& archive,
                               std::span<const RomEntry> entries);
// The folder unpacking goes into before it takes its final name.
fs::path partial_folder(const fs::path& final_folder);

// ---- Disc sets ----

// The identified title with its disc tags removed and its white space collapsed.
std::string cleaned_disc_title(std::string_view title);
// SipHash-1-3 of the system's name and the normalised title, each ended by 0xFF.
std::string disc_set_id(System system, std::string_view set_title);
// Reads a previous playlist's disc lines (comments and blank lines passed over) as paths
// below its folder; any line that is not a plain relative path fails with "invalid disc path".
IoResult<std::vector<fs::path>> read_playlist_paths(const fs::path& playlist);
IoResult<std::vector<fs::path>> parse_playlist_text(std::string_view text, const fs::path& folder);
// Whether a playlist line is a plain relative path: no root, drive, share, "\" or ".." part.
bool is_plain_disc_line(std::string_view line);
// One line per disc, its path below the set folder with "/", each ended by a line feed.
IoResult<std::string> playlist_text(const fs::path& set_folder, std::span<const fs::path> discs);

}  // namespace velmoria::rom_manager
