#pragma once
// The one JSON writer: every file of ours is written through it, in the form the strict
// reader (common/strict_json.hpp) reads back.
//
// Usage:
//
//   json::Document doc;                          // keys keep the order they are set in
//   doc["version"] = 1;
//   doc["zoom"] = 0.67f;                         // written 0.67
//   doc["systems"] = json::Document::object();   // an empty one is written {}
//   std::string text = json::write_text(doc);    // two-space layout, no final newline
//
// A file too large to build as a Document first streams its text through a Writer, with
// the same layout and formatting:
//
//   json::Writer w;
//   w.begin_object();
//   w.key("roms");
//   w.begin_array();
//   w.value("one");
//   w.end_array();
//   w.end_object();
//   std::string text = std::move(w).text();
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmoria::json {

// A document being built: nlohmann's ordered_json, with single-precision floats because
// every fractional number we store is a float.
using Document = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                      std::uint64_t, float>;

enum class Layout : uint8_t {
    Indented,  // two spaces a level, ": " after keys, empty containers as {} and []
    Compact,   // no white space at all
};

// The document's text, with no final newline. Text above ASCII is written as it is and
// control characters as escapes. A float is written in its shortest fixed form with at
// least one decimal ("1.0", "0.67"); a non-finite one as null. A string that is not valid
// UTF-8 never makes this fail: each bad sequence is written as U+FFFD, so the text always
// reads back; writers that must refuse such text check with is_valid_utf8 first.
std::string write_text(const Document& doc, Layout layout = Layout::Indented);

// Writes one value's text as it is given, piece by piece, exactly as write_text writes the
// same value built as a Document. Inside an object every value follows its key(); the
// caller closes every container it opens.
class Writer {
public:
    explicit Writer(Layout layout = Layout::Indented) : indented_(layout == Layout::Indented) {}

    void reserve(size_t bytes) { out_.reserve(bytes); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name);

    void value(std::string_view s);
    void value(const std::string& s) { value(std::string_view(s)); }
    void value(const char* s) { value(std::string_view(s)); }
    void value(float f);
    void value(bool b);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void value(T n) {
        if constexpr (std::is_signed_v<T>) integer(n);
        else unsigned_integer(n);
    }
    void value(const Document& doc);
    void null();

    // The text so far, no final newline.
    std::string text() && { return std::move(out_); }

private:
    void open(char c);
    void close(char c);
    void item();  // the comma and line before a container's next key or element
    void line(size_t depth);
    void integer(int64_t n);
    void unsigned_integer(uint64_t n);
    void string(std::string_view s);

    std::string out_;
    std::vector<bool> has_items_;  // one per open container
    bool after_key_ = false;
    bool indented_;
};

}  // namespace velmoria::json
