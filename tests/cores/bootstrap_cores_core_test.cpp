// The bootstrap tool fills the cores folder from the build's mirror, and the inventory
// mode then finds Debian's three cores that carry the catalog's names, and only those.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cores/catalog.hpp"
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
    // The install test-loads each core, and a real core may keep allocations past unloading:
    // the leak check would speak of the core's code, not ours.
    test_support::ProgramEnv boot_env = env;
    boot_env.set["ASAN_OPTIONS"] = "detect_leaks=0:alloc_dealloc_mismatch=0";
    auto boot = test_support::run_program({std::string(VELMORIA_BINARY_DIR) + "/bootstrap_cores"}, boot_env,
                                          std::chrono::seconds(120));
    ASSERT_EQ(boot.status, 0) << boot.out << boot.err;

    struct Row {
        const char* system;
        const char* core;
    };
    const Row rows[] = {
        {"Game Boy", "gambatte_libretro"},
        {"Game Boy Advance", "mgba_libretro"},
        {"PC Engine", "mednafen_pce_fast_libretro"},
    };
    auto inventory = test_support::run_program({VELMORIA_BINARY, "--core-inventory"}, env);
    EXPECT_EQ(inventory.status, 1);  // the catalog's other cores have no build here
    const std::string report = read_file(root / ".dev" / "reports" / "core-inventory.md");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.system);
        const fs::path installed = root / "cores" / (std::string(row.core) + ".so");
        const cores::CoreEntry* entry = cores::find_catalog_core(row.core);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->builds.size(), 1u);
        EXPECT_EQ(cores::file_sha256_hex(installed).value_or(""), entry->builds[0].library_sha256);
        EXPECT_EQ(entry->builds[0].library_sha256,
                  cores::file_sha256_hex(fs::path(VELMORIA_DEBIAN_CORE_DIR) / (std::string(row.core) + ".so")).value());
        const std::string line = "| " + std::string(row.system) + " | `" + row.core + "` | present |";
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
    // Nothing else came from the mirror: the stand-ins the tests play never reach a cores folder.
    std::vector<std::string> installed;
    for (const auto& e : fs::directory_iterator(root / "cores")) installed.push_back(e.path().filename().string());
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(installed, (std::vector<std::string>{"gambatte_libretro.so", "mednafen_pce_fast_libretro.so",
                                                   "mgba_libretro.so"}));
}

}  // namespace
}  // namespace velmoria
