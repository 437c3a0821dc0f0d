/*
 * Checks how a game spread over several discs is tracked and how its track sheets are read. Disc
 * numbers come from tags in file names, are recorded in a MultiDiscInfo and end up in a status
 * text. Sheets take two stages: a text parser checks names and layout without touching the disk,
 * then the path functions look the names up in the sheet's own folder. The CUE and GDI parsers
 * share one table-driven helper, since each refuses bad text with InvalidData and one fixed
 * message.
 */
#include "rom_manager/disc_set.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmoria::rom_manager {
namespace {

using test_support::TempDir;
using test_support::write_file;

MultiDiscInfo info(std::optional<uint32_t> total, std::vector<uint32_t> present) {
    MultiDiscInfo i;
    i.total = total;
    i.present = std::move(present);
    return i;
}

// Discs arrive as 2, 1, 2 and 0, and present ends as 1, 2: sorted, with the repeat dropped and 0
// ignored. The total stays unset until a call brings one and then only grows, so a 2 after the 3
// changes nothing.
TEST(DiscSetState, RecordDiscKeepsOrderAndLargestTotal) {
    MultiDiscInfo i;
    record_disc(i, 2, std::nullopt);
    record_disc(i, 1, std::nullopt);
    record_disc(i, 2, std::nullopt);
    record_disc(i, 0, std::nullopt);
    EXPECT_EQ(i.present, (std::vector<uint32_t>{1, 2}));
    EXPECT_FALSE(i.total);
    record_disc(i, 1, 2);
    EXPECT_EQ(i.total, 2u);
    record_disc(i, 1, 3);
    EXPECT_EQ(i.total, 3u);
    record_disc(i, 1, 2);
    EXPECT_EQ(i.total, 3u);
}

// With a total of 3 and discs 1 and 3 present, disc 2 is missing and the set is incomplete.
// Without a total nothing can be called missing, so the text just tells what was imported. A disc
// above the total still counts in the text, as 1, 2 and 5 with a total of 2 give "Discs 3/2", but
// completeness looks only at discs 1 and 2.
TEST(DiscSetState, StatusTextsAndCompleteness) {
    struct Case {
        MultiDiscInfo info;
        bool incomplete;
        std::vector<uint32_t> missing;
        std::string text;
    } cases[] = {
        {info(3, {1, 3}), true, {2}, "Discs 2/3 \u2014 missing 2"},
        {info(4, {2}), true, {1, 3, 4}, "Discs 1/4 \u2014 missing 1, 3, 4"},
        {info(3, {1, 2, 3}), false, {}, "Discs 3/3"},
        {info(2, {1, 2, 5}), false, {}, "Discs 3/2"},
        {info(std::nullopt, {2}), false, {}, "Disc 2 imported \u2014 drop matching discs to complete the set"},
        {info(std::nullopt, {1, 2}), false, {}, "Discs 1, 2 imported"},
        {info(0, {}), false, {}, "Discs 0/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_disc_set_incomplete(c.info), c.incomplete);
        EXPECT_EQ(next_missing_disc(c.info), c.missing);
        EXPECT_EQ(multi_disc_status_text(c.info), c.text);
    }
}

// Text after the disc number is ignored unless it is "of" with a total. A hyphen before the number
// is a separator, so "Disc -1" is disc 1, yet a total of -3 refuses the tag. A total of 0, or "of"
// with nothing after it, leaves the disc without a total, while "of x" refuses it. Disc 0 is
// refused, and so is 4294967296, one more than a uint32_t can hold.
TEST(DiscTags, ParsesTagsAndNames) {
    struct Case {
        std::string_view text;
        std::optional<DiscTag> tag;
    } tags[] = {
        {"Disc 2 of 3", DiscTag{2, 3}}, {"CD1", DiscTag{1, {}}},      {"disk-1", DiscTag{1, {}}},
        {"Disc_1", DiscTag{1, {}}},     {"  DISC   +4 ", DiscTag{4, {}}}, {"Disc 1 of 0", DiscTag{1, {}}},
        {"Disc 1 of", DiscTag{1, {}}},  {"Disc 1 and 2", DiscTag{1, {}}}, {"Disc 0", std::nullopt},
        {"Disc One", std::nullopt},     {"Disc 1 of x", std::nullopt}, {"Disc", std::nullopt},
        {"Rev 1", std::nullopt},        {"", std::nullopt},            {"discography 2", std::nullopt},
        {"Disc 4294967296", std::nullopt}, {"Disc -1", DiscTag{1, {}}}, {"Disc 2 of -3", std::nullopt},
    };
    for (const auto& c : tags) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parse_disc_tag(c.text), c.tag);
    }
    // Only closed parentheses are looked at, and the last group that is a disc tag wins: "(Rev 1)"
    // is passed over, "(Disc 2)" beats "(Disc 1)", and the unclosed "(Disc 3" leaves disc 1 as the
    // answer.
    struct NameCase {
        std::string_view name;
        std::optional<DiscTag> tag;
    } names[] = {
        {"Game (USA) (Disc 2 of 2) (Rev 1).bin", DiscTag{2, 2}},
        {"Game (Disc 1) (Disc 2).cue", DiscTag{2, {}}},
        {"Game (Disc 1) (Disc 3", DiscTag{1, {}}},
        {"Game (USA).cue", std::nullopt},
        {"Game Disc 1.cue", std::nullopt},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(disc_tag_from_name(c.name), c.tag);
    }
}

TEST(DiscTags, SetNamesAndMdfCompanions) {
    EXPECT_EQ(normalize_set_name("  Final   Quest\tSaga \n"), "final quest saga");
    EXPECT_EQ(normalize_set_name(""), "");
    EXPECT_EQ(lowercase_file_stem("/x/Game.Disc.MDS"), "game.disc");
    EXPECT_EQ(lowercase_file_stem("/"), "");
    EXPECT_TRUE(is_mdf_companion("Game.mds", "/a/game.mdf"));
    EXPECT_TRUE(is_mdf_companion("Game.mds", "GAME (Track 01).MDF"));
    // A track suffix after the sheet's name is accepted, but a shared beginning is not enough:
    // Game2 is another game.
    EXPECT_FALSE(is_mdf_companion("Game.mds", "Game2.mdf"));
    EXPECT_FALSE(is_mdf_companion("Game.mds", "Game.bin"));
    EXPECT_TRUE(extension_in_list(GDI_TRACK_EXTENSIONS, "RAW"));
    EXPECT_FALSE(extension_in_list(GDI_TRACK_EXTENSIONS, "cue"));
}

// A sheet's track names, or (none) its refusal as invalid data with `refusal`.
struct SheetCase {
    std::string_view label;
    std::string text;
    // An empty list is a sheet that is accepted but names no tracks, which is not the same as a
    // refusal.
    std::optional<std::vector<std::string>> names;
};

// Returns void because the ASSERT macros leave the function on failure. That keeps *got from being
// read when there is no value, and it also means that one failed ASSERT ends the table early.
void expect_sheets(std::span<const SheetCase> cases,
                   IoResult<std::vector<std::string>> (*parse)(std::string_view), std::string_view refusal) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label));
        auto got = parse(c.text);
        if (c.names) {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, *c.names);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData);
            EXPECT_EQ(got.error().message, refusal);
        }
    }
}

// Names come back as written, backslashes and repeats included, because lookup happens later. An
// empty, "." or ".." part, a leading slash or a drive letter refuses the whole sheet, even after
// good lines. FILE with nothing after it is passed over, whereas an empty quoted name is refused.
TEST(CueSheets, ParsesFileLines) {
    const SheetCase cases[] = {
        {"quoted and bare", "FILE \"Game (Track 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\nFILE t2.bin BINARY\n",
         std::vector<std::string>{"Game (Track 1).bin", "t2.bin"}},
        {"lower case keyword", "file \"a.bin\" binary\n", std::vector<std::string>{"a.bin"}},
        {"subfolder", "FILE \"sub\\a.bin\" BINARY\nFILE sub/b.bin BINARY\n",
         std::vector<std::string>{"sub\\a.bin", "sub/b.bin"}},
        {"duplicates kept", "FILE a.bin BINARY\nFILE a.bin BINARY\n", std::vector<std::string>{"a.bin", "a.bin"}},
        {"no FILE lines", "REM hello\nTRACK 01 AUDIO\nFILE\n\n", std::vector<std::string>{}},
        {"FILES is another word", "FILES a.bin\n", std::vector<std::string>{}},
        {"parent part", "FILE \"../x.bin\" BINARY\n", std::nullopt},
        {"drive letter", "FILE \"C:\\x.bin\" BINARY\n", std::nullopt},
        {"absolute", "FILE /etc/passwd BINARY\n", std::nullopt},
        {"dot part", "FILE ./x.bin BINARY\n", std::nullopt},
        {"empty part", "FILE \"a//x.bin\" BINARY\n", std::nullopt},
        {"empty quoted", "FILE \"\" BINARY\n", std::nullopt},
        {"unterminated", "FILE \"a.bin BINARY\n", std::nullopt},
        {"bad after good", "FILE a.bin BINARY\nFILE ..\\b.bin BINARY\n", std::nullopt},
    };
    expect_sheets(cases, parse_cue_text, "invalid CUE track name");
}

TEST(CueSheets, FileLimitsAndTrackResolution) {
    TempDir dir;
    write_file(dir / "big.cue", std::string(CUE_SHEET_LIMIT + 1, ' '));
    auto big = parse_cue_files(dir / "big.cue");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().kind, IoErrorKind::InvalidData);
    // The FILE line takes 18 bytes with its newline, so the padding brings the sheet to exactly
    // CUE_SHEET_LIMIT, which is still accepted. One byte more, as in big.cue, is refused.
    write_file(dir / "edge.cue", "FILE a.bin BINARY\n" + std::string(CUE_SHEET_LIMIT - 18, ' '));
    EXPECT_TRUE(parse_cue_files(dir / "edge.cue").ok());
    // A lone E9 byte is not valid UTF-8, so the sheet is refused rather than read as Latin-1.
    write_file(dir / "latin1.cue", "FILE \"\xE9.bin\" BINARY\n");
    EXPECT_EQ(parse_cue_files(dir / "latin1.cue").error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(parse_cue_files(dir / "none.cue").error().kind, IoErrorKind::NotFound);

    // Names written on a case-insensitive system find their files; missing ones stay joined.
    write_file(dir / "set/Track01.bin", "x");
    write_file(dir / "set/Sub/Track02.bin", "x");
    write_file(dir / "set/game.cue", "FILE \"TRACK01.BIN\" BINARY\nFILE \"sub\\track02.bin\" BINARY\nFILE gone.bin BINARY\n");
    auto tracks = cue_track_paths(dir / "set/game.cue");
    ASSERT_TRUE(tracks.ok()) << tracks.error().message;
    // The backslash counts as a folder separator and folder names are matched ignoring case too,
    // so sub\track02.bin finds Sub/Track02.bin and takes the spelling on disk. gone.bin is no
    // error here; the caller gets a path to a file that does not exist.
    EXPECT_EQ(*tracks, (std::vector<fs::path>{dir / "set/Track01.bin", dir / "set/Sub/Track02.bin", dir / "set/gone.bin"}));

    // A track linked outside the sheet's folder fails the sheet.
    write_file(dir / "secret.bin", "x");
    // The link has a plain name and lies in the sheet's folder, so the text check passes it. Only
    // following it shows that the target is one level up.
    fs::create_symlink(dir / "secret.bin", dir / "set/link.bin");
    write_file(dir / "set/escape.cue", "FILE link.bin BINARY\n");
    auto escaped = cue_track_paths(dir / "set/escape.cue");
    ASSERT_FALSE(escaped.ok());
    EXPECT_EQ(escaped.error().message, "invalid CUE track name");
}

// The first line declares 3 tracks whatever extra holds, so a fourth track line there is one more
// than declared.
std::string gdi(std::string_view t1, std::string_view t2, std::string_view t3, std::string_view extra = "") {
    return "3\n" + std::string(t1) + "\n" + std::string(t2) + "\n" + std::string(t3) + "\n" + std::string(extra);
}

TEST(GdiSheets, ParsesTrackLists) {
    // These three lines are the accepted base that the refused rows vary. The rows show that track
    // 1 must be data (4) and track 2 audio (0), that track 3 must start at 45000, and that sector
    // sizes 2048 and 2352 pass where 2336 does not.
    const std::string t1 = "1 0 4 2352 track01.bin 0";
    const std::string t2 = "2 756 0 2352 track02.raw 0";
    const std::string t3 = "3 45000 4 2352 track03.bin 0";
    const SheetCase cases[] = {
        {"plain", gdi(t1, t2, t3), std::vector<std::string>{"track01.bin", "track02.raw", "track03.bin"}},
        {"quoted with spaces, CRLF, blank lines", "\r\n+3\r\n\r\n1 0 4 2048 \"Track 01.BIN\" 0\r\n" + t2 + "\r\n" + t3 + "\r\n\r\n",
         std::vector<std::string>{"Track 01.BIN", "track02.raw", "track03.bin"}},
        {"negative offset, subfolder", gdi(t1, "2 756 0 2352 sub/track02.wav -150", t3),
         std::vector<std::string>{"track01.bin", "sub/track02.wav", "track03.bin"}},
        {"third track elsewhere", gdi(t1, t2, "3 45001 4 2352 track03.bin 0"), std::nullopt},
        {"track 2 data", gdi(t1, "2 756 4 2352 track02.raw 0", t3), std::nullopt},
        {"track 1 audio", gdi("1 0 0 2352 track01.bin 0", t2, t3), std::nullopt},
        {"cue extension", gdi(t1, t2, "3 45000 4 2352 track03.cue 0"), std::nullopt},
        {"no extension", gdi(t1, t2, "3 45000 4 2352 track03 0"), std::nullopt},
        {"sector size", gdi("1 0 4 2336 track01.bin 0", t2, t3), std::nullopt},
        {"track number", gdi("2 0 4 2352 track01.bin 0", t2, t3), std::nullopt},
        {"missing offset", gdi(t1, t2, "3 45000 4 2352 track03.bin"), std::nullopt},
        {"offset garbage", gdi(t1, t2, "3 45000 4 2352 track03.bin 0 x"), std::nullopt},
        {"unterminated quote", gdi(t1, t2, "3 45000 4 2352 \"track03.bin 0"), std::nullopt},
        {"parent part", gdi(t1, t2, "3 45000 4 2352 ../track03.bin 0"), std::nullopt},
        {"drive letter", gdi(t1, t2, "3 45000 4 2352 \"C:\\track03.bin\" 0"), std::nullopt},
        {"trailing line", gdi(t1, t2, t3, "4 50000 0 2352 track04.raw 0\n"), std::nullopt},
        {"too few tracks", "3\n" + t1 + "\n" + t2 + "\n", std::nullopt},
        {"count 2", "2\n" + t1 + "\n" + t2 + "\n", std::nullopt},
        {"count 100", "100\n" + t1, std::nullopt},
        {"empty", "", std::nullopt},
    };
    expect_sheets(cases, parse_gdi_text, "invalid Dreamcast GDI track list");
    // The sheet at the front is valid, so it is the length, over GDI_SHEET_LIMIT by the sheet's
    // own size, that refuses it.
    EXPECT_FALSE(parse_gdi_text(gdi(t1, t2, t3) + std::string(GDI_SHEET_LIMIT, ' ')).ok());
}

TEST(GdiSheets, TrackFilesStayInsideTheirFolder) {
    TempDir dir;
    const fs::path set = dir / "set";
    write_file(set / "Track01.bin", "1");
    write_file(set / "track02.raw", "2");
    write_file(set / "track03.bin", "3");
    write_file(set / "game.gdi", gdi("1 0 4 2352 TRACK01.BIN 0", "2 756 0 2352 track02.raw 0",
                                     "3 45000 4 2352 track03.bin 0"));
    auto files = gdi_track_files(set / "game.gdi");
    ASSERT_TRUE(files.ok()) << files.error().message;
    EXPECT_EQ(*files, (std::vector<fs::path>{set / "Track01.bin", set / "track02.raw", set / "track03.bin"}));

    write_file(set / "twice.gdi", gdi("1 0 4 2352 track01.bin 0", "2 756 0 2352 track02.raw 0",
                                      "3 45000 4 2352 track01.bin 0"));
    auto twice = gdi_track_files(set / "twice.gdi");
    ASSERT_TRUE(twice.ok());
    // Tracks 1 and 3 name the same file, which is listed once, so three tracks give two files.
    EXPECT_EQ(twice->size(), 2u);

    write_file(set / "missing.gdi", gdi("1 0 4 2352 track01.bin 0", "2 756 0 2352 track02.raw 0",
                                        "3 45000 4 2352 \"gone 3.bin\" 0"));
    auto missing = gdi_track_files(set / "missing.gdi");
    ASSERT_FALSE(missing.ok());
    // Unlike a missing CUE track, a missing GDI track is an error. The message gives the name
    // without its quotes.
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "missing GDI track gone 3.bin");

    write_file(dir / "outside.bin", "x");
    fs::create_symlink(dir / "outside.bin", set / "linked.bin");
    write_file(set / "escape.gdi", gdi("1 0 4 2352 track01.bin 0", "2 756 0 2352 track02.raw 0",
                                       "3 45000 4 2352 linked.bin 0"));
    auto escaped = gdi_track_files(set / "escape.gdi");
    ASSERT_FALSE(escaped.ok());
    EXPECT_EQ(escaped.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(escaped.error().message, "invalid Dreamcast GDI track list");

    write_file(dir / "bad.GDI", "not a sheet");
    const std::vector<fs::path> batch = {set / "game.gdi", dir / "bad.GDI", set / "Track01.bin"};
    // bad.GDI is passed over instead of failing the batch. Track01.bin is in the result because
    // game.gdi names it, not because the batch lists it.
    EXPECT_EQ(gdi_referenced_files(batch),
              (std::set<fs::path>{set / "Track01.bin", set / "track02.raw", set / "track03.bin"}));
}

}  // namespace
}  // namespace velmoria::rom_manager
