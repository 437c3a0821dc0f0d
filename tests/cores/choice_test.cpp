/*
 * Checks which core is picked for a game, why none is offered, where its archive is fetched from,
 * and whether a core is already on disk. The choice cases combine a made-up game entry, a bios
 * folder and a generated catalog, then compare the chosen build with the availability reason,
 * which must agree. The game files themselves are never created, as the system, file name and disc
 * set are enough for the choice. The installed-core cases work on real temporary folders, adding
 * files step by step, so the order of their checks matters.
 */
#include "cores/choice.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using rom_manager::MultiDiscInfo;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The order counts: later cases reach gambatte_libretro as `cores[2]`. fbneo_libretro and
// snes9x_libretro are left out, so a generated catalog has no build for them.
const char* const OFFERED[] = {"fceumm_libretro", "bsnes_libretro", "gambatte_libretro", "mgba_libretro",
                               "clownmdemu_libretro", "gearsystem_libretro", "pcsx_rearmed_libretro",
                               "mupen64plus_next_libretro", "melonds_libretro", "ppsspp_libretro",
                               "mednafen_pce_fast_libretro", "stella2023_libretro", "flycast_libretro",
                               "mednafen_saturn_libretro", "geolith_libretro", "geolith_hle_libretro",
                               "yabause_libretro"};

Build build_for(std::string target) {
    Build b;
    b.target = std::move(target);
    b.size = 2500000;
    return b;
}

// Every offered core with a build for this host; `only_elsewhere` gets other targets only.
CoreCatalog test_catalog(std::string_view only_elsewhere = "", std::string_view left_out = "") {
    // An empty `left_out` or `only_elsewhere` equals no core name, so the defaults leave out
    // nothing and give each core a host build.
    CoreCatalog catalog;
    // The doubled slash at the end lets the URL cases show that trailing slashes are removed
    // before the path is joined.
    catalog.mirror = "https://mirror.example//";
    for (const char* name : OFFERED) {
        if (name == left_out) continue;
        CoreEntry entry;
        entry.core = name;
        // Windows stands before macOS because the reason text lists platforms in this order.
        if (name == only_elsewhere) entry.builds = {build_for("windows-x86_64"), build_for("macos-aarch64")};
        else entry.builds = {build_for("macos-aarch64"), build_for("linux-x86_64")};
        catalog.cores.push_back(entry);
    }
    return catalog;
}

// The path is only a name under /games; nothing is written there.
RomEntry game(System system, const std::string& file, std::optional<MultiDiscInfo> discs = std::nullopt) {
    RomEntry e;
    e.id = "g";
    e.title = "Game";
    e.path = fs::path("/games") / file;
    e.system = system;
    e.multi_disc = std::move(discs);
    return e;
}

TEST(DefaultCore, ByNeoGeoExtensionAndSystemRow) {
    EXPECT_EQ(default_core_for_entry(game(System::NeoGeo, "mslug.NEO")), "geolith_libretro");
    EXPECT_EQ(default_core_for_entry(game(System::NeoGeo, "mslug.zip")), "fbneo_libretro");
    EXPECT_EQ(default_core_for_entry(game(System::NeoGeo, "mslug")), "fbneo_libretro");
    // std::filesystem treats a name that is just a leading dot and letters as having no extension,
    // so ".neo" falls to the ZIP core, as "mslug" does.
    EXPECT_EQ(default_core_for_entry(game(System::NeoGeo, ".neo")), "fbneo_libretro");
    EXPECT_EQ(default_core_for_entry(game(System::Unknown, "x.bin")), "unknown");
    EXPECT_EQ(default_core_for_entry(game(System::GameGear, "x.gg")), "gearsystem_libretro");
    EXPECT_EQ(neogeo_core_for_entry(game(System::Snes, "x.sfc")), std::nullopt);
}

TEST(CoreChoice, FallbacksDefaultsAndReasons) {
    TempDir bios_empty, saturn_bios, neogeo_bios;
    // A single byte is enough: the firmware is recognised without its content being checked. The
    // unrelated file beside it must not get in the way.
    write_file(saturn_bios / "MPR-17933.BIN", "x");
    write_file(saturn_bios / "unrelated.bin", "x");
    write_file(neogeo_bios / "neogeo.zip", "x");
    fs::create_directory(bios_empty / "aes.zip");  // a folder is no archive
    const CoreCatalog catalog = test_catalog();
    using K = UnsupportedReason::Kind;
    // An empty `chosen` means that no build may be found, and an empty `availability` means that
    // nothing stands in the way of playing.
    struct Case {
        const char* name;
        RomEntry entry;
        fs::path bios;
        std::optional<std::string> chosen;
        CoreAvailability availability;
    };
    const Case cases[] = {
        {"Saturn CUE without firmware", game(System::SegaSaturn, "a.cue"), bios_empty.path(), "yabause_libretro", {}},
        {"Saturn MDS without firmware", game(System::SegaSaturn, "a.MDS"), bios_empty.path(), "yabause_libretro", {}},
        {"Saturn ISO without firmware", game(System::SegaSaturn, "a.iso"), bios_empty.path(), "mednafen_saturn_libretro", {}},
        {"Saturn CUE with firmware", game(System::SegaSaturn, "a.cue"), saturn_bios.path(), "mednafen_saturn_libretro",
         {}},
        {"Saturn disc set without firmware", game(System::SegaSaturn, "a.cue", MultiDiscInfo{2, {1}}),
         bios_empty.path(), "mednafen_saturn_libretro", {}},
        {"Neo Geo NEO without firmware", game(System::NeoGeo, "a.neo"), bios_empty.path(), "geolith_hle_libretro", {}},
        {"Neo Geo NEO with firmware", game(System::NeoGeo, "a.neo"), neogeo_bios.path(), "geolith_libretro", {}},
        {"Neo Geo ZIP", game(System::NeoGeo, "a.zip"), neogeo_bios.path(), std::nullopt, UnsupportedReason{K::ManualSetup, ""}},
        {"Unknown", game(System::Unknown, "a.bin"), bios_empty.path(), std::nullopt, UnsupportedReason{K::NotSupported, ""}},
        {"GameCube", game(System::GameCube, "a.iso"), bios_empty.path(), std::nullopt, UnsupportedReason{K::NotSupported, ""}},
        {"Wii", game(System::Wii, "a.wbfs"), bios_empty.path(), std::nullopt, UnsupportedReason{K::NotSupported, ""}},
        {"Game Boy", game(System::GameBoy, "a.gb"), bios_empty.path(), "gambatte_libretro", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto choice = find_core_build(c.entry, c.bios, catalog);
        // Asserted so that `c.chosen` is known to hold a value whenever `choice` does, which the
        // dereference below needs.
        ASSERT_EQ(choice.has_value(), c.chosen.has_value());
        if (choice) {
            EXPECT_EQ(choice->core->core, *c.chosen);
            EXPECT_EQ(choice->build->target, "linux-x86_64");
            EXPECT_EQ(choice->system, c.entry.system);
        }
        EXPECT_EQ(core_availability(c.entry, c.bios, catalog), c.availability);
    }

    // A fallback core the catalog lacks gives no choice; the default core is not tried.
    const CoreCatalog no_yabause = test_catalog("", "yabause_libretro");
    // The default Saturn core is still in this catalog. Getting no choice for a CHD without
    // firmware therefore shows both that CHD takes the fallback and that a missing fallback does
    // not lead back to the default.
    auto saturn = game(System::SegaSaturn, "a.chd");
    EXPECT_FALSE(find_core_build(saturn, bios_empty.path(), no_yabause));
    EXPECT_EQ(core_availability(saturn, bios_empty.path(), no_yabause), (UnsupportedReason{K::NotSupported, ""}));

    // Builds only for other platforms name them in build order.
    const CoreCatalog elsewhere = test_catalog("gambatte_libretro");
    auto reason = core_availability(game(System::GameBoy, "a.gb"), bios_empty.path(), elsewhere);
    ASSERT_TRUE(reason.has_value());
    // windows-x86_64 and macos-aarch64 become "Windows and MacOS": the processor part is dropped
    // and the names are joined in build order.
    EXPECT_EQ(*reason, (UnsupportedReason{K::OnlyOn, "Windows and MacOS"}));
    EXPECT_EQ(unsupported_system_text(*reason, "Game Boy"), "Velmoria plays Game Boy games only on Windows and MacOS for now.");

    // A core listed with no build at all (none on the mirror) is not supported here.
    CoreCatalog unbuilt = test_catalog();
    unbuilt.cores[2].builds.clear();
    // Guards the index used just above: if OFFERED is reordered, this stops the test before it
    // judges the wrong core.
    ASSERT_EQ(unbuilt.cores[2].core, "gambatte_libretro");
    EXPECT_FALSE(find_core_build(game(System::GameBoy, "a.gb"), bios_empty.path(), unbuilt));
    EXPECT_EQ(core_availability(game(System::GameBoy, "a.gb"), bios_empty.path(), unbuilt),
              (UnsupportedReason{K::NotSupported, ""}));
    // A target with an operating-system word of its own is named whole.
    CoreCatalog odd = test_catalog("gambatte_libretro");
    // A bare "linux" is not the host target linux-x86_64, so it gives no build here, yet it is
    // still named as Linux in the reason.
    odd.cores[2].builds = {build_for("haiku-x86_64"), build_for("linux")};
    EXPECT_EQ(core_availability(game(System::GameBoy, "a.gb"), bios_empty.path(), odd),
              (UnsupportedReason{K::OnlyOn, "haiku-x86_64 and Linux"}));
}

TEST(UnsupportedSystemText, EveryReason) {
    using K = UnsupportedReason::Kind;
    // This text is fixed and does not use the system name passed in; the not-supported text below
    // does.
    EXPECT_EQ(unsupported_system_text({K::ManualSetup, ""}, "Neo Geo"),
              "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here.");
    EXPECT_EQ(unsupported_system_text({K::NotSupported, ""}, "GameCube"), "Velmoria does not support GameCube games yet.");
}

TEST(CoreMirrorUrl, BaseFromTheEnvironmentOrTheCatalog) {
    const CoreCatalog catalog = test_catalog();
    struct Case {
        const char* env;
        const char* url;
    };
    // An unset, empty, blank or non-UTF-8 value falls back to the catalog's mirror. Any other
    // value is used as given except for its trailing slashes; spaces around it are kept, so the
    // joined URL has a space before the slash.
    const Case cases[] = {
        {nullptr, "https://mirror.example/linux-x86_64/a.so.zip"},
        {"   \t ", "https://mirror.example/linux-x86_64/a.so.zip"},
        {"", "https://mirror.example/linux-x86_64/a.so.zip"},
        {"file:///srv/mirror///", "file:///srv/mirror/linux-x86_64/a.so.zip"},
        {" http://127.0.0.1:9/m ", " http://127.0.0.1:9/m /linux-x86_64/a.so.zip"},
        {"\xff\xfe", "https://mirror.example/linux-x86_64/a.so.zip"},
    };
    for (const auto& c : cases) {
        // The variable changes on each pass, so the URL has to be worked out from the environment
        // at each call and not remembered.
        ScopedEnv env("VELMORIA_CORE_MIRROR", c.env);
        EXPECT_EQ(core_mirror_url("linux-x86_64/a.so.zip", catalog), c.url) << (c.env ? c.env : "(unset)");
    }
}

TEST(CoreLibraryCandidates, ThreeNamesInOrder) {
    auto c = core_library_candidates("/cores", "mgba_libretro");
    EXPECT_EQ(c[0], fs::path("/cores/mgba_libretro.so"));
    // The suffix is added even though the name already ends in it, which is why it appears twice.
    EXPECT_EQ(c[1], fs::path("/cores/mgba_libretro_libretro.so"));
    EXPECT_EQ(c[2], fs::path("/cores/libmgba_libretro.so"));
}

// The folder fills up as the test goes on, and each check relies on what the earlier steps left
// there.
TEST(IsCoreInstalled, OnlyRegularFilesUnderCandidateNames) {
    TempDir dir;
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir / "missing"));
    write_file(dir / "libmgba.so", "x");  // not a candidate of "mgba_libretro"
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir.path()));
    fs::create_directory(dir / "mgba_libretro.so");  // a folder does not count
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir.path()));
    // A link to nothing has the right name but leads to no regular file, so it does not count.
    fs::create_symlink(dir / "nowhere", dir / "mgba_libretro_libretro.so");
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir.path()));
    write_file(dir / "target.so", "x");
    // A link to a real file does count. It carries the third name, so the search must go on past
    // the folder and the dead link under the first two.
    fs::create_symlink(dir / "target.so", dir / "libmgba_libretro.so");
    EXPECT_TRUE(is_core_installed("mgba_libretro", dir.path()));
}

TEST(InstalledCore, DefaultThenAlternativesInTableOrder) {
    TempDir dir;
    auto snes = game(System::Snes, "a.sfc");
    EXPECT_EQ(installed_core_for_entry(snes, dir.path()), std::nullopt);
    write_file(dir / "snes9x_libretro.so", "x");
    // A folder under the default core's name must not hide the alternative, so snes9x_libretro is
    // chosen.
    fs::create_directory(dir / "bsnes_libretro.so");
    EXPECT_EQ(installed_core_for_entry(snes, dir.path()), std::optional<std::string>("snes9x_libretro"));
    // The same installed core serves one Neo Geo game and not the other: a .neo cartridge does not
    // accept fbneo_libretro, while a ZIP set has it as its default.
    write_file(dir / "fbneo_libretro.so", "x");
    EXPECT_EQ(installed_core_for_entry(game(System::NeoGeo, "a.neo"), dir.path()), std::nullopt);
    EXPECT_EQ(installed_core_for_entry(game(System::NeoGeo, "a.zip"), dir.path()), std::optional<std::string>("fbneo_libretro"));
    EXPECT_EQ(installed_core_for_entry(game(System::Unknown, "a"), dir.path()), std::nullopt);
}

}  // namespace
}  // namespace velmoria::cores
