#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmoria {

// UTF-8 text in which every invalid sequence becomes U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// The text of a path: its bytes as lossy UTF-8.
std::string path_text(const std::filesystem::path& path);

std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);
std::string_view trim_ws(std::string_view text);
// The text whole when it has at most `max_chars` characters (UTF-8 scalar values), else
// its first max_chars - 1 characters and "…".
std::string shorten_chars(std::string_view text, size_t max_chars);

// Lower-case hexadecimal of bytes.
std::string hex_lower(const unsigned char* data, size_t size);

}  // namespace velmoria
