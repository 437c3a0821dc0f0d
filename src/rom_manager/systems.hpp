#pragma once
// The systems the collection knows: the System enumeration, the SYSTEMS table (names,
// cores, extensions, BIOS files, cover databases) and the accepted file extensions.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/strict_json.hpp"

namespace velmoria::rom_manager {

// The numeric order is stored (per-system sets, filters) and indexes SYSTEMS.
enum class System : uint8_t {
    Nes,
    Snes,
    GameBoy,
    GameBoyAdvance,
    MegaDrive,
    Sms,
    GameGear,
    PlayStation,
    Nintendo64,
    GameCube,
    Wii,
    NintendoDs,
    Psp,
    PcEngine,
    NeoGeo,
    Atari2600,
    Dreamcast,
    SegaSaturn,
    Unknown,
};

inline constexpr size_t SYSTEM_COUNT = 19;
// "No system" where a system is optional (a filter), in its one-byte form.
inline constexpr uint8_t NO_SYSTEM_BYTE = 255;

// Every value in enumeration order, Unknown last.
extern const std::array<System, SYSTEM_COUNT> ALL_SYSTEMS;

struct BiosFile {
    std::string_view file;   // compared without regard to ASCII case
    std::string_view label;  // shown to the user
    bool required;
};

struct DbNameOverride {
    std::string_view extension;  // lower case, no dot
    std::string_view db_name;
};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct SystemInfo {
    System system;
    std::string_view name;        // display name
    std::string_view short_name;  // two to four characters
    std::string_view core;        // default core stem, e.g. "fceumm_libretro"
    std::span<const std::string_view> alt_cores;
    std::string_view db_name;  // cover-art database name
    std::span<const std::string_view> extensions;
    std::span<const BiosFile> bios_files;
    std::optional<std::string_view> bios_prefix;
    std::optional<std::string_view> bios_suffix;
    std::span<const DbNameOverride> db_overrides;
    Rgb accent;
};

// One row per system but Unknown, in enumeration order: row k describes value k.
extern const std::array<SystemInfo, 18> SYSTEMS;

// The row of a system; nullptr for Unknown (and for out-of-range bytes).
const SystemInfo* system_info(System system);
// "Unknown" for Unknown.
std::string_view system_display_name(System system);
// "unknown" for Unknown.
std::string_view system_default_core(System system);
// The variant name ("NeoGeo"): the JSON form and the form in logs.
std::string_view system_variant_name(System system);
// The cover-database name for a file extension (lower case, no dot); empty for Unknown.
std::string_view system_db_name(System system, std::string_view extension);

// The byte form of an optional system (255 for none) and back; bytes 19..254 give none.
uint8_t system_to_byte(std::optional<System> system);
std::optional<System> system_from_byte(uint8_t byte);

// JSON: written as the variant name; read from "Name" or {"Name": null}.
json::JResult<System> system_from_json(const json::Value& value);
// Null reads as none.
json::JResult<std::optional<System>> optional_system_from_json(const json::Value& value);

// Every accepted file extension (lower case, no dot, byte-sorted, unique): the table's
// extensions plus "zip", "7z", "rar" and "bin". Built once, on first use.
struct SupportedExtensions {
    const std::vector<std::string_view>& list() const;
    auto begin() const { return list().begin(); }
    auto end() const { return list().end(); }
    size_t size() const { return list().size(); }
    std::string_view operator[](size_t i) const { return list()[i]; }
    bool contains(std::string_view extension) const;  // exact, lower case
};
inline constexpr SupportedExtensions SUPPORTED_EXTENSIONS{};

}  // namespace velmoria::rom_manager
