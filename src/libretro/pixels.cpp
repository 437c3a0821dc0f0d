/*
 * Turns a core's 16-bit or 32-bit frames into tightly packed RGBA pixels with full alpha.
 * convert_frame picks the converter once per frame: with AVX2 a whole-frame function, otherwise a
 * row function called for each row, which uses SSE2 where the build has it. Vector loops handle
 * whole blocks and the scalar rgba_from functions finish the rest, so both must give the same
 * value for a pixel; the compile-time check on the scaling factors secures that for the narrow
 * channels. Callers pass a frame through readable_frame_pixels first, because the converters check
 * nothing themselves.
 */
#include "libretro/pixels.hpp"

#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "libretro/api.hpp"

namespace velmoria::libretro {

namespace {

// floor(c * 255 / 31) and floor(c * 255 / 63) without a division; exact for every c.
constexpr uint32_t scale5(uint32_t c) { return (c * 1053) >> 7; }
// The 3 matters at the top: 63 * 259 is 16317, which shifted gives 254, while 16320 gives 255.
constexpr uint32_t scale6(uint32_t c) { return (c * 259 + 3) >> 6; }
static_assert(scale5(31) == 255 && scale5(16) == 131 && scale6(32) == 129 && scale6(63) == 255);

// Red sits in the lowest byte, so on a little-endian machine the bytes in memory read R, G, B, A.
constexpr uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16) | 0xFF000000u; }

uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A 5-bit channel at bits 9-13 (6-bit: at 5-10, 5-bit: at 5-9) is scaled to 0..255 by one
// high multiply, giving exactly scale5 and scale6.
constexpr short SCALE5_AT9 = 1053, SCALE5_AT5 = 16847, SCALE6_AT5 = 8290;
// Each mask keeps one channel at its shifted place: for c = 16 at bit 9, 8192 * 1053 >> 16 is 131,
// the same as scale5(16).
constexpr short AT9 = 0x3E00, G5_AT5 = 0x03E0, G6_AT5 = 0x07E0;

constexpr uint32_t high_multiply(uint32_t c, int shift, short factor) { return ((c << shift) * uint32_t(factor)) >> 16; }
// Runs in the compiler over every 5-bit and 6-bit value, so a changed factor that is off for even
// one of them stops the build.
constexpr bool high_multiplies_are_exact() {
    for (uint32_t c = 0; c < 64; ++c) {
        if (c < 32 && (high_multiply(c, 9, SCALE5_AT9) != scale5(c) || high_multiply(c, 5, SCALE5_AT5) != scale5(c)))
            return false;
        if (high_multiply(c, 5, SCALE6_AT5) != scale6(c)) return false;
    }
    return true;
}
static_assert(high_multiplies_are_exact());

#if defined(__SSE2__)
// Eight 16-bit pixels whose channels are already scaled to 0..255 in 16-bit lanes.
inline void store_rgba8(__m128i r, __m128i g, __m128i b, uint32_t* out) {
    // Each 16-bit lane of rg holds R then G, and each of ba holds B then 255; interleaving the
    // lanes puts the four bytes of a pixel side by side.
    const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
    const __m128i ba = _mm_or_si128(b, _mm_set1_epi16(static_cast<short>(0xFF00)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(rg, ba));
}

// mulhi keeps the upper 16 bits of each product, which is the shift by 16 in high_multiply; the
// mask must clear the neighbouring channels first or their bits would leak into the result.
inline __m128i scale8(__m128i v, short mask, short factor) {
    return _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(mask)), _mm_set1_epi16(factor));
}
#endif

#if defined(__x86_64__)
// Lets single functions use AVX2 in a build for plain x86-64; they may run only after HAS_AVX2 was
// found true.
#define VELMORIA_AVX2 __attribute__((target("avx2")))
// Sixteen 16-bit pixels whose channels are already scaled to 0..255 in 16-bit lanes, in the
// order load16x16 leaves them.
VELMORIA_AVX2 inline void store_rgba16(__m256i r, __m256i g, __m256i b, uint32_t* out) {
    const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
    const __m256i ba = _mm256_or_si256(b, _mm256_set1_epi16(static_cast<short>(0xFF00)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(rg, ba));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_unpackhi_epi16(rg, ba));
}

// Pixels 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high one: the unpacks, which
// work per 128-bit half, then give pixels 0-7 and 8-15 in order.
VELMORIA_AVX2 inline __m256i load16x16(const uint8_t* src) {
    return _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), 0xD8);
}

VELMORIA_AVX2 inline __m256i scale16(__m256i v, short mask, short factor) {
    return _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi16(mask)), _mm256_set1_epi16(factor));
}

// The pixels a row's AVX2 loop converted; the caller finishes the rest.
VELMORIA_AVX2 inline void rgb565x16(const uint8_t* src, uint32_t* out) {
    const __m256i v = load16x16(src);
    // Red moves from bits 11-15 down to 9-13 and blue from 0-4 up to 9-13, so both share a mask
    // and factor; green is scaled where it lies.
    store_rgba16(scale16(_mm256_srli_epi16(v, 2), AT9, SCALE5_AT9), scale16(v, G6_AT5, SCALE6_AT5),
                 scale16(_mm256_slli_epi16(v, 9), AT9, SCALE5_AT9), out);
}

VELMORIA_AVX2 inline void x0rgb1555x16(const uint8_t* src, uint32_t* out) {
    const __m256i v = load16x16(src);
    // Here red starts at bit 10, so one step down is enough, and the unused top bit lands on bit
    // 14, outside the mask.
    store_rgba16(scale16(_mm256_srli_epi16(v, 1), AT9, SCALE5_AT9), scale16(v, G5_AT5, SCALE5_AT5),
                 scale16(_mm256_slli_epi16(v, 9), AT9, SCALE5_AT9), out);
}

// Two blocks of 16 per step: their work does not wait on each other.
VELMORIA_AVX2 inline uint32_t row_rgb565_avx2(const uint8_t* src, uint32_t width, uint32_t* out) {
    uint32_t x = 0;
    // For a width of 57 this loop does 32 pixels and the next 16; 48 is returned and the caller
    // converts the last 9.
    for (; x + 32 <= width; x += 32) {
        rgb565x16(src + 2 * x, out + x);
        rgb565x16(src + 2 * x + 32, out + x + 16);
    }
    for (; x + 16 <= width; x += 16) rgb565x16(src + 2 * x, out + x);
    return x;
}

VELMORIA_AVX2 inline uint32_t row_0rgb1555_avx2(const uint8_t* src, uint32_t width, uint32_t* out) {
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        x0rgb1555x16(src + 2 * x, out + x);
        x0rgb1555x16(src + 2 * x + 32, out + x + 16);
    }
    for (; x + 16 <= width; x += 16) x0rgb1555x16(src + 2 * x, out + x);
    return x;
}

VELMORIA_AVX2 inline uint32_t row_xrgb8888_avx2(const uint8_t* src, uint32_t width, uint32_t* out) {
    // Bytes B, G, R, X of each pixel become R, G, B, X; X is then forced to 255.
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                          7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(_mm256_shuffle_epi8(v, swap), alpha));
    }
    return x;
}

const bool HAS_AVX2 = __builtin_cpu_supports("avx2");

// A whole frame in one call, its rows inside the vector code: a frame whose rows follow
// each other without a gap is one long row, so 256-pixel rows pay no call or tail each.
template <uint32_t (*Row)(const uint8_t*, uint32_t, uint32_t*), unsigned Bpp, uint32_t (*Pixel)(uint32_t)>
VELMORIA_AVX2 inline void frame_avx2(const uint8_t* src, uint32_t width, uint32_t height, size_t pitch,
                                     uint32_t* out) {
    auto one_row = [](const uint8_t* from, uint32_t n, uint32_t* to) {
        uint32_t x = Row(from, n, to);
        for (; x < n; ++x) {
            // Starts at zero because a 2-byte pixel fills just the low half.
            uint32_t v = 0;
            std::memcpy(&v, from + size_t{Bpp} * x, Bpp);
            to[x] = Pixel(v);
        }
    };
    // A 256 x 224 RGB565 frame with a pitch of 512 becomes one row of 57344 pixels. The limit
    // keeps width * height from wrapping in 32 bits; a frame above it, or one with padded rows,
    // goes row by row.
    if (pitch == size_t{width} * Bpp && size_t{width} * height <= UINT32_MAX) {
        one_row(src, width * height, out);
        return;
    }
    for (uint32_t y = 0; y < height; ++y) one_row(src + y * pitch, width, out + static_cast<size_t>(y) * width);
}
#endif

void row_rgb565(const uint8_t* src, uint32_t width, uint32_t* out) {
    uint32_t x = 0;
#if defined(__x86_64__)
    if (HAS_AVX2) x = row_rgb565_avx2(src, width, out);
#endif
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
        store_rgba8(scale8(_mm_srli_epi16(v, 2), AT9, SCALE5_AT9), scale8(v, G6_AT5, SCALE6_AT5),
                    scale8(_mm_slli_epi16(v, 9), AT9, SCALE5_AT9), out + x);
    }
#endif
    // Takes what the blocks left: with SSE2 alone, 57 pixels leave one here after seven blocks of
    // eight.
    for (; x < width; ++x) out[x] = rgba_from_rgb565(load16(src + 2 * x));
}

void row_0rgb1555(const uint8_t* src, uint32_t width, uint32_t* out) {
    uint32_t x = 0;
#if defined(__x86_64__)
    if (HAS_AVX2) x = row_0rgb1555_avx2(src, width, out);
#endif
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x));
        store_rgba8(scale8(_mm_srli_epi16(v, 1), AT9, SCALE5_AT9), scale8(v, G5_AT5, SCALE5_AT5),
                    scale8(_mm_slli_epi16(v, 9), AT9, SCALE5_AT9), out + x);
    }
#endif
    for (; x < width; ++x) out[x] = rgba_from_0rgb1555(load16(src + 2 * x));
}

void row_xrgb8888(const uint8_t* src, uint32_t width, uint32_t* out) {
    uint32_t x = 0;
#if defined(__x86_64__)
    if (HAS_AVX2) x = row_xrgb8888_avx2(src, width, out);
#endif
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi32(0xFF), mid = _mm_set1_epi32(0xFF00);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        // Red and blue trade places while green stays; 0x00112233 becomes 0xFF332211, whatever the
        // unused top byte held.
        const __m128i r = _mm_and_si128(_mm_srli_epi32(v, 16), low);
        const __m128i b = _mm_slli_epi32(_mm_and_si128(v, low), 16);
        const __m128i px = _mm_or_si128(_mm_or_si128(r, b), _mm_or_si128(_mm_and_si128(v, mid), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), px);
    }
#endif
    for (; x < width; ++x) out[x] = rgba_from_xrgb8888(load32(src + 4 * x));
}

}  // namespace

unsigned bytes_per_pixel(uint8_t pixel_format) {
    switch (pixel_format) {
        case RETRO_PIXEL_FORMAT_0RGB1555:
        case RETRO_PIXEL_FORMAT_RGB565:
            return 2;
        case RETRO_PIXEL_FORMAT_XRGB8888:
            return 4;
        default:
            return 0;
    }
}

uint32_t rgba_from_0rgb1555(uint16_t v) { return pack(scale5((v >> 10) & 31), scale5((v >> 5) & 31), scale5(v & 31)); }
uint32_t rgba_from_rgb565(uint16_t v) { return pack(scale5(v >> 11), scale6((v >> 5) & 63), scale5(v & 31)); }
uint32_t rgba_from_xrgb8888(uint32_t v) { return pack((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

std::optional<size_t> readable_frame_pixels(uint8_t pixel_format, uint32_t width, uint32_t height, size_t pitch) {
    const unsigned bpp = bytes_per_pixel(pixel_format);
    // Must come before the division below, as an unknown format has 0 bytes per pixel.
    if (bpp == 0) return std::nullopt;
    // Dividing the pitch avoids a product that could overflow: at 2 bytes per pixel a pitch of 480
    // holds 240 pixels, and 478 holds 239, so a width of 240 is refused.
    if (pitch / bpp < width) return std::nullopt;
    const size_t max = std::numeric_limits<size_t>::max();
    // Keeps the row offsets y * pitch within size_t; a height of 0 skips the division and later
    // yields a count of 0, which is not an error.
    if (height != 0 && pitch > max / height) return std::nullopt;
    const size_t count = static_cast<size_t>(width) * height;
    if (count > max / 4 / sizeof(uint32_t)) return std::nullopt;
    return count;
}

namespace {

#if defined(__x86_64__)
uint32_t pixel_rgb565(uint32_t v) { return rgba_from_rgb565(static_cast<uint16_t>(v)); }
uint32_t pixel_0rgb1555(uint32_t v) { return rgba_from_0rgb1555(static_cast<uint16_t>(v)); }
uint32_t pixel_xrgb8888(uint32_t v) { return rgba_from_xrgb8888(v); }

// Built for AVX2 too, since the compiler does not inline AVX2 code into a function without that
// target.
VELMORIA_AVX2 void frame_rgb565_avx2(const uint8_t* src, uint32_t width, uint32_t height, size_t pitch, uint32_t* out) {
    frame_avx2<row_rgb565_avx2, 2, pixel_rgb565>(src, width, height, pitch, out);
}
VELMORIA_AVX2 void frame_0rgb1555_avx2(const uint8_t* src, uint32_t width, uint32_t height, size_t pitch,
                                       uint32_t* out) {
    frame_avx2<row_0rgb1555_avx2, 2, pixel_0rgb1555>(src, width, height, pitch, out);
}
VELMORIA_AVX2 void frame_xrgb8888_avx2(const uint8_t* src, uint32_t width, uint32_t height, size_t pitch,
                                       uint32_t* out) {
    frame_avx2<row_xrgb8888_avx2, 4, pixel_xrgb8888>(src, width, height, pitch, out);
}
#endif

}  // namespace

void convert_frame(uint8_t pixel_format, const void* data, uint32_t width, uint32_t height, size_t pitch,
                   uint32_t* out) {
    const auto* src = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (HAS_AVX2) {
        // Any other format value falls through to 0RGB1555, so an unknown one must have been
        // refused earlier.
        const auto frame = pixel_format == RETRO_PIXEL_FORMAT_XRGB8888 ? frame_xrgb8888_avx2
                           : pixel_format == RETRO_PIXEL_FORMAT_RGB565 ? frame_rgb565_avx2
                                                                       : frame_0rgb1555_avx2;
        frame(src, width, height, pitch, out);
        return;
    }
#endif
    auto row = pixel_format == RETRO_PIXEL_FORMAT_XRGB8888 ? row_xrgb8888
               : pixel_format == RETRO_PIXEL_FORMAT_RGB565 ? row_rgb565
                                                           : row_0rgb1555;
    // The cast comes before the product, which would otherwise wrap in 32 bits; the output rows
    // have no gaps, while the source rows may.
    for (uint32_t y = 0; y < height; ++y) row(src + y * pitch, width, out + static_cast<size_t>(y) * width);
}

}  // namespace velmoria::libretro
