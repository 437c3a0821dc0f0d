#pragma once
// An HTTP/1.1 server inside the test process, on 127.0.0.1 and a free port, for every
// test that downloads something. Nothing a test does with it leaves the machine.
//
//   test_support::HttpTestServer server;            // HttpTestServer server(Tls::On) for HTTPS
//   server.serve_folder(dir);                        // GET /a/b.zip -> dir/a/b.zip
//   server.add("/beta.json", feed_text);             // 200 with these bytes
//   server.add_status("/gone", 404);                 // a status with an empty body (204, 500, ...)
//   server.add_redirect("/old", "/new");             // 302 to a path of this server or any URL
//   server.add_short("/cut", body, 10);              // promises body.size(), sends 10 bytes, closes
//   server.add_overlong("/more", body, 10);          // promises 10 bytes, sends all of body
//   server.add_unsized("/nolen", body);              // no Content-Length: the end is the close
//   server.add_stall("/stall");                      // never answers, until the server stops
//   server.add_stall_body("/slow", body, 10);        // head and 10 bytes, then nothing more
//   server.add_trickle("/drip", body, 2);            // the body, 2 bytes every tenth of a second
//   server.url("/beta.json");                        // "http://127.0.0.1:PORT/beta.json"
//   server.hits("/beta.json");                       // requests seen for that path
//
// Routes added with add* win over the served folder; anything else is 404. Routes may be
// changed while the server runs. The destructor releases stalled requests and joins.
//
// HTTPS: Tls::On makes a self-signed certificate for 127.0.0.1 when the server starts;
// ca_file() is its PEM file. ScopedTestCa trusts it for the HTTP layer during a scope.
//
// Constructing a server also puts 127.0.0.1 and localhost into no_proxy / NO_PROXY, so a
// proxy set in the environment never sees a test's requests.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::test_support {

class HttpTestServer {
public:
    enum class Tls { Off, On };

    explicit HttpTestServer(Tls tls = Tls::Off);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const;
    // "http://127.0.0.1:PORT" (or https), without a trailing slash.
    std::string base_url() const;
    // base_url() + path; the path starts with "/".
    std::string url(std::string_view path) const;
    // The PEM certificate of an HTTPS server (empty path for plain HTTP).
    const std::filesystem::path& ca_file() const;

    void serve_folder(const std::filesystem::path& root);
    void add(const std::string& path, std::string body, std::string content_type = "application/octet-stream");
    void add_status(const std::string& path, int status);
    void add_redirect(const std::string& path, std::string location, int status = 302);
    void add_short(const std::string& path, std::string body, size_t sent_bytes);
    void add_overlong(const std::string& path, std::string body, size_t promised_bytes);
    void add_unsized(const std::string& path, std::string body);
    void add_stall(const std::string& path);
    void add_stall_body(const std::string& path, std::string body, size_t sent_bytes);
    void add_trickle(const std::string& path, std::string body, size_t bytes_per_tenth);
    void remove(const std::string& path);

    size_t hits(const std::string& path) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Trusts a certificate file in the HTTP layer for the scope (tests only).
class ScopedTestCa {
public:
    explicit ScopedTestCa(const std::filesystem::path& pem);
    ~ScopedTestCa();
    ScopedTestCa(const ScopedTestCa&) = delete;
    ScopedTestCa& operator=(const ScopedTestCa&) = delete;
};

}  // namespace velmoria::test_support
