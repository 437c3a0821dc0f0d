/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the back: build metadata
 * at the first plus, then the pre-release at the first hyphen, which leaves three dotted numbers.
 * Ordering relies on what parsing enforces, above all that numeric identifiers have no leading
 * zeros. Any violation gives no version at all, never a partly filled one.
 */
#include "updates/semver.hpp"

namespace velmoria::updates {
namespace {

bool all_digits(std::string_view s) {
    // An empty string is not a number, which makes parse_number refuse the middle of "1..3".
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<uint64_t> parse_number(std::string_view s) {
    // "0" is accepted, "01" is not.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying so that v cannot wrap: 18446744073709551615 still fits, while
        // the same number ending in 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Dot-separated identifiers, none empty; numeric ones without leading zeros when asked.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t dot = s.find('.', start);
        const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Also catches a trailing dot: "beta." leaves an empty last identifier.
        if (id.empty()) return std::nullopt;
        for (char c : id)
            if (!identifier_char(c)) return std::nullopt;
        // "08" is refused, but "0a8" passes because it is not all digits.
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += '.';
        out += ids[i];
    }
    return out;
}

// Numeric identifiers rank below the others, so 9 < 10 < "beta"; the rest compare character by
// character.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // No leading zeros, so the longer number is the larger; no width limit.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (an) return std::strong_ordering::less;
    if (bn) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::string SemVer::pre_text() const { return join(pre); }
std::string SemVer::build_text() const { return join(build); }

// For a parsed version this gives back the input exactly, since no second spelling is accepted.
std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre_text();
    if (!build.empty()) out += "+" + build_text();
    return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    // The plus is handled first because build metadata may contain hyphens: "1.2.3+a-b" has no
    // pre-release. A second plus lands in the identifiers and is refused there.
    if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
        auto ids = parse_identifiers(rest.substr(plus + 1), false);
        if (!ids) return std::nullopt;
        v.build = std::move(*ids);
        rest = rest.substr(0, plus);
    }
    // Only the first hyphen separates, so "1.2.3-a-b" has the single identifier "a-b".
    if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
        auto ids = parse_identifiers(rest.substr(dash + 1), true);
        if (!ids) return std::nullopt;
        v.pre = std::move(*ids);
        rest = rest.substr(0, dash);
    }
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = parse_number(rest.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A version with a pre-release ranks below the same version without one.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
        if (auto c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
    // With all shared identifiers equal the longer list ranks higher: beta < beta.1.
    return a.pre.size() <=> b.pre.size();
}

}  // namespace velmoria::updates
