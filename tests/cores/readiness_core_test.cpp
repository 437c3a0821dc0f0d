/*
 * Checks how a game's readiness follows from what is on disk. Each test writes a small game file,
 * links real libraries under chosen names into a temporary cores folder, and compares the result
 * as cores, firmware or disc lists change. The same RomEntry is often asked about twice, so a
 * changed answer comes from the changed files or fields.
 */
#include <gtest/gtest.h>

#include "cores/choice.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using rom_manager::MultiDiscInfo;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

const fs::path DEBIAN = VELMORIA_DEBIAN_CORE_DIR;

class Readiness : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(cores);
        fs::create_directories(bios);
    }
    void link_core(const std::string& debian_name, const std::string& as) {
        // The lookup goes by the link's name while the target stays a real library, so one core
        // can stand in for another, such as mgba_libretro linked as snes9x_libretro.
        fs::create_symlink(DEBIAN / (debian_name + ".so"), cores / (as + ".so"));
    }
    RomEntry game(System system, const std::string& file, std::optional<MultiDiscInfo> discs = std::nullopt) {
        write_file(root / "games" / file, "game bytes");
        RomEntry e;
        e.id = "g";
        e.title = "Game";
        e.path = root / "games" / file;
        e.system = system;
        e.multi_disc = std::move(discs);
        return e;
    }
    GameReadiness readiness(const RomEntry& e) { return game_readiness({}, e); }

    // Members are initialised in this order: cores, bios and env all read root, so root has to
    // stay first.
    TempDir root;
    fs::path cores = root / "cores";
    fs::path bios = root / "bios";
    ScopedEnv env{"VELMORIA_ROOT", root.path().c_str()};
};

TEST_F(Readiness, ReadyWithARealCoreInTheCoresFolder) {
    auto gb = game(System::GameBoy, "tetris.gb");
    EXPECT_EQ(readiness(gb), GameReadiness::NeedsSupport);
    link_core("gambatte_libretro", "gambatte_libretro");
    EXPECT_EQ(readiness(gb), GameReadiness::Ready);
    EXPECT_EQ(installed_core_for_entry(gb, cores), std::optional<std::string>("gambatte_libretro"));
}

TEST_F(Readiness, AlternativeCoreFileAndFolderOfTheDefaultName) {
    // A folder carries the first candidate's name here; it must not count as a core, so the search
    // goes on to snes9x_libretro.
    fs::create_directory(cores / "bsnes_libretro.so");
    link_core("mgba_libretro", "snes9x_libretro");
    auto snes = game(System::Snes, "mario.sfc");
    EXPECT_EQ(installed_core_for_entry(snes, cores), std::optional<std::string>("snes9x_libretro"));
    EXPECT_EQ(readiness(snes), GameReadiness::Ready);
}

TEST_F(Readiness, LibraryUnderANameThatIsNoCandidate) {
    // The library is real, but a file called libmgba.so matches no core name for this system.
    link_core("mgba_libretro", "libmgba");
    auto gba = game(System::GameBoyAdvance, "zelda.gba");
    EXPECT_FALSE(is_core_installed("mgba_libretro", cores));
    EXPECT_EQ(readiness(gba), GameReadiness::NeedsSupport);
}

TEST_F(Readiness, BiosDiscsAndMissingFiles) {
    link_core("gambatte_libretro", "dolphin_libretro");
    link_core("mednafen_pce_fast_libretro", "pcsx_rearmed_libretro");
    // The core is linked and the bios folder is empty, which leaves firmware as the one thing
    // lacking.
    auto gc = game(System::GameCube, "metroid.iso");
    EXPECT_EQ(readiness(gc), GameReadiness::NeedsBios);
    // Three discs are expected and 1 and 3 are present, so disc 2 is missing.
    auto ps1 = game(System::PlayStation, "ff7.m3u", MultiDiscInfo{3, {1, 3}});
    EXPECT_EQ(readiness(ps1), GameReadiness::DiscsMissing);
    ps1.multi_disc = MultiDiscInfo{3, {1, 2, 3}};
    EXPECT_EQ(readiness(ps1), GameReadiness::Ready);
    fs::remove(ps1.path);
    EXPECT_EQ(readiness(ps1), GameReadiness::FileMissing);
    RomEntry unknown = game(System::Unknown, "x.bin");
    EXPECT_EQ(readiness(unknown), GameReadiness::NeedsSupport);
}

TEST_F(Readiness, FirmwareFreeFallbacks) {
    auto saturn = game(System::SegaSaturn, "nights.cue");
    link_core("gambatte_libretro", "yabause_libretro");
    EXPECT_EQ(readiness(saturn), GameReadiness::Ready);  // no firmware, fallback installed
    write_file(bios / "sega_101.bin", "bios");
    // Firmware present: the fallback no longer applies and the default core is missing.
    EXPECT_NE(readiness(saturn), GameReadiness::Ready);
    auto neo = game(System::NeoGeo, "mslug.neo");
    // The bios folder holds just the Saturn file at this point, and the fallback core is enough.
    link_core("mgba_libretro", "geolith_hle_libretro");
    EXPECT_EQ(readiness(neo), GameReadiness::Ready);
}

}  // namespace
}  // namespace velmoria::cores
