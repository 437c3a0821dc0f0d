#pragma once
// The play-session part of the application object: the running game, its handle, the
// players' maps, frame pacing and the background save writer. Everything here runs on
// the UI thread.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "battery.hpp"
#include "common/result.hpp"
#include "core/emulator.hpp"
#include "input/gamepad.hpp"
#include "input/mapping.hpp"
#include "libretro/gl.hpp"
#include "rom_manager/library.hpp"
#include "save_states.hpp"

namespace velmoria::core {

namespace fs = std::filesystem;

using Instant = std::chrono::steady_clock::time_point;
using PlayClock = std::function<Instant()>;

// 1 / fps as a duration; fps outside 50..120 is clamped, an unusable one counts as 60.
std::chrono::nanoseconds frame_duration(double fps);

// Player 1's port with the keyboard's buttons added; its direction buttons also push
// the left stick fully, the larger deflection of keyboard and pad winning (keyboard on a tie).
libretro::PortState with_keyboard_directions(libretro::PortState pad, uint16_t keyboard_buttons);

inline constexpr std::string_view SAVE_WRITER_FAILED_TEXT = "Could not save the game";

// The one background thread that writes a save job. Dropping it waits for the thread.
class SaveWriter {
public:
    using Body = std::function<Status<std::string>(SaveJob)>;
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    // The job stays with the caller when the thread cannot be started.
    static std::optional<SaveWriter> start(std::shared_ptr<SaveJob> job, const Body& body,
                                           const ThreadStarter& start_thread);

    SaveWriter(SaveWriter&&) noexcept = default;
    SaveWriter& operator=(SaveWriter&&) noexcept;
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;
    ~SaveWriter();

    bool finished() const;
    // Waits; a thread that ended by an unexpected failure gives SAVE_WRITER_FAILED_TEXT.
    Status<std::string> join();

private:
    struct Shared {
        std::optional<Status<std::string>> result;
        std::atomic<bool> done{false};
    };
    SaveWriter() = default;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

struct PlaySession {
    std::optional<rom_manager::RomEntry> game;
    std::optional<EmulatorHandle> session;
    std::optional<WorkerLaunch> launch;
    // The play screen's texture of the last frame; its deleter frees it.
    std::shared_ptr<void> display_texture;
    std::optional<input::GamepadInput> gamepads;
    ResumeStore resume_store;
    std::optional<SaveWriter> save_writer;
    std::optional<std::string> pending_notice;
    fs::path input_maps_path;
    input::LoadedInputMaps input_maps;
    fs::path cores_folder;
    fs::path bios_folder;
    fs::path saves_folder;
    std::string status = "Ready";
    std::array<input::SystemInputMap, 4> player_maps{};
    libretro::GlHandle gl_context;

    Instant last_save{};
    Instant last_tick{};
    std::chrono::nanoseconds accumulated{0};
    std::chrono::nanoseconds frame_interval = frame_duration(60.0);
    std::array<uint16_t, 4> held_mask{};
    std::array<bool, 4> held_mask_reset{};

    // Seams: the clock, how a save job is written, and how the writer thread starts.
    PlayClock clock = [] { return std::chrono::steady_clock::now(); };
    SaveWriter::Body write_save_job = [](SaveJob job) { return save_writer_main(std::move(job)); };
    SaveWriter::ThreadStarter start_save_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };

    // Initial values of a new application object: the folders of the data folder.
    static PlaySession for_data_folder(const fs::path& data_folder, const fs::path& cores_folder,
                                       const fs::path& bios_folder, PlayClock clock = {});

    void begin_play_session(const rom_manager::RomEntry& game_entry, EmulatorHandle handle);
    void resume_session();
    Status<LaunchError> save_now(bool include_state);
    Result<std::optional<SaveJob>, LaunchError> collect_save_job(bool include_state);
    void join_save_writer();
    void report_save_failure(const Status<std::string>& result);
    bool has_resume_point() const;
    void stop_session();

    // ------------------------------------------------ what the play screen runs each frame

    void pause();
    // Polls the pads and builds player k's port from slot k - 1 with player k's gamepad
    // map; the keys of player 1's keyboard map that `key_down` reports held (SDL key
    // codes) add to player 1. Then as set_player_input.
    void read_player_input(const std::function<bool(int32_t)>& key_down);
    // Player k's buttons with those held since play began or resumed taken out, into the
    // handle's input; `connected` is the pad mask of the four slots.
    void set_player_input(const std::array<libretro::PortState, 4>& current, uint32_t connected);
    // Adds the wall time since the last tick and takes out the frames due (0 to 3).
    uint32_t take_due_frames(Instant now);
    // Runs the frames due; a failure pauses the session and leaves its text in
    // pending_notice. After a good request the background save may start.
    void run_due_frames();
    // Starts a background save when 30 seconds of play have passed and no writer runs.
    void start_background_save_if_due(Instant now);

    // The pause menu's two resume-point items; the texts go into the menu's message.
    std::string save_resume_point_from_menu();
    std::string load_resume_point_from_menu();
};

}  // namespace velmoria::core
