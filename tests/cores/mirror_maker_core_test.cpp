// The mirror maker against real core libraries: every build it writes installs from its
// file:// base with the size and both digests the catalog gives, and cores built from
// source archives carry their commit and sources and are built only once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
using test_support::write_file;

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
        // The install's test-load runs the core's own start-up; Stella's static C++ runtime
        // keeps an allocation past unloading.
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
    for (const char* core : {"gambatte_libretro", "mgba_libretro", "mednafen_pce_fast_libretro"}) {
        const CoreEntry* entry = find_catalog_core(core, catalog);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->builds.size(), 1u) << core;
        EXPECT_EQ(entry->builds[0].library_sha256, file_sha256_hex(DEBIAN / (std::string(core) + ".so")).value());
    }
    expect_every_build_installs(catalog, root / "cores");
}

// The rows of the sources folder's SOURCES.tsv, by core: {commit, commit_date}.
std::map<std::string, std::pair<std::string, std::string>> source_rows(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::istringstream lines(read_file(dir / "SOURCES.tsv"));
    std::string line;
    std::getline(lines, line);  // header: core, archive, upstream, commit, commit_date, ...
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
        if (cells.size() >= 5) out[cells[0]] = {cells[3], cells[4]};
    }
    return out;
}

struct MirrorCore {
    const char* core;
    bool from_source;  // else Debian's library of that name
};

const MirrorCore MIRROR_CORES[] = {
    {"gambatte_libretro", false},    {"mgba_libretro", false},        {"mednafen_pce_fast_libretro", false},
    {"fceumm_libretro", true},       {"bsnes_libretro", true},        {"gearsystem_libretro", true},
    {"pcsx_rearmed_libretro", true}, {"melonds_libretro", true},      {"stella2023_libretro", true},
    {"geolith_libretro", true},
};

void PrintTo(const MirrorCore& row, std::ostream* out) { *out << row.core; }

class BuiltInMirror : public ::testing::TestWithParam<MirrorCore> {};

// Each core of the built-in catalog's mirror: its files are what the catalog says, and it
// installs from the file:// mirror through the program's own install (download, both
// digests, test-load, rename).
TEST_P(BuiltInMirror, CoreInstallsFromTheFileMirror) {
    const MirrorCore& row = GetParam();
    const fs::path sources = VELMORIA_CORE_SOURCES;
    if (row.from_source && sources.empty()) GTEST_SKIP() << "this build has no core sources";
    TempDir root;
    ScopedEnv no_override("VELMORIA_CORE_MIRROR", nullptr);
    const CoreCatalog& catalog = CORE_CATALOG;
    const CoreEntry* entry = find_catalog_core(row.core, catalog);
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
    if (row.from_source) {
        const auto rows = source_rows(sources);
        ASSERT_TRUE(rows.count(row.core));
        const auto& [commit, date] = rows.at(row.core);
        EXPECT_EQ(entry->commit, commit);
        EXPECT_EQ(build.version, date + "-" + commit.substr(0, 12));
        EXPECT_EQ(entry->source_archive.file, "source/" + std::string(row.core) + "-" + commit.substr(0, 12) + ".tar.gz");
        const fs::path built = fs::path(VELMORIA_SOURCE_CORES_DIR) / (std::string(row.core) + ".so");
        EXPECT_EQ(file_sha256_hex(built).value_or(""), build.library_sha256);
    } else {
        EXPECT_EQ(entry->commit, "unknown");
        EXPECT_EQ(build.library_sha256, file_sha256_hex(DEBIAN / (std::string(row.core) + ".so")).value());
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, BuiltInMirror, ::testing::ValuesIn(MIRROR_CORES),
                         [](const auto& info) { return std::string(info.param.core); });

TEST(MirrorMaker, TheBuiltInCatalogHasBuildsOnlyForTheMirrorCores) {
    const bool with_sources = !std::string_view(VELMORIA_CORE_SOURCES).empty();
    for (const CoreEntry& entry : CORE_CATALOG->cores) {
        bool listed = false;
        for (const MirrorCore& row : MIRROR_CORES)
            if (entry.core == row.core) listed = !row.from_source || with_sources;
        EXPECT_EQ(entry.builds.size(), listed ? 1u : 0u) << entry.core;
    }
}

// A folder of source archives holding one archive of our own: a loadable library under
// the NES core's name, built in a subfolder by a make that notes each run in `counter`.
struct SourceFolder {
    fs::path dir;
    fs::path counter;
    std::string commit = "0123456789abcdef0123456789abcdef01234567";
};

SourceFolder make_source_folder(const fs::path& root, const std::string& recipe) {
    SourceFolder f;
    f.dir = root / "sources";
    f.counter = root / "make-runs.txt";
    const fs::path top = root / "unpacked" / "tiny-0123456789ab";
    write_file(top / "core" / "install_ok.c", read_file(fs::path(VELMORIA_SOURCE_DIR) / "tests/fixtures/cores/install_ok.c"));
    write_file(top / "core" / "Makefile.tiny", "fceumm_libretro.so: install_ok.c\n\techo run >> $(COUNTER)\n" + recipe);
    fs::create_directories(f.dir);
    auto tar = test_support::run_program({"tar", "-C", (root / "unpacked").string(), "-cJf",
                                          (f.dir / "tiny-0123456789ab.tar.xz").string(), "tiny-0123456789ab"});
    EXPECT_EQ(tar.status, 0) << tar.err;
    write_file(f.dir / "SOURCES.tsv",
               "core\tarchive\tupstream\tcommit\tcommit_date\tlicence\tbuild_folder\tmake_args\tlibrary\n"
               "fceumm_libretro\ttiny-0123456789ab.tar.xz\thttps://example.invalid/tiny\t" +
                   f.commit + "\t2026-01-02\tGPL-2.0\tcore\t-f Makefile.tiny COUNTER=" + f.counter.string() +
                   "\tcore/fceumm_libretro.so\n");
    return f;
}

// One run of the mirror maker over the sources folder, as one build tree would run it.
test_support::ProgramResult make_mirror(const fs::path& tree, const fs::path& sources, const fs::path& cache) {
    return test_support::run_program(
        {VELMORIA_MIRROR_MAKER, "--rows", VELMORIA_CORE_CATALOG_ROWS, "--mirror-dir", (tree / "mirror").string(),
         "--catalog", (tree / "catalog.json").string(), "--mirror-base", "file://" + (tree / "mirror").string(),
         "--core-sources", sources.string(), "--core-build-dir", (tree / "core-builds").string(), "--core-cache",
         cache.string(), "--source-cores-dir", (tree / "source-cores").string(), "--jobs", "2"},
        {{{"ASAN_OPTIONS", "detect_leaks=0"}}, {}}, std::chrono::seconds(120));
}

size_t count_lines(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0;
    const std::string text = read_file(file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(MirrorMaker, BuildsACoreFromItsSourceArchiveOnceForEveryBuildTree) {
    TempDir root;
    ScopedEnv no_override("VELMORIA_CORE_MIRROR", nullptr);
    const SourceFolder sources = make_source_folder(root.path(), "\tcc -shared -fPIC -o $@ install_ok.c\n");
    const fs::path cache = root / "cache";

    auto first = make_mirror(root / "plain", sources.dir, cache);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(count_lines(sources.counter), 1u);
    auto parsed = parse_core_catalog_text(read_file(root / "plain" / "catalog.json"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    const CoreEntry* entry = find_catalog_core("fceumm_libretro", *parsed);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->commit, sources.commit);
    ASSERT_EQ(entry->builds.size(), 1u);
    EXPECT_EQ(entry->builds[0].version, "2026-01-02-0123456789ab");
    const std::string notes = read_file(mirror_path(*parsed, entry->builds[0].notes->file));
    EXPECT_NE(notes.find("built with: make -f Makefile.tiny COUNTER="), std::string::npos) << notes;
    EXPECT_EQ(find_catalog_core("bsnes_libretro", *parsed)->commit, "unknown");

    // The published source is the archive's own tar stream, as the mirror's .tar.gz.
    EXPECT_EQ(entry->source_archive.file, "source/fceumm_libretro-0123456789ab.tar.gz");
    const fs::path published = mirror_path(*parsed, entry->source_archive.file);
    auto gz = test_support::run_program({"gzip", "-dc", published.string()});
    auto xz = test_support::run_program({"xz", "-dc", (sources.dir / "tiny-0123456789ab.tar.xz").string()});
    ASSERT_EQ(gz.status, 0) << gz.err;
    EXPECT_FALSE(gz.out.empty());
    EXPECT_TRUE(gz.out == xz.out);
    const std::string library_digest =
        file_sha256_hex(root / "plain" / "source-cores" / "fceumm_libretro.so").value_or("");
    EXPECT_EQ(library_digest, entry->builds[0].library_sha256);
    expect_every_build_installs(*parsed, root / "cores");

    // Another build tree and a second run in the first take the build from the cache.
    for (const char* tree : {"asan", "plain"}) {
        auto again = make_mirror(root / tree, sources.dir, cache);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_NE(again.out.find("fceumm_libretro: cached build"), std::string::npos) << again.out;
        auto same = parse_core_catalog_text(read_file(root / tree / "catalog.json"));
        ASSERT_TRUE(same.ok()) << same.error().text();
        EXPECT_TRUE(same->cores == parsed->cores);  // the same builds, byte for byte
    }
    EXPECT_EQ(count_lines(sources.counter), 1u);
}

TEST(MirrorMaker, AFailedCoreBuildFailsTheMirrorAndNamesItsLog) {
    TempDir root;
    const SourceFolder sources = make_source_folder(root.path(), "\techo the compiler is broken; exit 3\n");
    auto run = make_mirror(root / "plain", sources.dir, root / "cache");
    EXPECT_EQ(run.status, 1);
    const std::string log = (root / "plain" / "core-builds" / "fceumm_libretro.log").string();
    EXPECT_NE(run.err.find("fceumm_libretro: make exited with status 2; see " + log), std::string::npos) << run.err;
    EXPECT_NE(read_file(log).find("the compiler is broken"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "plain" / "catalog.json"));
    // Nothing half-made is left for the next run to take.
    for (const auto& e : fs::directory_iterator(root / "cache")) EXPECT_EQ(e.path().extension(), ".lock") << e.path();
}

TEST(MirrorMaker, RefusesSourceRowsThatLeaveTheirFolders) {
    struct Case {
        const char* what;
        std::string row;
        const char* error;
    };
    const std::string good_tail = "\t2026-01-02\tGPL-2.0\t.\t\tx.so";
    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    const Case cases[] = {
        {"core name", "../fceumm\ta.tar.xz\tu\t" + commit + good_tail, "is not a plain name"},
        {"archive", "fceumm_libretro\t../a.tar.xz\tu\t" + commit + good_tail, "is not a file name of this folder"},
        {"commit", "fceumm_libretro\ta.tar.xz\tu\tunknown" + good_tail, "commit is not 40 hexadecimal digits"},
        {"build folder", "fceumm_libretro\ta.tar.xz\tu\t" + commit + "\t2026-01-02\tGPL-2.0\t../..\t\tx.so",
         "build folder leaves the archive"},
        {"library", "fceumm_libretro\ta.tar.xz\tu\t" + commit + "\t2026-01-02\tGPL-2.0\t.\t\t/usr/lib/x.so",
         "library is not a .so file inside the archive"},
        {"not a catalog core", "doom_libretro\ta.tar.xz\tu\t" + commit + good_tail, "doom_libretro is no core of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        write_file(root / "sources" / "SOURCES.tsv",
                   "core\tarchive\tupstream\tcommit\tcommit_date\tlicence\tbuild_folder\tmake_args\tlibrary\n" + c.row +
                       "\n");
        auto run = make_mirror(root / "plain", root / "sources", root / "cache");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "plain" / "catalog.json"));
    }
}

}  // namespace
}  // namespace velmoria::cores
