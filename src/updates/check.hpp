#pragma once
// One update check: fetch the channel's feed, validate it, pick this platform's release,
// apply the channel and version rules and verify its signature.
#include <stop_token>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "common/task.hpp"
#include "common/result.hpp"
#include "platform/http.hpp"
#include "updates/feed.hpp"
#include "updates/version.hpp"

namespace velmoria::updates {

inline constexpr uint64_t FEED_SIZE_LIMIT = 65536;
inline constexpr uint64_t INSTALLER_SIZE_MAX = 536870912;
inline constexpr std::chrono::seconds FEED_TIMEOUT{12};
inline constexpr std::string_view NO_NATIVE_UPDATES_TEXT = "No native updates for this platform.";

// What a check runs against. The defaults are the build's own settings; tests pass theirs.
struct UpdateConfig {
    std::string base_url;         // no trailing slash
    std::string public_key_text;  // 64 hexadecimal digits, white space around allowed
    std::string current_version;
    std::string host_target;
};
// DOWNLOADS_BASE_URL, UPDATE_PUBLIC_KEY (both build settings), APP_VERSION, HOST_TARGET.
const UpdateConfig& default_update_config();

struct UpdateOffer {
    Release release;
    std::string file_name;
    std::string url;
};

struct NoUpdate {
    bool operator==(const NoUpdate&) const = default;
};

// An offer, no update, or a user text.
using UpdateOutcome = std::variant<UpdateOffer, NoUpdate, std::string>;

// "beta.json" when the version's pre-release is a beta one, else "latest.json".
std::string_view channel_feed_file(std::string_view version);

// The host of the downloads address, as the user texts name it.
std::string downloads_host(const UpdateConfig& config);
// "Could not reach {}. Try again later."
std::string reach_failed_text(const UpdateConfig& config);

// How http_get_ok hands the body on.
struct BodyTarget {
    platform::HttpSink sink;
    std::optional<uint64_t> limit;
    std::stop_token cancel;
};

// One GET whose final response must be status 200. The error text (reach_failed_text)
// when that fails before the body starts; otherwise the response, whose `error` tells
// how the body ended (None, LimitReached, Cancelled, SinkFailed, Receive, Timeout).
Result<platform::HttpResponse, std::string> http_get_ok(const UpdateConfig& config, const std::string& url,
                                                        std::chrono::seconds timeout, BodyTarget body);

UpdateOutcome run_update_check(const UpdateConfig& config = default_update_config());

// One check on an unnamed thread nobody waits for; its one message is dropped when nobody listens.
using UpdateCheckTask = DetachedTask<UpdateOutcome>;
Result<UpdateCheckTask, std::string> start_update_check_task(UpdateConfig config);

}  // namespace velmoria::updates
