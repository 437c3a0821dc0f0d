/*
 * Checks the file hashing helper against known SHA-256 digests, and its error kinds for paths that
 * hold no readable file.
 */
#include "cores/installed.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmoria::cores {
namespace {

using test_support::TempDir;
using test_support::write_file;

TEST(FileSha256Hex, DigestsOfKnownContents) {
    TempDir dir;
    struct Case {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Crosses the 64 KiB block boundary.
        {std::string(65537, 'a'), "008ffc88d3c96a9f307524eb361e47c5222a887fc45fa0c1fb8d429c5c23b430"},
    };
    // Each case overwrites the same file. The last one, 65537 bytes, is 64 KiB plus a single byte.
    for (const auto& c : cases) {
        write_file(dir / "f", c.bytes);
        auto digest = file_sha256_hex(dir / "f");
        ASSERT_TRUE(digest.ok()) << digest.error().message;
        EXPECT_EQ(*digest, c.digest);
    }
}

TEST(FileSha256Hex, ReportsOpenAndReadErrors) {
    TempDir dir;
    auto missing = file_sha256_hex(dir / "absent");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    // Linux lets a directory be opened read-only and fails the read with EISDIR, so this error
    // arises later than that of the absent file.
    auto folder = file_sha256_hex(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, IoErrorKind::IsADirectory);
}

}  // namespace
}  // namespace velmoria::cores
