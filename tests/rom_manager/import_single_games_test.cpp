/*
 * Runs the import of single games, discs and BIOS files against scratch folders and checks what
 * the library lists, what lies on disk and what the summary counts and says. Most tests write
 * source files, pass them through ImportCall::run with a Library and a data folder, then compare
 * the three views; some repeat the run with the same Library, since duplicates and restores depend
 * on what an earlier run stored. Cancellation and copy failures are injected through the progress
 * callback or the copy chunk hook. That hook and the variables behind it are shared by the whole
 * process, so they have to be put back before another test copies files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "import_fixtures.hpp"
#include "paths.hpp"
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

// Gives the id an import is expected to assign to a source file. It depends on the path alone, so
// the tests can name the folder under "roms" before anything has been stored there.
std::string id_of(const fs::path& p) { return id_text(stable_id(p)); }

TEST(SingleGames, SameFileTwiceIsADuplicate) {
    DataFolder data;
    TempDir src;
    write_file(src / "Zelda.nes", nes_rom(1));
    Library lib;
    ImportSummary s = ImportCall().run({src / "Zelda.nes"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    ASSERT_EQ(lib.roms.size(), 1u);
    const RomEntry first = lib.roms[0];
    EXPECT_EQ(first.id, id_of(src / "Zelda.nes"));
    EXPECT_EQ(first.path, data / "roms" / first.id / "Zelda.nes");
    EXPECT_EQ(read_file(first.path), nes_rom(1));
    EXPECT_EQ(describe_import_summary(s), "Imported 1 game");

    // Keeps the same library and data folder, so this run meets the entry made by the first one.
    s = ImportCall().run({src / "Zelda.nes"}, lib, data.path());
    EXPECT_EQ(s.duplicates, 1u);
    EXPECT_EQ(s.games, 0u);
    // Compares whole entries, so a duplicate that altered any compared field of the stored game
    // would fail here even though the count stayed at one.
    EXPECT_EQ(lib.roms.entries(), std::vector<RomEntry>{first});

    // The same content from another path is found by its fingerprint.
    write_file(src / "copy" / "Zelda (copy).nes", nes_rom(1));
    s = ImportCall().run({src / "copy" / "Zelda (copy).nes"}, lib, data.path());
    EXPECT_EQ(s.duplicates, 1u);
    EXPECT_EQ(lib.roms.size(), 1u);
    // The copy's path would give an id of its own. A folder under that id would mean the file was
    // stored before the duplicate was noticed.
    EXPECT_FALSE(fs::exists(data / "roms" / id_of(src / "copy" / "Zelda (copy).nes")));
}

// Within one run the copies share their flushes; the checks of later files still see the
// earlier ones, and a game whose file cannot take its name is not left in the library.
TEST(SingleGames, OneRunSeesItsOwnWaitingCopies) {
    DataFolder data;
    TempDir src;
    write_file(src / "A.nes", nes_rom(1));
    write_file(src / "B.nes", nes_rom(1));
    write_file(src / "C.nes", nes_rom(2));
    write_file(src / "D.nes", nes_rom(3));
    // Makes "D.nes" a folder with a file in it, at the very path where the imported D.nes has to
    // end up. A regular file cannot replace it, so this game fails late, at its final name.
    write_file(data / "roms" / id_of(src / "D.nes") / "D.nes" / "inside", "a folder in the way");
    Library lib;
    const ImportSummary s =
        ImportCall().run({src / "A.nes", src / "B.nes", src / "A.nes", src / "C.nes", src / "D.nes"}, lib, data.path());
    // The five inputs split into A and C as games, B and the second A as duplicates, and D as
    // skipped: 2 + 2 + 1.
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.duplicates, 2u);
    // An entry whose copy is still waiting for its final name must count as present. If it were
    // taken for a missing file, B or the second A would show up here as restored.
    EXPECT_EQ(s.restored, 0u);
    EXPECT_EQ(s.skipped, 1u);
    ASSERT_EQ(lib.roms.size(), 2u);
    EXPECT_EQ(lib.roms[0].path, data / "roms" / id_of(src / "A.nes") / "A.nes");
    EXPECT_EQ(lib.roms[1].path, data / "roms" / id_of(src / "C.nes") / "C.nes");
    for (const RomEntry& game : lib.roms) EXPECT_TRUE(fs::is_regular_file(game.path)) << game.path;
    for (const auto& e : fs::recursive_directory_iterator(data / "roms"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(SingleGames, MissingFileIsRestored) {
    DataFolder data;
    TempDir src;
    write_file(src / "Metroid.nes", nes_rom(2));
    Library lib;
    ImportCall().run({src / "Metroid.nes"}, lib, data.path());
    ASSERT_EQ(lib.roms.size(), 1u);
    // The edited fields tell a restore from a fresh import: a new entry would come back with
    // neither this title nor this time.
    lib.roms.update(0, [](RomEntry& e) {
        e.title = "Metroid (edited)";
        e.last_played = 1234;
    });
    const fs::path stored = lib.roms[0].path;
    // Removes the file but leaves its folder, so the entry stays listed while its path leads
    // nowhere.
    fs::remove(stored);

    const ImportSummary s = ImportCall().run({src / "Metroid.nes"}, lib, data.path());
    EXPECT_EQ(s.restored, 1u);
    EXPECT_EQ(s.games, 0u);
    EXPECT_EQ(describe_import_summary(s), "Restored 1 game file");
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].path, stored);
    EXPECT_EQ(read_file(stored), nes_rom(2));
    EXPECT_EQ(lib.roms[0].title, "Metroid (edited)");
    EXPECT_EQ(lib.roms[0].last_played, 1234u);
}

TEST(SingleGames, MissingFileFoundByContentFromAnotherPath) {
    DataFolder data;
    TempDir src;
    write_file(src / "a" / "Kirby.gb", gb_rom(3));
    Library lib;
    ImportCall().run({src / "a" / "Kirby.gb"}, lib, data.path());
    ASSERT_EQ(lib.roms.size(), 1u);
    const std::string old_id = lib.roms[0].id;
    // Takes the whole folder away, so the restore has to create it again as well as the file.
    fs::remove_all(data / "roms" / old_id);
    write_file(src / "b" / "Kirby.gb", gb_rom(3));
    const ImportSummary s = ImportCall().run({src / "b" / "Kirby.gb"}, lib, data.path());
    EXPECT_EQ(s.restored, 1u);
    ASSERT_EQ(lib.roms.size(), 1u);
    // The new source path has a different stable id. The entry keeps the old one because the match
    // was made by content, and the file returns to the folder of that old id.
    EXPECT_EQ(lib.roms[0].id, old_id);
    EXPECT_EQ(lib.roms[0].path, data / "roms" / old_id / "Kirby.gb");
    EXPECT_TRUE(fs::is_regular_file(lib.roms[0].path));
}

TEST(SingleGames, SameIdOtherContentTakesTheContentHashAsId) {
    DataFolder data;
    TempDir src;
    write_file(src / "Game.nes", nes_rom(4));
    Library lib;
    ImportCall().run({src / "Game.nes"}, lib, data.path());
    // Overwrites the same path with other bytes. The stable id is therefore the one already taken
    // by the first entry, while the fingerprint matches nothing in the library.
    write_file(src / "Game.nes", nes_rom(5));
    const ImportSummary s = ImportCall().run({src / "Game.nes"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    ASSERT_EQ(lib.roms.size(), 2u);
    EXPECT_EQ(lib.roms[0].id, id_of(src / "Game.nes"));
    EXPECT_EQ(lib.roms[1].id, *lib.roms[1].content_hash);
    EXPECT_EQ(lib.roms[1].path, data / "roms" / *lib.roms[1].content_hash / "Game.nes");
    EXPECT_EQ(read_file(lib.roms[1].path), nes_rom(5));
    // The first game's file must survive: storing the second one under the shared id would have
    // put it at the same path, roms/id/Game.nes.
    EXPECT_EQ(read_file(lib.roms[0].path), nes_rom(4));
}

TEST(SingleGames, HeaderCheckFailure) {
    DataFolder data;
    TempDir src;
    std::string bad = gb_rom(6);
    // In a Game Boy header this byte is the checksum over the header bytes before it. Raising it
    // by one leaves the rest of the image intact, so the mismatch is the sole reason for the
    // rejection.
    bad[0x14D] = static_cast<char>(bad[0x14D] + 1);
    write_file(src / "Bad.gb", bad);
    write_file(src / "notes.txt", "hello");
    Library lib;
    const ImportSummary s = ImportCall().run({src / "Bad.gb", src / "notes.txt"}, lib, data.path());
    EXPECT_EQ(s.skipped, 2u);
    // A file with a game extension that fails its check is named, while a file of no known type
    // goes into a counted line. The summary text below quotes the first message and reduces the
    // other to "(and 1 more)".
    EXPECT_EQ(s.messages, (std::vector<std::string>{"Bad.gb is not a Game Boy game file", "1 file is not a game file"}));
    EXPECT_EQ(describe_import_summary(s), "Skipped 2 files. Bad.gb is not a Game Boy game file (and 1 more)");
    EXPECT_TRUE(lib.roms.empty());
    // Rejected files must not leave even an empty "roms" folder behind.
    EXPECT_FALSE(fs::exists(data / "roms"));
}

TEST(SingleGames, BiosFilesGoToTheBiosFolderOnce) {
    DataFolder data;
    TempDir src;
    write_file(src / "SCPH1001.BIN", std::string(512 * 1024, '\x42'));
    Library lib;
    ImportSummary s = ImportCall().run({src / "SCPH1001.BIN"}, lib, data.path());
    EXPECT_EQ(s.bios_files, 1u);
    ASSERT_EQ(lib.bios_files.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(lib.bios_files[0]));
    EXPECT_EQ(lib.bios_files[0].parent_path(), data / "bios");
    EXPECT_EQ(describe_import_summary(s), "Imported 1 BIOS file");
    s = ImportCall().run({src / "SCPH1001.BIN"}, lib, data.path());
    EXPECT_EQ(s.bios_files, 0u);
    // A BIOS file that is already held is counted as skipped, and the library's list of games
    // stays empty in both runs.
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_TRUE(lib.roms.empty());
}

TEST(SingleGames, CompanionFilesComeWithTheirSheet) {
    DataFolder data;
    TempDir src;
    const fs::path folder = src / "discs";
    make_disc(folder, "Game", 1);  // Game.cue + Game.bin
    write_file(folder / "Game (Track 2).bin", std::string(4096, '\1'));
    write_file(folder / "Other.cue", "FILE \"listed.BIN\" BINARY\n  TRACK 01 MODE1/2352\n");
    write_file(folder / "LISTED.bin", std::string(4096, '\2'));
    write_file(folder / "Broken.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    std::string md(4096, '\0');
    md.replace(0x100, 4, "SEGA");
    // A .bin that belongs to no sheet has to stand as a game itself. The text at 0x100 lets it be
    // identified, so it appears as "Sonic:MegaDrive" rather than being dropped as a track.
    write_file(folder / "Sonic.bin", md);
    write_file(folder / "Disc.mds", "mds");
    write_file(folder / "Disc.mdf", std::string(4096, '\3'));
    write_file(folder / "Disc (Track 1).mdf", std::string(4096, '\4'));

    Library lib;
    const ImportSummary s = ImportCall().run({folder}, lib, data.path());
    std::vector<std::string> titles;
    for (const auto& e : lib.roms) titles.push_back(e.title + ":" + std::string(system_variant_name(e.system)));
    // Sorted because a directory listing has no guaranteed order, so the order of the entries is
    // not something to rely on.
    std::sort(titles.begin(), titles.end());
    // Other.cue names its track in another letter case and still finds it.
    EXPECT_EQ(titles, (std::vector<std::string>{"Disc:SegaSaturn", "Game:PlayStation", "Other:PlayStation",
                                                "Sonic:MegaDrive"}));
    // Of the ten files in the folder, four become games and one is skipped. The other five,
    // Game.bin, its Track 2, LISTED.bin and the two .mdf files, appear in neither count.
    EXPECT_EQ(s.games, 4u);
    // Broken.cue's track is missing: it fails at its fingerprint, which is counted; the
    // companion files never are.
    EXPECT_EQ(s.skipped, 1u);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_TRUE(s.messages[0].starts_with("Broken.cue: ")) << s.messages[0];
}

TEST(SingleGames, NkitImageLeavesItsNotice) {
    DataFolder data;
    TempDir src;
    std::string gc(64 * 1024, '\0');
    // The rest of the image is zeros, so these four bytes are what the expected GameCube system
    // rests on. The length is passed explicitly, which copies exactly four bytes.
    gc.replace(0x1C, 4, "\xC2\x33\x9F\x3D");
    write_file(src / "Game.nkit.iso", gc);
    Library lib;
    const ImportSummary s = ImportCall().run({src / "Game.nkit.iso"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.notice, std::string(NKIT_NOTICE));
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].system, System::GameCube);
    // The notice travels in its own field: the summary text reads like that of an ordinary import.
    EXPECT_EQ(describe_import_summary(s), "Imported 1 game");
}

TEST(SingleGames, CancelWhileHashingCountsNothing) {
    DataFolder data;
    TempDir src;
    write_file(src / "a.nes", nes_rom(1));
    write_file(src / "big.nes", nes_rom(2, 3 * 1024 * 1024));
    Library lib;
    ImportCall call;
    call.on_report = [](const ImportProgress& p, std::atomic<bool>& cancel) {
        // Waits for the second file, so a.nes is already through when the flag is set. The detail
        // is matched by its beginning because more text may follow the file name.
        if (p.label == "Hashing ROM" && p.detail.starts_with("big.nes")) cancel = true;
    };
    const ImportSummary s = call.run({src / "a.nes", src / "big.nes"}, lib, data.path());
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.games, 1u);
    // The interrupted file is neither a game nor a skipped file, and it leaves no message. Without
    // this, stopping a run would look like a failure of the file being read.
    EXPECT_EQ(s.skipped, 0u);
    EXPECT_TRUE(s.messages.empty());
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].title, "a");
    EXPECT_EQ(tree(data / "roms"), (std::vector<std::string>{lib.roms[0].id + "/", lib.roms[0].id + "/a.nes"}));
}

// The hook is a plain function with no argument for context, so the flag it should set has to be
// reached through this global. Null means there is no run to cancel.
std::atomic<bool>* chunk_cancel = nullptr;
int cancel_on_first_chunk(const fs::path&, uint64_t) {
    if (chunk_cancel) *chunk_cancel = true;
    // Zero lets the chunk go ahead, so the run ends through the cancel flag and not through a copy
    // error.
    return 0;
}

TEST(SingleGames, CancelWhileCopyingLeavesNoTemporaryFile) {
    DataFolder data;
    TempDir src;
    write_file(src / "big.nes", nes_rom(3, 3 * 1024 * 1024));
    Library lib;
    ImportCall call;
    // Points into the local call object, so it must be set before the run and cleared before that
    // object goes out of scope.
    chunk_cancel = &call.cancel;
    set_copy_chunk_hook(cancel_on_first_chunk);
    const ImportSummary s = call.run({src / "big.nes"}, lib, data.path());
    set_copy_chunk_hook(nullptr);
    chunk_cancel = nullptr;
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.games + s.skipped, 0u);
    EXPECT_TRUE(lib.roms.empty());
    EXPECT_EQ(tree(data / "roms"), std::vector<std::string>{});
}

// Copies into the names listed fail with the errno; every copy tried is noted.
std::map<std::string, int> failing_copies;
// Names in the order the hook saw them. The list also shows which games were never reached, which
// the summary counts alone cannot tell.
std::vector<std::string> tried_copies;
// Looks up the final name of the target. A listed name returns its errno and fails the copy; any
// other returns 0 and the copy proceeds.
int fail_listed_copies(const fs::path& target, uint64_t) {
    tried_copies.push_back(target.filename().string());
    auto found = failing_copies.find(target.filename().string());
    return found == failing_copies.end() ? 0 : found->second;
}

// Installs the failing hook for the length of a scope. Use one at a time: the map and the hook are
// global, so the end of an inner object would disarm an outer one. An empty map makes it a plain
// recorder. The names tried remain readable after the scope ends, until the next object clears
// them.
struct FailingCopies {
    explicit FailingCopies(std::map<std::string, int> failing) {
        failing_copies = std::move(failing);
        tried_copies.clear();
        set_copy_chunk_hook(fail_listed_copies);
    }
    ~FailingCopies() {
        set_copy_chunk_hook(nullptr);
        failing_copies.clear();
    }
};

// "a.nes" to "e.nes", each of other bytes.
std::vector<fs::path> five_games(const TempDir& src) {
    std::vector<fs::path> games;
    for (int i = 0; i < 5; ++i) {
        games.push_back(src / (std::string(1, char('a' + i)) + ".nes"));
        // The seed differs per file, 10 for a.nes up to 14 for e.nes, so none of the five is taken
        // for a duplicate of another.
        write_file(games.back(), nes_rom(10 + i));
    }
    return games;
}

TEST(SingleGames, AFullDiskStopsTheImportAndSaysWhy) {
    DataFolder data;
    TempDir src;
    std::vector<fs::path> inputs = five_games(src);
    write_file(src / "readme.txt", "hello");
    // Put first on purpose for the check of the messages: its line is due before the disk fills
    // up, yet the reason for the stop must still lead.
    inputs.insert(inputs.begin(), src / "readme.txt");
    Library lib;
    ImportSummary s;
    {
        // From the third game on, the disk is full.
        FailingCopies full({{"c.nes", ENOSPC}, {"d.nes", ENOSPC}, {"e.nes", ENOSPC}});
        s = ImportCall().run(inputs, lib, data.path());
        // The failed copy of c.nes ends the run at once. Were d.nes and e.nes tried, they would be
        // in this list, since the hook notes a name before it fails it.
        EXPECT_EQ(tried_copies, (std::vector<std::string>{"a.nes", "b.nes", "c.nes"}));
    }
    // A stop caused by the disk is kept apart from a cancel, which is why it has its own flag in
    // the summary.
    EXPECT_FALSE(s.cancelled);
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.skipped, 4u);  // the text file, the copy that failed and the two not tried
    const std::string why = std::string(DISK_FULL_STOP) + "No space left on device";
    EXPECT_EQ(s.messages, (std::vector<std::string>{why, "1 file is not a game file"}));
    // Why the run stopped leads.
    EXPECT_TRUE(s.stopped_by_disk);
    EXPECT_EQ(describe_import_summary(s), why + ". Imported 2 games, skipped 4 files. 1 file is not a game file");
    EXPECT_TRUE(import_fell_short(s));
    // Only what the library lists is on disk: no folder, no temporary file of the failed copy.
    ASSERT_EQ(lib.roms.size(), 2u);
    std::vector<std::string> listed;
    for (const RomEntry& e : lib.roms) {
        listed.push_back(e.id + "/");
        listed.push_back(e.id + "/" + e.path.filename().string());
    }
    std::sort(listed.begin(), listed.end());
    // Two games give four lines, a folder and a file for each, so anything left over from c.nes
    // would make the lists differ.
    EXPECT_EQ(tree(data / "roms"), listed);
}

// A file that grows between its fingerprint and its copy would be stored under the digest
// of other bytes: the copy hashes what it writes, and a file that changed is not kept.
TEST(SingleGames, AFileThatChangesWhileItIsImportedIsSkippedWithItsReason) {
    DataFolder data;
    TempDir src;
    write_file(src / "grow.nes", nes_rom(1, 256 * 1024));
    write_file(src / "same.nes", nes_rom(2));
    Library lib;
    ImportCall call;
    call.on_report = [&](const ImportProgress& p, std::atomic<bool>&) {
        // The label marks the point after the fingerprint and before the bytes are copied. Growing
        // the file here makes the copy's digest differ from the fingerprint taken of the first 256
        // KiB.
        if (p.label == "Copying into library" && p.detail == "grow.nes")
            write_file(src / "grow.nes", read_file(src / "grow.nes") + std::string(64 * 1024, '\x5a'));
    };
    const ImportSummary s = call.run({src / "grow.nes", src / "same.nes"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_EQ(s.messages, std::vector<std::string>{"1 file changed while it was imported"});
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].path.filename(), "same.nes");
    const std::atomic<bool> never{false};
    // Fingerprints the stored file afresh, so the entry's hash is checked against the bytes on
    // disk and not against the source.
    EXPECT_EQ(lib.roms[0].content_hash, fingerprint_game_files(lib.roms[0].path, nullptr, no_fingerprint_progress, never).value());
    EXPECT_EQ(tree(data / "roms"), (std::vector<std::string>{lib.roms[0].id + "/", lib.roms[0].id + "/same.nes"}));

    // Imported again once it holds still, it is stored with the digest of its bytes.
    const ImportSummary again = ImportCall().run({src / "grow.nes"}, lib, data.path());
    EXPECT_EQ(again.games, 1u);
    ASSERT_EQ(lib.roms.size(), 2u);
    // The source still carries the bytes added during the first run, so the stored copy has to be
    // the grown file.
    EXPECT_EQ(read_file(lib.roms[1].path), read_file(src / "grow.nes"));
    EXPECT_EQ(lib.roms[1].content_hash, fingerprint_game_files(lib.roms[1].path, nullptr, no_fingerprint_progress, never).value());
}

// The run keeps room for library.json: it stops before a copy that would leave the disk too
// full to list what was stored, and says why.
TEST(SingleGames, TheRunStopsWhileTheLibraryStillFits) {
    DataFolder data;
    TempDir src;
    const std::vector<fs::path> games = five_games(src);
    Library lib;
    ImportSummary s;
    {
        // Fails nothing and merely records which copies were tried.
        FailingCopies record({});
        RoomForCopies room(2);
        // The duplicate copies nothing and needs no room.
        s = ImportCall().run({games[0], games[1], games[0], games[2], games[3], games[4]}, lib, data.path());
        // c.nes is absent here, unlike on a full disk, where its copy is tried and fails. The room
        // is checked before the copy starts.
        EXPECT_EQ(tried_copies, (std::vector<std::string>{"a.nes", "b.nes"}));
    }
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.duplicates, 1u);
    EXPECT_EQ(s.skipped, 3u);  // the game that found no room and the two not tried
    // The disk is not full: the room left is kept for library.json.
    EXPECT_EQ(s.messages, std::vector<std::string>{std::string(DISK_NEARLY_FULL_STOP) + "0 B left, kept for saving the library"});
    EXPECT_EQ(describe_import_summary(s), std::string(DISK_NEARLY_FULL_STOP) + "0 B left, kept for saving the library" + ". Imported 2 games, 1 duplicate, skipped 3 files");
    ASSERT_EQ(lib.roms.size(), 2u);
    for (const RomEntry& e : lib.roms) EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
    // Two folders and the two files in them; the game that found no room has no folder.
    EXPECT_EQ(tree(data / "roms").size(), 4u);
}

TEST(SingleGames, ANameTooLongForTheDiskHasItsReason) {
    DataFolder data;
    TempDir src;
    write_file(src / "a.nes", nes_rom(1));
    write_file(src / "b.nes", nes_rom(2));
    Library lib;
    FailingCopies too_long({{"a.nes", ENAMETOOLONG}});
    const ImportSummary s = ImportCall().run({src / "a.nes", src / "b.nes"}, lib, data.path());
    // This error concerns one file, so the run carries on to b.nes. A full disk, by contrast, ends
    // the run.
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_EQ(s.messages, std::vector<std::string>{"1 file name is too long"});
}

TEST(SingleGames, RestoreIntoAnotherFolderIngests) {
    DataFolder data;
    TempDir src;
    write_file(src / "x.nes", nes_rom(7));
    const std::atomic<bool> never{false};
    const std::string hash = fingerprint_game_files(src / "x.nes", nullptr, no_fingerprint_progress, never).value();
    // The entry lists its file outside "roms", so the restore cannot simply put it back where it
    // was: it stores the file under the entry's id and moves the path there.
    RomList entries{RomEntry{"abc", "", data / "elsewhere" / "x.nes"}};
    ImportSummary s;
    restore_game_file(src / "x.nes", data.path(), entries, s, "abc", hash);
    EXPECT_EQ(s.restored, 1u);
    EXPECT_EQ(entries[0].path, data / "roms" / "abc" / "x.nes");
    EXPECT_EQ(entries[0].content_hash, hash);

    // The same summary is passed again, so its counts add up over both calls. The source does not
    // exist, and the hash passed in must not replace the good one in the entry.
    restore_game_file(src / "missing.nes", data.path(), entries, s, "abc", std::string(64, 'b'));
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_EQ(entries[0].content_hash, hash);

    // Bytes other than those fingerprinted are not restored, into the game's own folder or
    // another; the reason is in the summary.
    write_file(src / "y.nes", nes_rom(8));
    for (const fs::path& listed : {data / "roms" / "def" / "y.nes", data / "elsewhere" / "y.nes"}) {
        SCOPED_TRACE(listed);
        // A fresh list and summary in each round keep the counts at 0 and 1 for both places.
        RomList others{RomEntry{"def", "", listed}};
        ImportSummary changed;
        // Sixty-four times "c" is not the digest of y.nes, which stands in for a file that changed
        // after it was fingerprinted.
        restore_game_file(src / "y.nes", data.path(), others, changed, "def", std::string(64, 'c'));
        EXPECT_EQ(changed.restored, 0u);
        EXPECT_EQ(changed.skipped, 1u);
        EXPECT_EQ(changed.messages, std::vector<std::string>{"y.nes: " + std::string(CHANGED_WHILE_IMPORTED)});
        EXPECT_EQ(others[0].path, listed);
        EXPECT_FALSE(fs::exists(data / "roms" / "def"));
    }
}

TEST(SingleGames, SheetAndListingHelpers) {
    const IoResult<std::vector<std::string>> files = std::vector<std::string>{"Track 1.BIN", "sub/Track 2.bin"};
    EXPECT_TRUE(cue_references_file(files, "track 1.bin"));
    // The whole reference is compared, folder included: "sub/Track 2.bin" does not match the bare
    // file name. Letter case is ignored, as the line before shows.
    EXPECT_FALSE(cue_references_file(files, "Track 2.bin"));
    // A sheet that could not be read references nothing, so the error becomes false and the .bin
    // is not treated as its track.
    EXPECT_FALSE(cue_references_file(make_err(io_error(IoErrorKind::NotFound, "x")), "a.bin"));
    const std::vector<fs::path> listing = {"/d/readme.txt", "/d/Game.MDS"};
    // Matches Game.MDS although the case differs and the .mdf carries a "(Track 1)" suffix. These
    // paths need not exist, since the given listing is searched.
    EXPECT_TRUE(mdf_listed_by_mds("/d/game (Track 1).mdf", listing));
    EXPECT_FALSE(mdf_listed_by_mds("/d/other.mdf", listing));
    const RomList entries{RomEntry{"a"}, RomEntry{"b"}};
    // The result points into the list itself, so it is good only while the list lives and its
    // entries stay in place.
    EXPECT_EQ(next_entry_with_id(entries, "b"), &entries[1]);
    EXPECT_EQ(next_entry_with_id(entries, "c"), nullptr);
}

}  // namespace

namespace {

TEST(SingleGames, GdiTracksComeWithTheirSheet) {
    DataFolder data;
    TempDir src;
    const fs::path folder = src / "Crazy Taxi";
    write_file(folder / "disc.gdi",
               "3\n1 0 4 2352 track01.bin 0\n2 756 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n");
    // The fill byte is the first letter of the name, "t" for all three, so the tracks are
    // identical. They must still all be stored: equal content does not make one track a duplicate
    // of another.
    for (const char* t : {"track01.bin", "track02.raw", "track03.bin"}) write_file(folder / t, std::string(8192, *t));
    Library lib;
    const ImportSummary s = ImportCall().run({folder}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 0u);
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].system, System::Dreamcast);
    // The sheet refers to its tracks by bare file name, so they have to keep their names and sit
    // beside it in the game's folder.
    EXPECT_EQ(tree(data / "roms" / lib.roms[0].id),
              (std::vector<std::string>{"disc.gdi", "track01.bin", "track02.raw", "track03.bin"}));
}

}  // namespace
