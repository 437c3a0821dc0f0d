#pragma once
// The update feed ("latest.json", "beta.json"): its records, the strict reader, the
// signed message of a release and its Ed25519 check.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/strict_json.hpp"

namespace velmoria::updates {

struct Release {
    std::string version;
    uint64_t size = 0;
    std::string sha256;
    std::string signature;
    bool operator==(const Release&) const = default;
};

struct Feed {
    uint32_t schema = 0;
    std::map<std::string, Release> builds;  // by host target
};

// A known host target and the kind (file extension) of the installer published for it.
struct HostTarget {
    std::string_view name;
    std::string_view installer_kind;
};
inline constexpr HostTarget HOST_TARGETS[] = {
    {"windows-x86_64", "exe"},
    {"linux-x86_64", "AppImage"},
    {"macos-aarch64", "dmg"},
};
// This build's target.
inline constexpr std::string_view HOST_TARGET = "linux-x86_64";

std::optional<std::string_view> installer_kind_for(std::string_view target);

// The "builds" object: a listed key given twice in a release is an error; a target given
// twice keeps its last value.
json::JResult<std::map<std::string, Release>> deserialize_release_map(const json::Value& value);
json::JResult<Release> deserialize_release(const json::Value& value);
// The whole feed document (white space around the root allowed, nothing else).
json::JResult<Feed> parse_feed(std::string_view bytes);

inline constexpr std::string_view VERIFY_FAILED_TEXT = "Could not verify the update. Your app is unchanged.";

// Exactly 64 (128) ASCII hexadecimal digits of either case; VERIFY_FAILED_TEXT otherwise.
Result<std::array<unsigned char, 32>, std::string> decode_hex32(std::string_view text);
Result<std::array<unsigned char, 64>, std::string> decode_hex64(std::string_view text);

// "beta." followed by one or more ASCII digits and nothing else.
bool is_beta_prerelease(std::string_view pre_release);

// "velmoria-{version}-{target}.{kind}" with the canonical version text.
std::string release_file_name(std::string_view canonical_version, std::string_view target,
                              std::string_view installer_kind);
// "Velmoria update v1\n{file name}\n{size}\n{sha256 as written}\n"
std::string signed_release_message(std::string_view file_name, uint64_t size, std::string_view sha256);

// RFC 8032 Ed25519 through OpenSSL.
bool verify_ed25519(const std::array<unsigned char, 32>& public_key, const std::array<unsigned char, 64>& signature,
                    std::string_view message);

// The publisher's side (the release tool and tests): signs with a PEM Ed25519 private
// key and returns the 128 lower-case hexadecimal digits, or an error text.
Result<std::string, std::string> ed25519_sign_hex(std::string_view private_key_pem, std::string_view message);
// The public key of a PEM Ed25519 private key as 64 lower-case hexadecimal digits.
Result<std::string, std::string> ed25519_public_hex(std::string_view private_key_pem);

}  // namespace velmoria::updates
