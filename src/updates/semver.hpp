#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::updates {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers, in order
    std::vector<std::string> build;  // build metadata identifiers

    // The identifiers joined by dots ("beta.8"; empty when there are none).
    std::string pre_text() const;
    std::string build_text() const;
    // The canonical text: "1.2.3", "1.2.3-beta.8", "1.2.3-beta.8+7".
    std::string text() const;
    bool operator==(const SemVer&) const = default;
};

// Strict: no leading zeros in numbers or numeric pre-release identifiers, no empty
// identifiers, only [0-9A-Za-z-] in identifiers, no white space, all three numbers.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence of the semantic-versioning rules; build metadata does not count.
std::strong_ordering semver_precedence(const SemVer& a, const SemVer& b);

}  // namespace velmoria::updates
