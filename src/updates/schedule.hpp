#pragma once
// The update state the application object keeps, the schedule of checks, the per-frame
// polling of the check and download workers, and the settings actions. Everything here
// runs on the UI thread and never waits; time comes from the caller.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "updates/check.hpp"
#include "updates/staging.hpp"

namespace velmoria::updates {

using UpdateClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{21600};
inline constexpr std::chrono::milliseconds UPDATE_POLL_INTERVAL{200};

struct UpdateIdle {};
struct UpdateChecking {
    UpdateCheckTask task;
};
struct UpdateDownloading {
    UpdateDownloadTask task;  // its stop request cancels the download
    std::shared_ptr<DownloadProgress> progress;
    uint64_t size = 0;
};
struct UpdateStaged {
    StagedUpdate staged;
};
struct UpdateMessage {
    std::string text;
};
using UpdatePhase = std::variant<UpdateIdle, UpdateChecking, UpdateDownloading, UpdateStaged, UpdateMessage>;

enum class UpdatePhaseKind : uint8_t { Idle, Checking, Downloading, Staged, Message };
UpdatePhaseKind phase_kind(const UpdatePhase& phase);

struct UpdateState {
    UpdatePhase phase = UpdateIdle{};
    UpdateClock::time_point next_check_at{};
    bool automatic = false;  // the settings key "automatic_updates"
    // Where checks and downloads go; the build's own settings unless a test sets others.
    UpdateConfig config = default_update_config();
    std::chrono::seconds download_timeout = DOWNLOAD_TIMEOUT;
};

// At start-up: Idle, a check due at once, `automatic` from the settings file.
UpdateState make_update_state(bool automatic, UpdateClock::time_point now);

// Starts the check thread and moves to Checking; the caller made sure the phase was Idle or Message.
void start_update_check(UpdateState& state, UpdateClock::time_point now);
// Called after the settings key was saved.
void set_automatic_updates(UpdateState& state, bool on, UpdateClock::time_point now);

// What the shell tells the per-frame step, and what the step asks of the shell.
struct UpdateFrameInput {
    bool legal_acknowledged = false;
    bool library_error_pending = false;
    bool settings_open = false;
};
struct UpdateFrameOutput {
    std::optional<std::string> info_notice;
    std::optional<std::chrono::milliseconds> repaint_after;  // run a frame again after this long
};

// Once a frame: starts a due check, polls the check or download in flight, and asks for the
// frame that the next due check needs; nothing at all before the legal notice is acknowledged.
UpdateFrameOutput run_update_frame(UpdateState& state, UpdateClock::time_point now, const UpdateFrameInput& input);

// Settings actions. "Check for update": acts in Idle and Message.
void check_for_update_now(UpdateState& state, UpdateClock::time_point now);
// "Cancel": acts in Downloading and Staged; returns the Info notice to show, if any.
std::optional<std::string> cancel_update(UpdateState& state, UpdateClock::time_point now, bool library_error_pending);

// "Use the installer at {} for this copy."
std::string use_installer_text(const UpdateConfig& config);

}  // namespace velmoria::updates
