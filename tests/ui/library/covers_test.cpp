// Cover textures as the toolkit gets them, without a GL context.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "support/temp_dir.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/library/covers.hpp"

namespace velmoria::ui {
namespace {

void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// The span points into the string, so the string must outlive it. A temporary lasts only to the
// end of the full expression.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The image is one row high, so the pixel count equals the width.
std::string png(const std::vector<unsigned char>& rgba, int width) {
    std::string out;
    stbi_write_png_to_func(append_bytes, &out, width, 1, 4, rgba.data(), width * 4);
    return out;
}

struct Created {
    int width = 0, height = 0;
    TextureFilter filter = TextureFilter::Nearest;
    std::vector<unsigned char> pixels;
};

// Records calls instead of talking to a graphics driver. The factory owns this object, so the
// records live in the test's own vectors, declared before the factory so that they outlive it.
class FakeApi final : public TextureApi {
public:
    FakeApi(std::vector<Created>& created, std::vector<uint32_t>& destroyed) : created_(created), destroyed_(destroyed) {}
    uint32_t create(int w, int h, const unsigned char* rgba, TextureFilter filter) override {
        // The pixels are copied, so the check does not depend on how long the caller keeps its
        // buffer.
        created_.push_back({w, h, filter, std::vector<unsigned char>(rgba, rgba + size_t(w) * h * 4)});
        // Ids start at 11, so an id is never 0 and cannot be mistaken for an index into the
        // records.
        return uint32_t(created_.size()) + 10;
    }
    void replace(uint32_t, int, int, const unsigned char*, bool) override {}
    void destroy(uint32_t tex) override { destroyed_.push_back(tex); }

private:
    std::vector<Created>& created_;
    std::vector<uint32_t>& destroyed_;
};

// One colour at alpha 0, 128 and 255, so any difference between the decoded pixels comes from
// alpha alone.
const std::vector<unsigned char> PIXELS = {10, 200, 90, 0, 10, 200, 90, 128, 10, 200, 90, 255};

TEST(CoverImage, DecodedPremultipliedInLinearLight) {
    const std::string file = png(PIXELS, 3);
    const std::optional<artwork::CoverImage> image = decode_cover_image(bytes_of(file));
    ASSERT_TRUE(image);
    // The decoder must agree with the toolkit's own premultiply, otherwise covers and drawn shapes
    // would blend differently.
    const PremulRgba half = premultiply(Rgba{10, 200, 90, 128});
    const std::vector<uint8_t> expected = {0, 0, 0, 0, half.r, half.g, half.b, 128, 10, 200, 90, 255};
    EXPECT_EQ(image->rgba, expected);
    EXPECT_FALSE(decode_cover_image(bytes_of("not an image")));
}

TEST(CoverImage, ToolkitMakesLinearPremultipliedTexturesAndReleasesAfterTheFrame) {
    std::vector<Created> created;
    std::vector<uint32_t> destroyed;
    TextureFactory factory(std::make_unique<FakeApi>(created, destroyed));
    UiCoverToolkit toolkit(factory);
    // This decoder leaves the colours unmultiplied, so the toolkit has to do that step when it
    // creates the texture.
    const std::optional<artwork::CoverImage> straight = artwork::decode_cover_rgba(png(PIXELS, 3));
    ASSERT_TRUE(straight);

    factory.begin_frame(1);
    const artwork::CoverTexture tex = toolkit.create_texture("cover:g1", *straight);
    ASSERT_TRUE(tex);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].filter, TextureFilter::Linear);
    const std::string file = png(PIXELS, 3);
    // The upload equals what the premultiplying decoder makes of the same file, so alpha is
    // applied exactly once.
    EXPECT_EQ(created[0].pixels, decode_cover_image(bytes_of(file))->rgba);
    EXPECT_EQ(cover_texture_handle(tex).size().x, 3.f);

    // Draw commands of the current frame may still use the texture, so freeing only queues it. It
    // is destroyed once frame 1 is reported as rendered.
    toolkit.free_texture(tex);
    EXPECT_TRUE(destroyed.empty());
    factory.frame_rendered(1);
    EXPECT_EQ(destroyed, std::vector<uint32_t>{tex.id});
}

TEST(CoverImage, FrameNumberFollowsImGui) {
    std::vector<Created> created;
    std::vector<uint32_t> destroyed;
    TextureFactory factory(std::make_unique<FakeApi>(created, destroyed));
    UiCoverToolkit toolkit(factory);
    // Without an ImGui context there is no frame count to read, and the answer is 0.
    EXPECT_EQ(toolkit.frame_number(), 0u);
    ImGuiContext* ctx = ImGui::CreateContext();
    EXPECT_EQ(toolkit.frame_number(), uint64_t(ImGui::GetFrameCount()));
    ImGui::DestroyContext(ctx);
}

// Answers nothing: a card test must not reach the network.
class NoFetcher final : public artwork::CoverFetcher {
public:
    // Calls back at once, before returning, with no cover.
    void fetch(const std::string&, artwork::CoverCompletion done) override { done(std::nullopt); }
};

TEST(CoverImage, CardCoverDrawsAFileFromTheCoversFolder) {
    std::vector<Created> created;
    std::vector<uint32_t> destroyed;
    TextureFactory factory(std::make_unique<FakeApi>(created, destroyed));
    test_support::TempDir dir;
    // The file shares its name with the ROM, "Tetris.png" beside "Tetris.gb".
    test_support::write_file(dir / "covers" / "Tetris.png", png(PIXELS, 3));
    auto cache = artwork::new_cover_cache(dir.path(), std::make_shared<UiCoverToolkit>(factory),
                                          std::make_unique<NoFetcher>());
    rom_manager::RomEntry game;
    game.id = "t1";
    game.title = "Tetris";
    game.system = rom_manager::System::GameBoy;
    game.path = dir / "roms" / "t1" / "Tetris.gb";
    const TextureHandle tex = card_cover(*cache, game);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex.width, 3);
    // The second call returns the same texture, so drawing a card each frame does not upload it
    // again.
    EXPECT_EQ(card_cover(*cache, game).id, tex.id);

    rom_manager::RomEntry other = game;
    // The copy keeps the title "Tetris" but has its own id and ROM name. It finds no cover, so the
    // file is matched by the ROM's name and not by the title.
    other.id = "t2";
    other.path = dir / "roms" / "t2" / "Other.gb";
    EXPECT_FALSE(card_cover(*cache, other));
    // Dropping the cache frees its texture through the factory, which destroys it after the next
    // rendered frame. One destroyed id also shows that the second game made no texture.
    cache.reset();
    factory.frame_rendered(0);
    EXPECT_EQ(destroyed.size(), 1u);
}

}  // namespace
}  // namespace velmoria::ui
