/*
 * Pins the exact wording that import results turn into. The summary helper builds an ImportSummary
 * from six counts plus optional messages and a notice; the tests hand it to
 * describe_import_summary and, in places, to describe_import_problems and import_fell_short. The
 * shorter tally wording, the first-letter capitaliser and the text of a refused archive are
 * checked on their own. Whole strings are compared, so changing a separator, a plural or the order
 * of the parts fails here.
 */
#include "rom_manager/import_summary.hpp"

#include <gtest/gtest.h>

#include "rom_manager/archives.hpp"

using namespace velmoria::rom_manager;

namespace {

// The six counts share one type, so swapped arguments still compile: mind the order.
// stopped_by_disk, failed_archives and passed_over are not covered here; tests that need them set
// them on the result.
ImportSummary summary(uint64_t games, uint64_t bios, uint64_t archives, uint64_t dups, uint64_t skipped,
                      uint64_t restored, std::vector<std::string> messages = {},
                      std::optional<std::string> notice = std::nullopt) {
    ImportSummary s;
    s.games = games;
    s.bios_files = bios;
    s.archives = archives;
    s.duplicates = dups;
    s.skipped = skipped;
    s.restored = restored;
    s.messages = std::move(messages);
    s.notice = std::move(notice);
    return s;
}

TEST(ImportSummaryText, Cases) {
    struct Case {
        ImportSummary s;
        std::string text;
    };
    // With every count at zero a notice replaces "No files imported", even an empty notice, while
    // messages alone do not. Beside counts, the notice is told after duplicates or archives but
    // dropped once a game or BIOS file was imported. Only the first message is quoted and the rest
    // are counted: three messages give "first message (and 2 more)".
    const std::vector<Case> cases = {
        {summary(0, 0, 0, 0, 0, 0), "No files imported"},
        {summary(0, 0, 0, 0, 0, 0, {"a.bin: bad header"}), "No files imported"},
        {summary(0, 0, 0, 0, 0, 0, {}, "Multi-disc set incomplete: x"), "Multi-disc set incomplete: x"},
        {summary(0, 0, 0, 0, 0, 0, {}, ""), ""},
        {summary(0, 0, 0, 0, 1, 0, {"a.bin: bad header"}), "Skipped 1 file. a.bin: bad header"},
        {summary(1, 0, 0, 0, 0, 0, {"first message", "second", "third"}),
         "Imported 1 game. first message (and 2 more)"},
        {summary(0, 0, 0, 2, 0, 0, {}, "notice text"), "Imported 2 duplicates. notice text"},
        {summary(1, 0, 0, 2, 0, 0, {}, "notice text"), "Imported 1 game, 2 duplicates"},
        {summary(2, 0, 1, 3, 1, 0), "Imported 2 games, 1 archive, 3 duplicates, skipped 1 file"},
        {summary(0, 0, 0, 0, 2, 1), "Restored 1 game file, skipped 2 files"},
        {summary(0, 2, 2, 0, 0, 2), "Imported 2 BIOS files, 2 archives, restored 2 game files"},
        {summary(0, 1, 0, 0, 0, 0, {}, "BIOS notice"), "Imported 1 BIOS file"},
        {summary(0, 0, 1, 0, 0, 0, {"m"}, "n"), "Imported 1 archive. m. n"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe_import_summary(c.s), c.text);
}

// A stop for room leads; archives that failed follow the counts; the notice an archive's
// failure set is not told twice.
TEST(ImportSummaryText, StopsAndFailedArchives) {
    // The stop text is the first message; stopped_by_disk is what moves it ahead of the counts,
    // leaving "m" to follow them.
    ImportSummary stopped = summary(3, 0, 0, 0, 2, 0, {"The import stopped because the disk is full: x", "m"});
    stopped.stopped_by_disk = true;
    EXPECT_EQ(describe_import_summary(stopped), "The import stopped because the disk is full: x. Imported 3 games, skipped 2 files. m");
    // The problems text is the same without the counts.
    EXPECT_EQ(describe_import_problems(stopped), "The import stopped because the disk is full: x. m");

    ImportSummary one = summary(0, 0, 0, 0, 0, 0, {}, "failed to extract /a.zip: bad");
    one.failed_archives = {"failed to extract /a.zip: bad"};
    EXPECT_EQ(describe_import_summary(one), "failed to extract /a.zip: bad");
    // The notice "c" equals the last failed archive's text, so it must appear once, inside the
    // list.
    ImportSummary three = summary(1, 0, 0, 0, 0, 0, {}, "c");
    three.failed_archives = {"a", "b", "c"};
    EXPECT_EQ(describe_import_summary(three), "Imported 1 game. 3 archives were not unpacked: a; b; c");
    // With no counts left, the archive sentence stands alone and "No files imported" is not put
    // before it.
    three.games = 0;
    EXPECT_EQ(describe_import_summary(three), "3 archives were not unpacked: a; b; c");
    // Three failures are quoted at most: of five, a, b and c are named and the other two counted.
    EXPECT_EQ(failed_archives_text({"a", "b", "c", "d", "e"}), "5 archives were not unpacked: a; b; c; and 2 more");

    // Only failures count against the import: duplicates and files that are no game do not.
    ImportSummary fine = summary(1, 0, 0, 2, 3, 0);
    // All 3 skipped files are passed over, so nothing failed; raising skipped to 4 below leaves
    // one file unaccounted for, and that one is a failure.
    fine.passed_over = 3;
    EXPECT_FALSE(import_fell_short(fine));
    fine.skipped = 4;
    EXPECT_TRUE(import_fell_short(fine));
    // Every count in this summary is zero by now, so the failed archives alone decide the answer.
    EXPECT_TRUE(import_fell_short(three));
    EXPECT_TRUE(import_fell_short(stopped));
}

TEST(ImportTallyText, Cases) {
    struct Case {
        uint64_t g, b, r;
        std::string text;
    };
    // A single kind with a count of one is named without a number ("Imported ROM"), but numbers
    // return once ROMs and BIOS files appear together. Restored files form their own part after a
    // middle dot, or stand alone when nothing was imported.
    const std::vector<Case> cases = {
        {1, 0, 0, "Imported ROM"},
        {0, 1, 0, "Imported BIOS"},
        {0, 0, 0, "No files imported"},
        {0, 2, 0, "Imported 2 BIOS files"},
        {3, 0, 0, "Imported 3 ROMs"},
        {1, 1, 0, "Imported 1 ROM, 1 BIOS file"},
        {2, 3, 0, "Imported 2 ROMs, 3 BIOS files"},
        {0, 0, 2, "Restored 2 game files"},
        {0, 0, 1, "Restored 1 game file"},
        {3, 0, 1, "Imported 3 ROMs \u00b7 Restored 1 game file"},
        {1, 0, 2, "Imported ROM \u00b7 Restored 2 game files"},
    };
    for (const Case& c : cases) {
        ImportTally t;
        t.games = c.g;
        t.bios_files = c.b;
        t.restored = c.r;
        // Duplicates and failures are nonzero in every case and no expected text mentions them,
        // which shows that the tally wording leaves them out.
        t.duplicates = 9;
        t.failures = 4;
        EXPECT_EQ(describe_import_tally(t), c.text) << c.g << " " << c.b << " " << c.r;
    }
}

TEST(ImportSummaryText, CapitalizeFirstUsesFullMappings) {
    EXPECT_EQ(capitalize_first("restored 1 game file"), "Restored 1 game file");
    // The literal is split because a hex escape takes in all hex digits that follow, and "a" and
    // "b" are hex digits. The capital form is two letters, so the result cannot be written over
    // the first character in place.
    EXPECT_EQ(capitalize_first("\xc3\x9f" "ab"), "SSab");  // ß
    // Only the first letter changes; the same letter at the end stays small.
    EXPECT_EQ(capitalize_first("\xc3\xa9t\xc3\xa9"), "\xc3\x89t\xc3\xa9");
    EXPECT_EQ(capitalize_first(""), "");
    EXPECT_EQ(capitalize_first("1 file"), "1 file");
}

TEST(ImportSummaryText, RefusedArchive) {
    // The message names the archive by its file name, without the folder.
    EXPECT_EQ(fmt_unpack_error(UnpackError::refused("/in/big.zip", "it holds more than 20000 files")),
              "big.zip was not unpacked: it holds more than 20000 files");
}

}  // namespace
