/*
 * Checks SHA-256 against known digests, fed whole and byte by byte, and that a hasher gives its
 * digest only once.
 */
#include "common/sha256.hpp"

#include <string>

#include <gtest/gtest.h>

#include "paths.hpp"

using namespace velmoria;

TEST(Sha256, KnownDigestsInPiecesAndWhole) {
    struct Case {
        std::string input;
        std::string hex;
    };
    // The longest input has 56 bytes. With the marker byte and the 8-byte length that makes 65, so
    // padding spills into a second 64-byte block.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        Sha256 pieces;
        for (char ch : c.input) ASSERT_TRUE(pieces.update(&ch, 1));
        EXPECT_EQ(pieces.final_hex(), c.hex) << c.input;
        EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input;
    }
}

TEST(Sha256, DigestIsTakenOnce) {
    Sha256 digest;
    ASSERT_TRUE(digest.ok());
    auto bytes = digest.final_bytes();
    ASSERT_TRUE(bytes);
    // Nothing was fed in, so this is the first byte of the empty input's digest.
    EXPECT_EQ((*bytes)[0], 0xe3);
    EXPECT_FALSE(digest.ok());
    EXPECT_FALSE(digest.update("a", 1));
    EXPECT_EQ(digest.final_hex(), "");
}
