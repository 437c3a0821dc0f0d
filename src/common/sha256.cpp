/*
 * Feeds data piece by piece into an OpenSSL digest context and yields the result once, as bytes or
 * lower-case hex. One flag records failure and completion alike, so a caller may check just the
 * final result.
 */
#include "common/sha256.hpp"

#include <openssl/evp.h>

#include "common/text.hpp"

namespace velmoria {

Sha256::Sha256() noexcept : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

bool Sha256::update(const void* data, size_t size) noexcept {
    if (ok_ && EVP_DigestUpdate(ctx_, data, size) != 1) ok_ = false;
    return ok_;
}

std::optional<Sha256Digest> Sha256::final_bytes() noexcept {
    Sha256Digest digest{};
    unsigned int len = 0;
    const bool done = ok_ && EVP_DigestFinal_ex(ctx_, digest.data(), &len) == 1 && len == digest.size();
    // Cleared on success too, so a second call returns nullopt.
    ok_ = false;  // a finished context takes no more input
    if (!done) return std::nullopt;
    return digest;
}

std::string Sha256::final_hex() {
    const auto digest = final_bytes();
    return digest ? hex_lower(digest->data(), digest->size()) : std::string();
}

}  // namespace velmoria
