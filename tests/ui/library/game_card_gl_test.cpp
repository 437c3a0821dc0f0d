// The game card drawn by the real OpenGL renderer: a premultiplied cover texture in its
// rounded art rectangle, blended over the art background; letterboxed covers on the
// bottom edge; the favourite disc.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdlib>

#include "ui/offscreen.hpp"
#include "ui/library/game_card.hpp"
#include "ui/library/placeholder_art.hpp"
#include "ui/toolkit/textures.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using namespace velmoria::ui::testing;

namespace {

// GoogleTest takes ownership of the environment. Registering it during static initialisation puts
// it in place before the tests run, and the variable exists only to make that call happen.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlWindow);

// stb_image_write may hand over the PNG in several pieces, so each call appends to the vector
// passed as ctx.
void append_bytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A cover whose top half is opaque red and bottom half half-transparent white.
DecodedImage two_band_cover(int w, int h) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division: a height of 50 gives 25 red rows and 25 white ones.
            const bool top = y < h / 2;
            // PNG stores straight alpha, so the colours are not multiplied here;
            // decode_cover_image does that.
            rgba.insert(rgba.end(), {uint8_t(top ? 200 : 255), uint8_t(top ? 40 : 255), uint8_t(top ? 40 : 255),
                                     uint8_t(top ? 255 : 128)});
        }
    std::vector<uint8_t> png;
    stbi_write_png_to_func(append_bytes, &png, w, h, 4, rgba.data(), w * 4);
    auto img = decode_cover_image(png);
    EXPECT_TRUE(img);
    // A fatal assertion cannot be used in a function that returns a value, so a failed decode
    // yields an empty image and the caller's own checks go on.
    return img ? *img : DecodedImage{};
}

// Compares the colour channels and ignores alpha. The tolerance absorbs rounding in filtering and
// blending.
bool near(Rgba a, Rgba b, int tol = 2) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

class CardPixels : public ::testing::Test {
protected:
    void SetUp() override {
        // DARK_THEME is global, so it is set before each test and put back to dark afterwards.
        DARK_THEME = true;
        game.id = "g1";
        game.title = "Cover Test";
        game.path = "/nowhere/x.sfc";
        game.system = velmoria::rom_manager::System::Snes;
        // The stubs answer for the file and the core, so the card is drawn as ready although the
        // path names no real game.
        sources.readiness = [](auto, const auto&) { return GameReadiness::Ready; };
        sources.availability = [](const auto&) { return CoreAvailability{}; };
    }
    void TearDown() override { DARK_THEME = true; }

    Pixels draw_card(Renderer& r, TextureHandle tex) {
        sources.cover = [tex](const auto&) { return tex; };
        return r.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            // Begin reads the padding, so it must be pushed first. It places the art at (20, 20),
            // which the sampled coordinates rely on.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
            // Without a window background, the renderer's backdrop shows around the rounded
            // corners.
            ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            std::vector<LibraryAction> actions;
            game_card(GameCardInput{library, game, 0, 160, sources, focused, FocusArea::DockPrimary, 0, false},
                      actions);
            ImGui::End();
            ImGui::PopStyleVar();
        });
    }

    velmoria::rom_manager::RomEntry game;
    velmoria::rom_manager::Library library;
    CardSources sources;
    std::optional<std::string> focused;
};

}  // namespace

TEST_F(CardPixels, PremultipliedCoverBlendsOverTheArtBackground) {
    Renderer r(220, 320, 1);
    TextureFactory textures(gl_texture_api());
    // 40 x 50 has the 4:5 shape of the art, so it fills it uncropped. The bands meet at y = 120,
    // and the samples at 60 and 180 stay clear of the rows that linear filtering mixes there.
    const DecodedImage img = two_band_cover(40, 50);
    TextureHandle tex = textures.create(img.width, img.height, img.rgba, TextureFilter::Linear);
    ASSERT_TRUE(tex);
    const Pixels px = draw_card(r, tex);
    // Art 160 x 200 at (20, 20): rounded corners show the backdrop.
    EXPECT_EQ(px.at(20, 20), BACKDROP);
    EXPECT_EQ(px.at(179, 219), BACKDROP);
    EXPECT_TRUE(near(px.at(100, 60), Rgba{200, 40, 40, 255})) << int(px.at(100, 60).r);
    // Half-transparent white, premultiplied in linear light (188), over #252528:
    // 188 + 37 * (1 - 128/255).
    const Rgba below = px.at(100, 180);
    // The background adds 37 * 127/255, about 18, to red and green, and 40 * 127/255, about 20, to
    // blue: hence 206, 206 and 208.
    EXPECT_TRUE(near(below, Rgba{206, 206, 208, 255})) << int(below.r) << "," << int(below.g) << "," << int(below.b);
    // The handle is given back only after the frame that draws it is finished.
    textures.release(tex);
    textures.frame_rendered(1);
}

TEST_F(CardPixels, WideCoverStandsOnTheBottomEdge) {
    Renderer r(220, 320, 1);
    TextureFactory textures(gl_texture_api());
    std::vector<uint8_t> blue(size_t(60) * 30 * 4);
    for (size_t i = 0; i < blue.size(); i += 4) {
        blue[i] = 30;
        blue[i + 1] = 60;
        blue[i + 2] = 220;
        // Opaque pixels are the same premultiplied or not, so this texture needs no decoding step.
        blue[i + 3] = 255;
    }
    TextureHandle tex = textures.create(60, 30, blue, TextureFilter::Linear);  // 2:1 -> 160 x 80 at the bottom
    library.favorites = {"g1"};
    const Pixels px = draw_card(r, tex);
    const Rgba art_bg = rgb_hex(0x252528);
    EXPECT_EQ(px.at(100, 100), art_bg);  // free space above the cover
    EXPECT_TRUE(near(px.at(100, 200), Rgba{30, 60, 220, 255}));
    // The cover spans y = 140 to 220, so 145 and 135 lie five pixels inside and outside its top
    // edge.
    EXPECT_TRUE(near(px.at(100, 145), Rgba{30, 60, 220, 255}));
    EXPECT_EQ(px.at(100, 135), art_bg);
    // The favourite disc, 19 in from the top-right corner of the art, with its heart.
    EXPECT_EQ(px.at(180 - 19 - 9, 20 + 19), rgb_hex(0x1C1C1E));
    textures.release(tex);
    textures.frame_rendered(1);
}
