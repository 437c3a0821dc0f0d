/*
 * Checks the strict JSON reader from text to typed values. parse takes exactly one value and
 * reports failures with line and column; the value is then read through typed getters, unit
 * variants or Struct, whose errors name the type they expected. Further tests cover quoting and
 * the reading of files. Messages are compared in full, so a change in wording or in the counting
 * of positions fails here.
 */
#include "common/strict_json.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::json;

namespace {

// Gives text for both outcomes, so a document that parses against expectation shows up as
// "(parsed)" in the comparison.
std::string parse_error(std::string_view text) {
    auto r = parse(text);
    return r ? std::string("(parsed)") : r.error().text();
}

}  // namespace

TEST(StrictJson, RefusesMalformedDocumentsWithPosition) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "unexpected byte-order mark before the value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\n  }", "trailing characters at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"[1e999]", "number out of range at line 1 column 2"},
        {"[-12345678901234567890123456789e290]", "number out of range at line 1 column 2"},
        {"{\"a\":[1,2", "EOF while parsing a list at line 1 column 10"},
    };
    // The long number with e290 is about 1.2e318, above the largest double of about 1.8e308,
    // although 290 alone would be a valid exponent.
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.input), c.error) << c.input;
}

TEST(StrictJson, AcceptsWhiteSpaceAndEscapes) {
    auto r = parse(" \t\r\n{\"k\\u00e9\": \"a\\\"b\\n\\ud83d\\ude00\", \"n\": [null, true, -1.5e2]}\r\n ");
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->members().size(), 2u);
    EXPECT_EQ(r->members()[0].key, "k\xc3\xa9");
    // The two surrogate escapes join into one code point, stored as the four bytes F0 9F 98 80.
    EXPECT_EQ(r->members()[0].value.text(), "a\"b\n\xf0\x9f\x98\x80");
    EXPECT_EQ(r->members()[1].value.items()[2].as_f64().value(), -150.0);
    EXPECT_EQ(r->members()[1].line, 2u);
    EXPECT_EQ(r->members()[1].column, 35u);
}

TEST(StrictJson, DeepNestingIsRefused) {
    std::string deep(200, '[');
    // The error comes at the 129th open bracket, before the missing closing brackets could be
    // noticed.
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
    std::string ok = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(parse(ok));
}

TEST(StrictJson, IntegerGettersCheckSignFractionAndWidth) {
    struct Case {
        std::string_view literal;
        std::string_view u32;  // result text of as_u32
    };
    // The spelling decides as well as the value: "1.0" and "1e2" are refused although both numbers
    // would fit. 4294967295 is 2^32 - 1, the largest u32, and one more is the right type but an
    // invalid value.
    const Case cases[] = {
        {"0", "0"},
        {"4294967295", "4294967295"},
        {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 1"},
        {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 1"},
        {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 1"},
        {"1e2", "invalid type: floating point `1e2`, expected u32 at line 1 column 1"},
        {"\"7\"", "invalid type: string \"7\", expected u32 at line 1 column 1"},
        {"null", "invalid type: null, expected u32 at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.literal);
        ASSERT_TRUE(v) << c.literal;
        auto n = v->as_u32();
        EXPECT_EQ(n ? std::to_string(*n) : n.error().text(), c.u32) << c.literal;
    }
    // Underflow is accepted and gives zero, unlike overflow, which parse refuses.
    EXPECT_EQ(parse("1e-999")->as_f64().value(), 0.0);
    EXPECT_EQ(parse("0.000001e-320")->as_f64().value(), 0.0);
    EXPECT_EQ(parse("18446744073709551615")->as_u64().value(), UINT64_MAX);
    // 2^64 still parses; it is the getter that refuses it.
    EXPECT_FALSE(parse("18446744073709551616")->as_u64());
    EXPECT_EQ(parse("-9223372036854775808")->as_i64().value(), INT64_MIN);
    EXPECT_EQ(parse("true")->as_string().error().message, "invalid type: boolean `true`, expected a string");
}

TEST(StrictJson, StructReadsObjectAndArrayForms) {
    // The "skip" field holds the key "a" twice, yet the document parses: duplicates are reported
    // by a Struct read, and this field is not in the list given to open.
    auto doc = parse(R"([{"name": "x", "count": 3, "skip": {"deep": [1, {"a": 1, "a": 2}]}}, ["y"], ["y", 1, 2]])");
    ASSERT_TRUE(doc) << doc.error().text();
    const auto& items = doc->items();

    auto obj = Struct::open(items[0], "struct Thing", {"name", "count"}, 1);
    ASSERT_TRUE(obj);
    std::string name;
    uint32_t count = 0;
    // Starts with a value to show that read_opt clears it when the field is absent.
    std::optional<uint64_t> missing = 5;
    EXPECT_TRUE(obj->read("name", name));
    EXPECT_TRUE(obj->read("count", count));
    EXPECT_TRUE(obj->read_opt("absent", missing));
    EXPECT_EQ(name, "x");
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(missing);
    // An absent field has no position, so the error gives that of its object, column 2 behind the
    // outer bracket.
    EXPECT_EQ(obj->read("absent", name).error().text(), "missing field `absent` at line 1 column 2");

    // In the array form a value belongs to the field at the same place in the list. ["y"]
    // therefore sets the name and leaves out the count, and read_default keeps the caller's 9.
    auto arr = Struct::open(items[1], "struct Thing", {"name", "count"}, 1);
    ASSERT_TRUE(arr);
    uint32_t dflt = 9;
    EXPECT_TRUE(arr->read("name", name));
    EXPECT_TRUE(arr->read_default("count", dflt));
    EXPECT_EQ(name, "y");
    EXPECT_EQ(dflt, 9u);

    // Three values for two fields fail in open, before any field is read.
    auto too_long = Struct::open(items[2], "struct Thing", {"name", "count"}, 1);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message, "invalid length 3, expected struct Thing with 2 elements");
    auto wrong = Struct::open(parse("3").value(), "struct Thing", {"name"}, 1);
    EXPECT_EQ(wrong.error().message, "invalid type: integer `3`, expected struct Thing");
}

TEST(StrictJson, DuplicateFieldNamesTheKey) {
    auto doc = parse("{\n  \"a\": 1,\n  \"a\": 2\n}");
    ASSERT_TRUE(doc);
    auto s = Struct::open(*doc, "struct Thing", {"a"}, 0);
    uint32_t a = 0;
    // The duplicate surfaces when the field is read, and the position is that of the second key.
    auto r = s->read("a", a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "duplicate field `a` at line 3 column 3");
    EXPECT_EQ(to_io_error(r.error()).kind, IoErrorKind::InvalidData);
}

TEST(StrictJson, UnitVariants) {
    // The result is the index in this list, so "Two" gives 1. Case matters, and the object form
    // needs a null behind the name: {"One": 1} and {} are refused.
    const std::vector<std::string_view> names = {"One", "Two"};
    EXPECT_EQ(read_unit_variant(parse("\"Two\"").value(), names).value(), 1u);
    EXPECT_EQ(read_unit_variant(parse("{\"One\": null}").value(), names).value(), 0u);
    EXPECT_EQ(read_unit_variant(parse("\"two\"").value(), names).error().message,
              "unknown variant `two`, expected one of `One`, `Two`");
    EXPECT_EQ(read_unit_variant(parse("1").value(), names).error().message,
              "invalid type: integer `1`, expected variant identifier");
    EXPECT_FALSE(read_unit_variant(parse("{\"One\": 1}").value(), names));
    EXPECT_FALSE(read_unit_variant(parse("{}").value(), names));
}

TEST(StrictJson, QuotedRoundTrips) {
    std::string out;
    // Thirteen bytes, of which the slash and the two bytes of the accented letter pass through
    // without an escape.
    append_quoted(out, std::string("a\"\\\b\f\n\r\t\x01\x1f/\xc3\xa9", 13));
    EXPECT_EQ(out, "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f/\xc3\xa9\"");
    EXPECT_EQ(parse(out)->text(), std::string("a\"\\\b\f\n\r\t\x01\x1f/\xc3\xa9", 13));
}

TEST(StrictJson, QuotedUtf8RefusesInvalidTextAndAppendsNothing) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"t\xc3\xa9\te\xf0\x9f\x8e\xae", true}, {"a\xff", false},      {"cut \xe6\x97", false},
        {"\xc0\xaf", false},                    {"\xed\xa0\x80", false}, {"", true},
    };
    for (const Case& c : cases) {
        // Both start with text to show that quoting appends. After a refusal nothing may be left
        // behind, not even the opening quote or the valid part before the bad byte.
        std::string out = "kept";
        std::string plain = "kept";
        append_quoted(plain, c.text);
        EXPECT_EQ(append_quoted_utf8(out, c.text), c.valid) << c.text;
        EXPECT_EQ(out, c.valid ? plain : "kept") << c.text;
    }
}

// Only regular files are read; a pipe or a device under the name fails at once.
TEST(StrictJson, ReadFileBytesReadsOnlyRegularFiles) {
    test_support::TempDir dir;
    test_support::write_file(dir / "file.json", "{}");
    // Nobody opens the other end, so an ordinary blocking open for reading would hang here, and
    // reading /dev/zero to its end would never finish.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "device.json").c_str()), 0);
    std::filesystem::create_directories(dir / "folder.json");
    EXPECT_EQ(read_file_bytes(dir / "file.json").value(), "{}");
    for (const char* name : {"pipe.json", "device.json"}) {
        auto r = read_file_bytes(dir / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, NOT_A_REGULAR_FILE) << name;
        // InvalidData is the kind that parse errors turn into, so a wrong type of file must not
        // look like bad contents.
        EXPECT_NE(r.error().kind, IoErrorKind::InvalidData) << name;
    }
    EXPECT_EQ(read_file_bytes(dir / "folder.json").error().kind, IoErrorKind::IsADirectory);
    EXPECT_EQ(read_file_bytes(dir / "missing.json").error().kind, IoErrorKind::NotFound);
}
