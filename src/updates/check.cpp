#include "updates/check.hpp"

#include "common/text.hpp"
#include "updates/semver.hpp"

namespace velmoria::updates {

std::string_view channel_feed_file(std::string_view version) {
    auto v = parse_semver(version);
    return v && is_beta_prerelease(v->pre_text()) ? "beta.json" : "latest.json";
}

std::string downloads_host(const UpdateConfig& config) { return platform::url_host(config.base_url); }

std::string reach_failed_text(const UpdateConfig& config) {
    return "Could not reach " + downloads_host(config) + ". Try again later.";
}

Result<platform::HttpResponse, std::string> http_get_ok(const UpdateConfig& config, const std::string& url,
                                                        std::chrono::seconds timeout, BodyTarget body) {
    platform::HttpRequest req;
    req.url = url;
    req.user_agent = user_agent();
    req.timeout = timeout;
    req.required_status = 200;
    req.max_bytes = body.limit;
    req.cancel = body.cancel;
    req.on_body = std::move(body.sink);
    platform::HttpResponse res = platform::http_request(req);
    if (!res.body_started && res.error != platform::HttpErrorKind::Cancelled) return make_err(reach_failed_text(config));
    return res;
}

UpdateOutcome run_update_check(const UpdateConfig& config) {
    const std::string verify_failed(VERIFY_FAILED_TEXT);
    // A build that cannot read its own version cannot compare it with a release.
    if (!parse_semver(config.current_version)) return verify_failed;
    // The body through a limit one past the largest feed, so an oversized one shows.
    std::string body;
    auto got = http_get_ok(config, config.base_url + "/" + std::string(channel_feed_file(config.current_version)),
                           FEED_TIMEOUT,
                           {[&](const char* p, size_t n) {
                                body.append(p, n);
                                return true;
                            },
                            FEED_SIZE_LIMIT + 1, {}});
    if (!got) return got.error();
    if (got->error != platform::HttpErrorKind::None && got->error != platform::HttpErrorKind::LimitReached)
        return reach_failed_text(config);
    if (body.size() > FEED_SIZE_LIMIT) return verify_failed;
    // Only the schema this build knows.
    auto feed = parse_feed(body);
    if (!feed || feed->schema != 1) return verify_failed;
    // A host with no native installer is told so, whatever the feed holds.
    const auto kind = installer_kind_for(config.host_target);
    if (!kind) return std::string(NO_NATIVE_UPDATES_TEXT);
    const auto it = feed->builds.find(config.host_target);
    if (it == feed->builds.end()) return NoUpdate{};
    const Release& release = it->second;
    const auto version = parse_semver(release.version);
    const auto current = parse_semver(config.current_version);
    if (!version || !current) return verify_failed;
    // The rules come before the comparison, so an old release that breaks one is an error.
    const bool release_beta = is_beta_prerelease(version->pre_text());
    if (release_beta != is_beta_prerelease(current->pre_text())) return verify_failed;
    if (!version->pre.empty() && !release_beta) return verify_failed;
    if (!version->build.empty()) return verify_failed;
    if (release.size < 1 || release.size > INSTALLER_SIZE_MAX) return verify_failed;
    if (semver_precedence(*version, *current) != std::strong_ordering::greater) return NoUpdate{};
    // What is signed: the file name, size and digest together.
    const std::string file_name = release_file_name(version->text(), config.host_target, *kind);
    const std::string message = signed_release_message(file_name, release.size, release.sha256);
    // A format check only: the download is checked against the digest later.
    if (auto digest = decode_hex32(release.sha256); !digest) return digest.error();
    // A key this build cannot read is its own fault, not the feed's.
    auto key = decode_hex32(trim_ws(config.public_key_text));
    if (!key) return "This build needs a new installer from " + downloads_host(config) + ".";
    auto signature = decode_hex64(release.signature);
    if (!signature) return signature.error();
    if (!verify_ed25519(*key, *signature, message)) return verify_failed;
    return UpdateOffer{release, file_name, config.base_url + "/" + config.host_target + "/" + file_name};
}

Result<UpdateCheckTask, std::string> start_update_check_task(UpdateConfig config) {
    return UpdateCheckTask::start("", [config = std::move(config)] { return run_update_check(config); });
}

}  // namespace velmoria::updates
