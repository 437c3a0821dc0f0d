/*
 * Checks that JSON is written in one exact form and reads back through the strict parser.
 * Documents go through write_text, and the last test feeds the same content to a streaming Writer,
 * which must give identical bytes in both layouts. The cases fix the escaping, the replacement of
 * invalid UTF-8, the key order and the form of floats.
 */
#include "common/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/strict_json.hpp"

using namespace velmoria;
using namespace velmoria::json;

TEST(JsonWriter, StringsKeepUtf8AndEscapeControlCharacters) {
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    // Quotes, backslashes and bytes below 0x20 are escaped, with the short form where JSON has
    // one; the slash, 0x7f and multi-byte UTF-8 pass unchanged. The case that starts with a NUL
    // states its length, since a view made from the bare literal would be empty.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and \\ back", R"("quote \" and \\ back")"},
        {"a/b", "\"a/b\""},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"Pok\xC3\xA9mon \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE", "\"Pok\xC3\xA9mon \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAE\""},
    };
    for (const Case& c : cases) {
        const std::string text = write_text(Document(std::string(c.text)));
        EXPECT_EQ(text, c.written);
        auto back = parse(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(back->text(), c.text);
    }
}

TEST(JsonWriter, InvalidUtf8IsReplacedNotThrown) {
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    // Each replacement is U+FFFD, the bytes EF BF BD. A sequence that is merely cut short, E6 97,
    // gives one; the overlong pair gives two and the three surrogate bytes give three. The
    // literals are split before "b" because a hex escape takes in every hex digit that follows.
    const Case cases[] = {
        {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"cut \xE6\x97", "\"cut \xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},          // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
    };
    for (const Case& c : cases) {
        Document doc;
        doc["title"] = std::string(c.text);
        std::string text;
        ASSERT_NO_THROW(text = write_text(doc, Layout::Compact));
        EXPECT_EQ(text, "{\"title\":" + std::string(c.written) + "}");
        // The parser refuses invalid UTF-8, so a successful parse shows that the replacement left
        // valid text.
        EXPECT_TRUE(parse(text)) << text;
    }
}

TEST(JsonWriter, LayoutsNumbersAndKeyOrder) {
    Document doc;
    // The keys are set out of alphabetical order, and both expected texts keep the order of
    // insertion.
    doc["z"] = std::numeric_limits<uint64_t>::max();
    doc["a"] = -3;
    // Must be printed as a float: widened to double, the same value would start 0.67000001.
    doc["zoom"] = 0.67f;
    // A whole float keeps its ".0", so it still reads back as floating point and not as an
    // integer.
    doc["width"] = 800.0f;
    doc["height"] = 600.5f;
    // JSON has no infinity or NaN, so both become null.
    doc["none"] = std::numeric_limits<float>::infinity();
    doc["empty_list"] = Document::array();
    doc["empty_map"] = Document::object();
    doc["list"] = {1, 2};
    doc["map"]["k"] = true;
    doc["null"] = nullptr;
    EXPECT_EQ(write_text(doc),
              "{\n"
              "  \"z\": 18446744073709551615,\n"
              "  \"a\": -3,\n"
              "  \"zoom\": 0.67,\n"
              "  \"width\": 800.0,\n"
              "  \"height\": 600.5,\n"
              "  \"none\": null,\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {},\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2\n"
              "  ],\n"
              "  \"map\": {\n"
              "    \"k\": true\n"
              "  },\n"
              "  \"null\": null\n"
              "}");
    EXPECT_EQ(write_text(doc, Layout::Compact),
              "{\"z\":18446744073709551615,\"a\":-3,\"zoom\":0.67,\"width\":800.0,\"height\":600.5,\"none\":null,"
              "\"empty_list\":[],\"empty_map\":{},\"list\":[1,2],\"map\":{\"k\":true},\"null\":null}");
}

TEST(JsonWriter, FloatsInTheirShortestFixedForm) {
    struct Case {
        float value;
        std::string_view written;
    };
    // 1.00390625 has two shortest forms, and Grisu2 (nlohmann's dump) picks the other one;
    // it writes 0.5000444 as a double with sixteen digits.
    const Case cases[] = {
        {0.5f, "0.5"},           {1.0f, "1.0"},          {0.7777f, "0.7777"},      {1e-3f, "0.001"},
        {1.00390625f, "1.0039062"}, {0.5000444f, "0.5000444"}, {1.0f / 3.0f, "0.33333334"}, {1280.25f, "1280.25"},
        {-2.5f, "-2.5"},         {1e10f, "10000000000.0"},
    };
    // 1.00390625 lies exactly halfway between 1.0039062 and 1.0039063, and the even last digit is
    // expected. 1e10 is written out in full, without an exponent.
    for (const Case& c : cases) {
        const std::string text = write_text(Document(c.value));
        EXPECT_EQ(text, c.written);
        auto back = parse(text);
        ASSERT_TRUE(back) << text;
        // The comparison is exact: the short form must keep enough digits to give the same float
        // again, as 0.33333334 does for a third.
        EXPECT_EQ(back->as_f32().value(), c.value) << text;
    }
}

TEST(JsonWriter, StreamingGivesTheBytesOfTheDocument) {
    const std::string bad_utf8 = "bad \xff\xC0\xAF end";
    const char control_bytes[] = "tab\t nul\0 bell\x07 \"q\" \\";
    // The size of the array includes the closing NUL. Taking one off drops that byte but keeps the
    // NUL inside the text, where a plain conversion would stop.
    const std::string control(control_bytes, sizeof control_bytes - 1);
    Document doc;
    doc["title"] = bad_utf8;
    // Used as key and value alike, because keys need the same escaping.
    doc[control] = control;
    doc["zoom"] = 0.67f;
    doc["whole"] = 800.0f;
    doc["none"] = std::numeric_limits<float>::quiet_NaN();
    doc["ints"] = {-1, 0, std::numeric_limits<int64_t>::min()};
    doc["big"] = std::numeric_limits<uint64_t>::max();
    doc["flags"] = {true, false, nullptr};
    doc["empty_list"] = Document::array();
    doc["empty_map"] = Document::object();
    // The last element is an object, {"k": [1.5, "x"]}, as the matching streamed calls show.
    doc["nested"]["list"] = {Document::object(), Document::array(), {{"k", {1.5f, "x"}}}};
    // Each level names the array type, since braces around a single element could be taken for the
    // element itself.
    doc["nested"]["deeper"]["\xC3\xA9t\xC3\xA9"] = Document::array({Document::array({bad_utf8})});

    // Follows the assignments above one by one and in the same order, because the results are
    // compared byte for byte. Each key is followed by exactly one value or container, and each
    // begin has its matching end.
    const auto stream = [&](Writer& w) {
        w.begin_object();
        w.key("title");
        w.value(bad_utf8);
        w.key(control);
        w.value(control);
        w.key("zoom");
        w.value(0.67f);
        w.key("whole");
        w.value(800.0f);
        w.key("none");
        w.value(std::numeric_limits<float>::quiet_NaN());
        w.key("ints");
        w.begin_array();
        w.value(-1);
        w.value(0);
        w.value(std::numeric_limits<int64_t>::min());
        w.end_array();
        w.key("big");
        w.value(std::numeric_limits<uint64_t>::max());
        w.key("flags");
        w.begin_array();
        w.value(true);
        w.value(false);
        w.null();
        w.end_array();
        w.key("empty_list");
        w.begin_array();
        w.end_array();
        w.key("empty_map");
        w.begin_object();
        w.end_object();
        w.key("nested");
        w.begin_object();
        w.key("list");
        w.begin_array();
        w.begin_object();
        w.end_object();
        w.begin_array();
        w.end_array();
        w.begin_object();
        w.key("k");
        w.begin_array();
        w.value(1.5f);
        w.value("x");
        w.end_array();
        w.end_object();
        w.end_array();
        w.key("deeper");
        w.begin_object();
        w.key("\xC3\xA9t\xC3\xA9");
        w.begin_array();
        w.begin_array();
        w.value(bad_utf8);
        w.end_array();
        w.end_array();
        w.end_object();
        w.end_object();
        w.end_object();
    };
    for (const Layout layout : {Layout::Indented, Layout::Compact}) {
        // Each layout gets a new Writer, since text() is called on an rvalue and the writer is not
        // used after it.
        Writer w(layout);
        stream(w);
        const std::string streamed = std::move(w).text();
        EXPECT_EQ(streamed, write_text(doc, layout));
        // Fixed texts are checked too, because the comparison above would also hold if both ways
        // of writing were wrong alike. FF, C0 and AF each give one replacement.
        EXPECT_NE(streamed.find("\"bad \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end\""), std::string::npos) << streamed;
        EXPECT_NE(streamed.find(R"("tab\t nul\u0000 bell\u0007 \"q\" \\")"), std::string::npos) << streamed;
        EXPECT_TRUE(parse(streamed)) << streamed;
    }
}
