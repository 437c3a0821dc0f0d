/*
 * Tests the finding, naming, installing and listing of BIOS files, and the recognition of Neo Geo
 * archives, against real files in temporary folders. The tests built on the fixture set the two
 * environment variables first, and library calls that are given no folder then work in the
 * fixture's bios folder. Neo Geo cases build their ZIPs on the spot through libarchive, with
 * member names that matter and contents that don't. Many tests run in stages on one folder, so a
 * later check relies on files left by an earlier one. Inode numbers show whether a file was left
 * alone or replaced.
 */
#include "rom_manager/bios.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmoria::rom_manager {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// A BIOS folder of its own for each test.
class BiosFolder : public ::testing::Test {
protected:
    // Members are built in this order, and the later ones read root_, so it has to stay first.
    // Destruction runs backwards, so the environment objects go before the folder they point to.
    TempDir root_;
    ScopedEnv root_env_{"VELMORIA_ROOT", root_.path().c_str()};
    // The joined path is a temporary that ends with this initializer, so its pointer is valid only
    // while the constructor runs.
    ScopedEnv data_env_{"VELMORIA_DATA_DIR", (root_.path() / "data").c_str()};
    fs::path bios_ = root_ / "bios";
    void SetUp() override { fs::create_directories(bios_); }
};

// An unchanged inode means the file was not swapped for another. EXPECT is used because ASSERT
// needs a void function; if stat fails, the failure is recorded and the zeroed struct gives 0.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// A stored ZIP with the given members and, when `pad` is set, a padding member of that size.
void write_zip(const fs::path& path, const std::vector<std::string>& members, size_t pad = 0) {
    fs::create_directories(path.parent_path());
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // Without compression, a run of zero bytes takes its full length in the file. Deflate would
    // shrink the padding, and write_zip_of_size could no longer steer the file size with it.
    archive_write_set_format_option(a, "zip", "compression", "store");
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    auto add = [&](const std::string& name, const std::string& data) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        // ASSERT returns from the lambda only, so after a failure here the loop below still goes
        // on to the next member. The test is marked as failed either way.
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
    };
    // Each member holds its own name after "rom:", so archives with different members also differ
    // in their bytes.
    for (const auto& m : members) add(m, "rom:" + m);
    if (pad) add("pad.bin", std::string(pad, '\0'));
    // Closing writes the ZIP's central directory at the end of the file. The size and the member
    // list are complete only after this.
    archive_write_close(a);
    archive_write_free(a);
}

// The padding member's size moves the file size one for one.
void write_zip_of_size(const fs::path& path, const std::vector<std::string>& members, uint64_t size) {
    // Starts at 1 because a pad of 0 leaves the padding member out, and its headers would then be
    // missing from the first measurement. The target must be at least the size of the archive with
    // a one-byte pad.
    int64_t pad = 1;
    for (int i = 0; i < 4; ++i) {
        write_zip(path, members, static_cast<size_t>(pad));
        const auto now = static_cast<int64_t>(fs::file_size(path));
        if (now == static_cast<int64_t>(size)) return;
        // Corrects the pad by the difference just measured. If a pad of 1 gives 700 bytes and 1000
        // are wanted, the pad becomes 301 and the second round hits 1000; the other rounds are
        // slack.
        pad += static_cast<int64_t>(size) - now;
    }
    FAIL() << "could not make a ZIP of " << size << " bytes";
}

TEST(BiosNames, CanonicalNamesAndPatterns) {
    // A row with no canonical name but bios set is accepted by its pattern alone, such as
    // scph7502.bin. Rows with a canonical name show that upper and lower case are folded, as in
    // SCPH1001.BIN to scph1001.bin.
    struct Case {
        std::string_view name;
        std::optional<std::string_view> canonical;
        bool bios;
    } cases[] = {
        {"SCPH1001.BIN", "scph1001.bin", true}, {"NeoGeo.ZIP", "neogeo.zip", true},
        {"AES.zip", "aes.zip", true},           {"Sega_101.bin", "sega_101.bin", true},
        {"MPR-17933.BIN", "mpr-17933.bin", true}, {"gc-pal-12.bin", "gc-pal-12.bin", true},
        {"scph7502.bin", std::nullopt, true},   {"gc-custom.bin", std::nullopt, true},
        {"mpr-12345.bin", std::nullopt, true},  {"gc-.bin", std::nullopt, true},
        {"IPL.bin", std::nullopt, true},        {"bios.bin", std::nullopt, true},
        {"scph.txt", std::nullopt, false},      {"abc", std::nullopt, false},
        {"scph1001.bin.bak", std::nullopt, false}, {"\xFFscph.bin", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(canonical_bios_file_name(c.name), c.canonical);
        EXPECT_EQ(is_bios_file_name(c.name), c.bios);
    }
}

TEST_F(BiosFolder, RequirementsAndHints) {
    EXPECT_FALSE(required_bios_file(System::PlayStation));
    EXPECT_FALSE(required_bios_file(System::Unknown));
    EXPECT_FALSE(required_bios_file(System::Nes));
    EXPECT_EQ(required_bios_file(System::GameCube)->file, "gc-ntsc-12.bin");

    const std::vector<fs::path> none;
    // A system without a required file passes even with nothing listed and an empty folder, and so
    // gets no hint.
    EXPECT_TRUE(has_required_bios(none, System::PlayStation));
    EXPECT_FALSE(missing_bios_hint(none, System::PlayStation));
    EXPECT_TRUE(has_required_bios(none, System::Nes));
    EXPECT_TRUE(has_required_bios(none, System::Unknown));
    EXPECT_FALSE(has_required_bios(none, System::SegaSaturn));
    EXPECT_EQ(missing_bios_hint(none, System::SegaSaturn),
              "Import sega_101.bin (Saturn BIOS (Japan)) via drag & drop or place it in " + bios_.string() + "/");
    // Has to run before gc-anything.bin is written below, since that file alone turns this answer
    // to true.
    EXPECT_FALSE(has_required_bios(none, System::GameCube));

    // A listed file kept elsewhere counts, required or not.
    write_file(root_ / "elsewhere/GC-PAL-12.BIN", "ipl");
    // The required file is gc-ntsc-12.bin, yet this upper-case PAL name satisfies GameCube too.
    const std::vector<fs::path> listed = {root_ / "elsewhere/GC-PAL-12.BIN"};
    EXPECT_TRUE(has_required_bios(listed, System::GameCube));
    EXPECT_FALSE(missing_bios_hint(listed, System::GameCube));

    // The name pattern in the BIOS folder counts for GameCube, not for Saturn.
    write_file(bios_ / "gc-anything.bin", "ipl");
    EXPECT_TRUE(has_required_bios(none, System::GameCube));
    // The Saturn hint names sega_101.bin, but this other known name meets the requirement as well.
    write_file(bios_ / "mpr-17933.bin", "bios");
    EXPECT_TRUE(has_required_bios(none, System::SegaSaturn));
    EXPECT_TRUE(bios_files_present_fold(System::SegaSaturn, bios_));
    // That folder holds only the GameCube file, so nothing in it matches Saturn.
    EXPECT_FALSE(bios_files_present_fold(System::SegaSaturn, root_ / "elsewhere"));
}

TEST_F(BiosFolder, HandPlacedNamesMatchIgnoringCase) {
    write_file(bios_ / "SCPH1001.BIN", "ps1");
    write_file(bios_ / "SEGA_101.BIN", "saturn");
    write_file(bios_ / "NEOGEO.ZIP", "zip");
    const auto* ps = system_info(System::PlayStation);
    // The list passed is empty, so a true result can only come from looking in the BIOS folder.
    EXPECT_TRUE(any_bios_file_present({}, ps->bios_files));
    EXPECT_TRUE(has_required_bios({}, System::SegaSaturn));
    EXPECT_TRUE(bios_folder_has_neogeo_archive(bios_));

    Library library;
    rescan_bios_folder(library);
    // Directory iteration has no fixed order, so the list is sorted before it is compared.
    std::sort(library.bios_files.begin(), library.bios_files.end());
    EXPECT_EQ(library.bios_files,
              (std::vector<fs::path>{bios_ / "NEOGEO.ZIP", bios_ / "SCPH1001.BIN", bios_ / "SEGA_101.BIN"}));

    // Installing the canonical name replaces the hand-placed file instead of adding a twin.
    write_file(root_ / "in/scph1001.bin", "new ps1");
    auto stored = install_bios_file(root_ / "in/scph1001.bin");
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(*stored, bios_ / "SCPH1001.BIN");
    EXPECT_EQ(read_file(bios_ / "SCPH1001.BIN"), "new ps1");
    // This check needs a file system that tells upper from lower case; elsewhere both names would
    // reach the same file.
    EXPECT_FALSE(fs::exists(bios_ / "scph1001.bin"));
}

TEST_F(BiosFolder, InstallBiosFile) {
    write_file(root_ / "in/SCPH1001.BIN", "ps1");
    auto stored = install_bios_file(root_ / "in/SCPH1001.BIN");
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(*stored, bios_ / "scph1001.bin");
    EXPECT_EQ(read_file(*stored), "ps1");

    write_file(root_ / "in/gc-custom.bin", "ipl");
    EXPECT_EQ(*install_bios_file(root_ / "in/gc-custom.bin"), bios_ / "gc-custom.bin");

    // Already in place: nothing is copied.
    const ino_t before = inode_of(bios_ / "scph1001.bin");
    EXPECT_EQ(*install_bios_file(bios_ / "scph1001.bin"), bios_ / "scph1001.bin");
    EXPECT_EQ(inode_of(bios_ / "scph1001.bin"), before);

    // A replacement goes through a new file renamed over the old one, leaving no temporary.
    write_file(root_ / "in2/scph1001.bin", "ps1 v2");
    ASSERT_TRUE(install_bios_file(root_ / "in2/scph1001.bin").ok());
    EXPECT_EQ(read_file(bios_ / "scph1001.bin"), "ps1 v2");
    EXPECT_NE(inode_of(bios_ / "scph1001.bin"), before);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(bios_)) ++entries;
    // The two entries are scph1001.bin and gc-custom.bin. A temporary left behind would make
    // three.
    EXPECT_EQ(entries, 2u);

    // The root path has no file name at all, and \xFF is never valid in UTF-8. Both are refused
    // for the name, with the same error, though neither names a file that could be copied.
    for (const fs::path& bad : {fs::path("/"), root_ / "in/\xFF.bin"}) {
        auto refused = install_bios_file(bad);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(refused.error().message, "missing filename");
    }
    auto missing = install_bios_file(root_ / "in/gone.bin");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
}

TEST_F(BiosFolder, LibraryListFollowsTheFolder) {
    write_file(bios_ / "scph1001.bin", "a");
    write_file(bios_ / "notes.txt", "not a bios");
    // A folder with a fitting BIOS name must not be listed; the expected lists below leave it out.
    fs::create_directories(bios_ / "bios.bin");
    write_file(root_ / "other/gc-ntsc-12.bin", "b");
    write_file(root_ / "other/keep.bin", "c");

    Library library;
    EXPECT_TRUE(add_bios_file(library, root_ / "other/gc-ntsc-12.bin"));
    EXPECT_TRUE(add_bios_file(library, root_ / "other/keep.bin"));
    // The doubled slash spells a path that is already listed, so it counts as a duplicate.
    EXPECT_FALSE(add_bios_file(library, root_ / "other//gc-ntsc-12.bin"));
    EXPECT_FALSE(add_bios_file(library, root_ / "other"));
    EXPECT_FALSE(add_bios_file(library, root_ / "other/gone.bin"));
    rescan_bios_folder(library);
    // The second scan must add nothing. Entries from outside the folder keep their place at the
    // front, and scph1001.bin appears once.
    rescan_bios_folder(library);
    EXPECT_EQ(library.bios_files, (std::vector<fs::path>{root_ / "other/gc-ntsc-12.bin", root_ / "other/keep.bin",
                                                          bios_ / "scph1001.bin"}));

    fs::remove(root_ / "other/gc-ntsc-12.bin");
    write_file(bios_ / "sega_101.bin", "d");
    // A listed file that cannot be examined right now (a link loop) is not dropped.
    fs::create_symlink(root_ / "other/loop.bin", root_ / "other/loop.bin");
    library.bios_files.push_back(root_ / "other/loop.bin");
    // Pruning does two things here: it drops the deleted gc-ntsc-12.bin, and it picks up
    // sega_101.bin from the folder, appended after the entries that stay.
    prune_bios_files(library);
    EXPECT_EQ(library.bios_files, (std::vector<fs::path>{root_ / "other/keep.bin", bios_ / "scph1001.bin",
                                                          root_ / "other/loop.bin", bios_ / "sega_101.bin"}));
}

TEST(NeoGeoBios, IdentifiesArchives) {
    TempDir dir;
    const std::vector<std::string> mvs = {"000-lo.lo", "sfix.sfix", "sm1.sm1", "japan-j3.bin"};
    struct Case {
        std::string label;
        std::vector<std::string> members;
        // The name is passed apart from the path and decides which set of members is looked for.
        // The file on disk is called after the label, so its own name plays no part.
        std::string_view name;
        std::optional<NeoGeoBiosInfo> info;
    } cases[] = {
        {"mvs", mvs, "neogeo.zip", NeoGeoBiosInfo{"mvs", "jp"}},
        {"mvs upper-case members", {"000-LO.LO", "SFIX.SFIX", "SM1.SM1", "SP-S2.SP1"}, "neogeo.zip",
         NeoGeoBiosInfo{"mvs", "eu"}},
        {"no sm1", {"000-lo.lo", "sfix.sfix", "japan-j3.bin"}, "neogeo.zip", std::nullopt},
        {"no lo", {"sfix.sfix", "sm1.sm1", "japan-j3.bin"}, "neogeo.zip", std::nullopt},
        {"no region", {"000-lo.lo", "sfix.sfix", "sm1.sm1"}, "neogeo.zip", std::nullopt},
        {"table order", {"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-45.sp1", "sp-u2.sp1"}, "neogeo.zip",
         NeoGeoBiosInfo{"mvs", "us"}},
        {"aes", {"000-lo.lo", "neo-po.bin"}, "aes.zip", NeoGeoBiosInfo{"aes", "jp"}},
        {"aes us", {"000-lo.lo", "neo-po.bin", "neo-epo.bin"}, "aes.zip", NeoGeoBiosInfo{"aes", "us"}},
        {"only the exact name picks mvs", mvs, "NEOGEO.ZIP", std::nullopt},
        {"member in a folder", {"bios/000-lo.lo", "neo-po.bin"}, "aes.zip", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path zip = dir / (c.label + ".zip");
        write_zip(zip, c.members);
        // In the "table order" row sp-45.sp1 comes first in the archive, yet sp-u2.sp1 decides and
        // gives "us". The order of members in the ZIP does not settle the region.
        EXPECT_EQ(identify_neogeo_bios(zip, c.name), c.info);
    }
    write_file(dir / "junk.zip", "PK not really");
    EXPECT_FALSE(identify_neogeo_bios(dir / "junk.zip", "aes.zip"));
    EXPECT_FALSE(identify_neogeo_bios(dir / "gone.zip", "aes.zip"));
    // An entry-less ZIP is a ZIP, with nothing listed.
    const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    ASSERT_TRUE(zip_member_names(empty_zip));
    EXPECT_TRUE(zip_member_names(empty_zip)->empty());
}

TEST(NeoGeoBios, SizeLimit) {
    TempDir dir;
    const std::vector<std::string> mvs = {"000-lo.lo", "sfix.sfix", "sm1.sm1", "japan-j3.bin"};
    // The limit itself is still accepted and one byte more is refused. The extra pad.bin member
    // does not disturb recognition.
    write_zip_of_size(dir / "exact.zip", mvs, NEOGEO_BIOS_ARCHIVE_LIMIT);
    EXPECT_EQ(identify_neogeo_bios(dir / "exact.zip", "neogeo.zip"), (NeoGeoBiosInfo{"mvs", "jp"}));
    write_zip_of_size(dir / "over.zip", mvs, NEOGEO_BIOS_ARCHIVE_LIMIT + 1);
    EXPECT_FALSE(identify_neogeo_bios(dir / "over.zip", "neogeo.zip"));
    auto refused = install_neogeo_bios_archive(dir / "over.zip", dir / "target.zip", "neogeo.zip");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Incomplete Neo Geo BIOS archive");
    EXPECT_FALSE(fs::exists(dir / "target.zip"));
}

TEST_F(BiosFolder, InstallsNeoGeoArchives) {
    // The mixed-case source is stored as neogeo.zip, although identify_neogeo_bios itself takes
    // only the lower-case name for mvs.
    write_zip(root_ / "in/NeoGeo.ZIP", {"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-s2.sp1"});
    auto stored = install_bios_file(root_ / "in/NeoGeo.ZIP");
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    EXPECT_EQ(*stored, bios_ / "neogeo.zip");
    EXPECT_EQ(read_file(*stored), read_file(root_ / "in/NeoGeo.ZIP"));

    // The same archive again: success without a write.
    const ino_t before = inode_of(bios_ / "neogeo.zip");
    ASSERT_TRUE(install_bios_file(root_ / "in/NeoGeo.ZIP").ok());
    EXPECT_EQ(inode_of(bios_ / "neogeo.zip"), before);

    // A different one is refused and the old one kept.
    const std::string old_bytes = read_file(bios_ / "neogeo.zip");
    // This archive is complete too, so the refusal comes from the file already stored. Only one
    // member differs, by a name of equal length, so comparing sizes would not tell the two apart.
    // Ordinary BIOS files, by contrast, are replaced.
    write_zip(root_ / "other/neogeo.zip", {"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-u2.sp1"});
    auto different = install_bios_file(root_ / "other/neogeo.zip");
    ASSERT_FALSE(different.ok());
    EXPECT_EQ(different.error().kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(different.error().message, "A different BIOS already exists. Review it in the BIOS folder.");
    EXPECT_EQ(read_file(bios_ / "neogeo.zip"), old_bytes);

    // An incomplete archive touches nothing.
    write_zip(root_ / "bad/aes.zip", {"000-lo.lo"});
    auto incomplete = install_bios_file(root_ / "bad/aes.zip");
    ASSERT_FALSE(incomplete.ok());
    EXPECT_EQ(incomplete.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(incomplete.error().message, "Incomplete Neo Geo BIOS archive");
    EXPECT_FALSE(fs::exists(bios_ / "aes.zip"));
}

}  // namespace
}  // namespace velmoria::rom_manager
