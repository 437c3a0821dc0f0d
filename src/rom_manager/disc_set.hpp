#pragma once
// Disc sets: the track lists of CUE and GDI sheets, MDS/MDF pairing, disc tags in
// file names, set-name grouping and the disc-set state of a multi-disc game.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

struct DiscTag {
    uint32_t disc = 1;
    std::optional<uint32_t> total;
    bool operator==(const DiscTag&) const = default;
};

inline constexpr std::array<std::string_view, 5> GDI_TRACK_EXTENSIONS = {"bin", "raw", "iso", "img", "wav"};

// A sheet larger than this is refused rather than read into memory.
inline constexpr size_t CUE_SHEET_LIMIT = 1024 * 1024;
inline constexpr size_t GDI_SHEET_LIMIT = 16384;

MultiDiscInfo& record_disc(MultiDiscInfo& info, uint32_t disc, std::optional<uint32_t> total);
bool is_disc_set_incomplete(const MultiDiscInfo& info);
// The disc numbers 1..total not present, ascending.
std::vector<uint32_t> next_missing_disc(const MultiDiscInfo& info);
std::string multi_disc_status_text(const MultiDiscInfo& info);

std::optional<DiscTag> disc_tag_from_name(std::string_view name);
std::optional<DiscTag> parse_disc_tag(std::string_view text);
std::string normalize_set_name(std::string_view name);
std::string lowercase_file_stem(const fs::path& path);
bool is_mdf_companion(const fs::path& sheet, const fs::path& candidate);
bool extension_in_list(std::span<const std::string_view> list, std::string_view extension);

// FILE names of a CUE sheet, as written, in sheet order.
IoResult<std::vector<std::string>> parse_cue_files(const fs::path& sheet);
IoResult<std::vector<std::string>> parse_cue_text(std::string_view text);
// One FILE name of a CUE sheet joined to the sheet's folder (resolved ignoring ASCII
// case). A track that exists must lie inside the folder once links are followed
// ("invalid CUE track name" otherwise); a missing one is returned as joined.
IoResult<fs::path> cue_track_path(const fs::path& folder, std::string_view name);
// cue_track_path of every FILE name of the sheet, in sheet order.
IoResult<std::vector<fs::path>> cue_track_paths(const fs::path& sheet);

IoResult<std::vector<std::string>> parse_gdi_track_list(const fs::path& sheet);
IoResult<std::vector<std::string>> parse_gdi_text(std::string_view text);
IoResult<std::vector<fs::path>> gdi_track_files(const fs::path& sheet);
std::set<fs::path> gdi_referenced_files(std::span<const fs::path> paths);

}  // namespace velmoria::rom_manager
