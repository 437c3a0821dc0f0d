/*
 * Checks the conversion of libretro frames to 32-bit RGBA, from single colours up to whole frames.
 * Known colours and an integer scale first pin down the functions that convert one pixel. Those
 * functions then serve as the reference for convert_frame, which is run with widths, pitches and
 * start addresses that lead it through its vector and scalar paths. The last tests deal with
 * memory: bytes after a row's pixels must not be used, and frame shapes that cannot be read must
 * be refused.
 */
#include "libretro/pixels.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libretro/api.hpp"

namespace velmoria::libretro {
namespace {

// Gives the bytes in memory order, so index 0 is red and index 3 is alpha. On a little-endian
// machine 0xFF000000 becomes {0, 0, 0, 255}, opaque black.
std::vector<uint8_t> bytes_of(uint32_t rgba) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &rgba, 4);
    return b;
}

struct PixelCase {
    uint8_t format;
    uint32_t source;  // 16-bit value, or XRGB8888 as a little-endian word
    std::vector<uint8_t> rgba;
};

TEST(PixelConversion, SinglePixelsAcrossFormats) {
    // Two rows tell the truncating scale from copying high bits into low ones. 0x0400 has green
    // 32, and 32 * 255 / 63 is 129, where bit copying gives 130. 0x4000 has red 16, and 16 * 255 /
    // 31 is 131, not 132. 0x8000 sets only the unused top bit and must stay black.
    const PixelCase cases[] = {
        {RETRO_PIXEL_FORMAT_RGB565, 0xFFFF, {255, 255, 255, 255}},
        {RETRO_PIXEL_FORMAT_RGB565, 0xF800, {255, 0, 0, 255}},
        {RETRO_PIXEL_FORMAT_RGB565, 0x07E0, {0, 255, 0, 255}},
        {RETRO_PIXEL_FORMAT_RGB565, 0x0400, {0, 129, 0, 255}},
        {RETRO_PIXEL_FORMAT_RGB565, 0x001F, {0, 0, 255, 255}},
        {RETRO_PIXEL_FORMAT_0RGB1555, 0x7FFF, {255, 255, 255, 255}},
        {RETRO_PIXEL_FORMAT_0RGB1555, 0x8000, {0, 0, 0, 255}},
        {RETRO_PIXEL_FORMAT_0RGB1555, 0x4000, {131, 0, 0, 255}},
        {RETRO_PIXEL_FORMAT_0RGB1555, 0x03E0, {0, 255, 0, 255}},
        {RETRO_PIXEL_FORMAT_XRGB8888, 0x00302010, {0x30, 0x20, 0x10, 0xFF}},
        {RETRO_PIXEL_FORMAT_XRGB8888, 0x7F302010, {0x30, 0x20, 0x10, 0xFF}},
    };
    for (const auto& c : cases) {
        // Every width up to 40 puts the pixel in the wide vector path, the narrow one and
        // the scalar tail.
        const unsigned bpp = bytes_per_pixel(c.format);
        for (uint32_t width = 1; width <= 40; ++width) {
            std::vector<uint8_t> src(width * bpp);
            // For the 16-bit formats this copies the first two bytes of the word, which hold the
            // value on a little-endian machine.
            for (uint32_t x = 0; x < width; ++x) std::memcpy(&src[x * bpp], &c.source, bpp);
            // Each expected pixel has alpha 255, so one that is never written stays 0 and is
            // noticed.
            std::vector<uint32_t> out(width, 0);
            convert_frame(c.format, src.data(), width, 1, src.size(), out.data());
            for (uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(bytes_of(out[x]), c.rgba) << "format " << int(c.format) << " source " << std::hex
                                                    << c.source << std::dec << " width " << width << " x " << x;
        }
    }
}

TEST(PixelConversion, EveryChannelValueMatchesTheIntegerScale) {
    // The counter is wider than the values: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (uint32_t v = 0; v < 0x10000; ++v) {
        const auto b565 = bytes_of(rgba_from_rgb565(static_cast<uint16_t>(v)));
        // No mask is needed for red, since `v` has 16 bits and the shift leaves five. The division
        // truncates, as the conversion must.
        ASSERT_EQ(b565[0], (v >> 11) * 255 / 31);
        ASSERT_EQ(b565[1], ((v >> 5) & 63) * 255 / 63);
        ASSERT_EQ(b565[2], (v & 31) * 255 / 31);
        const auto b1555 = bytes_of(rgba_from_0rgb1555(static_cast<uint16_t>(v)));
        ASSERT_EQ(b1555[0], ((v >> 10) & 31) * 255 / 31);
        ASSERT_EQ(b1555[3], 255);
    }
    // The vector path agrees with the scalar one for every 16-bit value.
    std::vector<uint16_t> all(0x10000);
    for (uint32_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(v);
    std::vector<uint32_t> out(all.size());
    for (uint8_t format : {RETRO_PIXEL_FORMAT_RGB565, RETRO_PIXEL_FORMAT_0RGB1555}) {
        // Rows of 256, 8 and 4 pixels: the wide vector path, the narrow one, the scalar one.
        for (uint32_t width : {256u, 8u, 4u}) {
            // The widths divide 65536 evenly, giving 256, 8192 and 16384 rows without padding, so
            // `out[v]` is the pixel made from value `v`.
            convert_frame(format, all.data(), width, static_cast<uint32_t>(all.size() / width), width * 2, out.data());
            for (uint32_t v = 0; v < all.size(); ++v)
                ASSERT_EQ(out[v], format == RETRO_PIXEL_FORMAT_RGB565 ? rgba_from_rgb565(v) : rgba_from_0rgb1555(v))
                    << "width " << width;
        }
    }
    // XRGB8888 words with every byte pattern mixed, through the same three paths.
    std::vector<uint32_t> words(4096);
    uint32_t x = 0x12345678u;
    // A linear congruential generator; unsigned overflow wraps by definition, so the words are the
    // same in each run.
    for (uint32_t& w : words) w = x = x * 1664525u + 1013904223u;
    for (uint32_t width : {64u, 4u, 2u}) {
        convert_frame(RETRO_PIXEL_FORMAT_XRGB8888, words.data(), width, static_cast<uint32_t>(words.size() / width),
                      width * 4, out.data());
        for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(out[i], rgba_from_xrgb8888(words[i])) << "width " << width;
    }
}

TEST(PixelConversion, VectorRowsMatchTheScalarOnesForOddWidthsAndPitches) {
    struct FrameShape {
        uint32_t width;
        uint32_t height;
        size_t pad;  // bytes past each row, so that rows start at odd addresses
    };
    const FrameShape shapes[] = {{1, 3, 1}, {7, 5, 3}, {15, 4, 0}, {17, 3, 1}, {31, 3, 5},
                                 {33, 2, 2}, {47, 3, 7}, {255, 2, 1}, {257, 3, 13}};
    uint32_t seed = 0x2545F491u;
    for (uint8_t format : {RETRO_PIXEL_FORMAT_0RGB1555, RETRO_PIXEL_FORMAT_RGB565, RETRO_PIXEL_FORMAT_XRGB8888}) {
        const unsigned bpp = bytes_per_pixel(format);
        for (const FrameShape& shape : shapes) {
            // For width 7, a pad of 3 and two bytes per pixel this is 17, so successive rows
            // switch between odd and even addresses.
            const size_t pitch = shape.width * bpp + shape.pad;
            // One byte in front, so that the frame itself starts off any alignment.
            std::vector<uint8_t> bytes(1 + pitch * shape.height);
            // Takes the top byte, because the low bits of such a generator repeat after a short
            // period.
            for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
            const uint8_t* frame = bytes.data() + 1;
            std::vector<uint32_t> out(size_t{shape.width} * shape.height);
            convert_frame(format, frame, shape.width, shape.height, pitch, out.data());
            for (uint32_t y = 0; y < shape.height; ++y) {
                for (uint32_t x = 0; x < shape.width; ++x) {
                    const uint8_t* p = frame + y * pitch + x * bpp;
                    uint32_t v = 0;
                    // Copied because `p` may be unaligned. `v` starts at 0, so its upper half
                    // stays clear for 16-bit pixels.
                    std::memcpy(&v, p, bpp);
                    const uint32_t want = format == RETRO_PIXEL_FORMAT_XRGB8888 ? rgba_from_xrgb8888(v)
                                          : format == RETRO_PIXEL_FORMAT_RGB565
                                              ? rgba_from_rgb565(static_cast<uint16_t>(v))
                                              : rgba_from_0rgb1555(static_cast<uint16_t>(v));
                    // The output has no padding: its rows are `width` apart, while the source rows
                    // are `pitch` apart.
                    ASSERT_EQ(out[size_t{y} * shape.width + x], want)
                        << "format " << int(format) << " width " << shape.width << " pitch " << pitch << " at " << x
                        << "," << y;
                }
            }
        }
    }
}

TEST(PixelConversion, ReadsOnlyTheRowPrefixOfAWidePitch) {
    // 320 x 240 0RGB1555 at pitch 1280: bytes 640..1279 of each row are never pixels.
    const uint32_t w = 320, h = 240;
    const size_t pitch = 1280;
    std::vector<uint8_t> src(pitch * h, 0xFF);
    // Clears just the 640 pixel bytes of each row. The rest stays 0xFF, so a padding byte taken
    // for a pixel would not come out black.
    for (uint32_t y = 0; y < h; ++y) std::memset(&src[y * pitch], 0, w * 2);
    std::vector<uint32_t> out(w * h, 0);
    convert_frame(RETRO_PIXEL_FORMAT_0RGB1555, src.data(), w, h, pitch, out.data());
    for (uint32_t p : out) ASSERT_EQ(p, 0xFF000000u);
}

TEST(PixelConversion, ReadableFrameRules) {
    EXPECT_EQ(readable_frame_pixels(RETRO_PIXEL_FORMAT_RGB565, 160, 144, 512), size_t{160 * 144});
    EXPECT_EQ(readable_frame_pixels(RETRO_PIXEL_FORMAT_XRGB8888, 256, 240, 1024), size_t{256 * 240});
    // A row needs 256 * 4 = 1024 bytes, so the pitch above just fits and this one is a byte short.
    // Likewise 319 below is one less than 160 * 2.
    EXPECT_FALSE(readable_frame_pixels(RETRO_PIXEL_FORMAT_XRGB8888, 256, 240, 1023));
    EXPECT_FALSE(readable_frame_pixels(RETRO_PIXEL_FORMAT_RGB565, 160, 144, 319));
    EXPECT_FALSE(readable_frame_pixels(3, 1, 1, 4));
    // The row fits the pitch easily, but pitch times height does not fit in a size_t.
    EXPECT_FALSE(readable_frame_pixels(RETRO_PIXEL_FORMAT_RGB565, 1, 0xFFFFFFFFu, SIZE_MAX / 2));
    // Here pitch times height still fits with a 64-bit size_t, but the pitch is about 4.3 billion
    // bytes and a row needs about 17.2 billion.
    EXPECT_FALSE(readable_frame_pixels(RETRO_PIXEL_FORMAT_XRGB8888, 0xFFFFFFFFu, 0xFFFFFFFFu, SIZE_MAX / 0xFFFFFFFFu));
}

}  // namespace
}  // namespace velmoria::libretro
