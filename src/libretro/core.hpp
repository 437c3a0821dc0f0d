#pragma once
// One loaded libretro core for one play session: loading and resolving its library, the
// per-thread context around every call into it, the callbacks it calls back, its state
// and memory, and its teardown.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "audio/engine.hpp"
#include "common/result.hpp"
#include "cores/core_rules.hpp"
#include "libretro/api.hpp"
#include "libretro/context_cell.hpp"
#include "libretro/hw_render.hpp"
#include "libretro/loader.hpp"
#include "libretro/save_slot.hpp"

namespace velmoria::libretro {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- input and frames

struct PortState {
    int16_t left_x = 0;
    int16_t left_y = 0;
    int16_t right_x = 0;
    int16_t right_y = 0;
    uint16_t buttons = 0;  // bit n: RetroPad id n (B = 0 ... R3 = 15)
    bool operator==(const PortState&) const = default;
};

// The input handed to a core before each batch of frames, copied whole.
struct InputSnapshot {
    uint32_t connected = 0;  // byte k is 1 when player k + 1 has a pad
    std::array<PortState, 4> ports{};
    bool operator==(const InputSnapshot&) const = default;
};

// The last picture: RGBA bytes (A always 255), row-major, top row first.
struct FrameSnapshot {
    std::vector<uint32_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    float display_width = 0.0f;
    float display_height = 0.0f;
};

using cores::ControllerProfile;

// ---------------------------------------------------------------- errors

enum class CoreErrorKind : uint8_t {
    NotFound,
    LoadFailed,
    MissingSymbol,
    ApiVersion,
    RomLoad,
    StatesUnsupported,
    SerializeFailed,
    RestoreFailed,
};

struct CoreError {
    CoreErrorKind kind = CoreErrorKind::LoadFailed;
    std::string subject;   // core name (NotFound), library path, or game file path (RomLoad)
    fs::path cores_folder;  // NotFound
    LoaderError loader;     // LoadFailed
    std::string detail;     // MissingSymbol: the entry point; RomLoad: the detail
    uint32_t found = 0;     // ApiVersion
    uint32_t expected = 0;  // ApiVersion

    static CoreError not_found(std::string core, fs::path cores_folder);
    static CoreError load_failed(std::string library_path, LoaderError loader);
    static CoreError missing_symbol(std::string library_path, std::string symbol);
    static CoreError api_version(std::string library_path, uint32_t found);
    static CoreError rom_load(std::string game_path, std::string detail);
    static CoreError of(CoreErrorKind kind);  // the three save-state kinds
};

void fmt_core_error(const CoreError& error, std::string& sink);
std::string core_error_text(const CoreError& error);

// ---------------------------------------------------------------- the loaded core

// A NUL-terminated byte string whose address stays put when its owner moves.
class CString {
public:
    CString() : bytes_(1, '\0') {}
    // None when the bytes hold a NUL.
    static std::optional<CString> from(std::string_view bytes);
    const char* c_str() const { return bytes_.data(); }
    std::string_view view() const { return {bytes_.data(), bytes_.size() - 1}; }

private:
    std::vector<char> bytes_;
};

// The C string "." standing in for a folder whose path cannot become a C string.
CString fallback_c_dir();

struct CoreEntryPoints {
    retro_init_t init = nullptr;
    retro_deinit_t deinit = nullptr;
    retro_get_system_av_info_t get_system_av_info = nullptr;
    retro_load_game_t load_game = nullptr;
    retro_unload_game_t unload_game = nullptr;
    retro_run_t run = nullptr;
    retro_serialize_size_t serialize_size = nullptr;
    retro_serialize_t serialize = nullptr;
    retro_unserialize_t unserialize = nullptr;
    retro_get_memory_data_t get_memory_data = nullptr;
    retro_get_memory_size_t get_memory_size = nullptr;
    retro_set_controller_port_device_t set_controller_port_device = nullptr;
    // Used by register_callbacks_and_init only.
    retro_set_environment_t set_environment = nullptr;
    retro_set_video_refresh_t set_video_refresh = nullptr;
    retro_set_audio_sample_batch_t set_audio_sample_batch = nullptr;
    retro_set_audio_sample_t set_audio_sample = nullptr;  // optional
    retro_set_input_poll_t set_input_poll = nullptr;
    retro_set_input_state_t set_input_state = nullptr;
};

// Lives at one address for its whole life (the core holds pointers into it), so it is
// made by open_core_library and owned through a unique_ptr. Destroying it is the
// teardown: audio stopped, GL destroyed, game unloaded, core deinitialised, library freed.
struct LoadedCore {
    // Owned resources, in the order the teardown releases them.
    void* library = nullptr;
    fs::path library_path;
    std::string library_name;
    std::string library_version;
    CString system_directory;
    CString save_directory;
    std::optional<std::string> game_path;
    std::optional<std::vector<uint8_t>> game_data;
    std::optional<CString> game_path_c;
    std::vector<uint32_t> frame_pixels;  // RGBA bytes
    audio::AudioEngine audio;
    std::unique_ptr<HwRender> hw_render;
    std::unordered_map<std::string, CString> options;
    std::vector<SaveFileSlot> save_slots;

    CoreEntryPoints api;

    uint64_t frame_counter = 0;
    double sample_rate = 0.0;
    double fps = 0.0;
    InputSnapshot input;
    uint32_t frame_width = 0;
    uint32_t frame_height = 0;
    // The largest frame the core announced (its maximum geometry); 0 before it was asked.
    uint32_t max_frame_width = 0;
    uint32_t max_frame_height = 0;
    float aspect_ratio = 0.0f;
    bool initialised = false;
    bool game_loaded = false;
    bool need_fullpath = false;
    bool mute_output = false;
    bool options_changed = false;
    uint8_t pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
    ControllerProfile controller_profile = ControllerProfile::Other;

    // The core name the launch was given; its rules (cores/core_rules.hpp) are looked up by it.
    std::string core_name;
    // Values replaced while the core may still hold the pointer GET_VARIABLE gave it.
    std::vector<CString> retired_option_values;
    // Forced keys the core has not declared yet: their values are not given before the
    // core says which values it takes.
    std::unordered_set<std::string> unconfirmed_forced_options;
    // One warning for the first unreadable or oversized frame.
    bool bad_frame_warned = false;

    LoadedCore() = default;
    LoadedCore(const LoadedCore&) = delete;
    LoadedCore& operator=(const LoadedCore&) = delete;
    ~LoadedCore();  // drop_loaded_core
};

// ---------------------------------------------------------------- per-thread context

inline thread_local ContextCell<LoadedCore> CURRENT_CORE;

// The core-call scope: CURRENT_CORE and CURRENT_HW_RENDER set for the calls made while
// it lives; CURRENT_CORE is emptied (never restored) at the end, so calls cannot nest.
class CoreCallScope {
public:
    explicit CoreCallScope(LoadedCore& core);
    CoreCallScope(const CoreCallScope&) = delete;
    CoreCallScope& operator=(const CoreCallScope&) = delete;
    ~CoreCallScope();

private:
    HwRender* previous_hw_;
};

// ---------------------------------------------------------------- loading

Result<retro_api_version_t, LoaderError> load_retro_api_version(void* library);

template <typename F>
Result<F, CoreError> load_entry_point(void* library, const fs::path& library_path, std::string_view name);
template <typename F>
F load_optional_entry_point(void* library, std::string_view name);

// The thirteen names every core exports, in the order they are checked.
extern const std::array<std::string_view, 13> REQUIRED_CORE_SYMBOLS;

// Finds the core's library in the cores folder, loads it, checks the required names and
// the API version, reads the system information and resolves the entry points. Every
// failure frees the library; only retro_api_version and retro_get_system_info have been
// called. The result has its controller profile set and nothing else of a session.
Result<std::unique_ptr<LoadedCore>, CoreError> open_core_library(std::string_view core_name,
                                                                 const fs::path& cores_folder);

// The callbacks handed to the core, then retro_init (and a joypad on port 0 for a core whose
// rules ask for one).
// The caller sets `initialised` afterwards.
void register_callbacks_and_init(LoadedCore& core);

// The game file handed to retro_load_game (read whole unless the core wants the path
// only), then kept in the core with its path; on success `game_loaded` is set and every
// controller port applied. Fails with RomLoad.
Status<CoreError> load_game_into_core(LoadedCore& core, const fs::path& game);

Result<std::vector<uint8_t>, CoreError> serialize_state(LoadedCore& core);
Status<CoreError> restore_state(LoadedCore& core, const std::vector<uint8_t>& bytes);
struct MemoryRegion {
    uint8_t* data = nullptr;
    size_t size = 0;
};
// Memory id 0 is the save RAM, 1 the real-time clock; only while the game is loaded.
std::optional<MemoryRegion> core_memory_region(LoadedCore& core, unsigned id);

// ---------------------------------------------------------------- environment, options, log

bool environment_callback(unsigned cmd, void* data) noexcept;
// A value holding a NUL is dropped. Does not touch options_changed.
void set_core_option(LoadedCore& core, std::string_view key, std::string_view value);
// A value the program chooses for the core: given only once the core declares the key
// with this value among its choices; else the core's own default stands.
void force_core_option(LoadedCore& core, std::string_view key, std::string_view value);
bool register_core_option_definitions(LoadedCore& core, const retro_core_option_definition* definitions);
void core_log_callback(unsigned level, const char* format, ...) noexcept;
// An owned copy of a C string from a core; null gives "", invalid UTF-8 becomes U+FFFD.
std::string c_string_lossy(const char* text);

// ---------------------------------------------------------------- frames and input

void video_refresh_callback(const void* data, unsigned width, unsigned height, size_t pitch) noexcept;
int16_t input_state_callback(unsigned port, unsigned device, unsigned index, unsigned id) noexcept;
void input_poll_callback() noexcept;
// The core's batch audio callback: finds the running core and drops samples while it
// mutes its output. Always returns frames.
size_t audio_sample_batch_callback(const int16_t* data, size_t frames) noexcept;
// The single-sample audio callback: feeds one frame to the batch path.
void audio_sample_callback(int16_t left, int16_t right) noexcept;

void run_core_frame(LoadedCore& core);
void apply_input_snapshot(LoadedCore& core, const InputSnapshot& snapshot);
// No previous mask: every port the profile sets; else only ports 1 to 3 that changed.
void apply_controller_ports(LoadedCore& core, std::optional<uint32_t> previous);
// The profile the core's rules name; Other for a core they do not.
ControllerProfile controller_profile_for_core(std::string_view stem);
// The devices of ports 0 to 3 for a connected mask; none where the profile sets nothing.
std::array<std::optional<unsigned>, 4> controller_port_plan(ControllerProfile profile, uint32_t mask);
FrameSnapshot snapshot_frame(const LoadedCore& core);

// ---------------------------------------------------------------- templates

template <typename F>
Result<F, CoreError> load_entry_point(void* library, const fs::path& library_path, std::string_view name) {
    auto address = get_core_symbol(library, name);
    if (!address) return make_err(CoreError::load_failed(library_path.string(), address.error()));
    return reinterpret_cast<F>(address.value());
}

template <typename F>
F load_optional_entry_point(void* library, std::string_view name) {
    auto address = get_core_symbol(library, name);
    return address ? reinterpret_cast<F>(address.value()) : nullptr;
}

}  // namespace velmoria::libretro
