/*
 * Tests how Neo Geo sets are recognised, named and packaged. Detection looks at a loose folder or
 * at a ZIP's entry list and yields an ArcadeSet, whose chips are then written by
 * package_arcade_set into one archive with normalised entry names. Real files are built in
 * temporary folders, with ZIPs to be detected written by libarchive, while finished archives are
 * read back by Python's zipfile, so the writer is judged by an independent reader. The later tests
 * hold the packager to its promises: fixed dates, unique names, no partial file under the final
 * name, and more entries than the classic format can count.
 */
#include "rom_manager/neogeo_sets.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <gtest/gtest.h>

#include "paths.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::rom_manager {
namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Each entry as python3's zipfile reads it: "name|method|date_time|size|crc ok".
std::vector<std::string> python_zip_listing(const fs::path& zip) {
    // testzip reads every entry and checks its CRC, returning the first bad name or None. One
    // damaged entry therefore marks all lines as bad, not just its own.
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    bad = z.testzip()\n"
        "    for i in z.infolist():\n"
        "        print('%s|%d|%s|%d|%s' % (i.filename, i.compress_type, '-'.join(map(str, i.date_time)),\n"
        "              i.file_size, 'ok' if bad is None else 'bad'))\n";
    const auto result = run_program({"python3", "-c", script, zip.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < result.out.size()) {
        const size_t end = result.out.find('\n', start);
        // When the last line has no newline, end is npos and the length becomes a huge number,
        // which substr cuts down to what is left.
        lines.push_back(result.out.substr(start, end - start));
        start = end == std::string::npos ? result.out.size() : end + 1;
    }
    return lines;
}

// Writes a ZIP holding just the given names. A name ending in a slash becomes a folder entry
// without data, and any other gets the same four bytes, as detection is tested here by names
// alone.
void write_zip_entries(const fs::path& path, const std::vector<std::string>& names) {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // A failed ASSERT returns from the enclosing function, which is why this helper has to return
    // void.
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& name : names) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        const bool folder = name.ends_with('/');
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, folder ? 0 : 4);
        archive_write_header(a, e);
        if (!folder) archive_write_data(a, "chip", 4);
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    // Directory listing order is not specified, so names are sorted before they are compared with
    // a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ArcadeChips, Kinds) {
    for (std::string_view s : {"sp1", "sp2", "ep1", "ep2", "p1", "p5", "p9"}) EXPECT_TRUE(is_program_chip(s)) << s;
    // s1 shares its first letter with sp1 but is no program chip, so the whole suffix has to be
    // looked at.
    for (std::string_view s : {"c1", "c9", "m1", "s1", "v1", "v4"}) EXPECT_FALSE(is_program_chip(s)) << s;
    for (std::string_view s : {"c1", "c5", "c9"}) EXPECT_TRUE(is_character_chip(s)) << s;
    for (std::string_view s : {"p1", "m1", "s1", "v2", "sp1"}) EXPECT_FALSE(is_character_chip(s)) << s;
}

TEST(ArcadeSets, LooseFolderDetection) {
    TempDir tmp;
    struct Case {
        std::string folder;
        std::vector<std::string> files;
        bool is_set;
    };
    // A set needs at least three chips, one of them a program chip. "chars" has four chips but no
    // program chip; "sp1" passes because x.sp1 counts as one. In "biosnotcounted" only 201-p1.p1
    // and 201-c1.c1 count, which leaves two.
    const std::vector<Case> cases = {
        {"three", {"201-p1.p1", "201-c1.c1", "201-c2.c2"}, true},
        {"two", {"201-p1.p1", "201-c1.c1"}, false},
        {"chars", {"c1.c1", "c2.c2", "c3.c3", "c4.c4"}, false},
        {"sp1", {"x.sp1", "x.c1", "x.s1"}, true},
        {"biosnotcounted", {"201-p1.p1", "201-c1.c1", "sp-s2.sp1", "readme.txt", "000-lo.lo"}, false},
        {"hidden", {"201-p1.p1", "201-c1.c1", "201-c2.c2", ".DS_Store", ".p3"}, true},
        {"noprogram", {"x.c1", "x.m1", "x.s1", "x.v1"}, false},
    };
    for (const auto& c : cases) {
        for (const auto& f : c.files) write_file(tmp / c.folder / f, "x");
        EXPECT_EQ(find_loose_arcade_set(tmp / c.folder).has_value(), c.is_set) << c.folder;
    }
    const auto set = find_loose_arcade_set(tmp / "biosnotcounted");
    EXPECT_FALSE(set);

    // A set plus BIOS chips beside it: the chips and the BIOS chips in their own lists.
    for (const char* f : {"201-p1.p1", "201-c1.c1", "201-c2.c2", "sp-s2.sp1", "sm1.sm1", "notes.txt"})
        write_file(tmp / "MSLUG" / f, "x");
    const auto mslug = find_loose_arcade_set(tmp / "MSLUG");
    ASSERT_TRUE(mslug);
    EXPECT_EQ(mslug->set_name, "mslug");
    EXPECT_EQ(mslug->title, "Metal Slug - Super Vehicle-001");
    EXPECT_EQ(mslug->system, System::NeoGeo);
    EXPECT_EQ(names_of(mslug->chips), (std::vector<std::string>{"201-c1.c1", "201-c2.c2", "201-p1.p1"}));
    EXPECT_EQ(names_of(mslug->bios_chips), (std::vector<std::string>{"sm1.sm1", "sp-s2.sp1"}));
    // A path with a trailing slash has an empty filename(), so the set name has to come from the
    // part before it.
    const auto slash = find_loose_arcade_set((tmp / "MSLUG").string() + "/");
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->set_name, "mslug");

    for (const char* f : {"201-p1.p1", "201-c1.c1", "201-c2.c2"}) write_file(tmp / "mslug_loose" / f, "x");
    const auto loose = find_loose_arcade_set(tmp / "mslug_loose");
    ASSERT_TRUE(loose);
    // The known name "mslug" at the start is not enough: the title table is matched on the whole
    // name, and an unknown folder keeps its own name as the title.
    EXPECT_EQ(loose->set_name, "mslug_loose");
    EXPECT_EQ(loose->title, "mslug_loose");

    // A name that is not valid text spoils the whole folder.
    for (const char* f : {"201-p1.p1", "201-c1.c1", "201-c2.c2", "bad\xff.bin"}) write_file(tmp / "badname" / f, "x");
    EXPECT_FALSE(find_loose_arcade_set(tmp / "badname"));

    // Links: the folder itself, or a chip, is never taken.
    fs::create_directory_symlink(tmp / "three", tmp / "linked");
    EXPECT_FALSE(find_loose_arcade_set(tmp / "linked"));
    for (const char* f : {"201-p1.p1", "201-c1.c1"}) write_file(tmp / "linkchip" / f, "x");
    // With the link ignored only two real chips remain, one below the minimum.
    fs::create_symlink(tmp / "three/201-c2.c2", tmp / "linkchip/201-c2.c2");
    EXPECT_FALSE(find_loose_arcade_set(tmp / "linkchip"));
    // The pipe carries a valid chip name, so counting it would give four chips instead of three.
    // Opening a pipe for reading can also block until a writer appears, so only regular files may
    // be taken.
    ASSERT_EQ(::mkfifo((tmp / "three/201-c3.c3").c_str(), 0600), 0);
    const auto with_fifo = find_loose_arcade_set(tmp / "three");
    ASSERT_TRUE(with_fifo);
    EXPECT_EQ(with_fifo->chips.size(), 3u);

    EXPECT_FALSE(find_loose_arcade_set(tmp / "missing"));
    EXPECT_FALSE(find_loose_arcade_set(tmp / "three/201-p1.p1"));
}

TEST(ArcadeSets, SetArchiveTest) {
    TempDir tmp;
    // Only the last part of an entry name counts, with either slash as the separator, and the
    // "inner/" folder entry is not a chip.
    write_zip_entries(tmp / "GAME.ZIP", {"inner/", "inner/201-p1.p1", "inner/201-c1.c1", "inner\\201-c2.c2"});
    const auto game = find_arcade_set_archive(tmp / "GAME.ZIP");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->set_name, "game");
    EXPECT_EQ(game->title, "GAME");
    // The archive itself is the only "chip", not the entries inside it. That is what lets
    // package_arcade_set copy it instead of packing it again.
    EXPECT_EQ(game->chips, std::vector<fs::path>{tmp / "GAME.ZIP"});
    EXPECT_TRUE(game->bios_chips.empty());

    write_zip_entries(tmp / "mslug.zip", {"201-p1.p1", "201-c1.c1", "201-c2.c2"});
    ASSERT_TRUE(find_arcade_set_archive(tmp / "mslug.zip"));
    EXPECT_EQ(find_arcade_set_archive(tmp / "mslug.zip")->title, "Metal Slug - Super Vehicle-001");

    struct Case {
        std::string name;
        std::vector<std::string> entries;
    };
    // The neogeo.zip and AES.zip rows hold a full set and are refused by file name alone, whatever
    // its case. In hidden.zip the dot before the last part removes the third chip, and in
    // folders.zip just one of four entries is a file.
    const std::vector<Case> not_sets = {
        {"bios.zip", {"sp-s2.sp1", "sp-s.sp1", "sp-u2.sp1", "uni-bios_4_0.rom"}},
        {"neogeo.zip", {"201-p1.p1", "201-c1.c1", "201-c2.c2"}},
        {"AES.zip", {"201-p1.p1", "201-c1.c1", "201-c2.c2"}},
        {"two.zip", {"201-p1.p1", "201-c1.c1", "readme.txt"}},
        {"hidden.zip", {"201-p1.p1", "201-c1.c1", "x/.201-c2.c2"}},
        {"folders.zip", {"201-p1.p1/", "201-c1.c1/", "201-c2.c2/", "201-p1.p1"}},
    };
    for (const auto& c : not_sets) {
        write_zip_entries(tmp / c.name, c.entries);
        EXPECT_FALSE(find_arcade_set_archive(tmp / c.name)) << c.name;
    }
    // A 7z is never a set, nor is a file that is no ZIP.
    write_zip_entries(tmp / "src.zip", {"201-p1.p1", "201-c1.c1", "201-c2.c2"});
    // The bytes are those of a valid set, so it is the extension that rules this file out.
    fs::copy_file(tmp / "src.zip", tmp / "set.7z");
    EXPECT_FALSE(find_arcade_set_archive(tmp / "set.7z"));
    write_file(tmp / "junk.zip", "not a zip at all");
    EXPECT_FALSE(find_arcade_set_archive(tmp / "junk.zip"));
    EXPECT_FALSE(find_arcade_set_archive(tmp / "missing.zip"));
}

TEST(ArcadeSets, NormalisedChipNames) {
    struct Case {
        std::string_view name, suffix, entry;
    };
    // The expected names add the suffix to the stem unless its last part already starts with it
    // after a separator. 242-p2sp stays as it is, a-c1-08-e0 ends in e0 and so gains -c1, and
    // plain c1 has no separator before it, giving c1-c1.c1. The extension always becomes the
    // suffix, so .ROM turns into .p1.
    const Case cases[] = {
        {"201-p1.p1", "p1", "201-p1.p1"},     {"KOF98_P1.ROM", "p1", "kof98-p1.p1"},
        {"242-p2sp.p2", "p2", "242-p2sp.p2"}, {"c1.c1", "c1", "c1-c1.c1"},
        {"_v1.bin", "v1", "v1.v1"},           {"sp-s2.sp1", "sp1", "sp-s2-sp1.sp1"},
        {"KOF98.P1.BIN", "p1", "kof98-p1.p1"}, {"xxx-p1a.bin", "p1", "xxx-p1a.p1"},
        {"a-c1-08-e0.c1", "c1", "a-c1-08-e0-c1.c1"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized_chip_name(c.name, c.suffix), c.entry) << c.name;
}

TEST(ArcadeSets, GameIdAndFilters) {
    EXPECT_EQ(arcade_set_id(System::NeoGeo, "mslug"), id_text(stable_id(fs::path("arcade:Neo Geo:mslug"))));
    // The two filters split this list between them without loss: four paths are not BIOS and two
    // are. A path with no file name and one that is not valid text both land on the non-BIOS side.
    const std::vector<fs::path> paths = {"/a/201-p1.p1", "/a/sp-s2.sp1", "/a/", "/a/sfix.sfix", "/a/bad\xff", "/a/x.c1"};
    std::vector<fs::path> games, bios;
    size_t i = 0;
    while (auto p = next_non_bios_file(paths, i)) games.push_back(*p);
    // The index is the walk's position, moved on by each call, so the second walk has to start
    // again from zero.
    i = 0;
    while (auto p = next_neogeo_bios_file(paths, i)) bios.push_back(*p);
    EXPECT_EQ(games, (std::vector<fs::path>{"/a/201-p1.p1", "/a/", "/a/bad\xff", "/a/x.c1"}));
    EXPECT_EQ(bios, (std::vector<fs::path>{"/a/sp-s2.sp1", "/a/sfix.sfix"}));
}

TEST(ArcadeSets, PackagedZipIsStoredAndDatedWhateverTheTimeZone) {
    TempDir tmp;
    const fs::path src = tmp / "src";
    write_file(src / "201-p1.p1", "program");
    write_file(src / "KOF98_P1.ROM", "kof");
    write_file(src / "readme.txt", "read me");
    write_file(src / "c1.c1", std::string(3 * 1024 * 1024 + 17, 'c'));  // several blocks
    write_file(src / "dup/201-p1.p1", "again");
    write_file(src / "dup2/201-p1.p1", "and again");
    // Occupies the name the first duplicate would otherwise get. dup/201-p1.p1 finds both
    // 201-p1.p1 and 2_201-p1.p1 taken and becomes 3_201-p1.p1, and dup2's copy becomes
    // 4_201-p1.p1.
    write_file(src / "2_201-p1.p1", "taken");
    write_file(src / "Pok\xc3\xa9mon.txt", "utf8");
    // The order matters: the first file to claim an entry name keeps it, and later ones get a
    // number in front.
    const std::vector<fs::path> chips = {src / "201-p1.p1",      src / "KOF98_P1.ROM",  src / "readme.txt",
                                         src / "c1.c1",          src / "2_201-p1.p1",  src / "dup/201-p1.p1",
                                         src / "dup2/201-p1.p1", src / "Pok\xc3\xa9mon.txt"};
    // Method 0 is stored, and 1980-1-1 is the earliest date a ZIP entry can carry. The c1 size is
    // 3 * 1048576 + 17 = 3145745. Files without a chip suffix, such as readme.txt, keep their
    // names.
    const std::vector<std::string> expected = {
        "201-p1.p1|0|1980-1-1-0-0-0|7|ok",    "kof98-p1.p1|0|1980-1-1-0-0-0|3|ok",
        "readme.txt|0|1980-1-1-0-0-0|7|ok",   "c1-c1.c1|0|1980-1-1-0-0-0|3145745|ok",
        "2_201-p1.p1|0|1980-1-1-0-0-0|5|ok",  "3_201-p1.p1|0|1980-1-1-0-0-0|5|ok",
        "4_201-p1.p1|0|1980-1-1-0-0-0|9|ok",  "Pok\xc3\xa9mon.txt|0|1980-1-1-0-0-0|4|ok",
    };
    for (const char* tz : {"UTC", "America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(tz);
        // ZIP dates are local times with no zone, so a date converted through the system's clock
        // settings could shift by hours or fall before 1980. The C library takes up the new TZ
        // value at tzset.
        ScopedEnv zone("TZ", tz);
        ::tzset();
        const fs::path zip = tmp / tz / "roms/id/mslug.zip";
        ASSERT_TRUE(package_arcade_set(chips, zip));
        EXPECT_EQ(python_zip_listing(zip), expected);
        // Exactly one file in the folder, so no temporary file is left beside the archive.
        EXPECT_EQ(std::distance(fs::directory_iterator(zip.parent_path()), fs::directory_iterator()), 1);
    }
    ::tzset();
}

TEST(ArcadeSets, PackagingFailuresLeaveNoFileUnderTheFinalName) {
    TempDir tmp;
    write_file(tmp / "src/201-p1.p1", "p");
    write_file(tmp / "old.zip", "old");
    const fs::path dest = tmp / "out/set.zip";

    // "src/" ends in a slash and so has no file name to build an entry from. That is reported as
    // invalid input, although the first chip was fine.
    auto missing_name = package_arcade_set(std::vector<fs::path>{tmp / "src/201-p1.p1", tmp / "src/"}, dest);
    ASSERT_FALSE(missing_name);
    EXPECT_EQ(missing_name.error().message, "chip missing file name");
    EXPECT_EQ(missing_name.error().kind, IoErrorKind::InvalidInput);
    EXPECT_FALSE(fs::exists(dest));

    // The link leads to a good file, but a linked chip fails the whole package and is not
    // followed.
    fs::create_symlink(tmp / "src/201-p1.p1", tmp / "src/201-c1.c1");
    EXPECT_FALSE(package_arcade_set(std::vector<fs::path>{tmp / "src/201-p1.p1", tmp / "src/201-c1.c1"}, dest));
    EXPECT_FALSE(package_arcade_set(std::vector<fs::path>{tmp / "src/gone.c2"}, dest));
    EXPECT_FALSE(fs::exists(dest));
    // The destination folder exists by now even though no package succeeded; what must not remain
    // is a partial file inside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dest.parent_path()), fs::directory_iterator()), 0);

    // An existing file is replaced only by a complete archive.
    write_file(dest, "previous");
    EXPECT_FALSE(package_arcade_set(std::vector<fs::path>{tmp / "src/gone.c2"}, dest));
    EXPECT_EQ(read_file(dest), "previous");
    // A single chip that is not a ZIP is packed as usual, unlike a single .zip, which is copied.
    ASSERT_TRUE(package_arcade_set(std::vector<fs::path>{tmp / "src/201-p1.p1"}, dest));
    EXPECT_EQ(python_zip_listing(dest), std::vector<std::string>{"201-p1.p1|0|1980-1-1-0-0-0|1|ok"});
}

TEST(ArcadeSets, ZippedSetIsCopiedUnchanged) {
    TempDir tmp;
    // The content is no ZIP at all, which shows that a lone .zip is copied without being opened as
    // an archive.
    write_file(tmp / "in/Set.Zip", "any bytes at all");
    const fs::path dest = tmp / "roms/abc/set.zip";
    ASSERT_TRUE(package_arcade_set(std::vector<fs::path>{tmp / "in/Set.Zip"}, dest));
    EXPECT_EQ(read_file(dest), "any bytes at all");
}

TEST(ArcadeSets, ManyEntriesUseZip64Records) {
    TempDir tmp;
    write_file(tmp / "x.bin", "z");
    // The plain end record counts entries in 16 bits, so 65535 is its limit and 65600 goes past
    // it. The same path is repeated, so every entry after the first also needs a numbered name, up
    // to 65600_x.bin.
    const std::vector<fs::path> many(65600, tmp / "x.bin");  // more entries than a plain end record counts
    const fs::path dest = tmp / "many.zip";
    ASSERT_TRUE(package_arcade_set(many, dest));
    const auto result = run_program(
        {"python3", "-c",
         "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nn = z.namelist()\n"
         "print(len(n), n[0], n[1], n[-1], z.testzip())",
         dest.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // The closing None is testzip's answer when no entry is damaged.
    EXPECT_EQ(result.out, "65600 x.bin 2_x.bin 65600_x.bin None\n");
}

}  // namespace
}  // namespace velmoria::rom_manager
