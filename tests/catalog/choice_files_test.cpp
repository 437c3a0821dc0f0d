/*
 * Checks which file names count as an installed core and that a candidate counts only when it
 * leads to a regular file. The second test fills one directory step by step, so each expectation
 * rests on what the earlier steps left there.
 */
#include "cores/choice.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(CoreLibraryCandidates, ThreeNamesInOrder) {
    auto c = core_library_candidates("/cores", "mgba_libretro");
    EXPECT_EQ(c[0], fs::path("/cores/mgba_libretro.so"));
    EXPECT_EQ(c[1], fs::path("/cores/mgba_libretro_libretro.so"));
    EXPECT_EQ(c[2], fs::path("/cores/libmgba_libretro.so"));
}

TEST(IsCoreInstalled, OnlyRegularFilesUnderCandidateNames) {
    TempDir dir;
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir / "missing"));
    write_file(dir / "libmgba.so", "x");  // not a candidate of "mgba_libretro"
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir.path()));
    fs::create_directory(dir / "mgba_libretro.so");  // a folder does not count
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir.path()));
    // The target is never created, so the name exists but leads to no file.
    fs::create_symlink(dir / "nowhere", dir / "mgba_libretro_libretro.so");
    EXPECT_FALSE(is_core_installed("mgba_libretro", dir.path()));
    write_file(dir / "target.so", "x");
    // A link to a regular file does count, even behind two unusable candidates.
    fs::create_symlink(dir / "target.so", dir / "libmgba_libretro.so");
    EXPECT_TRUE(is_core_installed("mgba_libretro", dir.path()));
}

}  // namespace
}  // namespace velmoria::cores
