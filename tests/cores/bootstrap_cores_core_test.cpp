// The bootstrap tool fills the cores folder from the build's mirror, and the inventory
// mode then finds Debian's three cores that carry the catalog's names and, in a build
// with core sources, the seven built from them.
#include <gtest/gtest.h>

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
    // The install test-loads each core, and Stella's static C++ runtime keeps an allocation past
    // unloading: the leak check would speak of the core's code, not ours.
    test_support::ProgramEnv boot_env = env;
    boot_env.set["ASAN_OPTIONS"] = "detect_leaks=0:alloc_dealloc_mismatch=0";
    auto boot = test_support::run_program({std::string(VELMORIA_BINARY_DIR) + "/bootstrap_cores"}, boot_env,
                                          std::chrono::seconds(120));
    ASSERT_EQ(boot.status, 0) << boot.out << boot.err;

    struct Row {
        const char* system;
        const char* core;
        bool from_source;
    };
    const Row rows[] = {
        {"NES", "fceumm_libretro", true},
        {"SNES", "bsnes_libretro", true},
        {"Game Boy", "gambatte_libretro", false},
        {"Game Boy Advance", "mgba_libretro", false},
        {"Master System", "gearsystem_libretro", true},
        {"Game Gear", "gearsystem_libretro", true},
        {"PlayStation", "pcsx_rearmed_libretro", true},
        {"Nintendo DS", "melonds_libretro", true},
        {"PC Engine", "mednafen_pce_fast_libretro", false},
        {"Neo Geo", "geolith_libretro", true},
        {"Atari 2600", "stella2023_libretro", true},
    };
    const bool with_sources = !std::string_view(VELMORIA_CORE_SOURCES).empty();
    auto inventory = test_support::run_program({VELMORIA_BINARY, "--core-inventory"}, env);
    EXPECT_EQ(inventory.status, 1);  // the catalog's other cores have no build here
    const std::string report = read_file(root / ".dev" / "reports" / "core-inventory.md");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.core);
        const fs::path installed = root / "cores" / (std::string(row.core) + ".so");
        if (row.from_source && !with_sources) {
            EXPECT_FALSE(fs::exists(installed));
            continue;
        }
        const cores::CoreEntry* entry = cores::find_catalog_core(row.core);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->builds.size(), 1u);
        EXPECT_EQ(cores::file_sha256_hex(installed).value_or(""), entry->builds[0].library_sha256);
        if (!row.from_source) {
            EXPECT_EQ(entry->builds[0].library_sha256,
                      cores::file_sha256_hex(fs::path(VELMORIA_DEBIAN_CORE_DIR) / (std::string(row.core) + ".so"))
                          .value());
        }
        const std::string line = "| " + std::string(row.system) + " | `" + row.core + "` | present |";
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    }
}

}  // namespace
}  // namespace velmoria
