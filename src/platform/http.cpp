/*
 * Performs one blocking HTTP or HTTPS request through libcurl and passes the body to the request's
 * sink piece by piece. http_request checks the address, sets up a curl handle and runs it;
 * on_header, on_body and on_progress share one Transfer on its stack. on_header must accept a
 * response before on_body lets data through. A callback that aborts first records why, and
 * http_request reports that reason ahead of curl's own code. Requests share only the extra CA file
 * setting, which a mutex guards.
 */
#include "platform/http.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "common/text.hpp"

namespace velmoria::platform {
namespace {

std::mutex g_test_ca_mutex;
std::optional<std::filesystem::path> g_test_ca_file;

// Threads making their first request together wait here until the one initialization is done.
void ensure_curl_global() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the URL handle on every return path. `h` is null when curl cannot allocate it, so callers
// test it before use.
struct CurlUrl {
    CURLU* h = curl_url();
    ~CurlUrl() { curl_url_cleanup(h); }
    std::optional<std::string> part(CURLUPart which) const {
        char* out = nullptr;
        if (curl_url_get(h, which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
        // The text belongs to curl: copy it, then release it with curl_free.
        std::string text(out);
        curl_free(out);
        return text;
    }
};

std::optional<std::string> url_scheme(const std::string& url) {
    CurlUrl u;
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = u.part(CURLUPART_SCHEME);
    if (!scheme) return std::nullopt;
    return ascii_lower(*scheme);
}

// Everything the callbacks share with the request; they run on the calling thread.
struct Transfer {
    const HttpRequest* req = nullptr;
    CURL* curl = nullptr;
    // Start of the wait for the current server's first response; on_header sets it anew at each
    // redirect.
    std::chrono::steady_clock::time_point started;
    bool got_head = false;     // a status line of any response arrived
    // True from a status line to the blank line that ends its head.
    bool in_head = false;
    bool saw_location = false;
    // Set once a complete head with an accepted status has arrived, even if no body byte follows.
    bool body_started = false;
    uint64_t received = 0;
    HttpErrorKind reason = HttpErrorKind::None;  // why a callback stopped the transfer
    std::string reason_text;
    // Stays 0 unless on_header turned the response down for its status.
    long refused_status = 0;

    bool cancelled() const { return req->cancel.stop_requested(); }
    // The first reason wins; a later callback cannot overwrite the cause of the abort.
    void stop(HttpErrorKind kind, std::string text) {
        if (reason == HttpErrorKind::None) {
            reason = kind;
            reason_text = std::move(text);
        }
    }
    // A required status replaces the 2xx range: when 206 is required, a 200 is refused.
    bool status_accepted(long code) const {
        if (req->required_status != 0) return code == req->required_status;
        return code >= 200 && code < 300;
    }
};

// curl passes one whole header line per call, not null-terminated. Returning anything but `n`
// aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    // One request can bring several heads (interim, redirect, final), so each status line resets
    // what was learned from the previous one.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        t->got_head = true;
        t->in_head = true;
        t->saw_location = false;
        return n;
    }
    if (!t->in_head) return n;  // trailers of a chunked body
    if (line.size() >= 9 && iequals_ascii(line.substr(0, 9), "location:")) {
        t->saw_location = true;
        return n;
    }
    // The blank line completes the head; only now is it known whether a Location came with the
    // status.
    if (line == "\r\n" || line == "\n") {
        t->in_head = false;
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        // The real head is still to come: after a 100, the next "HTTP/" line starts over with the
        // 200.
        if (code < 200) return n;  // 1xx interim
        // A 3xx without Location is not followed, so a 304 goes on to the status check below.
        if (code >= 300 && code < 400 && t->saw_location) {
            // A hop curl follows: the next server gets its own first-response limit.
            t->got_head = false;
            t->started = std::chrono::steady_clock::now();
            return n;
        }
        // Refusing here, before any body data, keeps an error page out of the caller's sink.
        if (!t->status_accepted(code)) {
            t->refused_status = code;
            t->stop(HttpErrorKind::Status, "HTTP status " + std::to_string(code));
            return 0;
        }
        t->body_started = true;
    }
    return n;
}

// As in on_header, a return other than `n` aborts, so each refusal records its reason before
// returning 0.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->cancelled()) {
        t->stop(HttpErrorKind::Cancelled, "cancelled");
        return 0;
    }
    if (!t->body_started) {
        // A body with no accepted head (should not happen): refuse it rather than pass it on.
        t->stop(HttpErrorKind::Status, "response without an accepted status");
        return 0;
    }
    size_t take = n;
    bool over = false;
    if (t->req->max_bytes) {
        // The inner min keeps the subtraction from wrapping below zero. With a limit of 100 and 90
        // received, a block of 20 has room for 10: the sink gets those 10, then the transfer stops
        // with LimitReached. A body of exactly 100 passes.
        const uint64_t room = *t->req->max_bytes - std::min(*t->req->max_bytes, t->received);
        if (take > room) {
            take = static_cast<size_t>(room);
            over = true;
        }
    }
    if (take > 0 && t->req->on_body) {
        bool accepted = false;
        // An exception must not unwind through curl's C code, and this function is noexcept; a
        // throwing sink counts as one that refused the data.
        try {
            accepted = t->req->on_body(data, take);
        } catch (...) {
            accepted = false;
        }
        if (!accepted) {
            t->stop(HttpErrorKind::SinkFailed, "the body could not be stored");
            return 0;
        }
    }
    // Counts only what got past the sink, including the part taken from a block that crosses the
    // limit.
    t->received += take;
    if (over) {
        t->stop(HttpErrorKind::LimitReached,
                "body larger than " + std::to_string(*t->req->max_bytes) + " bytes");
        return 0;
    }
    return n;
}

// curl also calls this while no data moves, about once a second, so cancelling and the
// first-response limit work on a silent connection. A nonzero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancelled()) {
        t->stop(HttpErrorKind::Cancelled, "cancelled");
        return 1;
    }
    const auto limit = t->req->first_response_timeout;
    // The clock starts before curl connects, so name lookup, connecting and the TLS handshake
    // count too. Any status line ends the wait, even an interim one; a limit of zero turns it off.
    if (!t->got_head && limit.count() > 0 && std::chrono::steady_clock::now() - t->started >= limit) {
        t->stop(HttpErrorKind::Timeout,
                "no response within " + std::to_string(limit.count()) + " ms");
        return 1;
    }
    return 0;
}

// Adds the file's certificates to those already in the connection's store rather than replacing
// them. A file that cannot be loaded fails the connection, which kind_of reports as Tls.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) noexcept {
    const auto* file = static_cast<const std::filesystem::path*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store || X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// Sees only failures curl found by itself; aborts by the callbacks are reported from
// Transfer::reason before this is asked.
HttpErrorKind kind_of(CURLcode rc) {
    switch (rc) {
    case CURLE_OK: return HttpErrorKind::None;
    // http_request has already checked the first address's scheme, so a protocol refused during
    // the transfer comes from a redirect, such as one from https to http.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::Redirect;
    case CURLE_URL_MALFORMAT: return HttpErrorKind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY: return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return HttpErrorKind::Tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return HttpErrorKind::Receive;
    default: return HttpErrorKind::Other;
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Without a default case the compiler can warn about an enumerator that has no name here; the last
// return covers values outside the enum.
std::string_view http_error_kind_name(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::None: return "none";
    case HttpErrorKind::InvalidUrl: return "invalid url";
    case HttpErrorKind::Connect: return "connect";
    case HttpErrorKind::Tls: return "tls";
    case HttpErrorKind::Timeout: return "timeout";
    case HttpErrorKind::Status: return "status";
    case HttpErrorKind::Redirect: return "redirect";
    case HttpErrorKind::LimitReached: return "limit reached";
    case HttpErrorKind::Cancelled: return "cancelled";
    case HttpErrorKind::SinkFailed: return "sink failed";
    case HttpErrorKind::Receive: return "receive";
    case HttpErrorKind::Other: return "other";
    }
    return "other";
}

// Applies to requests that have not yet copied the setting; an empty optional removes it.
void set_http_test_ca_file(std::optional<std::filesystem::path> file) {
    std::lock_guard lock(g_test_ca_mutex);
    g_test_ca_file = std::move(file);
}

std::string url_host(std::string_view url) {
    CurlUrl u;
    // curl needs null-terminated text, which a string_view does not promise.
    const std::string text(url);
    if (!u.h || curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    std::string host = u.part(CURLUPART_HOST).value_or("");
    // curl keeps the brackets of an IPv6 host: "[::1]" is returned as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

// Blocks the calling thread until the transfer ends, and runs the sink on that thread. Failures
// come back in the response's `error` and `message`.
HttpResponse http_request(const HttpRequest& request) {
    HttpResponse res;
    // Returns `res` with whatever is already filled in, so a failure after the transfer still
    // carries status, byte count and final address.
    auto fail = [&](HttpErrorKind kind, std::string text) {
        res.error = kind;
        res.message = std::move(text);
        return res;
    };
    const auto scheme = url_scheme(request.url);
    if (!scheme) return fail(HttpErrorKind::InvalidUrl, "not a valid address");
    if (*scheme != "http" && *scheme != "https")
        return fail(HttpErrorKind::InvalidUrl, "unsupported address scheme \"" + *scheme + "\"");

    ensure_curl_global();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail(HttpErrorKind::Other, "could not start the HTTP client");
    CURL* c = curl.get();

    // Copied so that the lock is not held during the transfer and curl's pointer to the path stays
    // valid if the setting changes meanwhile.
    std::optional<std::filesystem::path> test_ca;
    {
        std::lock_guard lock(g_test_ca_mutex);
        test_ca = g_test_ca_file;
    }

    Transfer t;
    t.req = &request;
    t.curl = c;
    char errbuf[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& h : request.headers) {
        // On failure the old list is untouched and `headers` still frees it.
        curl_slist* next = curl_slist_append(headers.get(), h.c_str());
        if (!next) return fail(HttpErrorKind::Other, "out of memory");
        // Appending to a non-empty list returns the same head, so ownership is released first;
        // reset alone would free the list it is about to hold.
        headers.release();
        headers.reset(next);
    }

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // requests run on other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (!request.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once on https, a redirect may not fall back to plain http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, *scheme == "https" ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Both values are needed for the stall check. curl ends a transfer that stays below the rate
    // for that long as timed out, which kind_of maps to Timeout.
    if (request.low_speed_bytes > 0 && request.low_speed_time.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // curl calls the progress function only with this switched off; without it, an idle transfer
    // could not be cancelled.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (test_ca) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, on_ssl_ctx);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &*test_ca);
    }

    // Set last, so the setup above does not use up the first-response limit.
    t.started = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(c);

    // The details are read whether or not the transfer succeeded, before the first return that
    // could report a failure.
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    res.status = t.refused_status ? t.refused_status : code;
    res.body_started = t.body_started;
    res.bytes_received = t.received;
    // curl gives -1 when the length is unknown; `content_length` then keeps its initial value.
    curl_off_t length = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        res.content_length = static_cast<uint64_t>(length);
    char* final_url = nullptr;
    // The address lives in the curl handle, so it is copied before the handle is freed.
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) res.final_url = final_url;

    // Must come before the checks of `rc`: after a refused 404 curl reports only a failed write,
    // which would otherwise end up as Other.
    if (t.reason != HttpErrorKind::None) return fail(t.reason, t.reason_text);
    // Before the body, curl reports a head line over its own limit as running out of memory
    // (newer versions have a code of their own); say what the server did instead.
    bool head_too_large = rc == CURLE_OUT_OF_MEMORY && !t.body_started;
#if LIBCURL_VERSION_NUM >= 0x080600
    head_too_large = head_too_large || rc == CURLE_TOO_LARGE;
#endif
    if (head_too_large) return fail(HttpErrorKind::Other, "the server sent a response header that is too large");
    // curl may leave the buffer empty; its general text for the code then stands in.
    if (rc != CURLE_OK) return fail(kind_of(rc), errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
    // Judges the final status once more, so success does not depend on on_header alone.
    if (!t.status_accepted(res.status)) {
        return fail(HttpErrorKind::Status, "HTTP status " + std::to_string(res.status));
    }
    res.body_started = true;
    return res;
}

}  // namespace velmoria::platform
