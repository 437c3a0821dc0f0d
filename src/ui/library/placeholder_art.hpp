#pragma once
// The art of a game without a cover: a rounded tile in the game's accent colour with a
// mirrored 8 x 8 figure drawn from its title, and the title in dark text. Also the
// decoder that turns cover file bytes into pixels for a texture.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "artwork.hpp"
#include "ui/toolkit/colors.hpp"

namespace velmoria::ui {

// One byte per row, row 0 on top; the most significant bit is the leftmost column.
using Sprite = std::array<uint8_t, 8>;

// The same title always gives the same figure; every row is mirror-symmetric.
Sprite placeholder_sprite(std::string_view title);

// Half-open column ranges [j, k) of the set bits of a sprite row, left to right.
std::vector<std::pair<int, int>> sprite_row_runs(uint8_t row);

inline constexpr Rgba PLACEHOLDER_INK = rgb_hex(0x1D1D1F);
inline constexpr float PLACEHOLDER_ROUNDING = 10;

// Where the parts of a tile of width `width` go, at `ppp` physical pixels per point.
struct PlaceholderMetrics {
    float margin = 0;
    float cell = 0;          // side of one figure cell, whole physical pixels
    ImVec2 origin{0, 0};     // top-left of the figure, on a physical pixel
    float text_size = 0;     // title
    float caption_size = 0;  // caption, when there is one
};
PlaceholderMetrics placeholder_metrics(ImVec2 min, ImVec2 max, float ppp);
// How many title rows fit above a caption block `caption_block` high (0 without one): 1 to 3.
int placeholder_title_rows(float height, const PlaceholderMetrics& m, float caption_block);

// Paints the tile over [min, max]. The game card passes no caption; the onboarding
// screen passes a sample file extension.
void paint_placeholder_art(ImDrawList* list, ImVec2 min, ImVec2 max, Rgba color, const Sprite& sprite,
                           std::string_view title, std::optional<std::string_view> caption = std::nullopt);

// Cover pixels in the toolkit's premultiplied RGBA form (alpha applied in linear light).
using DecodedImage = artwork::CoverImage;
using artwork::MAX_COVER_SIDE;

// Straight RGBA to premultiplied alpha in linear light, in place.
void premultiply_cover_pixels(DecodedImage& image);

// A PNG or JPEG, recognised by its content; none for anything else or a damaged file.
std::optional<DecodedImage> decode_cover_image(std::span<const uint8_t> bytes);

}  // namespace velmoria::ui
