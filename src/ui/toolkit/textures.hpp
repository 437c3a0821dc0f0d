#pragma once
// GL textures for images drawn by ImGui. A released texture is deleted only after the
// frame that may still draw it has rendered.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <imgui.h>

namespace velmoria::ui {

enum class TextureFilter : uint8_t { Nearest, Linear };

// The GL calls the factory makes, so tests can count them.
class TextureApi {
public:
    virtual ~TextureApi() = default;
    virtual uint32_t create(int width, int height, const unsigned char* rgba, TextureFilter filter) = 0;
    virtual void replace(uint32_t tex, int width, int height, const unsigned char* rgba, bool same_size) = 0;
    virtual void destroy(uint32_t tex) = 0;
};
std::unique_ptr<TextureApi> gl_texture_api();

struct TextureHandle {
    uint32_t id = 0;
    int width = 0;
    int height = 0;
    explicit operator bool() const { return id != 0; }
    ImTextureID im_id() const { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(id)); }
    ImVec2 size() const { return ImVec2(float(width), float(height)); }
};

class TextureFactory {
public:
    explicit TextureFactory(std::unique_ptr<TextureApi> api);
    ~TextureFactory();
    TextureFactory(const TextureFactory&) = delete;
    TextureFactory& operator=(const TextureFactory&) = delete;

    // RGBA8, straight alpha, clamped at the edges, no mipmaps. Empty on a bad size.
    TextureHandle create(int width, int height, std::span<const unsigned char> rgba, TextureFilter filter);
    // Replaces the whole image (and size) of a texture.
    bool replace(TextureHandle& tex, int width, int height, std::span<const unsigned char> rgba);
    // Schedules deletion after the current frame has rendered.
    void release(TextureHandle& tex);

    // The loop's frame counter: frames begin, and the oldest drawn frame completes.
    void begin_frame(uint64_t serial) { serial_ = serial; }
    void frame_rendered(uint64_t serial);
    size_t pending_deletions() const { return pending_.size(); }
    size_t live() const { return live_; }
    // Changes whenever the texture's pixels do, and differs between two textures that get
    // the same GL name one after the other; 0 for a texture made elsewhere.
    uint64_t version(ImTextureID tex) const;

private:
    struct Pending {
        uint32_t tex;
        uint64_t serial;
    };
    std::unique_ptr<TextureApi> api_;
    std::vector<Pending> pending_;
    std::unordered_map<uint32_t, uint64_t> versions_;
    uint64_t next_version_ = 0;
    uint64_t serial_ = 0;
    size_t live_ = 0;
};

// Draws an image whose pixels are premultiplied: the blend is switched for it alone.
void add_premultiplied_image(ImDrawList* list, ImTextureID tex, ImVec2 min, ImVec2 max, ImVec2 uv0 = ImVec2(0, 0),
                             ImVec2 uv1 = ImVec2(1, 1), ImU32 tint = IM_COL32_WHITE, float rounding = 0);

}  // namespace velmoria::ui
