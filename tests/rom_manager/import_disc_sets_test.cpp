/*
 * Covers the import of discs tagged "(Disc N of M)", which end up as one library entry per title
 * and system, backed by a playlist.m3u in the set's folder. Most tests build small discs in a
 * temporary folder, run them through ImportCall, then compare the returned summary, the Library
 * and the files on disk. The Library and data folder outlive a single run, which is how later
 * discs meet a set stored earlier. The cancel and full-disk tests steer a run midway through
 * hooks, which have to be cleared before other tests import. Two tests call the playlist and title
 * helpers directly.
 */
#include <gtest/gtest.h>

#include "import_fixtures.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/import_summary.hpp"
#include "rom_manager/storage.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using namespace velmoria::import_testing;
using velmoria::test_support::read_file;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// The pointer refers into lib.roms, so it holds only until that vector changes; callers look
// entries up after the import has returned. Null means no entry has the id.
const RomEntry* entry_with_id(const Library& lib, const std::string& id) {
    for (const auto& e : lib.roms)
        if (e.id == id) return &e;
    return nullptr;
}

TEST(DiscSets, TwoDiscsInOneImport) {
    DataFolder data;
    TempDir src;
    const fs::path d2 = make_disc(src.path(), "Game (Disc 2 of 2)", 2);
    const fs::path d1 = make_disc(src.path(), "Game (Disc 1 of 2)", 1);
    Library lib;
    ImportCall call;
    // Disc 2 is passed first, yet the playlist checked below starts with disc 1: the order comes
    // from the tag numbers and not from the inputs.
    const ImportSummary s = call.run({d2, d1}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_FALSE(s.notice);
    EXPECT_EQ(s.skipped, 0u);
    const std::string id = disc_set_id(System::PlayStation, "Game");
    const fs::path set = data / "roms" / id;
    EXPECT_EQ(read_file(set / "playlist.m3u"), "disc-1/Game (Disc 1 of 2).cue\ndisc-2/Game (Disc 2 of 2).cue\n");
    // The whole tree is compared, so a leftover temporary file in the set's folder would fail the
    // test as surely as a missing disc.
    EXPECT_EQ(tree(set), (std::vector<std::string>{"disc-1/", "disc-1/Game (Disc 1 of 2).bin",
                                                   "disc-1/Game (Disc 1 of 2).cue", "disc-2/",
                                                   "disc-2/Game (Disc 2 of 2).bin", "disc-2/Game (Disc 2 of 2).cue",
                                                   "playlist.m3u"}));
    ASSERT_EQ(lib.roms.size(), 1u);
    const RomEntry& e = lib.roms[0];
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.title, "Game");
    // The entry points at the playlist and not at a cue sheet; later runs find the set's earlier
    // discs through that file.
    EXPECT_EQ(e.path, set / "playlist.m3u");
    EXPECT_EQ(e.system, System::PlayStation);
    EXPECT_EQ(e.multi_disc, (MultiDiscInfo{2, {1, 2}}));
    // A set carries no content hash, while a single untagged disc does (see
    // UntaggedDiscIsASingleGame).
    EXPECT_FALSE(e.content_hash);
    bool reported = false;
    // One matching report among all of them is enough. 0.75 has an exact binary form, so comparing
    // the float with == is reliable here.
    for (const auto& p : call.reports)
        if (p == ImportProgress{"Importing multi-disc set", "Game", 0.75f, false}) reported = true;
    EXPECT_TRUE(reported);
}

// Walks one set through its life: 1/3, 2/3, complete, duplicate, a disc lost, a disc restored.
// Each step uses a new ImportCall, so only lib and data carry state from one run to the next.
TEST(DiscSets, LaterDiscsMergeWithThePlaylist) {
    DataFolder data;
    TempDir src;
    Library lib;
    const fs::path d1 = make_disc(src / "one", "Quest (Disc 1 of 3)", 1);
    ImportSummary s = ImportCall().run({d1}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.notice, "Multi-disc set incomplete: Discs 1/3 \u2014 missing 2, 3");

    const fs::path d2 = make_disc(src / "two", "Quest (Disc 2 of 3)", 2);
    s = ImportCall().run({d2}, lib, data.path());
    // A run that extends a stored set still counts one game, although the library keeps a single
    // entry for it.
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.notice, "Multi-disc set incomplete: Discs 2/3 \u2014 missing 3");

    const fs::path d3 = make_disc(src / "three", "Quest (Disc 3 of 3)", 3);
    s = ImportCall().run({d3}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_FALSE(s.notice);
    const std::string id = disc_set_id(System::PlayStation, "Quest");
    EXPECT_EQ(read_file(data / "roms" / id / "playlist.m3u"),
              "disc-1/Quest (Disc 1 of 3).cue\ndisc-2/Quest (Disc 2 of 3).cue\ndisc-3/Quest (Disc 3 of 3).cue\n");
    ASSERT_EQ(lib.roms.size(), 1u);
    // The total comes first, then the disc numbers present.
    EXPECT_EQ(lib.roms[0].multi_disc, (MultiDiscInfo{3, {1, 2, 3}}));

    // The same disc again: a duplicate, the set unchanged.
    s = ImportCall().run({d3}, lib, data.path());
    EXPECT_EQ(s.duplicates, 1u);
    EXPECT_EQ(s.games, 0u);
    EXPECT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(describe_import_summary(s), "Imported 1 duplicate");

    // A deleted disc is dropped from the playlist and taken again when it comes back.
    fs::remove_all(data / "roms" / id / "disc-2");
    // Same stem and seed as the first disc 1, so the bytes are identical and the run counts a
    // duplicate. It still checks the stored discs again: disc 2's folder is gone, so the playlist
    // shrinks to discs 1 and 3 and the notice says 2/3.
    const fs::path d1b = make_disc(src / "again", "Quest (Disc 1 of 3)", 1);
    s = ImportCall().run({d1b}, lib, data.path());
    EXPECT_EQ(s.duplicates, 1u);
    EXPECT_EQ(s.notice, "Multi-disc set incomplete: Discs 2/3 \u2014 missing 2");
    EXPECT_EQ(read_file(data / "roms" / id / "playlist.m3u"),
              "disc-1/Quest (Disc 1 of 3).cue\ndisc-3/Quest (Disc 3 of 3).cue\n");
    // The source that was imported before now counts as a game and not as a duplicate, because its
    // stored copy no longer exists.
    s = ImportCall().run({d2}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_FALSE(s.notice);
}

TEST(DiscSets, SingleTaggedDiscWithoutTotal) {
    DataFolder data;
    TempDir src;
    Library lib;
    const ImportSummary s = ImportCall().run({make_disc(src.path(), "Solo (Disc 1)", 1)}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    // Without "of M" the missing numbers can't be listed, so the notice asks for matching discs
    // instead. The notice is not part of the text from describe_import_summary.
    EXPECT_EQ(s.notice, "Disc 1 imported \u2014 drop matching discs to complete the set");
    EXPECT_EQ(describe_import_summary(s), "Imported 1 game");
}

TEST(DiscSets, GroupingIgnoresCaseAndSpacingButNotTheSystem) {
    DataFolder data;
    TempDir src;
    Library lib;
    const fs::path a = make_disc(src / "a", "Big  GAME (Disc 1 of 2)", 1);
    const fs::path b = make_disc(src / "b", "big game (Disc 2 of 2)", 2);
    const fs::path c = make_disc(src / "c", "Big Game (Disc 1 of 2)", 3, "SEGA SEGASATURN");
    // Disc 1 of the same PlayStation title with another seed, so its bytes differ from those of
    // `a`. It is a duplicate all the same, since that disc number is already filled in the group.
    const fs::path dup = make_disc(src / "d", "Big Game (Disc 1 of 2)", 4);
    const ImportSummary s = ImportCall().run({a, b, c, dup}, lib, data.path());
    // Four inputs give two sets: PlayStation with discs 1 and 2, Saturn with disc 1. The fourth
    // input is the duplicate.
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.duplicates, 1u);
    const RomEntry* ps = entry_with_id(lib, disc_set_id(System::PlayStation, "Big GAME"));
    const RomEntry* sat = entry_with_id(lib, disc_set_id(System::SegaSaturn, "Big Game"));
    ASSERT_TRUE(ps && sat);
    // The title keeps the capitals of `a` but collapses its double space; the cue names in the
    // playlist below keep the source spelling.
    EXPECT_EQ(ps->title, "Big GAME");
    EXPECT_EQ(ps->multi_disc, (MultiDiscInfo{2, {1, 2}}));
    EXPECT_EQ(sat->multi_disc, (MultiDiscInfo{2, {1}}));
    EXPECT_EQ(read_file(ps->path), "disc-1/Big  GAME (Disc 1 of 2).cue\ndisc-2/big game (Disc 2 of 2).cue\n");
    // The Saturn set is the later group and incomplete.
    EXPECT_EQ(s.notice, "Multi-disc set incomplete: Discs 1/2 \u2014 missing 2");
}

TEST(DiscSets, UntaggedDiscIsASingleGame) {
    DataFolder data;
    TempDir src;
    Library lib;
    const ImportSummary s = ImportCall().run({make_disc(src.path(), "Plain", 1)}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_FALSE(lib.roms[0].multi_disc);
    EXPECT_TRUE(lib.roms[0].content_hash);
}

// One table drives both the line check and the playlist reader, so the two can't drift apart
// unnoticed.
TEST(DiscSets, PlaylistLines) {
    struct Case {
        std::string line;
        bool plain;
    };
    // A plain line is a relative path with forward slashes and no "." or ".." part. A doubled
    // slash inside it passes; a leading slash, a drive letter or a backslash does not. The Windows
    // forms are refused on whatever platform the test runs.
    const std::vector<Case> cases = {
        {"disc-1/Game (Disc 1 of 2).cue", true},
        {"a.cue", true},
        {"disc-1//a.cue", true},
        {"../other.cue", false},
        {"disc-1/../../x.cue", false},
        {"./disc-1/a.cue", false},
        {"disc-1/./a.cue", false},
        {"C:\\games\\x.cue", false},
        {"C:games/x.cue", false},
        {"c:/x.cue", false},
        {"/abs/x.cue", false},
        {"//server/share/x.cue", false},
        {"\\\\server\\share\\x.cue", false},
        {"disc-1\\x.cue", false},
        {"..", false},
        {".", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_disc_line(c.line), c.plain) << c.line;

    TempDir dir;
    // Mixes a comment, a blank line, padding, CRLF endings and a last line without a newline. Two
    // paths remain, each joined to the playlist's own folder.
    write_file(dir / "p.m3u", "# comment\r\n\r\n  disc-1/a.cue  \r\ndisc-2/b.cue");
    auto read = read_playlist_paths(dir / "p.m3u");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<fs::path>{dir / "disc-1/a.cue", dir / "disc-2/b.cue"}));
    for (const Case& c : cases) {
        if (c.plain) continue;
        // The bad line follows a good one, which shows that a single bad line fails the whole
        // read; the good path is not returned on its own.
        write_file(dir / "bad.m3u", "disc-1/a.cue\n" + c.line + "\n");
        auto bad = read_playlist_paths(dir / "bad.m3u");
        ASSERT_FALSE(bad) << c.line;
        EXPECT_EQ(bad.error().message, "invalid disc path");
    }
    EXPECT_EQ(read_playlist_paths(dir / "none.m3u").error().kind, IoErrorKind::NotFound);

    // The "set" folder was never created, so the text is worked out from the paths alone.
    auto text = playlist_text(dir / "set", std::vector<fs::path>{dir / "set" / "disc-1" / "a.cue"});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "disc-1/a.cue\n");
    EXPECT_EQ(playlist_text(dir / "set", std::vector<fs::path>{dir / "other" / "a.cue"}).error().message,
              "prefix not found");
    // Writing follows the same rule as reading. A backslash would be refused when the playlist is
    // read back, and a newline in a name would split one disc into two lines, "a" and "b.cue".
    EXPECT_EQ(playlist_text(dir / "set", std::vector<fs::path>{dir / "set" / "disc-1" / "a\\b.cue"}).error().message,
              "invalid disc path");
    EXPECT_EQ(playlist_text(dir / "set", std::vector<fs::path>{dir / "set" / "a\nb.cue"}).error().message,
              "invalid disc path");
}

TEST(DiscSets, InvalidPreviousPlaylistStopsTheGroup) {
    for (const std::string line : {"C:\\games\\x.cue", "../other.cue"}) {
        DataFolder data;
        TempDir src;
        Library lib;
        ImportCall().run({make_disc(src / "a", "Saga (Disc 1 of 2)", 1)}, lib, data.path());
        ASSERT_EQ(lib.roms.size(), 1u);
        // Damages the stored playlist through the entry's own path: the first line stays valid,
        // the second does not.
        write_file(lib.roms[0].path, "disc-1/Saga (Disc 1 of 2).cue\n" + line + "\n");
        // Both snapshots are taken after the playlist was overwritten, so the comparisons below
        // measure the second run alone: disc 2 is not stored and the entry keeps its old state.
        const Library before = lib;
        const auto tree_before = tree(data.path());
        const ImportSummary s = ImportCall().run({make_disc(src / "b", "Saga (Disc 2 of 2)", 2)}, lib, data.path());
        EXPECT_EQ(s.notice, "Could not read the previous playlist: invalid disc path");
        EXPECT_EQ(s.skipped, 1u);
        EXPECT_EQ(s.games, 0u);
        EXPECT_EQ(lib, before);
        EXPECT_EQ(tree(data.path()), tree_before);
    }
}

// The copy hook gets no cancel flag as an argument, so the test lends it one through this pointer.
// Null leaves the hook without effect.
std::atomic<bool>* disc_cancel = nullptr;
// Raises the flag once a file is being written into a "disc-2" folder, so disc 1 is already stored
// by then.
int cancel_at_disc_two(const fs::path& target, uint64_t) {
    if (disc_cancel && target.parent_path().filename() == "disc-2") *disc_cancel = true;
    return 0;
}

TEST(DiscSets, CancelDuringTheSecondDiscKeepsTheFirst) {
    DataFolder data;
    TempDir src;
    Library lib;
    std::vector<fs::path> discs;
    for (int n = 1; n <= 3; ++n)
        discs.push_back(make_disc(src.path(), "Trio (Disc " + std::to_string(n) + " of 3)", n));
    // The call needs a name here because the hook keeps the address of its cancel flag for the
    // whole run.
    ImportCall call;
    disc_cancel = &call.cancel;
    set_copy_chunk_hook(cancel_at_disc_two);
    const ImportSummary s = call.run(discs, lib, data.path());
    // Cleared before the first assertion, since a failed ASSERT returns at once and would leave
    // the pointer aimed at a dead local.
    set_copy_chunk_hook(nullptr);
    disc_cancel = nullptr;
    EXPECT_TRUE(s.cancelled);
    // A cancelled run gives no "incomplete" notice, and the discs it did not finish are not
    // counted as skipped.
    EXPECT_FALSE(s.notice);
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 0u);
    EXPECT_TRUE(s.messages.empty());
    const std::string id = disc_set_id(System::PlayStation, "Trio");
    EXPECT_EQ(read_file(data / "roms" / id / "playlist.m3u"), "disc-1/Trio (Disc 1 of 3).cue\n");
    // Nothing of disc 2 remains, not even its folder, although its copy had begun.
    EXPECT_EQ(tree(data / "roms" / id), (std::vector<std::string>{"disc-1/", "disc-1/Trio (Disc 1 of 3).bin",
                                                                  "disc-1/Trio (Disc 1 of 3).cue", "playlist.m3u"}));
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].multi_disc, (MultiDiscInfo{3, {1}}));
}

// A run stopped for lack of room counts every disc it did not store, of the set it was in
// and of the sets after it, as well as the single games.
TEST(DiscSets, AFullDiskStopCountsEveryDiscNotStored) {
    DataFolder data;
    TempDir src;
    std::vector<fs::path> inputs;
    for (const char* title : {"Alpha", "Beta"})
        for (int n = 1; n <= 3; ++n)
            inputs.push_back(make_disc(src / title, std::string(title) + " (Disc " + std::to_string(n) + " of 3)", n));
    write_file(src / "single.nes", nes_rom(9));
    inputs.push_back(src / "single.nes");
    Library lib;
    ImportSummary s;
    {
        // The first free-space query reports ample room and the later ones report zero. The inner
        // block ends the hook before the checks.
        RoomForCopies room(1);
        s = ImportCall().run(inputs, lib, data.path());
    }
    // Only Alpha's disc 1 is stored, of seven inputs: 7 - 1 = 6 skipped.
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 6u);  // five discs and the single game
    ASSERT_FALSE(s.messages.empty());
    EXPECT_EQ(s.messages.front(), std::string(DISK_NEARLY_FULL_STOP) + "0 B left, kept for saving the library");
    EXPECT_TRUE(s.stopped_by_disk);
    ASSERT_EQ(lib.roms.size(), 1u);
    ASSERT_TRUE(lib.roms[0].multi_disc);
    EXPECT_EQ(lib.roms[0].multi_disc->present, std::vector<uint32_t>{1});
}

TEST(DiscSets, TitlesAndIds) {
    EXPECT_EQ(cleaned_disc_title("Game (Disc 1 of 2)"), "Game");
    // Only the disc tag goes: the region "(USA)" stays and the double space becomes one.
    EXPECT_EQ(cleaned_disc_title("Final  Fantasy VII (USA) (Disc 2)"), "Final Fantasy VII (USA)");
    // Without the closing bracket it is no tag, so the title stays whole.
    EXPECT_EQ(cleaned_disc_title("Broken (Disc 1"), "Broken (Disc 1");
    EXPECT_EQ(cleaned_disc_title("A (CD 3 of 3) B"), "A B");
    // The id depends on the system, but not on letter case or outer spaces in the title.
    EXPECT_NE(disc_set_id(System::PlayStation, "Game"), disc_set_id(System::SegaSaturn, "Game"));
    EXPECT_EQ(disc_set_id(System::PlayStation, "Game"), disc_set_id(System::PlayStation, "  GAME "));
}

}  // namespace
