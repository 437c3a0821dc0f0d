// A small libretro core for the host's tests. What it reports and does comes from
// environment variables read when it is used; which entry points it exports comes from
// compile definitions (PROBE_NO_RUN, PROBE_NO_DEINIT, PROBE_API_2, PROBE_NO_SERIALIZE,
// PROBE_NO_UNSERIALIZE, PROBE_NO_PORTS). Every call is appended to the trace file named
// by PROBE_TRACE, one line each, with the calling thread's id.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/glcorearb.h>

#include "libretro/api.hpp"

using namespace velmoria::libretro;

namespace {

retro_environment_t env_cb = nullptr;
retro_video_refresh_t video_cb = nullptr;
retro_audio_sample_t sample_cb = nullptr;
retro_audio_sample_batch_t batch_cb = nullptr;
retro_input_poll_t poll_cb = nullptr;
retro_input_state_t input_cb = nullptr;
// Kept for the life of the library: the frontend fills in get_proc_address and
// get_current_framebuffer when it accepts the request, and later frames call them.
retro_hw_render_callback hw{};

uint8_t save_ram[8192];
uint8_t rtc[16];
// Grows with each retro_run and is replaced by retro_unserialize. Neither retro_init nor
// retro_reset sets it back, so a second game in the same loaded library goes on counting.
unsigned frame_no = 0;
std::vector<uint8_t> pixels;

// Base 0 takes decimal, hex and octal: "0x10" is 16 and "010" is 8. Unset or empty gives the
// fallback, but text without a number gives 0.
long env_num(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 0) : fallback;
}

// "0" and words such as "yes" both read as false; a flag needs a number other than 0.
bool env_flag(const char* name) { return env_num(name, 0) != 0; }

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...) {
    const char* path = std::getenv("PROBE_TRACE");
    if (path == nullptr || *path == '\0') return;
    // Opened and closed for each line, so what was written is in the file even if the process dies
    // in the next call. When the file cannot be opened the line is dropped and the core carries
    // on.
    FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    std::fprintf(f, "%ld ", static_cast<long>(syscall(SYS_gettid)));
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}

// Its one caller is retro_run, which PROBE_NO_RUN leaves out; the attribute keeps that build free
// of an unused-function warning.
[[maybe_unused]] void trace_variable(const char* key) {
    retro_variable var{key, nullptr};
    const bool found = env_cb != nullptr && env_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var);
    trace("var %s=%s", key, found && var.value != nullptr ? var.value : "(none)");
}

// --- OpenGL, through the frontend's get_proc_address.
struct Gl {
    // Null until context_reset has run, so no frame can be drawn before the frontend has called
    // it.
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLVIEWPORTPROC Viewport;
    PFNGLSCISSORPROC Scissor;
    PFNGLENABLEPROC Enable;
    PFNGLDISABLEPROC Disable;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCLEARPROC Clear;
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLPIXELSTOREIPROC PixelStorei;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLBINDBUFFERPROC BindBuffer;
} gl{};
GLuint vao = 0;
GLuint vbo = 0;

template <typename F>
void resolve(F& slot, const char* name) {
    // Works only after the frontend has accepted the hardware request, since that is when
    // get_proc_address is filled in.
    slot = reinterpret_cast<F>(hw.get_proc_address(name));
}

// Leaves bindings and switches a frontend must not inherit.
void leave_mess() {
    gl.BindVertexArray(vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    // Blending and the scissor test are off in a new context, and both alignments are 4, so these
    // settings differ from what a frontend may assume.
    gl.Enable(GL_BLEND);
    gl.Enable(GL_SCISSOR_TEST);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 8);
}

// Needs the frontend's context to be current. The pointers come first, then the two objects,
// because leave_mess binds them. It also means the state is already changed before the first
// frame.
void context_reset() {
    trace("context_reset");
    resolve(gl.BindFramebuffer, "glBindFramebuffer");
    resolve(gl.Viewport, "glViewport");
    resolve(gl.Scissor, "glScissor");
    resolve(gl.Enable, "glEnable");
    resolve(gl.Disable, "glDisable");
    resolve(gl.ClearColor, "glClearColor");
    resolve(gl.Clear, "glClear");
    resolve(gl.GenVertexArrays, "glGenVertexArrays");
    resolve(gl.BindVertexArray, "glBindVertexArray");
    resolve(gl.PixelStorei, "glPixelStorei");
    resolve(gl.GenBuffers, "glGenBuffers");
    resolve(gl.BindBuffer, "glBindBuffer");
    gl.GenVertexArrays(1, &vao);
    gl.GenBuffers(1, &vbo);
    leave_mess();
}

void context_destroy() { trace("context_destroy"); }

// Top half one colour, bottom half another, so a flip shows.
[[maybe_unused]] void draw_hw_frame(unsigned w, unsigned h) {
    const auto fb = static_cast<GLuint>(hw.get_current_framebuffer());
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    gl.Viewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    gl.Enable(GL_SCISSOR_TEST);
    // glClear respects the scissor box, so two clears paint the halves without a shader. With h =
    // 5 the lower part gets 5 / 2 = 2 rows and the upper part 5 - 2 = 3, so an odd height leaves
    // no gap.
    gl.Scissor(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h / 2));  // GL rows start at the bottom
    gl.ClearColor(0.0f, 0.0f, 1.0f, 0.5f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Scissor(0, static_cast<GLsizei>(h / 2), static_cast<GLsizei>(w), static_cast<GLsizei>(h - h / 2));
    gl.ClearColor(1.0f, 0.0f, 0.0f, 0.5f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Done before the callback, so the frontend takes over with these bindings in place.
    leave_mess();
    video_cb(RETRO_HW_FRAME_BUFFER_VALID, w, h, 0);
}

[[maybe_unused]] void draw_sw_frame() {
    const unsigned format = static_cast<unsigned>(env_num("PROBE_FORMAT", 0));
    const unsigned w = static_cast<unsigned>(env_num("PROBE_WIDTH", 8));
    const unsigned h = static_cast<unsigned>(env_num("PROBE_HEIGHT", 4));
    // Format 1 is XRGB8888 with 4 bytes a pixel; the other libretro formats, 0 and 2, use 2 bytes.
    const unsigned bpp = format == 1 ? 4 : 2;
    const size_t pitch = static_cast<size_t>(env_num("PROBE_PITCH", static_cast<long>(w * bpp)));
    const uint32_t value = static_cast<uint32_t>(env_num("PROBE_PIXEL", 0x7FFF));
    // Rows may be longer than the picture. With a width of 8, 2 bytes a pixel and a pitch of 20,
    // bytes 16 to 19 of a row keep 0xAB, so padding read as picture is easy to see.
    pixels.assign(pitch * h, 0xAB);
    // The second condition keeps a short pitch within its row: at 10 bytes and 2 a pixel, 5 of 8
    // pixels are written.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w && (x + 1) * bpp <= pitch; ++x) std::memcpy(&pixels[y * pitch + x * bpp], &value, bpp);
    const void* data = pixels.data();
    if (env_flag("PROBE_SEND_HW_MARKER")) data = RETRO_HW_FRAME_BUFFER_VALID;
    // A null picture means "show the last one again", so frame 1 is exempt. This comes after the
    // marker and wins when both are set.
    if (env_flag("PROBE_DUPE") && frame_no > 1) data = nullptr;
    video_cb(data, w, h, pitch);
}

}  // namespace

extern "C" {

// Runs when the library is really unloaded or the process ends, so the trace shows whether dlclose
// let go of it.
__attribute__((destructor)) static void probe_unloaded() { trace("unloaded"); }

void retro_set_environment(retro_environment_t cb) {
    env_cb = cb;
    trace("retro_set_environment");
}
void retro_set_video_refresh(retro_video_refresh_t cb) { video_cb = cb; trace("retro_set_video_refresh"); }
void retro_set_audio_sample(retro_audio_sample_t cb) { sample_cb = cb; trace("retro_set_audio_sample"); }
void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { batch_cb = cb; trace("retro_set_audio_sample_batch"); }
void retro_set_input_poll(retro_input_poll_t cb) { poll_cb = cb; trace("retro_set_input_poll"); }
void retro_set_input_state(retro_input_state_t cb) { input_cb = cb; trace("retro_set_input_state"); }

unsigned retro_api_version() {
    trace("retro_api_version");
#ifdef PROBE_API_2
    return 2;
#else
    return RETRO_API_VERSION;
#endif
}

void retro_get_system_info(retro_system_info* info) {
    trace("retro_get_system_info");
    info->library_name = "Probe";
    // The byte 0xff cannot occur in UTF-8, so the host gets a version string it cannot take as
    // valid text.
    info->library_version = "1.0 \xff";
    info->valid_extensions = "bin";
    info->need_fullpath = env_flag("PROBE_NEED_FULLPATH");
    info->block_extract = false;
}

void retro_get_system_av_info(retro_system_av_info* info) {
    trace("retro_get_system_av_info");
    // Base and largest size come from separate variables, so raising PROBE_WIDTH alone reports a
    // picture wider than the stated maximum.
    info->geometry.base_width = static_cast<unsigned>(env_num("PROBE_WIDTH", 8));
    info->geometry.base_height = static_cast<unsigned>(env_num("PROBE_HEIGHT", 4));
    info->geometry.max_width = static_cast<unsigned>(env_num("PROBE_MAX_WIDTH", 8));
    info->geometry.max_height = static_cast<unsigned>(env_num("PROBE_MAX_HEIGHT", 4));
    info->geometry.aspect_ratio = 0.0f;
    info->timing.fps = 60.0;
    info->timing.sample_rate = static_cast<double>(env_num("PROBE_RATE", 48000));
}

void retro_init() {
    trace("retro_init");
    // Static, so the strings and the array stay valid if the frontend keeps the pointers. The
    // first value after the semicolon is the default, here "fast", and the null pair ends the
    // list.
    static const retro_variable vars[] = {{"probe_speed", "Speed; fast|slow"}, {"probe_forced", "Forced; core|x"},
                                          {nullptr, nullptr}};
    // Called without a null check: retro_set_environment must come before retro_init.
    env_cb(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(vars));
    unsigned format = static_cast<unsigned>(env_num("PROBE_FORMAT", 0));
    env_cb(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
}

#ifndef PROBE_NO_DEINIT
void retro_deinit() { trace("retro_deinit"); }
#endif

#ifndef PROBE_NO_PORTS
void retro_set_controller_port_device(unsigned port, unsigned device) {
    trace("retro_set_controller_port_device %u %u", port, device);
}
#endif

void retro_reset() { trace("retro_reset"); }

bool retro_load_game(const retro_game_info* game) {
    trace("retro_load_game path=%s size=%zu data=%s", game != nullptr && game->path ? game->path : "(null)",
          game != nullptr ? game->size : 0, game != nullptr && game->data ? "yes" : "no");
    // Refused before any hardware request, so the frontend sees no SET_HW_RENDER from such a load.
    if (env_flag("PROBE_REFUSE_GAME")) return false;
    if (env_flag("PROBE_HW")) {
        hw = retro_hw_render_callback{};
        hw.context_type = static_cast<unsigned>(env_num("PROBE_HW_TYPE", RETRO_HW_CONTEXT_OPENGL_CORE));
        // Only registered here. The frontend calls it once its context exists, so no GL function
        // may be used during the load.
        hw.context_reset = context_reset;
        hw.context_destroy = context_destroy;
        hw.depth = env_flag("PROBE_HW_DEPTH");
        hw.stencil = env_flag("PROBE_HW_STENCIL");
        hw.bottom_left_origin = env_flag("PROBE_HW_BOTTOM_LEFT");
        hw.version_major = 3;
        hw.version_minor = 3;
        const bool accepted = env_cb(RETRO_ENVIRONMENT_SET_HW_RENDER, &hw);
        trace("hw accepted=%d", accepted ? 1 : 0);
        if (!accepted) return false;
    }
    // A known pattern, filled after the checks have passed. A save the host wants to restore must
    // be copied in after this call, or it would be overwritten.
    std::memset(save_ram, 0x5A, sizeof save_ram);
    return true;
}

void retro_unload_game() { trace("retro_unload_game"); }

#ifndef PROBE_NO_RUN
void retro_run() {
    ++frame_no;
    trace("retro_run %u", frame_no);
    // Polled before the button is read, as libretro expects. These callbacks are called unchecked,
    // so the host must have set them; the single-sample one is optional.
    poll_cb();
    trace("input b=%d", input_cb(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B));
    trace_variable("probe_speed");
    if (env_flag("PROBE_HW"))
        draw_hw_frame(static_cast<unsigned>(env_num("PROBE_WIDTH", 8)), static_cast<unsigned>(env_num("PROBE_HEIGHT", 4)));
    else
        draw_sw_frame();
    // Four values are two stereo frames, left then right, hence the count of 2 below.
    const int16_t samples[4] = {100, -100, 200, -200};
    batch_cb(samples, 2);
    if (sample_cb != nullptr && env_flag("PROBE_SINGLE_SAMPLE")) sample_cb(300, -300);
}
#endif

size_t retro_serialize_size() {
    trace("retro_serialize_size");
    return static_cast<size_t>(env_num("PROBE_STATE_SIZE", 16));
}

#ifndef PROBE_NO_SERIALIZE
bool retro_serialize(void* data, size_t size) {
    trace("retro_serialize %zu", size);
    if (env_flag("PROBE_SERIALIZE_FAIL")) return false;
    // A core that writes past the buffer it was given.
    const size_t overrun = static_cast<size_t>(env_num("PROBE_SERIALIZE_OVERRUN", 0));
    std::memset(data, 0x42, size + overrun);
    // The frame number goes over the start of the fill. In the default 16 bytes that is 4 bytes of
    // number and 12 of 0x42; a smaller buffer gets as much of the number as fits.
    std::memcpy(data, &frame_no, std::min(size, sizeof frame_no));
    return true;
}
#endif

#ifndef PROBE_NO_UNSERIALIZE
bool retro_unserialize(const void* data, size_t size) {
    trace("retro_unserialize %zu", size);
    if (env_flag("PROBE_UNSERIALIZE_FAIL")) return false;
    // After restoring a state saved at frame 5, the next retro_run traces 6, which shows the state
    // took effect.
    std::memcpy(&frame_no, data, std::min(size, sizeof frame_no));
    return true;
}
#endif

void* retro_get_memory_data(unsigned id) {
    trace("retro_get_memory_data %u", id);
    if (id == RETRO_MEMORY_SAVE_RAM) return save_ram;
    // Pointer and size depend on the same flag, so without PROBE_RTC the host sees null and 0.
    if (id == RETRO_MEMORY_RTC && env_flag("PROBE_RTC")) return rtc;
    return nullptr;
}

size_t retro_get_memory_size(unsigned id) {
    trace("retro_get_memory_size %u", id);
    // The variable changes the reported size alone; the array keeps its 8192 bytes.
    if (id == RETRO_MEMORY_SAVE_RAM) return static_cast<size_t>(env_num("PROBE_SAVE_SIZE", sizeof save_ram));
    if (id == RETRO_MEMORY_RTC && env_flag("PROBE_RTC")) return sizeof rtc;
    return 0;
}

unsigned retro_get_region() { return 0; }

}  // extern "C"
