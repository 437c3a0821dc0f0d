// Accent colours of systems and games, the title figure, the tile's measures and the
// cover decoder.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/library/card_colors.hpp"
#include "ui/library/placeholder_art.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;

namespace {

// Builds the smallest entry a colour lookup needs. Id and title stay fixed, so two entries differ
// only in system and path.
RomEntry game(System system, const char* path) {
    RomEntry e;
    e.id = "g1";
    e.title = "Game";
    e.path = path;
    e.system = system;
    return e;
}

}  // namespace

// The rows are listed by hand, so a new system is covered only once it gets its own row. Tints
// need not be unique: NintendoDs and Dreamcast share 0xADCEF7.
TEST(CardColors, EverySystemHasItsTint) {
    // Nes and GameBoy are fixed colours. In the other rows the brightest channel is 0xF7, the mark
    // of a colour that went through the tint.
    const std::pair<System, uint32_t> table[] = {
        {System::Nes, 0xFF6B5E},         {System::Snes, 0xC0ADF7},       {System::GameBoy, 0x8FD46A},
        {System::GameBoyAdvance, 0xADBDF7}, {System::MegaDrive, 0xADDDF7}, {System::Sms, 0xADE4F7},
        {System::GameGear, 0xADC8F7},    {System::PlayStation, 0xF7E7C5}, {System::Nintendo64, 0xB5F7AD},
        {System::GameCube, 0xADCCF7},    {System::Wii, 0xADF0F7},        {System::NintendoDs, 0xADCEF7},
        {System::Psp, 0xB4C1F7},         {System::PcEngine, 0xF7ADC0},   {System::NeoGeo, 0xF7C1AD},
        {System::Atari2600, 0xF7CBAD},   {System::Dreamcast, 0xADCEF7},  {System::SegaSaturn, 0xE0ADF7},
        {System::Unknown, 0xC9D7F7},
    };
    // The enum is streamed as an int so that a failure tells which row broke.
    for (auto [system, hex] : table) EXPECT_EQ(system_accent_color(system), rgb_hex(hex)) << int(system);
}

// The tint keeps the hue of its base and replaces its brightness. The brightest channel always
// comes out as 0xF7 here, and the weakest runs from 0xAD at the highest saturation to 0xD3 at the
// lowest.
TEST(CardColors, TintOfABaseColour) {
    EXPECT_EQ(accent_tint(Rgba{85, 79, 104, 255}), rgb_hex(0xC0ADF7));
    EXPECT_EQ(accent_tint(Rgba{99, 96, 90, 255}), rgb_hex(0xF7E7C5));  // saturation 0.397, inside the range
    EXPECT_EQ(accent_tint(UNKNOWN_SYSTEM_BASE), rgb_hex(0xC9D7F7));
    // Grey and black have no hue: hue 0 at the lowest saturation.
    EXPECT_EQ(accent_tint(Rgba{100, 100, 100, 255}), rgb_hex(0xF7D3D3));
    // Black must not divide by its zero maximum when the saturation is worked out. It gives the
    // same result as mid grey, which also shows that the brightness of the base is dropped.
    EXPECT_EQ(accent_tint(Rgba{0, 0, 0, 255}), rgb_hex(0xF7D3D3));
    // Strong colours stop at the highest saturation; a hue below red's wraps round.
    EXPECT_EQ(accent_tint(Rgba{200, 30, 30, 255}), rgb_hex(0xF7ADAD));
    // Red is the largest channel and blue exceeds green, so the raw hue is negative. After
    // wrapping, the order of the channels survives: red 0xF7, blue 0xC8, green 0xAD.
    EXPECT_EQ(accent_tint(Rgba{200, 30, 120, 255}), rgb_hex(0xF7ADC8));
    // The fixed colours ignore the table's bytes.
    EXPECT_NE(accent_tint(Rgba{0x70, 0x46, 0x3D, 255}), NES_ACCENT);
}

// The special accent needs both the GameBoy system and a last extension of "gbc" in any letter
// case. A .gbc file filed under GameBoyAdvance keeps that system's tint, and "tetris.gbc.zip"
// counts as a zip.
TEST(CardColors, GameBoyColorGamesByExtension) {
    const struct {
        System system;
        const char* path;
        Rgba expected;
    } cases[] = {
        {System::GameBoy, "/c/roms/Tetris DX.GBC", GAME_BOY_COLOR_ACCENT},
        {System::GameBoy, "/c/roms/zelda.gbc", GAME_BOY_COLOR_ACCENT},
        {System::GameBoy, "/c/roms/a.b.Gbc", GAME_BOY_COLOR_ACCENT},
        {System::GameBoy, "/c/roms/.gbc", GAME_BOY_ACCENT},  // a leading dot starts no extension
        {System::GameBoy, "/c/roms/gbc", GAME_BOY_ACCENT},
        {System::GameBoy, "/c/roms/tetris.gb", GAME_BOY_ACCENT},
        {System::GameBoy, "/c/roms/tetris.gbc.zip", GAME_BOY_ACCENT},
        {System::GameBoyAdvance, "/c/roms/odd.gbc", system_accent_color(System::GameBoyAdvance)},
        {System::Nes, "/c/roms/smb.nes", NES_ACCENT},
        {System::Unknown, "/c/roms/x.bin", rgb_hex(0xC9D7F7)},
    };
    for (const auto& c : cases) EXPECT_EQ(game_accent_color(game(c.system, c.path)), c.expected) << c.path;
}

// These figures are pinned byte for byte, so a change to the hash or to the way its bits are used
// changes the picture of every title and fails here. Each byte is one row of eight cells.
TEST(PlaceholderSprite, FiguresOfKnownTitles) {
    // The empty title hashes to the FNV offset basis itself.
    EXPECT_EQ(placeholder_sprite(""), (Sprite{0x00, 0x3C, 0x5A, 0x7E, 0x7E, 0xBD, 0xDB, 0x00}));
    EXPECT_EQ(placeholder_sprite("Tetris"), (Sprite{0x18, 0xFF, 0xBD, 0x5A, 0xFF, 0xFF, 0xFF, 0xA5}));
    EXPECT_EQ(placeholder_sprite("Super Mario Bros."), (Sprite{0x66, 0xA5, 0x3C, 0x5A, 0xBD, 0xDB, 0xFF, 0x24}));
    // UTF-8 bytes, not characters.
    EXPECT_EQ(placeholder_sprite("Pok\xC3\xA9mon Red"), (Sprite{0x18, 0x7E, 0x5A, 0x3C, 0x7E, 0x7E, 0x18, 0x18}));
    // The figure depends on the title alone, with no seed or state kept between calls, so a game
    // keeps its picture. Letter case is part of the title.
    EXPECT_EQ(placeholder_sprite("Tetris"), placeholder_sprite("Tetris"));
    EXPECT_NE(placeholder_sprite("Tetris"), placeholder_sprite("tetris"));
}

// Checks the two rules of shape over many titles instead of exact figures: each row reads the same
// from both ends, and a pair of eyes is present.
TEST(PlaceholderSprite, RowsAreMirroredAndCarryAFace) {
    for (int n = 0; n < 300; ++n) {
        const std::string title = "Game " + std::to_string(n);
        const Sprite s = placeholder_sprite(title);
        bool face = false;
        for (int row = 0; row < 8; ++row) {
            // Reverses the row bit by bit, bit 0 going to 0x80 and bit 7 to 0x01. For 0x5A, bits
            // 1, 3, 4 and 6 land on 6, 4, 3 and 1, which gives 0x5A again.
            uint8_t mirrored = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (s[size_t(row)] & (1 << bit)) mirrored |= uint8_t(0x80 >> bit);
            EXPECT_EQ(mirrored, s[size_t(row)]) << title << " row " << row;
        }
        // The eye row 0x5A may be row 2 or row 3, with the middle four cells filled above and
        // below it. The empty title has it at row 2 (0x3C, 0x5A, 0x7E), "Tetris" at row 3 (0xBD,
        // 0x5A, 0xFF). The masks ignore the outer cells, which vary.
        for (int e = 0; e < 2; ++e)
            face = face || ((s[size_t(1 + e)] & 0x3C) == 0x3C && (s[size_t(2 + e)] & 0x7E) == 0x5A &&
                            (s[size_t(3 + e)] & 0x3C) == 0x3C);
        EXPECT_TRUE(face) << title;
    }
}

// A run is a half-open pair of columns, start included and end excluded, so its width is end minus
// start. Rows are mirrored, so counting from either side gives the same runs.
TEST(PlaceholderSprite, RowRuns) {
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(sprite_row_runs(0x00), Runs{});
    EXPECT_EQ(sprite_row_runs(0xFF), (Runs{{0, 8}}));
    // 0x5A is 01011010: single cells at columns 1 and 6, and a joined pair at 3 and 4.
    EXPECT_EQ(sprite_row_runs(0x5A), (Runs{{1, 2}, {3, 5}, {6, 7}}));
    // A run that touches the last column has no empty cell after it and must still be closed, at
    // 8.
    EXPECT_EQ(sprite_row_runs(0x81), (Runs{{0, 1}, {7, 8}}));
    EXPECT_EQ(sprite_row_runs(0x3C), (Runs{{2, 6}}));
}

// Sizes scale with the width and are then clamped. At 128 wide the margin is 0.085 of the width,
// the text 0.105, and eight cells fill half the tile.
TEST(PlaceholderMetrics, MeasuresFollowTheTileWidth) {
    const PlaceholderMetrics wide = placeholder_metrics(ImVec2(0, 0), ImVec2(128, 160), 1);
    EXPECT_FLOAT_EQ(wide.margin, 10.88f);
    EXPECT_FLOAT_EQ(wide.cell, 8);
    EXPECT_FLOAT_EQ(wide.cell * 8, 64);
    EXPECT_FLOAT_EQ(wide.text_size, 13.44f);
    EXPECT_FLOAT_EQ(wide.caption_size, 0.86f * 13.44f);
    EXPECT_FLOAT_EQ(wide.origin.x, 11);
    EXPECT_FLOAT_EQ(wide.origin.y, 11);

    // At 40 wide the margin would be 3.4 and the text 4.2, so the lower limits 6 and 10 apply. The
    // caption has the same floor of 10, and the cell is 2.5 cut to 2.
    const PlaceholderMetrics narrow = placeholder_metrics(ImVec2(0, 0), ImVec2(40, 50), 1);
    EXPECT_FLOAT_EQ(narrow.margin, 6);
    EXPECT_FLOAT_EQ(narrow.cell, 2);
    EXPECT_FLOAT_EQ(narrow.text_size, 10);
    EXPECT_FLOAT_EQ(narrow.caption_size, 10);

    // At 400 wide margin and text stop at 16 and 17, but the cell has no such cap and grows to 25.
    const PlaceholderMetrics huge = placeholder_metrics(ImVec2(0, 0), ImVec2(400, 500), 1);
    EXPECT_FLOAT_EQ(huge.margin, 16);
    EXPECT_FLOAT_EQ(huge.cell, 25);
    EXPECT_FLOAT_EQ(huge.text_size, 17);

    // Cells and the origin sit on physical pixels.
    const PlaceholderMetrics hidpi = placeholder_metrics(ImVec2(0.5f, 0.3f), ImVec2(40.5f, 50), 2);
    // The cell is floored in physical pixels and divided back: 2.5 * 2 = 5 is whole already, so at
    // scale 2 it keeps the half that scale 1 loses.
    EXPECT_FLOAT_EQ(hidpi.cell, 2.5f);
    EXPECT_FLOAT_EQ(hidpi.origin.x, 6.5f);  // 6.5 * 2 = 13 exactly
    EXPECT_FLOAT_EQ(hidpi.origin.y, 6.5f);  // 12.6 rounds to 13
    const PlaceholderMetrics tiny = placeholder_metrics(ImVec2(0, 0), ImVec2(10, 10), 1);
    // 10 / 16 is 0.625, which floors to 0. A cell of 0 would make the figure vanish, so it is
    // raised to 1.
    EXPECT_FLOAT_EQ(tiny.cell, 1);
    const PlaceholderMetrics half = placeholder_metrics(ImVec2(0, 0), ImVec2(10, 10), 1.5f);
    EXPECT_FLOAT_EQ(half.cell, 1 / 1.5f);  // floor(0.9375) = 0, raised to one physical pixel
    const PlaceholderMetrics round_up = placeholder_metrics(ImVec2(0.6f, 0), ImVec2(128.6f, 160), 1);
    EXPECT_FLOAT_EQ(round_up.origin.x, 11);  // 11.48
    // Halves round away from zero: margin 6 on a tile 40 wide.
    EXPECT_FLOAT_EQ(placeholder_metrics(ImVec2(-12.5f, 0.5f), ImVec2(27.5f, 50), 1).origin.x, -7);
    EXPECT_FLOAT_EQ(placeholder_metrics(ImVec2(-12.5f, 0.5f), ImVec2(27.5f, 50), 1).origin.y, 7);
}

TEST(PlaceholderMetrics, TitleRowsFromTheHeightLeft) {
    const PlaceholderMetrics m = placeholder_metrics(ImVec2(0, 0), ImVec2(128, 160), 1);
    // Room is the height less two margins, the 64 px figure, a gap of 6 and the third argument. It
    // is divided by a row of 16.8 and held between 1 and 3.
    EXPECT_EQ(placeholder_title_rows(400, m, 0), 3);
    EXPECT_EQ(placeholder_title_rows(128, m, 0), 2);          // 36.24 / 16.8
    EXPECT_EQ(placeholder_title_rows(128, m, 20), 1);         // 16.24 / 16.8 is 0, raised to 1
    EXPECT_EQ(placeholder_title_rows(20, m, 0), 1);           // negative room still shows a row
    // The height fits exactly two rows, so float rounding must not turn 2 into 1.
    EXPECT_EQ(placeholder_title_rows(2 * 10.88f + 64 + 6 + 2 * 16.8f, m, 0), 2);
}

namespace {

// The stb writers may deliver a file in several pieces, so the data is appended. The context must
// be the vector passed to the writer.
void append_bytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Takes tightly packed RGBA rows, hence the stride of w * 4. The JPEG and BMP writers below take
// three channels and no stride.
std::vector<uint8_t> png_of(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(append_bytes, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

std::vector<uint8_t> jpeg_of(int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(append_bytes, &out, w, h, 3, rgb.data(), 95);
    return out;
}

std::vector<uint8_t> bmp_of(int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    stbi_write_bmp_to_func(append_bytes, &out, w, h, 3, rgb.data());
    return out;
}

}  // namespace

TEST(DecodeCover, PngPixelsPremultipliedInLinearLight) {
    const std::vector<uint8_t> px = {
        200, 100, 50,  255,  // opaque: kept
        200, 100, 50,  0,    // transparent: all zeros
        255, 255, 255, 128,  // half: channels scaled in linear light
        10,  188, 0,   64,
    };
    const auto img = decode_cover_image(png_of(2, 2, px));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 2);
    EXPECT_EQ(img->height, 2);
    // The factors are alpha / 255 applied to linear values, then converted back to sRGB. Scaling
    // the sRGB bytes directly would give 128 for the third pixel.
    const std::vector<uint8_t> expected = {
        200, 100, 50, 255,
        0, 0, 0, 0,
        linear_to_srgb(128 / 255.0), linear_to_srgb(128 / 255.0), linear_to_srgb(128 / 255.0), 128,
        linear_to_srgb(srgb_to_linear(10) * 64 / 255), linear_to_srgb(srgb_to_linear(188) * 64 / 255), 0, 64,
    };
    EXPECT_EQ(img->rgba, expected);
    // A literal number, because the expected list uses the conversion helpers and would follow an
    // error in them. Index 8 is the red of the third pixel.
    EXPECT_EQ(img->rgba[8], 188);  // 0.502 in linear light is 188 in sRGB
}

TEST(DecodeCover, JpegIsRecognisedFromItsBytes) {
    const std::vector<uint8_t> jpeg = jpeg_of(3, 2, std::vector<uint8_t>(18, 128));
    const auto img = decode_cover_image(jpeg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    // Four bytes per pixel although the JPEG has three, 3 * 2 * 4 = 24. The assert stops the test
    // before the loop could read past a shorter buffer.
    ASSERT_EQ(img->rgba.size(), 24u);
    for (size_t i = 0; i < 24; i += 4) {
        // JPEG is lossy, so the grey may shift slightly, while the added alpha must be exactly
        // 255.
        EXPECT_NEAR(img->rgba[i], 128, 2);
        EXPECT_EQ(img->rgba[i + 3], 255);
    }
}

TEST(DecodeCover, AnythingElseGivesNone) {
    const std::vector<uint8_t> good = png_of(1, 1, {1, 2, 3, 255});
    // The signature and header chunk take 33 bytes, so 40 leaves the size readable but cuts the
    // file off before any pixel data.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    // stb_image reads BMP too, but covers are PNG or JPEG only.
    const std::vector<uint8_t> bmp = bmp_of(2, 1, {255, 0, 0, 0, 255, 0});
    std::string text = "not an image";
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    EXPECT_FALSE(decode_cover_image({}));
    EXPECT_FALSE(decode_cover_image(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
    EXPECT_FALSE(decode_cover_image(truncated));
    EXPECT_FALSE(decode_cover_image(bmp));
    EXPECT_FALSE(decode_cover_image(gif));
    // The uncut file decodes, so the refusal of the truncated one comes from the cut and not from
    // the sample.
    EXPECT_TRUE(decode_cover_image(good));
}

TEST(DecodeCover, OversizedImagesAreRefusedBeforeDecoding) {
    std::vector<uint8_t> png = png_of(1, 1, {1, 2, 3, 255});
    // Rewrite the header's width to one past the limit (the CRC is not what stb checks first).
    const uint32_t w = MAX_COVER_SIDE + 1;
    // The width follows the 8-byte signature and the chunk's 4-byte length and 4-byte type, so it
    // starts at byte 16. PNG stores it with the highest byte first, hence the shifts 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i) png[16 + size_t(i)] = uint8_t(w >> (24 - 8 * i));
    EXPECT_FALSE(decode_cover_image(png));
}
