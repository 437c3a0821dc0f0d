/*
 * Checks three things: the Markdown report on a cores folder, the list of systems without their
 * core, and the commit named in the report. The tests put small dummy files in a temporary folder,
 * because here a core counts as installed by its file name and by being a regular file, not by its
 * contents. The commit depends on the working folder, so the tests that compare a whole report or
 * its commit line first move out of the source tree.
 */
#include "core_inventory.hpp"

#include <gtest/gtest.h>
#include "paths.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace velmoria {
namespace {

using test_support::read_file;
using test_support::run_unprivileged;
using test_support::TempDir;
using test_support::write_file;

// Runs the body with the working folder outside any git checkout.
struct ScopedCwd {
    // The initializer saves the current folder before the body changes it. Declare this after the
    // TempDir it enters: locals are destroyed in reverse order, so the process has left the folder
    // before the TempDir goes away. An ASSERT that returns early restores it too.
    explicit ScopedCwd(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old); }
    fs::path old;
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, since an empty one matches
    // at every position.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

TEST(CoreInventory, MatchesTheGoldenReport) {
    TempDir root;
    const fs::path cores = root / "cores";
    write_file(cores / "gambatte_libretro.so", "gb");
    write_file(cores / "mgba_libretro.so", "gba");
    write_file(cores / "libmgba_libretro.so", "lib");        // a later candidate: listed as extra
    write_file(cores / "libgearsystem_libretro.so", "sms");  // only the "lib" form: found, twice
    write_file(cores / "snes9x_libretro.so", "snes");
    write_file(cores / "mednafen_pce_fast_libretro.SO", "x");
    write_file(cores / "fceumm_libretro.so.zip", "x");
    write_file(cores / "bsnes_libretro", "x");
    write_file(cores / "other.so", "x");  // no "libretro": listed nowhere
    fs::create_directory(cores / "flycast_libretro.so");  // a folder is no file
    ScopedCwd cwd(root.path());
    auto report = build_core_inventory(cores);
    ASSERT_TRUE(report.ok()) << report.error().message;
    std::string golden = read_file(fs::path(VELMORIA_SOURCE_DIR) / "tests/cores/golden/core_inventory.md");
    // The temporary path differs between runs, so the golden file holds "{cores}" in its place and
    // the real path is filled in before the comparison.
    EXPECT_EQ(*report, replace_all(golden, "{cores}", cores.string()));
}

TEST(CoreInventory, EmptyOrMissingFolderFailsEveryRow) {
    TempDir root;
    ScopedCwd cwd(root.path());
    // The second folder exists but holds no files. Both must give a normal report with failed
    // rows, not an error.
    for (const fs::path& cores : {root / "absent", root.path()}) {
        auto report = build_core_inventory(cores);
        ASSERT_TRUE(report.ok());
        EXPECT_NE(report->find("- Outcome: **failed**\n- Commit: unknown\n"), std::string::npos);
        EXPECT_NE(report->find("## Extra installed files\n\nNone.\n\n## Files outside this host's library "
                               "convention\n\nNone.\n\n"),
                  std::string::npos);
        // This counts system rows, not distinct cores: the 16 cores listed in
        // YieldsEachRowInOrder, plus one more row each for gearsystem and dolphin, make 18.
        EXPECT_EQ(system_missing_cores(cores).size(), 18u);
    }
}

TEST(CoreInventory, UnreadableLibraryFailsTheReport) {
    TempDir root;
    write_file(root / "gambatte_libretro.so", "gb");
    // Root can read a file whatever its mode, so the check below has to run unprivileged to meet
    // the read error.
    fs::permissions(root / "gambatte_libretro.so", fs::perms::none);
    run_unprivileged({root.path()}, [&](test_support::Checks& check) {
        check.expect(!build_core_inventory(root.path()).ok(), "an unreadable library must fail the report");
    });
}

TEST(SystemMissingCores, YieldsEachRowInOrder) {
    TempDir root;
    const char* all[] = {"fceumm_libretro", "bsnes_libretro", "gambatte_libretro", "mgba_libretro",
                         "clownmdemu_libretro", "gearsystem_libretro", "pcsx_rearmed_libretro",
                         "mupen64plus_next_libretro", "dolphin_libretro", "melonds_libretro", "ppsspp_libretro",
                         "mednafen_pce_fast_libretro", "geolith_libretro", "stella2023_libretro",
                         "flycast_libretro", "mednafen_saturn_libretro"};
    for (const char* core : all) write_file(root / (std::string(core) + ".so"), "x");
    EXPECT_TRUE(system_missing_cores(root.path()).empty());
    fs::remove(root / "gearsystem_libretro.so");
    fs::remove(root / "dolphin_libretro.so");
    // A folder with the library's name still counts as a missing core.
    fs::create_directory(root / "dolphin_libretro.so");
    // Shared cores are named once per system row.
    EXPECT_EQ(system_missing_cores(root.path()),
              (std::vector<std::string>{"gearsystem_libretro", "gearsystem_libretro", "dolphin_libretro",
                                        "dolphin_libretro"}));
}

TEST(InventoryCommit, InsideTheCheckoutIsTheHeadRevision) {
    ScopedCwd cwd(VELMORIA_SOURCE_DIR);
    const std::string commit = inventory_commit();
    // A full SHA-1 revision is 40 hex digits. The source folder has to be a git checkout with at
    // least one commit for this to hold.
    EXPECT_EQ(commit.size(), 40u) << commit;
}

TEST(InventoryCommit, OutsideACheckoutIsUnknownAndGitsComplaintStaysCaptured) {
    TempDir root;
    ScopedCwd cwd(root.path());
    EXPECT_EQ(inventory_commit(), "unknown");
    // git's message goes to the captured standard error, not to the program's own.
    auto run = run_capture({"git", "rev-parse", "HEAD"});
    // A result that is ok only means that git ran. Its own failure shows in the exit status.
    ASSERT_TRUE(run.ok());
    EXPECT_NE(run->exit_status, 0);
    EXPECT_EQ(run->out, "");
    EXPECT_NE(run->err.find("not a git repository"), std::string::npos) << run->err;
}

}  // namespace
}  // namespace velmoria
