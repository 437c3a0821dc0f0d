/*
 * Keeps one game going: it paces frames against a clock, filters player input and gets saves to
 * disk. After begin_play_session, read_player_input fills the session's input, and run_due_frames
 * turns elapsed time into a frame count, requests those frames and may start a background save.
 * The core sits either in this process's session directly or behind a worker link, so code that
 * needs it tries local_core first and then worker. One save_writer slot is shared by all saving
 * paths, and they join it before they collect or write anything new.
 */
#include "core/play_session.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "common/log.hpp"
#include "libretro/hw_render.hpp"

namespace velmoria::core {

using libretro::LoadedCore;
using std::chrono::nanoseconds;

namespace {

auto& log() {
    static auto logger = velmoria::logger("velmoria::core::emulator");
    return logger;
}

// True when stat succeeds, which shows that the path exists, not that its contents can be opened
// or are valid.
bool metadata_readable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

nanoseconds frame_duration(double fps) {
    // NaN has to be replaced before the clamp, because clamping leaves it NaN and llround has no
    // usable result for it.
    if (!std::isfinite(fps) || fps <= 0.0) fps = 60.0;
    fps = std::clamp(fps, 50.0, 120.0);
    // Rounded to whole nanoseconds: 60 fps gives 16666667, and 30 fps, raised to 50 by the clamp,
    // gives 20000000.
    return nanoseconds(std::llround(1e9 / fps));
}

libretro::PortState with_keyboard_directions(libretro::PortState pad, uint16_t keyboard_buttons) {
    const auto held = [&](int id) { return (keyboard_buttons >> id) & 1u; };
    const auto stronger = [](int keyboard, int16_t from_pad) {
        // The pad value is widened to int before abs, so -32768 becomes 32768 and beats a keyboard
        // push of 32767.
        return static_cast<int16_t>(std::abs(keyboard) >= std::abs(int(from_pad)) ? keyboard : from_pad);
    };
    // Left is tested before Right, so holding both pushes left; Up wins over Down in the same way.
    const int x = held(6) ? -32767 : held(7) ? 32767 : 0;  // Left, Right
    const int y = held(4) ? -32767 : held(5) ? 32767 : 0;  // Up, Down
    pad.buttons |= keyboard_buttons;
    pad.left_x = stronger(x, pad.left_x);
    pad.left_y = stronger(y, pad.left_y);
    return pad;
}

// ---------------------------------------------------------------- the save writer

std::optional<SaveWriter> SaveWriter::start(std::shared_ptr<SaveJob> job, const Body& body,
                                            const ThreadStarter& start_thread) {
    SaveWriter writer;
    writer.shared_ = std::make_shared<Shared>();
    auto shared = writer.shared_;
    try {
        // The lambda holds its own references to the shared block and the job, so neither depends
        // on the SaveWriter staying at one address. Only the running thread moves the job out,
        // which is why a failed start leaves it whole for the caller.
        writer.thread_ = start_thread([shared, job, body] {
            try {
                shared->result = body(std::move(*job));
            } catch (...) {
                // Left without a result: join reports the unexpected end.
            }
            // Set last, after the result is stored or the exception swallowed, so a true flag
            // means the body has nothing left to do.
            shared->done.store(true);
        });
    } catch (const std::exception& e) {
        log()->warn("could not start the save writer: {}", e.what());
        return std::nullopt;
    }
    if (!writer.thread_.joinable()) return std::nullopt;
    return writer;
}

SaveWriter& SaveWriter::operator=(SaveWriter&& other) noexcept {
    if (this != &other) {
        // Assigning over a std::thread that is still joinable terminates the program, so the old
        // thread is waited for first.
        if (thread_.joinable()) thread_.join();
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

SaveWriter::~SaveWriter() {
    if (thread_.joinable()) thread_.join();
}

// A moved-from writer has no shared block and counts as finished.
bool SaveWriter::finished() const { return shared_ == nullptr || shared_->done.load(); }

// The result is read only after the thread has ended, so it needs no lock. A second call skips the
// wait and returns the same result again.
Status<std::string> SaveWriter::join() {
    if (thread_.joinable()) thread_.join();
    if (shared_ == nullptr || !shared_->result) return make_err(std::string(SAVE_WRITER_FAILED_TEXT));
    return *shared_->result;
}

// ---------------------------------------------------------------- the session

PlaySession PlaySession::for_data_folder(const fs::path& data_folder, const fs::path& cores, const fs::path& bios,
                                         PlayClock clock_fn) {
    PlaySession s;
    if (clock_fn) s.clock = std::move(clock_fn);
    s.resume_store = ResumeStore{data_folder, data_folder / "states"};
    s.input_maps_path = data_folder / "input_maps.json";
    s.cores_folder = cores;
    s.bios_folder = bios;
    s.saves_folder = data_folder / "saves";
    const Instant now = s.clock();
    s.last_save = now;
    s.last_tick = now;
    return s;
}

void PlaySession::begin_play_session(const rom_manager::RomEntry& game_entry, EmulatorHandle handle) {
    status = std::move(handle.status);
    // A moved-from string has an unspecified value, so it is emptied before the handle is stored
    // in the session.
    handle.status.clear();
    if (handle.notice) {
        pending_notice = std::move(*handle.notice);
        handle.notice.reset();
    }
    frame_interval = frame_duration(handle.fps);
    last_tick = clock();
    accumulated = frame_interval;  // one frame due at once
    // Makes the next set_player_input record what each player is holding, so the press that
    // started the game does not reach it.
    held_mask_reset.fill(true);
    std::array<input::SystemInputMap, 4> maps;
    for (int k = 1; k <= 4; ++k) maps[k - 1] = input::player_input_map(input_maps.file, game_entry.system, k);
    player_maps = std::move(maps);
    game = game_entry;
    session.reset();  // the previous core is unloaded first
    session.emplace(std::move(handle));
    // Restarts the background save interval after the old core has been unloaded and the new
    // handle is in place.
    last_save = clock();
}

void PlaySession::resume_session() {
    if (!session || !session->paused) return;
    session->paused = false;
    // Time spent paused must not count as play, or the next tick would run a burst of catch-up
    // frames.
    last_tick = clock();
    accumulated = nanoseconds(0);
    held_mask_reset.fill(true);
    status = "Running";
}

void PlaySession::pause() {
    if (!session || session->paused) return;
    session->paused = true;
    status = "Paused";
}

// Three outcomes: an empty optional when there is nothing to save, an error when the worker has
// stopped, otherwise a job. A local core is read directly, while a worker has to build the job on
// request.
Result<std::optional<SaveJob>, LaunchError> PlaySession::collect_save_job(bool include_state) {
    if (!game || !session) return std::optional<SaveJob>{};
    SaveRequest request{*game, resume_store, session->save_name, include_state};
    if (LoadedCore* core = session->local_core()) return std::optional<SaveJob>(build_save_job(request, *core));
    WorkerLink* link = session->worker();
    if (link == nullptr) return make_err(worker_stopped_error());
    auto job = collect_save_job_command(*link, std::move(request));
    if (!job) return make_err(worker_stopped_error());
    return std::optional<SaveJob>(std::move(*job));
}

void PlaySession::join_save_writer() {
    if (!save_writer) return;
    // The slot is emptied before the wait, so save_writer is already free for a new writer when
    // the result is reported.
    SaveWriter writer = std::move(*save_writer);
    save_writer.reset();
    report_save_failure(writer.join());
}

void PlaySession::report_save_failure(const Status<std::string>& result) {
    if (result) return;
    const std::string& text = result.error();
    log()->warn("{}", text);
    // The core's saved copies are forgotten wherever the core lives, and a worker's reply is
    // ignored because the failure is being reported anyway.
    if (session) {
        if (LoadedCore* core = session->local_core()) {
            forget_saved_copies(*core);
        } else if (WorkerLink* link = session->worker()) {
            (void)forget_saved_copies_command(*link);
        }
    }
    pending_notice = text;
}

// Writes on the calling thread, so it returns only once the outcome is known. A failure of the
// earlier background save goes to pending_notice and does not make this call fail; having nothing
// to save counts as success.
Status<LaunchError> PlaySession::save_now(bool include_state) {
    join_save_writer();
    auto collected = collect_save_job(include_state);
    if (!collected) return make_err(std::move(collected.error()));
    if (!collected.value()) return ok_unit();
    Status<std::string> written = write_save_job(std::move(*collected.value()));
    if (written) return ok_unit();
    pause();
    report_save_failure(written);
    return make_err(LaunchError::save_failed(written.error()));
}

bool PlaySession::has_resume_point() const {
    if (!game || !session || !session->supports_states) return false;
    const ResumePointPaths paths = resume_point_paths(resume_store.states_folder, game->id, session->save_name);
    if (metadata_readable(paths.resume)) return true;
    // The older form counts only when both of its files are there.
    return metadata_readable(paths.legacy_state) && metadata_readable(paths.legacy_meta);
}

// Does not save: progress worth keeping has to go through save_now first, while game and session
// are still set. A background writer still running is left alone, since it owns its job.
void PlaySession::stop_session() {
    session.reset();  // a worker unloads its core and ends before this returns
    display_texture.reset();
    game.reset();
    status = "Stopped";
    if (gl_context) libretro::reset_gl_state(*gl_context);
}

// ---------------------------------------------------------------- each frame

void PlaySession::read_player_input(const std::function<bool(int32_t)>& key_down) {
    std::array<libretro::PortState, 4> ports{};
    uint32_t connected = 0;
    if (gamepads) {
        gamepads->poll_gamepads();
        // Slots count from 0, so player_maps[k] belongs to player k + 1.
        for (size_t k = 0; k < 4; ++k) ports[k] = gamepads->read_pad_port(k, player_maps[k].gamepad);
        connected = gamepads->connected_mask();
    }
    uint16_t keys = 0;
    for (const auto& [name, id] : player_maps[0].keyboard) {
        const auto code = input::key_code_for_name(name);
        // Names without a key code are skipped, as are ids above 15, which have no bit in the
        // 16-bit button mask. Several keys may set the same bit.
        if (id < 16 && code && key_down(*code)) keys |= static_cast<uint16_t>(1u << id);
    }
    ports[0] = with_keyboard_directions(ports[0], keys);
    set_player_input(ports, connected);
}

void PlaySession::set_player_input(const std::array<libretro::PortState, 4>& current, uint32_t connected) {
    if (!session) return;
    libretro::InputSnapshot& input = session->input;
    input.connected = connected;
    for (size_t k = 0; k < 4; ++k) {
        if (held_mask_reset[k]) {
            held_mask_reset[k] = false;
            held_mask[k] = current[k].buttons;
        } else {
            // The mask can only lose bits, so a button held at the reset stays hidden until it is
            // released once. With buttons 5 at the reset the mask is 5 and 0 is passed on; a poll
            // of 4 cuts the mask to 4, still passing 0; after a poll of 0, pressing 5 passes 5.
            held_mask[k] &= current[k].buttons;
        }
        // Sticks go through unchanged; only the buttons are masked.
        input.ports[k] = current[k];
        input.ports[k].buttons = static_cast<uint16_t>(current[k].buttons & ~held_mask[k]);
    }
}

uint32_t PlaySession::take_due_frames(Instant now) {
    // A clock that has not moved runs nothing, also what is left over.
    if (!(now > last_tick)) return 0;
    accumulated += std::chrono::duration_cast<nanoseconds>(now - last_tick);
    last_tick = now;
    uint32_t count = 0;
    while (count < 3 && frame_interval.count() > 0 && accumulated >= frame_interval) {
        accumulated -= frame_interval;
        ++count;
    }
    // Drops a backlog too large to catch up. With a 20 ms interval, 90 ms runs three frames and
    // keeps 30 ms, but 130 ms would leave 70 ms, above the 40 ms limit, so it is cut to 20 ms: one
    // frame for the next tick.
    if (accumulated > 2 * frame_interval) accumulated = frame_interval;
    return count;
}

void PlaySession::run_due_frames() {
    if (!session || session->paused) return;
    const uint32_t count = take_due_frames(clock());
    if (count == 0) return;
    if (auto ran = request_frames(*session, count); !ran) {
        pause();
        pending_notice = launch_error_text(ran.error());
        return;
    }
    // Reached only after a successful request, so no background save starts while paused or on a
    // tick without due frames.
    start_background_save_if_due(clock());
}

void PlaySession::start_background_save_if_due(Instant now) {
    // The cast drops fractions: 29.9 seconds counts as 29 and waits, 30.0 goes on.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - last_save).count() <= 29) return;
    // last_save stays as it is here, so the check is repeated on later calls until the writer is
    // done.
    if (save_writer && !save_writer->finished()) return;
    join_save_writer();
    // Moved before collecting, so a failed attempt waits a full interval instead of repeating on
    // every frame.
    last_save = now;
    auto collected = collect_save_job(true);
    if (!collected) {
        pending_notice = launch_error_text(collected.error());
        return;
    }
    if (!collected.value()) return;
    auto job = std::make_shared<SaveJob>(std::move(*collected.value()));
    if (auto writer = SaveWriter::start(job, write_save_job, start_save_thread)) {
        save_writer.emplace(std::move(*writer));
        return;
    }
    // No thread to be had: write it here rather than lose it.
    report_save_failure(write_save_job(std::move(*job)));
}

std::string PlaySession::save_resume_point_from_menu() {
    // A background job may carry an older state, so it has to finish before the new resume point
    // is written.
    join_save_writer();
    if (!game || !session) return "No game running";
    if (!session->supports_states) return "Save states not supported for this core";
    // A starting value only; each branch below replaces it or returns.
    Result<std::vector<uint8_t>, libretro::CoreError> state = make_err(libretro::CoreError::of(
        libretro::CoreErrorKind::SerializeFailed));
    if (LoadedCore* core = session->local_core()) {
        state = libretro::serialize_state(*core);
    } else if (WorkerLink* link = session->worker()) {
        auto reply = serialize_state_command(*link);
        // The outer result says whether the worker answered, the inner one whether the core could
        // serialize.
        if (!reply) return std::string(WORKER_STOPPED_TEXT);
        state = std::move(*reply);
    } else {
        return std::string(WORKER_STOPPED_TEXT);
    }
    if (!state) return "Could not save resume point: " + libretro::core_error_text(state.error());
    auto written = resume_store.write_resume_point(*game, session->save_name, session->core_version, state.value());
    if (!written) return "Could not save resume point: " + written.error().message;
    return "Resume point saved";
}

std::string PlaySession::load_resume_point_from_menu() {
    join_save_writer();
    if (!game || !session) return "No game running";
    if (!session->supports_states) return "Save states not supported for this core";
    auto read = resume_store.read_resume_point(*game, session->save_name, session->core_version);
    if (!read) return "Could not load resume point: " + resume_point_error_text(read.error());
    if (!read.value()) return "No saved resume point";
    Status<libretro::CoreError> restored = ok_unit();
    if (LoadedCore* core = session->local_core()) {
        restored = libretro::restore_state(*core, *read.value());
    } else if (WorkerLink* link = session->worker()) {
        auto reply = restore_state_command(*link, std::move(*read.value()));
        if (!reply) return std::string(WORKER_STOPPED_TEXT);
        restored = std::move(*reply);
    } else {
        return std::string(WORKER_STOPPED_TEXT);
    }
    if (!restored) return "Could not load resume point: " + libretro::core_error_text(restored.error());
    // Input from before the load is cleared, so the frames requested next start with neutral
    // ports.
    for (auto& port : session->input.ports) port = libretro::PortState{};
    // Requested directly, without the pacing and the paused check of run_due_frames. On failure
    // the text goes both to pending_notice and to the menu.
    if (auto ran = request_frames(*session, 2); !ran) {
        pause();
        pending_notice = launch_error_text(ran.error());
        return launch_error_text(ran.error());
    }
    return "Resume point loaded";
}

}  // namespace velmoria::core
