/*
 * Connects the artwork cover cache to the UI toolkit. A card calls card_cover, which drains
 * finished results before the lookup, so a cover that has just arrived can show in the same frame.
 * The cache reaches textures, the frame count and repaints through UiCoverToolkit.
 */
#include "ui/library/covers.hpp"

#include <imgui.h>

#include "ui/toolkit/repaint.hpp"

namespace velmoria::ui {

TextureHandle cover_texture_handle(artwork::CoverTexture texture) {
    return TextureHandle{texture.id, texture.width, texture.height};
}

TextureHandle card_cover(artwork::CoverCache& cache, const rom_manager::RomEntry& game) {
    cache.drain_cover_results();
    const std::optional<artwork::CoverTexture> texture = cache.lookup_cover(game);
    return texture ? cover_texture_handle(*texture) : TextureHandle{};
}

artwork::CoverTexture UiCoverToolkit::create_texture(const std::string& name, const artwork::CoverImage& image) {
    // The caller's image is const and premultiplying works in place, so it is done on a copy.
    artwork::CoverImage copy = image;
    premultiply_cover_pixels(copy);
    const TextureHandle tex = textures_.create(copy.width, copy.height, copy.rgba, TextureFilter::Linear);
    return artwork::CoverTexture{tex.id, tex.width, tex.height};
}

void UiCoverToolkit::free_texture(artwork::CoverTexture texture) {
    TextureHandle tex = cover_texture_handle(texture);
    textures_.release(tex);
}

uint64_t UiCoverToolkit::frame_number() const {
    // GetFrameCount needs an ImGui context; without one the number is 0.
    return ImGui::GetCurrentContext() ? uint64_t(ImGui::GetFrameCount()) : 0;
}

// The ui:: prefix picks the free function; an unqualified call would find this member and recurse
// without end.
void UiCoverToolkit::request_repaint() { ui::request_repaint(); }

std::unique_ptr<artwork::CoverCache> new_app_cover_cache(const std::filesystem::path& data_dir,
                                                         TextureFactory& textures) {
    return artwork::new_cover_cache(data_dir, std::make_shared<UiCoverToolkit>(textures),
                                    std::make_unique<artwork::HttpCoverFetcher>());
}

}  // namespace velmoria::ui
