#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include <functional>

#include "import_fixtures.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/library.hpp"
#include "startup.hpp"
#include "support/run_program.hpp"
#include "support/unprivileged.hpp"

using namespace velmoria;
using namespace velmoria::import_testing;
using velmoria::test_support::run_program;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

const std::string TOOL = std::string(VELMORIA_BINARY_DIR) + "/velmoria-import";

TEST(ImportTool, ImportsIntoTheDataFolderAndSavesTheLibrary) {
    TempDir data, src;
    write_file(src / "a.nes", nes_rom(1));
    write_file(src / "drop" / "b.gb", gb_rom(2));
    write_file(src / "drop" / "scph1001.bin", std::string(1024, '\1'));
    auto r = run_program({TOOL, data.path().string(), (src / "a.nes").string(), (src / "drop").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Imported 2 games, 1 BIOS file\n");
    EXPECT_NE(r.err.find("Preparing import (2%)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Finishing import (100%)"), std::string::npos) << r.err;
    auto lib = rom_manager::load_library(data.path());
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->roms.size(), 2u);
    EXPECT_EQ(lib->bios_files, std::vector<fs::path>{data / "bios" / "scph1001.bin"});

    r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Imported 1 duplicate\n");
}

TEST(ImportTool, ADamagedLibraryIsNeverSavedOver) {
    TempDir data, src;
    write_file(data / "library.json", "{ not json");
    write_file(src / "a.nes", nes_rom(1));
    const auto r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not load"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(rom_manager::IMPORT_READ_ONLY_TEXT), std::string::npos) << r.err;
    EXPECT_EQ(test_support::read_file(data / "library.json"), "{ not json");
    EXPECT_FALSE(fs::exists(data / "roms"));
}

// A library that cannot be read (a pipe, a folder, a link to itself) is no library to wait
// for or to save over: the tool stops before anything is copied, saying why.
TEST(ImportTool, ALibraryThatCannotBeReadStopsTheToolBeforeAnyCopy) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
        {"folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
        {"loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data, src;
        c.make(data / "library.json");
        write_file(src / "a.nes", nes_rom(1));
        const auto r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "velmoria-import: could not load " + (data / "library.json").string() + ": " + c.reason +
                             ". " + std::string(rom_manager::IMPORT_READ_ONLY_TEXT) + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(data / "roms"));
    }
}

// On a small file system that the copies fill, the run stops while library.json still
// fits: every game stored is listed, and the output says why the import stopped. Mounting
// needs root (as in CI); without it the copy seam's tests stand in.
TEST(ImportTool, AFullDiskStopsWhereTheLibraryStillFits) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    TempDir volume, src;
    ASSERT_EQ(::mount("velmoria-test", volume.path().c_str(), "tmpfs", 0, "size=3m"), 0) << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{volume.path()};
    const fs::path data = volume / "data";
    std::vector<std::string> args{TOOL, data.string()};
    for (int i = 0; i < 400; ++i) {
        const fs::path game = src / ("game-" + std::to_string(i) + ".nes");
        std::string rom = nes_rom(0, 8 * 1024);
        rom.replace(64, 4, std::string(reinterpret_cast<const char*>(&i), sizeof i));
        write_file(game, rom);
        args.push_back(game.string());
    }
    const auto r = run_program(args);
    // Games given were not imported: the exit status says so.
    ASSERT_EQ(r.status, 1) << r.err;
    // The room left is kept for library.json: the disk is nearly full, and that leads.
    EXPECT_TRUE(r.out.starts_with(std::string(rom_manager::DISK_NEARLY_FULL_STOP))) << r.out;
    auto lib = rom_manager::load_library(data);
    ASSERT_TRUE(lib) << lib.error().message;
    EXPECT_GT(lib->roms.size(), 0u);
    EXPECT_LT(lib->roms.size(), 400u);
    EXPECT_NE(r.out.find(". Imported " + std::to_string(lib->roms.size()) + " games"), std::string::npos) << r.out;
    std::set<fs::path> listed, stored;
    for (const rom_manager::RomEntry& e : lib->roms) listed.insert(e.path.parent_path());
    for (const auto& e : fs::directory_iterator(data / "roms")) stored.insert(e.path());
    EXPECT_EQ(stored, listed);
}

// A collection this user cannot write (by the modes of the data folder, its game folder or
// library.json, or a data folder of another user) is refused before anything is copied.
TEST(ImportTool, ACollectionReadOnlyByItsPermissionsIsRefusedBeforeAnyCopy) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make_read_only;
        bool data_of_another_user = false;
    };
    const std::vector<Case> cases = {
        {"data folder 555", [](const fs::path& d) { ::chmod(d.c_str(), 0555); }},
        {"library.json 444", [](const fs::path& d) { ::chmod((d / "library.json").c_str(), 0444); }},
        {"both", [](const fs::path& d) {
             ::chmod((d / "library.json").c_str(), 0444);
             ::chmod(d.c_str(), 0555);
         }},
        {"roms 555", [](const fs::path& d) { ::chmod((d / "roms").c_str(), 0555); }},
        {"another user's", [](const fs::path&) {}, true},
    };
    // The build folder may lie where the other user cannot reach it (a checkout under /root).
    TempDir bin;
    const fs::path tool = bin / "velmoria-import";
    fs::copy_file(TOOL, tool);
    ::chmod(bin.path().c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.data_of_another_user && ::geteuid() != 0) continue;  // only root can make one
        TempDir top, src;
        const fs::path data = top / "data";
        fs::create_directories(data / "roms");
        write_file(data / "library.json", "{\"roms\": [], \"bios_files\": [], \"favorites\": []}");
        write_file(src / "a.nes", nes_rom(1));
        // The lock file of an earlier run, open to anyone: the lock is no obstacle.
        write_file(data / LOCK_FILE_NAME, "");
        ::chmod((data / LOCK_FILE_NAME).c_str(), 0666);
        std::vector<fs::path> given{src.path()};
        if (!c.data_of_another_user) given.push_back(top.path());
        const fs::path game = src / "a.nes";
        const bool held = test_support::run_unprivileged(given, [&](test_support::Checks& check) {
            c.make_read_only(data);
            const auto r = run_program({tool.string(), data.string(), game.string()});
            ::chmod(data.c_str(), 0755);
            check.expect_eq(r.status, 1);
            check.expect_eq(r.err, "velmoria-import: " + std::string(rom_manager::IMPORT_READ_ONLY_TEXT) + "\n");
            check.expect_eq(r.out, std::string());
        });
        EXPECT_TRUE(held);
        EXPECT_TRUE(fs::is_empty(data / "roms"));
        EXPECT_EQ(test_support::read_file(data / "library.json"), "{\"roms\": [], \"bios_files\": [], \"favorites\": []}");
        if (::geteuid() == 0) ::chown(top.path().c_str(), 0, 0);
    }
}

// The exit status tells whether everything given was imported: duplicates and files that
// are no game do not count against it; an archive that failed, beside a good game, does.
TEST(ImportTool, TheExitStatusSaysWhenSomethingWasNotImported) {
    TempDir data, src;
    write_file(src / "a.nes", nes_rom(1));
    write_file(src / "readme.txt", "hello");
    auto r = run_program({TOOL, data.path().string(), (src / "a.nes").string(), (src / "readme.txt").string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Imported 1 game, skipped 1 file. 1 file is not a game file\n");
    r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Imported 1 duplicate\n");

    write_file(src / "b.nes", nes_rom(2));
    write_file(src / "Broken.zip", "PK\x03\x04 and nothing after it");
    r = run_program({TOOL, data.path().string(), (src / "b.nes").string(), (src / "Broken.zip").string()});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.out.starts_with("Imported 1 game. failed to extract " + (src / "Broken.zip").string() + ": "))
        << r.out;
}

TEST(ImportTool, RefusesACollectionThatIsOpen) {
    TempDir data, src;
    write_file(src / "a.nes", nes_rom(1));
    auto lock = acquire_instance_lock(data.path());
    ASSERT_TRUE(lock);
    auto r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(ALREADY_OPEN_TEXT), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(data / "roms"));
    EXPECT_FALSE(fs::exists(data / "library.json"));

    lock.value().release();
    r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Imported 1 game\n");
}

TEST(ImportTool, SweepsWhatAKilledRunLeftBeforeImporting) {
    TempDir data, src;
    write_file(src / "a.nes", nes_rom(1));
    write_file(data / "library.json.77-88-9.tmp", "{ half");
    write_file(data / "roms" / "dead" / ".velmoria-0123456789abcdef.tmp", "partial copy");
    write_file(data / "imports" / "Set-00000001.partial" / "x.nes", "x");
    const auto r = run_program({TOOL, data.path().string(), (src / "a.nes").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(data / "library.json.77-88-9.tmp"));
    EXPECT_FALSE(fs::exists(data / "roms" / "dead" / ".velmoria-0123456789abcdef.tmp"));
    EXPECT_FALSE(fs::exists(data / "imports" / "Set-00000001.partial"));
    EXPECT_EQ(r.out, "Imported 1 game\n");
}

TEST(ImportTool, Usage) {
    EXPECT_EQ(run_program({TOOL}).status, 2);
    EXPECT_EQ(run_program({TOOL, "/tmp"}).status, 2);
}

}  // namespace
