#pragma once
// Resume points: one saved core state per game and save name, with a header that ties
// it to the game file, the save name and the core's version.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "common/result.hpp"
#include "common/strict_json.hpp"
#include "rom_manager/library.hpp"

namespace velmoria {

namespace fs = std::filesystem;


inline constexpr std::string_view RESUME_MAGIC = "QUORVANTA RESUME";

// The header record; members in the order of its JSON keys.
struct SaveStateMeta {
    uint8_t format_version = 1;
    std::string rom_id;
    std::string core_name;
    std::string core_version;
    fs::path rom_path;
    std::optional<std::string> sha256;
    bool operator==(const SaveStateMeta&) const = default;
};

struct ResumePointPaths {
    fs::path resume;        // "{stem}.resume"
    fs::path legacy_state;  // "{stem}.state"
    fs::path legacy_meta;   // "{stem}.meta.json"
};

struct ResumePointError {
    enum class Kind : uint8_t { Damaged, CoreVersion, OtherGame, Io };
    Kind kind = Kind::Damaged;
    std::string core_version;  // CoreVersion: the version in the header
    IoError io;                // Io
};

std::string fmt_resume_point_error(const ResumePointError& error);
inline std::string resume_point_error_text(const ResumePointError& error) { return fmt_resume_point_error(error); }

// The file stem of a save name: without a trailing "_libretro".
std::string save_file_stem(std::string_view save_name);

ResumePointPaths resume_point_paths(const fs::path& states_folder, std::string_view game_id,
                                    std::string_view save_name);

// The whole file; a missing file is an IoError of kind NotFound.
IoResult<std::vector<uint8_t>> read_whole_file(const fs::path& path);

// Compact JSON in key order; fails for a path that is not valid UTF-8.
IoResult<std::string> serialize_save_state_meta(const SaveStateMeta& meta);
json::JResult<SaveStateMeta> deserialize_save_state_meta(std::string_view bytes);

// The bytes of a resume file that come before the state.
IoResult<std::string> encode_resume_header(const SaveStateMeta& meta);

using ReadResumeResult = Result<std::optional<std::vector<uint8_t>>, ResumePointError>;

struct ResumeStore {
    fs::path data_folder;
    fs::path states_folder;

    // An empty state writes nothing. After a write the legacy pair is removed.
    IoStatus write_resume_point(const rom_manager::RomEntry& game, std::string_view save_name,
                                std::string_view core_version, const std::vector<uint8_t>& state) const;
    // None when the game has no resume point for this save name.
    ReadResumeResult read_resume_point(const rom_manager::RomEntry& game, std::string_view save_name,
                                       std::string_view expected_version) const;
};

// Moves the resume file and the legacy pair aside under the tag "unused".
IoStatus set_aside_resume_point(const fs::path& states_folder, std::string_view game_id,
                                std::string_view save_name);

}  // namespace velmoria
