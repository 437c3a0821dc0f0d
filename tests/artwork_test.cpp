/*
 * Checks the steps that turn a game entry into cover addresses. A title becomes an ordered list of
 * candidate names, the system and the file extension select a thumbnail folder, and each cover
 * source joins the two into one address per candidate. Order matters because addresses are tried
 * from the front, so many tests compare whole lists or a fixed index. The tests share no state,
 * and the game paths are plain names for which no files are created.
 */
#include "artwork.hpp"

#include <gtest/gtest.h>

namespace velmoria::artwork {
namespace {

using rom_manager::System;
using Strings = std::vector<std::string>;

// The tests vary the system, the title and the path; the id is fixed because no address expected
// here contains it.
RomEntry game(System system, std::string title, std::string path = "roms/x/game.bin") {
    RomEntry e;
    e.id = "abc123";
    e.title = std::move(title);
    e.path = path;
    e.system = system;
    return e;
}

TEST(TitleCandidates, ExampleTitles) {
    struct Case {
        std::string title;
        Strings expected;
    };
    // In the first case "[!]" is dropped, then "(U)" is spelled out as "(USA)", then all groups
    // go, and last the region names are added to the bare title. "(USA)" is not added again
    // because it is already listed. A group that is kept, such as "(En,Fr,De)", also protects the
    // "(Europe)" before it. Blank titles give no candidates.
    const std::vector<Case> cases = {
        {"Super Mario World (U) [!]",
         {"Super Mario World (U) [!]", "Super Mario World (U)", "Super Mario World (USA)", "Super Mario World",
          "Super Mario World (World)", "Super Mario World (Europe)", "Super Mario World (Japan)",
          "Super Mario World (USA, Europe)"}},
        {"Sonic the Hedgehog (USA, Europe) (Rev 1)",
         {"Sonic the Hedgehog (USA, Europe) (Rev 1)", "Sonic the Hedgehog (USA, Europe)", "Sonic the Hedgehog",
          "Sonic the Hedgehog (USA)", "Sonic the Hedgehog (World)", "Sonic the Hedgehog (Europe)",
          "Sonic the Hedgehog (Japan)"}},
        {"Sonic - Genesis",
         {"Sonic - Genesis", "Sonic", "Sonic (USA)", "Sonic (World)", "Sonic (Europe)", "Sonic (Japan)",
          "Sonic (USA, Europe)"}},
        {"Zelda DX (Europe) (Beta) - Game Boy Color",
         {"Zelda DX (Europe) (Beta) - Game Boy Color", "Zelda DX (Europe) (Beta)", "Zelda DX (Europe)", "Zelda DX",
          "Zelda DX (USA)", "Zelda DX (World)", "Zelda DX (Japan)", "Zelda DX (USA, Europe)"}},
        {"Zelda: Link",
         {"Zelda_ Link", "Zelda_ Link (USA)", "Zelda_ Link (World)", "Zelda_ Link (Europe)", "Zelda_ Link (Japan)",
          "Zelda_ Link (USA, Europe)"}},
        {"Game (Europe) (En,Fr,De)",
         {"Game (Europe) (En,Fr,De)", "Game (Europe) (En,Fr,De) (USA)", "Game (Europe) (En,Fr,De) (World)",
          "Game (Europe) (En,Fr,De) (Europe)", "Game (Europe) (En,Fr,De) (Japan)",
          "Game (Europe) (En,Fr,De) (USA, Europe)"}},
        {"Zoo (Prototype 1998-05-04 with a long comment)",
         {"Zoo (Prototype 1998-05-04 with a long comment)", "Zoo",
          "Zoo (Prototype 1998-05-04 with a long comment) (USA)",
          "Zoo (Prototype 1998-05-04 with a long comment) (World)",
          "Zoo (Prototype 1998-05-04 with a long comment) (Europe)",
          "Zoo (Prototype 1998-05-04 with a long comment) (Japan)",
          "Zoo (Prototype 1998-05-04 with a long comment) (USA, Europe)"}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(thumbnail_title_candidates(c.title), c.expected) << c.title;
}

TEST(TitleCandidates, FlagGroups) {
    struct Case {
        std::string flag;
        bool removed;
    };
    // Letter case matters: "[a]" and "[p]" are removed, "[A]" and "[P]" stay.
    const std::vector<Case> cases = {
        {"[T+Eng]", true}, {"[b1]", true}, {"[h1C]", true}, {"[o2]", true}, {"[f1]", true}, {"[!]", true},
        {"[a]", true},     {"[p]", true},  {"[]", true},    {"[A]", false}, {"[P]", false}, {"[a1]", false},
        {"[S]", false},    {"[x]", false},
    };
    for (const Case& c : cases) {
        // Entry 0 is the full title. Entry 1 is the shortened title if the group was removed,
        // otherwise the first region suffix, so it shows which of the two happened.
        const Strings got = thumbnail_title_candidates("Quest " + c.flag);
        ASSERT_GE(got.size(), 2u) << c.flag;
        if (c.removed) {
            EXPECT_EQ(got[1], "Quest") << c.flag;
        } else {
            EXPECT_EQ(got[1], "Quest " + c.flag + " (USA)") << c.flag;
        }
    }
    // A kept group also keeps the flag groups before it.
    EXPECT_EQ(thumbnail_title_candidates("Quest [!] [x]")[1], "Quest [!] [x] (USA)");
    // Groups are taken off from the end, so "[!]" goes and the removal stops at "[x]".
    EXPECT_EQ(thumbnail_title_candidates("Quest [x] [!]")[1], "Quest [x]");
}

// A group at the very start is part of the name. "[b1]" is dropped after a title, but here nothing
// would be left of it.
TEST(TitleCandidates, GroupsAtTheStartStay) {
    EXPECT_EQ(thumbnail_title_candidates("[BIOS] Game")[1], "[BIOS] Game (USA)");
    EXPECT_EQ(thumbnail_title_candidates("[b1]")[1], "[b1] (USA)");
    EXPECT_EQ(thumbnail_title_candidates("(Demo)")[1], "(Demo) (USA)");
}

TEST(TitleCandidates, NoiseTags) {
    for (std::string_view t : {"rev a", "revision", "beta 2", "prototype", "v1.1", "disc 1", "disk 2 of 3", "unl",
                               "revenge", "sample", "demo"})
        EXPECT_TRUE(is_noise_tag(t)) << t;
    for (std::string_view t : {"unlicensed", "v3.0", "usa", "en,fr,de", ""}) EXPECT_FALSE(is_noise_tag(t)) << t;
    EXPECT_EQ(thumbnail_title_candidates("Game (v3.0)")[1], "Game (v3.0) (USA)");
    EXPECT_EQ(thumbnail_title_candidates("Game (Unlicensed)")[1], "Game (Unlicensed) (USA)");
    // Tags are compared without regard to case, and "revenge" counts as noise just as "revision"
    // does, so a real subtitle in parentheses can be lost. The full title is still tried first.
    EXPECT_EQ(thumbnail_title_candidates("Game (Revenge)")[1], "Game");
}

TEST(TitleCandidates, RegionVariantsInTableOrder) {
    // There is one variant per region code, and it replaces every occurrence of that code: both
    // "(U)" in the first result, the single "(E)" in the second.
    EXPECT_EQ(region_variants("A (U) (E) (U)"), (Strings{"A (USA) (E) (USA)", "A (U) (Europe) (U)"}));
    // "(w)" stands after "(UE)" in the title, yet its variant comes first, so the table decides
    // the order. Lower case is accepted too.
    EXPECT_EQ(region_variants("A (UE) (w)"), (Strings{"A (UE) (World)", "A (USA, Europe) (w)"}));
    EXPECT_TRUE(region_variants("A (USA)").empty());
}

TEST(TitleCandidates, NeverMoreThanThirty) {
    const std::string title = "G (U) (u) (E) (e) (J) (j) (W) (w) (UE) (EU) (Beta) [!] - snes";
    const Strings got = thumbnail_title_candidates(title);
    EXPECT_LE(got.size(), 30u);
    // Compares every pair, since a repeated name would mean a repeated download.
    for (size_t i = 0; i < got.size(); ++i)
        for (size_t j = i + 1; j < got.size(); ++j) EXPECT_NE(got[i], got[j]);
}

TEST(TitleCandidates, UnicodeWhiteSpaceIsTrimmed) {
    // A no-break space in front and an ideographic space behind, neither of them ASCII white
    // space.
    EXPECT_EQ(thumbnail_title_candidates("\u00a0Tetris\u3000")[0], "Tetris");
}

TEST(ThumbnailSystemName, ExtensionOverrides) {
    struct Case {
        System system;
        std::string path;
        std::optional<std::string> expected;
    };
    // An extension refines a known system and is compared without regard to case. A file named
    // ".gbc" has no extension, and one with an invalid UTF-8 byte matches no override, so both
    // keep the default. An unknown system stays without a name even with a telling extension.
    const std::vector<Case> cases = {
        {System::GameBoy, "roms/Pocket.GBC", "Nintendo - Game Boy Color"},
        {System::GameBoy, "roms/Pocket.gb", "Nintendo - Game Boy"},
        {System::GameBoy, "roms/Pocket", "Nintendo - Game Boy"},
        {System::GameBoy, "roms/.gbc", "Nintendo - Game Boy"},
        {System::GameBoy, "roms/Pocket.gb\xff", "Nintendo - Game Boy"},
        {System::Nes, "roms/Disk.FDS", "Nintendo - Family Computer Disk System"},
        {System::Nes, "roms/Cart.nes", "Nintendo - Nintendo Entertainment System"},
        {System::MegaDrive, "roms/S.md", "Sega - Mega Drive - Genesis"},
        {System::PcEngine, "roms/P.pce", "NEC - PC Engine - TurboGrafx 16"},
        {System::SegaSaturn, "roms/S.cue", "Sega - Saturn"},
        {System::Unknown, "roms/X.gbc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(thumbnail_system_name(game(c.system, "T", c.path)), c.expected) << c.path;
}

TEST(PercentEncode, Bytes) {
    // Encoding works on UTF-8 bytes, so "é" becomes two escapes, C3 and A9.
    EXPECT_EQ(percent_encode("Pokémon"), "Pok%C3%A9mon");
    EXPECT_EQ(percent_encode("A-B_C.D~E"), "A-B_C.D~E");
    EXPECT_EQ(percent_encode("a b,(c)/%"), "a%20b%2C%28c%29%2F%25");
}

TEST(CoverSources, FirstAddresses) {
    const RomEntry tetris = game(System::GameBoy, "Tetris", "roms/t/Tetris.gb");
    const LibretroCoverSource libretro;
    const GithubCoverSource github;
    EXPECT_EQ(libretro.id(), "libretro");
    EXPECT_EQ(github.id(), "libretro-github");
    const std::vector<CoverUrl> a = libretro.urls(tetris);
    const std::vector<CoverUrl> b = github.urls(tetris);
    ASSERT_EQ(a.size(), thumbnail_title_candidates("Tetris").size());
    ASSERT_EQ(b.size(), a.size());
    EXPECT_EQ(a[0], (CoverUrl{std::string(THUMBNAIL_SERVER_BASE) + "/Nintendo%20-%20Game%20Boy/Named_Boxarts/Tetris.png",
                              "libretro"}));
    // The repository name uses underscores for spaces where the server path uses %20. The file
    // name is the same in both.
    EXPECT_EQ(b[0], (CoverUrl{std::string(THUMBNAIL_REPOS_BASE) +
                                  "/libretro-thumbnails/Nintendo_-_Game_Boy/master/Named_Boxarts/Tetris.png",
                              "libretro-github"}));
    EXPECT_EQ(a[1].url, std::string(THUMBNAIL_SERVER_BASE) + "/Nintendo%20-%20Game%20Boy/Named_Boxarts/Tetris%20%28USA%29.png");
}

TEST(CoverSources, BaseIsAParameterAndTitlesStayInOneSegment) {
    const RomEntry g = game(System::Nes, "../../etc/passwd", "roms/x/a.nes");
    // The slashes in the title become underscores before encoding, so the result is a single file
    // name, and the dots no longer form path steps.
    const std::vector<CoverUrl> urls = LibretroCoverSource("http://127.0.0.1:9").urls(g);
    ASSERT_FALSE(urls.empty());
    EXPECT_EQ(urls[0].url, "http://127.0.0.1:9/Nintendo%20-%20Nintendo%20Entertainment%20System/Named_Boxarts/.._.._etc_passwd.png");
}

// Either missing half is enough: an unknown system has no folder, a blank title no candidates.
TEST(CoverSources, NoAddressForUnknownOrBlank) {
    EXPECT_TRUE(libretro_cover_urls(game(System::Unknown, "Tetris")).empty());
    EXPECT_TRUE(github_cover_urls(game(System::Unknown, "Tetris")).empty());
    EXPECT_TRUE(libretro_cover_urls(game(System::Snes, "   ")).empty());
    EXPECT_TRUE(github_cover_urls(game(System::Snes, "")).empty());
}

}  // namespace
}  // namespace velmoria::artwork
