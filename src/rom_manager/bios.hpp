#pragma once
// BIOS files: the BIOS folder, which names count as BIOS files and how they are stored,
// whether a system's BIOS need is met, the library's BIOS list and the Neo Geo archives.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

struct NeoGeoBiosInfo {
    std::string_view system_type;  // "aes" or "mvs"
    std::string_view region;       // "us", "jp", "eu" or "as"
    bool operator==(const NeoGeoBiosInfo&) const = default;
};

struct NeoGeoBiosRom {
    std::string_view member;
    std::string_view region;
};

inline constexpr NeoGeoBiosRom NEOGEO_AES_BIOS_ROMS[] = {{"neo-epo.bin", "us"}, {"neo-po.bin", "jp"}};
inline constexpr NeoGeoBiosRom NEOGEO_MVS_BIOS_ROMS[] = {
    {"sp-u2.sp1", "us"}, {"japan-j3.bin", "jp"}, {"sp-s2.sp1", "eu"}, {"sp-45.sp1", "as"}};

// Neo Geo BIOS archives larger than this are not looked at (and never read whole).
inline constexpr uint64_t NEOGEO_BIOS_ARCHIVE_LIMIT = 64ull * 1024 * 1024;

fs::path bios_dir();

std::optional<std::string_view> canonical_bios_file_name(std::string_view name);
bool is_bios_file_name(std::string_view name);
std::optional<BiosFile> required_bios_file(System system);
bool has_required_bios(std::span<const fs::path> bios_files, System system);
bool any_bios_file_present(std::span<const fs::path> bios_files, std::span<const BiosFile> list);
bool bios_files_present_fold(System system, const fs::path& folder);
std::optional<std::string> missing_bios_hint(std::span<const fs::path> bios_files, System system);

void rescan_bios_folder(Library& library);
bool add_bios_file(Library& library, const fs::path& path);
void prune_bios_files(Library& library);

bool bios_folder_has_neogeo_archive(const fs::path& folder);
// Whether a ZIP's listed entry names hold `name` (same length, ASCII case ignored).
bool archive_has_member(std::span<const std::string> members, std::string_view name);
// Entry names of a ZIP held in memory; none when it is not a readable ZIP.
std::optional<std::vector<std::string>> zip_member_names(std::string_view bytes);

std::optional<NeoGeoBiosInfo> identify_neogeo_bios(const fs::path& path, std::string_view name);
std::optional<NeoGeoBiosInfo> identify_neogeo_bios_bytes(std::string_view bytes, std::string_view name);
IoStatus install_neogeo_bios_archive(const fs::path& source, const fs::path& target, std::string_view name);
IoResult<fs::path> install_bios_file(const fs::path& source);

}  // namespace velmoria::rom_manager
