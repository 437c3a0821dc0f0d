// A small core for launch tests: what it does is set through probe_config() by a test
// that dlopens the same library; every entry point is counted and reported to a hook.
#include <cstdint>
#include <cstring>
#include <vector>

#include "launch_probe.hpp"
#include "libretro/api.hpp"

using namespace velmoria::libretro;

namespace {
// Read when an entry point runs, so a change made between two calls counts from the next one. The
// memory sizes are the exception: they are used in retro_init alone.
ProbeConfig g_config;
ProbeCounters g_counters;
void (*g_hook)(const char* event) = nullptr;
retro_environment_t g_env = nullptr;
retro_video_refresh_t g_video = nullptr;
retro_audio_sample_batch_t g_audio = nullptr;
std::vector<uint8_t> g_save_ram;
std::vector<uint8_t> g_rtc;
uint32_t g_state = 0;
// Has to outlive retro_load_game: the frontend fills in get_current_framebuffer here and retro_run
// calls it later.
retro_hw_render_callback g_hw{};

void context_reset() { ++g_counters.context_reset; }
void context_destroy() { ++g_counters.context_destroy; }

// Runs the hook on the caller's thread, in the middle of the entry point. Call counters are
// already raised by then, so a hook can read them.
void event(const char* name) {
    if (g_hook) g_hook(name);
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) ProbeConfig* probe_config() { return &g_config; }
__attribute__((visibility("default"))) ProbeCounters* probe_counters() { return &g_counters; }
__attribute__((visibility("default"))) void probe_set_hook(void (*hook)(const char*)) { g_hook = hook; }
// Puts back the defaults and drops the hook, but keeps the frontend's callbacks, both memories and
// g_state. Call it while no core is initialised: between init and deinit it would leave live at -1
// afterwards.
__attribute__((visibility("default"))) void probe_reset() {
    g_config = ProbeConfig{};
    g_counters = ProbeCounters{};
    g_hook = nullptr;
}
// retro_init assigns the vector anew and may move it, so fetch the pointer again after each init.
__attribute__((visibility("default"))) uint8_t* probe_save_ram() { return g_save_ram.data(); }

__attribute__((visibility("default"))) unsigned retro_api_version() { return RETRO_API_VERSION; }
__attribute__((visibility("default"))) void retro_get_system_info(retro_system_info* info) {
    info->library_name = "Launch Probe";
    info->library_version = "1.2";
    info->valid_extensions = "bin";
    info->need_fullpath = g_config.need_fullpath;
    info->block_extract = false;
}
__attribute__((visibility("default"))) void retro_set_environment(retro_environment_t cb) { g_env = cb; }
__attribute__((visibility("default"))) void retro_set_video_refresh(retro_video_refresh_t cb) { g_video = cb; }
__attribute__((visibility("default"))) void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { g_audio = cb; }
__attribute__((visibility("default"))) void retro_set_audio_sample(retro_audio_sample_t) {}
__attribute__((visibility("default"))) void retro_set_input_poll(retro_input_poll_t) {}
__attribute__((visibility("default"))) void retro_set_input_state(retro_input_state_t) {}
__attribute__((visibility("default"))) void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (port == 0) g_counters.port0_device = device;
}

__attribute__((visibility("default"))) void retro_init() {
    ++g_counters.init;
    ++g_counters.live;
    // Both memories start as zeros at the configured sizes, so save_ram_size and rtc_size must be
    // set before this call.
    g_save_ram.assign(g_config.save_ram_size, 0);
    g_rtc.assign(g_config.rtc_size, 0);
    g_state = 0;
    event("init");
}
__attribute__((visibility("default"))) void retro_deinit() {
    ++g_counters.deinit;
    --g_counters.live;
    event("deinit");
}
__attribute__((visibility("default"))) void retro_get_system_av_info(retro_system_av_info* info) {
    // The largest size equals the base size. An aspect ratio of 0 tells the frontend to use width
    // over height, 16 / 8 = 2 by default.
    info->geometry = {g_config.base_width, g_config.base_height, g_config.base_width, g_config.base_height, 0.0f};
    info->timing = {g_config.fps, g_config.sample_rate};
    event("av_info");
}
__attribute__((visibility("default"))) bool retro_load_game(const retro_game_info* game) {
    ++g_counters.load;
    // Without a game both fields say so: no data and size 0.
    g_counters.loaded_data = game && game->data != nullptr;
    g_counters.loaded_size = game ? game->size : 0;
    event("load_game");
    const char* dir = nullptr;
    // Copied into a string, so the test can read it after the frontend's own pointer is gone. It
    // stays as it was if the frontend gives no folder.
    if (g_env && g_env(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &dir) && dir) g_counters.save_directory = dir;
    if (g_config.load_result && g_env) {
        // retro_run draws 4-byte pixels, so the frontend has to be told before the first frame.
        unsigned format = RETRO_PIXEL_FORMAT_XRGB8888;
        g_env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    }
    if (g_config.hw_render && g_env) {
        g_hw = retro_hw_render_callback{};
        g_hw.context_type = g_config.hw_context;
        g_hw.context_reset = context_reset;
        g_hw.context_destroy = context_destroy;
        g_hw.version_major = 3;
        g_hw.version_minor = 3;
        // The answer selects the kind of frame in retro_run; after a refusal the core draws in
        // software.
        g_counters.hw_accepted = g_env(RETRO_ENVIRONMENT_SET_HW_RENDER, &g_hw);
    }
    return g_config.load_result;
}
__attribute__((visibility("default"))) void retro_unload_game() {
    ++g_counters.unload;
    event("unload_game");
}
__attribute__((visibility("default"))) void retro_run() {
    ++g_counters.run;
    // Counts runs since retro_init, while g_counters.run counts since probe_reset. The two differ
    // once a test starts the core twice.
    ++g_state;
    event("run");
    if (g_counters.run == 1 && g_env) {
        bool updated = false;
        g_counters.update_at_first_run = g_env(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated;
    }
    // 533 stereo frames make 1066 samples. That suits the default 32000 Hz at 60 fps (533.3 a run)
    // and stays the same when the configured rates change.
    std::vector<int16_t> samples(2 * 533, g_config.tone);
    if (g_audio) g_audio(samples.data(), 533);
    // With first_picture_run at 3, runs 1 and 2 give sound without a picture; 0 gives no picture
    // at all.
    if (g_video && g_config.first_picture_run > 0 && g_counters.run >= g_config.first_picture_run &&
        g_counters.hw_accepted) {
        // Asked for again at each hardware frame, because the frontend may change its framebuffer
        // between frames.
        g_counters.framebuffer = g_hw.get_current_framebuffer ? g_hw.get_current_framebuffer() : 0;
        g_video(RETRO_HW_FRAME_BUFFER_VALID, g_config.base_width, g_config.base_height, 0);
    } else if (g_video && g_config.first_picture_run > 0 && g_counters.run >= g_config.first_picture_run) {
        std::vector<uint32_t> pixels(g_config.base_width * g_config.base_height, 0x00ff8000u);
        // The last argument is the row length in bytes: 16 pixels of 4 bytes are 64.
        g_video(pixels.data(), g_config.base_width, g_config.base_height, g_config.base_width * 4);
    }
}
__attribute__((visibility("default"))) size_t retro_serialize_size() { return g_config.states ? 4 : 0; }
__attribute__((visibility("default"))) bool retro_serialize(void* data, size_t size) {
    ++g_counters.serialize;
    if (!g_config.states || size < 4) return false;
    std::memcpy(data, &g_state, 4);
    return true;
}
// Keeps the bytes for the test to compare and leaves g_state alone. The copy is made after the
// hook, so a hook on "unserialize" still sees the earlier contents of restored.
__attribute__((visibility("default"))) bool retro_unserialize(const void* data, size_t size) {
    ++g_counters.unserialize;
    g_counters.run_at_unserialize = g_counters.run;
    event("unserialize");
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_counters.restored.assign(bytes, bytes + size);
    return g_config.unserialize_result;
}
__attribute__((visibility("default"))) void* retro_get_memory_data(unsigned id) {
    // An empty memory is reported as null, in step with the size of 0 from retro_get_memory_size.
    if (id == RETRO_MEMORY_SAVE_RAM) return g_save_ram.empty() ? nullptr : g_save_ram.data();
    if (id == RETRO_MEMORY_RTC) return g_rtc.empty() ? nullptr : g_rtc.data();
    return nullptr;
}
__attribute__((visibility("default"))) size_t retro_get_memory_size(unsigned id) {
    if (id == RETRO_MEMORY_SAVE_RAM) return g_save_ram.size();
    if (id == RETRO_MEMORY_RTC) return g_rtc.size();
    return 0;
}

}  // extern "C"
