#pragma once
// Neo Geo arcade sets: a folder of loose chips or a ZIP of them becomes one stored ZIP in
// the collection with a titled library entry; loose BIOS chips become "neogeo.zip".
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

struct ArcadeSet {
    std::string title;
    std::string set_name;           // lower case; names the archive and the game id
    std::vector<fs::path> chips;    // a zipped set: the archive alone
    std::vector<fs::path> bios_chips;
    System system = System::NeoGeo;
    bool operator==(const ArcadeSet&) const = default;
};

inline constexpr std::string_view NEOGEO_BIOS_NOTICE =
    "Neo Geo system BIOS (neogeo.zip) added to the BIOS folder. FBNeo needs it to boot.";
// The folder inside the BIOS folder that loose BIOS chips are copied into on their way.
inline constexpr std::string_view NEOGEO_BIOS_STAGING = "neogeo-bios";

// sp1, sp2, ep1, ep2 and p1..p9.
bool is_program_chip(std::string_view suffix);
// c1..c9.
bool is_character_chip(std::string_view suffix);

// A set when the folder (not a link) holds at least 3 chip files, one a program chip and
// one a character chip. Reads the listing and metadata only.
std::optional<ArcadeSet> find_loose_arcade_set(const fs::path& folder);
// A set when the file is a ".zip" (not a BIOS archive name) holding at least 3 chips that
// are not BIOS chips.
std::optional<ArcadeSet> find_arcade_set_archive(const fs::path& file);

// "arcade:{display name}:{set name}" hashed into a game id.
std::string arcade_set_id(System system, std::string_view set_name);
// The entry name a chip file is stored under ("KOF98_P1.ROM" -> "kof98-p1.p1").
std::string normalized_chip_name(std::string_view file_name, std::string_view suffix);

// One ".zip" path is copied as it is; otherwise every path becomes a stored entry dated
// 1980-01-01 00:00:00, in list order. Written through a temporary sibling.
IoStatus package_arcade_set(std::span<const fs::path> paths, const fs::path& destination);

// Steps over a list: the next path whose file name is not (is) a Neo Geo BIOS chip.
std::optional<fs::path> next_non_bios_file(std::span<const fs::path> paths, size_t& position);
std::optional<fs::path> next_neogeo_bios_file(std::span<const fs::path> paths, size_t& position);

// Adds, restores or counts as duplicate the set, and installs its loose BIOS chips.
void import_arcade_set(ArcadeSet set, const fs::path& data_dir, Library& library, ImportSummary& summary);

}  // namespace velmoria::rom_manager
