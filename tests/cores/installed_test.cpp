/*
 * Checks the digest of a file and the listing of installed core libraries against files written to
 * a temporary folder. The digest tests compare fixed contents with known SHA-256 values and look
 * at two kinds of error. The listing tests build a small catalog in memory, fill a folder and
 * compare the names and the user_supplied flag, which is false when a file's digest matches a
 * catalog build. Digests are cached between listings, so the tests control size and write time as
 * well as contents.
 */
#include "cores/installed.hpp"

#include <gtest/gtest.h>

#include "paths.hpp"
#include "support/temp_dir.hpp"

namespace {
// Digests the bytes in memory, so the catalog's expected value does not come from the file reader
// being tested.
std::string file_sha256_hex_of(const std::string& bytes) { return velmoria::sha256_hex(bytes); }
}  // namespace

namespace velmoria::cores {
namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(FileSha256Hex, DigestsOfKnownContents) {
    TempDir dir;
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Crosses the 64 KiB block boundary.
        {std::string(65537, 'a'), "008ffc88d3c96a9f307524eb361e47c5222a887fc45fa0c1fb8d429c5c23b430"},
    };
    for (const auto& c : cases) {
        write_file(dir / "f", c.bytes);
        auto digest = file_sha256_hex(dir / "f");
        ASSERT_TRUE(digest.ok()) << digest.error().message;
        EXPECT_EQ(*digest, c.digest);
    }
}

TEST(FileSha256Hex, ReportsOpenAndReadErrors) {
    TempDir dir;
    auto missing = file_sha256_hex(dir / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // On Linux a folder can be opened for reading and fails at the read itself, so this takes
    // another path than the missing file.
    auto folder = file_sha256_hex(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, IoErrorKind::IsADirectory);
}

}  // namespace
}  // namespace velmoria::cores

namespace velmoria::cores {
namespace {

// The build that matches is second in the list and for another target, so a search that stopped at
// the first build would call the file the user's.
CoreCatalog catalog_with_library(const std::string& core, const std::string& library_sha256) {
    CoreCatalog catalog;
    CoreEntry entry;
    entry.core = core;
    Build other;
    other.target = "windows-x86_64";
    other.library_sha256 = std::string(64, '0');
    Build build;
    build.target = "macos-aarch64";  // another target's build still counts as the catalog's
    build.library_sha256 = library_sha256;
    entry.builds = {other, build};
    catalog.cores.push_back(entry);
    return catalog;
}

TEST(NextInstalledCore, ListsLibrariesAndTellsCatalogBuildsFromUserFiles) {
    TempDir dir;
    const std::string library = "catalog library bytes";
    const CoreCatalog catalog = catalog_with_library("gambatte_libretro", file_sha256_hex_of(library));
    write_file(dir / "gambatte_libretro.so", library);
    write_file(dir / "snes9x_libretro.so", "user");
    write_file(dir / "mgba_libretro.SO", "x");          // extension case counts
    write_file(dir / ".gambatte_libretro.so", "x");     // hidden
    write_file(dir / ".gambatte_libretro.1.part", "x");  // install temporary
    write_file(dir / "fceumm_libretro.so.zip", "x");    // last extension differs
    write_file(dir / "plain.so", "x");                  // no "libretro"
    fs::create_directory(dir / "bsnes_libretro.so");    // folder
    // The link's target does not exist, so a matching name alone is not enough to be listed.
    fs::create_symlink(dir / "nowhere", dir / "melonds_libretro.so");
    EXPECT_EQ(list_installed_cores(dir.path(), catalog),
              (std::vector<InstalledCore>{{"gambatte_libretro", false}, {"snes9x_libretro", true}}));

    // One changed byte makes the file the user's.
    write_file(dir / "gambatte_libretro.so", "catalog library byteS");
    // The length is unchanged, so the new write time is what gets the file hashed again. Index 0
    // relies on the sort: gambatte comes before snes9x.
    EXPECT_EQ(list_installed_cores(dir.path(), catalog)[0], (InstalledCore{"gambatte_libretro", true}));
    EXPECT_TRUE(list_installed_cores(dir / "absent", catalog).empty());
}

TEST(NextInstalledCore, HashesAnUnchangedFileOnce) {
    TempDir dir;
    const std::string library = "library to hash once";
    const CoreCatalog catalog = catalog_with_library("mgba_libretro", file_sha256_hex_of(library));
    const fs::path path = dir / "mgba_libretro.so";
    write_file(path, library);
    ASSERT_FALSE(list_installed_cores(dir.path(), catalog)[0].user_supplied);
    // Same size and time: the cached digest answers, so new contents go unseen.
    const auto stamp = fs::last_write_time(path);
    // Both texts are 20 bytes long, so with the time put back the size and time equal those of the
    // first listing.
    write_file(path, "LIBRARY to hash once");
    fs::last_write_time(path, stamp);
    EXPECT_FALSE(list_installed_cores(dir.path(), catalog)[0].user_supplied);
    // A new time is hashed again.
    fs::last_write_time(path, stamp + std::chrono::seconds(5));
    // The new digest is in no catalog build, so the flag turns true.
    EXPECT_TRUE(list_installed_cores(dir.path(), catalog)[0].user_supplied);
}

TEST(NextInstalledCore, SortsNamesByBytes) {
    TempDir dir;
    for (const char* n : {"b_libretro.so", "a_libretro_x.so", "a_libretro.so", "Z_libretro.so"}) write_file(dir / n, "x");
    std::vector<std::string> names;
    for (const auto& core : list_installed_cores(dir.path(), CoreCatalog{})) names.push_back(core.name);
    // By bytes 'Z' (0x5A) comes before 'a' (0x61), and a name comes before a longer one it begins.
    EXPECT_EQ(names, (std::vector<std::string>{"Z_libretro", "a_libretro", "a_libretro_x", "b_libretro"}));
}

}  // namespace
}  // namespace velmoria::cores
