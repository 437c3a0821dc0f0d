// The bootstrap tool fills the cores folder from the build's mirror, and the inventory
// mode then finds Debian's three cores that carry the catalog's names.
#include <gtest/gtest.h>

#include "cores/installed.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

TEST(BootstrapCores, InstallsTheMirrorsCoresForTheInventory) {
    TempDir root;
    fs::create_directories(root / "cores");
    const test_support::ProgramEnv env{{{"VELMORIA_ROOT", root.path().string()},
                                        {"VELMORIA_DATA_DIR", (root / "data").string()}},
                                       {"VELMORIA_CORE_MIRROR", "SPDLOG_LEVEL"}};
    auto boot = test_support::run_program({std::string(VELMORIA_BINARY_DIR) + "/bootstrap_cores"}, env);
    ASSERT_EQ(boot.status, 0) << boot.out << boot.err;
    for (const char* core : {"gambatte_libretro", "mgba_libretro", "mednafen_pce_fast_libretro"}) {
        const fs::path installed = root / "cores" / (std::string(core) + ".so");
        EXPECT_EQ(cores::file_sha256_hex(installed).value(),
                  cores::file_sha256_hex(fs::path(VELMORIA_DEBIAN_CORE_DIR) / (std::string(core) + ".so")).value());
    }

    auto inventory = test_support::run_program({VELMORIA_BINARY, "--core-inventory"}, env);
    EXPECT_EQ(inventory.status, 1);  // the catalog's other cores have no build here
    const std::string report = read_file(root / ".dev" / "reports" / "core-inventory.md");
    for (const char* row : {"| Game Boy | `gambatte_libretro` | present |", "| Game Boy Advance | `mgba_libretro` | present |",
                            "| PC Engine | `mednafen_pce_fast_libretro` | present |"})
        EXPECT_NE(report.find(row), std::string::npos) << row << "\n" << report;
}

}  // namespace
}  // namespace velmoria
