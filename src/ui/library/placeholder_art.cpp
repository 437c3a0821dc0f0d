/*
 * Derives a figure from a title and paints it with the title on a coloured tile, and prepares
 * cover pixels for textures. The title is hashed into the seed of a small random generator, whose
 * draws decide which mirrored column pairs are set; a face is then forced into the middle rows.
 * Painting first works out sizes from the tile's width, then draws the figure from the top and the
 * text from the bottom. No state is kept between calls, so a figure depends on its title alone.
 */
#include "ui/library/placeholder_art.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/paint.hpp"

namespace velmoria::ui {

namespace {

constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;
// A xorshift state of zero stays zero for good, so a hash of zero is replaced by this value.
constexpr uint64_t ZERO_SEED = 0x9E3779B97F4A7C15ull;

// Each mask sets a column and its mirror image, from the outermost pair (0 and 7) to the middle
// one (3 and 4).
constexpr uint8_t PAIRS[4] = {0x81, 0x42, 0x24, 0x18};
// The chance of each pair in the order of PAIRS: pairs nearer the middle are likelier, and the top
// and bottom rows are sparser than the others.
constexpr double EDGE_ROW_THRESHOLDS[4] = {0.165, 0.286, 0.407, 0.495};
constexpr double INNER_ROW_THRESHOLDS[4] = {0.3, 0.52, 0.74, 0.9};

struct XorShift {
    uint64_t x;
    double draw() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The top 24 bits divided by 2^24, so the result is at least 0 and below 1.
        return double(x >> 40) * (1.0 / 16777216.0);
    }
};

// Half away from zero, on the physical pixel grid.
float snap(float v, float ppp) { return float(std::round(double(v) * ppp) / ppp); }


}  // namespace

Sprite placeholder_sprite(std::string_view title) {
    uint64_t seed = FNV_OFFSET;
    for (unsigned char c : title) {
        seed ^= c;
        seed *= FNV_PRIME;
    }
    XorShift rng{seed == 0 ? ZERO_SEED : seed};
    // These draws are thrown away, yet their number is part of the mapping: changing it would give
    // titles different figures.
    for (int i = 0; i < 4; ++i) rng.draw();
    Sprite rows{};
    for (int row = 0; row < 8; ++row) {
        const double* thresholds = (row == 0 || row == 7) ? EDGE_ROW_THRESHOLDS : INNER_ROW_THRESHOLDS;
        for (int p = 0; p < 4; ++p)
            if (rng.draw() < thresholds[p]) rows[size_t(row)] |= PAIRS[p];
    }
    // The face: a band, a band with two eyes (columns 2 and 5), a band.
    const int e = int((rng.x ^ (rng.x >> 7)) & 1);
    // e is 0 or 1, so the face covers rows 1 to 3 or rows 2 to 4 and stays inside the figure.
    rows[size_t(1 + e)] |= 0x3C;
    // The mask keeps only the drawn outer pair, and 0x5A sets columns 1, 3, 4 and 6. Columns 2 and
    // 5 are therefore clear whatever was drawn, which an OR alone could not ensure.
    rows[size_t(2 + e)] = uint8_t((rows[size_t(2 + e)] & 0x81) | 0x5A);
    rows[size_t(3 + e)] |= 0x3C;
    return rows;
}

// 0x5A gives [1, 2), [3, 5) and [6, 7); a row of 0 gives no runs. Painting a run as one rectangle
// leaves no seams between its cells.
std::vector<std::pair<int, int>> sprite_row_runs(uint8_t row) {
    std::vector<std::pair<int, int>> runs;
    int col = 0;
    while (col < 8) {
        if (!(row & (0x80 >> col))) {
            ++col;
            continue;
        }
        const int start = col;
        while (col < 8 && (row & (0x80 >> col))) ++col;
        runs.emplace_back(start, col);
    }
    return runs;
}

PlaceholderMetrics placeholder_metrics(ImVec2 min, ImVec2 max, float ppp) {
    // Written as a negation so that NaN is caught as well as zero and negative scales, which would
    // spoil the divisions below.
    if (!(ppp > 0)) ppp = 1;
    const float w = max.x - min.x;
    PlaceholderMetrics m;
    m.margin = std::min(16.0f, std::max(6.0f, 0.085f * w));
    // Rounded down to whole physical pixels but at least one. A width of 130 at scale 1 gives
    // 8.125 and so 8, and the figure of eight cells takes about half the tile.
    m.cell = std::max(std::floor(w / 16 * ppp) / ppp, 1 / ppp);
    m.origin = ImVec2(snap(min.x + m.margin, ppp), snap(min.y + m.margin, ppp));
    m.text_size = std::min(17.0f, std::max(10.0f, 0.105f * w));
    m.caption_size = std::max(0.86f * m.text_size, 10.0f);
    return m;
}

int placeholder_title_rows(float height, const PlaceholderMetrics& m, float caption_block) {
    const float room = height - 2 * m.margin - 8 * m.cell - 6 - caption_block;
    const float rows = std::floor(room / (1.25f * m.text_size));
    // A tile too low for any title still gets one row; the painter's clip rectangle cuts what does
    // not fit.
    return int(std::clamp(rows, 1.0f, 3.0f));
}

void paint_placeholder_art(ImDrawList* list, ImVec2 min, ImVec2 max, Rgba color, const Sprite& sprite,
                           std::string_view title, std::optional<std::string_view> caption) {
    const float ppp = ImGui::GetIO().DisplayFramebufferScale.x;
    const PlaceholderMetrics m = placeholder_metrics(min, max, ppp);
    list->AddRectFilled(min, max, im_color(color), PLACEHOLDER_ROUNDING);

    const ImU32 ink = im_color(PLACEHOLDER_INK);
    for (int i = 0; i < 8; ++i)
        for (auto [j, k] : sprite_row_runs(sprite[size_t(i)]))
            list->AddRectFilled(ImVec2(m.origin.x + j * m.cell, m.origin.y + i * m.cell),
                                ImVec2(m.origin.x + k * m.cell, m.origin.y + (i + 1) * m.cell), ink);

    list->PushClipRect(min, max, true);
    float caption_block = 0;
    if (caption) {
        ImFont* font = font_for(PROPORTIONAL_FAMILY, m.caption_size);
        const float h = font->CalcTextSizeA(font_px(font, m.caption_size), FLT_MAX, 0, caption->data(),
                                            caption->data() + caption->size()).y;
        caption_block = h + 2;
        list->AddText(font, font_px(font, m.caption_size), ImVec2(min.x + m.margin, max.y - m.margin - h), ink, caption->data(),
                      caption->data() + caption->size());
    }
    ImFont* title_font = family_font(STRONG_FAMILY.get(), m.text_size);
    const int max_rows = placeholder_title_rows(max.y - min.y, m, caption_block);
    const std::vector<std::string> rows =
        wrap_rows(title_font, m.text_size, title, max.x - min.x - 2 * m.margin, max_rows);
    const float line = m.text_size;
    // The rows are stacked upwards from the bottom margin or the caption, so a shorter title
    // starts lower.
    float y = max.y - m.margin - caption_block - line * float(rows.size());
    for (const std::string& row : rows) {
        list->AddText(title_font, font_px(title_font, m.text_size), ImVec2(min.x + m.margin, y), ink, row.data(), row.data() + row.size());
        y += line;
    }
    list->PopClipRect();
}

void premultiply_cover_pixels(DecodedImage& image) {
    std::vector<uint8_t>& px = image.rgba;
    // Works on whole pixels only; up to three trailing bytes are left alone. Opaque pixels need no
    // scaling. The step is not repeatable: a second run would scale translucent pixels again.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        if (px[i + 3] == 255) continue;
        const PremulRgba c = premultiply(Rgba{px[i], px[i + 1], px[i + 2], px[i + 3]});
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
    }
}

std::optional<DecodedImage> decode_cover_image(std::span<const uint8_t> bytes) {
    std::optional<DecodedImage> image =
        artwork::decode_cover_rgba(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (image) premultiply_cover_pixels(*image);
    return image;
}

}  // namespace velmoria::ui
