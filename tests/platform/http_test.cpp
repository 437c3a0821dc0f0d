/*
 * Checks the HTTP client against small local servers that can answer normally, redirect, stall, or
 * send more or less than they promised. The fetch() helpers collect the body and the time taken,
 * and the tests compare these with the error kind, status and byte counts in the response. Tests
 * that need a sink of their own call http_request directly. Time limits are checked with wide
 * upper bounds, so that a slow machine passes and a hang does not. The TLS tests work only while
 * the server's test certificate authority is in force.
 */
#include "platform/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/http_server.hpp"
#include "support/temp_dir.hpp"
#include "updates/version.hpp"

namespace velmoria::platform {
namespace {

using namespace std::chrono_literals;
using test_support::HttpTestServer;

struct Fetched {
    HttpResponse res;
    std::string body;
    std::chrono::steady_clock::duration took{};
};

// Takes the request by value and replaces its sink, so the caller's copy is unchanged and can be
// sent again. The sink writes into a local result, which works because http_request returns only
// when the transfer is over.
Fetched fetch(HttpRequest req) {
    Fetched f;
    req.on_body = [&](const char* p, size_t n) {
        f.body.append(p, n);
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    f.res = http_request(req);
    f.took = std::chrono::steady_clock::now() - start;
    return f;
}

Fetched fetch(const std::string& url) {
    HttpRequest req;
    req.url = url;
    // An overall limit, so that a server that never answers fails the test instead of holding it.
    req.timeout = 10s;
    return fetch(req);
}

TEST(Http, ServesBodyAndFolder) {
    test_support::TempDir dir;
    test_support::write_file(dir / "cores/a.zip", "zip bytes");
    HttpTestServer server;
    server.serve_folder(dir.path());
    server.add("/feed.json", "{}");

    auto f = fetch(server.url("/feed.json"));
    EXPECT_TRUE(f.res.ok()) << f.res.message;
    EXPECT_EQ(f.res.status, 200);
    EXPECT_EQ(f.body, "{}");
    EXPECT_EQ(f.res.content_length, 2u);

    f = fetch(server.url("/cores/a.zip"));
    EXPECT_TRUE(f.res.ok());
    EXPECT_EQ(f.body, "zip bytes");
    EXPECT_EQ(server.hits("/cores/a.zip"), 1u);

    // A path that climbs out of the served folder must not bring back a file.
    f = fetch(server.url("/cores/../../etc/passwd"));
    EXPECT_FALSE(f.res.ok());
}

// The status is that of the last response received, so a followed redirect reports its target's
// 404, while a redirect that is not followed keeps its own 302. A required status of 0 names no
// particular one: 204 passes with 0 and fails when 200 is required, and 404 fails either way.
TEST(Http, StatusesAndRedirects) {
    HttpTestServer server;
    server.add("/ok", "fine");
    server.add_status("/404", 404);
    server.add_status("/204", 204);
    server.add_status("/500", 500);
    server.add_redirect("/to-ok", "/ok");
    server.add_redirect("/to-404", "/404");
    server.add_redirect("/loop", "/loop");
    server.add_redirect("/to-file", "file:///etc/hostname");

    struct Case {
        const char* path;
        long required;
        HttpErrorKind error;
        long status;
        const char* body;
    } cases[] = {
        {"/ok", 200, HttpErrorKind::None, 200, "fine"},
        {"/404", 0, HttpErrorKind::Status, 404, ""},
        {"/500", 0, HttpErrorKind::Status, 500, ""},
        {"/204", 0, HttpErrorKind::None, 204, ""},
        {"/204", 200, HttpErrorKind::Status, 204, ""},
        {"/to-ok", 200, HttpErrorKind::None, 200, "fine"},
        {"/to-404", 200, HttpErrorKind::Status, 404, ""},
        {"/loop", 0, HttpErrorKind::Redirect, 302, ""},
        {"/to-file", 0, HttpErrorKind::Redirect, 302, ""},
        {"/missing", 0, HttpErrorKind::Status, 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest req;
        req.url = server.url(c.path);
        req.timeout = 10s;
        req.required_status = c.required;
        auto f = fetch(req);
        EXPECT_EQ(f.res.error, c.error) << f.res.message;
        EXPECT_EQ(f.res.status, c.status);
        EXPECT_EQ(f.body, c.body);
    }
    EXPECT_EQ(server.hits("/loop"), 11u);  // the first request and ten redirects
}

TEST(Http, RefusesOtherSchemesAndBadAddresses) {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "not a url", ""}) {
        SCOPED_TRACE(url);
        auto f = fetch(std::string(url));
        EXPECT_EQ(f.res.error, HttpErrorKind::InvalidUrl);
        EXPECT_TRUE(f.body.empty());
    }
}

// The inner block ends the server first, so the address is well formed but nothing listens on its
// port any more.
TEST(Http, RefusedConnection) {
    std::string url;
    {
        HttpTestServer gone;
        url = gone.url("/x");
    }
    auto f = fetch(url);
    EXPECT_EQ(f.res.error, HttpErrorKind::Connect) << f.res.message;
    EXPECT_FALSE(f.res.body_started);
}

// A limit equal to the size is no error: 100 of 100 bytes pass. With 99, the sink gets exactly 99
// bytes before the failure, so what arrived below the limit is handed over and counted. An unsized
// body is cut off by counting alone. A body longer than its announced length ends cleanly at 10
// bytes, while one that breaks off at 40 is a receive error that keeps those 40.
TEST(Http, ByteLimitAndLengths) {
    HttpTestServer server;
    const std::string body(100, 'x');
    server.add("/sized", body);
    server.add_unsized("/unsized", body);
    server.add_overlong("/overlong", body, 10);
    server.add_short("/short", body, 40);

    struct Case {
        const char* path;
        std::optional<uint64_t> limit;
        HttpErrorKind error;
        size_t received;
    } cases[] = {
        {"/sized", 100, HttpErrorKind::None, 100},
        {"/sized", 99, HttpErrorKind::LimitReached, 99},
        {"/sized", 0, HttpErrorKind::LimitReached, 0},
        {"/unsized", std::nullopt, HttpErrorKind::None, 100},
        {"/unsized", 101, HttpErrorKind::None, 100},
        {"/unsized", 50, HttpErrorKind::LimitReached, 50},
        {"/overlong", std::nullopt, HttpErrorKind::None, 10},
        {"/short", std::nullopt, HttpErrorKind::Receive, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest req;
        req.url = server.url(c.path);
        req.timeout = 10s;
        req.max_bytes = c.limit;
        auto f = fetch(req);
        EXPECT_EQ(f.res.error, c.error) << f.res.message;
        EXPECT_EQ(f.res.bytes_received, c.received);
        EXPECT_EQ(f.body.size(), c.received);
        // Holds for a limit of 0 as well, so a started body does not mean that the sink was given
        // any bytes.
        EXPECT_TRUE(f.res.body_started);
    }
}

// A sink can refuse by returning false or by throwing. Both end as the same error kind, and the
// exception does not leave http_request.
TEST(Http, SinkRefusal) {
    HttpTestServer server;
    server.add("/x", "abc");
    HttpRequest req;
    req.url = server.url("/x");
    req.on_body = [](const char*, size_t) { return false; };
    EXPECT_EQ(http_request(req).error, HttpErrorKind::SinkFailed);
    req.on_body = [](const char*, size_t) -> bool { throw std::runtime_error("disk"); };
    EXPECT_EQ(http_request(req).error, HttpErrorKind::SinkFailed);
}

TEST(Http, StalledFirstResponseEndsWithinItsLimit) {
    HttpTestServer server;
    server.add_stall("/stall");
    HttpRequest req;
    req.url = server.url("/stall");
    // Covers the wait for the first response only, so a long download is not cut short by it.
    req.first_response_timeout = 500ms;  // no overall limit at all
    auto f = fetch(req);
    EXPECT_EQ(f.res.error, HttpErrorKind::Timeout) << f.res.message;
    EXPECT_FALSE(f.res.body_started);
    // A little under the 500 ms limit to allow for timer rounding. It shows that the request
    // really waited and did not fail at once.
    EXPECT_GE(f.took, 400ms);
    EXPECT_LT(f.took, 5s);

    // The server a redirect leads to gets the same limit.
    server.add_redirect("/to-stall", "/stall");
    // The request keeps its 500 ms limit and only the address changes.
    req.url = server.url("/to-stall");
    f = fetch(req);
    EXPECT_EQ(f.res.error, HttpErrorKind::Timeout) << f.res.message;
    EXPECT_LT(f.took, 5s);
}

// A response head the client will not hold: the text says so, not "Out of memory".
TEST(Http, OversizedResponseHeadSaysWhatHappened) {
    HttpTestServer server;
    // The Location header alone is 1,048,577 bytes: the slash and 2^20 letters.
    server.add_redirect("/huge", "/" + std::string(1u << 20, 'a'));
    auto f = fetch(server.url("/huge"));
    EXPECT_EQ(f.res.error, HttpErrorKind::Other);
    EXPECT_EQ(f.res.message, "the server sent a response header that is too large");
}

// The server sends 1 byte of 1000 and then goes quiet. This is a timeout like the stalled response
// above, but the body has started and the byte that came stays with the caller.
TEST(Http, LowSpeedBodyEnds) {
    HttpTestServer server;
    server.add_stall_body("/slow", std::string(1000, 'y'), 1);
    HttpRequest req;
    req.url = server.url("/slow");
    req.low_speed_time = 1s;  // 60 s in real use
    auto f = fetch(req);
    EXPECT_EQ(f.res.error, HttpErrorKind::Timeout) << f.res.message;
    EXPECT_TRUE(f.res.body_started);
    EXPECT_EQ(f.body.size(), 1u);
    EXPECT_LT(f.took, 6s);
}

// Cancels from inside the sink, while the server still holds back 990 of the 1000 bytes. The
// request must end because of the token, not because data or a time limit arrives.
TEST(Http, CancelDuringBodyEndsPromptly) {
    HttpTestServer server;
    server.add_stall_body("/slow", std::string(1000, 'y'), 10);
    std::stop_source cancel;
    HttpRequest req;
    req.url = server.url("/slow");
    req.cancel = cancel.get_token();
    std::string body;
    req.on_body = [&](const char* p, size_t n) {
        body.append(p, n);
        cancel.request_stop();  // the first block arrived: now stop
        // Accepts the block, so that the result is Cancelled; returning false would make it a sink
        // failure.
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    auto res = http_request(req);
    EXPECT_EQ(res.error, HttpErrorKind::Cancelled) << res.message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(body.size(), 10u);

    // A cancel set before the request starts sends nothing to the sink.
    body.clear();
    // A stop request cannot be taken back, so the same token is already stopped when this second
    // call begins.
    res = http_request(req);
    EXPECT_EQ(res.error, HttpErrorKind::Cancelled);
    EXPECT_TRUE(body.empty());
}

// The same address is fetched twice, and only the trusted authority changes in between. The
// failing fetch has to come first, since the authority stays in force to the end of the test.
TEST(Http, HttpsNeedsTheTrustedCertificate) {
    HttpTestServer server(HttpTestServer::Tls::On);
    server.add("/feed.json", "secure");
    // A search limited to position 0, which asks whether the address starts with https.
    EXPECT_EQ(server.base_url().rfind("https://", 0), 0u);

    auto f = fetch(server.url("/feed.json"));
    EXPECT_EQ(f.res.error, HttpErrorKind::Tls) << f.res.message;
    EXPECT_TRUE(f.body.empty());

    test_support::ScopedTestCa ca(server.ca_file());
    f = fetch(server.url("/feed.json"));
    EXPECT_TRUE(f.res.ok()) << f.res.message;
    EXPECT_EQ(f.body, "secure");
}

TEST(Http, HttpsNeverRedirectsToPlainHttp) {
    HttpTestServer plain;
    plain.add("/x", "plain");
    HttpTestServer server(HttpTestServer::Tls::On);
    server.add_redirect("/down", plain.url("/x"));
    // Needed for the refusal too: without it the first request would fail on the certificate and
    // never reach the redirect.
    test_support::ScopedTestCa ca(server.ca_file());
    auto f = fetch(server.url("/down"));
    EXPECT_EQ(f.res.error, HttpErrorKind::Redirect) << f.res.message;
    // The plain server was not even asked, so the refusal comes before the request and not after
    // an answer.
    EXPECT_EQ(plain.hits("/x"), 0u);

    // Plain http may move up to https.
    plain.add_redirect("/up", server.url("/ok"));
    server.add("/ok", "up");
    f = fetch(plain.url("/up"));
    EXPECT_TRUE(f.res.ok()) << f.res.message;
    EXPECT_EQ(f.body, "up");
}

// Gives the bare host: the port is dropped, and so are the brackets around an IPv6 address. Text
// that is no URL gives an empty host, not an error.
TEST(Http, UrlHost) {
    EXPECT_EQ(url_host("https://downloads.velmoria.invalid/downloads"), "downloads.velmoria.invalid");
    EXPECT_EQ(url_host("http://127.0.0.1:8080/x"), "127.0.0.1");
    EXPECT_EQ(url_host("http://[::1]:80/"), "::1");
    EXPECT_EQ(url_host("nonsense"), "");
    // Compared as a whole, so a change to the version in this text has to be made here too.
    EXPECT_EQ(updates::user_agent(), "Velmoria/0.1.0-beta.8");
}

}  // namespace
}  // namespace velmoria::platform
