#pragma once
// Update feeds as the publisher makes them, for tests: a key pair made at run time, signed
// release objects and feed documents. No key is ever stored outside the test's memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmoria::test_support {

struct ReleaseKey {
    std::string private_pem;  // PKCS#8 PEM
    std::string public_hex;   // 64 lower-case hexadecimal digits
    static ReleaseKey generate();
};

struct FeedRelease {
    std::string version;
    uint64_t size = 0;
    std::string sha256;
    std::string signature;
};

// A release of these installer bytes, signed over the file name for `target`.
FeedRelease signed_release(const ReleaseKey& key, const std::string& version, std::string_view installer,
                           const std::string& target = "linux-x86_64");
// Signs "Velmoria update v1\n{file}\n{size}\n{sha256}\n" as given.
std::string sign_message(const ReleaseKey& key, std::string_view file_name, uint64_t size, std::string_view sha256);

// {"version": ..., "size": ..., "sha256": ..., "signature": ...}
std::string release_object(const FeedRelease& release);
// {"schema": schema, "builds": {target: object, ...}} with the objects as given (in order).
std::string feed_document(const std::vector<std::pair<std::string, std::string>>& builds, int schema = 1);

}  // namespace velmoria::test_support
