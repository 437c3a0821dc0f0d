/*
 * Covers three pieces used when the program starts: reading the command line, locking a data
 * folder against a second instance, and the shared cell that carries a restart command. The
 * command line is checked as a table of arguments with either an error or the parsed result. The
 * lock tests use real files in a temporary folder, and their order of acquire and release matters.
 */
#include "startup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

using namespace velmoria;
using velmoria::test_support::TempDir;

TEST(CommandLine, Table) {
    struct Case {
        std::vector<std::string> args;
        // When set, parsing must fail with exactly this text and the three fields below are not
        // compared.
        std::optional<std::string> error;
        std::vector<std::string> paths;
        bool play;
        bool inventory;
    };
    const Case cases[] = {
        {{}, std::nullopt, {}, false, false},
        {{"--play"}, std::nullopt, {}, true, false},
        {{"a.nes", "--import", "b.zip", "--play"}, std::nullopt, {"a.nes", "b.zip"}, true, false},
        {{"--import", "--play"}, std::nullopt, {"--play"}, false, false},
        {{"--import", "-"}, std::nullopt, {"-"}, false, false},
        {{""}, std::nullopt, {""}, false, false},
        {{"--core-inventory", "x", "--play"}, std::nullopt, {"x"}, true, true},
        {{"--play", "--play"}, std::nullopt, {}, true, false},
        {{"a", "--import"}, "[cli] --import requires a path", {}, false, false},
        {{"--bogus"}, "[cli] unknown flag: --bogus", {}, false, false},
        {{"-"}, "[cli] unknown flag: -", {}, false, false},
        {{"--Play"}, "[cli] unknown flag: --Play", {}, false, false},
        // Reading stops at the unknown flag: the missing import path is never seen.
        {{"-x", "--import"}, "[cli] unknown flag: -x", {}, false, false},
    };
    for (const auto& c : cases) {
        auto r = parse_command_line(c.args);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), *c.error);
            // A failed result holds no value, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        std::vector<std::string> paths;
        for (auto& p : r->paths) paths.push_back(p.string());
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(r->play, c.play);
        EXPECT_EQ(r->inventory, c.inventory);
    }
}

TEST(InstanceLock, SecondLockOnSameFolderRefusedUntilReleased) {
    TempDir dir;
    // The folder "data" does not exist yet; acquiring the lock has to create it along with the
    // lock file.
    auto first = acquire_instance_lock(dir / "data");
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "data/.quorvanta.lock"));
    // OFD locks conflict between open file descriptions, even in one process.
    auto second = acquire_instance_lock(dir / "data");
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().already_open);
    EXPECT_EQ(second.error().text(), "This collection is already open. Close the other Velmoria window first.");
    // The lock belongs to one folder, so another folder can be opened while the first is held.
    auto other = acquire_instance_lock(dir / "other");
    EXPECT_TRUE(other.ok());
    // Released by hand because `first` lives to the end of the test and would still hold the lock
    // in the next line.
    first.value().release();
    EXPECT_TRUE(acquire_instance_lock(dir / "data").ok());
}

TEST(InstanceLock, DataFolderThatIsAFileCannotBeOpened) {
    TempDir dir;
    velmoria::test_support::write_file(dir / "file", "x");
    auto r = acquire_instance_lock(dir / "file");
    ASSERT_FALSE(r.ok());
    // Tells a folder that cannot be used from one that is in use, as the user gets a different
    // message for each.
    EXPECT_FALSE(r.error().already_open);
    // rfind with position 0 matches only at the start of the text; what follows the prefix is left
    // open.
    EXPECT_EQ(r.error().text().rfind("Could not open the collection for writing. ", 0), 0u) << r.error().text();
}

TEST(RestartCellTest, SharedBetweenOwners) {
    RestartCell main_owner;
    // Copying the cell shares its content instead of duplicating it, hence two owners.
    RestartCell app_owner = main_owner;
    EXPECT_EQ(main_owner.owners(), 2);
    app_owner.set(ProcessCommand{"/bin/true", {"--x"}});
    auto taken = main_owner.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->program, "/bin/true");
    // take() through one owner empties the cell for the other too, so a command is handed out
    // once.
    EXPECT_TRUE(app_owner.empty());
}
