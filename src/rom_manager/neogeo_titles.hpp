#pragma once
// Neo Geo naming: which file names are chips (and of which chip), which are BIOS chips or
// BIOS archives, the display title of a set name, and a packaged set's file name.
// Pure functions of their text; names are compared with ASCII case ignored.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoria::rom_manager {

// The order decides ties: a name matching several is classified by the earliest.
inline constexpr std::array<std::string_view, 28> ARCADE_CHIP_SUFFIXES = {
    "sp1", "sp2", "ep1", "ep2", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "p1",
    "p2",  "p3",  "p4",  "p5",  "p6", "p7", "p8", "p9", "m1", "s1", "v1", "v2", "v3", "v4"};

struct NeoGeoTitle {
    std::string_view set_name;  // lower-case ASCII letters, digits and '_'
    std::string_view title;     // printable ASCII
};

// 651 rows sorted by set name in byte order.
extern const std::span<const NeoGeoTitle> NEOGEO_TITLES;

struct NeoGeoSetName {
    std::string set_name;  // to store
    std::string title;     // to show
};

// The table's own suffix text, or none when the name is not a chip file.
std::optional<std::string_view> classify_arcade_chip(std::string_view name);
// A chip of the Neo Geo BIOS (or the MVS BIOS archive itself).
bool is_neogeo_bios_chip(std::string_view name);
// The file name is "neogeo.zip" or "aes.zip".
bool is_neogeo_bios_archive_name(const std::filesystem::path& path);
// From a folder name, an archive's stem or a set name.
NeoGeoSetName lookup_neogeo_title(std::string_view name);
// A stored title without its board-serial groups ("(NGM-043 ~ NGH-043)"), white space collapsed.
std::string clean_neogeo_title(std::string_view stored);
// "Metal Slug X" -> "metal_slug_x.zip"; "game.zip" when nothing is left.
std::string arcade_zip_name(std::string_view set_name);

}  // namespace velmoria::rom_manager
