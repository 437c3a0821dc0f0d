// "velmoria --core-inventory" run as a process: the report, its announcement and the
// exit status.
#include <gtest/gtest.h>

#include "rom_manager/systems.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The folder one run of the program works in. root must stay the first member: cores and report
// are built from it, and members are initialised in the order they are declared.
struct Inventory {
    TempDir root;
    fs::path cores = root / "cores";
    fs::path report = root / ".dev" / "reports" / "core-inventory.md";

    // The report's folder is left out, so the program has to create .dev/reports itself.
    Inventory() { fs::create_directories(cores); }
    void add_every_default_core() {
        // One byte per file is enough, because the mode looks for the libraries without loading
        // them. Rows that share a core write the same file again.
        for (const auto& row : rom_manager::SYSTEMS) write_file(cores / (std::string(row.core) + ".so"), "x");
    }
    test_support::ProgramResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{VELMORIA_BINARY, "--core-inventory"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // No display: the mode must not need one.
        return test_support::run_program(argv, {{{"VELMORIA_ROOT", root.path().string()},
                                                 {"VELMORIA_DATA_DIR", (root / "data").string()}},
                                                {"DISPLAY", "WAYLAND_DISPLAY", "SPDLOG_LEVEL"}});
    }
};

TEST(InventoryMode, EveryDefaultCorePresentExitsZero) {
    Inventory inv;
    inv.add_every_default_core();
    // Paths and --play are ignored in this mode; no window, no data folder.
    auto result = inv.run({"--play", (inv.root / "game.gb").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "[core-inventory] evidence: " + inv.report.string() + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_NE(read_file(inv.report).find("- Outcome: **passed**\n"), std::string::npos);
    // VELMORIA_DATA_DIR names this folder, so its absence shows the run never created it.
    EXPECT_FALSE(fs::exists(inv.root / "data"));
}

// Master System and Game Gear share one core, GameCube and Wii another: each is named once.
TEST(InventoryMode, MissingCoresAreNamedOnceAfterTheReportIsWritten) {
    Inventory inv;
    inv.add_every_default_core();
    fs::remove(inv.cores / "gearsystem_libretro.so");
    fs::remove(inv.cores / "fceumm_libretro.so");
    fs::remove(inv.cores / "dolphin_libretro.so");
    write_file(inv.report, "an older report");
    auto result = inv.run();
    EXPECT_EQ(result.status, 1);
    // The evidence line is printed on failure too, since the report exists by then.
    EXPECT_EQ(result.out, "[core-inventory] evidence: " + inv.report.string() + "\n");
    // The names are not in alphabetical order, or dolphin_libretro would come first; the text pins
    // the order as well as the names.
    EXPECT_EQ(result.err,
              "[core-inventory] error: missing profile-required cores: fceumm_libretro, gearsystem_libretro, "
              "dolphin_libretro; run `make bootstrap-cores`\n");
    EXPECT_NE(read_file(inv.report).find("- Outcome: **failed**\n"), std::string::npos);  // replaced
}

TEST(InventoryMode, AReportThatCannotBeWrittenFails) {
    Inventory inv;
    inv.add_every_default_core();
    // A regular file named .dev makes it impossible to create .dev/reports below it.
    write_file(inv.root / ".dev", "a file where the folder would go");
    auto result = inv.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 matches only at the start. The rest of the message is left open, and
    // the prefix is enough to show where the error came from.
    EXPECT_EQ(result.err.rfind("[core-inventory] error: ", 0), 0u) << result.err;
    EXPECT_EQ(read_file(inv.root / ".dev"), "a file where the folder would go");
}

}  // namespace
}  // namespace velmoria
