/*
 * Uploads RGBA images as OpenGL textures and holds back their deletion until the frame that may
 * draw them has rendered. The factory checks sizes, stamps each upload with a fresh version and
 * leaves the GL work to its TextureApi. A release only queues the texture under the serial last
 * given to begin_frame, and frame_rendered deletes it later, so the loop has to report both.
 * Premultiplied images are drawn between two draw-list callbacks that switch the blend and restore
 * it.
 */
#include "ui/toolkit/textures.hpp"

#include <SDL_opengl.h>

#include <algorithm>

namespace velmoria::ui {

namespace {

class GlTextureApi final : public TextureApi {
public:
    uint32_t create(int width, int height, const unsigned char* rgba, TextureFilter filter) override {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (!tex) return 0;
        // The binding found here is put back at the end, so an upload does not change what
        // surrounding GL code samples.
        GLint prev = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
        glBindTexture(GL_TEXTURE_2D, tex);
        const GLint f = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
        // GL's default minifying filter reads mipmaps; with none uploaded the texture would be
        // incomplete, so this has to be set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Unpack settings belong to the GL context; a row length left by other code would skew the
        // rows read from rgba.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, GLuint(prev));
        return tex;
    }
    void replace(uint32_t tex, int width, int height, const unsigned char* rgba, bool same_size) override {
        GLint prev = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &prev);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (same_size)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, GLuint(prev));
    }
    void destroy(uint32_t tex) override {
        GLuint t = tex;
        glDeleteTextures(1, &t);
    }
};

// The upload reads width * height * 4 bytes, so 100 by 50 needs at least 20000; a longer span
// passes and its tail is ignored.
bool valid_size(int width, int height, size_t bytes) {
    return width > 0 && height > 0 && width <= 16384 && height <= 16384 &&
           bytes >= size_t(width) * size_t(height) * 4;
}

}  // namespace

std::unique_ptr<TextureApi> gl_texture_api() { return std::make_unique<GlTextureApi>(); }

TextureFactory::TextureFactory(std::unique_ptr<TextureApi> api) : api_(std::move(api)) {}

TextureFactory::~TextureFactory() {
    // The loop has stopped drawing by now.
    for (const Pending& p : pending_) api_->destroy(p.tex);
}

TextureHandle TextureFactory::create(int width, int height, std::span<const unsigned char> rgba,
                                     TextureFilter filter) {
    if (!valid_size(width, height, rgba.size())) return {};
    const uint32_t tex = api_->create(width, height, rgba.data(), filter);
    if (!tex) return {};
    ++live_;
    versions_[tex] = ++next_version_;
    return TextureHandle{tex, width, height};
}

bool TextureFactory::replace(TextureHandle& tex, int width, int height, std::span<const unsigned char> rgba) {
    if (!tex || !valid_size(width, height, rgba.size())) return false;
    api_->replace(tex.id, width, height, rgba.data(), width == tex.width && height == tex.height);
    // The counter never goes back, so a cache keyed on the version sees every replacement as new.
    versions_[tex.id] = ++next_version_;
    tex.width = width;
    tex.height = height;
    return true;
}

void TextureFactory::release(TextureHandle& tex) {
    if (!tex) return;
    // The version entry stays until the deletion, since the current frame may still draw the
    // texture. The handle is emptied below, so releasing it again does nothing.
    pending_.push_back(Pending{tex.id, serial_});
    --live_;
    tex = TextureHandle{};
}

void TextureFactory::frame_rendered(uint64_t serial) {
    // A texture released during frame 7 survives frame_rendered(6) and is deleted by
    // frame_rendered(7).
    auto done = [&](const Pending& p) { return p.serial <= serial; };
    for (const Pending& p : pending_)
        if (done(p)) {
            api_->destroy(p.tex);
            versions_.erase(p.tex);
        }
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), done), pending_.end());
}

uint64_t TextureFactory::version(ImTextureID tex) const {
    auto it = versions_.find(uint32_t(reinterpret_cast<uintptr_t>(tex)));
    return it == versions_.end() ? 0 : it->second;
}

namespace {

// The colours already carry their alpha: half-covered white is stored as 0.5 and added as 0.5,
// where a straight-alpha blend would multiply again and add 0.25.
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

}  // namespace

void add_premultiplied_image(ImDrawList* list, ImTextureID tex, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1,
                             ImU32 tint, float rounding) {
    // The callback runs in list order when the list is rendered, not here, so images queued
    // earlier keep the normal blend.
    list->AddCallback(premultiplied_blend, nullptr);
    if (rounding > 0)
        list->AddImageRounded(tex, min, max, uv0, uv1, tint, rounding);
    else
        list->AddImage(tex, min, max, uv0, uv1, tint);
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

}  // namespace velmoria::ui
