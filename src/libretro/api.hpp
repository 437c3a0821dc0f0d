/*
 * Declares the binary contract between this program and a libretro core: numeric codes, the
 * records passed by pointer, and the signatures of functions crossing in each direction. Nothing
 * here runs apart from one constexpr helper. The host looks up a core's exports by name and casts
 * them to the entry point types, then hands the core callbacks of the callback types. Through the
 * environment callback, a command number tells both sides which record the untyped data pointer
 * refers to. Values, field order and field types must therefore stay as they are, and the
 * assertions at the end stop the build when a layout shifts.
 */
#pragma once
// The libretro interface as this program uses it: the values, records and function
// types of the published C ABI, written out by hand for x86_64 and checked below.
// Header-only so that the test cores can use it without linking anything.
#include <cstddef>
#include <cstdint>

namespace velmoria::libretro {

// resolve_entry_points compares this with what the core's retro_api_version returns and refuses
// the core on any difference, higher or lower.
inline constexpr unsigned RETRO_API_VERSION = 1;

// Input devices.
inline constexpr unsigned RETRO_DEVICE_TYPE_SHIFT = 8;
// (1 << 8) - 1 = 255, so the low byte of a device number is the base type and the bits above it
// hold the subclass.
inline constexpr unsigned RETRO_DEVICE_MASK = (1u << RETRO_DEVICE_TYPE_SHIFT) - 1;
// Adding one to id keeps subclass 0 apart from the plain base device: for the joypad, id 0 gives
// (1 << 8) | 1 = 257, while the base alone is 1. Masking either with RETRO_DEVICE_MASK yields 1
// again.
constexpr unsigned retro_device_subclass(unsigned base, unsigned id) {
    return ((id + 1) << RETRO_DEVICE_TYPE_SHIFT) | base;
}
// Base types must fit in the low byte, or they would run into the subclass bits.
inline constexpr unsigned RETRO_DEVICE_NONE = 0;
inline constexpr unsigned RETRO_DEVICE_JOYPAD = 1;
inline constexpr unsigned RETRO_DEVICE_MOUSE = 2;
inline constexpr unsigned RETRO_DEVICE_KEYBOARD = 3;
inline constexpr unsigned RETRO_DEVICE_LIGHTGUN = 4;
inline constexpr unsigned RETRO_DEVICE_ANALOG = 5;
inline constexpr unsigned RETRO_DEVICE_POINTER = 6;
// 257 is 0x101 and 513 is 0x201: the same low byte with subclass fields 1 and 2.
static_assert(retro_device_subclass(RETRO_DEVICE_JOYPAD, 0) == 257);
static_assert(retro_device_subclass(RETRO_DEVICE_JOYPAD, 1) == 513);

// RetroPad buttons: bit n of a button mask is id n.
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_B = 0;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_Y = 1;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_SELECT = 2;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_START = 3;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_UP = 4;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_DOWN = 5;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_LEFT = 6;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_RIGHT = 7;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_A = 8;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_X = 9;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_L = 10;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_R = 11;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_L2 = 12;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_R2 = 13;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_L3 = 14;
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_R3 = 15;
// Not a button but a request for the whole pad in one call: the answer carries ids 0 to 15 as
// bits. Id 15 lands on the sign bit of the int16_t result, so a mask with R3 held is negative
// until it is converted to an unsigned 16-bit value.
inline constexpr unsigned RETRO_DEVICE_ID_JOYPAD_MASK = 256;

// For an analog query the index picks the stick and the id picks the axis, which is why both pairs
// can reuse 0 and 1.
inline constexpr unsigned RETRO_DEVICE_INDEX_ANALOG_LEFT = 0;
inline constexpr unsigned RETRO_DEVICE_INDEX_ANALOG_RIGHT = 1;
inline constexpr unsigned RETRO_DEVICE_ID_ANALOG_X = 0;
inline constexpr unsigned RETRO_DEVICE_ID_ANALOG_Y = 1;

// Memory regions.
inline constexpr unsigned RETRO_MEMORY_SAVE_RAM = 0;
// These ids are what core_memory_region passes to a core's retro_get_memory_data and
// retro_get_memory_size.
inline constexpr unsigned RETRO_MEMORY_RTC = 1;
inline constexpr unsigned RETRO_MEMORY_SYSTEM_RAM = 2;
inline constexpr unsigned RETRO_MEMORY_VIDEO_RAM = 3;

// Pixel formats (the values of retro_pixel_format).
inline constexpr unsigned RETRO_PIXEL_FORMAT_0RGB1555 = 0;
// The format decides how a frame's bytes are read: XRGB8888 takes 4 bytes a pixel, the other two
// take 2. Format 0 is what applies when a core sets none.
inline constexpr unsigned RETRO_PIXEL_FORMAT_XRGB8888 = 1;
inline constexpr unsigned RETRO_PIXEL_FORMAT_RGB565 = 2;

// Log levels (the values of retro_log_level).
inline constexpr unsigned RETRO_LOG_DEBUG = 0;
// The numbers rise with severity, so levels can be compared as well as matched.
inline constexpr unsigned RETRO_LOG_INFO = 1;
inline constexpr unsigned RETRO_LOG_WARN = 2;
inline constexpr unsigned RETRO_LOG_ERROR = 3;

// Hardware context types (the values of retro_hw_context_type).
inline constexpr unsigned RETRO_HW_CONTEXT_NONE = 0;
// A core puts one of these in retro_hw_render_callback::context_type. The core-profile and
// OPENGLES_VERSION kinds also need the record's version_major and version_minor to say which
// version is wanted.
inline constexpr unsigned RETRO_HW_CONTEXT_OPENGL = 1;
inline constexpr unsigned RETRO_HW_CONTEXT_OPENGLES2 = 2;
inline constexpr unsigned RETRO_HW_CONTEXT_OPENGL_CORE = 3;
inline constexpr unsigned RETRO_HW_CONTEXT_OPENGLES3 = 4;
inline constexpr unsigned RETRO_HW_CONTEXT_OPENGLES_VERSION = 5;
inline constexpr unsigned RETRO_HW_CONTEXT_VULKAN = 6;

// The data pointer of a video frame drawn into the hardware framebuffer: all bits set.
inline const void* const RETRO_HW_FRAME_BUFFER_VALID = reinterpret_cast<const void*>(~uintptr_t{0});

// Environment commands.
inline constexpr unsigned RETRO_ENVIRONMENT_EXPERIMENTAL = 0x10000;
// Both flags lie above the command numbers and are combined with them by OR. A command that
// carries a flag has to be matched by its full value: 51 alone is not GET_INPUT_BITMASKS, 51 +
// 65536 = 65587 is.
inline constexpr unsigned RETRO_ENVIRONMENT_PRIVATE = 0x20000;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_ROTATION = 1;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_OVERSCAN = 2;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_CAN_DUPE = 3;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_MESSAGE = 6;
inline constexpr unsigned RETRO_ENVIRONMENT_SHUTDOWN = 7;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL = 8;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY = 9;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_PIXEL_FORMAT = 10;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS = 11;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK = 12;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE = 13;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_HW_RENDER = 14;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_VARIABLE = 15;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_VARIABLES = 16;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE = 17;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME = 18;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_LIBRETRO_PATH = 19;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_FRAME_TIME_CALLBACK = 21;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_AUDIO_CALLBACK = 22;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_RUMBLE_INTERFACE = 23;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_INPUT_DEVICE_CAPABILITIES = 24;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_LOG_INTERFACE = 27;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_PERF_INTERFACE = 28;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_CORE_ASSETS_DIRECTORY = 30;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY = 31;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO = 32;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_CONTROLLER_INFO = 35;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_MEMORY_MAPS = 36 | RETRO_ENVIRONMENT_EXPERIMENTAL;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_GEOMETRY = 37;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_USERNAME = 38;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_LANGUAGE = 39;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_HW_SHARED_CONTEXT = 44 | RETRO_ENVIRONMENT_EXPERIMENTAL;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_INPUT_BITMASKS = 51 | RETRO_ENVIRONMENT_EXPERIMENTAL;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION = 52;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_CORE_OPTIONS = 53;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL = 54;
inline constexpr unsigned RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY = 55;
inline constexpr unsigned RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER = 56;
// 44 + 0x10000 = 44 + 65536 = 65580, which proves the flag is part of the constant.
static_assert(RETRO_ENVIRONMENT_SET_HW_SHARED_CONTEXT == 65580);

// Callback types handed to the core.
using retro_environment_t = bool (*)(unsigned cmd, void* data);
using retro_video_refresh_t = void (*)(const void* data, unsigned width, unsigned height, size_t pitch);
using retro_audio_sample_t = void (*)(int16_t left, int16_t right);
using retro_audio_sample_batch_t = size_t (*)(const int16_t* data, size_t frames);
using retro_input_poll_t = void (*)();
using retro_input_state_t = int16_t (*)(unsigned port, unsigned device, unsigned index, unsigned id);
using retro_log_printf_t = void (*)(unsigned level, const char* fmt, ...);
using retro_hw_context_reset_t = void (*)();
using retro_hw_get_current_framebuffer_t = uintptr_t (*)();
using retro_proc_address_t = void (*)();
using retro_hw_get_proc_address_t = retro_proc_address_t (*)(const char* sym);

// The performance interface (GET_PERF_INTERFACE): times in microseconds, ticks of a
// free-running counter, and named counters the core keeps in its own memory.
using retro_time_t = int64_t;
using retro_perf_tick_t = int64_t;
// The core allocates this record and the host's perf functions receive a pointer to it, so the
// host may write its fields but must not free it.
struct retro_perf_counter {
    const char* ident;
    retro_perf_tick_t start;
    retro_perf_tick_t total;
    retro_perf_tick_t call_cnt;
    // One byte at offset 32, followed by 7 bytes of padding that bring the record to 40 bytes.
    bool registered;
};
using retro_perf_get_time_usec_t = retro_time_t (*)();
using retro_get_cpu_features_t = uint64_t (*)();
using retro_perf_get_counter_t = retro_perf_tick_t (*)();
using retro_perf_register_t = void (*)(retro_perf_counter* counter);
using retro_perf_start_t = void (*)(retro_perf_counter* counter);
using retro_perf_stop_t = void (*)(retro_perf_counter* counter);
using retro_perf_log_t = void (*)();
// A table of seven function pointers that the host fills in. The core calls them by position, so
// swapping two members would still compile but call the wrong function.
struct retro_perf_callback {
    retro_perf_get_time_usec_t get_time_usec;
    retro_get_cpu_features_t get_cpu_features;
    retro_perf_get_counter_t get_perf_counter;
    retro_perf_register_t perf_register;
    retro_perf_start_t perf_start;
    retro_perf_stop_t perf_stop;
    retro_perf_log_t perf_log;
};

// CPU feature bits of get_cpu_features.
inline constexpr uint64_t RETRO_SIMD_SSE = 1u << 0;
// The bit positions have gaps and do not follow the age of the instruction sets (AVX is bit 4,
// SSE3 bit 6). Cores test these exact bits, so they cannot be renumbered.
inline constexpr uint64_t RETRO_SIMD_SSE2 = 1u << 1;
inline constexpr uint64_t RETRO_SIMD_AVX = 1u << 4;
inline constexpr uint64_t RETRO_SIMD_SSE3 = 1u << 6;
inline constexpr uint64_t RETRO_SIMD_SSSE3 = 1u << 7;
inline constexpr uint64_t RETRO_SIMD_MMX = 1u << 8;
inline constexpr uint64_t RETRO_SIMD_SSE4 = 1u << 10;
inline constexpr uint64_t RETRO_SIMD_SSE42 = 1u << 11;
inline constexpr uint64_t RETRO_SIMD_AVX2 = 1u << 12;
inline constexpr uint64_t RETRO_SIMD_POPCNT = 1u << 18;
inline constexpr uint64_t RETRO_SIMD_CMOV = 1u << 20;

// Records.
struct retro_system_info {
    // The strings belong to the core's library, so their pointers must not be used after it is
    // unloaded.
    const char* library_name;
    const char* library_version;
    const char* valid_extensions;
    // When true the core opens the game by its path, and load_game_into_core leaves the data
    // pointer null instead of reading the file.
    bool need_fullpath;
    // Asks the host not to unpack archives before handing them over.
    bool block_extract;
};

// The base size is the usual picture and the maximum is the largest the core may draw, so buffers
// are sized by the maximum. An aspect_ratio of zero or less means base_width / base_height.
struct retro_game_geometry {
    unsigned base_width;
    unsigned base_height;
    unsigned max_width;
    unsigned max_height;
    float aspect_ratio;
};

struct retro_system_timing {
    double fps;
    double sample_rate;
};

// The geometry takes 20 bytes, but the doubles in timing need 8-byte alignment, so 4 bytes of
// padding put timing at 24 and the total at 24 + 16 = 40.
struct retro_system_av_info {
    retro_game_geometry geometry;
    retro_system_timing timing;
};

// A core may keep these pointers after retro_load_game returns, which is why the host stores the
// game data in LoadedCore until teardown.
struct retro_game_info {
    const char* path;
    const void* data;
    size_t size;
    const char* meta;
};

// For GET_VARIABLE the core fills in key and the host answers through value. For SET_VARIABLES the
// core passes an array that ends with a null key.
struct retro_variable {
    const char* key;
    const char* value;
};

// Part of the binary layout, not a tunable limit: another count would move default_value and
// change the stride of a definition array.
inline constexpr size_t RETRO_NUM_CORE_OPTION_VALUES_MAX = 128;

// A null value ends the list before the array is full, and a null label means the value itself is
// shown.
struct retro_core_option_value {
    const char* value;
    const char* label;
};

struct retro_core_option_definition {
    const char* key;
    const char* desc;
    const char* info;
    retro_core_option_value values[RETRO_NUM_CORE_OPTION_VALUES_MAX];
    const char* default_value;
};

// The `us` list is the full set of options, while `local` may be null or hold translations of it.
struct retro_core_options_intl {
    const retro_core_option_definition* us;
    const retro_core_option_definition* local;
};

struct retro_log_callback {
    retro_log_printf_t log;
};

// Filled in from both sides: the core states the context it wants and its reset and destroy
// functions, and the host writes get_current_framebuffer and get_proc_address into the same
// record.
struct retro_hw_render_callback {
    unsigned context_type;  // an enum in C: 4 bytes
    retro_hw_context_reset_t context_reset;
    retro_hw_get_current_framebuffer_t get_current_framebuffer;
    retro_hw_get_proc_address_t get_proc_address;
    // Three single bytes at 32 to 34, then one byte of padding so that version_major starts at 36.
    bool depth;
    bool stencil;
    bool bottom_left_origin;
    unsigned version_major;
    unsigned version_minor;
    // This byte at 44 is followed by 3 bytes of padding, since the pointer after it needs offset
    // 48.
    bool cache_context;
    retro_hw_context_reset_t context_destroy;
    bool debug_context;
};

// Entry points exported by a core.
using retro_init_t = void (*)();
using retro_deinit_t = void (*)();
using retro_api_version_t = unsigned (*)();
using retro_get_system_info_t = void (*)(retro_system_info* info);
using retro_get_system_av_info_t = void (*)(retro_system_av_info* info);
using retro_set_environment_t = void (*)(retro_environment_t cb);
using retro_set_video_refresh_t = void (*)(retro_video_refresh_t cb);
using retro_set_audio_sample_t = void (*)(retro_audio_sample_t cb);
using retro_set_audio_sample_batch_t = void (*)(retro_audio_sample_batch_t cb);
using retro_set_input_poll_t = void (*)(retro_input_poll_t cb);
using retro_set_input_state_t = void (*)(retro_input_state_t cb);
using retro_set_controller_port_device_t = void (*)(unsigned port, unsigned device);
using retro_run_t = void (*)();
using retro_serialize_size_t = size_t (*)();
using retro_serialize_t = bool (*)(void* data, size_t size);
using retro_unserialize_t = bool (*)(const void* data, size_t size);
using retro_load_game_t = bool (*)(const retro_game_info* game);
using retro_unload_game_t = void (*)();
using retro_get_memory_data_t = void* (*)(unsigned id);
using retro_get_memory_size_t = size_t (*)(unsigned id);

#if defined(__x86_64__)
// The offsets below assume these sizes, so they are checked first; on other architectures the
// whole block is skipped.
static_assert(sizeof(void*) == 8 && sizeof(size_t) == 8 && sizeof(unsigned) == 4 && sizeof(bool) == 1);
// Three pointers make 24 bytes, the two flags end at 26, and alignment to 8 rounds the size up to
// 32.
static_assert(sizeof(retro_system_info) == 32);
static_assert(offsetof(retro_system_info, need_fullpath) == 24);
static_assert(offsetof(retro_system_info, block_extract) == 25);
static_assert(sizeof(retro_game_geometry) == 20);
static_assert(offsetof(retro_game_geometry, aspect_ratio) == 16);
static_assert(sizeof(retro_system_timing) == 16);
static_assert(sizeof(retro_system_av_info) == 40);
static_assert(offsetof(retro_system_av_info, timing) == 24);
static_assert(sizeof(retro_game_info) == 32);
static_assert(offsetof(retro_game_info, size) == 16);
static_assert(offsetof(retro_game_info, meta) == 24);
static_assert(sizeof(retro_variable) == 16);
static_assert(sizeof(retro_core_option_value) == 16);
// 24 bytes of leading pointers + 128 values of 16 bytes = 2072, where default_value sits; its 8
// bytes make 2080.
static_assert(sizeof(retro_core_option_definition) == 2080);
static_assert(offsetof(retro_core_option_definition, values) == 24);
static_assert(offsetof(retro_core_option_definition, default_value) == 2072);
static_assert(sizeof(retro_core_options_intl) == 16);
static_assert(sizeof(retro_log_callback) == 8);
static_assert(sizeof(retro_perf_counter) == 40);
static_assert(offsetof(retro_perf_counter, start) == 8);
static_assert(offsetof(retro_perf_counter, call_cnt) == 24);
static_assert(offsetof(retro_perf_counter, registered) == 32);
static_assert(sizeof(retro_perf_callback) == 56);
static_assert(offsetof(retro_perf_callback, perf_register) == 24);
static_assert(offsetof(retro_perf_callback, perf_log) == 48);
// The last flag is at 56, and 7 bytes of tail padding round the size up to 64.
static_assert(sizeof(retro_hw_render_callback) == 64);
static_assert(offsetof(retro_hw_render_callback, context_reset) == 8);
static_assert(offsetof(retro_hw_render_callback, get_current_framebuffer) == 16);
static_assert(offsetof(retro_hw_render_callback, get_proc_address) == 24);
static_assert(offsetof(retro_hw_render_callback, depth) == 32);
static_assert(offsetof(retro_hw_render_callback, stencil) == 33);
static_assert(offsetof(retro_hw_render_callback, bottom_left_origin) == 34);
static_assert(offsetof(retro_hw_render_callback, version_major) == 36);
static_assert(offsetof(retro_hw_render_callback, version_minor) == 40);
static_assert(offsetof(retro_hw_render_callback, cache_context) == 44);
static_assert(offsetof(retro_hw_render_callback, context_destroy) == 48);
static_assert(offsetof(retro_hw_render_callback, debug_context) == 56);
#endif

}  // namespace velmoria::libretro
