/*
 * Runs Neo Geo sets through the import and checks the result in three places: the counters in
 * ImportSummary, the entry in the Library and the files on disk. Most tests write chips under the
 * data folder's "in" directory and go through ImportCall::run; the failure and rejection tests
 * call the arcade functions directly, so that they can hand in a prepared set or summary. The
 * cases follow a set from first import through duplicate and restored, then through folders that
 * cannot be made and inputs that are not sets at all.
 */
#include <gtest/gtest.h>

#include "import_fixtures.hpp"
#include "paths.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/neogeo_sets.hpp"
#include "support/run_program.hpp"

namespace velmoria::rom_manager {
namespace {

using import_testing::DataFolder;
using import_testing::ImportCall;
using import_testing::LogLines;
using test_support::read_file;
using test_support::run_program;
using test_support::write_file;

// Entry names and methods as python3's zipfile reads them.
std::string zip_names(const fs::path& zip) {
    // Each entry is printed as name:method, where method 0 means stored without compression.
    // Python's print ends the line, hence the newline in the exact comparison further down.
    const auto r = run_program({"python3", "-c",
                                "import sys, zipfile\n"
                                "print(' '.join('%s:%d' % (i.filename, i.compress_type) "
                                "for i in zipfile.ZipFile(sys.argv[1]).infolist()))",
                                zip.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Every file's content includes its own name, so no two chips hold the same bytes.
void write_set(const fs::path& folder, const std::vector<std::string>& files) {
    for (const auto& f : files) write_file(folder / f, "chip " + f);
}

// One program chip and three others, which is more than the three chips a folder needs to count as
// a set.
const std::vector<std::string> kMslugChips = {"201-p1.p1", "201-c1.c1", "201-c2.c2", "201-s1.s1"};

TEST(NeoGeoSetImport, LooseSetWithBiosChips) {
    DataFolder data;
    write_set(data / "in/mslug", kMslugChips);
    write_set(data / "in/mslug", {"sp-s2.sp1", "sm1.sm1", "sfix.sfix", "readme.txt"});
    Library library;
    ImportCall call;
    const ImportSummary summary = call.run({data / "in/mslug"}, library, data.path());
    EXPECT_EQ(summary.games, 1u);
    // The three are sp-s2.sp1, sm1.sm1 and sfix.sfix; readme.txt counts neither as a chip nor as
    // BIOS.
    EXPECT_EQ(summary.bios_files, 3u);
    EXPECT_EQ(summary.notice, std::string(NEOGEO_BIOS_NOTICE));
    EXPECT_TRUE(summary.pending_folders.empty());
    ASSERT_EQ(library.roms.size(), 1u);
    const RomEntry& entry = library.roms[0];
    // The id comes from the system and set name, not from where the files lay, so the same set
    // imported from another folder gets the same id.
    EXPECT_EQ(entry.id, id_text(stable_id(fs::path("arcade:Neo Geo:mslug"))));
    EXPECT_EQ(entry.title, "Metal Slug - Super Vehicle-001");
    EXPECT_EQ(entry.system, System::NeoGeo);
    EXPECT_EQ(entry.path, data / "roms" / entry.id / "mslug.zip");
    EXPECT_FALSE(entry.content_hash);
    EXPECT_FALSE(entry.last_played);
    EXPECT_FALSE(entry.multi_disc);
    // Listing order decides the set's entries; the loose BIOS archive is sorted by name.
    const std::string names = zip_names(entry.path);
    for (const char* n : {"201-p1.p1:0", "201-c1.c1:0", "201-c2.c2:0", "201-s1.s1:0"})
        EXPECT_NE(names.find(n), std::string::npos) << names;
    EXPECT_EQ(names.find("readme"), std::string::npos);
    // Only the archive entry is renamed: sp-s2.sp1 becomes sp-s2-sp1.sp1 because its stem does not
    // end in the chip suffix. The staged copies checked next keep their own names and stay after
    // packaging.
    EXPECT_EQ(zip_names(bios_dir() / "neogeo.zip"), "sfix.sfix:0 sm1.sm1:0 sp-s2-sp1.sp1:0\n");
    EXPECT_EQ(import_testing::tree(bios_dir() / NEOGEO_BIOS_STAGING),
              (std::vector<std::string>{"sfix.sfix", "sm1.sm1", "sp-s2.sp1"}));
}

TEST(NeoGeoSetImport, ExistingBiosArchiveIsLeftAlone) {
    DataFolder data;
    // Plain text is enough here: the file's presence alone holds the BIOS step back, so no chip is
    // counted, no notice is given and no staging folder appears.
    write_file(bios_dir() / "neogeo.zip", "the user's own");
    write_set(data / "in/mslug", kMslugChips);
    write_set(data / "in/mslug", {"sp-s2.sp1"});
    Library library;
    ImportCall call;
    const ImportSummary summary = call.run({data / "in/mslug"}, library, data.path());
    EXPECT_EQ(summary.games, 1u);
    EXPECT_EQ(summary.bios_files, 0u);
    EXPECT_FALSE(summary.notice);
    EXPECT_EQ(read_file(bios_dir() / "neogeo.zip"), "the user's own");
    EXPECT_FALSE(fs::exists(bios_dir() / NEOGEO_BIOS_STAGING));
}

TEST(NeoGeoSetImport, DuplicateThenRestored) {
    DataFolder data;
    write_set(data / "in/MSLUG", kMslugChips);
    Library library;
    ImportCall first;
    ASSERT_EQ(first.run({data / "in/MSLUG"}, library, data.path()).games, 1u);
    // Taken by value, because the library's own entry is altered below and the first import's path
    // is needed for the final comparison.
    const RomEntry entry = library.roms.at(0);

    ImportCall again;
    const ImportSummary dup = again.run({data / "in/MSLUG"}, library, data.path());
    EXPECT_EQ(dup.duplicates, 1u);
    EXPECT_EQ(dup.games, 0u);
    EXPECT_EQ(library.roms.size(), 1u);

    // Both the packaged file and the entry's path are made stale, so the next import finds a known
    // id with no file behind it. It must repair that entry and not add a second one.
    fs::remove(entry.path);
    library.roms.update(0, [&](RomEntry& e) { e.path = data / "roms/elsewhere/mslug.zip"; });  // moved away since
    ImportCall restore;
    const ImportSummary restored = restore.run({data / "in/MSLUG"}, library, data.path());
    EXPECT_EQ(restored.restored, 1u);
    EXPECT_EQ(restored.games, 0u);
    ASSERT_EQ(library.roms.size(), 1u);
    // The path returns to the one from the first import, since it is built from the same id and
    // set name.
    EXPECT_EQ(library.roms[0].path, entry.path);
    EXPECT_TRUE(fs::is_regular_file(entry.path));
}

TEST(NeoGeoSetImport, ZippedSetIsCopiedAsItIs) {
    DataFolder data;
    write_set(data / "src", kMslugChips);
    // The chips are numbered 201, yet the title expected below is that of kof98: the archive's
    // file name decides which game it is, whatever the chips inside are called.
    ASSERT_TRUE(package_arcade_set(std::vector<fs::path>{data / "src/201-p1.p1", data / "src/201-c1.c1",
                                                          data / "src/201-c2.c2"},
                                   data / "in/KOF98.Zip"));
    Library library;
    ImportCall call;
    const ImportSummary summary = call.run({data / "in/KOF98.Zip"}, library, data.path());
    EXPECT_EQ(summary.games, 1u);
    // A zipped set is not counted as an ordinary archive. It is copied byte for byte, and only its
    // file name changes to lower case.
    EXPECT_EQ(summary.archives, 0u);
    ASSERT_EQ(library.roms.size(), 1u);
    EXPECT_EQ(library.roms[0].title,
              "The King of Fighters '98 - The Slugfest / King of Fighters '98 - Dream Match Never Ends");
    EXPECT_EQ(library.roms[0].path.filename(), "kof98.zip");
    EXPECT_EQ(read_file(library.roms[0].path), read_file(data / "in/KOF98.Zip"));
}

TEST(NeoGeoSetImport, PackagingAndBiosFailures) {
    DataFolder data;
    LogLines log("velmoria::rom_manager::import");
    // The set's folder cannot be made: one skipped file, nothing added.
    write_file(data / "roms", "a file in the way");
    // Filled in by hand, so detection plays no part and the failure can only come from packaging.
    ArcadeSet set;
    set.title = "Broken";
    set.set_name = "broken";
    write_set(data / "in/broken", kMslugChips);
    for (const auto& c : kMslugChips) set.chips.push_back(data / "in/broken" / c);
    Library library;
    ImportSummary summary;
    import_arcade_set(set, data.path(), library, summary);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_TRUE(library.roms.empty());
    EXPECT_TRUE(log.has("failed to package arcade set Broken: "));
    // Clears the way for the second half, where packaging must succeed and only the BIOS step may
    // fail.
    fs::remove(data / "roms");

    // The BIOS folder cannot be made: the set is still added, no BIOS is counted.
    write_file(bios_dir(), "a file in the way");
    set.bios_chips = {data / "in/broken/sp-s2.sp1"};
    write_file(set.bios_chips[0], "bios");
    summary = {};
    // A notice from an earlier input must survive, because this set stages no BIOS of its own.
    summary.notice = "earlier";
    import_arcade_set(set, data.path(), library, summary);
    EXPECT_EQ(summary.games, 1u);
    EXPECT_EQ(summary.bios_files, 0u);
    EXPECT_EQ(summary.notice, "earlier");
    EXPECT_TRUE(log.has("failed to stage Neo Geo BIOS: "));
}

TEST(NeoGeoSetImport, NotSetsGoOnToTheLaterStages) {
    DataFolder data;
    // One chip short of a set; adding 201-c2.c2 in the "three" folder below tips the answer to
    // true.
    write_set(data / "in/two", {"201-p1.p1", "201-c1.c1"});
    write_file(data / "in/neogeo.zip", "not a set");
    Library library;
    ImportSummary summary;
    EXPECT_FALSE(import_input_as_arcade_set(data / "in/two", library, data.path(), summary));
    EXPECT_FALSE(import_input_as_arcade_set(data / "in/neogeo.zip", library, data.path(), summary));
    EXPECT_FALSE(import_input_as_arcade_set(data / "in/missing", library, data.path(), summary));
    EXPECT_FALSE(folder_holds_arcade_set(data / "in/two"));
    write_set(data / "in/three", {"201-p1.p1", "201-c1.c1", "201-c2.c2"});
    EXPECT_TRUE(folder_holds_arcade_set(data / "in/three"));
    // A refused input leaves the summary exactly as it was, so the stage that takes it next starts
    // with clean counters.
    EXPECT_EQ(summary, ImportSummary{});
}

}  // namespace
}  // namespace velmoria::rom_manager
