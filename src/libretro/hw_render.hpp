#pragma once
// A core that draws with OpenGL: its framebuffer, and keeping its GL state apart from
// the frontend's.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "libretro/api.hpp"
#include "libretro/context_cell.hpp"
#include "libretro/gl.hpp"

namespace velmoria::libretro {

// The GL state saved and put back around core calls.
struct GlStateSnapshot {
    int32_t active_texture = 0;
    uint32_t texture_2d = 0;
    std::array<int32_t, 4> viewport{};
    std::array<int32_t, 4> scissor_box{};
    std::array<float, 4> clear_color{};
    uint32_t vertex_array = 0;
    uint32_t array_buffer = 0;
    uint32_t element_array_buffer = 0;
    uint32_t pixel_pack_buffer = 0;
    uint32_t pixel_unpack_buffer = 0;
    uint32_t program = 0;
    uint32_t draw_framebuffer = 0;
    uint32_t read_framebuffer = 0;
    uint32_t renderbuffer = 0;
    bool scissor_test = false;
    bool depth_test = false;
    bool stencil_test = false;
    bool cull_face = false;
    bool blend = false;
    bool framebuffer_srgb = false;
    std::array<bool, 4> color_mask{};
    bool depth_mask = false;
    int32_t blend_src_rgb = 0;
    int32_t blend_dst_rgb = 0;
    int32_t blend_src_alpha = 0;
    int32_t blend_dst_alpha = 0;
    int32_t blend_equation_rgb = 0;
    int32_t blend_equation_alpha = 0;
    int32_t unpack_alignment = 0;
    int32_t pack_alignment = 0;
    int32_t unpack_row_length = 0;
    int32_t unpack_image_height = 0;
    int32_t unpack_skip_pixels = 0;
    int32_t unpack_skip_rows = 0;
    int32_t pack_row_length = 0;
    int32_t pack_skip_pixels = 0;
    int32_t pack_skip_rows = 0;
};

// The OpenGL side of a loaded core; present when the launch had a context to give.
// Lives at one address (CURRENT_HW_RENDER points at it during calls).
struct HwRender {
    retro_hw_context_reset_t context_reset = nullptr;
    retro_hw_context_reset_t context_destroy = nullptr;
    GlHandle gl;
    uint32_t framebuffer = 0;
    uint32_t color_texture = 0;
    uint32_t depth_renderbuffer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::optional<GlStateSnapshot> core_gl_state;
    bool bottom_left_origin = false;
    bool depth = false;
    bool stencil = false;
    bool enabled = false;
    bool context_reset_pending = false;
    bool handover_logged = false;
    // The depth and stencil the framebuffer was made with: a later request for others
    // needs new attachments even at the same size.
    bool made_depth = false;
    bool made_stencil = false;

    explicit HwRender(GlHandle handle) : gl(std::move(handle)) {}
    HwRender(const HwRender&) = delete;
    HwRender& operator=(const HwRender&) = delete;
    ~HwRender();  // runs destroy_hw_render
};

// Makes the core framebuffer exist at that size; the colour texture id, or the object GL
// refused to create ("create color texture", "create fbo", "create depth rb"), in which
// case the framebuffer the core had stays as it was.
Result<uint32_t, std::string> resize_core_framebuffer(HwRender& hw, uint32_t width, uint32_t height);

GlStateSnapshot capture_gl_state(const GlContext& gl);
void restore_gl_state(const GlStateSnapshot& snapshot, const GlContext& gl);
// The frontend's expected defaults.
void reset_gl_state(const GlContext& gl);
// Puts the core's saved state back before a core call.
void hand_gl_to_core(HwRender& hw);
void invoke_context_reset(HwRender& hw);
// Calls context_destroy (once over any number of calls) and deletes the GL objects.
void destroy_hw_render(HwRender& hw);
// Reads back a frame of that size the core drew from the framebuffer's origin, as RGBA
// pixels with the top row first. The framebuffer only grows (what the core drew stays);
// false when it cannot be made large enough.
bool read_back_hw_frame(HwRender& hw, uint32_t width, uint32_t height, std::vector<uint32_t>& pixels);
// The core's get_current_framebuffer: the framebuffer of the running call, else 0.
uintptr_t hw_get_current_framebuffer() noexcept;

// The Nintendo 64 graphics and signal plugins ("VELMORIA_N64_RDP" decides first).
std::pair<std::string, std::string> choose_n64_plugins(bool gl_usable);

inline thread_local ContextCell<HwRender> CURRENT_HW_RENDER;

// CURRENT_HW_RENDER alone, for context_reset and context_destroy.
class HwRenderScope {
public:
    explicit HwRenderScope(HwRender* hw);
    HwRenderScope(const HwRenderScope&) = delete;
    HwRenderScope& operator=(const HwRenderScope&) = delete;
    ~HwRenderScope();

private:
    HwRender* previous_;
};

}  // namespace velmoria::libretro
