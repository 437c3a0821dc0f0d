/*
 * Turns feed bytes into typed records and supplies the steps that tie a release to the publisher's
 * key. parse_feed works down from the root object through deserialize_release_map to
 * deserialize_release, and an error on the way is returned in place of a partial feed.
 * run_update_check then builds the file name, places it in the signed message, decodes the key and
 * signature from hex and hands them to verify_ed25519. The two functions at the end work from the
 * private key, and a signer must produce the same message byte for byte.
 */
#include "updates/feed.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "common/text.hpp"

namespace velmoria::updates {
namespace {

// Deleters for unique_ptr, so the OpenSSL objects are freed on the early returns too.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <size_t N>
Result<std::array<unsigned char, N>, std::string> decode_hex(std::string_view text) {
    // Checked first, so the indexes below stay inside the text: for 32 bytes the last one read is
    // 63.
    if (text.size() != 2 * N) return make_err(std::string(VERIFY_FAILED_TEXT));
    std::array<unsigned char, N> out{};
    for (size_t i = 0; i < N; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        // The -1 of a bad digit has to be caught before the shift, which would blend it into a
        // byte. For "7f", hi is 7 and lo is 15, giving 127.
        if (hi < 0 || lo < 0) return make_err(std::string(VERIFY_FAILED_TEXT));
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return out;
}

Result<Pkey, std::string> read_private_key(std::string_view pem) {
    // The BIO reads the caller's bytes in place, so they must outlive it. The length is passed
    // because a string_view need not end in a zero byte.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return make_err(std::string("out of memory"));
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return make_err(std::string("not a PEM private key"));
    // PEM can hold other key types. Refusing them here lets both callers count on 64-byte
    // signatures and 32-byte public keys.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return make_err(std::string("not an Ed25519 key"));
    return key;
}

}  // namespace

std::optional<std::string_view> installer_kind_for(std::string_view target) {
    for (const auto& t : HOST_TARGETS)
        if (t.name == target) return t.installer_kind;
    return std::nullopt;
}

// Checks the shape of a release, not its meaning: version, size, digest and signature are judged
// later by run_update_check.
json::JResult<Release> deserialize_release(const json::Value& value) {
    if (!value.is_object()) return make_err(value.type_error("struct Release"));
    auto rec = json::Struct::open(value, "struct Release", {"version", "size", "sha256", "signature"}, 4);
    if (!rec) return make_err(rec.error());
    Release r;
    TRY(rec->read("version", r.version));
    TRY(rec->read("size", r.size));
    TRY(rec->read("sha256", r.sha256));
    TRY(rec->read("signature", r.signature));
    return r;
}

json::JResult<std::map<std::string, Release>> deserialize_release_map(const json::Value& value) {
    auto members = value.as_object();
    if (!members) return make_err(members.error());
    std::map<std::string, Release> out;
    // A malformed release fails the whole map, even if it is for another target or a later
    // duplicate would have replaced it.
    for (const auto& m : **members) {
        auto release = deserialize_release(m.value);
        if (!release) return make_err(release.error());
        out.insert_or_assign(m.key, std::move(*release));
    }
    return out;
}

json::JResult<Feed> parse_feed(std::string_view bytes) {
    auto root = json::parse(bytes);
    if (!root) return make_err(root.error());
    if (!root->is_object()) return make_err(root->type_error("struct Feed"));
    auto rec = json::Struct::open(*root, "struct Feed", {"schema", "builds"}, 2);
    if (!rec) return make_err(rec.error());
    Feed feed;
    // The number is stored without being judged; run_update_check accepts 1.
    TRY(rec->read("schema", feed.schema));
    auto builds = rec->require("builds");
    if (!builds) return make_err(builds.error());
    auto map = deserialize_release_map(**builds);
    if (!map) return make_err(map.error());
    feed.builds = std::move(*map);
    return feed;
}

Result<std::array<unsigned char, 32>, std::string> decode_hex32(std::string_view text) { return decode_hex<32>(text); }
Result<std::array<unsigned char, 64>, std::string> decode_hex64(std::string_view text) { return decode_hex<64>(text); }

bool is_beta_prerelease(std::string_view pre) {
    constexpr std::string_view prefix = "beta.";
    // Using <= turns away a bare "beta.", which would otherwise pass with no digits to test.
    // "beta.12" is accepted, "beta.1.2" is not.
    if (pre.size() <= prefix.size() || pre.substr(0, prefix.size()) != prefix) return false;
    for (char c : pre.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

// The result is both signed and used as the last part of the download URL, for example
// "velmoria-1.4.0-linux-x86_64.AppImage".
std::string release_file_name(std::string_view version, std::string_view target, std::string_view kind) {
    std::string out = "velmoria-";
    out.append(version).append("-").append(target).append(".").append(kind);
    return out;
}

// Since the file name carries version and target, a signature made for one release does not fit
// another. The digest keeps its letter case, so changing it changes the message.
std::string signed_release_message(std::string_view file_name, uint64_t size, std::string_view sha256) {
    std::string out = "Velmoria update v1\n";
    out.append(file_name).append("\n").append(std::to_string(size)).append("\n").append(sha256).append("\n");
    return out;
}

bool verify_ed25519(const std::array<unsigned char, 32>& public_key, const std::array<unsigned char, 64>& signature,
                    std::string_view message) {
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
    // one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1 because OpenSSL can report errors as negative values, which would count as
    // true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

Result<std::string, std::string> ed25519_sign_hex(std::string_view private_key_pem, std::string_view message) {
    auto key = read_private_key(private_key_pem);
    if (!key) return make_err(key.error());
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    // Goes in as the buffer's capacity and comes back as the length written, hence the check after
    // signing.
    size_t sig_len = sizeof sig;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sig_len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        sig_len != sizeof sig)
        return make_err(std::string("signing failed"));
    return hex_lower(sig, sig_len);
}

Result<std::string, std::string> ed25519_public_hex(std::string_view private_key_pem) {
    auto key = read_private_key(private_key_pem);
    if (!key) return make_err(key.error());
    unsigned char pub[32];
    size_t len = sizeof pub;
    if (EVP_PKEY_get_raw_public_key(key->get(), pub, &len) != 1 || len != sizeof pub)
        return make_err(std::string("no public key"));
    return hex_lower(pub, len);
}

}  // namespace velmoria::updates
