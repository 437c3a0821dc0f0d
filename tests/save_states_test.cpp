/*
 * Exercises the resume store on real files in a temporary data folder. A resume file is the magic,
 * a four-byte little-endian header length, a JSON header and then the raw state; the helpers build
 * these bytes by hand, so both the writer and the reader are checked against an independent copy
 * of the format. The tests also cover the older pair of state and metadata files, the distinction
 * between damaged, mismatched and unreadable files, and the renaming of files that are set aside.
 */
#include "save_states.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "paths.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using namespace velmoria;

using velmoria::rom_manager::RomEntry;
using velmoria::test_support::read_file;
using velmoria::test_support::run_unprivileged;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

const std::string SAVE_NAME = "gambatte_libretro";

// A data folder with one game in it. dir must stay declared before store, because members are
// initialised in that order and store takes its paths from dir.
struct Fixture {
    TempDir dir;
    ResumeStore store{dir.path(), dir.path() / "states"};
    RomEntry game;
    Fixture() {
        game.id = "0a1b2c";
        game.title = "Quest";
        game.path = dir / "roms" / "gb" / "quest.gb";
        write_file(game.path, "rom");
    }
    // The folder is named after the game id and the file after the save name without "_libretro".
    // The tests create and look up files through these paths, so they also fix the layout on disk.
    fs::path resume() const { return dir / "states" / "0a1b2c" / "gambatte.resume"; }
    fs::path legacy_state() const { return dir / "states" / "0a1b2c" / "gambatte.state"; }
    fs::path legacy_meta() const { return dir / "states" / "0a1b2c" / "gambatte.meta.json"; }
    ReadResumeResult read(std::string_view version = "v1") const { return store.read_resume_point(game, SAVE_NAME, version); }
};

// Puts the lowest byte first whatever the byte order of the host: 300 becomes 2C 01 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int b = 0; b < 4; ++b) s[b] = static_cast<char>(v >> (8 * b));
    return s;
}

// Checks nothing about its arguments, so the tests can combine a header with a state it does not
// describe.
std::string resume_bytes(const std::string& header, const std::string& state) {
    return std::string(RESUME_MAGIC) + le32(static_cast<uint32_t>(header.size())) + header + state;
}

// Key order and spacing matter, as the writer's output is compared with this text byte for byte.
// rom_path is relative to the data folder, and the digest covers the state without the header.
std::string header_for(const std::string& state, const std::string& id = "0a1b2c") {
    return R"({"format_version":1,"rom_id":")" + id +
           R"(","core_name":"gambatte_libretro","core_version":"v1","rom_path":"roms/gb/quest.gb","sha256":")" +
           sha256_hex(state) + "\"}";
}

const std::vector<uint8_t> STATE{'s', 't', 0, 1};
// The same four bytes as STATE. The explicit length keeps the part from the NUL byte on, which a
// plain C string would lose.
const std::string STATE_TEXT("st\0\1", 4);

}  // namespace

TEST(ResumePoint, WritesExactBytesAndReadsThemBack) {
    Fixture f;
    // An older pair is already there; a successful write must replace it with the single resume
    // file.
    write_file(f.legacy_state(), "old");
    write_file(f.legacy_meta(), "{}");
    ASSERT_TRUE(f.store.write_resume_point(f.game, SAVE_NAME, "v1", STATE).ok());
    EXPECT_EQ(read_file(f.resume()), resume_bytes(header_for(STATE_TEXT), STATE_TEXT));
    EXPECT_FALSE(fs::exists(f.legacy_state()));
    EXPECT_FALSE(fs::exists(f.legacy_meta()));
    auto back = f.read();
    ASSERT_TRUE(back.ok()) << fmt_resume_point_error(back.error());
    // The result has two layers: ok() says that reading did not fail, has_value() that a resume
    // point exists.
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, STATE);
}

TEST(ResumePoint, EmptyStateWritesNothing) {
    Fixture f;
    write_file(f.resume(), "keep");
    write_file(f.legacy_state(), "old");
    write_file(f.legacy_meta(), "{}");
    // An empty state counts as success but touches nothing, so an earlier resume point and an
    // older pair both survive.
    ASSERT_TRUE(f.store.write_resume_point(f.game, SAVE_NAME, "v1", {}).ok());
    EXPECT_EQ(read_file(f.resume()), "keep");
    EXPECT_TRUE(fs::exists(f.legacy_state()));
    EXPECT_TRUE(fs::exists(f.legacy_meta()));
}

TEST(ResumePoint, PathOutsideDataFolderMustBeUnicode) {
    Fixture f;
    // The byte 0xFF cannot occur in UTF-8, so this path cannot be stored as text in the header.
    // The write has to fail before a resume file appears.
    f.game.path = fs::path("/elsewhere/bad\xff.gb");
    auto written = f.store.write_resume_point(f.game, SAVE_NAME, "v1", STATE);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
    EXPECT_FALSE(fs::exists(f.resume()));
}

TEST(ResumePoint, DamagedFilesAreRefused) {
    const std::string good = header_for(STATE_TEXT);
    std::string dup = good;
    // Inserted right after the opening brace. The repeated key carries the same value, so the
    // repetition alone is the reason for refusal.
    dup.insert(1, R"("rom_id":"0a1b2c",)");
    std::string no_sha = R"({"format_version":1,"rom_id":"0a1b2c","core_name":"gambatte_libretro","core_version":"v1","rom_path":"roms/gb/quest.gb"})";
    std::string null_sha = no_sha;
    // Goes in before the closing brace. A null digest is refused in a resume file just like an
    // absent one.
    null_sha.insert(null_sha.size() - 1, R"(,"sha256":null)");
    std::string version2 = good;
    // The first ":1," in the header is the one after format_version, so no other field changes.
    version2.replace(version2.find(":1,"), 3, ":2,");
    std::string version300 = good;
    version300.replace(version300.find(":1,"), 3, ":300,");
    // Each entry breaks one rule of the format. In "exactly header-length bytes" the digest does
    // match the empty state, so what is refused is the absence of any state after the header.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"short magic", "QUORVANTA"},
        {"wrong magic", "QUORVANTA RESUMX" + le32(2) + "{}x"},
        {"no header length", std::string(RESUME_MAGIC) + "\1\0"},
        {"header beyond the end", std::string(RESUME_MAGIC) + le32(static_cast<uint32_t>(good.size() + 5)) + good},
        {"exactly header-length bytes", resume_bytes(header_for(""), "")},
        {"missing sha256", resume_bytes(no_sha, STATE_TEXT)},
        {"null sha256", resume_bytes(null_sha, STATE_TEXT)},
        {"digest of other bytes", resume_bytes(header_for("other"), STATE_TEXT)},
        {"duplicate key", resume_bytes(dup, STATE_TEXT)},
        {"not JSON", resume_bytes("{\"format_version\":", STATE_TEXT)},
        {"trailing bytes in header", resume_bytes(good + " x", STATE_TEXT)},
        {"format version 2", resume_bytes(version2, STATE_TEXT)},
        {"format version 300", resume_bytes(version300, STATE_TEXT)},
        {"upper-case digest", [&] {
             std::string h = good;
             // The searched text is 9 characters long, so at points to the first of the 64 hex
             // digits. The digest is accepted in lower case only.
             auto at = h.find("sha256\":\"") + 9;
             for (size_t i = at; i < at + 64; ++i) h[i] = static_cast<char>(std::toupper(h[i]));
             return resume_bytes(h, STATE_TEXT);
         }()},
    };
    for (const auto& c : cases) {
        Fixture f;
        write_file(f.resume(), c.bytes);
        auto r = f.read();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, ResumePointError::Kind::Damaged) << c.name;
        EXPECT_EQ(fmt_resume_point_error(r.error()), "the file is damaged");
    }
}

TEST(ResumePoint, HeaderFormsAccepted) {
    const std::string sha = sha256_hex(STATE_TEXT);
    // The header may be a JSON array with the fields in their fixed order, may have whitespace
    // around it, and may contain unknown keys, which are ignored.
    const std::string cases[] = {
        R"([1,"0a1b2c","gambatte_libretro","v1","roms/gb/quest.gb",")" + sha + "\"]",
        " \n" + header_for(STATE_TEXT) + "\t\r\n ",
        R"({"extra":[1,{"a":2}],"format_version":1,"rom_id":"0a1b2c","core_name":"gambatte_libretro","core_version":"v1","rom_path":"roms/gb/quest.gb","sha256":")" + sha + "\"}",
    };
    for (const auto& header : cases) {
        Fixture f;
        write_file(f.resume(), resume_bytes(header, STATE_TEXT));
        auto r = f.read();
        ASSERT_TRUE(r.ok()) << header << ": " << fmt_resume_point_error(r.error());
        EXPECT_EQ(r->value(), STATE);
    }
    // The array form with the sha256 left out is short.
    EXPECT_FALSE(deserialize_save_state_meta(R"([1,"a","b","c","d"])").ok());
    // The metadata parser accepts a null digest as long as its place is filled; refusing it is
    // left to the reading of a resume file.
    EXPECT_TRUE(deserialize_save_state_meta(R"([1,"a","b","c","d",null])").ok());
    // A byte order mark is not whitespace to this parser, although spaces, tabs and line breaks
    // around the header are.
    EXPECT_FALSE(deserialize_save_state_meta("\xEF\xBB\xBF" + header_for("")).ok());
}

TEST(ResumePoint, MismatchesNameGameOrCoreVersion) {
    Fixture f;
    ASSERT_TRUE(f.store.write_resume_point(f.game, SAVE_NAME, "v1", STATE).ok());
    {
        auto r = f.read("v2");
        ASSERT_FALSE(r.ok());
        // The message names the version stored in the file, not the one that was asked for.
        EXPECT_EQ(fmt_resume_point_error(r.error()), "it was made by version v1 of the emulator core");
    }
    {
        // Same stem, other save name.
        auto r = f.store.read_resume_point(f.game, "gambatte", "v1");
        // Both save names lead to gambatte.resume, so the file is found and the core_name in its
        // header has to tell them apart.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(fmt_resume_point_error(r.error()), "it belongs to another game file");
    }
    {
        // The id is unchanged, so the same resume file is opened; the mismatch comes from the
        // stored rom_path.
        RomEntry moved = f.game;
        moved.path = f.dir / "roms" / "gb" / "other.gb";
        auto r = f.store.read_resume_point(moved, SAVE_NAME, "v1");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ResumePointError::Kind::OtherGame);
    }
    {
        // A header naming another id, in the right folder.
        write_file(f.resume(), resume_bytes(header_for(STATE_TEXT, "ffff"), STATE_TEXT));
        auto r = f.read();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ResumePointError::Kind::OtherGame);
    }
}

TEST(ResumePoint, MovedDataFolderStillMatches) {
    TempDir other;
    Fixture f;
    ASSERT_TRUE(f.store.write_resume_point(f.game, SAVE_NAME, "v1", STATE).ok());
    // The header holds "roms/gb/quest.gb" without the data folder, so the copy still matches when
    // the store is given the new root.
    fs::copy(f.dir.path(), other.path() / "data", fs::copy_options::recursive);
    ResumeStore store{other / "data", other / "data" / "states"};
    RomEntry game = f.game;
    game.path = other / "data" / "roms" / "gb" / "quest.gb";
    auto r = store.read_resume_point(game, SAVE_NAME, "v1");
    ASSERT_TRUE(r.ok()) << fmt_resume_point_error(r.error());
    EXPECT_EQ(r->value(), STATE);
}

TEST(ResumePoint, LegacyPair) {
    // Metadata of the older pair may lack the digest, which a resume file may not.
    const std::string meta_no_sha =
        R"({"format_version":1,"rom_id":"0a1b2c","core_name":"gambatte_libretro","core_version":"v1","rom_path":"roms/gb/quest.gb"})";
    {
        Fixture f;
        // Absence is not an error: the read succeeds with no value until both files of the pair
        // exist, and again once one of them is gone.
        EXPECT_FALSE(f.read()->has_value()) << "nothing at all";
        write_file(f.legacy_state(), STATE_TEXT);
        EXPECT_FALSE(f.read()->has_value()) << "state without metadata";
        write_file(f.legacy_meta(), meta_no_sha);
        auto r = f.read();
        ASSERT_TRUE(r.ok()) << fmt_resume_point_error(r.error());
        EXPECT_EQ(r->value(), STATE);
        fs::remove(f.legacy_state());
        EXPECT_FALSE(f.read()->has_value()) << "metadata without state";
    }
    {
        Fixture f;
        write_file(f.legacy_state(), STATE_TEXT);
        write_file(f.legacy_meta(), meta_no_sha + "}");
        EXPECT_EQ(f.read().error().kind, ResumePointError::Kind::Damaged);
    }
    {
        // The resume file wins over a pair.
        Fixture f;
        // The two states differ, so the result shows which file was read.
        write_file(f.legacy_state(), "legacy");
        write_file(f.legacy_meta(), meta_no_sha);
        write_file(f.resume(), resume_bytes(header_for(STATE_TEXT), STATE_TEXT));
        EXPECT_EQ(f.read()->value(), STATE);
    }
}

TEST(ResumePoint, UnreadableFileIsAnIoError) {
    Fixture f;
    // A directory in place of the file makes reading fail even for root, which missing permissions
    // would not.
    fs::create_directories(f.resume());
    auto r = f.read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ResumePointError::Kind::Io);
    // rfind with position 0 tests for a prefix. The text after it comes from the failure and is
    // left open.
    EXPECT_EQ(fmt_resume_point_error(r.error()).rfind("the file could not be read: ", 0), 0u);
}

TEST(ResumePoint, SetAsideMovesEveryFileUnderUnusedTag) {
    Fixture f;
    // The older state file is left out on purpose of the setup: a missing file must not make the
    // set-aside fail.
    write_file(f.resume(), "r");
    write_file(f.legacy_meta(), "m");
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(set_aside_resume_point(f.dir / "states", f.game.id, SAVE_NAME).ok());
    EXPECT_FALSE(fs::exists(f.resume()));
    EXPECT_FALSE(fs::exists(f.legacy_meta()));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.dir / "states" / "0a1b2c")) names.push_back(e.path().filename());
    // Directory iteration has no defined order; sorted, "gambatte.meta.json" comes before
    // "gambatte.resume".
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind("gambatte.meta.json.unused-", 0), 0u);
    EXPECT_EQ(names[1].rfind("gambatte.resume.unused-", 0), 0u);
    // The tag is the time in seconds since the epoch, so it cannot be lower than the time taken
    // before the call.
    const auto secs = std::stoll(names[1].substr(std::string("gambatte.resume.unused-").size()));
    EXPECT_GE(secs, before);
    EXPECT_FALSE(f.read()->has_value());

    // A taken name gets the counter form (names taken for the next seconds too).
    write_file(f.resume(), "again");
    // The clock may advance before the next call, so the names for 30 seconds from secs on are
    // occupied. Whichever second is used within that span, its plain name is taken.
    for (long long s = secs; s < secs + 30; ++s) write_file(fs::path(f.resume().string() + ".unused-" + std::to_string(s)), "taken");
    ASSERT_TRUE(set_aside_resume_point(f.dir / "states", f.game.id, SAVE_NAME).ok());
    EXPECT_FALSE(fs::exists(f.resume()));
    bool counter_form = false;
    // The second used is unknown, so all 30 are searched. The counter starts at 2, and the content
    // "again" proves that this is the file just moved.
    for (long long s = secs; s < secs + 30; ++s)
        if (fs::path p = f.resume().string() + ".unused-" + std::to_string(s) + "-2"; fs::exists(p))
            counter_form |= read_file(p) == "again";
    EXPECT_TRUE(counter_form);
}

TEST(ResumePoint, SetAsideStopsAtFirstFailure) {
    Fixture f;
    write_file(f.resume(), "r");
    write_file(f.legacy_state(), "s");
    // Root ignores permission bits, so the failure can be provoked only without those rights.
    run_unprivileged({f.dir.path()}, [&](velmoria::test_support::Checks& check) {
        fs::permissions(f.dir / "states" / "0a1b2c", fs::perms::owner_read | fs::perms::owner_exec);
        check.expect(!set_aside_resume_point(f.dir / "states", f.game.id, SAVE_NAME).ok(),
                     "a folder that cannot be written must fail the set-aside");
        // Write permission comes back so that the contents of the folder can be deleted
        // afterwards.
        fs::permissions(f.dir / "states" / "0a1b2c", fs::perms::owner_all);
        // The failed rename must leave the first file in place and must not go on to the others.
        check.expect(fs::exists(f.resume()), "the resume point stays");
        check.expect(fs::exists(f.legacy_state()), "the old state stays");
    });
}
