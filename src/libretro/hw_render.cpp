/*
 * Keeps one OpenGL context usable by both a core and the frontend, and owns the framebuffer the
 * core draws into. Control passes back and forth through core_gl_state: after a core's context
 * reset its GL state is captured there and the context is put back to neutral, and hand_gl_to_core
 * restores that snapshot before the core runs again. HwRenderScope marks which HwRender is
 * current, which is how a core's framebuffer query finds its answer. Frames leave by being read
 * back into memory as opaque pixels. The GL work here goes through hw.gl, so that handle must be
 * set and its context current.
 */
#include "libretro/hw_render.hpp"

#include <cstdlib>
#include <cstring>

#include "common/log.hpp"
#include "common/text.hpp"

namespace velmoria::libretro {

namespace {

// The logger is created on the first call and shared by every later one.
auto& log() {
    static auto logger = velmoria::logger("velmoria::libretro::hw_render");
    return logger;
}

// Empties GL's error queue, so errors left by one side are not picked up by the other side's next
// GetError.
void drain_errors(const GlFunctions& fn) {
    // A lost context can report errors forever; the queue holds few entries otherwise.
    for (int i = 0; i < 64 && fn.GetError() != GL_NO_ERROR; ++i) {
    }
}

// A query that GL rejects leaves v untouched, so the result is then 0.
GLint get_int(const GlFunctions& fn, GLenum pname) {
    GLint v = 0;
    fn.GetIntegerv(pname, &v);
    return v;
}

// Object names are unsigned but GetIntegerv returns signed values; a negative one becomes 0, which
// means nothing is bound.
uint32_t get_id(const GlFunctions& fn, GLenum pname) {
    const GLint v = get_int(fn, pname);
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

void set_enabled(const GlFunctions& fn, GLenum cap, bool on) {
    if (on)
        fn.Enable(cap);
    else
        fn.Disable(cap);
}

// Names of 0 are skipped and all three are zeroed afterwards, so a second call deletes nothing.
// The width and height stay as they were; the callers set those.
void delete_objects(HwRender& hw) {
    const GlFunctions& fn = hw.gl->fn;
    if (hw.framebuffer != 0) fn.DeleteFramebuffers(1, &hw.framebuffer);
    if (hw.color_texture != 0) fn.DeleteTextures(1, &hw.color_texture);
    if (hw.depth_renderbuffer != 0) fn.DeleteRenderbuffers(1, &hw.depth_renderbuffer);
    hw.framebuffer = hw.color_texture = hw.depth_renderbuffer = 0;
}

std::string id_text_or_none(uint32_t id) { return id == 0 ? std::string("none") : std::to_string(id); }

}  // namespace

// Destruction issues GL calls and may call into the core, so it has to happen while the context is
// current. An earlier explicit destroy_hw_render is fine, because that function clears what it has
// already handled.
HwRender::~HwRender() { destroy_hw_render(*this); }

// Returns the color texture of a framebuffer with the requested size, or a text naming the step
// that failed. On success the bindings for framebuffer, 2D texture and renderbuffer are left at 0,
// so a caller that needs the old ones must capture them first.
Result<uint32_t, std::string> resize_core_framebuffer(HwRender& hw, uint32_t width, uint32_t height) {
    // The existing objects are reused only if size and attachments both match. made_depth and
    // made_stencil hold the flags the objects were built with, so changing hw.depth or hw.stencil
    // forces a rebuild even at the same size.
    if (hw.framebuffer != 0 && hw.width == width && hw.height == height && hw.made_depth == hw.depth &&
        hw.made_stencil == hw.stencil)
        return hw.color_texture;
    const GlFunctions& fn = hw.gl->fn;
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    // The new objects are made before the old ones go: when GL refuses one, the core keeps
    // the framebuffer it has instead of drawing into the frontend's.
    GLuint texture = 0, fbo = 0, rb = 0;
    auto unbind = [&] {
        fn.BindFramebuffer(GL_FRAMEBUFFER, 0);
        fn.BindTexture(GL_TEXTURE_2D, 0);
        fn.BindRenderbuffer(GL_RENDERBUFFER, 0);
    };
    // Undoes a partial build: names still at 0 were not created yet and are skipped, and hw itself
    // has not been touched at this point.
    auto refuse = [&](const char* what) {
        unbind();
        if (fbo != 0) fn.DeleteFramebuffers(1, &fbo);
        if (texture != 0) fn.DeleteTextures(1, &texture);
        if (rb != 0) fn.DeleteRenderbuffers(1, &rb);
        return make_err(std::string(what));
    };

    fn.GenTextures(1, &texture);
    if (texture == 0) return refuse("create color texture");
    fn.BindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps; with only level 0 defined, the texture would
    // count as incomplete when sampled.
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    fn.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The null pointer allocates storage without uploading anything, so the contents are undefined
    // until something is drawn.
    fn.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    fn.GenFramebuffers(1, &fbo);
    if (fbo == 0) return refuse("create fbo");
    fn.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    fn.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    // Stencil decides the format: it gets a packed depth and stencil buffer even when hw.depth is
    // false. Depth alone gets a 24-bit depth buffer, and with neither flag rb stays 0.
    if (hw.depth || hw.stencil) {
        fn.GenRenderbuffers(1, &rb);
        if (rb == 0) return refuse("create depth rb");
        fn.BindRenderbuffer(GL_RENDERBUFFER, rb);
        fn.RenderbufferStorage(GL_RENDERBUFFER, hw.stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24, w, h);
        fn.FramebufferRenderbuffer(GL_FRAMEBUFFER, hw.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, rb);
    }

    const GLenum status = fn.CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) log()->warn("HW FBO incomplete: status=0x{:x}", status);

    unbind();
    // This zeroes the ids in hw, so it must run before the new ones are stored below.
    delete_objects(hw);
    hw.framebuffer = fbo;
    hw.color_texture = texture;
    hw.depth_renderbuffer = rb;
    hw.width = width;
    hw.height = height;
    hw.made_depth = hw.depth;
    hw.made_stencil = hw.stencil;
    return hw.color_texture;
}

// Reads the state that restore_gl_state later writes back; a field added to one needs its
// counterpart in the other. Only the 2D texture of unit 0 is recorded, not those of other units.
GlStateSnapshot capture_gl_state(const GlContext& gl) {
    const GlFunctions& fn = gl.fn;
    drain_errors(fn);
    GlStateSnapshot s;
    // The active unit has to be saved before switching to unit 0 for the texture query, and it is
    // put back right after, so capturing leaves the selection unchanged.
    s.active_texture = get_int(fn, GL_ACTIVE_TEXTURE);
    fn.ActiveTexture(GL_TEXTURE0);
    s.texture_2d = get_id(fn, GL_TEXTURE_BINDING_2D);
    fn.ActiveTexture(static_cast<GLenum>(s.active_texture));
    fn.GetIntegerv(GL_VIEWPORT, s.viewport.data());
    fn.GetIntegerv(GL_SCISSOR_BOX, s.scissor_box.data());
    fn.GetFloatv(GL_COLOR_CLEAR_VALUE, s.clear_color.data());
    s.vertex_array = get_id(fn, GL_VERTEX_ARRAY_BINDING);
    s.array_buffer = get_id(fn, GL_ARRAY_BUFFER_BINDING);
    s.element_array_buffer = get_id(fn, GL_ELEMENT_ARRAY_BUFFER_BINDING);
    s.pixel_pack_buffer = get_id(fn, GL_PIXEL_PACK_BUFFER_BINDING);
    s.pixel_unpack_buffer = get_id(fn, GL_PIXEL_UNPACK_BUFFER_BINDING);
    s.program = get_id(fn, GL_CURRENT_PROGRAM);
    // Draw and read framebuffers are separate bindings and may differ, so each is saved on its
    // own.
    s.draw_framebuffer = get_id(fn, GL_DRAW_FRAMEBUFFER_BINDING);
    s.read_framebuffer = get_id(fn, GL_READ_FRAMEBUFFER_BINDING);
    s.renderbuffer = get_id(fn, GL_RENDERBUFFER_BINDING);
    s.scissor_test = fn.IsEnabled(GL_SCISSOR_TEST);
    s.depth_test = fn.IsEnabled(GL_DEPTH_TEST);
    s.stencil_test = fn.IsEnabled(GL_STENCIL_TEST);
    s.cull_face = fn.IsEnabled(GL_CULL_FACE);
    s.blend = fn.IsEnabled(GL_BLEND);
    s.framebuffer_srgb = fn.IsEnabled(GL_FRAMEBUFFER_SRGB);
    GLboolean mask[4] = {};
    fn.GetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (int i = 0; i < 4; ++i) s.color_mask[i] = mask[i] != GL_FALSE;
    GLboolean depth_mask = GL_FALSE;
    fn.GetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    s.depth_mask = depth_mask != GL_FALSE;
    s.blend_src_rgb = get_int(fn, GL_BLEND_SRC_RGB);
    s.blend_dst_rgb = get_int(fn, GL_BLEND_DST_RGB);
    s.blend_src_alpha = get_int(fn, GL_BLEND_SRC_ALPHA);
    s.blend_dst_alpha = get_int(fn, GL_BLEND_DST_ALPHA);
    s.blend_equation_rgb = get_int(fn, GL_BLEND_EQUATION_RGB);
    s.blend_equation_alpha = get_int(fn, GL_BLEND_EQUATION_ALPHA);
    s.unpack_alignment = get_int(fn, GL_UNPACK_ALIGNMENT);
    s.pack_alignment = get_int(fn, GL_PACK_ALIGNMENT);
    s.unpack_row_length = get_int(fn, GL_UNPACK_ROW_LENGTH);
    s.unpack_image_height = get_int(fn, GL_UNPACK_IMAGE_HEIGHT);
    s.unpack_skip_pixels = get_int(fn, GL_UNPACK_SKIP_PIXELS);
    s.unpack_skip_rows = get_int(fn, GL_UNPACK_SKIP_ROWS);
    s.pack_row_length = get_int(fn, GL_PACK_ROW_LENGTH);
    s.pack_skip_pixels = get_int(fn, GL_PACK_SKIP_PIXELS);
    s.pack_skip_rows = get_int(fn, GL_PACK_SKIP_ROWS);
    drain_errors(fn);
    return s;
}

void restore_gl_state(const GlStateSnapshot& s, const GlContext& gl) {
    const GlFunctions& fn = gl.fn;
    drain_errors(fn);
    // The vertex array comes first because the element buffer binding that follows is stored in
    // whichever array is bound.
    fn.BindVertexArray(s.vertex_array);
    // The element binding belongs to the vertex array; array 0 keeps its own.
    if (s.vertex_array != 0) fn.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.element_array_buffer);
    fn.BindBuffer(GL_ARRAY_BUFFER, s.array_buffer);
    fn.BindBuffer(GL_PIXEL_PACK_BUFFER, s.pixel_pack_buffer);
    fn.BindBuffer(GL_PIXEL_UNPACK_BUFFER, s.pixel_unpack_buffer);
    fn.UseProgram(s.program);
    fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s.draw_framebuffer);
    fn.BindFramebuffer(GL_READ_FRAMEBUFFER, s.read_framebuffer);
    fn.BindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
    // The saved texture belongs to unit 0, so that unit is selected for the bind and only then is
    // the saved active unit restored.
    fn.ActiveTexture(GL_TEXTURE0);
    fn.BindTexture(GL_TEXTURE_2D, s.texture_2d);
    fn.ActiveTexture(static_cast<GLenum>(s.active_texture));
    set_enabled(fn, GL_SCISSOR_TEST, s.scissor_test);
    set_enabled(fn, GL_DEPTH_TEST, s.depth_test);
    set_enabled(fn, GL_STENCIL_TEST, s.stencil_test);
    set_enabled(fn, GL_CULL_FACE, s.cull_face);
    set_enabled(fn, GL_BLEND, s.blend);
    set_enabled(fn, GL_FRAMEBUFFER_SRGB, s.framebuffer_srgb);
    fn.ColorMask(s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3]);
    fn.DepthMask(s.depth_mask);
    fn.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    fn.Scissor(s.scissor_box[0], s.scissor_box[1], s.scissor_box[2], s.scissor_box[3]);
    fn.ClearColor(s.clear_color[0], s.clear_color[1], s.clear_color[2], s.clear_color[3]);
    fn.BlendFuncSeparate(static_cast<GLenum>(s.blend_src_rgb), static_cast<GLenum>(s.blend_dst_rgb),
                         static_cast<GLenum>(s.blend_src_alpha), static_cast<GLenum>(s.blend_dst_alpha));
    fn.BlendEquationSeparate(static_cast<GLenum>(s.blend_equation_rgb), static_cast<GLenum>(s.blend_equation_alpha));
    fn.PixelStorei(GL_UNPACK_ALIGNMENT, s.unpack_alignment);
    fn.PixelStorei(GL_PACK_ALIGNMENT, s.pack_alignment);
    fn.PixelStorei(GL_UNPACK_ROW_LENGTH, s.unpack_row_length);
    fn.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, s.unpack_image_height);
    fn.PixelStorei(GL_UNPACK_SKIP_PIXELS, s.unpack_skip_pixels);
    fn.PixelStorei(GL_UNPACK_SKIP_ROWS, s.unpack_skip_rows);
    fn.PixelStorei(GL_PACK_ROW_LENGTH, s.pack_row_length);
    fn.PixelStorei(GL_PACK_SKIP_PIXELS, s.pack_skip_pixels);
    fn.PixelStorei(GL_PACK_SKIP_ROWS, s.pack_skip_rows);
    drain_errors(fn);
}

// Puts the context into a neutral state for the frontend. Viewport, scissor box, clear color and
// blend settings are left as they are.
void reset_gl_state(const GlContext& gl) {
    const GlFunctions& fn = gl.fn;
    drain_errors(fn);
    // Array 0 must be bound before the element buffer is cleared below; otherwise the core's own
    // vertex array would lose its index buffer.
    fn.BindVertexArray(0);
    fn.BindFramebuffer(GL_FRAMEBUFFER, 0);
    fn.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    fn.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    fn.UseProgram(0);
    fn.BindBuffer(GL_ARRAY_BUFFER, 0);
    fn.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    fn.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    fn.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    fn.ActiveTexture(GL_TEXTURE0);
    fn.BindTexture(GL_TEXTURE_2D, 0);
    fn.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // 4 is GL's initial alignment, just as 0 is the initial value of the lengths and skips below.
    fn.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    fn.PixelStorei(GL_PACK_ALIGNMENT, 4);
    for (GLenum pname : {GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                         GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS, GL_PACK_SKIP_ROWS})
        fn.PixelStorei(pname, 0);
    for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_BLEND, GL_FRAMEBUFFER_SRGB})
        fn.Disable(cap);
    fn.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    fn.DepthMask(GL_TRUE);
    drain_errors(fn);
}

// Restores the core's saved state and uses up the snapshot, so a second call does nothing until a
// new one is captured.
void hand_gl_to_core(HwRender& hw) {
    if (!hw.core_gl_state) return;
    // Copied out first, because the reset on the next line destroys the stored value.
    const GlStateSnapshot core_state = *hw.core_gl_state;
    hw.core_gl_state.reset();
    // Logged once per HwRender, and only when debug output is on, since it costs a full capture.
    // The capture must precede the restore, which overwrites the frontend's values.
    if (!hw.handover_logged && log()->should_log(spdlog::level::debug)) {
        hw.handover_logged = true;
        const GlStateSnapshot front = capture_gl_state(*hw.gl);
        log()->debug(
            "handing the GL context back to the core: array buffer {} -> {}, vertex array {} -> {}, program {} -> {}",
            id_text_or_none(front.array_buffer), id_text_or_none(core_state.array_buffer),
            id_text_or_none(front.vertex_array), id_text_or_none(core_state.vertex_array),
            id_text_or_none(front.program), id_text_or_none(core_state.program));
    }
    restore_gl_state(core_state, *hw.gl);
}

namespace {

void invoke_context_reset_once(HwRender& hw) {
    // Cleared before the core is called, so a request made during the callback sets it again and
    // invoke_context_reset can see it.
    hw.context_reset_pending = false;
    if (hw.context_reset == nullptr) return;
    log()->debug("invoking libretro context_reset");
    // The old snapshot and attribute records describe the state before this reset, so they are
    // dropped rather than restored later.
    hw.core_gl_state.reset();
    clear_attrib_tracking();
    {
        // The inner block ends the scope as soon as the callback returns, so the capture and reset
        // below run with the previous HwRender current.
        HwRenderScope scope(&hw);
        hw.context_reset();
    }
    // Capture has to come before the reset, or the snapshot would hold the neutral values instead
    // of the core's.
    hw.core_gl_state = capture_gl_state(*hw.gl);
    reset_gl_state(*hw.gl);
}

}  // namespace

// If the second run asks yet again, the flag simply stays set when this returns.
void invoke_context_reset(HwRender& hw) {
    invoke_context_reset_once(hw);
    // A core that asked again from inside its reset gets one more, never a third.
    if (hw.context_reset_pending) invoke_context_reset_once(hw);
}

// Lets the core release its GL objects, then deletes the framebuffer and leaves neutral state
// behind. The core goes first because its callback may still ask for the framebuffer.
void destroy_hw_render(HwRender& hw) {
    // The exchange empties the pointer before the call, so the core's destroy callback runs at
    // most once, even though the destructor comes through here again.
    if (retro_hw_context_reset_t destroy = std::exchange(hw.context_destroy, nullptr)) {
        hand_gl_to_core(hw);
        HwRenderScope scope(&hw);
        destroy();
    }
    hw.core_gl_state.reset();
    clear_attrib_tracking();
    delete_objects(hw);
    hw.width = hw.height = 0;
    hw.enabled = false;
    hw.context_reset = nullptr;
    reset_gl_state(*hw.gl);
}

// Looks the id up on every call, so after a resize the core gets the new framebuffer. Outside any
// scope the answer is 0, the default framebuffer.
uintptr_t hw_get_current_framebuffer() noexcept {
    HwRender* hw = CURRENT_HW_RENDER.peek();
    return hw == nullptr ? 0 : hw->framebuffer;
}

// Copies the lower-left width by height area of the core's framebuffer into pixels, top row first
// when the core uses a bottom-left origin. On failure it returns false and leaves pixels
// unchanged; the captured state is put back either way.
bool read_back_hw_frame(HwRender& hw, uint32_t width, uint32_t height, std::vector<uint32_t>& pixels) {
    const GlContext& gl = *hw.gl;
    // Taken before a possible resize, which clears the framebuffer, texture and renderbuffer
    // bindings.
    const GlStateSnapshot core_state = capture_gl_state(gl);
    if (hw.framebuffer == 0 || width > hw.width || height > hw.height) {
        // Larger than the core was promised: grow (what it drew beyond the old size is lost).
        auto grown = resize_core_framebuffer(hw, std::max(width, hw.width), std::max(height, hw.height));
        if (!grown) {
            log()->warn("hardware frame {}x{} skipped: {}", width, height, grown.error());
            restore_gl_state(core_state, gl);
            return false;
        }
    }
    const size_t row = static_cast<size_t>(width);
    // Zero-filled, so if ReadPixels writes nothing the frame comes out opaque black. The size is
    // computed in size_t because row already has that type.
    std::vector<uint32_t> buffer(row * height, 0);
    const GlFunctions& fn = gl.fn;
    if (hw.framebuffer != 0) fn.BindFramebuffer(GL_FRAMEBUFFER, hw.framebuffer);
    fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
    fn.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                  buffer.data());
    fn.BindFramebuffer(GL_FRAMEBUFFER, 0);

    pixels.resize(buffer.size());
    for (uint32_t y = 0; y < height; ++y) {
        // GL returns the bottom row first, so a bottom-left image is flipped: with height 240,
        // output row 0 comes from row 239 and output row 239 from row 0.
        const uint32_t source_row = hw.bottom_left_origin ? height - 1 - y : y;
        const uint32_t* src = buffer.data() + source_row * row;
        uint32_t* dst = pixels.data() + y * row;
        // Forces the top byte, which is alpha on a little-endian machine, to opaque: 0x00332211
        // becomes 0xFF332211.
        for (size_t x = 0; x < row; ++x) dst[x] = src[x] | 0xFF000000u;
    }
    restore_gl_state(core_state, gl);
    return true;
}

// Picks a pair of plugin names. A recognized environment value wins, even over gl_usable being
// false; otherwise the choice depends on which GL functions the host provides.
std::pair<std::string, std::string> choose_n64_plugins(bool gl_usable) {
    if (const char* value = std::getenv("VELMORIA_N64_RDP")) {
        const std::string_view raw(value);
        // A value that the lossy UTF-8 conversion would alter is ignored, and so is an unknown
        // word; both fall through to the automatic choice.
        if (to_utf8_lossy(raw) == raw) {
            const std::string lowered = ascii_lower(raw);
            // Matching ignores ASCII case, so "GLideN64" is lowered to "gliden64" and accepted.
            if (lowered == "soft" || lowered == "angrylion") return {"angrylion", "cxd4"};
            if (lowered == "gliden" || lowered == "gliden64") return {"gliden64", "hle"};
        }
    }
    static constexpr std::string_view NEEDED[] = {
        "glGenFramebuffers", "glBindFramebuffer", "glFramebufferTexture2D", "glGenTextures",
        "glBindTexture",     "glTexParameteri",   "glTexSubImage2D",        "glGenBuffers",
        "glBindBuffer",      "glBufferData",      "glActiveTexture"};
    if (gl_usable) {
        bool all = true;
        // Once one name is missing, the short circuit stops further lookups, and the software pair
        // below is returned.
        for (std::string_view name : NEEDED) all = all && host_gl_proc_address(name) != nullptr;
        if (all) return {"gliden64", "hle"};
    }
    return {"angrylion", "cxd4"};
}

// Remembers the HwRender that was current, so scopes can nest: the destructor puts the outer one
// back, also when an exception unwinds the block.
HwRenderScope::HwRenderScope(HwRender* hw) : previous_(CURRENT_HW_RENDER.peek()) {
    CURRENT_HW_RENDER.set(hw, "CURRENT_HW_RENDER");
}

HwRenderScope::~HwRenderScope() { CURRENT_HW_RENDER.set(previous_, "CURRENT_HW_RENDER"); }

}  // namespace velmoria::libretro
