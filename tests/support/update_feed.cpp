/*
 * Builds signed update feeds for tests. A generated key signs a release's file name, size and
 * hash; the release becomes a JSON object, and such objects are joined by target into the feed
 * document. Signing and naming go through the updates code itself, so the fixtures follow its
 * message format.
 */
#include "support/update_feed.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

#include "common/strict_json.hpp"
#include "paths.hpp"
#include "updates/feed.hpp"
#include "updates/semver.hpp"

namespace velmoria::test_support {

ReleaseKey ReleaseKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key) throw std::runtime_error("Ed25519 key generation failed");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // This yields a pointer into the BIO's own buffer, so the PEM text must be copied out before
    // BIO_free.
    const long len = BIO_get_mem_data(bio, &data);
    ReleaseKey out;
    out.private_pem.assign(data, static_cast<size_t>(len));
    BIO_free(bio);
    EVP_PKEY_free(key);
    // Deriving the public half from the stored PEM keeps the two fields a matching pair.
    auto pub = updates::ed25519_public_hex(out.private_pem);
    if (!pub) throw std::runtime_error(pub.error());
    out.public_hex = *pub;
    return out;
}

std::string sign_message(const ReleaseKey& key, std::string_view file_name, uint64_t size, std::string_view sha256) {
    auto sig = updates::ed25519_sign_hex(key.private_pem, updates::signed_release_message(file_name, size, sha256));
    if (!sig) throw std::runtime_error(sig.error());
    return *sig;
}

FeedRelease signed_release(const ReleaseKey& key, const std::string& version, std::string_view installer,
                           const std::string& target) {
    FeedRelease r;
    r.version = version;
    r.size = installer.size();
    r.sha256 = sha256_hex(installer);
    auto parsed = updates::parse_semver(version);
    // The signed file name uses the parsed version's text, while r.version keeps the caller's
    // spelling. A version that does not parse is used as it stands, and an unknown target gets the
    // kind "bin", so releases with odd values can still be built.
    const std::string canonical = parsed ? parsed->text() : version;
    const auto kind = updates::installer_kind_for(target).value_or("bin");
    r.signature = sign_message(key, updates::release_file_name(canonical, target, kind), r.size, r.sha256);
    return r;
}

std::string release_object(const FeedRelease& r) {
    std::string out = "{\"version\": ";
    json::append_quoted(out, r.version);
    out += ", \"size\": " + std::to_string(r.size) + ", \"sha256\": ";
    json::append_quoted(out, r.sha256);
    out += ", \"signature\": ";
    json::append_quoted(out, r.signature);
    out += "}";
    return out;
}

// Each pair is a target and its finished JSON, which is inserted unquoted, so it can come from
// release_object or be deliberately malformed. Order and duplicate targets are kept; no builds
// with schema 1 gives {"schema": 1, "builds": {}}.
std::string feed_document(const std::vector<std::pair<std::string, std::string>>& builds, int schema) {
    std::string out = "{\"schema\": " + std::to_string(schema) + ", \"builds\": {";
    for (size_t i = 0; i < builds.size(); ++i) {
        if (i) out += ", ";
        json::append_quoted(out, builds[i].first);
        out += ": " + builds[i].second;
    }
    out += "}}";
    return out;
}

}  // namespace velmoria::test_support
