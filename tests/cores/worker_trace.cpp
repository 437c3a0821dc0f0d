// A small core that notes the thread of every entry point called, so a test that
// dlopens the same library can check that one thread alone drove it.
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "libretro/api.hpp"
#include "worker_trace.hpp"

using namespace velmoria::libretro;

namespace {
// Guards g_trace alone, since a test may read the trace while another thread drives the core. The
// callbacks, g_state and g_save_ram are used without it and count on one driving thread.
std::mutex g_mutex;
std::vector<TraceEntry> g_trace;
retro_environment_t g_env = nullptr;
retro_video_refresh_t g_video = nullptr;
retro_audio_sample_batch_t g_audio = nullptr;
retro_input_poll_t g_poll = nullptr;
retro_input_state_t g_input = nullptr;
uint8_t g_save_ram[64];
uint32_t g_state = 0;

// Keeps the pointer and not a copy of the text, so callers must pass string literals. The retro_
// entry points call this first, so a call is traced even when it then returns false.
void note(const char* name) {
    std::lock_guard lock(g_mutex);
    g_trace.push_back(TraceEntry{name, pthread_self()});
}
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT size_t trace_count() {
    std::lock_guard lock(g_mutex);
    return g_trace.size();
}
// Returns a copy, which stays valid after the vector grows or is cleared. An index past the end
// gives an entry with a null name.
EXPORT TraceEntry trace_entry(size_t index) {
    std::lock_guard lock(g_mutex);
    return index < g_trace.size() ? g_trace[index] : TraceEntry{};
}
EXPORT void trace_clear() {
    std::lock_guard lock(g_mutex);
    g_trace.clear();
}
// Leaves no trace entry, unlike retro_get_memory_data, so a test can look at the save RAM without
// disturbing what it measures.
EXPORT uint8_t* trace_save_ram() { return g_save_ram; }

EXPORT unsigned retro_api_version() {
    note("retro_api_version");
    return RETRO_API_VERSION;
}
EXPORT void retro_get_system_info(retro_system_info* info) {
    note("retro_get_system_info");
    info->library_name = "Worker Trace";
    info->library_version = "0.3";
    info->valid_extensions = "bin";
    info->need_fullpath = false;
    info->block_extract = false;
}
EXPORT void retro_set_environment(retro_environment_t cb) {
    note("retro_set_environment");
    g_env = cb;
}
EXPORT void retro_set_video_refresh(retro_video_refresh_t cb) {
    note("retro_set_video_refresh");
    g_video = cb;
}
// The callback is dropped because retro_run sends its sound through the batch callback.
EXPORT void retro_set_audio_sample(retro_audio_sample_t) { note("retro_set_audio_sample"); }
EXPORT void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) {
    note("retro_set_audio_sample_batch");
    g_audio = cb;
}
EXPORT void retro_set_input_poll(retro_input_poll_t cb) {
    note("retro_set_input_poll");
    g_poll = cb;
}
EXPORT void retro_set_input_state(retro_input_state_t cb) {
    note("retro_set_input_state");
    g_input = cb;
}
EXPORT void retro_set_controller_port_device(unsigned, unsigned) { note("retro_set_controller_port_device"); }
EXPORT void retro_init() {
    note("retro_init");
    // Starting again wipes the save RAM and the run count, so a host must restore saved data after
    // this call, not before it.
    std::memset(g_save_ram, 0, sizeof g_save_ram);
    g_state = 0;
}
EXPORT void retro_deinit() { note("retro_deinit"); }
EXPORT void retro_get_system_av_info(retro_system_av_info* info) {
    note("retro_get_system_av_info");
    // The 8 by 4 size, both base and maximum, must match the pixel buffer in retro_run; the aspect
    // ratio is 8 / 4 = 2.0.
    info->geometry = {8, 4, 8, 4, 2.0f};
    info->timing = {60.0, 32000.0};
}
EXPORT bool retro_load_game(const retro_game_info*) {
    note("retro_load_game");
    // retro_run draws into uint32_t pixels, so the host has to be told of the 32-bit format before
    // the first frame.
    unsigned format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (g_env) g_env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    return true;
}
EXPORT bool retro_load_game_special(unsigned, const retro_game_info*, size_t) {
    note("retro_load_game_special");
    return false;
}
EXPORT void retro_unload_game() { note("retro_unload_game"); }
EXPORT void retro_reset() { note("retro_reset"); }
EXPORT unsigned retro_get_region() {
    note("retro_get_region");
    return 0;
}
// Draws a frame whose first pixel is the run count; the B button of port 0 is kept in the
// second pixel, so tests can see the input that reached the core.
EXPORT void retro_run() {
    note("retro_run");
    ++g_state;
    // Polling comes before the state query so that the button read belongs to this frame.
    if (g_poll) g_poll();
    const int16_t b = g_input ? g_input(0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B) : 0;
    // Sixteen stereo frames need 32 values, while the batch callback takes the count in frames,
    // hence 16.
    int16_t samples[2 * 16] = {};
    if (g_audio) g_audio(samples, 16);
    uint32_t pixels[8 * 4] = {};
    pixels[0] = g_state;
    pixels[1] = static_cast<uint32_t>(b);
    // The pitch is in bytes: 8 pixels of 4 bytes make 32. The buffer lives on the stack, so the
    // receiver must copy what it wants to keep.
    if (g_video) g_video(pixels, 8, 4, 8 * 4);
}
// The state is the run count alone, 4 bytes; save RAM is not part of it.
EXPORT size_t retro_serialize_size() {
    note("retro_serialize_size");
    return sizeof g_state;
}
EXPORT bool retro_serialize(void* data, size_t size) {
    note("retro_serialize");
    if (size < sizeof g_state) return false;
    std::memcpy(data, &g_state, sizeof g_state);
    return true;
}
EXPORT bool retro_unserialize(const void* data, size_t size) {
    note("retro_unserialize");
    // A larger buffer is accepted and its first 4 bytes are used. After restoring a count of 41,
    // the next retro_run draws 42.
    if (size < sizeof g_state) return false;
    std::memcpy(&g_state, data, sizeof g_state);
    return true;
}
EXPORT void retro_cheat_reset() { note("retro_cheat_reset"); }
EXPORT void retro_cheat_set(unsigned, bool, const char*) { note("retro_cheat_set"); }
EXPORT void* retro_get_memory_data(unsigned id) {
    note("retro_get_memory_data");
    // Other memory ids give null here and a size of 0 below, so the two answers agree.
    return id == RETRO_MEMORY_SAVE_RAM ? g_save_ram : nullptr;
}
EXPORT size_t retro_get_memory_size(unsigned id) {
    note("retro_get_memory_size");
    return id == RETRO_MEMORY_SAVE_RAM ? sizeof g_save_ram : 0;
}
