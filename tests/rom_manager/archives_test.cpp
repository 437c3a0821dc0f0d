/*
 * Tests the archive module from its small helpers (limits, kind detection, texts, entry paths,
 * volume names) up to whole unpackings. Most unpacking tests build an archive with the fixtures,
 * write it into a temporary folder, run it through the unpack helper and compare the outcome, the
 * progress reports and the resulting file tree. Two kinds of bad ending are told apart throughout:
 * Failed for an archive that cannot be read correctly, Stopped for a limit or a cancellation.
 * Single entries that are refused, skipped or renamed do not end the run; they show up in the
 * outcome's notes. Some tests call the 7z program, which must be on the PATH.
 */
#include "rom_manager/archives.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <tuple>

#include "common/text.hpp"
#include "rom_manager/archive_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::rom_manager {
namespace {

using test_fixtures::ArchiveItem;
using test_fixtures::list_tree;
using test_fixtures::make_rar4;
using test_fixtures::make_rar4_volumes;
using test_fixtures::make_rar5;
using test_fixtures::make_rar5_volumes;
using test_fixtures::make_zip;
using test_fixtures::RarItem;
using test_fixtures::run_program;
using test_fixtures::ZipItem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// One call of the progress callback, kept so that tests can check the order and the numbers
// afterwards.
struct Report {
    std::string label, detail;
    std::optional<float> fraction;
};

struct UnpackRun {
    UnpackOutcome outcome;
    std::vector<Report> reports;
};

constexpr uint64_t GiB = 1073741824ULL;

// Free space large enough for anything, so tests do not depend on the machine's disk.
std::optional<uint64_t> plenty(const fs::path&) { return 1ULL << 50; }

// Runs one unpacking with default limits and records each progress call. Tests that need other
// limits, or a callback that acts, fill an UnpackRequest themselves.
UnpackRun unpack(const fs::path& archive, const fs::path& dest, ArchiveKind kind,
           const std::atomic<bool>* cancel = nullptr, FreeSpaceQuery free_space = plenty) {
    UnpackRun run;
    // Made here so that a test can name a fresh folder per archive without preparing it.
    fs::create_directories(dest);
    UnpackRequest req;
    req.archive = archive;
    req.destination = dest;
    req.kind = kind;
    // Captures `run` by reference; that holds because the request does not outlive this function.
    req.progress = [&](const std::string& l, const std::string& d, std::optional<float> f) {
        run.reports.push_back({l, d, f});
    };
    req.cancel = cancel;
    req.free_space = std::move(free_space);
    run.outcome = unpack_archive(req);
    return run;
}

// A visible placeholder instead of an empty string, so a comparison that fails for lack of an
// error says so in its output.
std::string message_of(const UnpackOutcome& o) { return o.error ? o.error->message : "<no error>"; }
// Gives nullopt without an error, so comparing with an expected kind fails cleanly instead of
// reading an empty optional.
std::optional<UnpackErrorKind> kind_of(const UnpackOutcome& o) {
    return o.error ? std::optional(o.error->kind) : std::nullopt;
}
fs::path path_of(const UnpackOutcome& o) { return o.error ? o.error->path : fs::path(); }
std::string error_text(const UnpackOutcome& o) { return o.error ? fmt_unpack_error(*o.error) : std::string(); }

// ---- Extraction limits ----

TEST(FormatByteSize, Table) {
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0 B"},          {1023, "1023 B"},        {1024, "1 KB"},        {1048575, "1024 KB"},
        {1048576, "1 MB"},   {GiB, "1.00 GB"},        {2 * GiB, "2.00 GB"},  {3 * GiB / 2, "1.50 GB"},
        {42949672960ULL, "40.00 GB"},
    };
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB and rounds up to 1024. Two decimals appear only from GB on.
    for (const auto& [n, text] : cases) EXPECT_EQ(format_byte_size(n), text) << n;
}

TEST(ExtractionGuard, Checks) {
    ExtractionLimits limits;
    fs::path dest = "/tmp";
    {
        // An archive size of 1 TiB keeps the ratio below 1, so only the 40 GiB limit can decide
        // here.
        ExtractionGuard g(limits, dest, 1ULL << 40, plenty);
        EXPECT_TRUE(g.check_unpacked_size(42949672960ULL));  // exactly 40 GiB passes (ratio aside)
        auto st = g.check_unpacked_size(42949672961ULL);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "it unpacks to more than 40.00 GB");
        EXPECT_EQ(*g.refusal, "it unpacks to more than 40.00 GB");
    }
    {
        ExtractionGuard g(limits, dest, 1048576, plenty);
        // 1 GiB from 1 MiB is a ratio of 1024, already over 1000, and still passes; one byte more
        // and the ratio counts.
        EXPECT_TRUE(g.check_unpacked_size(GiB));  // at the threshold the ratio is not judged
        auto st = g.check_unpacked_size(GiB + 1);
        ASSERT_FALSE(st);
        EXPECT_EQ(*g.refusal, "it unpacks to more than 1000 times its own size");
    }
    {
        ExtractionGuard g(limits, dest, 0, plenty);  // unknown size divides by 1
        EXPECT_FALSE(g.check_unpacked_size(GiB + 1));
    }
    {
        ExtractionGuard g(limits, dest, 1, plenty);
        // Exactly 20000 calls succeed and the next one fails. ASSERT ends the loop at the first
        // surprise instead of printing thousands of lines.
        for (int i = 0; i < 20000; ++i) ASSERT_TRUE(g.count_extracted_file());
        auto st = g.count_extracted_file();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "it holds more than 20000 files");
    }
    {
        // Counts the disk queries to show that free space is asked for now and then, not for each
        // chunk.
        int queries = 0;
        ExtractionGuard g(limits, dest, 1ULL << 40, [&](const fs::path&) -> std::optional<uint64_t> {
            ++queries;
            return 3 * GiB;
        });
        EXPECT_TRUE(g.record_unpacked_bytes(10));  // first chunk checks the free space
        EXPECT_EQ(queries, 1);
        // The running total is now 67108873, past 64 MiB, yet no query is made: the count starts
        // again at each check, and only 67108863 bytes have come since.
        EXPECT_TRUE(g.record_unpacked_bytes(67108864 - 1));
        EXPECT_EQ(queries, 1);
        // Ten more bytes bring the count since the last check over 64 MiB, which triggers the
        // second query.
        EXPECT_TRUE(g.record_unpacked_bytes(10));
        EXPECT_EQ(queries, 2);
        // With 3 GiB free, a little over 1 GiB would fit, but is refused: the guard insists on
        // keeping a reserve on the disk.
        auto st = g.check_free_space(GiB + 1);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "there is not enough free disk space (3.00 GB left)");
    }
    {
        ExtractionGuard g(limits, dest, 1, [](const fs::path&) { return std::optional<uint64_t>(); });
        EXPECT_TRUE(g.check_free_space(1ULL << 60));  // a failed query passes
    }
    // The real query, used nowhere else in these checks, at least has to answer for an existing
    // folder.
    EXPECT_TRUE(query_free_space("/tmp").has_value());
}

// ---- Kind detection ----

TEST(ArchiveKindDetection, Table) {
    TempDir tmp;
    // The length is given because some of the signatures below contain zero bytes; the same form
    // is used for all of them.
    const std::string zip_sig("PK\x03\x04rest", 8);
    // `sniffed` is the answer from the first bytes alone, `detected` the answer when the file name
    // may help.
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<ArchiveKind> sniffed;
        std::optional<ArchiveKind> detected;
    };
    // The bytes win over the name, so a ZIP called game.rar is a ZIP. The extension, in any letter
    // case, decides only when the bytes say nothing. ".zip" is a bare file name without an
    // extension and gives no kind, and a signature cut short by one byte does not count.
    const std::vector<Case> cases = {
        {"game.rar", zip_sig, ArchiveKind::Zip, ArchiveKind::Zip},
        {"game.ZIP", "junk junk", std::nullopt, ArchiveKind::Zip},
        {".zip", "junk junk", std::nullopt, std::nullopt},
        {"three.bin", "PK\x03", std::nullopt, std::nullopt},
        {"six.bin", std::string("Rar!\x1a\x07", 6), std::nullopt, std::nullopt},
        {"seven.bin", std::string("Rar!\x1a\x07\x00", 7), ArchiveKind::Rar, ArchiveKind::Rar},
        {"rar5.zip", std::string("Rar!\x1a\x07\x01\x00", 8), ArchiveKind::Rar, ArchiveKind::Rar},
        {"a.7Z", std::string("7z\xbc\xaf\x27\x1c", 6), ArchiveKind::SevenZip, ArchiveKind::SevenZip},
        {"empty.zip", std::string("PK\x05\x06", 4), ArchiveKind::Zip, ArchiveKind::Zip},
        {"spanned", std::string("PK\x07\x08", 4), ArchiveKind::Zip, ArchiveKind::Zip},
        {"PKx.rar", std::string("PK\x01\x02", 4), std::nullopt, ArchiveKind::Rar},
        {"x.tar.gz", "\x1f\x8b\x08\x00", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::path p = tmp / c.name;
        write_file(p, c.bytes);
        EXPECT_EQ(sniff_archive_magic(p), c.sniffed) << c.name;
        EXPECT_EQ(detect_archive_kind(p), c.detected) << c.name;
    }
    // A file that cannot be opened still gets a kind from its name, so the error about it comes
    // later, from the unpacking.
    EXPECT_EQ(detect_archive_kind(tmp / "missing.7z"), ArchiveKind::SevenZip);
    EXPECT_EQ(sniff_archive_magic(tmp / "missing.7z"), std::nullopt);
    EXPECT_EQ(archive_kind_from_extension(".."), std::nullopt);
    EXPECT_EQ(archive_kind_from_extension("dir/x.Rar"), "rar");
    // A byte that is not valid UTF-8 must end in "no kind" and not in an exception.
    EXPECT_EQ(archive_kind_from_extension(fs::path("x.\xff")), std::nullopt);
    EXPECT_EQ(archive_kind_from_extension("x.zip.bak"), std::nullopt);
}

// ---- Texts ----

TEST(UnpackErrorText, Variants) {
    // The path is shown as it stands, without quotes around the space.
    EXPECT_EQ(fmt_unpack_error(UnpackError::unsupported_format("/in/a b.bin")), "unsupported archive format: /in/a b.bin");
    EXPECT_EQ(fmt_unpack_error(UnpackError::extract("/in/x.zip", "bad")), "failed to extract /in/x.zip: bad");
    EXPECT_EQ(fmt_unpack_error(UnpackError::refused("/in/big.zip", "it holds more than 20000 files")),
              "big.zip was not unpacked: it holds more than 20000 files");
    // The refusal text uses only the file name; "/" has none, so the whole path takes its place.
    EXPECT_EQ(fmt_unpack_error(UnpackError::refused("/", "r")), "/ was not unpacked: r");
    EXPECT_EQ(fmt_unpack_error(UnpackError::cancelled()), "the import was cancelled");
    // More bytes done than declared: the total is raised to match, so the text never reads 5 of 3.
    EXPECT_EQ(format_progress_detail("a.bin", 5, 3), "a.bin \u00b7 3 B / 3 B");
    EXPECT_EQ(format_progress_detail("a.bin", 0, 0), "a.bin");
    // With an unknown total the bytes done are shown alone, and with nothing done either, as
    // above, just the name.
    EXPECT_EQ(format_progress_detail("a.bin", 2048, 0), "a.bin \u00b7 2 KB");
}

TEST(SafeEntryPath, Table) {
    // Backslashes count as separators and "." or empty parts vanish. The flag allows ".." as long
    // as the path stays inside: a/../b.bin becomes b.bin, while a/.. leaves nothing and is
    // refused. A single letter with a colon is taken for a drive, so c:x is refused but ab:c is an
    // ordinary name.
    const std::vector<std::tuple<std::string, bool, std::optional<std::string>>> cases = {
        {"a/b.bin", false, "a/b.bin"},    {"a\\b.bin", false, "a/b.bin"},  {"./a//b", false, "a/b"},
        {"a/../b.bin", true, "b.bin"},    {"a/../b.bin", false, std::nullopt},
        {"../x", true, std::nullopt},     {"/abs", true, std::nullopt},    {"\\abs", true, std::nullopt},
        {"C:/x", true, std::nullopt},     {"c:x", true, std::nullopt},     {"a\\..\\..\\x", true, std::nullopt},
        {"", true, std::nullopt},         {".", true, std::nullopt},       {"a/..", true, std::nullopt},
        {"saves/", true, "saves"},        {"C/x", true, "C/x"},            {"ab:c", true, "ab:c"},
    };
    for (const auto& [name, inner, want] : cases) {
        auto got = safe_entry_path(name, inner);
        if (want)
            EXPECT_EQ(got ? got->generic_string() : "<none>", *want) << name;
        else
            EXPECT_FALSE(got) << name;
    }
}

TEST(RarVolumes, Names) {
    // The flag selects partN naming. There the digits keep their width and grow when needed
    // (part09 and part9 both lead to part10). In the old scheme .rar is followed by .r00, and
    // after .r99 the letter moves on to .s00, until .z99 has no successor. The letter case of the
    // name is kept.
    const std::vector<std::tuple<std::string, bool, std::optional<std::string>>> cases = {
        {"g.part1.rar", true, "g.part2.rar"},    {"g.part09.rar", true, "g.part10.rar"},
        {"g.part9.rar", true, "g.part10.rar"},   {"G.PART001.RAR", true, "G.PART002.RAR"},
        {"g.rar", true, std::nullopt},           {"g.rar", false, "g.r00"},
        {"g.r07", false, "g.r08"},               {"g.r99", false, "g.s00"},
        {"G.RAR", false, "G.R00"},               {"g.z99", false, std::nullopt},
    };
    for (const auto& [name, fresh, want] : cases) {
        auto got = next_rar_volume_name(name, fresh);
        EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, want) << name;
    }
}

// ---- Unpacking ----

class Unpack : public ::testing::Test {
protected:
    // Has to stay above `dest`: members are initialised in order of declaration, and `dest` is
    // built from it.
    TempDir tmp;
    fs::path dest = tmp / "out";
    fs::path put(const std::string& name, const std::string& bytes) {
        write_file(tmp / name, bytes);
        return tmp / name;
    }
};

TEST_F(Unpack, ZipRoundTripWithFoldersAndProgress) {
    std::string big(1310720, 'x');  // 1.25 MiB: reports at 512 KiB, 1 MiB and its end
    // Every seventh byte varies, so chunks written twice, dropped or swapped would change the
    // content.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = char(i);
    auto zip = put("g.zip", make_zip({{"saves/", ""}, {"a/b.bin", "hello", true}, {"big.bin", big}}));
    auto run = unpack(zip, dest, ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    // The empty folder entry is created too, and "a/" appears although the archive has no entry
    // for it.
    EXPECT_EQ(list_tree(dest), (std::vector<std::string>{"a/", "a/b.bin", "big.bin", "saves/"}));
    EXPECT_EQ(read_file(dest / "a/b.bin"), "hello");
    EXPECT_EQ(read_file(dest / "big.bin"), big);
    struct stat st {};
    ASSERT_EQ(::stat((dest / "big.bin").c_str(), &st), 0);
    // New files get 0644 less the process umask. The umask can only be read by setting it, so it
    // is set to 0 and put back at once.
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~[] { mode_t m = umask(0); umask(m); return m; }());

    std::vector<std::string> details;
    for (const auto& r : run.reports) {
        EXPECT_EQ(r.label, "Unpacking zip");
        ASSERT_TRUE(r.fraction);
        details.push_back(r.detail);
    }
    // Each file reports its start, its progress and its completion; the folder entry reports
    // nothing. The last chunk ends at 1310720 bytes, which is shown rounded as 1 MB, hence three
    // equal lines for big.bin.
    EXPECT_EQ(details, (std::vector<std::string>{
                           "b.bin \u00b7 0 B / 5 B", "b.bin \u00b7 5 B / 5 B", "b.bin \u00b7 5 B / 5 B",
                           "big.bin \u00b7 0 B / 1 MB", "big.bin \u00b7 512 KB / 1 MB",
                           "big.bin \u00b7 1 MB / 1 MB", "big.bin \u00b7 1 MB / 1 MB",
                           "big.bin \u00b7 1 MB / 1 MB", "Done"}));
    // Fractions run over the bytes of the whole archive: 5 from b.bin plus 1 MiB of big.bin, out
    // of 5 + 1310720.
    EXPECT_FLOAT_EQ(*run.reports[5].fraction, float((5.0 + 1048576.0) / 1310725.0));
    // Only the final "Done" may show a full bar; everything before it is held at 0.99.
    for (size_t i = 0; i + 1 < run.reports.size(); ++i) EXPECT_LE(*run.reports[i].fraction, 0.99f);
    EXPECT_FLOAT_EQ(*run.reports[3].fraction, 5.0f / 1310725.0f);
    EXPECT_EQ(*run.reports.back().fraction, 1.0f);
}

TEST_F(Unpack, EmptyZipAndZeroDeclaredSizes) {
    auto empty = put("empty.zip", make_zip({}));
    auto run = unpack(empty, dest, ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    // Without entries the closing report is the only one.
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].detail, "Done");
    EXPECT_TRUE(list_tree(dest).empty());

    // Declared sizes of zero with real data inside: fractions come from the entry index.
    auto lying = put("zero.zip", make_zip({{"a.bin", "abc", true, 0, 0u}, {"b.bin", "def", true, 0, 0u}}));
    auto run2 = unpack(lying, tmp / "out2", ArchiveKind::Zip);
    ASSERT_FALSE(run2.reports.empty());
    // The byte total is 0 here and cannot serve as a divisor; entry 0 of 2 gives 0. Only the
    // reports are checked, not how the run ends.
    EXPECT_FLOAT_EQ(*run2.reports[0].fraction, 0.0f);
}

TEST_F(Unpack, TraversalNeverEscapesInEveryKind) {
    const fs::path outside = tmp / "outside";
    fs::create_directories(outside);
    // One name each for a parent folder, an absolute path, a drive letter and backslashes that
    // climb out.
    const std::vector<std::string> bad = {"../x", "/abs", "C:/x", "a\\..\\..\\x"};
    for (ArchiveKind kind : {ArchiveKind::Zip, ArchiveKind::SevenZip, ArchiveKind::Rar}) {
        SCOPED_TRACE(std::string(archive_kind_name(kind)));
        fs::path archive = tmp / ("t." + std::string(archive_kind_name(kind)));
        const std::string link_target = outside.string();
        if (kind == ArchiveKind::Zip) {
            std::vector<ZipItem> items = {{"good1.bin", "1"}};
            for (const auto& b : bad) items.push_back({b, "bad"});
            // The upper half of the attributes makes this a symbolic link to `outside`. The next
            // entry is placed below it, so a link that was really created would carry that file
            // out of the destination.
            items.push_back({"link", link_target, false, 0120777u << 16});
            items.push_back({"link/passwd", "pw"});
            items.push_back({"good2.bin", "2"});
            write_file(archive, make_zip(items));
        } else if (kind == ArchiveKind::SevenZip) {
            std::vector<ArchiveItem> items = {{"good1.bin", "1"}};
            for (const auto& b : bad) items.push_back({b, "bad"});
            items.push_back({"link", "", false, link_target});
            // The same pair as in the ZIP: a link, then an entry whose path leads through it.
            items.push_back({"link/passwd", "pw"});
            items.push_back({"good2.bin", "2"});
            test_fixtures::write_with_libarchive(archive, items);
        } else {
            std::vector<RarItem> items = {{"good1.bin", "1"}};
            for (const auto& b : bad) items.push_back({b, "bad"});
            // In RAR 4 the link's target is the entry's data and the mode says that it is a link.
            items.push_back({"link", link_target, false, false, 0120777});
            items.push_back({"link/passwd", "pw"});
            items.push_back({"good2.bin", "2"});
            write_file(archive, make_rar4(items));
        }
        fs::path out = tmp / ("out-" + std::string(archive_kind_name(kind)));
        fs::create_directories(out);
        // The entry count includes refused and skipped entries: a limit of 8 entries passes, 7 fails.
        auto run = unpack(archive, out, kind);
        // Refused entries do not end the run, so the good entries before and after them must both
        // arrive.
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        EXPECT_EQ(read_file(out / "good1.bin"), "1");
        EXPECT_EQ(read_file(out / "good2.bin"), "2");
        // `link` may exist, but only as a plain folder made for link/passwd.
        EXPECT_FALSE(fs::is_symlink(out / "link"));
        EXPECT_TRUE(list_tree(outside).empty());
        // This is where ../x would land, one level above the output folder.
        EXPECT_FALSE(fs::exists(tmp / "x"));
        EXPECT_FALSE(fs::exists("/abs"));
        for (const auto& p : list_tree(out))
            EXPECT_TRUE(p == "good1.bin" || p == "good2.bin" || p == "link/" || p == "link/passwd") << p;

        UnpackRequest req;
        req.archive = archive;
        req.destination = tmp / ("lim-" + std::string(archive_kind_name(kind)));
        fs::create_directories(req.destination);
        req.kind = kind;
        req.free_space = plenty;
        // The 8 are two good entries, four bad names, the link and the file below it.
        req.limits.max_files = 8;
        EXPECT_TRUE(unpack_archive(req).unpacked());
        req.limits.max_files = 7;
        // Emptied so that the second run does not meet the files of the first one.
        fs::remove_all(req.destination);
        fs::create_directories(req.destination);
        auto refused = unpack_archive(req);
        // A limit gives Stopped with the kind Refused, not Failed: the archive itself is readable.
        EXPECT_EQ(refused.result, UnpackResult::Stopped);
        EXPECT_EQ(kind_of(refused), UnpackErrorKind::Refused);
        EXPECT_EQ(message_of(refused), "it holds more than 7 files");
    }
}

TEST_F(Unpack, ZipInnerDotDotStaysInside) {
    auto zip = put("d.zip", make_zip({{"a/../b.bin", "b"}, {"../x.bin", "x"}}));
    auto run = unpack(zip, dest, ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    // The path is resolved before anything is created, so no folder "a" is left behind, and the
    // entry that climbs out is dropped.
    EXPECT_EQ(list_tree(dest), (std::vector<std::string>{"b.bin"}));
}

TEST_F(Unpack, FlippedZipByteFails) {
    std::string data(4000, 'a');
    // A repeating alphabet makes the deflated form much shorter than the data, so the two rounds
    // differ in where the flipped byte lies.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
    for (bool deflate : {false, true}) {
        std::string zip = make_zip({{"a.bin", data, deflate}});
        const size_t body = deflate ? test_fixtures::deflate_raw(data).size() : data.size();
        // 30 is the fixed length of a local header and 5 the length of "a.bin"; half the body
        // length then lands in the middle of the data. In a stored entry the CRC alone can reveal
        // the change.
        zip[30 + 5 + body / 2] ^= 0x01;  // a data byte after the local header
        auto path = put(deflate ? "flip-d.zip" : "flip-s.zip", zip);
        auto run = unpack(path, tmp / (deflate ? "d" : "s"), ArchiveKind::Zip);
        ASSERT_EQ(run.outcome.result, UnpackResult::Failed) << deflate;
        EXPECT_EQ(kind_of(run.outcome), UnpackErrorKind::Extract);
        // The error names the archive and not the entry or the output file.
        EXPECT_EQ(path_of(run.outcome), path);
    }
}

TEST_F(Unpack, EncryptedArchivesFailWithoutWritingData) {
    auto zip = put("enc.zip", make_zip({{"a.bin", "not really encrypted but flagged", false, 0, std::nullopt, true}}));
    auto run = unpack(zip, tmp / "z", ArchiveKind::Zip);
    EXPECT_EQ(run.outcome.result, UnpackResult::Failed);
    // The entry is rejected before its output file is created, so not even an empty file remains.
    EXPECT_FALSE(fs::exists(tmp / "z/a.bin"));

    auto rar = put("enc.rar", make_rar4({{"a.bin", "secret", false, true}}));
    auto run2 = unpack(rar, tmp / "r", ArchiveKind::Rar);
    EXPECT_EQ(run2.outcome.result, UnpackResult::Failed);
    // This text belongs to the tested behaviour; other wording fails the test.
    EXPECT_EQ(message_of(run2.outcome), "Password for encrypted archive not specified");
    EXPECT_FALSE(fs::exists(tmp / "r/a.bin"));

    write_file(tmp / "src/a.bin", std::string(5000, 'q'));
    // With "off" only the contents are encrypted and the names can be listed; with "on" the header
    // is encrypted too, so the archive fails already at listing.
    for (std::string he : {"off", "on"}) {
        fs::path sz = tmp / ("enc-" + he + ".7z");
        // Runs inside src so that the stored name is just a.bin, the path looked for below.
        ASSERT_EQ(run_program({"7z", "a", "-pSecret", "-mhe=" + he, sz.string(), "a.bin"}, tmp / "src"), 0);
        auto run3 = unpack(sz, tmp / ("s" + he), ArchiveKind::SevenZip);
        EXPECT_EQ(run3.outcome.result, UnpackResult::Failed) << he;
        EXPECT_FALSE(fs::exists(tmp / ("s" + he) / "a.bin")) << he;
    }
}

TEST_F(Unpack, SevenZipMethods) {
    std::string data;
    for (int i = 0; i < 300000; ++i) data += char((i * 7) % 251);
    write_file(tmp / "src/d/a.bin", data);
    write_file(tmp / "src/b.txt", "text text text");
    // Compressors and filters are covered one by one, as each makes the reader undo a different
    // chain of steps.
    for (std::string method : {"-m0=LZMA", "-m0=LZMA2", "-m0=PPMd", "-mf=BCJ", "-mf=BCJ2", "-mf=Delta:4"}) {
        SCOPED_TRACE(method);
        // The switches contain characters such as "=" and ":", so a hash of the text gives a plain
        // file name.
        fs::path sz = tmp / ("m" + std::to_string(std::hash<std::string>{}(method)) + ".7z");
        ASSERT_EQ(run_program({"7z", "a", method, sz.string(), "d", "b.txt"}, tmp / "src"), 0);
        fs::path out = tmp / ("o" + sz.stem().string());
        auto run = unpack(sz, out, ArchiveKind::SevenZip);
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        EXPECT_EQ(read_file(out / "d/a.bin"), data);
        EXPECT_EQ(read_file(out / "b.txt"), "text text text");
        EXPECT_EQ(run.reports.back().label, "Unpacking 7z");
        EXPECT_EQ(run.reports.back().detail, "Done");
        // The last report is left out of the loop because only it may go above 0.99.
        for (size_t i = 0; i + 1 < run.reports.size(); ++i) EXPECT_LE(*run.reports[i].fraction, 0.99f);
    }
}

TEST_F(Unpack, RarSingleAndVolumes) {
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        // A folder, a short file inside it and a larger file; all three go through both RAR
        // versions.
        std::vector<RarItem> items = {{"dir", "", true}, {"dir/a.bin", "alpha"}, {"b.bin", std::string(70000, 'b')}};
        auto single = put("s" + std::to_string(version) + ".rar", version == 4 ? make_rar4(items) : make_rar5(items));
        fs::path out = tmp / ("single" + std::to_string(version));
        auto run = unpack(single, out, ArchiveKind::Rar);
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        EXPECT_EQ(read_file(out / "dir/a.bin"), "alpha");
        EXPECT_EQ(read_file(out / "b.bin"), std::string(70000, 'b'));
        ASSERT_GE(run.reports.size(), 3u);
        EXPECT_EQ(run.reports[0].label, "Unpacking rar");
        EXPECT_FLOAT_EQ(*run.reports[0].fraction, 1.0f - 1.0f / 3.0f);  // the directory came first
        EXPECT_EQ(run.reports.back().detail, "Done");

        std::string data;
        // The 253-byte pattern does not divide the 30000-byte pieces evenly: they begin with the
        // values 0, 146 and 39, so swapped or repeated volumes would change the result.
        for (int i = 0; i < 90000; ++i) data += char(i % 253);
        auto vols = version == 4 ? make_rar4_volumes({{"big.bin", data}}, 3) : make_rar5_volumes({{"big.bin", data}}, 3);
        const std::string stem = "set" + std::to_string(version);
        // The builder numbers volumes from 0 but the names start at part1.
        for (size_t v = 0; v < vols.size(); ++v) put(stem + ".part" + std::to_string(v + 1) + ".rar", vols[v]);
        fs::path first = tmp / (stem + ".part1.rar");
        // Given the first volume, the search finds the others by name.
        EXPECT_EQ(find_rar_volumes(first).size(), 3u);
        fs::path out2 = tmp / ("vol" + std::to_string(version));
        auto run2 = unpack(first, out2, ArchiveKind::Rar);
        ASSERT_TRUE(run2.outcome.unpacked()) << error_text(run2.outcome);
        EXPECT_EQ(read_file(out2 / "big.bin"), data);

        // The middle volume gone: never a silent short file.
        fs::remove(tmp / (stem + ".part2.rar"));
        fs::path out3 = tmp / ("miss" + std::to_string(version));
        auto run3 = unpack(first, out3, ArchiveKind::Rar);
        // The first piece alone must not pass for the whole file.
        EXPECT_EQ(run3.outcome.result, UnpackResult::Failed);
        EXPECT_EQ(message_of(run3.outcome), "Could not open next volume");
    }
}

TEST_F(Unpack, RarOldStyleVolumeNames) {
    std::string data(50000, 'o');
    auto vols = make_rar4_volumes({{"o.bin", data}}, 3);
    // Old numbering: clear the new-numbering flag and recompute the main header CRC.
    for (auto& v : vols) {
        // Offset 10 is the low byte of the main header's flags: 7 bytes of signature, 2 of CRC and
        // 1 of type come before it.
        v[10] = char(v[10] & ~0x10);
        // The CRC covers the header from its type byte on: 5 bytes of type, flags and size plus 6
        // of fields, which makes 11.
        std::string head = v.substr(9, 11);
        uint16_t crc = test_fixtures::crc32_of(head) & 0xFFFF;
        // Stored low byte first, as the fixture's put16 does; with the old CRC the header would
        // count as damaged.
        v[7] = char(crc & 0xFF);
        v[8] = char(crc >> 8);
    }
    // The names must follow the old scheme, because the cleared flag tells a reader to look for
    // .r00 after .rar.
    put("old.rar", vols[0]);
    put("old.r00", vols[1]);
    put("old.r01", vols[2]);
    EXPECT_EQ(find_rar_volumes(tmp / "old.rar").size(), 3u);
    auto run = unpack(tmp / "old.rar", dest, ArchiveKind::Rar);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    EXPECT_EQ(read_file(dest / "o.bin"), data);
}

TEST_F(Unpack, WrongKindsAndMissingFiles) {
    auto rar_as_zip = put("game.zip", make_rar5({{"a.gb", "gb"}}));
    // The bytes decide against the .zip name, and the kind found here is the one passed on to
    // unpack.
    ASSERT_EQ(detect_archive_kind(rar_as_zip), ArchiveKind::Rar);
    auto run = unpack(rar_as_zip, dest, *detect_archive_kind(rar_as_zip));
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    EXPECT_EQ(read_file(dest / "a.gb"), "gb");

    auto zip = put("z.zip", make_zip({{"a", "a"}}));
    auto not_rar = unpack(zip, tmp / "n1", ArchiveKind::Rar);
    EXPECT_EQ(not_rar.outcome.result, UnpackResult::Failed);
    // A file of another format and a file that is missing give different messages, so a user can
    // tell them apart.
    EXPECT_EQ(message_of(not_rar.outcome), "Not a RAR archive");
    auto missing = unpack(tmp / "none.rar", tmp / "n2", ArchiveKind::Rar);
    EXPECT_EQ(message_of(missing.outcome), "Could not open archive");
    auto missing_zip = unpack(tmp / "none.zip", tmp / "n3", ArchiveKind::Zip);
    // For a ZIP the missing file shows up as the system's own error text behind the archive's
    // path.
    EXPECT_EQ(error_text(missing_zip.outcome), "failed to extract " + (tmp / "none.zip").string() +
                                                   ": No such file or directory");
    auto zip_as_7z = unpack(zip, tmp / "n4", ArchiveKind::SevenZip);
    // Only the result is checked; the wording for this mix-up is left open.
    EXPECT_EQ(zip_as_7z.outcome.result, UnpackResult::Failed);
}

TEST_F(Unpack, ShortEntryIsAFailure) {
    // A stored entry whose header promises more bytes than the archive holds.
    auto zip = put("short.zip", make_zip({{"a.bin", std::string(100, 'a'), false, 0, 5000u}}));
    auto run = unpack(zip, dest, ArchiveKind::Zip);
    EXPECT_EQ(run.outcome.result, UnpackResult::Failed);

    // Cutting 600 bytes removes the 7-byte end block and 593 bytes of data, which leaves 407 of
    // the promised 1000.
    std::string rar = make_rar4({{"a.bin", std::string(1000, 'r')}});
    rar.resize(rar.size() - 600);  // cut inside the data
    auto run2 = unpack(put("cut.rar", rar), tmp / "r", ArchiveKind::Rar);
    EXPECT_EQ(run2.outcome.result, UnpackResult::Failed);
}

TEST_F(Unpack, IndexAndEntryHeaderDisagreeingIsAFailure) {
    // The central directory and the local header tell two stories: neither is believed.
    const std::string rom(12000, 'g');
    // The fields are given by position. In the first two cases the local header says 12000 bytes
    // and the index 24000, once stored and once deflated; in the third the sizes agree and the
    // index holds another CRC.
    const std::vector<std::pair<ZipItem, std::string>> cases = {
        {ZipItem{"rom.gb", rom, false, 0, std::nullopt, false, std::nullopt, 24000u}, "Inconsistent uncompressed size"},
        {ZipItem{"rom.gb", rom, true, 0, std::nullopt, false, std::nullopt, 24000u}, "Inconsistent uncompressed size"},
        {ZipItem{"rom.gb", rom, false, 0, std::nullopt, false, std::nullopt, std::nullopt, 0x12345678u},
         "Inconsistent CRC32"},
    };
    int n = 0;
    for (const auto& [item, text] : cases) {
        const fs::path out = tmp / ("o" + std::to_string(n));
        // The second entry is in order, but it does not save the archive: one contradiction fails
        // the whole run.
        auto run = unpack(put("lie" + std::to_string(n++) + ".zip", make_zip({item, {"other.gb", "ok"}})), out,
                          ArchiveKind::Zip);
        ASSERT_EQ(run.outcome.result, UnpackResult::Failed) << text;
        EXPECT_EQ(kind_of(run.outcome), UnpackErrorKind::Extract);
        EXPECT_NE(message_of(run.outcome).find(text), std::string::npos) << message_of(run.outcome);
        // The rejected entry must not leave a file behind that could be taken for a complete one.
        EXPECT_FALSE(fs::exists(out / "rom.gb")) << text;
    }
}

TEST_F(Unpack, LimitsRefuseBeforeWriting) {
    // Declared sizes over 40 GiB in about a kilobyte.
    std::vector<ZipItem> items;
    // Each entry claims 4294967280 bytes, just below 4 GiB. Ten of them add up to 42949672800,
    // still 160 bytes short of 40 GiB, so the eleventh is needed to pass the limit.
    for (int i = 0; i < 11; ++i) items.push_back({"f" + std::to_string(i), "tiny", false, 0, 0xFFFFFFF0u});
    auto lying = put("lying.zip", make_zip(items));
    // Keeps the premise honest: the size comes from the declarations alone, not from data on disk.
    ASSERT_LT(fs::file_size(lying), 2000u);
    auto run = unpack(lying, tmp / "l", ArchiveKind::Zip);
    EXPECT_EQ(run.outcome.result, UnpackResult::Stopped);
    EXPECT_EQ(error_text(run.outcome), "lying.zip was not unpacked: it unpacks to more than 40.00 GB");
    // The declared sizes are summed up before the first entry is written, so nothing is on disk
    // when the limit is hit.
    EXPECT_TRUE(list_tree(tmp / "l").empty());

    // 20,001 entries: the first 20,000 are written, the last is not.
    std::vector<ZipItem> many;
    // Empty contents keep sizes and ratio out of play, so the number of entries is the only limit
    // reached.
    for (int i = 0; i < 20001; ++i) many.push_back({"e" + std::to_string(i), ""});
    auto many_zip = put("many.zip", make_zip(many));
    auto run2 = unpack(many_zip, tmp / "m", ArchiveKind::Zip);
    EXPECT_EQ(run2.outcome.result, UnpackResult::Stopped);
    EXPECT_EQ(message_of(run2.outcome), "it holds more than 20000 files");
    // Files are counted as they come, so entries already written stay when the run is stopped.
    EXPECT_TRUE(fs::exists(tmp / "m/e19999"));
    EXPECT_FALSE(fs::exists(tmp / "m/e20000"));

    // Too little free space refuses even an empty ZIP.
    auto empty = put("empty.zip", make_zip({}));
    // No bytes would be written at all; the run still stops because 1.5 GiB is less than the
    // reserve.
    auto run3 = unpack(empty, tmp / "e", ArchiveKind::Zip, nullptr,
                       [](const fs::path&) { return std::optional<uint64_t>(3 * GiB / 2); });
    EXPECT_EQ(run3.outcome.result, UnpackResult::Stopped);
    EXPECT_EQ(message_of(run3.outcome), "there is not enough free disk space (1.50 GB left)");

    // RAR: the declared size is judged before the entry is written.
    auto rar = put("r.rar", make_rar4({{"a.bin", std::string(3000, 'a')}}));
    // 3000 bytes would fit easily into 1 GiB, so again it is the reserve that refuses.
    auto run4 = unpack(rar, tmp / "r", ArchiveKind::Rar, nullptr,
                       [](const fs::path&) { return std::optional<uint64_t>(GiB); });
    EXPECT_EQ(run4.outcome.result, UnpackResult::Stopped);
    EXPECT_EQ(kind_of(run4.outcome), UnpackErrorKind::Refused);
    EXPECT_FALSE(fs::exists(tmp / "r/a.bin"));
}

TEST_F(Unpack, DeflateBombIsRefusedByRatio) {
    // 1 GiB + 1 zero bytes in one deflated entry, about a megabyte on disk. After a full
    // flush the compressor starts afresh, so one 16 MiB segment's output repeats 64 times.
    const uint64_t size = GiB + 1;
    // 16 MiB, of which 64 make 1 GiB; working in segments avoids a buffer for the full size.
    const size_t SEG = 16 << 20;
    std::string zeros(SEG, '\0'), out(SEG, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE);
    // Feeds n zero bytes to the shared stream and returns what comes out. `out` is reused by each
    // call, so the result is copied; zeros shrink so far that it never fills up.
    auto segment = [&](size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(n);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        return out.substr(0, out.size() - z.avail_out);
    };
    std::string body = segment(SEG, Z_FULL_FLUSH);
    const std::string repeat = segment(SEG, Z_FULL_FLUSH);
    // Checks the assumption behind the reuse: if two segments compressed differently, repeating
    // one would not give a valid stream.
    ASSERT_EQ(segment(SEG, Z_FULL_FLUSH), repeat);
    for (int i = 2; i < 64; ++i) body += repeat;
    body += segment(1, Z_FINISH);
    deflateEnd(&z);
    const uLong seg_crc = ::crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(SEG));
    uLong crc = seg_crc;
    // crc32_combine joins the CRCs of two neighbouring blocks without their data, so 63 joins give
    // the CRC of 1 GiB of zeros; the single last byte is added after the loop.
    for (int i = 1; i < 64; ++i) crc = crc32_combine(crc, seg_crc, SEG);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), 1);
    // The deflate stream laid out as a stored entry, then marked deflated with its true size.
    std::string zip = make_zip({{"zeros.bin", body, false, 0, 0u, false, uint32_t(crc)}});
    // Patch method 8 and the uncompressed size (1 GiB + 1 needs 31 bits) in both headers.
    auto patch = [&](size_t method_at, size_t usize_at) {
        // 8 is the ZIP method number for deflate; the size is then written low byte first, as
        // put32 does.
        zip[method_at] = 8;
        uint32_t u = uint32_t(size);
        for (int i = 0; i < 4; ++i) zip[usize_at + i] = char((u >> (8 * i)) & 0xFF);
    };
    // In the local header the method sits at offset 8 and the uncompressed size at 22.
    patch(8, 22);
    // The index begins after the 30-byte local header, the 9 letters of "zeros.bin" and the body;
    // in its record the two fields sit at 10 and 24.
    size_t cd = 30 + 9 + body.size();
    patch(cd + 10, cd + 24);
    auto bomb = put("bomb.zip", zip);
    const uint64_t ratio = size / fs::file_size(bomb);
    // Deflate cannot go much beyond 1000 to 1, so this confirms that the archive is small enough
    // for the limit to apply.
    EXPECT_GE(ratio, 1000u);
    auto run = unpack(bomb, dest, ArchiveKind::Zip);
    EXPECT_EQ(run.outcome.result, UnpackResult::Stopped);
    EXPECT_EQ(message_of(run.outcome), "it unpacks to more than 1000 times its own size");
    // The declared size is enough for the refusal, so not a byte is unpacked.
    EXPECT_TRUE(list_tree(dest).empty());
}

TEST_F(Unpack, CancelAfterLastEntryStillStops) {
    auto zip = put("c.zip", make_zip({{"a", "a"}, {"b", "b"}}));
    std::atomic<bool> cancel{false};
    fs::create_directories(dest);
    UnpackRequest req;
    req.archive = zip;
    req.destination = dest;
    req.kind = ArchiveKind::Zip;
    req.cancel = &cancel;
    req.free_space = plenty;
    req.progress = [&](const std::string&, const std::string& detail, std::optional<float>) {
        // Sets the flag at the last possible moment, when both files are written and the final
        // report is being given.
        if (detail == "Done") cancel = true;
    };
    auto outcome = unpack_archive(req);
    // The flag must be looked at once more after that report; otherwise a cancelled import would
    // count as finished.
    EXPECT_EQ(outcome.result, UnpackResult::Stopped);
    EXPECT_EQ(kind_of(outcome), UnpackErrorKind::Cancelled);

    // Cancel set before the start: nothing is written in any kind.
    std::atomic<bool> set{true};
    // Each archive is valid and would unpack, so only the flag can be the reason for stopping.
    for (auto [kind, bytes] : {std::pair{ArchiveKind::Zip, make_zip({{"a", "a"}})},
                               std::pair{ArchiveKind::Rar, make_rar5({{"a", "a"}})}}) {
        fs::path out = tmp / ("x" + std::string(archive_kind_name(kind)));
        auto r = unpack(put("k." + std::string(archive_kind_name(kind)), bytes), out, kind, &set);
        EXPECT_EQ(r.outcome.result, UnpackResult::Stopped);
        EXPECT_EQ(kind_of(r.outcome), UnpackErrorKind::Cancelled);
        EXPECT_FALSE(fs::exists(out / "a"));
    }
}

TEST_F(Unpack, NamesWithoutTheUtf8FlagAreUtf8OrTheArchivesCodePage) {
    // Each archive's unflagged names as the system that wrote it stored them: Info-ZIP on
    // Linux (UTF-8), old Japanese (CP932, where 0x5C ends 表), Russian DOS (CP866) and Unix
    // (KOI8-R) ZIPs, and a Western one in the format's own CP437.
    const std::string hyo_dayo = "\xe8\xa1\xa8\xe3\x81\xa0\xe3\x82\x88", ichiranhyo = "\xe4\xb8\x80\xe8\xa6\xa7\xe8\xa1\xa8";
    const std::string privet_upper = "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2.txt";
    const std::string privet_lower = "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt";
    // `stored` holds the raw name bytes as they go into the archive, `tree` the UTF-8 paths
    // expected on disk, with folders ending in a slash. Names must be decoded before they are
    // split, or the 0x5C byte inside a character would be taken for a backslash separator.
    struct Case {
        const char* archive;
        std::vector<std::string> stored;
        std::vector<std::string> tree;
    } cases[] = {
        {"infozip.zip", {"Pok\xc3\xa9mon Blau.gb", hyo_dayo + "/" + ichiranhyo + ".txt"},
         {"Pok\xc3\xa9mon Blau.gb", hyo_dayo + "/", hyo_dayo + "/" + ichiranhyo + ".txt"}},
        {"cp932.zip", {"\x95\x5c\x82\xbe\x82\xe6/", "\x95\x5c\x82\xbe\x82\xe6/\x88\xea\x97\x97\x95\x5c.txt"},
         {hyo_dayo + "/", hyo_dayo + "/" + ichiranhyo + ".txt"}},
        {"cp866.zip", {"\x8f\x90\x88\x82\x85\x92.txt", "\xaf\xe0\xa8\xa2\xa5\xe2.txt"}, {privet_upper, privet_lower}},
        {"koi8r.zip", {"\xf0\xf2\xe9\xf7\xe5\xf4.txt", "\xd0\xd2\xc9\xd7\xc5\xd4.txt"}, {privet_upper, privet_lower}},
        {"cp437.zip", {"Pok\x82mon Blau.gb", "plain.gb"}, {"Pok\xc3\xa9mon Blau.gb", "plain.gb"}},
        // One-game archives: 表示テスト.gb in CP932 (0x5C ends 表, no folder), Тетрис.gb in CP866.
        {"cp932-one.zip", {"\x95\x5c\x8e\xa6\x83\x65\x83\x58\x83\x67.gb"},
         {"\xe8\xa1\xa8\xe7\xa4\xba\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.gb"}},
        {"cp866-one.zip", {"\x92\xa5\xe2\xe0\xa8\xe1.gb"}, {"\xd0\xa2\xd0\xb5\xd1\x82\xd1\x80\xd0\xb8\xd1\x81.gb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        // All names of a case go into one archive, so the code page has to suit them together; the
        // one-game cases leave only a single name to judge by.
        std::vector<ZipItem> items;
        for (const std::string& name : c.stored)
            items.push_back(ZipItem{.name = name, .data = name.back() == '/' ? "" : "x", .utf8_flag = false});
        const fs::path out = tmp / (std::string(c.archive) + ".out");
        auto run = unpack(put(c.archive, make_zip(items)), out, ArchiveKind::Zip);
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        std::vector<std::string> expected = c.tree;
        // list_tree sorts by bytes, so the expected paths need the same order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(list_tree(out), expected);
    }
    // A flagged name is UTF-8 beside them.
    auto flagged = unpack(put("flagged.zip", make_zip({{"Pok\xc3\xa9mon.gb", "flagged"}})), tmp / "f", ArchiveKind::Zip);
    ASSERT_TRUE(flagged.outcome.unpacked()) << error_text(flagged.outcome);
    EXPECT_EQ(read_file(tmp / "f" / "Pok\xc3\xa9mon.gb"), "flagged");
}

TEST_F(Unpack, EntriesAllRefusedAreReportedWithTheFirstReason) {
    struct Case {
        const char* archive;
        std::vector<ZipItem> items;
        // The reason expected in all_refused. It is set when there were file entries and none
        // could be used: an empty archive, folders alone or one good file leave it unset.
        std::optional<std::string> all_refused;
    } cases[] = {
        {"empty.zip", {}, std::nullopt},
        {"folders.zip", {{"saves/", ""}}, std::nullopt},
        {"mixed.zip", {{"../x.gb", "x"}, {"a.gb", "a"}}, std::nullopt},
        {"refused.zip", {{"../x.gb", "x"}, {"/abs.gb", "y"}}, "the entry ../x.gb is not a safe relative path"},
        {"link.zip", {{"l.gb", "target", false, 0120777u << 16}, {"saves/", ""}}, "the entry l.gb is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        auto run = unpack(put(c.archive, make_zip(c.items)), tmp / (std::string(c.archive) + ".out"), ArchiveKind::Zip);
        // An archive whose entries were all refused still counts as unpacked; all_refused is the
        // only sign that nothing came of it.
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        EXPECT_EQ(run.outcome.all_refused, c.all_refused);
    }
}

TEST_F(Unpack, NonAsciiNamesUnderTheCLocale) {
    test_support::ScopedEnv lang("LANG", nullptr);
    test_support::ScopedEnv lc("LC_ALL", nullptr);
    ::setlocale(LC_ALL, "C");
    // The C locale covers ASCII only, so a name converted through the locale would be lost or
    // changed; the file must appear under these very bytes.
    const std::string name = "Pok\xc3\xa9mon.gb";
    auto zip = put("p.zip", make_zip({{name, "zip"}}));
    auto run = unpack(zip, tmp / "z", ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    EXPECT_EQ(read_file(tmp / "z" / name), "zip");
    // Repeated for RAR, whose names are read by a separate path through the code.
    auto rar = put("p.rar", make_rar4({{name, "rar"}}));
    auto run2 = unpack(rar, tmp / "r", ArchiveKind::Rar);
    ASSERT_TRUE(run2.outcome.unpacked()) << error_text(run2.outcome);
    EXPECT_EQ(read_file(tmp / "r" / name), "rar");
}

}  // namespace
}  // namespace velmoria::rom_manager

namespace velmoria::rom_manager {
namespace {

// Archives of every kind holding entries that come out as the same file.
fs::path archive_of(const fs::path& at, ArchiveKind kind, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Gives one list of names and contents to the builder that suits the kind, so a test can
    // expect the same result from all three. RAR means version 4 here.
    if (kind == ArchiveKind::Zip) {
        std::vector<ZipItem> items;
        for (const auto& [name, data] : entries) items.push_back({name, data});
        write_file(at, make_zip(items));
    } else if (kind == ArchiveKind::SevenZip) {
        std::vector<ArchiveItem> items;
        for (const auto& [name, data] : entries) items.push_back({name, data});
        test_fixtures::write_with_libarchive(at, items);
    } else {
        std::vector<RarItem> items;
        for (const auto& [name, data] : entries) items.push_back({name, data});
        write_file(at, make_rar4(items));
    }
    return at;
}

// Looks for a piece of text in any note, so tests do not depend on the order of the notes or on
// the rest of the wording.
bool notes_name(const UnpackOutcome& o, std::string_view what) {
    return std::any_of(o.entry_notes.begin(), o.entry_notes.end(),
                       [&](const std::string& n) { return n.find(what) != std::string::npos; });
}

// Joined one per line, for the message of a failed check.
std::string notes_of(const UnpackOutcome& o) {
    std::string out;
    for (const auto& n : o.entry_notes) out += n + "\n";
    return out;
}

TEST_F(Unpack, EntriesThatComeOutAsTheSameFileNeverReplaceOneAnother) {
    for (ArchiveKind kind : {ArchiveKind::Zip, ArchiveKind::SevenZip, ArchiveKind::Rar}) {
        SCOPED_TRACE(std::string(archive_kind_name(kind)));
        const std::string ext(archive_kind_name(kind));
        // The order decides who keeps a name. The second Same.nes takes "Same (2).nes", so the
        // entry really called that must move on to "Same (2) (2).nes". A\B.nes and A/B.nes are one
        // path once the separators are unified, and the later one is renamed.
        const fs::path archive = archive_of(tmp / ("same." + ext), kind,
                                            {{"Same.nes", "first"}, {"A\\B.nes", "back"}, {"Same.nes", "second"},
                                             {"A/B.nes", "slash"}, {"Same (2).nes", "third"}});
        const fs::path out = tmp / ("same-" + ext);
        auto run = unpack(archive, out, kind);
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        EXPECT_EQ(list_tree(out), (std::vector<std::string>{"A/", "A/B (2).nes", "A/B.nes", "Same (2) (2).nes",
                                                            "Same (2).nes", "Same.nes"}));
        EXPECT_EQ(read_file(out / "Same.nes"), "first");
        EXPECT_EQ(read_file(out / "Same (2).nes"), "second");
        EXPECT_EQ(read_file(out / "Same (2) (2).nes"), "third");
        EXPECT_EQ(read_file(out / "A" / "B.nes"), "back");
        EXPECT_EQ(read_file(out / "A" / "B (2).nes"), "slash");
        // One note for each of the three renamed entries; those that kept their name have none.
        EXPECT_EQ(run.outcome.entry_notes.size(), 3u) << notes_of(run.outcome);
        EXPECT_TRUE(notes_name(run.outcome, "the entry Same.nes was unpacked as Same (2).nes")) << notes_of(run.outcome);
        EXPECT_TRUE(notes_name(run.outcome, "the entry A/B.nes was unpacked as A/B (2).nes")) << notes_of(run.outcome);
    }
    // A name in the format's own code page beside the same name in UTF-8.
    const fs::path zip = put("cafe.zip", make_zip({ZipItem{.name = "caf\x82.nes", .data = "cp437", .utf8_flag = false},
                                                   ZipItem{.name = "caf\xc3\xa9.nes", .data = "utf8"}}));
    auto run = unpack(zip, tmp / "cafe", ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    // Clashes are judged on the decoded name: the raw bytes differ, but both entries come out as
    // the same file, and the first keeps it.
    EXPECT_EQ(read_file(tmp / "cafe" / "caf\xc3\xa9.nes"), "cp437");
    EXPECT_EQ(read_file(tmp / "cafe" / "caf\xc3\xa9 (2).nes"), "utf8");
    EXPECT_TRUE(notes_name(run.outcome, "was unpacked as caf\xc3\xa9 (2).nes")) << notes_of(run.outcome);
}

// Many entries of one name each get the next number; past twenty, notes are only counted.
TEST_F(Unpack, ManyEntriesOfOneNameAreAllKept) {
    std::vector<ZipItem> items;
    // Each file holds its own position, so the content shows which entry received which number.
    for (int i = 0; i < 300; ++i) items.push_back({"Many.nes", std::to_string(i)});
    auto run = unpack(put("many.zip", make_zip(items)), dest, ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    EXPECT_EQ(list_tree(dest).size(), 300u);
    EXPECT_EQ(read_file(dest / "Many.nes"), "0");
    // The first entry has no number and the second gets (2), so entry 299, counted from 0, ends up
    // as (300).
    EXPECT_EQ(read_file(dest / "Many (300).nes"), "299");
    // 299 entries were renamed: 20 have a note of their own, and one closing line counts the other
    // 279.
    ASSERT_EQ(run.outcome.entry_notes.size(), 21u);
    EXPECT_EQ(run.outcome.entry_notes.back(), "and 279 more entries were refused, skipped or renamed");
    // A renamed entry is still unpacked, so it does not count as left out.
    EXPECT_EQ(run.outcome.entries_left_out, 0u);
}

TEST_F(Unpack, OneBadEntryLeavesTheRestOfTheArchive) {
    for (ArchiveKind kind : {ArchiveKind::Zip, ArchiveKind::SevenZip, ArchiveKind::Rar}) {
        SCOPED_TRACE(std::string(archive_kind_name(kind)));
        const std::string ext(archive_kind_name(kind));
        // With its extension the name has 264 bytes, more than the 255 that common Linux file
        // systems allow for one name.
        const std::string long_name(260, 'a');
        // "sub" exists as a file before something is wanted below it, and "dir" exists as a folder
        // before a file of that name arrives. In both cases what came first stays and the later
        // entry is left out.
        const fs::path archive = archive_of(tmp / ("bad." + ext), kind,
                                            {{"good.nes", "good"},
                                             {"sub", "a file"},
                                             {"sub/X.nes", "below a file"},
                                             {"dir/Y.nes", "in a folder"},
                                             {"dir", "a file over a folder"},
                                             {"../evil.nes", "outside"},
                                             {long_name + ".nes", "long"},
                                             {"last.nes", "last"}});
        const fs::path out = tmp / ("bad-" + ext);
        auto run = unpack(archive, out, kind);
        ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
        EXPECT_EQ(read_file(out / "good.nes"), "good");
        EXPECT_EQ(read_file(out / "sub"), "a file");
        EXPECT_EQ(read_file(out / "dir" / "Y.nes"), "in a folder");
        EXPECT_EQ(read_file(out / "last.nes"), "last");
        // 251 letters and the 4 bytes of ".nes" make exactly 255; the stem is cut and the
        // extension kept.
        const std::string shortened = long_name.substr(0, 251) + ".nes";
        EXPECT_EQ(read_file(out / shortened), "long");
        // Four plain files (good.nes, sub, last.nes and the shortened one), the folder dir and
        // Y.nes inside it.
        EXPECT_EQ(list_tree(out).size(), 6u);
        // Three entries were left out; shortening a name adds no note.
        EXPECT_EQ(run.outcome.entry_notes.size(), 3u) << notes_of(run.outcome);
        EXPECT_TRUE(notes_name(run.outcome, "the entry sub/X.nes was not unpacked")) << notes_of(run.outcome);
        EXPECT_TRUE(notes_name(run.outcome, "the entry dir was not unpacked")) << notes_of(run.outcome);
        EXPECT_TRUE(notes_name(run.outcome, "the entry ../evil.nes is not a safe relative path")) << notes_of(run.outcome);
        // Stays unset because other entries were unpacked.
        EXPECT_FALSE(run.outcome.all_refused);
    }
    // A raw name that reads as 120 three-byte characters, and 130 × "é" in UTF-8: cut on a
    // character, the extension kept.
    std::string e_acute;
    for (int i = 0; i < 130; ++i) e_acute += "\xc3\xa9";
    const fs::path zip = put("long.zip", make_zip({ZipItem{.name = std::string(120, '\xb0') + ".nes", .data = "x", .utf8_flag = false},
                                                   ZipItem{.name = e_acute + ".gb", .data = "e"},
                                                   ZipItem{.name = "ok.nes", .data = "ok"}}));
    auto run = unpack(zip, tmp / "long", ArchiveKind::Zip);
    ASSERT_TRUE(run.outcome.unpacked()) << error_text(run.outcome);
    EXPECT_EQ(read_file(tmp / "long" / "ok.nes"), "ok");
    // ".gb" leaves 252 bytes, which is 126 whole two-byte characters.
    EXPECT_EQ(read_file(tmp / "long" / (e_acute.substr(0, 252) + ".gb")), "e");
    const auto names = list_tree(tmp / "long");
    ASSERT_EQ(names.size(), 3u);
    // The shortened name is searched for by its ending, since its exact form depends on how the
    // raw bytes were decoded.
    const auto cut = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".nes") && n != "ok.nes"; });
    ASSERT_NE(cut, names.end());
    EXPECT_LE(cut->size(), 255u);
    // Cutting at a three-byte character may give up to two bytes away: of 251, 249 are used, and
    // ".nes" brings the name to 253.
    EXPECT_GE(cut->size(), 250u);
    // A name cut inside a character would be invalid UTF-8 and be changed by the conversion.
    EXPECT_EQ(to_utf8_lossy(*cut), *cut);
}

}  // namespace
}  // namespace velmoria::rom_manager
