#pragma once
// What the launch probe core is told to do and what it counts; shared with the tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ProbeConfig {
    double sample_rate = 32000.0;
    double fps = 60.0;
    bool need_fullpath = false;
    bool load_result = true;
    int first_picture_run = 1;  // the run (1-based) that first draws; 0: never
    size_t save_ram_size = 8192;
    size_t rtc_size = 0;
    bool states = true;
    bool unserialize_result = true;
    int16_t tone = 12000;  // every sample of every frame
    unsigned base_width = 16;
    unsigned base_height = 8;
    bool hw_render = false;  // ask for OpenGL at load and draw into its framebuffer
    unsigned hw_context = 3;  // RETRO_HW_CONTEXT_OPENGL_CORE
};

struct ProbeCounters {
    int init = 0, deinit = 0, load = 0, unload = 0, run = 0, unserialize = 0, serialize = 0;
    int live = 0;  // init minus deinit
    size_t loaded_size = 0;
    bool loaded_data = false;
    std::vector<uint8_t> restored;
    bool hw_accepted = false;
    int context_reset = 0, context_destroy = 0;
    uintptr_t framebuffer = 0;  // what the last hardware frame drew into
    std::string save_directory;      // as the core was told at load
    unsigned port0_device = 0;       // the last device set on port 0
    bool update_at_first_run = false;  // options reported changed on the first frame
    int run_at_unserialize = -1;     // frames run when the state was restored
};

extern "C" {
using probe_config_t = ProbeConfig* (*)();
using probe_counters_t = ProbeCounters* (*)();
using probe_set_hook_t = void (*)(void (*)(const char*));
using probe_reset_t = void (*)();
}
