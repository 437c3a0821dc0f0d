#pragma once
// The toolkit side of the cover cache: premultiplied cover textures through the texture
// factory, ImGui's frame counter and the loop's repaint request.
#include <filesystem>
#include <memory>

#include "artwork.hpp"
#include "ui/library/placeholder_art.hpp"
#include "ui/toolkit/textures.hpp"

namespace velmoria::ui {

TextureHandle cover_texture_handle(artwork::CoverTexture texture);

// What a visible card does each frame: apply finished downloads, then look its game up.
// An empty handle means the card draws its placeholder.
TextureHandle card_cover(artwork::CoverCache& cache, const rom_manager::RomEntry& game);

// Textures are linear-filtered, clamped and premultiplied; draw them with
// add_premultiplied_image. The texture factory must outlive the caches built on it.
class UiCoverToolkit final : public artwork::CoverToolkit {
public:
    explicit UiCoverToolkit(TextureFactory& textures) : textures_(textures) {}
    artwork::CoverTexture create_texture(const std::string& name, const artwork::CoverImage& image) override;
    void free_texture(artwork::CoverTexture texture) override;
    uint64_t frame_number() const override;
    void request_repaint() override;

private:
    TextureFactory& textures_;
};

// The application's cache: the real cover sources and HTTP, downloads off until opted in.
std::unique_ptr<artwork::CoverCache> new_app_cover_cache(const std::filesystem::path& data_dir,
                                                         TextureFactory& textures);

}  // namespace velmoria::ui
