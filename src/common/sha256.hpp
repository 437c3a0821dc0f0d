#pragma once
// Incremental SHA-256 over OpenSSL's EVP interface.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace velmoria {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
public:
    Sha256() noexcept;
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when OpenSSL could not start the digest, a step has failed, or the digest was taken.
    bool ok() const noexcept { return ok_; }
    bool update(const void* data, size_t size) noexcept;
    // The digest, taken once: none (or "") when a step failed.
    std::optional<Sha256Digest> final_bytes() noexcept;
    std::string final_hex();

private:
    evp_md_ctx_st* ctx_;
    bool ok_;
};

}  // namespace velmoria
