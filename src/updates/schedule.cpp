/*
 * Drives the update phases from the UI thread. Each frame starts a check when one is due, polls
 * the running worker without waiting, and moves the phase from Checking through Downloading to
 * Staged, or to a Message when there is nothing to install or something fails. The phase variant
 * owns the worker task or the staged folder, so assigning a new phase also lets go of the old
 * one's resources. The due time in the same state paces automatic checks, and the frame output
 * tells the shell when to call again.
 */
#include "updates/schedule.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "updates/installed_app.hpp"

namespace velmoria::updates {
namespace {

const std::string STOPPED = "Update stopped. Try again.";
const std::string NO_NEWER = "No newer version is available.";

bool idle_or_message(const UpdatePhase& phase) {
    return std::holds_alternative<UpdateIdle>(phase) || std::holds_alternative<UpdateMessage>(phase);
}

// Rounds up so the wake-up is not early: 1.2 ms left gives 2 ms, and a time already reached gives
// 0.
std::chrono::milliseconds until(UpdateClock::time_point at, UpdateClock::time_point now) {
    if (at <= now) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(at - now);
}

// Keeps the shortest wait asked for in a frame: 200 ms followed by 0 ms gives 0 ms.
void ask_repaint(UpdateFrameOutput& out, std::chrono::milliseconds after) {
    out.repaint_after = out.repaint_after ? std::min(*out.repaint_after, after) : after;
}

auto log() { return logger("velmoria::updates"); }

// A task that cannot be started, or whose body failed, ends like one that stopped without a message.
template <typename T>
std::optional<T> started_or_logged(Result<T, std::string> started) {
    if (started) return std::move(started.value());
    log()->error("could not start an update thread: {}", started.error());
    return std::nullopt;
}

}  // namespace

// Casts the variant index, so UpdatePhaseKind must list its values in the order of UpdatePhase's
// alternatives; UpdateStaged and Staged are both 3.
UpdatePhaseKind phase_kind(const UpdatePhase& phase) { return static_cast<UpdatePhaseKind>(phase.index()); }

std::string use_installer_text(const UpdateConfig& config) {
    return "Use the installer at " + downloads_host(config) + " for this copy.";
}

UpdateState make_update_state(bool automatic, UpdateClock::time_point now) {
    UpdateState s;
    s.next_check_at = now;
    s.automatic = automatic;
    return s;
}

void start_update_check(UpdateState& state, UpdateClock::time_point now) {
    // Set before the thread is started, so a failed start also waits the full interval of 21600
    // seconds instead of being tried again on each frame.
    state.next_check_at = now + UPDATE_CHECK_INTERVAL;
    auto task = started_or_logged(start_update_check_task(state.config));
    if (!task) {
        state.phase = UpdateMessage{STOPPED};
        return;
    }
    state.phase = UpdateChecking{std::move(*task)};
}

void set_automatic_updates(UpdateState& state, bool on, UpdateClock::time_point now) {
    if (on) {
        state.automatic = true;
        // With a check, download or staged update in hand the schedule stays as it is.
        if (idle_or_message(state.phase)) state.next_check_at = now;
        return;
    }
    // The stop request has to come first: the assignment below destroys the task, and `d` with it.
    if (auto* d = std::get_if<UpdateDownloading>(&state.phase)) d->task.request_stop();
    state.phase = UpdateIdle{};  // abandons a check or download, deletes a staged folder
    state.next_check_at = now;
    state.automatic = false;
}

UpdateFrameOutput run_update_frame(UpdateState& state, UpdateClock::time_point now, const UpdateFrameInput& input) {
    UpdateFrameOutput out;
    if (!input.legal_acknowledged) return out;

    // A due automatic check starts; until then the shell wakes up when it falls due.
    if (state.automatic && idle_or_message(state.phase)) {
        // After a successful start the phase is Checking, so the polling below already runs in
        // this same frame.
        if (now >= state.next_check_at) start_update_check(state, now);
        else ask_repaint(out, until(state.next_check_at, now));
    }

    bool changed = false;
    if (auto* checking = std::get_if<UpdateChecking>(&state.phase)) {
        // Polled without waiting: the frame never blocks on the network.
        auto got = checking->task.try_take();
        // The result has layers: empty while the worker runs, then an error for a failed task,
        // then a value holding no update, a text to show, or an offer. `got` is a local object, so
        // it stays valid when the phase that held the task is replaced; `checking` does not.
        if (!got) {
            ask_repaint(out, UPDATE_POLL_INTERVAL);
        } else if (!*got) {
            log()->error("update check failed: {}", got->error());
            state.phase = UpdateMessage{STOPPED};
            changed = true;
        } else if (std::holds_alternative<NoUpdate>(got->value())) {
            state.phase = UpdateMessage{NO_NEWER};
            changed = true;
        } else if (auto* text = std::get_if<std::string>(&got->value())) {
            state.phase = UpdateMessage{std::move(*text)};
            changed = true;
        } else {
            UpdateOffer offer = std::get<UpdateOffer>(std::move(got->value()));
            changed = true;
            // Asked before downloading, because a copy that cannot be replaced in place has no use
            // for the file; the user is pointed to the installer instead.
            if (installed_package_dir()) {
                auto progress = std::make_shared<DownloadProgress>();
                // Read now because the offer is moved into the download call below.
                const uint64_t size = offer.release.size;
                if (auto task = started_or_logged(
                        start_update_download(std::move(offer), progress, state.config, state.download_timeout))) {
                    state.phase = UpdateDownloading{std::move(*task), std::move(progress), size};
                    // The new task is not polled in this frame, since the Checking branch was
                    // taken, so the next frame is wanted at once.
                    ask_repaint(out, std::chrono::milliseconds(0));
                } else {
                    state.phase = UpdateMessage{STOPPED};
                }
            } else {
                state.phase = UpdateMessage{use_installer_text(state.config)};
            }
        }
    } else if (auto* downloading = std::get_if<UpdateDownloading>(&state.phase)) {
        auto got = downloading->task.try_take();
        if (!got) {
            ask_repaint(out, UPDATE_POLL_INTERVAL);
        } else if (!*got) {
            log()->error("update download failed: {}", got->error());
            state.phase = UpdateMessage{STOPPED};
            changed = true;
        } else if (auto* text = std::get_if<std::string>(&got->value())) {
            state.phase = UpdateMessage{std::move(*text)};
            changed = true;
        } else {
            StagedUpdate staged = std::get<StagedUpdate>(std::move(got->value()));
            // Copied before `staged` is moved into the phase, as the notice still needs it.
            const std::string version = staged.offer.release.version;
            state.phase = UpdateStaged{std::move(staged)};
            changed = true;
            // Only the notice is held back by a pending library error or open settings; the update
            // is staged either way.
            if (!input.library_error_pending && !input.settings_open)
                out.info_notice = "Velmoria " + version + " is ready. Restart in Settings or install on quit.";
        }
    }

    // After a change to Idle or Message, wake up for the next due check.
    if (changed && state.automatic && idle_or_message(state.phase)) ask_repaint(out, until(state.next_check_at, now));
    return out;
}

void check_for_update_now(UpdateState& state, UpdateClock::time_point now) {
    // Ignored in the other phases, so a running task is not replaced and a staged update is not
    // thrown away.
    if (idle_or_message(state.phase)) start_update_check(state, now);
}

std::optional<std::string> cancel_update(UpdateState& state, UpdateClock::time_point now, bool library_error_pending) {
    // Remembered here because the phase is overwritten before the notice is chosen.
    const bool staged = std::holds_alternative<UpdateStaged>(state.phase);
    if (auto* d = std::get_if<UpdateDownloading>(&state.phase)) d->task.request_stop();
    else if (!staged) return std::nullopt;
    // Without this delay an automatic check that is already due could bring the cancelled update
    // back on the next frame.
    state.next_check_at = now + UPDATE_CHECK_INTERVAL;
    state.phase = UpdateIdle{};
    // A cancelled download ends without a notice; only discarding a staged update is announced.
    if (staged && !library_error_pending) return std::string("Update cancelled.");
    return std::nullopt;
}

}  // namespace velmoria::updates
