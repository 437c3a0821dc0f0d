/*
 * Runs a game's core on a worker thread and lets the UI thread drive it through a command channel.
 * start_emulator_worker starts the thread, which launches the session, sends its reply and then
 * runs jobs one after another until the channel closes. The command functions wrap a job in a
 * lambda and block on its answer, so the job touches the core on the thread that owns it.
 * request_frames hides whether the core sits behind a WorkerLink or directly in the handle.
 * Closing a WorkerLink joins the thread, so the core is unloaded by the time the link is gone.
 */
#include "core/emulator.hpp"

#include <exception>
#include <system_error>

#include "common/log.hpp"
#include "common/thread_name.hpp"

namespace velmoria::core {

using libretro::FrameSnapshot;
using libretro::InputSnapshot;
using libretro::LoadedCore;

namespace {

auto& log() {
    static auto logger = velmoria::logger("velmoria::core::emulator");
    return logger;
}

}  // namespace

LaunchError worker_stopped_error() { return LaunchError::message(std::string(WORKER_STOPPED_TEXT)); }

// ---------------------------------------------------------------- link and handle

WorkerLink::WorkerLink(Sender<EmulatorCommand> commands_end, std::shared_ptr<std::atomic<bool>> cancel_flag,
                       std::thread worker_thread, std::shared_ptr<std::atomic<bool>> ended_flag)
    : commands(std::move(commands_end)),
      cancel(std::move(cancel_flag)),
      thread(std::move(worker_thread)),
      ended(std::move(ended_flag)) {}

// A moved-from std::optional stays engaged, so other's commands and thread are reset by hand;
// without that, other.closed() would still answer false.
WorkerLink::WorkerLink(WorkerLink&& other) noexcept
    : commands(std::move(other.commands)),
      cancel(std::move(other.cancel)),
      thread(std::move(other.thread)),
      ended(std::move(other.ended)) {
    other.commands.reset();
    other.thread.reset();
}

WorkerLink& WorkerLink::operator=(WorkerLink&& other) noexcept {
    if (this != &other) {
        // The held session is shut down first, because assigning over a joinable std::thread ends
        // the program.
        close();
        commands = std::move(other.commands);
        cancel = std::move(other.cancel);
        thread = std::move(other.thread);
        ended = std::move(other.ended);
        other.commands.reset();
        other.thread.reset();
    }
    return *this;
}

void WorkerLink::close() noexcept {
    // The flag goes up before the join so that a launch still in progress can stop at its next
    // cancel check; otherwise the join would last until the launch completes.
    if (cancel) cancel->store(true);
    // The last command sender gone ends the worker's loop; it unloads the core and ends.
    commands.reset();
    if (thread) {
        if (thread->joinable()) thread->join();
        thread.reset();
    }
    cancel.reset();
    ended.reset();
}

void EmulatorHandle::set_frame(FrameSnapshot frame) {
    pixels = std::move(frame.pixels);
    width = frame.width;
    height = frame.height;
    display_width = frame.display_width;
    display_height = frame.display_height;
}

EmulatorHandle make_emulator_handle(LaunchOutcome outcome, EmulatorBackend backend) {
    EmulatorHandle handle;
    // Only an empty local backend takes the outcome's core; one that already holds a core keeps
    // it, and a WorkerLink is left alone.
    if (auto* local = std::get_if<std::unique_ptr<LoadedCore>>(&backend); local != nullptr && !*local) {
        *local = std::move(outcome.core);
    }
    handle.backend = std::move(backend);
    handle.core_version = std::move(outcome.core_version);
    handle.status = std::move(outcome.status);
    handle.notice = std::move(outcome.notice);
    handle.set_frame(std::move(outcome.first_frame));
    handle.save_name = std::move(outcome.save_name);
    handle.fps = outcome.fps;
    handle.input.connected = outcome.pad_mask;
    // A game restored from a resume point starts paused; a fresh one does not.
    handle.paused = outcome.resumed;
    handle.supports_states = outcome.supports_states;
    return handle;
}

// ---------------------------------------------------------------- the worker

void emulator_worker_main(LaunchRequest request, Sender<LaunchReply> reply, Receiver<EmulatorCommand> commands,
                          std::shared_ptr<std::atomic<bool>> cancel) noexcept {
    emulator_worker_main(std::move(request), std::move(reply), std::move(commands), std::move(cancel),
                         [](LaunchRequest r, const std::atomic<bool>& flag) {
                             return launch_session(std::move(r), nullptr, flag);
                         });
}

void emulator_worker_main(LaunchRequest request, Sender<LaunchReply> reply, Receiver<EmulatorCommand> commands,
                          std::shared_ptr<std::atomic<bool>> cancel, const LaunchFunction& launch) noexcept {
    // Declared first so that it is unloaded here, after an unexpected failure too.
    std::unique_ptr<LoadedCore> core;
    try {
        // launch takes a reference, so a missing cancel flag is replaced by a static one that
        // stays false.
        static const std::atomic<bool> never_cancelled{false};
        LaunchResult launched = launch(std::move(request), cancel ? *cancel : never_cancelled);
        if (!launched) {
            (void)reply.send(LaunchReply(make_err(std::move(launched.error()))));
        } else {
            LaunchOutcome outcome = std::move(launched.value());
            // The core is taken out before the outcome is sent, which keeps it on this thread; the
            // receiver gets an outcome with a null core.
            core = std::move(outcome.core);
            if (!reply.send(LaunchReply(std::move(outcome)))) {
                // The shell gave up on the launch: nobody will ever send a command.
                log()->info("launch reply undeliverable; unloading the core");
                core.reset();
            } else if (core) {
                // Jobs run one at a time in the order received. A job that throws leaves this loop
                // for good, and the core is unloaded below.
                for (;;) {
                    Received<EmulatorCommand> next = commands.recv();
                    if (next.status != RecvStatus::Value) break;
                    EmulatorCommand command = std::move(*next.value);
                    if (command) command->run(*core);
                }
            }
        }
    } catch (const std::exception& e) {
        log()->error("emulator worker failed: {}", e.what());
    } catch (...) {
        log()->error("emulator worker failed");
    }
    core.reset();
}

Result<WorkerLaunch, LaunchError> start_emulator_worker(LaunchRequest request) {
    return start_emulator_worker(std::move(request), [](LaunchRequest r, const std::atomic<bool>& flag) {
        return launch_session(std::move(r), nullptr, flag);
    });
}

Result<WorkerLaunch, LaunchError> start_emulator_worker(LaunchRequest request, LaunchFunction launch) {
    auto [reply_tx, reply_rx] = make_channel<LaunchReply>();
    auto [command_tx, command_rx] = make_channel<EmulatorCommand>();
    // Both flags are shared by the thread and the link, since either side may let go of them
    // first.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
        thread = std::thread([request = std::move(request), reply = std::move(reply_tx),
                              commands = std::move(command_rx), cancel, ended,
                              launch = std::move(launch)]() mutable noexcept {
            try {
                // The lambda is noexcept, so an exception from building the name would end the
                // program; the thread runs unnamed instead.
                set_current_thread_name("velmoria-core");
            } catch (...) {
            }
            emulator_worker_main(std::move(request), std::move(reply), std::move(commands), std::move(cancel),
                                 launch);
            // The core is already unloaded here, so a caller that sees thread_finished() can join
            // without waiting for the teardown.
            ended->store(true);
        });
    } catch (const std::system_error& e) {
        return make_err(LaunchError::message(std::string("Could not start the emulator: ") + e.what()));
    }
    WorkerLaunch started{std::move(reply_rx),
                         WorkerLink(std::move(command_tx), std::move(cancel), std::move(thread), std::move(ended))};
    return started;
}

// ---------------------------------------------------------------- commands

std::optional<FrameSnapshot> run_frames_job(LoadedCore& core, const InputSnapshot& input, uint32_t count) {
    // The counter tells whether a picture was drawn: going from 10 to 12 gives a snapshot of the
    // newest, an unchanged 10 gives none. With count 0 the input is applied but no frame runs.
    const uint64_t before = core.frame_counter;
    libretro::apply_input_snapshot(core, input);
    for (uint32_t i = 0; i < count; ++i) libretro::run_core_frame(core);
    if (core.frame_counter == before) return std::nullopt;
    return libretro::snapshot_frame(core);
}

void forget_saved_copies(LoadedCore& core) {
    for (SaveFileSlot& slot : core.save_slots) slot.last_written.reset();
}

// The outer optional is empty when the worker gave no reply, the inner one when the frames drew no
// new picture; request_frames treats only the first as an error.
std::optional<std::optional<FrameSnapshot>> run_frames_command(WorkerLink& link, const InputSnapshot& input,
                                                               uint32_t count) {
    return send_emulator_command(link, [input, count](LoadedCore& core) { return run_frames_job(core, input, count); });
}

std::optional<SaveJob> collect_save_job_command(WorkerLink& link, SaveRequest request) {
    return send_emulator_command(
        link, [request = std::move(request)](LoadedCore& core) { return build_save_job(request, core); });
}

std::optional<Result<std::vector<uint8_t>, libretro::CoreError>> serialize_state_command(WorkerLink& link) {
    return send_emulator_command(link, [](LoadedCore& core) { return libretro::serialize_state(core); });
}

// The state moves into the job, which calls libretro::restore_state directly, without the extra
// frame of restore_state_after_warmup.
std::optional<Status<libretro::CoreError>> restore_state_command(WorkerLink& link, std::vector<uint8_t> state) {
    return send_emulator_command(
        link, [state = std::move(state)](LoadedCore& core) { return libretro::restore_state(core, state); });
}

std::optional<Unit> forget_saved_copies_command(WorkerLink& link) {
    return send_emulator_command(link, [](LoadedCore& core) {
        forget_saved_copies(core);
        return Unit{};
    });
}

Status<LaunchError> request_frames(EmulatorHandle& handle, uint32_t count) {
    if (LoadedCore* core = handle.local_core()) {
        if (auto frame = run_frames_job(*core, handle.input, count)) handle.set_frame(std::move(*frame));
        return ok_unit();
    }
    WorkerLink* link = handle.worker();
    // Also reached for a local backend whose core pointer is null, since neither local_core() nor
    // worker() then yields anything.
    if (link == nullptr) return make_err(worker_stopped_error());
    auto reply = run_frames_command(*link, handle.input, count);
    if (!reply) return make_err(worker_stopped_error());
    if (*reply) handle.set_frame(std::move(**reply));
    return ok_unit();
}

}  // namespace velmoria::core
