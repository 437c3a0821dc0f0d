// The mirror maker against real core libraries: every build it writes installs from its
// file:// base with the size and both digests the catalog gives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "cores/install.hpp"
#include "cores/installed.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

const fs::path DEBIAN = VELMORIA_DEBIAN_CORE_DIR;
const fs::path TEST_CORES = VELMORIA_TEST_CORE_DIR;

// The mirror file named by a path below the catalog's file:// base.
fs::path mirror_path(const CoreCatalog& catalog, const std::string& file) {
    const std::string url = core_mirror_url(file, catalog);
    EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
    return url.substr(7);
}

void expect_mirror_file(const CoreCatalog& catalog, const MirrorFile& f) {
    const fs::path path = mirror_path(catalog, f.file);
    // This overload of file_size throws when the file is missing, so an absent file ends the test
    // with an exception.
    EXPECT_EQ(fs::file_size(path), f.size) << f.file;
    EXPECT_EQ(file_sha256_hex(path).value(), f.sha256) << f.file;
}

// Installs every build of the catalog from its mirror into `cores` and checks the result.
void expect_every_build_installs(const CoreCatalog& catalog, const fs::path& cores) {
    for (const CoreEntry& entry : catalog.cores) {
        // Names the core in every failure below, since the loop runs over the whole catalog.
        SCOPED_TRACE(entry.core);
        expect_mirror_file(catalog, entry.source_archive);
        for (const Build& build : entry.builds) {
            const fs::path archive = mirror_path(catalog, build.file);
            EXPECT_EQ(fs::file_size(archive), build.size);
            EXPECT_EQ(file_sha256_hex(archive).value(), build.sha256);
            // Guards the dereference of the notes on the next line. A failed ASSERT returns from
            // this helper only, not from the test that called it.
            ASSERT_TRUE(build.notes.has_value());
            expect_mirror_file(catalog, *build.notes);

            auto [tx, rx] = make_channel<InstallOutcome>();
            InstallJob job;
            job.result = std::move(tx);
            job.core = entry.core;
            job.url = core_mirror_url(build.file, catalog);
            job.build = build;
            job.cores_dir = cores;
            // The job is moved away below, so the pointer to its progress counter is taken first.
            auto progress = job.progress;
            run_core_install(std::move(job));
            // The outcome has to be in the channel by the time run_core_install returns, as
            // nothing here waits for it.
            auto got = rx.try_recv();
            ASSERT_EQ(got.status, RecvStatus::Value);
            ASSERT_TRUE(got.value->ok()) << fmt_install_error(got.value->error());
            EXPECT_EQ(progress->load(), build.size);
            // This digest is of the unpacked library, while the one checked before the install is
            // of the archive.
            EXPECT_EQ(file_sha256_hex(cores / installed_library_name(entry.core)).value(), build.library_sha256);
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
    // The mirror carries a byte-for-byte copy of the catalog.
    EXPECT_EQ(read_file(mirror / "catalog.json"), read_file(catalog_file));

    // The rows come through as written: names, systems, licences and flags.
    const auto rows = nlohmann::json::parse(read_file(VELMORIA_CORE_CATALOG_ROWS));
    // Both sizes are settled first because the loop uses one index for both lists.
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
        // What is expected follows the contents of the library directory: a core without a file
        // there gets an entry with no builds, except the one named by "--library".
        const bool packed = entry.core == "fceumm_libretro" || fs::is_regular_file(DEBIAN / (entry.core + ".so"));
        EXPECT_EQ(entry.builds.size(), packed ? 1u : 0u) << entry.core;
    }
    // These three have to be present, so an empty library directory can't pass. Their digests must
    // equal those of the unpacked source files.
    for (const char* core : {"gambatte_libretro", "mgba_libretro", "mednafen_pce_fast_libretro"}) {
        const CoreEntry* entry = find_catalog_core(core, catalog);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->builds.size(), 1u) << core;
        EXPECT_EQ(entry->builds[0].library_sha256, file_sha256_hex(DEBIAN / (std::string(core) + ".so")).value());
    }
    expect_every_build_installs(catalog, root / "cores");
}

TEST(MirrorMaker, TheBuiltInCatalogDescribesItsMirror) {
    TempDir root;
    ScopedEnv no_override("VELMORIA_CORE_MIRROR", nullptr);
    const CoreCatalog& catalog = CORE_CATALOG;
    expect_every_build_installs(catalog, root / "cores");
}

}  // namespace
}  // namespace velmoria::cores
