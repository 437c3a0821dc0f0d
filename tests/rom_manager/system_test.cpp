/*
 * Compares the system table with a second, hand-written copy of its rows, then tests the lookups
 * that read from it. join and hex turn lists and colours into plain text, so a whole column can be
 * checked with one string comparison. Later tests cover BIOS files, database names that depend on
 * the extension, the Unknown value that has no row, the set of supported extensions and the JSON
 * names. Adding or reordering a system means changing the enum, the table and these rows together.
 */
#include "rom_manager/systems.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace velmoria;
using namespace velmoria::rom_manager;

namespace {

// The comma goes in front of an item once out holds text, so an empty list gives "", which is how
// a row without alternative cores is written below.
std::string join(std::span<const std::string_view> list) {
    std::string out;
    for (auto s : list) out += (out.empty() ? "" : ",") + std::string(s);
    return out;
}

std::string hex(Rgb c) {
    // Six digits and the terminating NUL fit in the eight bytes. Each channel is padded to two
    // digits: 112, 70, 61 gives "70463D".
    char buf[8];
    snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

}  // namespace

TEST(SystemTable, EveryRowAsTabled) {
    struct Row {
        std::string_view variant, name, short_name, core, alt, ext, accent, db;
    };
    // The rows stand in enum order, because the loop below compares the index with the enum value.
    const Row rows[] = {
        {"Nes", "NES", "NES", "fceumm_libretro", "", "nes,fds,unf,unif", "70463D",
         "Nintendo - Nintendo Entertainment System"},
        {"Snes", "SNES", "SNES", "bsnes_libretro", "snes9x_libretro", "sfc,smc,fig", "554F68",
         "Nintendo - Super Nintendo Entertainment System"},
        {"GameBoy", "Game Boy", "GB", "gambatte_libretro", "", "gb,gbc", "526045", "Nintendo - Game Boy"},
        {"GameBoyAdvance", "Game Boy Advance", "GBA", "mgba_libretro", "", "gba", "4B5168",
         "Nintendo - Game Boy Advance"},
        {"MegaDrive", "Mega Drive / Genesis", "MD", "clownmdemu_libretro",
         "genesis_plus_gx_libretro,picodrive_libretro", "md,gen,smd", "3E5460", "Sega - Mega Drive - Genesis"},
        {"Sms", "Master System", "SMS", "gearsystem_libretro", "genesis_plus_gx_libretro", "sms", "3A5862",
         "Sega - Master System - Mark III"},
        {"GameGear", "Game Gear", "GG", "gearsystem_libretro", "genesis_plus_gx_libretro", "gg", "455268",
         "Sega - Game Gear"},
        {"PlayStation", "PlayStation", "PS1", "pcsx_rearmed_libretro", "", "cue,pbp,chd,img", "63605A",
         "Sony - PlayStation"},
        {"Nintendo64", "Nintendo 64", "N64", "mupen64plus_next_libretro", "", "n64,z64,v64", "4A5C48",
         "Nintendo - Nintendo 64"},
        {"GameCube", "GameCube", "GC", "dolphin_libretro", "", "gcm,gcz,ciso", "4C5A6E", "Nintendo - GameCube"},
        {"Wii", "Wii", "Wii", "dolphin_libretro", "", "wad,wbfs,rvz", "4E6163", "Nintendo - Wii"},
        {"NintendoDs", "Nintendo DS", "NDS", "melonds_libretro", "", "nds", "4D5662", "Nintendo - Nintendo DS"},
        {"Psp", "PlayStation Portable", "PSP", "ppsspp_libretro", "", "cso,iso", "5A5C66",
         "Sony - PlayStation Portable"},
        {"PcEngine", "PC Engine", "PCE", "mednafen_pce_fast_libretro", "", "pce", "6A4A52",
         "NEC - PC Engine - TurboGrafx 16"},
        {"NeoGeo", "Neo Geo", "NEO", "geolith_libretro", "fbneo_libretro", "neo", "684E44", "SNK - Neo Geo"},
        {"Atari2600", "Atari 2600", "A26", "stella2023_libretro", "", "a26", "6E523C", "Atari - 2600"},
        {"Dreamcast", "Dreamcast", "DC", "flycast_libretro", "", "gdi,cdi", "4A586A", "Sega - Dreamcast"},
        {"SegaSaturn", "Sega Saturn", "SAT", "mednafen_saturn_libretro", "", "mds,mdf", "5C5062", "Sega - Saturn"},
    };
    // This has to stop the test on a mismatch, since the loop runs to SYSTEMS.size() and would
    // otherwise read past the end of rows.
    ASSERT_EQ(SYSTEMS.size(), std::size(rows));
    for (size_t i = 0; i < SYSTEMS.size(); ++i) {
        const SystemInfo& s = SYSTEMS[i];
        const Row& r = rows[i];
        // A system's position in the table is its numeric value: Nes is 0 and SegaSaturn, the last
        // of the 18 rows, is 17.
        EXPECT_EQ(static_cast<size_t>(s.system), i);
        EXPECT_EQ(ALL_SYSTEMS[i], s.system);
        EXPECT_EQ(system_variant_name(s.system), r.variant);
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(system_display_name(s.system), r.name);
        EXPECT_EQ(s.short_name, r.short_name);
        EXPECT_EQ(s.core, r.core);
        // Comparing the joined text also fixes the order of the entries, so swapping the two
        // alternative cores of MegaDrive fails here.
        EXPECT_EQ(join(s.alt_cores), r.alt) << r.variant;
        EXPECT_EQ(join(s.extensions), r.ext) << r.variant;
        EXPECT_EQ(hex(s.accent), r.accent) << r.variant;
        EXPECT_EQ(s.db_name, r.db) << r.variant;
        const bool has_bios = s.system == System::PlayStation || s.system == System::GameCube ||
                              s.system == System::SegaSaturn;
        EXPECT_EQ(!s.bios_files.empty(), has_bios) << r.variant;
        // A BIOS prefix and suffix come as a pair or not at all.
        EXPECT_EQ(s.bios_prefix.has_value(), s.bios_suffix.has_value());
        EXPECT_EQ(s.db_overrides.size(), (s.system == System::Nes || s.system == System::GameBoy) ? 1u : 0u);
    }
}

TEST(SystemTable, BiosRowsAndOverrides) {
    // Writes each BIOS file as file|label|r; or file|label|-; where r marks a required one. The
    // pointer is used unchecked, so the lambda must be given a system that has a row.
    auto bios = [](System s) {
        std::string out;
        for (const BiosFile& b : system_info(s)->bios_files)
            out += std::string(b.file) + "|" + std::string(b.label) + "|" + (b.required ? "r" : "-") + ";";
        return out;
    };
    EXPECT_EQ(bios(System::PlayStation),
              "scph1001.bin|PlayStation (NTSC-U)|r;scph5500.bin|PlayStation (NTSC-J)|-;"
              "scph5502.bin|PlayStation (PAL)|-;");
    EXPECT_EQ(bios(System::GameCube), "gc-ntsc-12.bin|GameCube IPL (NTSC)|r;gc-pal-12.bin|GameCube IPL (PAL)|-;");
    EXPECT_EQ(bios(System::SegaSaturn),
              "sega_101.bin|Saturn BIOS (Japan)|r;mpr-17933.bin|Saturn BIOS (USA and Europe)|-;");
    EXPECT_EQ(*system_info(System::PlayStation)->bios_prefix, "scph");
    EXPECT_EQ(*system_info(System::PlayStation)->bios_suffix, ".bin");
    EXPECT_EQ(*system_info(System::GameCube)->bios_prefix, "gc-");
    EXPECT_EQ(*system_info(System::GameCube)->bios_suffix, ".bin");
    // Having BIOS files does not imply a name pattern: Saturn lists two files and still has no
    // prefix.
    EXPECT_FALSE(system_info(System::SegaSaturn)->bios_prefix);
    EXPECT_FALSE(system_info(System::Dreamcast)->bios_prefix);

    // The extension can override the row's database name: "fds" selects the override of Nes, while
    // "nes" falls back to the db_name of the row.
    EXPECT_EQ(system_db_name(System::Nes, "fds"), "Nintendo - Family Computer Disk System");
    EXPECT_EQ(system_db_name(System::Nes, "nes"), "Nintendo - Nintendo Entertainment System");
    EXPECT_EQ(system_db_name(System::GameBoy, "gbc"), "Nintendo - Game Boy Color");
    EXPECT_EQ(system_default_core(System::GameCube), system_default_core(System::Wii));
}

TEST(SystemTable, UnknownHasNoRow) {
    // Unknown is a real enum value without a row, so callers of system_info must expect a null
    // pointer. The name and core lookups return a fallback text instead.
    EXPECT_EQ(system_info(System::Unknown), nullptr);
    EXPECT_EQ(system_display_name(System::Unknown), "Unknown");
    EXPECT_EQ(system_default_core(System::Unknown), "unknown");
    EXPECT_EQ(system_variant_name(System::Unknown), "Unknown");
    EXPECT_EQ(sizeof(System), 1u);
    // In the byte form 255 stands for no system, which differs from Unknown at 18, the value right
    // after the last row. 19 is past the end and gives no value.
    EXPECT_EQ(system_to_byte(std::nullopt), 255);
    EXPECT_EQ(system_from_byte(18), System::Unknown);
    EXPECT_FALSE(system_from_byte(19));
}

TEST(SystemTable, SupportedExtensions) {
    // The list is sorted and free of duplicates. The rows above supply 38 extensions; 7z, bin, rar
    // and zip belong to no row and bring the total to 42.
    const std::string expected =
        "7z,a26,bin,cdi,chd,ciso,cso,cue,fds,fig,gb,gba,gbc,gcm,gcz,gdi,gen,gg,img,iso,md,mdf,mds,n64,nds,neo,"
        "nes,pbp,pce,rar,rvz,sfc,smc,smd,sms,unf,unif,v64,wad,wbfs,z64,zip";
    EXPECT_EQ(SUPPORTED_EXTENSIONS.size(), 42u);
    EXPECT_EQ(join(SUPPORTED_EXTENSIONS.list()), expected);
    EXPECT_TRUE(SUPPORTED_EXTENSIONS.contains("iso"));
    // The lookup is case-sensitive, so an extension must be lower-cased before it is asked for.
    EXPECT_FALSE(SUPPORTED_EXTENSIONS.contains("ISO"));
}

TEST(SystemJson, VariantNamesRoundTrip) {
    for (System s : ALL_SYSTEMS) {
        std::string text = "\"" + std::string(system_variant_name(s)) + "\"";
        EXPECT_EQ(system_from_json(json::parse(text).value()).value(), s);
        // A variant is also accepted as an object with the name as its key and null as its value.
        std::string obj = "{\"" + std::string(system_variant_name(s)) + "\": null}";
        EXPECT_EQ(system_from_json(json::parse(obj).value()).value(), s);
    }
    // Matching is exact: neither another case nor a display name such as "Game Boy" stands in for
    // the variant name.
    for (std::string_view bad : {"\"unknown\"", "\"Genesis\"", "\"Game Boy\""}) {
        auto r = system_from_json(json::parse(bad).value());
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().message.find("unknown variant"), std::string::npos);
        EXPECT_NE(r.error().message.find("`SegaSaturn`, `Unknown`"), std::string::npos);
    }
    EXPECT_EQ(system_from_json(json::parse("5").value()).error().message,
              "invalid type: integer `5`, expected variant identifier");
    // The outer value() succeeds and the inner optional is empty: null is valid input that means
    // no system.
    EXPECT_FALSE(optional_system_from_json(json::parse("null").value()).value());
}
