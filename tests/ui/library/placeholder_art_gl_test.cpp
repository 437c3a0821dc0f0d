// The placeholder tile drawn by the real OpenGL renderer into an offscreen framebuffer
// and read back: tile colour, rounded corners, the figure's cells on whole pixels, the
// title above the bottom margin and the caption under it.
#include <gtest/gtest.h>

#include "ui/offscreen.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/library/placeholder_art.hpp"

using namespace velmoria::ui;
using namespace velmoria::ui::testing;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlWindow);

// Text is anti-aliased: a pixel counts as ink when it is much darker than any tile.
bool inky(Rgba c) { return int(c.r) + c.g + c.b < 3 * 110; }

int count_inky(const Pixels& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += inky(px.at(x, y));
    return n;
}

// The lowest row of [y0, y1) with ink between x0 and x1; -1 when there is none.
int last_ink_row(const Pixels& px, int x0, int x1, int y0, int y1) {
    int last = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (inky(px.at(x, y))) last = y;
    return last;
}

}  // namespace

TEST(PlaceholderArt, TileFigureAndTitleAtOnePixelPerPoint) {
    Renderer r(200, 200, 1);
    const Rgba tile = system_accent_color(velmoria::rom_manager::System::Snes);
    const Sprite sprite = placeholder_sprite("Tetris");
    const ImVec2 min(20, 20), max(148, 180);  // 128 x 160: margin 10.88, cell 8
    const Pixels px = r.draw([&](ImDrawList* dl) { paint_placeholder_art(dl, min, max, tile, sprite, "Tetris"); });

    // Rounded corners leave the backdrop; the tile's edges are its colour.
    EXPECT_EQ(px.at(20, 20), BACKDROP);
    EXPECT_EQ(px.at(147, 179), BACKDROP);
    EXPECT_EQ(px.at(84, 20), tile);
    EXPECT_EQ(px.at(20, 100), tile);
    EXPECT_EQ(px.at(19, 100), BACKDROP);

    // Every cell of the figure from (31, 31), 8 pixels each, sharp-edged.
    const int ox = 31, oy = 31, c = 8;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const bool set = sprite[size_t(i)] & (0x80 >> j);
            const Rgba want = set ? PLACEHOLDER_INK : tile;
            EXPECT_EQ(px.count(want, ox + j * c, oy + i * c, ox + (j + 1) * c, oy + (i + 1) * c), c * c)
                << "row " << i << " column " << j;
        }
    // Nothing of the figure outside its 64 x 64 square above the title.
    EXPECT_EQ(px.count(PLACEHOLDER_INK, 21, 21, 147, 31), 0);
    EXPECT_EQ(px.count(PLACEHOLDER_INK, ox + 64, 21, 147, 100), 0);

    // The title: ink in the band above the bottom margin, none in the margin itself.
    const int title_ink = count_inky(px, 31, 140, 137, 170);
    EXPECT_GT(title_ink, 20);
    EXPECT_LE(last_ink_row(px, 21, 147, 100, 180), 170);  // bottom 180 - margin 10.88
    EXPECT_EQ(count_inky(px, 21, 100, 30, 180), 0);  // text starts at the margin
}

TEST(PlaceholderArt, CaptionSitsUnderTheTitle) {
    Renderer r(200, 200, 1);
    const Rgba tile = system_accent_color(velmoria::rom_manager::System::Nes);
    const ImVec2 min(20, 20), max(148, 180);
    const Sprite sprite = placeholder_sprite("");
    const Pixels without = r.draw([&](ImDrawList* dl) { paint_placeholder_art(dl, min, max, tile, sprite, "NES"); });
    const Pixels with =
        r.draw([&](ImDrawList* dl) { paint_placeholder_art(dl, min, max, tile, sprite, "NES", ".nes"); });
    // Without a caption the title reaches down to the margin; with one, the caption does,
    // and the title has moved up by the caption's height.
    const int title_bottom = last_ink_row(without, 21, 147, 100, 180);
    const int caption_bottom = last_ink_row(with, 21, 147, 100, 180);
    EXPECT_NEAR(title_bottom, caption_bottom, 3);
    EXPECT_LE(caption_bottom, 170);
    const int moved = last_ink_row(with, 21, 147, 100, caption_bottom - 12);
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, title_bottom - 10);
}

TEST(PlaceholderArt, FigureOnWholePixelsAtTwoPixelsPerPoint) {
    Renderer r(100, 100, 2);
    const Rgba tile = rgb_hex(0xC9D7F7);
    const Sprite sprite = placeholder_sprite("Super Mario Bros.");
    // 40 x 50 points: margin 6, cell 2.5 points (5 pixels), origin (10.5, 10.5) points.
    const ImVec2 min(4.5f, 4.5f), max(44.5f, 54.5f);
    const Pixels px = r.draw([&](ImDrawList* dl) { paint_placeholder_art(dl, min, max, tile, sprite, "SMB"); });
    const int ox = 21, oy = 21, c = 5;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const bool set = sprite[size_t(i)] & (0x80 >> j);
            EXPECT_EQ(px.count(set ? PLACEHOLDER_INK : tile, ox + j * c, oy + i * c, ox + (j + 1) * c,
                               oy + (i + 1) * c),
                      c * c)
                << "row " << i << " column " << j;
        }
}

TEST(PlaceholderArt, ALongTitleIsCutInsideTheTile) {
    Renderer r(200, 200, 1);
    const Rgba tile = rgb_hex(0xADCEF7);
    const ImVec2 min(20, 20), max(148, 180);
    const std::string title =
        "The Legend of a Very Long Title That Goes On and On Across Many Rows of the Tile Forever";
    const Pixels px =
        r.draw([&](ImDrawList* dl) { paint_placeholder_art(dl, min, max, tile, placeholder_sprite(title), title); });
    // Outside the tile there is only the backdrop and the anti-aliased rim.
    EXPECT_EQ(count_inky(px, 0, 0, 200, 20), 0);
    EXPECT_EQ(count_inky(px, 148, 0, 200, 200), 0);
    EXPECT_EQ(count_inky(px, 0, 180, 200, 200), 0);
    // Three rows at most: the text stays below the figure.
    EXPECT_EQ(count_inky(px, 21, 96, 147, 110), 0);
}
