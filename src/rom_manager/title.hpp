#pragma once
// How a stored title ("Great Quest, The - Second Journey (USA) [!]") is shown and sorted.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::rom_manager {

inline constexpr std::array<std::string_view, 3> TITLE_ARTICLES = {"The", "A", "An"};

struct TitleTags {
    std::string_view base;               // the name without its trailing tags
    std::vector<std::string_view> tags;  // left to right, trimmed
};

// Both parts are views into `name`.
TitleTags split_title_tags(std::string_view name);
// "Quest, The" -> "The Quest" (exact case); otherwise the trimmed part.
std::string fix_trailing_article(std::string_view part);
// Tags dropped, " - " becomes ": ", trailing articles moved to the front.
std::string display_title(std::string_view title);
// display_title fully lower-cased (Unicode), one leading "the ", "a " or "an " removed.
std::string title_sort_key(std::string_view title);

// Trims Unicode white space from both ends.
std::string_view trim_unicode_ws(std::string_view text);

}  // namespace velmoria::rom_manager
