/*
 * Checks how the application's settings turn into JSON text and back, both in memory and through
 * files in a temporary folder. The exact text is pinned first, then the limits of the zoom value
 * in both directions, then what loading does with absent, unreadable, partly unknown and cut-off
 * input. Most checks go round trip, so a change to the writer usually needs the matching change in
 * the reader.
 */
#include "settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/temp_dir.hpp"

using namespace velmoria;
using velmoria::rom_manager::System;
using velmoria::test_support::TempDir;
using velmoria::test_support::read_file;
using velmoria::test_support::write_file;

TEST(SettingsFile, ExampleIsWrittenByteForByte) {
    TempDir dir;
    AppSettings s;
    s.legal_acknowledged = true;
    s.automatic_updates = true;
    s.system_filter = System::Snes;
    ASSERT_TRUE(save_settings(dir / "settings.json", s));
    // Pins the order of the keys, the two-space indent and the lack of a newline after the closing
    // brace. Fields not set above appear with their defaults, such as a zoom of 0.67.
    const std::string expected =
        "{\n  \"legal_acknowledged\": true,\n  \"cover_art_opt_in\": false,\n  \"automatic_updates\": true,\n"
        "  \"collection_zoom\": 0.67,\n  \"favorites_only\": false,\n  \"system_filter\": \"Snes\",\n"
        "  \"menu_entry_declined\": false\n}";
    EXPECT_EQ(read_file(dir / "settings.json"), expected);
    EXPECT_EQ(load_settings(dir / "settings.json").value(), s);
}

TEST(SettingsFile, ZoomFormsAndClamps) {
    struct Case {
        float zoom;
        std::string_view written;
    };
    // Finite values outside 0.5 to 1.35 move to the nearer end: 0.2 is written as 0.5 and 2.0 as
    // 1.35. NaN and infinity have no sensible nearer end and become the default 0.67.
    const Case cases[] = {
        {1.0f, "1.0"},   {0.67f, "0.67"}, {0.2f, "0.5"},  {2.0f, "1.35"}, {1.35f, "1.35"},
        {0.7777f, "0.7777"}, {std::numeric_limits<float>::quiet_NaN(), "0.67"},
        {std::numeric_limits<float>::infinity(), "0.67"},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.collection_zoom = c.zoom;
        const std::string text = settings_json_text(s);
        // The trailing comma and newline fix the end of the number; without them "1.0" would also
        // match a longer "1.05".
        EXPECT_NE(text.find("\"collection_zoom\": " + std::string(c.written) + ",\n"), std::string::npos) << text;
        // An unset filter is left out of the text altogether, not written as null.
        EXPECT_EQ(text.find("system_filter"), std::string::npos);
        auto back = parse_settings(text);
        ASSERT_TRUE(back) << back.error().message;
        // Compares with the written form, because a clamped or NaN input cannot equal the value
        // read back.
        EXPECT_EQ(format_zoom(back->collection_zoom), c.written);
    }
    struct Read {
        std::string_view json;
        float zoom;
    };
    // Reading clamps as well. 1e300 is beyond the range of a float and gives 0.67, not the upper
    // end 1.35. The last entry is a plain array, where fields go by position and the zoom is the
    // fourth; the missing rest is accepted.
    const Read reads[] = {{"{\"collection_zoom\": 2}", 1.35f},    {"{\"collection_zoom\": 0.1}", 0.5f},
                          {"{\"collection_zoom\": 0.2}", 0.5f},   {"{\"collection_zoom\": 1e300}", 0.67f},
                          {"{\"collection_zoom\": -0}", 0.5f},    {"[false, false, false, 1.25]", 1.25f}};
    for (const Read& r : reads) EXPECT_EQ(parse_settings(r.json).value().collection_zoom, r.zoom) << r.json;
}

TEST(SettingsFile, LoadCases) {
    TempDir dir;
    // A missing file is no error: the first start gets the defaults.
    EXPECT_EQ(load_settings(dir / "absent.json").value(), AppSettings{});

    std::filesystem::create_directories(dir / "folder.json");
    auto folder = load_settings(dir / "folder.json");
    ASSERT_FALSE(folder);
    // InvalidData stands for content that does not parse; a path that cannot be read as a file
    // must report another kind.
    EXPECT_NE(folder.error().kind, IoErrorKind::InvalidData);

    write_file(dir / "s.json", "{\"system_filter\": null, \"future_key\": [1], \"favorites_only\": true}");
    auto s = load_settings(dir / "s.json").value();
    EXPECT_FALSE(s.system_filter);
    EXPECT_TRUE(s.favorites_only);
    ASSERT_TRUE(save_settings(dir / "s.json", s));
    // Unknown keys are tolerated on load but not kept, so saving drops them.
    EXPECT_EQ(read_file(dir / "s.json").find("future_key"), std::string::npos);
    EXPECT_EQ(read_file(dir / "s.json").back(), '}');

    write_file(dir / "bad.json", "{\"legal_acknowledged\": true");
    auto bad = load_settings(dir / "bad.json");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
    // The text is 27 characters long, so column 28 lies one past its end.
    EXPECT_EQ(bad.error().message, "EOF while parsing an object at line 1 column 28");
}
