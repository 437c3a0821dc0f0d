#pragma once
// Which system a game file belongs to, from its extension and a few bytes of its
// content, and the check that a cartridge's header fits the system its extension claims.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

struct IdentifiedGame {
    std::string title;
    System system = System::Unknown;
    bool operator==(const IdentifiedGame&) const = default;
};

inline constexpr size_t DISC_HEADER_PROBE = 256 * 1024;
inline constexpr size_t PSP_PROBE = 8 * 1024 * 1024;
inline constexpr uint64_t RAW_DISC_MIN_SIZE = 1024 * 1024;
inline constexpr size_t CARTRIDGE_HEADER_PROBE = 512;

// An I/O error when the file cannot be examined, none when it is not recognised.
IoResult<std::optional<IdentifiedGame>> identify_game_file(const fs::path& path);

IoResult<std::optional<System>> sniff_disc_header(const fs::path& path);
IoResult<std::optional<System>> identify_cue_sheet(const fs::path& cue);
IoResult<bool> iso_has_psp_game(const fs::path& path);
IoResult<bool> looks_like_raw_disc_image(const fs::path& path);
IoResult<std::optional<System>> sniff_file_magic(const fs::path& path);
// The path with its extension replaced by "cue", exact name first, then ignoring ASCII case.
std::optional<fs::path> sibling_cue_path(const fs::path& path);
bool has_sibling_cue(const fs::path& path);

// The disc header texts of a buffer (the first bytes of a disc image).
std::optional<System> disc_header_system(std::string_view bytes);
bool find_sector_text(const unsigned char* buffer, size_t n, std::string_view text);

// The system whose header test the file fails; none when it passes or has no test.
std::optional<System> verify_cartridge_header(const fs::path& path);
// The same over bytes already read; `file_size` serves the ".neo" size rule.
std::optional<System> check_cartridge_bytes(std::string_view extension, std::string_view bytes,
                                            std::optional<uint64_t> file_size);

bool is_nes_header(const unsigned char* bytes, size_t n);
bool is_unif_header(const unsigned char* bytes, size_t n);
bool is_fds_header(const unsigned char* bytes, size_t n);
bool is_game_boy_header(const unsigned char* bytes, size_t n);
bool is_gba_header(const unsigned char* bytes, size_t n);
bool is_mega_drive_header(const unsigned char* bytes, size_t n);
bool is_n64_header(const unsigned char* bytes, size_t n);
bool is_neo_geo_header(const unsigned char* bytes, size_t n);

}  // namespace velmoria::rom_manager
