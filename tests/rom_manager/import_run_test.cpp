/*
 * Runs whole imports against temporary data folders and compares the summary, the library, the
 * files on disk and the progress reports. Archives are unpacked into a staging folder under
 * "imports" first, then disc sets and single files are brought in, and staging folders that no
 * library entry uses are removed. ImportCall keeps the reports of a run in order and lets a test
 * cancel from inside one, while tree lists what a run left behind. Smaller tests call the helpers
 * for naming, walking folders, previews and diagnosis directly, so that their edge cases are
 * pinned without a full import.
 */
#include "rom_manager/import_run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "archive_fixtures.hpp"
#include "import_fixtures.hpp"
#include "rom_manager/storage.hpp"
#include "paths.hpp"
#include "rom_manager/archives.hpp"
#include "rom_manager/import_summary.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using namespace velmoria::import_testing;
using velmoria::test_fixtures::make_rar4;
using velmoria::test_fixtures::make_rar4_volumes;
using velmoria::test_fixtures::make_zip;
using velmoria::test_fixtures::RarItem;
using velmoria::test_fixtures::ZipItem;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// Gives the low 32 bits of the path's id as eight hex digits with leading zeros, the same text
// that staging_name appends to a folder name.
std::string hex8(const fs::path& p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(stable_id(p) & 0xFFFFFFFFu));
    return buf;
}

TEST(ImportRun, ZipWithTwoGames) {
    DataFolder data;
    TempDir src;
    const fs::path zip = src / "Pack.zip";
    // The second entry lies in a subfolder, which the staging folder must reproduce.
    write_file(zip, make_zip({{"Alpha.nes", nes_rom(1), true}, {"sub/Beta.gb", gb_rom(2)}}));
    Library lib;
    ImportCall call;
    const ImportSummary s = call.run({zip}, lib, data.path());
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.archives, 1u);
    EXPECT_EQ(describe_import_summary(s), "Imported 2 games, 1 archive");
    const fs::path staging = data / "imports" / ("Pack-" + hex8(zip));
    ASSERT_EQ(lib.roms.size(), 2u);
    // Listing order is the file system's: look the games up by title.
    std::vector<RomEntry> sorted = lib.roms;
    // Sorting by title makes index 0 Alpha and index 1 Beta whatever order the directory walk
    // gave.
    std::sort(sorted.begin(), sorted.end(), [](const RomEntry& a, const RomEntry& b) { return a.title < b.title; });
    lib.roms = RomList(sorted);
    EXPECT_EQ(lib.roms[0].path, staging / "Alpha.nes");
    EXPECT_EQ(lib.roms[0].title, "Alpha");
    EXPECT_EQ(lib.roms[0].system, System::Nes);
    EXPECT_EQ(lib.roms[0].id, id_text(stable_id(staging / "Alpha.nes")));
    EXPECT_EQ(lib.roms[0].content_hash->size(), 64u);
    EXPECT_EQ(lib.roms[1].path, staging / "sub" / "Beta.gb");
    EXPECT_EQ(lib.roms[1].title, "Beta");
    EXPECT_EQ(lib.roms[1].system, System::GameBoy);
    EXPECT_EQ(tree(data / "imports"), (std::vector<std::string>{"Pack-" + hex8(zip) + "/",
                                                                 "Pack-" + hex8(zip) + "/Alpha.nes",
                                                                 "Pack-" + hex8(zip) + "/sub/",
                                                                 "Pack-" + hex8(zip) + "/sub/Beta.gb"}));
    // The bands, in order: start, the archive, the singles, the end.
    ASSERT_GE(call.reports.size(), 4u);
    EXPECT_EQ(call.reports.front(), (ImportProgress{"Preparing import", "", 0.02f, false}));
    EXPECT_EQ(call.reports[1], (ImportProgress{"Unpacking zip", "Pack.zip", 0.05f, false}));
    EXPECT_EQ(call.reports.back(), (ImportProgress{"Finishing import", "", 1.0f, false}));
    // The rise is checked for "Importing" reports alone; the others just have to lie between 0 and
    // 1.
    float last = 0.0f;
    for (const ImportProgress& p : call.reports) {
        ASSERT_TRUE(p.fraction);
        EXPECT_GE(*p.fraction, 0.0f);
        EXPECT_LE(*p.fraction, 1.0f);
        if (p.label == "Importing") {
            EXPECT_GE(*p.fraction, last);
            last = *p.fraction;
        }
    }

    // The same archive again while its games are in the library: a new "-2" folder, removed
    // again because both games are duplicates.
    const ImportSummary again = call.run({zip}, lib, data.path());
    EXPECT_EQ(again.duplicates, 2u);
    // The archive still counts as imported, since it was unpacked, although both of its games were
    // already known.
    EXPECT_EQ(again.archives, 1u);
    EXPECT_FALSE(fs::exists(data / "imports" / ("Pack-" + hex8(zip) + "-2")));
    EXPECT_EQ(lib.roms.size(), 2u);
}

// The name is the cleaned stem plus the hash of the untouched path, so two archives called
// game.zip in different folders do not share a staging folder.
TEST(ImportRun, StagingNames) {
    // A name that starts with its single dot has no extension, so the stem is the whole ".zip".
    EXPECT_EQ(staging_name("/a/.zip"), ".zip-" + hex8("/a/.zip"));
    // A stem made of blanks alone would give an unusable folder name, so "archive" takes its
    // place.
    EXPECT_EQ(staging_name("/a/  \t.zip"), "archive-" + hex8("/a/  \t.zip"));
    EXPECT_EQ(staging_name("/a/   .zip"), "archive-" + hex8("/a/   .zip"));
    // Only the last extension is dropped, which leaves ".tar" in the name; each reserved character
    // becomes one underscore.
    EXPECT_EQ(staging_name("/a/x:y*z?.tar.7z"), "x_y_z_.tar-" + hex8("/a/x:y*z?.tar.7z"));
    EXPECT_EQ(staging_name("/a/b\\c|\"d\".rar"), "b_c__d_-" + hex8("/a/b\\c|\"d\".rar"));
    // The byte FF is never valid in UTF-8 and becomes the replacement character, while the hash is
    // still taken from the original bytes.
    EXPECT_EQ(staging_name("/a/\xff.zip"), "\xef\xbf\xbd-" + hex8("/a/\xff.zip"));
    EXPECT_NE(staging_name("/one/game.zip"), staging_name("/two/game.zip"));
    EXPECT_EQ(partial_folder("/d/imports/game-1a2b3c4d"), fs::path("/d/imports/game-1a2b3c4d.partial"));
}

TEST(ImportRun, ChooseStagingFolderSkipsTakenNames) {
    TempDir imports;
    const fs::path archive = "/in/game.zip";
    const std::string name = staging_name(archive);
    std::vector<RomEntry> entries;
    EXPECT_EQ(choose_staging_folder(imports.path(), archive, entries), imports / name);
    // The first name is taken on disk by a plain file, the second by a library entry whose folder
    // does not exist on disk. Both count as taken, so "-3" is the first free one.
    write_file(imports / name, "x");
    RomEntry e;
    e.path = imports / (name + "-2") / "a.nes";
    entries.push_back(e);
    EXPECT_EQ(choose_staging_folder(imports.path(), archive, entries), imports / (name + "-3"));
}

TEST(ImportRun, DamagedSevenZipNamedZip) {
    DataFolder data;
    TempDir src;
    const fs::path archive = src / "game.zip";
    // The explicit length of 8 is needed because the signature part contains a zero byte, at which
    // a C string would end.
    write_file(archive, std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8) + std::string(200, '\x5a'));
    Library lib;
    ImportCall call;
    const ImportSummary s = call.run({archive}, lib, data.path());
    ASSERT_TRUE(s.notice);
    const std::string prefix = "failed to extract " + archive.string() + ": ";
    EXPECT_TRUE(s.notice->starts_with(prefix)) << *s.notice;
    const std::string suffix = " (file extension is .zip but contents look like 7z; try renaming to .7z)";
    EXPECT_TRUE(s.notice->ends_with(suffix)) << *s.notice;
    // Something has to stand between prefix and suffix: the reader's own cause.
    EXPECT_GT(s.notice->size(), prefix.size() + suffix.size());
    // A failed archive is neither an imported archive nor a skipped file; it is told through the
    // notice.
    EXPECT_EQ(s.archives, 0u);
    EXPECT_EQ(s.skipped, 0u);
    EXPECT_TRUE(s.messages.empty());
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
    // Unpacking was reported as 7z: the content decides the first reader.
    EXPECT_EQ(call.reports[1].label, "Unpacking 7z");
}

TEST(ImportRun, DamagedZipNamesTheFirstReader) {
    DataFolder data;
    TempDir src;
    const fs::path archive = src / "broken.zip";
    write_file(archive, std::string("PK\x03\x04", 4) + std::string(100, '\x01'));
    Library lib;
    const ImportSummary s = ImportCall().run({archive}, lib, data.path());
    ASSERT_TRUE(s.notice);
    // Name and content agree here, so the ending names the reader and gives no advice to rename.
    EXPECT_TRUE(s.notice->ends_with(" (tried as zip)")) << *s.notice;
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
}

// When the content carries a known signature, the message must come from the reader of that
// format. The others are tried too, but their "not my format" errors would hide the real cause,
// such as a wrong checksum or a missing password.
TEST(ImportRun, ASignatureKeepsItsOwnReadersFailure) {
    DataFolder data;
    TempDir src;
    const std::string rom(4000, 'g');
    // The last value replaces the real checksum, so the data unpacks but fails the comparison.
    write_file(src / "crc.zip", make_zip({ZipItem{"rom.gb", rom, false, 0, std::nullopt, false, 0x1234u}}));
    // The entry declares 9000 bytes and holds 4000, the two numbers expected in the message.
    write_file(src / "short.zip", make_zip({ZipItem{"rom.gb", rom, false, 0, 9000u}}));
    write_file(src / "locked.zip", make_zip({ZipItem{"rom.gb", rom, false, 0, std::nullopt, true}}));
    write_file(src / "in" / "a.bin", rom);
    // Needs the 7z program on the machine. With -mhe=on the file list is encrypted as well, so
    // even listing the archive fails without the password.
    ASSERT_EQ(test_fixtures::run_program({"7z", "a", "-pSecret", "-mhe=on", (src / "locked.7z").string(), "a.bin"},
                                         src / "in"),
              0);
    // Three volumes are made and the third is never written, so reading stops at the missing
    // volume.
    const auto volumes = make_rar4_volumes({RarItem{"Big.nes", nes_rom(9, 96 * 1024)}}, 3);
    write_file(src / "set.part1.rar", volumes[0]);
    write_file(src / "set.part2.rar", volumes[1]);
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"crc.zip", "CRC", "zip"},
        {"short.zip", "wrong size (read 4000, expected 9000)", "zip"},
        {"locked.zip", "encrypted", "zip"},
        {"locked.7z", "ncrypt", "7z"},
        {"set.part1.rar", "Could not open next volume", "rar"},
    };
    for (const auto& [name, cause, kind] : cases) {
        // Made anew for each case, so that lines logged for an earlier archive cannot satisfy the
        // checks of this one.
        LogLines archives_log("velmoria::rom_manager::archives");
        Library lib;
        const ImportSummary s = ImportCall().run({src / name}, lib, data.path());
        ASSERT_TRUE(s.notice) << name;
        EXPECT_TRUE(s.notice->starts_with("failed to extract " + (src / name).string() + ": ")) << *s.notice;
        EXPECT_NE(s.notice->find(cause), std::string::npos) << name << ": " << *s.notice;
        EXPECT_TRUE(s.notice->ends_with(" (tried as " + kind + ")")) << *s.notice;
        EXPECT_EQ(s.notice->find("Not a RAR archive"), std::string::npos) << *s.notice;
        EXPECT_EQ(s.notice->find("Unrecognized archive format"), std::string::npos) << *s.notice;
        // Every reader's own text is in the log.
        for (const char* tried : {"zip", "7z", "rar"})
            EXPECT_TRUE(archives_log.has("could not read " + (src / name).string() + " as " + tried + ": "))
                << name << " " << tried;
        EXPECT_EQ(s.games, 0u);
        EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
    }
}

TEST(ImportRun, RarNamedZipUnpacksAtTheFirstTry) {
    DataFolder data;
    TempDir src;
    const fs::path archive = src / "game.zip";
    // RAR content under a .zip name: the signature picks the rar reader first, so no other reader
    // is needed.
    write_file(archive, make_rar4({RarItem{"Game.nes", nes_rom(5)}}));
    LogLines archives_log("velmoria::rom_manager::archives");
    Library lib;
    ImportCall call;
    const ImportSummary s = call.run({archive}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.archives, 1u);
    EXPECT_FALSE(s.notice);
    EXPECT_FALSE(archives_log.has("extracted "));
    EXPECT_EQ(call.reports[1].label, "Unpacking rar");
}

TEST(ImportRun, RarVolumesAreConsumedWithTheFirst) {
    DataFolder data;
    TempDir src;
    const auto volumes = make_rar4_volumes({RarItem{"Big.nes", nes_rom(9, 96 * 1024)}}, 3);
    const std::vector<fs::path> names = {src / "set.part1.rar", src / "set.part2.rar", src / "set.part3.rar"};
    for (size_t i = 0; i < 3; ++i) write_file(names[i], volumes[i]);
    Library lib;
    ImportCall call;
    // The second volume is passed first. The set must still be opened at its first volume, and the
    // other two must count neither as archives of their own nor as skipped files.
    const ImportSummary s = call.run({names[1], names[0], names[2]}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.archives, 1u);
    EXPECT_EQ(s.skipped, 0u);
    EXPECT_FALSE(s.notice) << *s.notice;
    size_t unpack_reports = 0;
    // The detail starts with "set." when an archive of the set is announced; a second such report
    // would mean that a later volume was opened by itself.
    for (const auto& p : call.reports)
        if (p.label == "Unpacking rar" && p.detail.find("set.") == 0) ++unpack_reports;
    EXPECT_EQ(unpack_reports, 1u);
}

// A folder in which nothing is recognised is handed back with its files so that the user can
// choose a system, and nothing enters the library until then.
TEST(ImportRun, FolderOfUnknownFilesBecomesPending) {
    DataFolder data;
    TempDir src;
    const fs::path folder = src / "Mystery";
    // Written out of order, so the sorted preview does not come from the order of creation.
    for (const char* n : {"e.dat", "a.dat", "c.dat", "b.dat", "d.dat"}) write_file(folder / n, "hello");
    write_file(folder / ".DS_Store", "junk");
    Library lib;
    const ImportSummary s = ImportCall().run({folder}, lib, data.path());
    ASSERT_EQ(s.pending_folders.size(), 1u);
    const PendingFolder& p = s.pending_folders[0];
    EXPECT_EQ(p.name, "Mystery");
    EXPECT_EQ(p.preview, (std::vector<std::string>{"a.dat", "b.dat", "c.dat", "d.dat", "e.dat"}));
    EXPECT_EQ(p.file_count, 5u);
    EXPECT_EQ(p.files.size(), 5u);
    EXPECT_EQ(p.suggested_system, System::NeoGeo);
    EXPECT_EQ(s.notice, "Could not auto-detect 1 folder \u2014 choose a system in the dialog");
    // The five unknown files plus .DS_Store, which is skipped but does not appear in the pending
    // folder's count of 5.
    EXPECT_EQ(s.skipped, 6u);
    EXPECT_TRUE(lib.roms.empty());
}

TEST(ImportRun, TwoPendingFoldersAndAGame) {
    DataFolder data;
    TempDir src;
    for (const char* f : {"One", "Two"})
        for (const char* n : {"a.dat", "b.dat", "c.dat"}) write_file(src / f / n, "hello");
    Library lib;
    ImportSummary s = ImportCall().run({src / "One", src / "Two"}, lib, data.path());
    EXPECT_EQ(s.pending_folders.size(), 2u);
    EXPECT_EQ(s.notice, "Could not auto-detect 2 folders \u2014 choose a system in the dialog");
    write_file(src / "x.nes", nes_rom(3));
    // The imported game removes the notice but not the pending folders, so the question about them
    // can still be put.
    s = ImportCall().run({src / "One", src / "Two", src / "x.nes"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.pending_folders.size(), 2u);
    EXPECT_FALSE(s.notice);
}

// Two unknown files are below the number that makes a folder pending; the test before this one
// shows that three are enough. They are then reported as ordinary skipped files.
TEST(ImportRun, TwoUnknownFilesGiveNoPendingFolder) {
    DataFolder data;
    TempDir src;
    write_file(src / "Few" / "a.dat", "hello");
    write_file(src / "Few" / "b.dat", "hello");
    Library lib;
    const ImportSummary s = ImportCall().run({src / "Few"}, lib, data.path());
    EXPECT_TRUE(s.pending_folders.empty());
    EXPECT_FALSE(s.notice);
    EXPECT_EQ(describe_import_summary(s), "Skipped 2 files. 2 files are not game files");
}

TEST(ImportRun, PendingPreviewCutsAtTwelve) {
    // Builds the names in falling order, so the preview has to sort them. Starting at 101 keeps
    // three digits, which makes text order and number order the same.
    auto names = [](int n) {
        std::vector<fs::path> files;
        for (int i = n; i > 0; --i) files.push_back(fs::path("/x") / ("f" + std::to_string(100 + i) + ".dat"));
        files.push_back(fs::path("/x") / "\xff.dat");  // not text: never shown
        return files;
    };
    auto thirteen = pending_folder_preview(names(13));
    // Thirteen readable names give twelve lines and one closing line: 13 - 12 = 1 more. The
    // unreadable name is not counted either.
    ASSERT_EQ(thirteen.size(), 13u);
    EXPECT_EQ(thirteen.front(), "f101.dat");
    EXPECT_EQ(thirteen[11], "f112.dat");
    EXPECT_EQ(thirteen.back(), "\u2026 and 1 more");
    auto twenty = pending_folder_preview(names(20));
    EXPECT_EQ(twenty.back(), "\u2026 and 8 more");
    auto twelve = pending_folder_preview(names(12));
    // Exactly twelve names fit, so no closing line is added.
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_EQ(twelve.back(), "f112.dat");
    EXPECT_EQ(pending_folder_name("/games/Mystery/"), "Mystery");
    // A folder name that is not valid text cannot be shown, so a fixed name stands in for it.
    EXPECT_EQ(pending_folder_name("/games/\xff"), "Dropped folder");
}

TEST(ImportRun, RetroEngineFolderReplacesTheNotice) {
    DataFolder data;
    TempDir src;
    // Four unknown files would be enough for a pending folder, but the Data.rsdk among them rules
    // that out.
    for (const char* n : {"Data.rsdk", "a.dat", "b.dat", "c.dat"}) write_file(src / "Sonic" / n, "hello");
    const fs::path bad = src / "bad.7z";
    // The damaged archive sets an extraction notice first, which the more specific notice about
    // the game data then replaces.
    write_file(bad, "7z\xbc\xaf\x27\x1c garbage");
    Library lib;
    const ImportSummary s = ImportCall().run({bad, src / "Sonic"}, lib, data.path());
    EXPECT_EQ(s.notice, std::string(RETRO_ENGINE_NOTICE));
    EXPECT_TRUE(s.pending_folders.empty());
}

TEST(ImportRun, Diagnostics) {
    TempDir src;
    write_file(src / "disc.iso", std::string(40 * 1024, '\0'));
    write_file(src / "other" / "data.RSDK", "x");
    write_file(src / "game.rsdk", "x");
    const std::vector<fs::path> none;
    // game.rsdk already lies beside the image but is not in the list, and as a mere neighbour it
    // does not count.
    EXPECT_EQ(diagnose_unimportable(none, std::vector<fs::path>{src / "disc.iso"}), std::string(UNRECOGNIZED_ISO_NOTICE));
    // With both in the list, the .rsdk file wins over the unrecognised image.
    EXPECT_EQ(diagnose_unimportable(none, std::vector<fs::path>{src / "disc.iso", src / "game.rsdk"}),
              std::string(RETRO_ENGINE_NOTICE));
    // The extension is compared without regard to case.
    EXPECT_EQ(diagnose_unimportable(none, std::vector<fs::path>{src / "other" / "data.RSDK"}),
              std::string(RETRO_ENGINE_NOTICE));
    EXPECT_EQ(diagnose_unimportable(none, none), std::nullopt);

    DataFolder data;
    Library lib;
    const ImportSummary s = ImportCall().run({src / "disc.iso"}, lib, data.path());
    EXPECT_EQ(s.notice, std::string(UNRECOGNIZED_ISO_NOTICE));
    EXPECT_EQ(describe_import_summary(s),
              "Skipped 1 file. 1 file is not a game file. " + std::string(UNRECOGNIZED_ISO_NOTICE));

    // Written this late on purpose: a Data.rsdk in the folder of an input changes the diagnosis,
    // so it would have altered the disc.iso results above.
    write_file(src / "Data.rsdk", "x");
    // The input itself does not exist; its parent folder is what gets searched.
    EXPECT_EQ(diagnose_unimportable(std::vector<fs::path>{src / "anything.bin"}, none), std::string(RETRO_ENGINE_NOTICE));
    // A bare name has no parent folder to look in, and the answer is false.
    EXPECT_FALSE(has_retro_engine_data("bare-name.bin"));
}

TEST(ImportRun, NkitNames) {
    EXPECT_TRUE(is_nkit_image_name("/g/Game.NKit.iso"));
    EXPECT_TRUE(is_nkit_image_name("/g/Game.nkit"));
    // The marker has to be an extension after a name, so a file whose stem is just "nkit" does not
    // match.
    EXPECT_FALSE(is_nkit_image_name("/g/nkit.iso"));
    EXPECT_FALSE(is_nkit_image_name("/g/\xff.nkit.iso"));
}

// Files that macOS leaves beside real ones count as skipped but give no message, since the user
// can do nothing about them.
TEST(ImportRun, DebrisIsSkippedWithoutAMessage) {
    DataFolder data;
    TempDir src;
    write_file(src / "drop" / "._x.nes", nes_rom(1));
    write_file(src / "drop" / ".DS_Store", "x");
    write_file(src / "drop" / "__MACOSX" / "y.nes", nes_rom(2));
    write_file(src / "drop" / "real.nes", nes_rom(3));
    Library lib;
    const ImportSummary s = ImportCall().run({src / "drop"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    // The three are ._x.nes, .DS_Store and y.nes, which is junk through its __MACOSX folder
    // although its content is a valid game.
    EXPECT_EQ(s.skipped, 3u);
    EXPECT_TRUE(s.messages.empty());
    EXPECT_EQ(describe_import_summary(s), "Imported 1 game, skipped 3 files");
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].title, "real");

    EXPECT_TRUE(is_junk_file("/a/._x.nes"));
    // The two characters "._" alone are enough, while the comparison of names stays
    // case-sensitive, as the last two checks show.
    EXPECT_TRUE(is_junk_file("/a/._"));
    EXPECT_FALSE(is_junk_file("/a/."));
    EXPECT_FALSE(is_junk_file("/a/_x.nes"));
    EXPECT_TRUE(is_junk_file("/a/__MACOSX/b/c.nes"));
    EXPECT_FALSE(is_junk_file("/a/__macosx/c.nes"));
    EXPECT_FALSE(is_junk_file("/a/.ds_store"));
}

TEST(ImportRun, CollectFilesDepthAndLinks) {
    TempDir src;
    fs::path deep = src / "top";
    // Builds eight nested levels with one file each, f0.nes at depth 0 to f7.nes at depth 7, one
    // level beyond what the walk enters.
    for (int depth = 0; depth <= 7; ++depth) {
        write_file(deep / ("f" + std::to_string(depth) + ".nes"), "x");
        deep /= "d";
    }
    std::vector<fs::path> files;
    collect_files(src / "top", 0, files);
    EXPECT_EQ(files.size(), 7u);  // depths 0..6
    for (const auto& f : files) EXPECT_NE(f.filename(), "f7.nes");

    // A link back to an ancestor is walked once, not until the depth limit.
    fs::create_directory_symlink(src / "top", src / "top" / "d" / "loop");
    // A second way into "d" must not list its files twice, so the count stays at 7 whichever of
    // the two is met first.
    fs::create_directory_symlink(src / "top" / "d", src / "top" / "again");
    write_file(src / "pipe-dir" / "keep.nes", "x");
    // A named pipe has a game's extension but is no regular file, and opening it for reading would
    // block until someone writes to it.
    ASSERT_EQ(::mkfifo((src / "pipe-dir" / "fifo.nes").c_str(), 0600), 0);
    fs::create_symlink(src / "missing", src / "pipe-dir" / "dangling.nes");
    files.clear();
    collect_files(src / "top", 0, files);
    EXPECT_EQ(files.size(), 7u);
    files.clear();
    collect_files(src / "pipe-dir", 0, files);
    EXPECT_EQ(files, std::vector<fs::path>{src / "pipe-dir" / "keep.nes"});
    files.clear();
    // A folder that does not exist adds nothing and raises no error.
    collect_files(src / "nowhere", 0, files);
    EXPECT_TRUE(files.empty());
}

// Links are followed as long as their target lies inside the dropped folder. Otherwise dropping a
// small folder could pull in files from elsewhere that the user never chose.
TEST(ImportRun, LinksLeadOnlyToPlacesInsideTheDroppedFolder) {
    DataFolder data;
    TempDir src;
    write_file(src / "outside" / "far.nes", nes_rom(7));
    write_file(src / "outside" / "deep" / "farther.gb", gb_rom(8));
    write_file(src / "drop" / "own.nes", nes_rom(1));
    write_file(src / "drop" / "sub" / "inner.gb", gb_rom(2));
    fs::create_directory_symlink(src / "outside", src / "drop" / "to-outside");
    // This link leads to the parent of the dropped folder, from which "outside" and the folder
    // itself could be reached again.
    fs::create_directory_symlink(src.path(), src / "drop" / "to-parent");
    fs::create_symlink(src / "outside" / "far.nes", src / "drop" / "far-link.nes");
    fs::create_directory_symlink("../sub", src / "drop" / "sub" / "up-and-back");  // stays inside
    fs::create_symlink(src / "drop" / "own.nes", src / "drop" / "sub" / "own-link.nes");
    // The dropped path itself may be a link.
    fs::create_directory_symlink(src / "drop", src / "drop-link");

    // Both ways of naming the folder must give the same list, so "inside" is measured from the
    // place that the dropped path resolves to.
    for (const fs::path& dropped : {src / "drop", src / "drop-link"}) {
        std::vector<fs::path> files;
        collect_files(dropped, 0, files);
        std::vector<std::string> names;
        for (const fs::path& f : files) names.push_back(f.lexically_relative(dropped).string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"own.nes", "sub/inner.gb", "sub/own-link.nes"})) << dropped;
    }
    Library lib;
    const ImportSummary s = ImportCall().run({src / "drop-link"}, lib, data.path());
    // Three files are collected but two games result, because own-link.nes has the content of
    // own.nes.
    EXPECT_EQ(s.games, 2u);
    for (const RomEntry& e : lib.roms) EXPECT_NE(e.title, "far");
}

// Archives are unpacked when dropped themselves, not when found inside a dropped folder; there
// they are skipped, and no imports folder is even created.
TEST(ImportRun, ArchiveInsideAFolderIsAFile) {
    DataFolder data;
    TempDir src;
    write_file(src / "drop" / "inner.zip", make_zip({{"A.nes", nes_rom(1)}}));
    Library lib;
    const ImportSummary s = ImportCall().run({src / "drop"}, lib, data.path());
    EXPECT_EQ(s.archives, 0u);
    EXPECT_EQ(s.games, 0u);
    EXPECT_EQ(s.skipped, 1u);
    EXPECT_FALSE(fs::exists(data / "imports"));
}

TEST(ImportRun, AnArchiveThatGivesNothingIsNotImported) {
    DataFolder data;
    TempDir src;
    const fs::path zip = src / "nothing.zip";
    // Two entries would land outside the staging folder and the third is a bare folder, so no file
    // can come out.
    write_file(zip, make_zip({{"../escape.nes", nes_rom(1)}, {"folder/", ""}, {"/abs.nes", nes_rom(2)}}));
    Library lib;
    const ImportSummary s = ImportCall().run({zip}, lib, data.path());
    EXPECT_EQ(s.archives, 0u);
    EXPECT_EQ(s.games, 0u);
    // The notice gives the first refused entry as the cause; /abs.nes is not mentioned.
    EXPECT_EQ(s.notice, "failed to extract " + zip.string() + ": " + std::string(NOTHING_UNPACKED) +
                            ": the entry ../escape.nes is not a safe relative path");
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
}

TEST(ImportRun, AnEmptyArchiveIsUnpackedAndGivesNothing) {
    DataFolder data;
    TempDir src;
    const fs::path zip = src / "e.zip";
    write_file(zip, make_zip({}));
    Library lib;
    const ImportSummary s = ImportCall().run({zip}, lib, data.path());
    // An archive without entries was read correctly and so counts as imported, unlike one whose
    // entries were all refused.
    EXPECT_EQ(s.archives, 1u);
    EXPECT_EQ(s.games, 0u);
    EXPECT_FALSE(s.notice && s.notice->starts_with("failed to extract")) << s.notice.value_or("");
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
}

TEST(ImportRun, UnflaggedUtf8NamesKeepTheirCharacters) {
    // As Info-ZIP writes them on Linux: UTF-8 without the UTF-8 flag.
    DataFolder data;
    TempDir src;
    const fs::path zip = src / "a.zip";
    write_file(zip, make_zip({ZipItem{.name = "Pok\xc3\xa9mon Blau.gb", .data = gb_rom(1), .utf8_flag = false}}));
    Library lib;
    const ImportSummary s = ImportCall().run({zip}, lib, data.path());
    ASSERT_EQ(s.games, 1u);
    EXPECT_EQ(lib.roms[0].title, "Pok\xc3\xa9mon Blau");
    EXPECT_EQ(lib.roms[0].path.filename(), "Pok\xc3\xa9mon Blau.gb");
}

TEST(ImportRun, LegacyCodePageNamesInAZipAreImported) {
    DataFolder data;
    TempDir src;
    const fs::path zip = src / "old.zip";
    // Both names begin with a byte that cannot start a UTF-8 character, and the flag is off. The
    // test asks that the games arrive, not under which titles.
    write_file(zip, make_zip({ZipItem{.name = "\x83\x51\x81\x5b\x83\x80.nes", .data = nes_rom(1), .utf8_flag = false},
                              ZipItem{.name = "\x88\xa3\xe0\xa0.gb", .data = gb_rom(2), .utf8_flag = false}}));
    Library lib;
    const ImportSummary s = ImportCall().run({zip}, lib, data.path());
    EXPECT_EQ(s.archives, 1u);
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.skipped, 0u);
}

TEST(ImportRun, EverySkippedFileHasAReason) {
    DataFolder data;
    TempDir src;
    // The content is a valid game, but the name cannot be stored as text, so the file is skipped
    // with a reason of its own.
    write_file(src / "drop" / "\xff\xfe.nes", nes_rom(1));
    write_file(src / "drop" / "readme.txt", "hello");
    write_file(src / "drop" / "notes.txt", "hello");
    write_file(src / "drop" / "real.nes", nes_rom(3));
    Library lib;
    const ImportSummary s = ImportCall().run({src / "drop"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 3u);
    EXPECT_EQ(s.messages, (std::vector<std::string>{"2 files are not game files", "1 file name is not valid text"}));
    // The one-line text shows the first message and counts the remaining messages, not files: two
    // messages give "and 1 more".
    EXPECT_EQ(describe_import_summary(s), "Imported 1 game, skipped 3 files. 2 files are not game files (and 1 more)");
}

TEST(ImportRun, AKilledImportLeavesNoUnlistedGameAfterTheNextStart) {
    DataFolder data;
    TempDir src;
    write_file(src / "a.nes", nes_rom(1));
    write_file(src / "set.zip", make_zip({{"B.gb", gb_rom(2)}}));
    Library lib;
    const ImportSummary s = ImportCall().run({src / "a.nes", src / "set.zip"}, lib, data.path());
    ASSERT_EQ(s.games, 2u);
    ASSERT_FALSE(tree(data / "roms").empty());
    ASSERT_FALSE(tree(data / "imports").empty());
    // Killed before library.json was written: the next start reads the library as it was.
    const Library on_disk;
    // The sweep compares the folders with the library it is given. Against an empty one, the
    // copied game and the staging folder belong to nobody and go.
    sweep_data_folder(data.path(), &on_disk.roms);
    EXPECT_EQ(tree(data / "roms"), std::vector<std::string>{});
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});

    // Saved in time, nothing goes.
    Library saved;
    // The sweep cleared both folders, so the same files import again as two new games, this time
    // into a library that lists them when the sweep runs.
    ASSERT_EQ(ImportCall().run({src / "a.nes", src / "set.zip"}, saved, data.path()).games, 2u);
    const std::vector<std::string> roms = tree(data / "roms"), imports = tree(data / "imports");
    sweep_data_folder(data.path(), &saved.roms);
    EXPECT_EQ(tree(data / "roms"), roms);
    EXPECT_EQ(tree(data / "imports"), imports);
}

TEST(ImportRun, MissingArchiveLeavesNothing) {
    DataFolder data;
    Library lib;
    const fs::path missing = data / "nowhere" / "gone.zip";
    const ImportSummary s = ImportCall().run({missing, data / "nowhere" / "gone.nes"}, lib, data.path());
    ASSERT_TRUE(s.notice);
    EXPECT_TRUE(s.notice->starts_with("failed to extract " + missing.string())) << *s.notice;
    // The missing a loose file causes is not counted as skipped, and the notice is about the
    // archive.
    EXPECT_EQ(s.skipped, 0u);
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
}

TEST(ImportRun, NeoGeoBiosArchiveIsAFileNotAnArchive) {
    DataFolder data;
    TempDir src;
    // The upper-case name is recognised as well, so the comparison ignores case.
    write_file(src / "NEOGEO.ZIP", make_zip({{"readme.txt", "x"}}));
    write_file(src / "b.zip", make_zip({{"B.nes", nes_rom(2)}}));
    Library lib;
    ImportCall call;
    const ImportSummary s = call.run({src / "NEOGEO.ZIP", src / "b.zip"}, lib, data.path());
    EXPECT_EQ(s.archives, 1u);
    EXPECT_EQ(s.games, 1u);
    // Counted in n = 2 but not unpacked, so b.zip is archive 0 of 2.
    EXPECT_EQ(call.reports[1], (ImportProgress{"Unpacking zip", "b.zip", 0.05f, false}));
    // The BIOS archive went to the BIOS folder's rules (and failed: it is no BIOS).
    EXPECT_EQ(s.skipped, 1u);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_TRUE(s.messages[0].starts_with("NEOGEO.ZIP: ")) << s.messages[0];
}

// A staging folder stays if a library entry's path lies in it, and one that was never created is
// passed over without an error.
TEST(ImportRun, RemoveUnusedStagingFolders) {
    TempDir imports;
    write_file(imports / "used" / "a.nes", "x");
    write_file(imports / "unused" / "b.nes", "x");
    std::vector<RomEntry> entries(1);
    entries[0].path = imports / "used" / "a.nes";
    const std::vector<fs::path> staging = {imports / "used", imports / "unused", imports / "never-made"};
    remove_unused_staging_folders(staging, entries);
    EXPECT_TRUE(fs::exists(imports / "used" / "a.nes"));
    EXPECT_FALSE(fs::exists(imports / "unused"));
}

TEST(ImportRun, NextRegularFileAndNames) {
    TempDir src;
    write_file(src / "a.nes", "x");
    fs::create_directory(src / "sub");
    fs::create_symlink(src / "missing", src / "dangling");
    fs::directory_iterator listing(src.path());
    std::vector<fs::path> found;
    while (auto f = next_regular_file(listing)) found.push_back(*f);
    // The folder and the link without a target are passed over rather than ending the loop early.
    EXPECT_EQ(found, std::vector<fs::path>{src / "a.nes"});

    // The first path is not valid text and "/" has no file name, so both are stepped over. The
    // position is advanced by the call, which lets the next one go on from there.
    const std::vector<fs::path> paths = {"/a/\xff", "/a/one", "/", "/a/two"};
    size_t pos = 0;
    EXPECT_EQ(next_file_name(paths, pos), "one");
    EXPECT_EQ(next_file_name(paths, pos), "two");
    EXPECT_EQ(next_file_name(paths, pos), std::nullopt);
}

}  // namespace

namespace {

// Cancelling inside any band leaves the library and the collection as they were before
// that band's item: nothing half-copied, no ".partial" folder, no temporary file.
TEST(ImportRunCancel, EachBandLeavesItsItemUndone) {
    // The first predicate finds the report with which the item begins, where the state is
    // recorded; the second finds the report at which the import is cancelled.
    struct Band {
        std::string name;
        std::function<bool(const ImportProgress&)> item_starts;
        std::function<bool(const ImportProgress&)> cancel_here;
    };
    auto is = [](std::string label, std::string detail_prefix) {
        // The strings are captured by value because the returned function is used long after these
        // parameters are gone.
        return [=](const ImportProgress& p) { return p.label == label && p.detail.starts_with(detail_prefix); };
    };
    const std::vector<Band> bands = {
        {"archive", is("Unpacking zip", "Pack.zip"), is("Unpacking zip", "A.nes")},
        {"disc set", is("Importing multi-disc set", "Saga"), is("Importing multi-disc set", "Saga")},
        {"hashing", is("Importing", "big.nes"), is("Hashing ROM", "big.nes")},
        {"copying", is("Importing", "big.nes"), is("Copying into library", "big.nes")},
    };
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        DataFolder data;
        TempDir src;
        write_file(src / "Pack.zip", make_zip({{"A.nes", nes_rom(1, 3 * 1024 * 1024), true}}));
        const fs::path d1 = make_disc(src / "discs", "Saga (Disc 1 of 2)", 1);
        const fs::path d2 = make_disc(src / "discs", "Saga (Disc 2 of 2)", 2);
        write_file(src / "big.nes", nes_rom(2, 3 * 1024 * 1024));
        write_file(src / "c.nes", nes_rom(3));

        Library lib;
        std::optional<Library> lib_before;
        std::vector<std::string> roms_before, imports_before;
        bool cancelled_once = false;
        ImportCall call;
        // Runs inside the import, between two of its steps, so the cancel falls at the same point
        // in every run.
        call.on_report = [&](const ImportProgress& p, std::atomic<bool>& cancel) {
            // The record is taken once, at the item's first report. Work finished before that
            // point is part of it and must survive the cancel.
            if (!lib_before && band.item_starts(p)) {
                lib_before = lib;
                roms_before = tree(data / "roms");
                imports_before = tree(data / "imports");
            }
            if (lib_before && !cancelled_once && band.cancel_here(p)) {
                cancel = true;
                cancelled_once = true;
            }
        };
        const ImportSummary s = call.run({src / "Pack.zip", d1, d2, src / "big.nes", src / "c.nes"}, lib, data.path());
        ASSERT_TRUE(cancelled_once);
        EXPECT_TRUE(s.cancelled);
        EXPECT_FALSE(s.notice);
        EXPECT_TRUE(s.messages.empty());
        EXPECT_EQ(s.skipped, 0u);
        // For "hashing" and "copying" this includes the games imported before big.nes, so the
        // comparison is with the recorded library and not with an empty one.
        EXPECT_EQ(lib, *lib_before);
        EXPECT_EQ(tree(data / "roms"), roms_before);
        // Looks through the whole data folder, because a leftover could lie in either the roms or
        // the imports part.
        for (const std::string& name : tree(data.path())) {
            EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
        if (band.name == "hashing" || band.name == "copying") {
            EXPECT_EQ(tree(data / "imports"), imports_before);
        } else {
            // The archive's games never reached the library, so its staging folder is gone.
            EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
        }
    }
}

}  // namespace

namespace {

TEST(ImportRun, ArchiveRefusedByALimitIsNotRetried) {
    DataFolder data;
    TempDir src;
    std::vector<ZipItem> items;
    // The loop includes 20000 itself, which makes 20001 entries, one more than the limit.
    for (int i = 0; i <= 20000; ++i) items.push_back({"f" + std::to_string(i), ""});
    const fs::path archive = src / "many.zip";
    write_file(archive, make_zip(items));
    LogLines archives_log("velmoria::rom_manager::archives");
    Library lib;
    ImportCall call;
    const ImportSummary s = call.run({archive}, lib, data.path());
    EXPECT_EQ(s.notice, "many.zip was not unpacked: it holds more than 20000 files");
    EXPECT_EQ(s.archives, 0u);
    EXPECT_FALSE(archives_log.has("extracted "));
    // Another reader would meet the same number of entries, so a refusal ends the attempts where a
    // damaged file would go on to the next reader.
    for (const auto& p : call.reports) EXPECT_NE(p.label, "Unpacking 7z");
    EXPECT_EQ(tree(data / "imports"), std::vector<std::string>{});
}

TEST(ImportRun, OnlyTheLastFailedArchiveBecomesTheNotice) {
    DataFolder data;
    TempDir src;
    std::vector<fs::path> archives;
    for (const char* name : {"one.zip", "two.7z", "three.rar"}) {
        archives.push_back(src / name);
        write_file(archives.back(), "not an archive at all");
    }
    write_file(src / "good.zip", make_zip({{"Good.nes", nes_rom(8)}}));
    // Gives the order one.zip, good.zip, two.7z, three.rar. A success between the failures must
    // neither clear nor hide the last failure.
    archives.insert(archives.begin() + 1, src / "good.zip");
    Library lib;
    ImportCall call;
    const ImportSummary s = call.run(archives, lib, data.path());
    ASSERT_TRUE(s.notice);
    EXPECT_TRUE(s.notice->starts_with("failed to extract " + (src / "three.rar").string())) << *s.notice;
    EXPECT_TRUE(s.notice->ends_with(" (tried as rar)")) << *s.notice;
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.archives, 1u);
    // Archive i of 4 starts at 0.05 + 0.55 × i ÷ 4.
    std::vector<float> starts;
    // Keeps the report that opens each archive and drops those from within it, which carry a
    // separator dot or the word "Done". Further attempts with other readers add no opening report,
    // so four remain.
    for (const auto& p : call.reports)
        if (p.label.starts_with("Unpacking ") && p.detail.find(" \u00b7 ") == std::string::npos && p.detail != "Done")
            starts.push_back(*p.fraction);
    ASSERT_EQ(starts.size(), 4u);
    // The four starts are 0.05, 0.1875, 0.325 and 0.4625.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(starts[i], 0.05f + 0.55f * i / 4.0f);
}

}  // namespace

namespace {

// Every archive that was not unpacked is named with its reason, also beside games that were
// imported; with many, their count and the first three.
TEST(ImportRun, EveryFailedArchiveIsNamedInTheSummary) {
    DataFolder data;
    TempDir src;
    write_file(src / "good.nes", nes_rom(3));
    write_file(src / "Damaged.zip", "PK\x03\x04 damaged");
    Library lib;
    ImportSummary s = ImportCall().run({src / "good.nes", src / "Damaged.zip"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    ASSERT_EQ(s.failed_archives.size(), 1u);
    EXPECT_TRUE(s.failed_archives[0].starts_with("failed to extract " + (src / "Damaged.zip").string())) << s.failed_archives[0];
    // A single failure is printed in full, without a count in front.
    EXPECT_EQ(describe_import_summary(s), "Imported 1 game. " + s.failed_archives[0]);
    EXPECT_TRUE(import_fell_short(s));

    // The game comes first, so inputs[1] to inputs[5] are the five archives that fail.
    std::vector<fs::path> inputs{src / "good2.nes"};
    write_file(inputs[0], nes_rom(4));
    for (const char* name : {"a.zip", "b.7z", "c.rar", "d.zip", "e.zip"}) {
        inputs.push_back(src / name);
        write_file(inputs.back(), "not an archive");
    }
    s = ImportCall().run(inputs, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    ASSERT_EQ(s.failed_archives.size(), 5u);
    const std::string text = describe_import_summary(s);
    EXPECT_TRUE(text.starts_with("Imported 1 game. 5 archives were not unpacked: failed to extract " + inputs[1].string())) << text;
    EXPECT_NE(text.find("; failed to extract " + inputs[3].string()), std::string::npos) << text;
    // inputs[4] is the fourth failure and no longer named; together with the fifth it makes up the
    // "2 more".
    EXPECT_EQ(text.find(inputs[4].string()), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("; and 2 more")) << text;
}

// Entries of an archive that were renamed, left out or refused are named; the rest of the
// archive is imported.
TEST(ImportRun, EntriesRenamedOrLeftOutAreNamedWithTheirArchive) {
    DataFolder data;
    TempDir src;
    const fs::path zip = src / "Pack.zip";
    // The entries are handled in order: the second Same.nes finds its name taken, "sub" becomes a
    // file, and sub/X.nes then cannot have a folder of that name.
    write_file(zip, make_zip({{"Same.nes", nes_rom(1)}, {"Same.nes", nes_rom(2)}, {"sub", "x"},
                              {"sub/X.nes", nes_rom(3)}, {"../evil.nes", nes_rom(4)}}));
    Library lib;
    const ImportSummary s = ImportCall().run({zip}, lib, data.path());
    EXPECT_EQ(s.games, 2u);
    EXPECT_EQ(s.archives, 1u);
    EXPECT_EQ(s.messages, (std::vector<std::string>{
                              "Pack.zip: the entry Same.nes was unpacked as Same (2).nes: an earlier entry has its name",
                              "Pack.zip: the entry sub/X.nes was not unpacked: a file or folder unpacked before it "
                              "takes its place",
                              "Pack.zip: the entry ../evil.nes is not a safe relative path",
                              "1 file is not a game file"}));
    EXPECT_EQ(s.skipped, 3u);  // the two entries left out and "sub"
    EXPECT_TRUE(import_fell_short(s));
    EXPECT_EQ(describe_import_summary(s),
              "Imported 2 games, 1 archive, skipped 3 files. Pack.zip: the entry Same.nes was unpacked as Same (2).nes: "
              "an earlier entry has its name (and 3 more)");
}

// A folder of loose chip files is taken as one game before its files are looked at singly. That is
// why readme.txt is not counted as skipped and the folder does not become pending.
TEST(ImportRun, LooseNeoGeoSetIsImportedBeforeAnyOtherStage) {
    DataFolder data;
    TempDir src;
    for (const char* n : {"201-p1.p1", "201-c1.c1", "201-c2.c2", "readme.txt"}) write_file(src / "mslug" / n, "chip");
    Library lib;
    const ImportSummary s = ImportCall().run({src / "mslug"}, lib, data.path());
    EXPECT_EQ(s.games, 1u);
    EXPECT_EQ(s.skipped, 0u);
    EXPECT_TRUE(s.pending_folders.empty());
    ASSERT_EQ(lib.roms.size(), 1u);
    EXPECT_EQ(lib.roms[0].system, System::NeoGeo);
    // The title appears in none of the names written here, so it is looked up from the recognised
    // set.
    EXPECT_EQ(lib.roms[0].title, "Metal Slug - Super Vehicle-001");
}

}  // namespace
