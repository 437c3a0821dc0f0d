/*
 * Holds the fixed table of game systems and turns the game library into JSON text and back. Both
 * the table and the list of variant names are indexed by a System's number, which ties their order
 * to the enum. Saving goes from save_library through library_json_text, which shortens paths below
 * the data folder; loading goes through parse_library, which resolves those paths again and can
 * find files whose data folder has moved. The writers and readers share their key names, so a key
 * changed on one side must change on the other. Failures travel back as results, and one bad
 * record fails the whole save or load.
 */
#include "rom_manager/mod.hpp"

#include <algorithm>
#include <system_error>

#include "common/json_writer.hpp"
#include "paths.hpp"

namespace velmoria::rom_manager {

// ---- System table -------------------------------------------------------------------

const std::array<System, SYSTEM_COUNT> ALL_SYSTEMS = {
    System::Nes,        System::Snes,       System::GameBoy,   System::GameBoyAdvance, System::MegaDrive,
    System::Sms,        System::GameGear,   System::PlayStation, System::Nintendo64,   System::GameCube,
    System::Wii,        System::NintendoDs, System::Psp,       System::PcEngine,       System::NeoGeo,
    System::Atari2600,  System::Dreamcast,  System::SegaSaturn, System::Unknown,
};

namespace {

// Indexed by a System's number and written as the "system" value of each game. Reordering breaks
// the lookup, and renaming a string makes libraries saved with the old one unreadable.
constexpr std::array<std::string_view, SYSTEM_COUNT> VARIANT_NAMES = {
    "Nes",        "Snes",     "GameBoy",     "GameBoyAdvance", "MegaDrive", "Sms",      "GameGear",
    "PlayStation", "Nintendo64", "GameCube",  "Wii",            "NintendoDs", "Psp",     "PcEngine",
    "NeoGeo",     "Atari2600", "Dreamcast",  "SegaSaturn",     "Unknown",
};

// Named empty spans for table rows that have no alternative cores, BIOS files or database
// overrides, so loops over those columns simply run zero times.
constexpr std::span<const std::string_view> none_sv{};
constexpr std::span<const BiosFile> no_bios{};
constexpr std::span<const DbNameOverride> no_overrides{};

constexpr std::string_view SNES_ALT[] = {"snes9x_libretro"};
constexpr std::string_view MD_ALT[] = {"genesis_plus_gx_libretro", "picodrive_libretro"};
constexpr std::string_view GPGX_ALT[] = {"genesis_plus_gx_libretro"};
constexpr std::string_view NEOGEO_ALT[] = {"fbneo_libretro"};

constexpr std::string_view NES_EXT[] = {"nes", "fds", "unf", "unif"};
constexpr std::string_view SNES_EXT[] = {"sfc", "smc", "fig"};
constexpr std::string_view GB_EXT[] = {"gb", "gbc"};
constexpr std::string_view GBA_EXT[] = {"gba"};
constexpr std::string_view MD_EXT[] = {"md", "gen", "smd"};
constexpr std::string_view SMS_EXT[] = {"sms"};
constexpr std::string_view GG_EXT[] = {"gg"};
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

// Matched by exact extension in system_db_name: a "fds" file gets the disk system's database,
// while "nes" falls through to the row's own name.
constexpr DbNameOverride NES_DB[] = {{"fds", "Nintendo - Family Computer Disk System"}};
constexpr DbNameOverride GB_DB[] = {{"gbc", "Nintendo - Game Boy Color"}};

// Splits 0xRRGGBB by shifting and letting the casts drop the higher bits: 0x70463D gives 0x70,
// then 0x7046 cut to 0x46, then 0x3D.
constexpr Rgb hex(uint32_t v) {
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace

// Row order is a rule, since system_info uses a System's number as the row index: a row inserted
// out of enum order would hand out another system's data. Unknown has no row, so lookups for it
// must cope with null.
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

// Null for Unknown and for any number past the table, so callers test the pointer before using it.
// The row lives in a constant array, so the pointer stays valid for the whole run.
const SystemInfo* system_info(System system) {
    const auto index = static_cast<size_t>(system);
    return index < SYSTEMS.size() ? &SYSTEMS[index] : nullptr;
}

std::string_view system_display_name(System system) {
    const SystemInfo* info = system_info(system);
    return info ? info->name : "Unknown";
}

// The fallback is lower-case here, unlike the "Unknown" of the display and variant names.
std::string_view system_default_core(System system) {
    const SystemInfo* info = system_info(system);
    return info ? info->core : "unknown";
}

std::string_view system_variant_name(System system) {
    const auto index = static_cast<size_t>(system);
    return index < VARIANT_NAMES.size() ? VARIANT_NAMES[index] : "Unknown";
}

// The extension is compared exactly, so it must come in lower case and without a dot. For GameBoy,
// "gbc" gives "Nintendo - Game Boy Color" and "gb" gives "Nintendo - Game Boy"; a system without a
// row gives an empty view.
std::string_view system_db_name(System system, std::string_view extension) {
    const SystemInfo* info = system_info(system);
    if (!info) return {};
    for (const DbNameOverride& o : info->db_overrides)
        if (o.extension == extension) return o.db_name;
    return info->db_name;
}

// An absent system and System::Unknown are different values here: the first becomes
// NO_SYSTEM_BYTE, the second its own enum number.
uint8_t system_to_byte(std::optional<System> system) {
    return system ? static_cast<uint8_t>(*system) : NO_SYSTEM_BYTE;
}

std::optional<System> system_from_byte(uint8_t byte) {
    // The range check must come before the cast, because a byte from outside may hold a number
    // that no System has.
    if (byte < SYSTEM_COUNT) return static_cast<System>(byte);
    return std::nullopt;
}

// Finds the text's position in VARIANT_NAMES and casts that position to System, the reverse of
// system_variant_name. An unlisted name is an error and does not turn into Unknown.
json::JResult<System> system_from_json(const json::Value& value) {
    static const std::vector<std::string_view> names(VARIANT_NAMES.begin(), VARIANT_NAMES.end());
    auto index = json::read_unit_variant(value, names);
    if (!index) return make_err(index.error());
    return static_cast<System>(*index);
}

json::JResult<std::optional<System>> optional_system_from_json(const json::Value& value) {
    // Null is a successful result that holds no system, so callers can tell "none given" from a
    // value that failed to parse.
    if (value.is_null()) return std::optional<System>{};
    auto s = system_from_json(value);
    if (!s) return make_err(s.error());
    return std::optional<System>{*s};
}

const std::vector<std::string_view>& SupportedExtensions::list() const {
    // Function-local static: built once, concurrent first readers wait.
    static const std::vector<std::string_view> list = [] {
        std::vector<std::string_view> out;
        for (const SystemInfo& row : SYSTEMS) out.insert(out.end(), row.extensions.begin(), row.extensions.end());
        // Archive types and the ambiguous "bin" belong to no row, so they are added by hand.
        for (std::string_view e : {"zip", "7z", "rar", "bin"}) out.push_back(e);
        // Sorting serves two steps: std::unique drops only neighbouring duplicates, and the binary
        // search in contains needs ordered data.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return list;
}

// Byte-for-byte match, so "NES" or ".nes" is not found while "nes" is.
bool SupportedExtensions::contains(std::string_view extension) const {
    const auto& l = list();
    return std::binary_search(l.begin(), l.end(), extension);
}

// ---- Library records ----------------------------------------------------------------

Library clone_library(const Library& library) { return library; }
RomEntry clone_rom_entry(const RomEntry& entry) { return entry; }

// Ids may hold ASCII letters, digits, '-' and '_'. Since an id is also used as a folder name under
// "roms", this keeps separators and dots out of paths built from it. parse_library rejects a
// library that holds any other id.
bool is_valid_game_id(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

namespace {

bool valid_utf8(std::string_view s) { return json::is_valid_utf8(s); }

// The non-empty components of a path ("/" for the root).
std::vector<std::string> components(const fs::path& p) {
    std::vector<std::string> out;
    // Iterating a path yields an empty last element after a trailing slash; dropping it makes
    // "/data/" and "/data" compare alike.
    for (const auto& c : p)
        if (!c.empty()) out.push_back(c.native());
    return out;
}

// Rejecting '/' also catches the root component, which components returns as "/".
bool is_plain_name(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

// The components of `path` after `root`, or nullopt when `path` does not begin with it.
std::optional<std::vector<std::string>> parts_below(const fs::path& root, const fs::path& path) {
    // The comparison is by whole components and purely on the text: "/data2/x" is not below
    // "/data", and links are not followed. A path equal to the root gives an empty list rather
    // than nullopt, and callers tell the two apart.
    const auto r = components(root);
    auto p = components(path);
    // The size test guards std::equal, which reads as many elements from the path as the root has.
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(r.size()));
    return p;
}

// Unset or empty fields are left out, which read_multi_disc accepts because it treats both as
// optional.
json::Document multi_disc_json(const MultiDiscInfo& m) {
    json::Document j = json::Document::object();
    if (m.total) j["total"] = *m.total;
    if (!m.present.empty()) j["present"] = m.present;
    return j;
}

// Takes the path already converted and checked by library_json_text, and moves it into the
// document. Optional fields without a value get no key at all, and read_rom reads a missing key as
// no value.
json::Document rom_json(const RomEntry& e, std::string stored_path) {
    json::Document j = json::Document::object();
    // Appended rather than looked up: the keys are distinct, and libraries are large.
    auto& fields = j.get_ref<json::Document::object_t&>();
    // Seven is the count of keys a game can have, so the appends below do not have to grow the
    // storage.
    fields.reserve(7);
    fields.emplace_back("id", e.id);
    fields.emplace_back("title", e.title);
    fields.emplace_back("path", std::move(stored_path));
    fields.emplace_back("system", system_variant_name(e.system));
    if (e.last_played) fields.emplace_back("last_played", *e.last_played);
    if (e.multi_disc) fields.emplace_back("multi_disc", multi_disc_json(*e.multi_disc));
    if (e.content_hash) fields.emplace_back("content_hash", *e.content_hash);
    return j;
}

IoError invalid_utf8_path() { return io_error(IoErrorKind::InvalidData, "path contains invalid UTF-8 characters"); }

// Texts of the record fields must be valid UTF-8 too, or the file could not be read back.
IoError invalid_utf8_text() { return io_error(IoErrorKind::InvalidData, "text contains invalid UTF-8 characters"); }

}  // namespace

// Works in two passes: first every path is converted and every text checked, then the document is
// built. Invalid UTF-8 anywhere therefore returns an error before any JSON exists. rom_paths keeps
// the order of library.roms, because the second pass pairs them by index.
IoResult<std::string> library_json_text(const Library& library, const fs::path& data_dir) {
    std::vector<std::string> rom_paths;
    rom_paths.reserve(library.roms.size());
    for (const RomEntry& e : library.roms) {
        std::string stored = to_library_relative_path(data_dir, e.path).native();
        // Checked after the conversion, since to_library_relative_path hands back a path it cannot
        // express as relative text, and such a path may still hold invalid bytes.
        if (!valid_utf8(stored)) return make_err(invalid_utf8_path());
        if (!valid_utf8(e.id) || !valid_utf8(e.title) || (e.content_hash && !valid_utf8(*e.content_hash)))
            return make_err(invalid_utf8_text());
        rom_paths.push_back(std::move(stored));
    }
    std::vector<std::string> bios_paths;
    bios_paths.reserve(library.bios_files.size());
    for (const fs::path& p : library.bios_files) {
        std::string stored = to_library_relative_path(data_dir, p).native();
        if (!valid_utf8(stored)) return make_err(invalid_utf8_path());
        bios_paths.push_back(std::move(stored));
    }
    for (const std::string& f : library.favorites)
        if (!valid_utf8(f)) return make_err(invalid_utf8_text());

    json::Document doc;
    // This reference is used up before "bios_files" is added. Fields are kept in a container that
    // grows by appending, so a new key may move the existing ones and leave the reference
    // dangling.
    json::Document& roms = doc["roms"] = json::Document::array();
    roms.get_ref<json::Document::array_t&>().reserve(library.roms.size());
    for (size_t i = 0; i < library.roms.size(); ++i)
        roms.push_back(rom_json(library.roms[i], std::move(rom_paths[i])));
    doc["bios_files"] = std::move(bios_paths);
    // A missing "favorites" key reads back as an empty list, so leaving it out loses nothing.
    if (!library.favorites.empty()) doc["favorites"] = library.favorites;
    return json::write_text(doc);
}

// The full text is ready before the file is touched, so a library that cannot be encoded leaves
// the saved one as it was.
IoStatus save_library(const Library& library, const fs::path& data_dir) {
    auto text = library_json_text(library, data_dir);
    if (!text) return make_err(text.error());
    return write_atomic(data_dir / LIBRARY_FILE, *text);
}

namespace {

using json::JResult;
using json::JStatus;
using json::Struct;
using json::Value;

// Neither field is required, so an empty object is a valid value with no total and no discs
// present.
JResult<MultiDiscInfo> read_multi_disc(const Value& v) {
    auto s = Struct::open(v, "struct MultiDiscInfo", {"total", "present"}, 0);
    if (!s) return make_err(s.error());
    MultiDiscInfo m;
    if (auto r = s->read_opt("total", m.total); !r) return make_err(r.error());
    if (auto r = s->read_default("present", m.present); !r) return make_err(r.error());
    return m;
}

// Reads one game in the shape rom_json writes. The first four names are the fields read without a
// default, matching the 4 passed to open. The path stays as stored, and the id is not checked
// here; parse_library does both steps.
JResult<RomEntry> read_rom(const Value& v) {
    auto s = Struct::open(v, "struct RomEntry",
                          {"id", "title", "path", "system", "last_played", "multi_disc", "content_hash"}, 4);
    if (!s) return make_err(s.error());
    RomEntry e;
    std::string path;
    if (auto r = s->read("id", e.id); !r) return make_err(r.error());
    if (auto r = s->read("title", e.title); !r) return make_err(r.error());
    if (auto r = s->read("path", path); !r) return make_err(r.error());
    auto system = s->require("system");
    if (!system) return make_err(system.error());
    auto sys = system_from_json(**system);
    if (!sys) return make_err(sys.error());
    e.system = *sys;
    if (auto r = s->read_opt("last_played", e.last_played); !r) return make_err(r.error());
    auto md = s->find("multi_disc");
    if (!md) return make_err(md.error());
    // A missing key and an explicit null both mean that the game has no disc information.
    if (*md && !(*md)->is_null()) {
        auto m = read_multi_disc(**md);
        if (!m) return make_err(m.error());
        e.multi_disc = std::move(*m);
    }
    if (auto r = s->read_opt("content_hash", e.content_hash); !r) return make_err(r.error());
    e.path = std::move(path);
    return e;
}

// The games come back apart, to be checked and resolved before they are indexed.
JResult<Library> read_library(const Value& v, std::vector<RomEntry>& games) {
    auto s = Struct::open(v, "struct Library", {"roms", "bios_files", "favorites"}, 2);
    if (!s) return make_err(s.error());
    Library lib;
    auto roms = s->require("roms");
    if (!roms) return make_err(roms.error());
    auto items = (*roms)->as_array();
    if (!items) return make_err(items.error());
    games.reserve((*items)->size());
    for (const Value& item : **items) {
        auto e = read_rom(item);
        if (!e) return make_err(e.error());
        games.push_back(std::move(*e));
    }
    std::vector<std::string> bios;
    if (auto r = s->read("bios_files", bios); !r) return make_err(r.error());
    lib.bios_files.assign(bios.begin(), bios.end());
    if (auto r = s->read_default("favorites", lib.favorites); !r) return make_err(r.error());
    return lib;
}

}  // namespace

// Turns saved bytes into a usable library: parse, read the records, check ids, resolve paths, then
// index the games. A single invalid id fails the whole library instead of dropping that game.
IoResult<Library> parse_library(std::string_view bytes, const fs::path& data_dir) {
    auto doc = json::parse(bytes);
    if (!doc) return make_err(json::to_io_error(doc.error()));
    std::vector<RomEntry> games;
    auto lib = read_library(*doc, games);
    if (!lib) return make_err(json::to_io_error(lib.error()));
    for (RomEntry& e : games) {
        if (!is_valid_game_id(e.id)) return make_err(io_error(IoErrorKind::InvalidData, "invalid game ID"));
        e.path = resolve_stored_path(data_dir, e.path);
    }
    // Built after the loop, so the list is made from entries whose ids are checked and whose paths
    // are final.
    lib->roms = RomList(std::move(games));
    for (fs::path& p : lib->bios_files) p = resolve_stored_path(data_dir, p);
    // The local result has a different error type from the returned one, so the library itself is
    // moved out instead of returning `lib`.
    return std::move(*lib);
}

IoResult<Library> load_library(const fs::path& data_dir) {
    auto bytes = json::read_file_bytes(data_dir / LIBRARY_FILE);
    if (!bytes) return make_err(bytes.error());
    return parse_library(*bytes, data_dir);
}

// Makes a path below the data folder relative so that the library survives the folder being moved:
// with "/data", "/data/roms/a/b.gb" becomes "roms/a/b.gb". A path outside the folder, or the
// folder itself, comes back unchanged.
fs::path to_library_relative_path(const fs::path& data_dir, const fs::path& path) {
    auto below = parts_below(data_dir, path);
    if (!below || below->empty()) return path;
    std::string joined;
    for (const std::string& part : *below) {
        // resolve_stored_path refuses relative text with "." or ".." pieces, so such a path is
        // kept whole instead of being shortened into something that could not be resolved.
        if (!is_plain_name(part) || !valid_utf8(part)) return path;
        if (!joined.empty()) joined.push_back('/');
        joined += part;
    }
    return fs::path(joined);
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// Undoes to_library_relative_path. Relative text is joined to the data folder without checking
// that the file exists. Absolute text below the data folder is kept; other absolute text is
// searched for a known folder name and re-rooted if a file is found there. When nothing fits, the
// stored value comes back unchanged.
fs::path resolve_stored_path(const fs::path& data_dir, const fs::path& stored) {
    const std::string& text = stored.native();
    if (!valid_utf8(text)) return stored;
    // Backslash and drive-letter forms are tested by hand because a POSIX path does not count them
    // as absolute. "C:\roms\a.gb" must not be joined below the data folder as if it were a file
    // name.
    const bool absolute = stored.is_absolute() || (!text.empty() && (text[0] == '/' || text[0] == '\\')) ||
                          (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
                           (text[2] == '/' || text[2] == '\\'));
    if (!absolute) {
        // A "." or ".." piece could step outside the data folder: such a value is left
        // as stored, so the game shows as missing instead.
        fs::path out = data_dir;
        size_t start = 0;
        std::vector<std::string_view> pieces;
        // The bound is inclusive so the text after the last slash is handled too; `start` then
        // becomes size + 1 and ends the loop. Doubled and trailing slashes give empty pieces,
        // which are skipped. Backslashes do not split here.
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string::npos) end = text.size();
            std::string_view piece(text.data() + start, end - start);
            if (!piece.empty()) {
                if (piece == "." || piece == "..") return stored;
                pieces.push_back(piece);
            }
            start = end + 1;
        }
        // Joined after all pieces passed the check, so a late ".." cannot leave a half-built path
        // behind.
        for (std::string_view piece : pieces) out /= piece;
        return out;
    }
    if (parts_below(data_dir, stored)) return stored;
    // A NUL byte would cut every candidate short at its existence check.
    if (text.find('\0') != std::string::npos) return stored;

    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        // Splits on both separators, so "C:\old\roms\a\b.gb" gives "C:", "old", "roms", "a" and
        // "b.gb", and the part from "roms" on can be looked up below the current data folder.
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    // Tries each "roms", "bios" or "imports" part from left to right as the new starting point.
    // "/old/roms/x/roms/y.gb" first tries "roms/x/roms/y.gb" below the data folder, then
    // "roms/y.gb"; the first that exists wins.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i] != "roms" && parts[i] != "bios" && parts[i] != "imports") continue;
        fs::path candidate = data_dir;
        bool plain = true;
        for (size_t j = i; j < parts.size(); ++j) {
            if (parts[j] == "." || parts[j] == "..") {
                plain = false;  // a re-rooted candidate never steps outside the data folder
                break;
            }
            candidate /= parts[j];
        }
        // A later starting point may still work: in "/old/roms/../bios/a.bin" the part from "roms"
        // is refused, but "bios/a.bin" is tried next.
        if (!plain) continue;
        std::error_code ec;
        const auto st = fs::status(candidate, ec);
        // A candidate that is absent or cannot be examined is passed over without an error, and
        // the search goes on.
        if (!ec && fs::exists(st)) return candidate;
    }
    return stored;
}

}  // namespace velmoria::rom_manager
