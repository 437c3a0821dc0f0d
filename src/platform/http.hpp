#pragma once
// The program's one HTTP(S) client, over libcurl's easy interface. Core downloads, cover
// art, the update feed and the update file all go through http_request.
//
//   platform::HttpRequest req;
//   req.url = url;
//   req.timeout = std::chrono::seconds(12);       // whole request; 0 = unbounded
//   req.max_bytes = 65537;                         // the sink sees at most this much
//   req.cancel = stop_token;                       // read in the transfer callbacks
//   req.on_body = [&](const char* p, size_t n) { body.append(p, n); return true; };
//   platform::HttpResponse res = platform::http_request(req);
//   if (!res.ok()) ... res.error, res.message, res.body_started ...
//
// Always on: TLS peer and host verification, at most 10 redirects and only to http or
// https (never from https down to http), the proxy from the environment, gzip bodies. A server that never answers ends the request after
// `first_response_timeout`; one that sends under `low_speed_bytes` per second for
// `low_speed_time` ends it too, so no thread waits forever. Nothing here throws.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::platform {

enum class HttpErrorKind : uint8_t {
    None,          // the whole body arrived
    InvalidUrl,    // not an http or https address
    Connect,       // name lookup or connection failed, or nothing came back
    Tls,           // handshake or certificate check failed
    Timeout,       // overall, connect, first-response or low-speed limit
    Status,        // the final response's status was not accepted (see `status`)
    Redirect,      // too many redirects, or one to a refused scheme
    LimitReached,  // `max_bytes` went to the sink and more was coming; the rest was not read
    Cancelled,     // the stop request was seen
    SinkFailed,    // the body sink refused a block
    Receive,       // the connection broke while the body arrived (a short body included)
    Other,
};

std::string_view http_error_kind_name(HttpErrorKind kind);

// Called per block of the body as it arrives; false stops the transfer (SinkFailed).
using HttpSink = std::function<bool(const char* data, size_t size)>;

struct HttpRequest {
    std::string url;
    std::chrono::milliseconds timeout{0};  // the whole request; 0 = unbounded
    std::chrono::milliseconds connect_timeout{15000};
    std::chrono::milliseconds first_response_timeout{30000};  // until the first response head; 0 = none
    // Slower than this many bytes per second for `low_speed_time` is a Timeout.
    uint32_t low_speed_bytes = 1;
    std::chrono::seconds low_speed_time{60};
    std::optional<uint64_t> max_bytes;  // body bytes handed to the sink at most
    std::stop_token cancel;  // a stop request ends the transfer (Cancelled)
    long required_status = 0;  // 0 accepts any 2xx; otherwise exactly this status
    std::string user_agent;            // sent when not empty (the program's own is updates::user_agent())
    std::vector<std::string> headers;  // extra request headers, "Name: value"
    HttpSink on_body;                  // may be empty: the body is then dropped
};

struct HttpResponse {
    HttpErrorKind error = HttpErrorKind::None;
    std::string message;        // the client's text for the failure, empty on success
    long status = 0;            // of the last response head, 0 when none arrived
    bool body_started = false;  // the final head was accepted; a later failure is one of the body
    uint64_t bytes_received = 0;  // body bytes handed to the sink
    std::optional<uint64_t> content_length;
    std::string final_url;
    bool ok() const { return error == HttpErrorKind::None; }
};

HttpResponse http_request(const HttpRequest& request);

// The host name of an address ("" when it has none or does not parse), without brackets.
std::string url_host(std::string_view url);

// For tests only: also trust the certificates of this PEM file. Verification stays on.
void set_http_test_ca_file(std::optional<std::filesystem::path> file);

}  // namespace velmoria::platform
