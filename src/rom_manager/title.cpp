/*
 * Titles are processed as UTF-8 views: white space is trimmed, bracketed tags are peeled off the
 * end, and what remains is rebuilt for display. display_title builds on split_title_tags and
 * fix_trailing_article, and title_sort_key starts from display_title, so a change to the shown
 * form also changes the sort order. The tag and trim functions return views, so the caller's text
 * must outlive them.
 */
#include "rom_manager/title.hpp"

#include <algorithm>

#include "common/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmoria::rom_manager {

namespace {

// Length of a White_Space character ending at `end` (0 when there is none).
size_t ws_before(std::string_view t, size_t end) {
    if (end == 0) return 0;
    const auto c = static_cast<unsigned char>(t[end - 1]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (end >= 2) {
        // The whole sequence is compared, not just its last byte: "à" is C3 A0 and stays, though
        // A0 also ends the no-break space C2 A0.
        std::string_view two = t.substr(end - 2, 2);
        if (two == "\xC2\x85" || two == "\xC2\xA0") return 2;
    }
    if (end >= 3) {
        std::string_view three = t.substr(end - 3, 3);
        if (three == "\xE1\x9A\x80" || three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9" ||
            three == "\xE2\x80\xAF" || three == "\xE2\x81\x9F" || three == "\xE3\x80\x80")
            return 3;
        // U+2000..U+200A
        if (three[0] == '\xE2' && three[1] == '\x80' && static_cast<unsigned char>(three[2]) >= 0x80 &&
            static_cast<unsigned char>(three[2]) <= 0x8A)
            return 3;
    }
    return 0;
}

// Length of a White_Space character starting at `start`.
size_t ws_at(std::string_view t, size_t start) {
    for (size_t len = 1; len <= 3 && start + len <= t.size(); ++len) {
        const size_t n = ws_before(t.substr(0, start + len), start + len);
        // The match must fill the whole prefix: for "x " the two-byte try finds a space of length
        // 1, which does not start at `start`.
        if (n == len) return len;
    }
    return 0;
}

std::string_view trim_end(std::string_view t) {
    while (size_t n = ws_before(t, t.size())) t.remove_suffix(n);
    return t;
}

}  // namespace

std::string_view trim_unicode_ws(std::string_view t) {
    while (size_t n = ws_at(t, 0)) t.remove_prefix(n);
    return trim_end(t);
}

TitleTags split_title_tags(std::string_view name) {
    std::string_view text = trim_unicode_ws(name);
    std::vector<std::string_view> tags;
    while (!text.empty() && (text.back() == ')' || text.back() == ']')) {
        const char open = text.back() == ')' ? '(' : '[';
        const size_t at = text.rfind(open);
        if (at == std::string_view::npos) break;
        // A name made only of tags keeps its first one: "(USA)" remains the base instead of
        // becoming empty.
        if (trim_unicode_ws(text.substr(0, at)).empty()) break;
        // The 2 accounts for both brackets: in "Quest [!]" the size is 9 and `at` is 6, leaving
        // one character, "!".
        tags.push_back(trim_unicode_ws(text.substr(at + 1, text.size() - at - 2)));
        text = trim_end(text.substr(0, at));
    }
    // Tags were collected from the right, so they are reversed here.
    return TitleTags{text, std::vector<std::string_view>(tags.rbegin(), tags.rend())};
}

std::string fix_trailing_article(std::string_view part) {
    const std::string_view t = trim_unicode_ws(part);
    for (std::string_view article : TITLE_ARTICLES) {
        const std::string ending = ", " + std::string(article);
        if (t.size() >= ending.size() && t.substr(t.size() - ending.size()) == ending)
            return std::string(article) + " " + std::string(t.substr(0, t.size() - ending.size()));
    }
    return std::string(t);
}

std::string display_title(std::string_view title) {
    const std::string_view base = split_title_tags(title).base;
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t at = base.find(" - ", start);
        const std::string_view piece = base.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // `start` is 0 only for the first piece, which gets no separator.
        if (start) out += ": ";
        out += fix_trailing_article(piece);
        if (at == std::string_view::npos) break;
        start = at + 3;
    }
    return out;
}

std::string title_sort_key(std::string_view title) {
    const std::string shown = display_title(title);
    std::string key;
    // ASCII lowers the same without ICU, and most titles are ASCII.
    if (std::all_of(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        key = ascii_lower(shown);
    } else {
        icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(shown.data(), static_cast<int32_t>(shown.size())));
        // The root locale keeps the key independent of the user's language settings.
        u.toLower(icu::Locale::getRoot());
        u.toUTF8String(key);
    }
    // The trailing space protects words such as "another", and the break limits the removal to one
    // article.
    for (std::string_view prefix : {"the ", "a ", "an "}) {
        if (key.compare(0, prefix.size(), prefix) == 0) {
            key.erase(0, prefix.size());
            break;
        }
    }
    return key;
}

}  // namespace velmoria::rom_manager
