// Any bytes as an update feed and as a semantic version: parsed or refused, never a crash,
// and every accepted version reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/feed.hpp"
#include "updates/semver.hpp"
#include "updates/version.hpp"

using namespace velmoria::updates;

// Tries the same bytes as an update feed and, independently, as a semantic version. Feed fields go
// through the helpers only to show that they don't crash, while an accepted version must meet
// exact rules or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (auto feed = parse_feed(bytes)) {
        for (const auto& [target, release] : feed->builds) {
            (void)installer_kind_for(target);
            (void)decode_hex32(release.sha256);
            (void)decode_hex64(release.signature);
            (void)signed_release_message(target, release.size, release.sha256);
            // A feed may be accepted with a release version that doesn't parse, so this is checked
            // before use.
            if (auto v = parse_semver(release.version)) (void)is_beta_prerelease(v->pre_text());
        }
    } else {
        (void)feed.error().text();
    }

    if (auto v = parse_semver(bytes)) {
        const std::string text = v->text();
        auto again = parse_semver(text);
        // The text must equal the input byte for byte, so the parser may not accept a spelling
        // that it would write differently.
        if (!again || !(*again == *v) || text != bytes) std::abort();
        static const SemVer current = *parse_semver(APP_VERSION);
        const auto a = semver_precedence(*v, current);
        const auto b = semver_precedence(current, *v);
        // Swapping the operands must flip the order: if a is below 0, b must be above 0. A version
        // also ranks equal to itself.
        if ((a < 0) != (b > 0) || semver_precedence(*v, *v) != 0) std::abort();
    }
    return 0;
}
