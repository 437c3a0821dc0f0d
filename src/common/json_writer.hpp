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
#include <cstdint>
#include <string>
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

}  // namespace velmoria::json
