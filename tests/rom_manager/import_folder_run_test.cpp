/*
 * Covers the inbox, a folder whose items are imported and then moved to done or failed beside
 * them. The Inbox fixture lists the items, hands that list to process_inbox and keeps the library
 * between runs, so a second call sees what the first one stored. The BIOS tests work differently:
 * they scan the inbox first and pass that status to run_inbox_bios_pass, which installs BIOS files
 * and leaves games where they are. Other tests cover cancelling, failed moves and the merging of
 * summaries.
 */
#include <gtest/gtest.h>

#include "cores/choice.hpp"
#include "import_fixtures.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/import_folder.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {
namespace {

using import_testing::DataFolder;
using import_testing::LogLines;
using import_testing::tree;
using test_support::write_file;

// The shell's rule for a game that can start.
bool can_start(const Library& library, const RomEntry& entry) { return cores::game_can_start(library.bios_files, entry); }

// Three tracks, each naming its own file; tests that use the sheet must also create track01.bin,
// track02.raw and track03.bin.
constexpr std::string_view GDI_SHEET =
    "3\n1 0 4 2352 track01.bin 0\n2 756 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n";

// Member order matters: `folder` is initialised from `data`, so `data` has to be declared before
// it.
struct Inbox {
    DataFolder data;
    fs::path folder = inbox_dir(data.path());
    Library library;
    std::atomic<bool> cancel{false};
    std::vector<ImportProgress> reports;

    // Lists the inbox anew on each call, so files added between calls are picked up. The callback
    // runs before the report is moved into `reports`, and it may set `cancel` to stop the run.
    ImportSummary process(std::function<void(const ImportProgress&)> on_report = {}) {
        const std::vector<fs::path> items = list_inbox_items(folder);
        const ImportProgressSink sink = [&](ImportProgress p) {
            if (on_report) on_report(p);
            reports.push_back(std::move(p));
        };
        return process_inbox(items, library, data.path(), sink, cancel);
    }
};

TEST(ImportFolderRun, ItemsMoveToDoneOrFailed) {
    Inbox inbox;
    ASSERT_TRUE(ensure_inbox_folders(inbox.data.path()));
    write_file(inbox.folder / "Quest.nes", import_testing::nes_rom(1));
    write_file(inbox.folder / "readme.txt", "not a game");
    import_testing::make_disc(inbox.folder, "game", 2);
    write_file(inbox.folder / "disc.gdi", GDI_SHEET);
    // 4704 bytes is two sectors of the 2352 bytes given in the sheet.
    for (const char* t : {"track01.bin", "track02.raw", "track03.bin"}) write_file(inbox.folder / t, std::string(4704, 'd'));
    // Takes the name Quest.nes in done beforehand, so the imported file has to become Quest-2.nes
    // and the earlier one stays.
    write_file(inbox.folder / "done/Quest.nes", "an earlier one");

    const InboxStatus before = scan_inbox(inbox.data.path(), inbox.library.roms);
    // Only readme.txt counts: game.bin and the three track files belong to their sheets and are
    // not reported as unsupported.
    EXPECT_EQ(before.unsupported, 1u);

    const ImportSummary summary = inbox.process();
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.games, 3u);  // Quest.nes, game.cue, disc.gdi
    EXPECT_EQ(summary.skipped, 1u);
    // Each sheet takes its track files along into done, while the unsupported text file goes to
    // failed.
    EXPECT_EQ(tree(inbox.folder), (std::vector<std::string>{
                                      "done/", "done/Quest-2.nes", "done/Quest.nes", "done/disc.gdi", "done/game.bin",
                                      "done/game.cue", "done/track01.bin", "done/track02.raw", "done/track03.bin",
                                      "failed/", "failed/readme.txt"}));

    // The same items again: what is in the library counts as duplicates and takes.
    write_file(inbox.folder / "Quest.nes", import_testing::nes_rom(1));
    // A duplicate counts as taken and goes to done, not failed. Quest.nes and Quest-2.nes are in
    // use there, so it becomes Quest-3.nes.
    const ImportSummary again = inbox.process();
    EXPECT_EQ(again.duplicates, 1u);
    EXPECT_TRUE(fs::exists(inbox.folder / "done/Quest-3.nes"));
}

TEST(ImportFolderRun, GdiTracksFollowTheirSheetIntoFailed) {
    Inbox inbox;
    write_file(inbox.folder / "disc.gdi", GDI_SHEET);
    for (const char* t : {"track01.bin", "track02.raw", "track03.bin"}) write_file(inbox.folder / t, "d");
    // A sheet whose game cannot be stored does not take.
    write_file(inbox.data / "roms", "a file in the way");
    const ImportSummary summary = inbox.process();
    EXPECT_EQ(summary.games, 0u);
    // The tracks share the fate of their sheet; none stays behind in the inbox.
    EXPECT_EQ(tree(inbox.folder / "failed"),
              (std::vector<std::string>{"disc.gdi", "track01.bin", "track02.raw", "track03.bin"}));
}

TEST(ImportFolderRun, CancelDuringTheThirdItemMovesNothing) {
    Inbox inbox;
    for (int i = 1; i <= 5; ++i) write_file(inbox.folder / ("g" + std::to_string(i) + ".nes"), import_testing::nes_rom(i));
    int runs = 0;
    const ImportSummary summary = inbox.process([&](const ImportProgress& p) {
        // The counter rises only on "Preparing import" reports, because && skips the increment for
        // other labels. It reaches 3 as the third item starts, and it stays at 3 since the fourth
        // never does.
        if (p.label == "Preparing import" && ++runs == 3) inbox.cancel = true;
    });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(summary.games, 2u);
    // The two games already imported stay in the library, yet their files are not moved either: a
    // cancelled run leaves the inbox as it was.
    EXPECT_EQ(tree(inbox.folder), (std::vector<std::string>{"g1.nes", "g2.nes", "g3.nes", "g4.nes", "g5.nes"}));
}

TEST(ImportFolderRun, MoveFailuresAreLoggedAndTheRestMoves) {
    Inbox inbox;
    // Has to exist before the run, as it captures only what is logged during its own lifetime.
    LogLines log("velmoria::rom_manager::inbox");
    write_file(inbox.folder / "a.txt", "x");
    write_file(inbox.folder / "b.txt", "y");
    // Both text files are unsupported and bound for failed, but a file holds that name, so neither
    // move can succeed.
    write_file(inbox.folder / "failed", "a file where the folder belongs");
    const ImportSummary summary = inbox.process();
    EXPECT_EQ(summary.skipped, 2u);
    EXPECT_TRUE(fs::exists(inbox.folder / "a.txt"));
    EXPECT_TRUE(log.has("failed to archive inbox item " + (inbox.folder / "a.txt").string() + ": "));
    // The line for b.txt shows that the failed move of a.txt did not end the loop.
    EXPECT_TRUE(log.has("failed to archive inbox item " + (inbox.folder / "b.txt").string() + ": "));
}

// The counts in `b` all differ, so a field added to the wrong total would show. Games add up as 1
// + 2 = 3.
TEST(ImportFolderRun, MergeAddsCountsAndKeepsTheFirstNotice) {
    ImportSummary a;
    a.games = 1;
    a.messages = {"one"};
    ImportSummary b;
    b.games = 2;
    b.bios_files = 3;
    b.archives = 4;
    b.duplicates = 5;
    b.skipped = 6;
    b.restored = 7;
    b.messages = {"two"};
    b.notice = "from b";
    b.cancelled = true;
    b.pending_folders.push_back({});
    merge_import_summary(a, b);
    EXPECT_EQ(a.games, 3u);
    EXPECT_EQ(a.bios_files, 3u);
    EXPECT_EQ(a.archives, 4u);
    EXPECT_EQ(a.duplicates, 5u);
    EXPECT_EQ(a.skipped, 6u);
    EXPECT_EQ(a.restored, 7u);
    EXPECT_EQ(a.messages, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(a.notice, "from b");
    // The cancelled flag and the pending folders of `b` are not carried over; the target keeps its
    // own.
    EXPECT_FALSE(a.cancelled);
    EXPECT_TRUE(a.pending_folders.empty());
    ImportSummary c;
    c.notice = "from c";
    merge_import_summary(a, c);
    // A notice is taken only while the target has none, so "from c" is dropped.
    EXPECT_EQ(a.notice, "from b");
}

TEST(ImportFolderRun, BiosPass) {
    Inbox inbox;
    write_file(inbox.folder / "scph1001.bin", std::string(512 * 1024, 'b'));
    write_file(inbox.folder / "Quest.nes", import_testing::nes_rom(3));
    const InboxStatus status = scan_inbox(inbox.data.path(), inbox.library.roms);
    ASSERT_EQ(status.bios_files, 1u);

    // Two ways to get no pass: the flag is false, or the status counts no BIOS files. The file
    // must still be in the inbox after both.
    EXPECT_FALSE(run_inbox_bios_pass(inbox.library, inbox.data.path(), status, false, can_start));
    InboxStatus none = status;
    none.bios_files = 0;
    EXPECT_FALSE(run_inbox_bios_pass(inbox.library, inbox.data.path(), none, true, can_start));
    EXPECT_TRUE(fs::exists(inbox.folder / "scph1001.bin"));

    const auto pass = run_inbox_bios_pass(inbox.library, inbox.data.path(), status, true, can_start);
    ASSERT_TRUE(pass);
    // The library is empty, so no game was unblocked and the notice names no number.
    EXPECT_EQ(pass->notice, "BIOS installed.");
    EXPECT_TRUE(pass->save_library);
    // The returned status is a fresh count: the BIOS file has gone to done, while Quest.nes still
    // waits as a new game and is not imported by this pass.
    EXPECT_EQ(pass->status.bios_files, 0u);
    EXPECT_EQ(pass->status.new_games, 1u);
    EXPECT_TRUE(fs::exists(inbox.folder / "done/scph1001.bin"));
    EXPECT_TRUE(fs::exists(inbox.folder / "Quest.nes"));
    EXPECT_TRUE(inbox.library.roms.empty());
}

// A set with a disc missing still starts, so the BIOS that unblocks it counts it.
TEST(ImportFolderRun, BiosPassCountsAnIncompleteDiscSetThatCanNowStart) {
    Inbox inbox;
    test_support::TempDir root{"velmoria-root"};
    fs::create_directories(root / "bios");
    // Puts a placeholder for the Saturn core under the temporary root, named after the system's
    // core entry.
    write_file(root / "cores" / (std::string(system_info(System::SegaSaturn)->core) + ".so"), "x");
    // Overrides the null value that the fixture's DataFolder gives this variable. Declared after
    // `root`, it is undone before that folder is removed.
    test_support::ScopedEnv root_env{"VELMORIA_ROOT", root.path().c_str()};
    RomEntry set;
    set.id = "quest";
    set.title = "Quest";
    set.system = System::SegaSaturn;
    set.path = inbox.data / "roms" / "quest" / "Quest (Disc 1).cue";
    // Two discs in total, only the first present.
    set.multi_disc = MultiDiscInfo{2, {1}};
    write_file(set.path, "FILE \"Quest (Disc 1).bin\" BINARY\n");
    inbox.library.roms.push_back(set);
    write_file(inbox.folder / "sega_101.bin", std::string(512 * 1024, 'b'));
    const InboxStatus status = scan_inbox(inbox.data.path(), inbox.library.roms);

    const auto pass = run_inbox_bios_pass(inbox.library, inbox.data.path(), status, true, can_start);
    ASSERT_TRUE(pass);
    // The one stored set could not start before and can now, so the notice gives a count, unlike
    // the plain "BIOS installed." of the previous test.
    EXPECT_EQ(pass->notice, "BIOS installed for 1 game.");
}

TEST(ImportFolderRun, WorkerJobTakesEveryItem) {
    Inbox inbox;
    write_file(inbox.folder / "Quest.nes", import_testing::nes_rom(4));
    std::atomic<bool> cancel{false};
    // This entry point finds the items itself, so the test passes no list.
    const ImportSummary summary = import_from_inbox(inbox.library, inbox.data.path(), [](ImportProgress) {}, cancel);
    EXPECT_EQ(summary.games, 1u);
    // Both folders appear although the test never made them, and failed exists even with nothing
    // to put in it.
    EXPECT_EQ(tree(inbox.folder), (std::vector<std::string>{"done/", "done/Quest.nes", "failed/"}));
}

}  // namespace
}  // namespace velmoria::rom_manager
