#pragma once
// The running core's one thread: the "velmoria-core" worker, the jobs the UI thread
// sends it, and the UI thread's handle on the running game.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "battery.hpp"
#include "common/channel.hpp"
#include "common/result.hpp"
#include "core/launch.hpp"
#include "libretro/core.hpp"

namespace velmoria::core {

inline constexpr std::string_view WORKER_STOPPED_TEXT = "The emulator worker stopped unexpectedly.";
// LaunchError::Message with WORKER_STOPPED_TEXT.
LaunchError worker_stopped_error();

// A one-shot job run with exclusive access to the core on the thread that owns it.
class EmulatorJob {
public:
    virtual ~EmulatorJob() = default;
    virtual void run(libretro::LoadedCore& core) = 0;
};
using EmulatorCommand = std::unique_ptr<EmulatorJob>;

template <typename F>
EmulatorCommand make_emulator_command(F job) {
    struct Boxed final : EmulatorJob {
        explicit Boxed(F f) : f_(std::move(f)) {}
        void run(libretro::LoadedCore& core) override { f_(core); }
        F f_;
    };
    return std::make_unique<Boxed>(std::move(job));
}

// The one message of the launch reply channel; a success carries no core (it stays on
// the worker).
using LaunchReply = Result<LaunchOutcome, LaunchError>;

// The UI thread's ends of one worker session. Dropping it raises the cancel flag,
// closes the command channel and waits for the thread, which unloads the core.
class WorkerLink {
public:
    WorkerLink() = default;
    // `ended` is raised by the thread as its last step.
    WorkerLink(Sender<EmulatorCommand> commands, std::shared_ptr<std::atomic<bool>> cancel, std::thread thread,
               std::shared_ptr<std::atomic<bool>> ended);
    WorkerLink(WorkerLink&& other) noexcept;
    WorkerLink& operator=(WorkerLink&& other) noexcept;
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;
    ~WorkerLink() { close(); }

    std::optional<Sender<EmulatorCommand>> commands;  // absent: Closed
    std::shared_ptr<std::atomic<bool>> cancel;
    std::optional<std::thread> thread;

    bool closed() const { return !commands.has_value(); }
    // True once the thread has returned (or there is none), so joining it cannot wait.
    bool thread_finished() const { return !thread || ended == nullptr || ended->load(); }

private:
    void close() noexcept;
    std::shared_ptr<std::atomic<bool>> ended;
};

// The core on the worker thread, or owned by the UI thread itself (OpenGL systems).
using EmulatorBackend = std::variant<WorkerLink, std::unique_ptr<libretro::LoadedCore>>;

struct EmulatorHandle {
    EmulatorBackend backend;
    std::string core_version;
    std::string status;
    std::optional<std::string> notice;
    std::vector<uint32_t> pixels;  // RGBA bytes, row-major
    uint32_t width = 0;
    uint32_t height = 0;
    float display_width = 0.0f;
    float display_height = 0.0f;
    std::string save_name;
    double fps = 0.0;
    libretro::InputSnapshot input;
    bool paused = false;
    bool supports_states = false;

    WorkerLink* worker() { return std::get_if<WorkerLink>(&backend); }
    libretro::LoadedCore* local_core() {
        auto* core = std::get_if<std::unique_ptr<libretro::LoadedCore>>(&backend);
        return core != nullptr ? core->get() : nullptr;
    }
    void set_frame(libretro::FrameSnapshot frame);
};

// The handle for a launch's outcome; with a Local backend the outcome's core moves in,
// with a Worker backend it must already have stayed on the worker.
EmulatorHandle make_emulator_handle(LaunchOutcome outcome, EmulatorBackend backend);

// ---------------------------------------------------------------- the worker

// Body of the "velmoria-core" thread: launch, send the reply, then serve commands until
// the command channel closes. The core is unloaded on this thread in every case.
void emulator_worker_main(LaunchRequest request, Sender<LaunchReply> reply, Receiver<EmulatorCommand> commands,
                          std::shared_ptr<std::atomic<bool>> cancel) noexcept;
// The same with the launch given, for tests.
using LaunchFunction = std::function<LaunchResult(LaunchRequest, const std::atomic<bool>&)>;
void emulator_worker_main(LaunchRequest request, Sender<LaunchReply> reply, Receiver<EmulatorCommand> commands,
                          std::shared_ptr<std::atomic<bool>> cancel, const LaunchFunction& launch) noexcept;

// A worker launch in flight: the launch reply's receiving end and the link.
struct WorkerLaunch {
    Receiver<LaunchReply> reply;
    WorkerLink link;
};
// Starts a "velmoria-core" thread for the request. A thread that cannot be started gives
// LaunchError::Message.
Result<WorkerLaunch, LaunchError> start_emulator_worker(LaunchRequest request);
Result<WorkerLaunch, LaunchError> start_emulator_worker(LaunchRequest request, LaunchFunction launch);

// ---------------------------------------------------------------- commands

// Sends a job and waits for its one reply; none when the worker cannot be reached or
// ended before replying.
template <typename F>
auto send_emulator_command(WorkerLink& link, F job)
    -> std::optional<std::invoke_result_t<F&, libretro::LoadedCore&>> {
    using R = std::invoke_result_t<F&, libretro::LoadedCore&>;
    if (!link.commands) return std::nullopt;
    auto [reply_tx, reply_rx] = make_channel<R>();
    EmulatorCommand command =
        make_emulator_command([job = std::move(job), tx = std::move(reply_tx)](libretro::LoadedCore& core) mutable {
            (void)tx.send(job(core));
        });
    if (!link.commands->send(std::move(command))) return std::nullopt;
    auto got = reply_rx.recv();
    if (got.status != RecvStatus::Value) return std::nullopt;
    return std::move(*got.value);
}

// The jobs of the five commands, as run on the core's thread.
std::optional<libretro::FrameSnapshot> run_frames_job(libretro::LoadedCore& core,
                                                      const libretro::InputSnapshot& input, uint32_t count);
void forget_saved_copies(libretro::LoadedCore& core);

std::optional<std::optional<libretro::FrameSnapshot>> run_frames_command(WorkerLink& link,
                                                                         const libretro::InputSnapshot& input,
                                                                         uint32_t count);
std::optional<SaveJob> collect_save_job_command(WorkerLink& link, SaveRequest request);
std::optional<Result<std::vector<uint8_t>, libretro::CoreError>> serialize_state_command(WorkerLink& link);
std::optional<Status<libretro::CoreError>> restore_state_command(WorkerLink& link, std::vector<uint8_t> state);
std::optional<Unit> forget_saved_copies_command(WorkerLink& link);

// Runs `count` core frames with the handle's input on either backend; the handle then
// holds the newest frame (or keeps its last one when none was drawn).
Status<LaunchError> request_frames(EmulatorHandle& handle, uint32_t count);

}  // namespace velmoria::core
