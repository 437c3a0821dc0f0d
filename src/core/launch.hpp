#pragma once
// Turning a request to play one game into a running core: library, options, game,
// audio, first framebuffer, battery saves, resume point and the first picture.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine.hpp"
#include "common/io_error.hpp"
#include "common/result.hpp"
#include "libretro/core.hpp"
#include "libretro/gl.hpp"
#include "rom_manager/library.hpp"
#include "save_states.hpp"

namespace velmoria::core {

namespace fs = std::filesystem;

struct LaunchRequest {
    rom_manager::RomEntry game;  // path: the game file's full path
    fs::path cores_folder;
    fs::path bios_folder;   // the core's system directory
    fs::path saves_folder;  // root of the battery-save folders
    ResumeStore resume_store;
    std::string core_name;  // library stem, e.g. "geolith_libretro"
    uint32_t pad_mask = 0;  // byte k is 1 when player k has a gamepad
    bool resume = false;
};

struct LaunchOutcome {
    std::unique_ptr<libretro::LoadedCore> core;
    std::string core_version;
    std::string status;
    libretro::FrameSnapshot first_frame;
    std::optional<std::string> notice;  // a requested resume point could not be used
    std::string save_name;
    double fps = 0.0;
    uint32_t pad_mask = 0;
    bool resumed = false;
    bool supports_states = false;
};

struct LaunchError {
    enum class Kind : uint8_t { NoCore, BiosRequired, WrongSystem, SaveUnreadable, SaveFailed, Message, Core };
    Kind kind = Kind::Message;
    rom_manager::System system = rom_manager::System::Unknown;  // NoCore, WrongSystem
    std::string what;      // BiosRequired: what is missing
    std::string hint;      // BiosRequired
    fs::path path;         // WrongSystem: the game file; SaveUnreadable: the save file
    IoError io;            // SaveUnreadable
    std::string text;      // SaveFailed, Message
    libretro::CoreError core;  // Core

    static LaunchError no_core(rom_manager::System system);
    static LaunchError bios_required(std::string what, std::string hint);
    static LaunchError wrong_system(fs::path game, rom_manager::System system);
    static LaunchError save_unreadable(fs::path save, IoError error);
    static LaunchError save_failed(std::string text);
    static LaunchError message(std::string text);
    static LaunchError from_core(libretro::CoreError error);
};

void fmt_launch_error(const LaunchError& error, std::string& sink);
std::string launch_error_text(const LaunchError& error);

using LaunchResult = Result<LaunchOutcome, LaunchError>;

// Runs on one thread: the emulator worker (no GL context) or the UI thread (with the
// application's context). `cancel` is read at fixed points; a set flag gives
// "Launch cancelled" and everything built so far is released.
LaunchResult launch_session(LaunchRequest request, libretro::GlHandle gl, const std::atomic<bool>& cancel);
// The same with the audio service given (tests use a fake).
LaunchResult launch_session(LaunchRequest request, libretro::GlHandle gl, const std::atomic<bool>& cancel,
                            audio::AudioService& audio_service);

Status<LaunchError> check_launch_cancelled(const std::atomic<bool>& cancel);
LaunchError neogeo_bios_missing_error();
// For a core whose rules ask for it, one muted frame runs first; then restore_state.
Status<libretro::CoreError> restore_state_after_warmup(libretro::LoadedCore& core, std::string_view core_name,
                                                       const std::vector<uint8_t>& state);
// <saves folder>/<game id>/<tag>, created with its parents; the id must be a plain id.
Result<fs::path, LaunchError> ensure_save_folder(const fs::path& saves_folder, std::string_view game_id,
                                                 std::string_view tag);

// The forced options, save tag and save name of a core: its rules in the core table, with a
// Neo Geo BIOS archive read where they say so.
struct CoreLaunchRules {
    std::vector<std::pair<std::string, std::string>> options;
    std::optional<std::string> save_tag;
    std::string save_name;
};
Result<CoreLaunchRules, LaunchError> core_launch_rules(std::string_view core_name, const fs::path& cores_folder,
                                                       const fs::path& bios_folder);

}  // namespace velmoria::core
