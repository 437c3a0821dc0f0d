/*
 * Decodes, compares, trims and shortens byte strings without consulting the locale. Case is folded
 * for A to Z only, and bytes of 0x80 and above are compared and copied as they are. Functions that
 * return a std::string hand out their own copy, while trim_ws returns a view into its argument.
 */
#include "common/text.hpp"

namespace velmoria {

std::string to_utf8_lossy(std::string_view s) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        // Bytes 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above would pass
        // U+10FFFF, so they and stray continuation bytes are replaced one at a time.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else { out += kReplacement; ++i; continue; }
        // Take the longest valid prefix of the sequence, as the standard lossy
        // decoders do: one replacement per maximal invalid subpart.
        size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            const auto cc = static_cast<unsigned char>(s[i + j]);
            unsigned char lo = 0x80, hi = 0xBF;
            if (j == 1) {
                // Only the second byte has a narrower range: after 0xE0 and 0xF0 it excludes
                // overlong forms, after 0xED the surrogates, and after 0xF4 values above U+10FFFF.
                if (c == 0xE0) lo = 0xA0;
                else if (c == 0xED) hi = 0x9F;
                else if (c == 0xF0) lo = 0x90;
                else if (c == 0xF4) hi = 0x8F;
            }
            if (cc < lo || cc > hi) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (j == len) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            // For E2 82 41 the loop stops at j = 2, so one replacement stands for E2 82 and
            // decoding resumes at 41.
            out += kReplacement;
            i += j;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap for a suffix longer than the
    // text.
    return text.size() >= suffix.size() && iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

// The result points into the caller's text and must not outlive it.
std::string_view trim_ws(std::string_view t) {
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && is_ws(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_ws(t.back())) t.remove_suffix(1);
    return t;
}

std::string hex_lower(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return out;
}

std::string shorten_chars(std::string_view text, size_t max_chars) {
    // `cut` ends up at the start of the last character that may be kept.
    size_t count = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count + 1 == max_chars) cut = i;
        // With max_chars 3, "abcd" sets cut to 2 at 'c' and returns "ab…" on reaching 'd'; "abc"
        // is returned whole.
        if (++count > max_chars) return std::string(text.substr(0, cut)) + "\u2026";
    }
    return std::string(text);
}

}  // namespace velmoria
