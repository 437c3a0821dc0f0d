/*
 * Checks how the core catalog is read from JSON, how it reports faults, and what the built-in
 * catalog holds. The reader cases splice small variations into one valid document and parse it,
 * either through the call that returns a result or through the one that ends the program. The
 * built-in cases check that threads share a single parsed catalog and pin its row counts,
 * positions and file naming, so a change to the catalog data has to be matched here. The lookups
 * run on the small document, independent of the built-in data.
 */
#include "cores/catalog.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace velmoria::cores {
namespace {

// A small valid document; `core` and `build` are spliced in by the cases.
std::string document(const std::string& schema = "2", const std::string& core_extra = "",
                     const std::string& build = R"({"target": "linux-x86_64", "version": "1", "file": "f",
                        "size": 10, "sha256": "a", "library_sha256": "b"})",
                     const std::string& tail = "\n") {
    return R"({"schema": )" + schema + R"(, "license_checked": "2026-12-20", "mirror": "https://m/",
  "cores": [{"core": "x_libretro", "name": "X", "systems": [], )" + core_extra +
           R"("license": "MIT", "source": "https://s", "commit": "c", "license_url": "https://l",
             "source_archive": {"file": "source/x.tar.gz", "size": 3, "sha256": "d"},
             "builds": [)" + build + R"(]}],
  "not_offered": [{"core": "y_libretro", "license": "L", "license_url": "https://l", "reason": "R"}]})" +
           tail;
}

// A required key given as null is a type fault, not an absent key.
std::string null_license() {
    std::string text = document();
    // 16 is the length of `"license": "MIT"`. The search includes the closing quote of the key, so
    // it passes over "license_checked" and "license_url".
    text.replace(text.find(R"("license": "MIT")"), 16, R"("license": null)");
    return text;
}

TEST(CoreCatalogReader, ReadsAValidDocument) {
    // Mixes nulls for optional keys with unknown keys, one of them nested: both must be skipped
    // without disturbing the fields after them.
    auto parsed = parse_core_catalog_text(
        document("2", R"("bios": null, "firmware_free_for": null, "future_key": {"a": [1, {"b": null}]}, )",
                 R"({"target": "linux-x86_64", "version": "1", "file": "f", "size": 10, "sha256": "a",
                     "library_sha256": "b", "notes": null, "unknown": [true]})"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(parsed->schema, 2u);
    ASSERT_EQ(parsed->cores.size(), 1u);
    const CoreEntry& core = parsed->cores[0];
    EXPECT_EQ(core.core, "x_libretro");
    EXPECT_FALSE(core.bios.has_value());  // null reads as absent
    EXPECT_FALSE(core.firmware_free_for.has_value());
    EXPECT_TRUE(core.systems.empty());
    ASSERT_EQ(core.builds.size(), 1u);
    EXPECT_FALSE(core.builds[0].notes.has_value());
    EXPECT_EQ(core.source_archive.size, 3u);
    EXPECT_EQ(parsed->not_offered[0].reason, "R");
    // What the writer writes reads back as the same record.
    auto again = parse_core_catalog_text(core_catalog_json(*parsed));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *parsed);
}

TEST(CoreCatalogReader, KeysInAnotherOrderReadTheSame) {
    auto parsed = parse_core_catalog_text(document(
        "2", "",
        R"({"target": "t", "version": "v", "file": "f", "library_sha256": "b", "size": 4294967296,
            "sha256": "a", "notes": {"sha256": "n", "size": 1, "file": "f.build.txt"}})"));
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    const Build& b = parsed->cores[0].builds[0];
    // 4294967296 is 2^32, one more than 32 bits can hold, so sizes need a 64-bit field. The same
    // number given as the schema is a fault in the cases below.
    EXPECT_EQ(b.size, 4294967296u);
    EXPECT_EQ(b.library_sha256, "b");
    ASSERT_TRUE(b.notes.has_value());
    EXPECT_EQ(b.notes->file, "f.build.txt");
}

using CoreCatalogReaderDeathTest = ::testing::Test;

// GoogleTest runs suites whose name ends in DeathTest before the others, here ahead of the test
// that starts threads.
TEST_F(CoreCatalogReaderDeathTest, FaultsStopTheProgramNamingTheFault) {
    // The threadsafe style starts the test binary anew for each death check instead of only
    // forking, which avoids inheriting locks held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {document("2", R"("name": "again", )"), "duplicate field `name` at line 2"},
        {R"({"schema": 2, "license_checked": "d", "cores": [], "not_offered": []})",
         "missing field `mirror` at line 1 column 1"},
        {document("2", "", R"({"target": "t", "version": "v", "file": "f", "size": 1, "sha256": "a"})"),
         "missing field `library_sha256`"},
        {null_license(), "invalid type: null, expected a string"},
        {document("4294967296"), "integer `4294967296`, expected u32 at line 1 column 12"},
        {document("2", "", R"({"target": "t", "version": "v", "file": "f", "size": -1, "sha256": "a", "library_sha256": "b"})"),
         "integer `-1`"},
        {document("2", "", R"({"target": "t", "version": "v", "file": "f", "size": 1.5, "sha256": "a", "library_sha256": "b"})"),
         "1.5"},
        {document("2", "", "", "\n{}"), "trailing characters at line 6 column 1"},
        {"[]", "expected struct CoreCatalog"},
        {"", "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The child process must end with a failure and print matching text to stderr. The message
        // is used as a regular expression, so the dot in "1.5" matches any character.
        EXPECT_DEATH(parse_core_catalog_or_die(c.text),
                     std::string("bundled core manifest is valid: .*") + c.message);
    }
}

TEST(CoreCatalogBuiltIn, ParsedOnceForEveryReader) {
    // Taking the reference first makes sure the parse has happened before the count is read; the
    // other way round, that first parse could look like an extra one.
    const CoreCatalog* first = &static_cast<const CoreCatalog&>(CORE_CATALOG);
    const uint64_t parses = core_catalog_parse_count();
    EXPECT_GE(parses, 1u);
    std::vector<std::thread> readers;
    // Sized before the threads start, so the vector never moves and each thread writes only its
    // own slot without a lock. The slots are read after the joins.
    std::vector<const CoreCatalog*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&seen, i] { seen[i] = &CORE_CATALOG.get(); });
    for (auto& t : readers) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, first);
    EXPECT_EQ(core_catalog_parse_count(), parses);
}

TEST(CoreCatalogBuiltIn, ListsEveryRowAndOnlyTrueBuilds) {
    const CoreCatalog& catalog = CORE_CATALOG;
    EXPECT_EQ(catalog.schema, 2u);
    EXPECT_EQ(catalog.license_checked, "2026-12-20");
    // The counts are asserted, not just expected, because fixed positions are indexed further
    // down.
    ASSERT_EQ(catalog.cores.size(), 17u);
    ASSERT_EQ(catalog.not_offered.size(), 5u);
    std::set<std::string> names;
    for (const auto& core : catalog.cores) {
        names.insert(core.core);
        for (const auto& build : core.builds) {
            EXPECT_EQ(build.target, "linux-x86_64");
            // The file name carries the first 12 characters of the build's `sha256`: a core
            // `x_libretro` whose hash starts 0123456789ab is at
            // linux-x86_64/x_libretro-0123456789ab.so.zip.
            EXPECT_EQ(build.file, "linux-x86_64/" + core.core + "-" + build.sha256.substr(0, 12) + ".so.zip");
            EXPECT_EQ(build.sha256.size(), 64u);
            EXPECT_EQ(build.library_sha256.size(), 64u);
        }
    }
    // A set drops repeats, so 17 names from 17 rows means that no core is listed twice.
    EXPECT_EQ(names.size(), 17u);
    EXPECT_EQ(catalog.cores[15].core, "geolith_hle_libretro");
    EXPECT_EQ(catalog.cores[15].firmware_free_for, std::optional<std::string>("neo"));
    EXPECT_EQ(catalog.cores[13].bios, std::optional<std::string>("required"));
    EXPECT_EQ(catalog.not_offered[3].core, "fbneo_libretro");
}

TEST(CoreCatalogLookups, ExactWholeNames) {
    auto parsed = parse_core_catalog_text(document());
    ASSERT_TRUE(parsed.ok());
    EXPECT_NE(find_catalog_core("x_libretro", *parsed), nullptr);
    EXPECT_EQ(find_catalog_core("X_libretro", *parsed), nullptr);
    EXPECT_EQ(find_catalog_core("x", *parsed), nullptr);
    const CoreEntry& entry = parsed->cores[0];
    EXPECT_NE(find_entry_build(entry, "linux-x86_64"), nullptr);
    EXPECT_EQ(find_entry_build(entry, "linux"), nullptr);
    // Pins the host, so this suite passes only where the target is 64-bit x86 Linux.
    EXPECT_EQ(host_target(), "linux-x86_64");
}

}  // namespace
}  // namespace velmoria::cores
