// A folder nothing identified, imported as the system the user chose.
#include "rom_manager/classified_folder.hpp"

#include <gtest/gtest.h>

#include "import_fixtures.hpp"
#include "paths.hpp"
#include "rom_manager/library_ops.hpp"

namespace velmoria::rom_manager {
namespace {

using import_testing::DataFolder;
using import_testing::LogLines;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The bytes include the file name, so files with different names differ in content and do not
// match each other by fingerprint. file_count is taken once the list is complete; a test that
// edits files afterwards leaves the count as it was.
PendingFolder folder_of(const fs::path& folder, const std::vector<std::string>& names) {
    PendingFolder pending;
    pending.name = folder.filename().string();
    for (const std::string& name : names) {
        write_file(folder / name, "bytes of " + name);
        pending.files.push_back(folder / name);
    }
    pending.file_count = pending.files.size();
    return pending;
}

// Only the last extension is cut, and a leading dot does not start one. A path with no file name
// (/in/) and a name that is not valid UTF-8 both fall back to "Game".
TEST(ClassifiedFolder, TitlesAreTheFileStems) {
    const std::pair<const char*, const char*> cases[] = {
        {"/in/Quest (USA).bin", "Quest (USA)"},
        {"/in/archive.tar.gz", "archive.tar"},
        {"/in/.hidden", ".hidden"},
        {"/in/..", ".."},
        {"/in/noext", "noext"},
        {"/in/", "Game"},
        {"/in/\xff\xfe.bin", "Game"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(classified_file_title(path), title) << path;
}

TEST(ClassifiedFolder, FileByFileAsTheChosenSystemThenDuplicates) {
    DataFolder data;
    TempDir src;
    const PendingFolder pending = folder_of(src / "Mystery", {"one.dat", "two.dat", "three.dat"});
    Library library;
    const ImportSummary first = import_classified_folder(pending, System::Nintendo64, library, data.path());
    EXPECT_EQ(first.games, 3u);
    EXPECT_EQ(first.duplicates + first.skipped + first.restored + first.bios_files, 0u);
    EXPECT_TRUE(first.messages.empty());
    EXPECT_FALSE(first.notice);
    ASSERT_EQ(library.roms.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const RomEntry& game = library.roms[i];
        // The id comes from the source path, not from the content or the title. Entry i matching
        // file i also shows that the library keeps the order of the list.
        EXPECT_EQ(game.id, id_text(stable_id(pending.files[i])));
        EXPECT_EQ(game.title, pending.files[i].stem().string());
        EXPECT_EQ(game.system, System::Nintendo64);
        // The copy keeps its file name, inside a folder named by the id.
        EXPECT_EQ(game.path, data / "roms" / game.id / pending.files[i].filename());
        EXPECT_EQ(read_file(game.path), read_file(pending.files[i]));
        EXPECT_TRUE(game.content_hash);
        EXPECT_FALSE(game.last_played);
        EXPECT_FALSE(game.multi_disc);
    }
    // The same files again are already there.
    const ImportSummary again = import_classified_folder(pending, System::Nes, library, data.path());
    EXPECT_EQ(again.duplicates, 3u);
    EXPECT_EQ(again.games, 0u);
    EXPECT_EQ(library.roms.size(), 3u);
    // The second call asked for Nes, but a duplicate keeps the system it was first imported with.
    EXPECT_EQ(library.roms[0].system, System::Nintendo64);
    // The same content under another name is a duplicate by its fingerprint.
    write_file(src / "Copy" / "renamed.dat", read_file(pending.files[0]));
    PendingFolder copy;
    // This path was not imported before, so its path-based id finds nothing and the match has to
    // come from the content of one.dat.
    copy.files = {src / "Copy" / "renamed.dat"};
    EXPECT_EQ(import_classified_folder(copy, System::Nes, library, data.path()).duplicates, 1u);
}

TEST(ClassifiedFolder, AGameWhoseFileIsGoneIsRestored) {
    DataFolder data;
    TempDir src;
    const PendingFolder pending = folder_of(src / "Mystery", {"a.dat", "b.dat", "c.dat"});
    Library library;
    import_classified_folder(pending, System::Atari2600, library, data.path());
    ASSERT_EQ(library.roms.size(), 3u);
    const fs::path stored = library.roms[1].path;
    // The entry stays in the library while its file goes, which is what sets a restore apart from
    // a duplicate. The second import then gives one restored and two duplicates, with no fourth
    // entry.
    fs::remove(stored);
    const ImportSummary summary = import_classified_folder(pending, System::Atari2600, library, data.path());
    EXPECT_EQ(summary.restored, 1u);
    EXPECT_EQ(summary.duplicates, 2u);
    EXPECT_EQ(library.roms.size(), 3u);
    EXPECT_TRUE(fs::exists(library.roms[1].path));
}

TEST(ClassifiedFolder, AFileThatCannotBeStoredIsSkippedAndLogged) {
    DataFolder data;
    TempDir src;
    PendingFolder pending = folder_of(src / "Mystery", {"a.dat", "b.dat"});
    // It goes in the middle so that b.dat follows the failure: two games and one skipped show that
    // the import carries on past a file it cannot store.
    pending.files.insert(pending.files.begin() + 1, src / "Mystery" / "gone.dat");  // listed, then deleted
    LogLines log("velmoria::rom_manager::import");
    Library library;
    const ImportSummary summary = import_classified_folder(pending, System::Snes, library, data.path());
    EXPECT_EQ(summary.games, 2u);
    EXPECT_EQ(summary.skipped, 1u);
    EXPECT_TRUE(log.has("failed to ingest " + (src / "Mystery" / "gone.dat").string() + ": "));
}

TEST(ClassifiedFolder, NeoGeoFolderIsOneSet) {
    DataFolder data;
    TempDir src;
    const PendingFolder pending = folder_of(src / "mslug", {"chip-a.bin", "chip-b.bin", "sfix.sfix", "sm1.sm1"});
    Library library;
    const ImportSummary summary = import_classified_folder(pending, System::NeoGeo, library, data.path());
    EXPECT_EQ(summary.games, 1u);
    // sfix.sfix and sm1.sm1 count as BIOS files, and the two chips left over make up the one game.
    EXPECT_EQ(summary.bios_files, 2u);
    ASSERT_EQ(library.roms.size(), 1u);
    EXPECT_EQ(library.roms[0].system, System::NeoGeo);
    // Nothing in the input spells out this title. It is found through the folder name mslug, which
    // also names the stored archive.
    EXPECT_EQ(library.roms[0].title, "Metal Slug - Super Vehicle-001");
    EXPECT_EQ(library.roms[0].path.filename(), "mslug.zip");
}

// Setting the two BIOS files aside would leave game.bin alone, so all three go into the set: one
// game and no BIOS files, against one and two for the folder with two chips.
TEST(ClassifiedFolder, NeoGeoFolderWithOneGameFileTakesEveryFileAsAChip) {
    DataFolder data;
    TempDir src;
    const PendingFolder pending = folder_of(src / "Odd", {"game.bin", "sfix.sfix", "sm1.sm1"});
    Library library;
    const ImportSummary summary = import_classified_folder(pending, System::NeoGeo, library, data.path());
    EXPECT_EQ(summary.games, 1u);
    EXPECT_EQ(summary.bios_files, 0u);  // the BIOS chips went into the set itself
    ASSERT_EQ(library.roms.size(), 1u);
    EXPECT_EQ(library.roms[0].system, System::NeoGeo);
}

}  // namespace
}  // namespace velmoria::rom_manager
