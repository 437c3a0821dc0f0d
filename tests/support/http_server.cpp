/*
 * Runs a small HTTP or HTTPS server on the loopback address that can answer properly or misbehave
 * on purpose: cut bodies, wrong lengths, stalls and slow sending. A test registers a behaviour for
 * a path; each request is counted, copies its route under a mutex and is answered from that copy
 * on a server thread. Paths without a route may fall back to a folder on disk, and otherwise get
 * 404. Stalled answers wait on a condition variable that the destructor signals, so shutting down
 * does not hang on them. For HTTPS a fresh certificate is made, which clients can be told to trust
 * through its PEM file.
 */
#include "support/http_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/http.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::test_support {
namespace {

void add_loopback_to_no_proxy() {
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* old = std::getenv(name);
        std::string value = old ? old : "";
        if (value.find("127.0.0.1") != std::string::npos) continue;
        if (!value.empty()) value += ",";
        value += "127.0.0.1,localhost";
        ::setenv(name, value.c_str(), 1);
    }
}

enum class Kind { Body, Status, Redirect, Short, Overlong, Unsized, Stall, StallBody, Trickle };

// One registered answer; which fields count depends on `kind`. The defaults describe a plain 200
// with a body, which is also how files from the folder are sent.
struct Route {
    Kind kind = Kind::Body;
    std::string body;
    std::string content_type = "application/octet-stream";
    int status = 200;
    std::string location;
    size_t count = 0;  // bytes sent (Short, StallBody), promised (Overlong) or sent per tenth of a second (Trickle)
};

// Owns both objects. The free functions accept null, so a throw halfway through make_certificate()
// still cleans up what exists.
struct KeyAndCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~KeyAndCert() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

void add_ext(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject, as it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension failed");
    // Stores a copy at the end of the list, so the original is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 that is its own authority.
void make_certificate(KeyAndCert& kc) {
    kc.key = EVP_EC_gen("P-256");
    if (!kc.key) throw std::runtime_error("key generation failed");
    kc.cert = X509_new();
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(kc.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(kc.cert), 1);
    // Valid from an hour ago, so a small clock difference does no harm, until seven days from now
    // (604800 seconds).
    X509_gmtime_adj(X509_getm_notBefore(kc.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(kc.cert), 7 * 24 * 3600);
    X509_set_pubkey(kc.cert, kc.key);
    // Points into the certificate, so the entry added next changes the subject itself. It has to
    // be there before the name is copied as the issuer.
    X509_NAME* name = X509_get_subject_name(kc.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(kc.cert, name);
    // CA:TRUE and keyCertSign let a client accept this certificate as the authority that signed
    // it.
    add_ext(kc.cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(kc.cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // Clients check the host against these names; the bare address needs the IP entry.
    add_ext(kc.cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // "hash" is computed from the public key, which must therefore be set already.
    add_ext(kc.cert, NID_subject_key_identifier, "hash");
    // Comes last because the signature covers everything set above. The result is the signature's
    // size, 0 on failure.
    if (X509_sign(kc.cert, kc.key, EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");
}

void write_pem(const std::filesystem::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    PEM_write_X509(f, cert);
    std::fclose(f);
}

}  // namespace

// `mutex` guards stopping, routes, folder and hits, which the test's thread and the server's
// threads share. The other members are set up before the server thread starts, except the atomic
// listen_ended.
struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;
    // Set when listening returns, so the constructor's wait also ends if the server never gets to
    // run.
    std::atomic<bool> listen_ended{false};
    std::unique_ptr<TempDir> cert_dir;
    std::filesystem::path ca_file;

    mutable std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    std::map<std::string, Route> routes;
    std::optional<std::filesystem::path> folder;
    std::map<std::string, size_t> hits;

    void wait_for_stop() {
        std::unique_lock lock(mutex);
        // The condition covers spurious wake-ups and a stop that was signalled before the wait
        // began.
        released.wait(lock, [&] { return stopping; });
    }

    // Picks the answer for one request. The lock is held just for the lookup: stalling kinds lock
    // the same mutex again, and other requests must go on meanwhile.
    void handle(const httplib::Request& req, httplib::Response& res) {
        Route route;
        bool found = false;
        std::optional<std::filesystem::path> root;
        {
            std::lock_guard lock(mutex);
            // Counted before the lookup, so requests that end in 404 or stall are included.
            ++hits[req.path];
            auto it = routes.find(req.path);
            if (it != routes.end()) {
                route = it->second;
                found = true;
            }
            root = folder;
        }
        if (!found && root) {
            // Drops the leading slash: "/sub/a.bin" becomes "sub/a.bin". Joining an absolute path
            // would replace the root instead of extending it.
            const std::filesystem::path rel = std::filesystem::path(req.path).relative_path();
            bool escapes = false;
            // Compares whole components, so "a..b" is an ordinary name while "../a" leads to the
            // 404.
            for (const auto& part : rel)
                if (part == "..") escapes = true;
            const auto file = *root / rel;
            std::error_code ec;
            // The overload with an error code returns false on failure instead of throwing inside
            // the handler.
            if (!escapes && std::filesystem::is_regular_file(file, ec)) {
                std::ifstream in(file, std::ios::binary);
                route.body.assign(std::istreambuf_iterator<char>(in), {});
                found = true;
            }
        }
        if (!found) {
            res.status = 404;
            return;
        }
        // The content providers below run after this function has returned, so each holds a share
        // of the body to keep it alive.
        auto shared = std::make_shared<std::string>(std::move(route.body));
        switch (route.kind) {
        case Kind::Body:
            res.status = 200;
            res.set_content(*shared, route.content_type.c_str());
            return;
        case Kind::Status:
            res.status = route.status;
            return;
        case Kind::Redirect:
            res.set_redirect(route.location, route.status);
            return;
        case Kind::Short:
            res.status = 200;
            // Announces the full size but sends less. With a body of 1000 bytes and a count of
            // 400, the client is promised 1000 and the connection ends after 400.
            res.set_content_provider(shared->size(), route.content_type,
                                     [shared, n = route.count](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(shared->data(), std::min(n, shared->size()));
                                         return false;  // close the connection early
                                     });
            return;
        case Kind::Overlong:
            res.status = 200;
            // Announces more than there is. With 10 bytes and a promise of 20, the first call
            // sends all 10; the second comes with offset 10 and returns false, which ends the
            // connection.
            res.set_content_provider(route.count, route.content_type,
                                     [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) sink.write(shared->data(), shared->size());
                                         return offset == 0;
                                     });
            return;
        case Kind::Unsized:
            res.status = 200;
            // Gives no length up front, so the client learns the size only when the response ends.
            res.set_content_provider(route.content_type, [shared](size_t offset, httplib::DataSink& sink) {
                if (offset < shared->size()) sink.write(shared->data() + offset, shared->size() - offset);
                sink.done();
                return true;
            });
            return;
        case Kind::Stall:
            // Not even the status line goes out until the server stops, so a client sees an
            // accepted connection without an answer.
            wait_for_stop();
            res.status = 503;
            return;
        case Kind::StallBody:
            res.status = 200;
            res.set_content_provider(shared->size(), route.content_type,
                                     [this, shared, n = route.count](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(shared->data(), std::min(n, shared->size()));
                                         // The first bytes are out; the rest never follows, and
                                         // the connection stays open until shutdown.
                                         wait_for_stop();
                                         return false;
                                     });
            return;
        case Kind::Trickle:
            res.status = 200;
            res.set_content_provider(shared->size(), route.content_type,
                                     [this, shared, n = route.count](size_t offset, size_t, httplib::DataSink& sink) {
                                         // Waits before each piece, the first included, and gives
                                         // up at once on shutdown. A body of 1000 bytes at 300 per
                                         // step goes out as 300, 300, 300 and 100, in about 0.4
                                         // seconds.
                                         if (stop_within(100)) return false;
                                         return sink.write(shared->data() + offset, std::min(n, shared->size() - offset));
                                     });
            return;
        }
    }

    // Waits up to `ms`; true when the server is stopping.
    bool stop_within(int ms) {
        std::unique_lock lock(mutex);
        return released.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
    }

    // Replaces an earlier route for the path. Requests already under way keep the copy they took.
    void set(const std::string& path, Route r) {
        std::lock_guard lock(mutex);
        routes[path] = std::move(r);
    }
    void set_counted(const std::string& path, Kind kind, std::string body, size_t count) {
        Route r;
        r.kind = kind;
        r.body = std::move(body);
        r.count = count;
        set(path, std::move(r));
    }
};

HttpTestServer::HttpTestServer(Tls tls) : impl_(std::make_unique<Impl>()) {
    add_loopback_to_no_proxy();
    impl_->tls = tls == Tls::On;
    if (impl_->tls) {
        KeyAndCert kc;
        make_certificate(kc);
        impl_->cert_dir = std::make_unique<TempDir>("velmoria-test-tls");
        impl_->ca_file = impl_->cert_dir->path() / "ca.pem";
        write_pem(impl_->ca_file, kc.cert);
        // OpenSSL takes its own references to key and certificate, so `kc` may free its own at the
        // end of this block.
        impl_->server = std::make_unique<httplib::SSLServer>(kc.cert, kc.key);
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    if (!impl_->server->is_valid()) throw std::runtime_error("test server could not be set up");
    // One request per connection, so no idle connection is left for shutdown to wait on.
    impl_->server->set_keep_alive_max_count(1);
    impl_->server->set_read_timeout(2, 0);
    impl_->server->set_write_timeout(2, 0);
    // The pattern matches any path, so handle() alone decides. The raw pointer stays valid because
    // the destructor joins the thread before the Impl is freed.
    impl_->server->Get(".*", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    });
    // The system picks a free port, so servers in parallel tests do not collide. Binding happens
    // before the thread starts, so the port is known when the constructor returns.
    impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("test server could not bind 127.0.0.1");
    impl_->thread = std::thread([impl = impl_.get()] {
        impl->server->listen_after_bind();
        impl->listen_ended = true;
    });
    // stop() only reaches a server that is already listening.
    while (!impl_->server->is_running() && !impl_->listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: stalled handlers are released first, since listening does not return while
// they run and join() would then wait forever. The flag is set under the mutex so that a handler
// about to wait cannot miss it.
HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpTestServer::port() const { return impl_->port; }

std::string HttpTestServer::base_url() const {
    // Uses the address and not a host name, matching where the server is bound.
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

// `path` is appended as it is and must start with a slash.
std::string HttpTestServer::url(std::string_view path) const { return base_url() + std::string(path); }

const std::filesystem::path& HttpTestServer::ca_file() const { return impl_->ca_file; }

// Files are looked up on each request, so later changes in the folder show. A route for the same
// path wins.
void HttpTestServer::serve_folder(const std::filesystem::path& root) {
    std::lock_guard lock(impl_->mutex);
    impl_->folder = root;
}

void HttpTestServer::add(const std::string& path, std::string body, std::string content_type) {
    Route r;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    impl_->set(path, std::move(r));
}

void HttpTestServer::add_status(const std::string& path, int status) {
    Route r;
    r.kind = Kind::Status;
    r.status = status;
    impl_->set(path, std::move(r));
}

// `location` goes into the header unchanged.
void HttpTestServer::add_redirect(const std::string& path, std::string location, int status) {
    Route r;
    r.kind = Kind::Redirect;
    r.location = std::move(location);
    r.status = status;
    impl_->set(path, std::move(r));
}

void HttpTestServer::add_short(const std::string& path, std::string body, size_t sent_bytes) {
    impl_->set_counted(path, Kind::Short, std::move(body), sent_bytes);
}

void HttpTestServer::add_overlong(const std::string& path, std::string body, size_t promised_bytes) {
    impl_->set_counted(path, Kind::Overlong, std::move(body), promised_bytes);
}

void HttpTestServer::add_unsized(const std::string& path, std::string body) {
    Route r;
    r.kind = Kind::Unsized;
    r.body = std::move(body);
    impl_->set(path, std::move(r));
}

void HttpTestServer::add_stall(const std::string& path) {
    Route r;
    r.kind = Kind::Stall;
    impl_->set(path, std::move(r));
}

void HttpTestServer::add_stall_body(const std::string& path, std::string body, size_t sent_bytes) {
    impl_->set_counted(path, Kind::StallBody, std::move(body), sent_bytes);
}

void HttpTestServer::add_trickle(const std::string& path, std::string body, size_t bytes_per_tenth) {
    impl_->set_counted(path, Kind::Trickle, std::move(body), bytes_per_tenth);
}

// Afterwards the path falls back to the folder, if one is served, or to 404. Its hit count stays.
void HttpTestServer::remove(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.erase(path);
}

size_t HttpTestServer::hits(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    // Looks up without inserting; a path never requested gives 0.
    auto it = impl_->hits.find(path);
    return it == impl_->hits.end() ? 0 : it->second;
}

ScopedTestCa::ScopedTestCa(const std::filesystem::path& pem) { platform::set_http_test_ca_file(pem); }
// Clears the setting instead of restoring an earlier one, so the lifetimes of two such objects
// should not overlap.
ScopedTestCa::~ScopedTestCa() { platform::set_http_test_ca_file(std::nullopt); }

}  // namespace velmoria::test_support
