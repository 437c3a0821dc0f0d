#pragma once
// Software frames of a core (0RGB1555, XRGB8888, RGB565) as RGBA pixels.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmoria::libretro {

// 2 for 0RGB1555 and RGB565, 4 for XRGB8888, 0 for any other value.
unsigned bytes_per_pixel(uint8_t pixel_format);

// RGBA bytes (A = 255) packed as they lie in memory, from one source pixel.
uint32_t rgba_from_0rgb1555(uint16_t v);
uint32_t rgba_from_rgb565(uint16_t v);
uint32_t rgba_from_xrgb8888(uint32_t v);

// The pixel count of a frame whose rows can be read: the pitch holds a whole row and the
// sizes do not overflow; none otherwise.
std::optional<size_t> readable_frame_pixels(uint8_t pixel_format, uint32_t width, uint32_t height, size_t pitch);

// The largest frame side accepted from a core that announced `announced` for that side:
// never below a size no real frame reaches, never above one that bounds the memory a
// frame may take.
inline constexpr uint32_t FRAME_SIDE_FLOOR = 4096;
inline constexpr uint32_t FRAME_SIDE_CAP = 16384;
constexpr uint32_t frame_side_limit(uint32_t announced) {
    return announced < FRAME_SIDE_FLOOR ? FRAME_SIDE_FLOOR : announced > FRAME_SIDE_CAP ? FRAME_SIDE_CAP : announced;
}

// Converts `height` rows of `pitch` bytes into width x height RGBA pixels at `out`.
// The caller has checked the frame with readable_frame_pixels.
void convert_frame(uint8_t pixel_format, const void* data, uint32_t width, uint32_t height, size_t pitch,
                   uint32_t* out);

}  // namespace velmoria::libretro
