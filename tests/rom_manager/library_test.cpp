/*
 * Fixes the format of library.json and how strictly it and the settings are read. Libraries are
 * saved, compared byte for byte and loaded back; malformed texts must give set error messages. The
 * last test covers the two path functions behind this: to_library_relative_path shortens paths
 * inside the data folder for storing, and resolve_stored_path turns stored paths back into usable
 * ones, even after the data folder has moved. A change to key order, indentation or message
 * wording shows up here.
 */
#include <gtest/gtest.h>

#include "rom_manager/library.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using velmoria::test_support::read_file;

namespace {

// The layout is part of the format: two-space indents, each array element on its own line and no
// newline at the end. Paths inside the data folder are stored relative to it. An unset
// content_hash and an empty favorites list leave no key behind.
const char* const EXAMPLE_LIBRARY = R"JSON({
  "roms": [
    {
      "id": "0b8f5d2e4a61c973",
      "title": "Example Quest (Disc 1)",
      "path": "roms/0b8f5d2e4a61c973/Example Quest.m3u",
      "system": "PlayStation",
      "last_played": 1767225600,
      "multi_disc": {
        "total": 2,
        "present": [
          1,
          2
        ]
      }
    }
  ],
  "bios_files": [
    "bios/scph5502.bin"
  ]
})JSON";

}  // namespace

TEST(LibraryFile, ExampleIsWrittenByteForByte) {
    TempDir dir;
    Library lib;
    RomEntry e;
    e.id = "0b8f5d2e4a61c973";
    e.title = "Example Quest (Disc 1)";
    // In memory the path is absolute; the expected text holds only the part below the data folder.
    e.path = dir / "roms/0b8f5d2e4a61c973/Example Quest.m3u";
    e.system = System::PlayStation;
    e.last_played = 1767225600;
    e.multi_disc = MultiDiscInfo{2, {1, 2}};
    lib.roms.push_back(e);
    lib.bios_files.push_back(dir / "bios/scph5502.bin");
    ASSERT_TRUE(save_library(lib, dir.path()));
    EXPECT_EQ(read_file(dir / "library.json"), EXAMPLE_LIBRARY);

    // Equality after loading shows that the relative paths were joined to the data folder again
    // and that absent keys came back as unset values.
    auto back = load_library(dir.path());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, lib);
}

TEST(LibraryFile, EmptyLibraryAndOptionalKeys) {
    TempDir dir;
    // Both lists are written even when empty, because the reader refuses a library that lacks
    // either; favorites may be left out.
    EXPECT_EQ(library_json_text(Library{}, dir.path()).value(), "{\n  \"roms\": [],\n  \"bios_files\": []\n}");

    Library lib;
    // The values follow the field order id, title, path, system, last_played, multi_disc,
    // content_hash. A multi_disc that is set but empty is written as {} and not dropped, so it
    // differs from an unset one after loading. The path lies outside the data folder and stays
    // absolute.
    lib.roms.push_back(RomEntry{"a", "T \"q\"", "/elsewhere/x.nes", System::Nes, {}, MultiDiscInfo{}, {}});
    lib.roms.push_back(RomEntry{"b", "B", dir / "roms/b/y.gb", System::Unknown, {}, {}, std::string(64, 'f')});
    // A favorite without a game, "gone", must survive saving and loading.
    lib.favorites = {"b", "gone"};
    const std::string text = library_json_text(lib, dir.path()).value();
    EXPECT_EQ(text,
              "{\n  \"roms\": [\n    {\n      \"id\": \"a\",\n      \"title\": \"T \\\"q\\\"\",\n"
              "      \"path\": \"/elsewhere/x.nes\",\n      \"system\": \"Nes\",\n      \"multi_disc\": {}\n"
              "    },\n    {\n      \"id\": \"b\",\n      \"title\": \"B\",\n      \"path\": \"roms/b/y.gb\",\n"
              "      \"system\": \"Unknown\",\n      \"content_hash\": \"" +
                  std::string(64, 'f') +
                  "\"\n    }\n  ],\n  \"bios_files\": [],\n  \"favorites\": [\n    \"b\",\n    \"gone\"\n  ]\n}");
    auto back = parse_library(text, dir.path());
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, lib);
}

TEST(LibraryFile, NonUtf8PathFailsAndKeepsTheOldFile) {
    TempDir dir;
    // Known old content, so that a save which fails after opening the file for writing would be
    // noticed.
    write_file(dir / "library.json", "old");
    Library lib;
    // A Linux file name may hold any byte but NUL and the slash, while JSON text has to be valid
    // Unicode. The byte 0xff never occurs in UTF-8, so this path cannot be written down
    // faithfully, and the save fails instead of altering it.
    lib.roms.push_back(RomEntry{"a", "A", dir / "roms/a/\xff.nes", System::Nes, {}, {}, {}});
    auto r = save_library(lib, dir.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(read_file(dir / "library.json"), "old");
}

TEST(StrictRead, LibraryAndSettingsCases) {
    TempDir dir;
    // A complete game object. Cases that need more keys cut off its closing brace with substr,
    // append the keys and close it again.
    const std::string game = R"({"id": "x", "title": "T", "path": "roms/x/t.nes", "system": "Nes"})";
    struct Case {
        std::string name;
        bool settings;  // else library
        std::string input;
        std::string error;  // empty: accepted
    };
    // Lines and columns count from 1 and point at the offending token: in "{} {}" the second brace
    // is column 4. Objects may also be given as arrays in field order. Settings accept an array of
    // any length from none to 7 here tested at 0 and 1, and refuse 8; a library needs its first
    // two elements, and a game of three is too short. Unknown keys are ignored, but unknown names
    // of systems or filters are errors.
    const std::vector<Case> cases = {
        {"duplicate key", true, "{\"legal_acknowledged\": true,\n\"legal_acknowledged\": false}",
         "duplicate field `legal_acknowledged` at line 2 column 1"},
        {"duplicate roms", false, R"({"roms": [], "bios_files": [], "roms": []})",
         "duplicate field `roms` at line 1 column 32"},
        {"leading BOM", true, "\xEF\xBB\xBF{}", "unexpected byte-order mark before the value at line 1 column 1"},
        {"BOM library", false, "\xEF\xBB\xBF{\"roms\": [], \"bios_files\": []}",
         "unexpected byte-order mark before the value at line 1 column 1"},
        {"trailing text", true, "{} {}", "trailing characters at line 1 column 4"},
        {"eighth element", true, "[true, false, false, 1, false, null, false, true]",
         "invalid length 8, expected struct AppSettings with 7 elements at line 1 column 1"},
        {"unknown system", false, R"({"roms": [{"id": "x", "title": "T", "path": "p", "system": "Genesis"}], "bios_files": []})",
         "unknown variant `Genesis`, expected one of `Nes`, `Snes`, `GameBoy`, `GameBoyAdvance`, `MegaDrive`, "
         "`Sms`, `GameGear`, `PlayStation`, `Nintendo64`, `GameCube`, `Wii`, `NintendoDs`, `Psp`, `PcEngine`, "
         "`NeoGeo`, `Atari2600`, `Dreamcast`, `SegaSaturn`, `Unknown` at line 1 column 60"},
        {"unknown filter", true, R"({"system_filter": "snes"})", "unknown variant `snes`"},
        {"bad id", false, R"({"roms": [{"id": "a.b", "title": "T", "path": "p", "system": "Nes"}], "bios_files": []})",
         "invalid game ID"},
        {"empty id", false, R"({"roms": [{"id": "", "title": "T", "path": "p", "system": "Nes"}], "bios_files": []})",
         "invalid game ID"},
        {"no bios_files", false, R"({"roms": []})", "missing field `bios_files` at line 1 column 1"},
        {"no roms", false, R"({"bios_files": []})", "missing field `roms` at line 1 column 1"},
        {"one element", false, "[[]]", "invalid length 1, expected struct Library with 3 elements at line 1 column 1"},
        {"short game", false, "[[[\"x\", \"T\", \"p\"]], []]",
         "invalid length 3, expected struct RomEntry with 7 elements at line 1 column 3"},
        {"wrong type", true, R"({"favorites_only": 1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 20"},
        {"negative last_played", false, "{\"roms\": [" + game.substr(0, game.size() - 1) + ", \"last_played\": -1}], \"bios_files\": []}",
         "invalid value: integer `-1`, expected u64"},
        {"empty file", true, "", "EOF while parsing a value at line 1 column 1"},
        {"scalar root", true, "true", "invalid type: boolean `true`, expected struct AppSettings at line 1 column 1"},
        // Accepted.
        {"null last_played", false, "{\"roms\": [" + game.substr(0, game.size() - 1) + ", \"last_played\": null, \"multi_disc\": null}], \"bios_files\": []}", ""},
        {"two-element array", false, "[[" + game + "], [\"bios/a.bin\"]]", ""},
        {"array game", false, R"([[["x", "T", "p", "Nes", 5, [3, [1]], null]], []])", ""},
        {"true as settings", true, "[true]", ""},
        {"unknown keys", true, R"({"future": {"a": [1, {"b": null}]}, "collection_zoom": 1})", ""},
        {"empty object", true, " {} ", ""},
        {"empty array", true, "[]", ""},
    };
    for (const Case& c : cases) {
        // Stays empty when the text is accepted, which is what the comparison below relies on.
        std::string error;
        if (c.settings) {
            auto r = parse_settings(c.input);
            if (!r) {
                error = r.error().message;
                EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData) << c.name;
            }
        } else {
            auto r = parse_library(c.input, dir.path());
            if (!r) {
                error = r.error().message;
                EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData) << c.name;
            }
        }
        // An accepted case needs its own branch: the other one compares only the start of the
        // message, and an empty expectation would match any error there. Comparing the start lets
        // a case leave out the position, as "invalid game ID" does.
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.name;
        else
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
    }

    // From here on the accepted forms are checked for their values too. The relative paths are
    // joined to the data folder although neither file exists in it.
    auto two = parse_library("[[" + game + "], [\"bios/a.bin\"]]", dir.path()).value();
    EXPECT_EQ(two.roms.at(0).path, dir / "roms/x/t.nes");
    EXPECT_EQ(two.bios_files.at(0), dir / "bios/a.bin");
    EXPECT_TRUE(two.favorites.empty());
    // By position, 5 is last_played, [3, [1]] is multi_disc with a total of 3 and disc 1 present,
    // and the final null is an unset content_hash.
    auto arr = parse_library(R"([[["x", "T", "p", "Nes", 5, [3, [1]], null]], []])", dir.path()).value();
    EXPECT_EQ(arr.roms[0].last_played, 5u);
    EXPECT_EQ(arr.roms[0].multi_disc, (MultiDiscInfo{3, {1}}));
    EXPECT_FALSE(arr.roms[0].content_hash);
    // An explicit null means the same as a missing key.
    auto nulls = parse_library("{\"roms\": [" + game.substr(0, game.size() - 1) + ", \"last_played\": null}], \"bios_files\": []}", dir.path()).value();
    EXPECT_FALSE(nulls.roms[0].last_played);
    // The single element fills the first field, legal_acknowledged; the fields after it keep their
    // defaults, such as the zoom checked below.
    auto t = parse_settings("[true]").value();
    EXPECT_TRUE(t.legal_acknowledged);
    // The f suffix is needed: the double 0.67 is not equal to the float nearest to it.
    EXPECT_EQ(t.collection_zoom, 0.67f);
}

TEST(StoredPaths, ResolveAndStore) {
    TempDir dir;
    const fs::path data = dir / "data";
    // These files have to exist, because a path from another place is redirected into the data
    // folder only if its target is found there.
    write_file(data / "roms/abc/game.nes", "x");
    write_file(data / "bios/scph.bin", "x");
    write_file(data / "imports/roms/z.gb", "x");
    struct Case {
        std::string stored;
        fs::path expected;
    };
    // A relative path is joined to the data folder. A foreign absolute path is searched for a
    // roms, bios or imports piece, and the rest from there on is tried below the data folder;
    // backslashes separate pieces as well, so D:\Old\data\roms\abc\game.nes becomes
    // roms/abc/game.nes there. If nothing is found, the stored text comes back unchanged, so a
    // missing game still shows its old place.
    const std::vector<Case> cases = {
        {"roms/abc/game.nes", data / "roms" / "abc" / "game.nes"},
        {"roms//abc/", data / "roms" / "abc"},
        {(data / "roms/abc/game.nes").string(), data / "roms/abc/game.nes"},
        {"/old/place/data/roms/abc/game.nes", data / "roms" / "abc" / "game.nes"},
        {"/old/place/data/bios/scph.bin", data / "bios" / "scph.bin"},
        {"D:\\Old\\data\\roms\\abc\\game.nes", data / "roms" / "abc" / "game.nes"},
        {"C:/Users/me/data/bios\\scph.bin", data / "bios" / "scph.bin"},
        // The first existing candidate counts from the start: "imports" before "roms".
        {"/x/imports/roms/z.gb", data / "imports" / "roms" / "z.gb"},
        {"/old/data/roms/abc/missing.nes", "/old/data/roms/abc/missing.nes"},
        {"D:\\Old\\roms\\nope.nes", "D:\\Old\\roms\\nope.nes"},
        // Dot pieces are never resolved.
        {"roms/../../x", "roms/../../x"},
        {"./roms/abc/game.nes", "./roms/abc/game.nes"},
        {"/old/roms/../x/game.nes", "/old/roms/../x/game.nes"},
        {"/elsewhere/bios/x.bin", "/elsewhere/bios/x.bin"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_stored_path(data, c.stored), c.expected) << c.stored;
    // A NUL byte never cuts a candidate short: roms/abc exists in the data folder.
    const fs::path with_nul = std::string("/old/roms/abc") + '\0' + "/game.nes";
    // System calls read a path only up to its first NUL, so a bare existence check would examine
    // roms/abc, find it and accept the wrong target.
    EXPECT_EQ(resolve_stored_path(data, with_nul), with_nul);
    // A later clean candidate still counts.
    EXPECT_EQ(resolve_stored_path(data, "/old/roms/x/../roms/abc/game.nes"), data / "roms/abc/game.nes");

    // The opposite direction: only a path below the data folder is shortened.
    EXPECT_EQ(to_library_relative_path(data, data / "roms/abc/game.nes"), "roms/abc/game.nes");
    // A path with a dot piece is kept whole, since resolving would not join its relative form to
    // the data folder again.
    EXPECT_EQ(to_library_relative_path(data, data / "roms/../bios/a.bin"), data / "roms/../bios/a.bin");
    // The data folder itself has no part below it to store, so it stays absolute.
    EXPECT_EQ(to_library_relative_path(data, data), data);
    EXPECT_EQ(to_library_relative_path(data, "/elsewhere/a.bin"), "/elsewhere/a.bin");
    // "database" begins with the letters of "data" but is another folder: the comparison must go
    // by whole path pieces, not by text prefix.
    EXPECT_EQ(to_library_relative_path(data, dir / "database/x"), dir / "database/x");
    // Appending an empty piece gives the data folder a trailing slash, which must not prevent the
    // match.
    EXPECT_EQ(to_library_relative_path(data / "", data / "roms/a"), "roms/a");
}
