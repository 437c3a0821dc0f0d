/*
 * Constant tables describe the systems, and small lookups turn a System value, a byte or a JSON
 * name into a row, a name or a value. The enumerator's number ties them together: it indexes
 * SYSTEMS and VARIANT_NAMES, is the stored byte, and is the position at which a JSON name is
 * matched, so the enumeration and the tables must change together. Rows hold views and spans into
 * static arrays, so callers own nothing they get from a lookup. The accepted extensions are
 * gathered from the same rows on first use.
 */
#include "rom_manager/systems.hpp"

#include <algorithm>

namespace velmoria::rom_manager {

const std::array<System, SYSTEM_COUNT> ALL_SYSTEMS = {
    System::Nes,        System::Snes,       System::GameBoy,   System::GameBoyAdvance, System::MegaDrive,
    System::Sms,        System::GameGear,   System::PlayStation, System::Nintendo64,   System::GameCube,
    System::Wii,        System::NintendoDs, System::Psp,       System::PcEngine,       System::NeoGeo,
    System::Atari2600,  System::Dreamcast,  System::SegaSaturn, System::Unknown,
};

namespace {

// Position is meaning here: "Psp" stands at index 12 because System::Psp is 12. A missing name
// would still compile, leaving an empty view at the end and shifting the names after the gap,
// which changes both the JSON written and the JSON read.
constexpr std::array<std::string_view, SYSTEM_COUNT> VARIANT_NAMES = {
    "Nes",        "Snes",     "GameBoy",     "GameBoyAdvance", "MegaDrive", "Sms",      "GameGear",
    "PlayStation", "Nintendo64", "GameCube",  "Wii",            "NintendoDs", "Psp",     "PcEngine",
    "NeoGeo",     "Atari2600", "Dreamcast",  "SegaSaturn",     "Unknown",
};

constexpr std::span<const std::string_view> none_sv{};
constexpr std::span<const BiosFile> no_bios{};
constexpr std::span<const DbNameOverride> no_overrides{};

constexpr std::string_view SNES_ALT[] = {"snes9x_libretro"};
constexpr std::string_view MD_ALT[] = {"genesis_plus_gx_libretro", "picodrive_libretro"};
constexpr std::string_view GPGX_ALT[] = {"genesis_plus_gx_libretro"};
constexpr std::string_view NEOGEO_ALT[] = {"fbneo_libretro"};

// Extensions are written in lower case without a dot, since lookups compare them exactly. One
// added to a row's list becomes an accepted extension by itself, through
// SupportedExtensions::list.
constexpr std::string_view NES_EXT[] = {"nes", "fds", "unf", "unif"};
constexpr std::string_view SNES_EXT[] = {"sfc", "smc", "fig"};
constexpr std::string_view GB_EXT[] = {"gb", "gbc"};
constexpr std::string_view GBA_EXT[] = {"gba"};
constexpr std::string_view MD_EXT[] = {"md", "gen", "smd"};
constexpr std::string_view SMS_EXT[] = {"sms"};
constexpr std::string_view GG_EXT[] = {"gg"};
// "bin" is in no system's list; it is accepted only because SupportedExtensions::list adds it, so
// the extension alone does not point to a row.
constexpr std::string_view PS1_EXT[] = {"cue", "pbp", "chd", "img"};
constexpr std::string_view N64_EXT[] = {"n64", "z64", "v64"};
constexpr std::string_view GC_EXT[] = {"gcm", "gcz", "ciso"};
constexpr std::string_view WII_EXT[] = {"wad", "wbfs", "rvz"};
constexpr std::string_view NDS_EXT[] = {"nds"};
constexpr std::string_view PSP_EXT[] = {"cso", "iso"};
constexpr std::string_view PCE_EXT[] = {"pce"};
constexpr std::string_view NEO_EXT[] = {"neo"};
constexpr std::string_view A26_EXT[] = {"a26"};
constexpr std::string_view DC_EXT[] = {"gdi", "cdi"};
constexpr std::string_view SAT_EXT[] = {"mds", "mdf"};

// In each of the three BIOS tables one file is marked required and the others are optional.
constexpr BiosFile PS1_BIOS[] = {
    {"scph1001.bin", "PlayStation (NTSC-U)", true},
    {"scph5500.bin", "PlayStation (NTSC-J)", false},
    {"scph5502.bin", "PlayStation (PAL)", false},
};
constexpr BiosFile GC_BIOS[] = {
    {"gc-ntsc-12.bin", "GameCube IPL (NTSC)", true},
    {"gc-pal-12.bin", "GameCube IPL (PAL)", false},
};
constexpr BiosFile SAT_BIOS[] = {
    {"sega_101.bin", "Saturn BIOS (Japan)", true},
    {"mpr-17933.bin", "Saturn BIOS (USA and Europe)", false},
};

// An override only has an effect for the row that refers to it, and its extension must match the
// caller's byte for byte.
constexpr DbNameOverride NES_DB[] = {{"fds", "Nintendo - Family Computer Disk System"}};
constexpr DbNameOverride GB_DB[] = {{"gbc", "Nintendo - Game Boy Color"}};

// Each cast keeps the low eight bits of the shifted value: 0x70463D gives r 0x70, g 0x46 and b
// 0x3D. Bits above the 24th are dropped.
constexpr Rgb hex(uint32_t v) {
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace

// Rows are filled by position, so the two optionals after the BIOS list are the prefix and then
// the suffix. Only PlayStation and GameCube set them; SegaSaturn lists BIOS files but has no such
// pattern. The lookups below go by a row's place and never compare its `system` field, so a row
// moved out of order would silently describe another system.
const std::array<SystemInfo, 18> SYSTEMS = {{
    {System::Nes, "NES", "NES", "fceumm_libretro", none_sv, "Nintendo - Nintendo Entertainment System", NES_EXT,
     no_bios, std::nullopt, std::nullopt, NES_DB, hex(0x70463D)},
    {System::Snes, "SNES", "SNES", "bsnes_libretro", SNES_ALT, "Nintendo - Super Nintendo Entertainment System",
     SNES_EXT, no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x554F68)},
    {System::GameBoy, "Game Boy", "GB", "gambatte_libretro", none_sv, "Nintendo - Game Boy", GB_EXT, no_bios,
     std::nullopt, std::nullopt, GB_DB, hex(0x526045)},
    {System::GameBoyAdvance, "Game Boy Advance", "GBA", "mgba_libretro", none_sv, "Nintendo - Game Boy Advance",
     GBA_EXT, no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x4B5168)},
    {System::MegaDrive, "Mega Drive / Genesis", "MD", "clownmdemu_libretro", MD_ALT, "Sega - Mega Drive - Genesis",
     MD_EXT, no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x3E5460)},
    {System::Sms, "Master System", "SMS", "gearsystem_libretro", GPGX_ALT, "Sega - Master System - Mark III",
     SMS_EXT, no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x3A5862)},
    {System::GameGear, "Game Gear", "GG", "gearsystem_libretro", GPGX_ALT, "Sega - Game Gear", GG_EXT, no_bios,
     std::nullopt, std::nullopt, no_overrides, hex(0x455268)},
    {System::PlayStation, "PlayStation", "PS1", "pcsx_rearmed_libretro", none_sv, "Sony - PlayStation", PS1_EXT,
     PS1_BIOS, "scph", ".bin", no_overrides, hex(0x63605A)},
    {System::Nintendo64, "Nintendo 64", "N64", "mupen64plus_next_libretro", none_sv, "Nintendo - Nintendo 64",
     N64_EXT, no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x4A5C48)},
    {System::GameCube, "GameCube", "GC", "dolphin_libretro", none_sv, "Nintendo - GameCube", GC_EXT, GC_BIOS,
     "gc-", ".bin", no_overrides, hex(0x4C5A6E)},
    {System::Wii, "Wii", "Wii", "dolphin_libretro", none_sv, "Nintendo - Wii", WII_EXT, no_bios, std::nullopt,
     std::nullopt, no_overrides, hex(0x4E6163)},
    {System::NintendoDs, "Nintendo DS", "NDS", "melonds_libretro", none_sv, "Nintendo - Nintendo DS", NDS_EXT,
     no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x4D5662)},
    {System::Psp, "PlayStation Portable", "PSP", "ppsspp_libretro", none_sv, "Sony - PlayStation Portable",
     PSP_EXT, no_bios, std::nullopt, std::nullopt, no_overrides, hex(0x5A5C66)},
    {System::PcEngine, "PC Engine", "PCE", "mednafen_pce_fast_libretro", none_sv,
     "NEC - PC Engine - TurboGrafx 16", PCE_EXT, no_bios, std::nullopt, std::nullopt, no_overrides,
     hex(0x6A4A52)},
    {System::NeoGeo, "Neo Geo", "NEO", "geolith_libretro", NEOGEO_ALT, "SNK - Neo Geo", NEO_EXT, no_bios,
     std::nullopt, std::nullopt, no_overrides, hex(0x684E44)},
    {System::Atari2600, "Atari 2600", "A26", "stella2023_libretro", none_sv, "Atari - 2600", A26_EXT, no_bios,
     std::nullopt, std::nullopt, no_overrides, hex(0x6E523C)},
    {System::Dreamcast, "Dreamcast", "DC", "flycast_libretro", none_sv, "Sega - Dreamcast", DC_EXT, no_bios,
     std::nullopt, std::nullopt, no_overrides, hex(0x4A586A)},
    {System::SegaSaturn, "Sega Saturn", "SAT", "mednafen_saturn_libretro", none_sv, "Sega - Saturn", SAT_EXT,
     SAT_BIOS, std::nullopt, std::nullopt, no_overrides, hex(0x5C5062)},
}};

// Unknown is 18 and the table has 18 rows, so the one bounds check turns away Unknown and any
// larger value alike. Callers must test for nullptr.
const SystemInfo* system_info(System system) {
    const auto index = static_cast<size_t>(system);
    return index < SYSTEMS.size() ? &SYSTEMS[index] : nullptr;
}

std::string_view system_display_name(System system) {
    const SystemInfo* info = system_info(system);
    return info ? info->name : "Unknown";
}

std::string_view system_default_core(System system) {
    const SystemInfo* info = system_info(system);
    return info ? info->core : "unknown";
}

// Uses its own table rather than system_info, because Unknown has a variant name but no row.
std::string_view system_variant_name(System system) {
    const auto index = static_cast<size_t>(system);
    return index < VARIANT_NAMES.size() ? VARIANT_NAMES[index] : "Unknown";
}

std::string_view system_db_name(System system, std::string_view extension) {
    const SystemInfo* info = system_info(system);
    if (!info) return {};
    // Overrides come before the row's general name: GameBoy with "gbc" gives "Nintendo - Game Boy
    // Color", while "gb" matches none and falls through to "Nintendo - Game Boy".
    for (const DbNameOverride& o : info->db_overrides)
        if (o.extension == extension) return o.db_name;
    return info->db_name;
}

// Unknown and no system stay distinct: Unknown becomes 18, an empty optional 255.
uint8_t system_to_byte(std::optional<System> system) {
    return system ? static_cast<uint8_t>(*system) : NO_SYSTEM_BYTE;
}

std::optional<System> system_from_byte(uint8_t byte) {
    // The check keeps the cast within the enumerators: 18 gives Unknown, 19 gives none.
    if (byte < SYSTEM_COUNT) return static_cast<System>(byte);
    return std::nullopt;
}

json::JResult<System> system_from_json(const json::Value& value) {
    // The index found in this list is cast straight to System, so the list must keep the order of
    // VARIANT_NAMES: "NeoGeo" is found at 14, which is System::NeoGeo.
    static const std::vector<std::string_view> names(VARIANT_NAMES.begin(), VARIANT_NAMES.end());
    auto index = json::read_unit_variant(value, names);
    if (!index) return make_err(index.error());
    return static_cast<System>(*index);
}

json::JResult<std::optional<System>> optional_system_from_json(const json::Value& value) {
    // Null is handled before the name is read, so only null means none; a value that cannot be
    // read as a variant stays an error instead of turning into an empty optional.
    if (value.is_null()) return std::optional<System>{};
    auto s = system_from_json(value);
    if (!s) return make_err(s.error());
    return std::optional<System>{*s};
}

const std::vector<std::string_view>& SupportedExtensions::list() const {
    // Function-local static: built once, concurrent first readers wait.
    static const std::vector<std::string_view> list = [] {
        // The views point at string literals, so the list stays valid without copying any text.
        std::vector<std::string_view> out;
        for (const SystemInfo& row : SYSTEMS) out.insert(out.end(), row.extensions.begin(), row.extensions.end());
        for (std::string_view e : {"zip", "7z", "rar", "bin"}) out.push_back(e);
        // Sorting has to come first: std::unique removes only neighbouring equals, and the binary
        // search in `contains` relies on this same byte order, in which "7z" precedes "a26".
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return list;
}

bool SupportedExtensions::contains(std::string_view extension) const {
    // The search is exact, so "NES" and ".nes" are both not found; callers lower the case and
    // strip the dot beforehand.
    const auto& l = list();
    return std::binary_search(l.begin(), l.end(), extension);
}

}  // namespace velmoria::rom_manager
