// The mirror maker against real core libraries: every build it writes installs from its
// file:// base with the size and both digests the catalog gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "cores/install.hpp"
#include "cores/installed.hpp"
#include "support/core_leaks.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

const fs::path DEBIAN = VELMORIA_DEBIAN_CORE_DIR;
const fs::path TEST_CORES = VELMORIA_TEST_CORE_DIR;

// Debian's cores that carry the catalog's own names: the mirror's cores here.
const char* const MIRROR_CORES[] = {"gambatte_libretro", "mgba_libretro", "mednafen_pce_fast_libretro"};

// The mirror file named by a path below the catalog's file:// base.
fs::path mirror_path(const CoreCatalog& catalog, const std::string& file) {
    const std::string url = core_mirror_url(file, catalog);
    EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
    return url.substr(7);
}

void expect_mirror_file(const CoreCatalog& catalog, const MirrorFile& f) {
    const fs::path path = mirror_path(catalog, f.file);
    EXPECT_EQ(fs::file_size(path), f.size) << f.file;
    EXPECT_EQ(file_sha256_hex(path).value(), f.sha256) << f.file;
}

// Installs one build from its mirror the way the program does; the installed library's digest.
std::string install_from_mirror(const CoreCatalog& catalog, const CoreEntry& entry, const Build& build,
                                const fs::path& cores) {
    InstallJob job;
    job.core = entry.core;
    job.url = core_mirror_url(build.file, catalog);
    job.build = build;
    job.cores_dir = cores;
    auto progress = job.progress;
    InstallOutcome outcome = make_err(InstallError::download("not run"));
    {
        // The install's test-load runs the core's own start-up, and a real core may keep
        // allocations past unloading.
        test_support::CoreLeaksIgnored core_leaks;
        outcome = run_core_install(std::move(job));
    }
    EXPECT_TRUE(outcome.ok()) << fmt_install_error(outcome.error());
    EXPECT_EQ(progress->load(), build.size);
    return file_sha256_hex(cores / installed_library_name(entry.core)).value_or("");
}

// Installs every build of the catalog from its mirror into `cores` and checks the result.
void expect_every_build_installs(const CoreCatalog& catalog, const fs::path& cores) {
    for (const CoreEntry& entry : catalog.cores) {
        SCOPED_TRACE(entry.core);
        expect_mirror_file(catalog, entry.source_archive);
        for (const Build& build : entry.builds) {
            const fs::path archive = mirror_path(catalog, build.file);
            EXPECT_EQ(fs::file_size(archive), build.size);
            EXPECT_EQ(file_sha256_hex(archive).value(), build.sha256);
            ASSERT_TRUE(build.notes.has_value());
            expect_mirror_file(catalog, *build.notes);
            EXPECT_EQ(install_from_mirror(catalog, entry, build, cores), build.library_sha256);
        }
    }
}

TEST(MirrorMaker, WritesTheRowsAndTrueBuildsThatInstallFromItsBase) {
    TempDir root;
    ScopedEnv no_override("VELMORIA_CORE_MIRROR", nullptr);
    const fs::path mirror = root / "mirror";
    const fs::path catalog_file = root / "catalog.json";
    auto run = test_support::run_program(
        {VELMORIA_MIRROR_MAKER, "--rows", VELMORIA_CORE_CATALOG_ROWS, "--mirror-dir", mirror.string(), "--catalog",
         catalog_file.string(), "--mirror-base", "file://" + mirror.string() + "/", "--library-dir", DEBIAN.string(),
         "--library", "fceumm_libretro=" + (TEST_CORES / "install_ok_libretro.so").string()},
        {{{"ASAN_OPTIONS", "detect_leaks=0"}}, {}});
    ASSERT_EQ(run.status, 0) << run.err;
    auto parsed = parse_core_catalog_text(read_file(catalog_file));
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    const CoreCatalog& catalog = *parsed;
    EXPECT_EQ(read_file(mirror / "catalog.json"), read_file(catalog_file));

    // The rows come through as written: names, systems, licences and flags.
    const auto rows = nlohmann::json::parse(read_file(VELMORIA_CORE_CATALOG_ROWS));
    ASSERT_EQ(catalog.cores.size(), 17u);
    ASSERT_EQ(rows.at("cores").size(), 17u);
    for (size_t i = 0; i < catalog.cores.size(); ++i) {
        const auto& row = rows.at("cores")[i];
        const CoreEntry& entry = catalog.cores[i];
        EXPECT_EQ(entry.core, row.at("core"));
        EXPECT_EQ(entry.name, row.at("name"));
        EXPECT_EQ(entry.license, row.at("license"));
        EXPECT_EQ(entry.systems.size(), row.at("systems").size());
        EXPECT_EQ(entry.bios.has_value(), row.contains("bios"));
        EXPECT_EQ(entry.firmware_free_for.has_value(), row.contains("firmware_free_for"));
        EXPECT_EQ(entry.commit, "unknown");  // the upstream revision is not known to the mirror
    }
    ASSERT_EQ(catalog.not_offered.size(), 5u);
    EXPECT_EQ(catalog.not_offered[4].core, "dolphin_libretro");

    // Builds exist only for libraries that were there to pack; none is invented.
    for (const CoreEntry& entry : catalog.cores) {
        const bool packed = entry.core == "fceumm_libretro" || fs::is_regular_file(DEBIAN / (entry.core + ".so"));
        EXPECT_EQ(entry.builds.size(), packed ? 1u : 0u) << entry.core;
    }
    for (const char* core : MIRROR_CORES) {
        const CoreEntry* entry = find_catalog_core(core, catalog);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->builds.size(), 1u) << core;
        EXPECT_EQ(entry->builds[0].library_sha256, file_sha256_hex(DEBIAN / (std::string(core) + ".so")).value());
    }
    expect_every_build_installs(catalog, root / "cores");
}

class BuiltInMirror : public ::testing::TestWithParam<const char*> {};

// Each core of the built-in catalog's mirror: its files are what the catalog says, and it
// installs from the file:// mirror through the program's own install (download, both
// digests, test-load, rename).
TEST_P(BuiltInMirror, CoreInstallsFromTheFileMirror) {
    const std::string core = GetParam();
    TempDir root;
    ScopedEnv no_override("VELMORIA_CORE_MIRROR", nullptr);
    const CoreCatalog& catalog = CORE_CATALOG;
    const CoreEntry* entry = find_catalog_core(core, catalog);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->builds.size(), 1u);
    const Build& build = entry->builds[0];
    EXPECT_EQ(build.target, host_target());
    const fs::path archive = mirror_path(catalog, build.file);
    EXPECT_EQ(fs::file_size(archive), build.size);
    EXPECT_EQ(file_sha256_hex(archive).value(), build.sha256);
    ASSERT_TRUE(build.notes.has_value());
    expect_mirror_file(catalog, *build.notes);
    expect_mirror_file(catalog, entry->source_archive);

    EXPECT_EQ(install_from_mirror(catalog, *entry, build, root / "cores"), build.library_sha256);
    EXPECT_EQ(entry->commit, "unknown");
    EXPECT_EQ(build.library_sha256, file_sha256_hex(DEBIAN / (core + ".so")).value());
}

INSTANTIATE_TEST_SUITE_P(Cores, BuiltInMirror, ::testing::ValuesIn(MIRROR_CORES),
                         [](const auto& info) { return std::string(info.param); });

// Only those: the other libraries of Debian's folder (the NES, SNES, DS and PlayStation
// cores the tests install under the catalog's names) carry names of no catalog core.
TEST(MirrorMaker, TheBuiltInCatalogHasBuildsOnlyForTheMirrorCores) {
    for (const CoreEntry& entry : CORE_CATALOG->cores) {
        bool listed = false;
        for (const char* core : MIRROR_CORES) listed |= entry.core == core;
        EXPECT_EQ(entry.builds.size(), listed ? 1u : 0u) << entry.core;
    }
}

}  // namespace
}  // namespace velmoria::cores
