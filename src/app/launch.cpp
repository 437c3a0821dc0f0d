// The pending launch, one step per frame: the loading frame, the checks and the
// dispatch, polling the worker, and the dialog that explains a failure.
#include <ctime>

#include "app.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "cores/choice.hpp"
#include "cores/core_rules.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/identify.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::app {

namespace rm = rom_manager;
using core::LaunchError;
using libretro::CoreErrorKind;
using ui::LibraryAction;
using ui::LibraryActionKind;

namespace {

// Delay between frames while a launch is waited for: 16 ms is about 60 looks per second at the
// worker.
constexpr std::chrono::milliseconds LAUNCH_REPAINT{16};
// Returned when a launch has just ended, so that the game window or the error dialog appears
// without waiting for input.
constexpr std::chrono::milliseconds AT_ONCE{0};
constexpr std::string_view STILL_CLOSING_TEXT = "Another game is still closing.";

auto app_log() { return logger("velmoria::app"); }

std::string system_name(System system) { return std::string(rm::system_display_name(system)); }

bool has_neo_extension(const RomEntry& game) {
    // The extension is lowered first, so "game.NEO" counts as well, while a ZIP set does not.
    return ascii_lower(game.path.extension().string()) == ".neo";
}

void offer_bios_folder(LaunchErrorDialog& dialog) {
    dialog.action_label = "Open BIOS Folder";
    dialog.action = LibraryAction::plain(LibraryActionKind::OpenBiosFolder);
}

// The dialog of a core that could not be found or loaded before the game.
void describe_missing_core(LaunchErrorDialog& dialog, const RomEntry& game, const core::LaunchError& error,
                           const fs::path& cores_folder, const fs::path& bios_folder) {
    const System system = game.system;
    const std::string name = system_name(system);
    const bool firmware_system = system == System::NeoGeo || system == System::SegaSaturn;
    // The cases run from the most specific to the most general and the first match wins. This one
    // applies when a core exists that can run the game without its missing BIOS, so the user is
    // pointed to that core instead of to BIOS files.
    if (firmware_system && cores::hle_fallback_core(game, bios_folder)) {
        dialog.message = "Install experimental " + name + " support to play without a BIOS.";
    } else if (system == System::NeoGeo) {
        const auto core = cores::neogeo_core_for_entry(game);
        dialog.message = "This game needs " + (core ? *core : cores::default_core_for_entry(game)) +
                         " in the cores folder.";
    } else if (auto reason = cores::core_availability(game, bios_folder);
               error.core.kind == CoreErrorKind::NotFound && reason) {
        // Reached only when the core was not found and a reason is known. A core file that is
        // there but fails to load falls through to the general text below.
        dialog.message = cores::unsupported_system_text(*reason, name);
    } else {
        dialog.message = "The " + name + " emulator core (" + std::string(rm::system_default_core(system)) +
                         ") isn't available.";
    }
    // Lists the default core and then its alternatives: a default "a" with alternatives "b" and
    // "c" gives "a, b, c". A system without an info record lists the default alone.
    std::string looked_for(rm::system_default_core(system));
    if (const rm::SystemInfo* info = rm::system_info(system))
        for (std::string_view alt : info->alt_cores) looked_for += ", " + std::string(alt);
    dialog.detail = core::launch_error_text(error) + "\nNo " + name + " core in " + cores_folder.string() +
                    " (looked for " + looked_for + ")";
    // Installing is offered only when a core build is known for this game; otherwise the button
    // opens the folder where the user can add a core.
    if (cores::find_core_build(game, bios_folder)) {
        dialog.action_label = "Install Support";
        dialog.action = LibraryAction::with_game(LibraryActionKind::InstallSupport, game.id);
    } else {
        dialog.action_label = "Open Cores Folder";
        dialog.action = LibraryAction::plain(LibraryActionKind::OpenCoresFolder);
    }
}

}  // namespace

bool launches_on_ui_thread(System system) {
    // Decided by the system's default core. A core that renders with GL is loaded on the UI
    // thread, where launch_local is handed the play session's GL context; the others go to a
    // worker.
    return cores::core_rules(rm::system_default_core(system)).renders_with_gl;
}

LaunchErrorDialog launch_error_dialog(const RomEntry& game, const LaunchError& error, const fs::path& cores_folder,
                                      const fs::path& bios_folder) {
    const std::string title = rm::display_title(game.title);
    const std::string name = system_name(game.system);
    const std::string text = core::launch_error_text(error);
    // Title and detail start with general texts, and each case replaces what it knows better. Only
    // the BIOS and missing-core cases add an action button.
    LaunchErrorDialog dialog;
    dialog.title = title + " cannot start yet.";
    dialog.detail = text;
    // There is no default label, so a compiler can warn about a kind that is not handled; such a
    // kind would leave the message empty.
    switch (error.kind) {
        case LaunchError::Kind::NoCore:
            dialog.message = "Velmoria doesn't recognize this game's system yet.";
            break;
        case LaunchError::Kind::BiosRequired:
            // For these two systems either of two files will do, so they have their own texts; the
            // rest name the single file carried by the error.
            if (game.system == System::SegaSaturn)
                dialog.message =
                    "For Beetle Saturn, add sega_101.bin (Japan) or mpr-17933.bin (USA and Europe) to the BIOS "
                    "folder.";
            else if (game.system == System::NeoGeo)
                dialog.message =
                    "Add a complete MVS (neogeo.zip) or AES (aes.zip) BIOS archive to the BIOS folder. Keep the ZIP "
                    "intact.";
            else
                dialog.message = name + " games need the BIOS file " + error.what + ".";
            offer_bios_folder(dialog);
            break;
        case LaunchError::Kind::WrongSystem:
            dialog.title = title + " cannot start.";
            dialog.message = "This file is not a " + system_name(error.system) +
                             " game. It may be damaged, or renamed from something else. Add the original file again.";
            // The path replaces the error text, so the user can find the file in question.
            dialog.detail = error.path.string();
            break;
        case LaunchError::Kind::SaveUnreadable:
            dialog.title = title + " cannot start.";
            dialog.message =
                "The game's save file exists but cannot be read. Velmoria does not start the game without it, so "
                "that the save is not replaced.";
            break;
        case LaunchError::Kind::SaveFailed:
        case LaunchError::Kind::Message:
            dialog.message = text;
            break;
        case LaunchError::Kind::Core:
            // The core error kinds form three groups: the core works but refuses the game file, a
            // state operation failed, or the core itself is missing or unusable. Only the last
            // group gets the missing-core text and its button.
            switch (error.core.kind) {
                case CoreErrorKind::RomLoad:
                    dialog.message = "The " + name + " core loaded, but could not open this game file.";
                    dialog.detail = error.core.subject + ": " + error.core.detail;
                    break;
                case CoreErrorKind::StatesUnsupported:
                case CoreErrorKind::SerializeFailed:
                case CoreErrorKind::RestoreFailed:
                    dialog.message = name + " failed to start.";
                    break;
                case CoreErrorKind::NotFound:
                case CoreErrorKind::LoadFailed:
                case CoreErrorKind::MissingSymbol:
                case CoreErrorKind::ApiVersion:
                    describe_missing_core(dialog, game, error, cores_folder, bios_folder);
                    break;
            }
            break;
    }
    return dialog;
}

// ---- The launch step ----------------------------------------------------------------------

std::optional<std::chrono::milliseconds> AppState::launch_pending_game() {
    // This is the worker, kept apart from pending_launch because it can outlive a cancelled
    // launch. A normal launch takes one step per call: mark the loading frame, check and start the
    // worker, then poll until it replies. The result is the delay until the next frame, or nothing
    // when there is nothing to wait for.
    auto& launch = play.play_session.launch;
    if (!play.pending_launch) {
        // A cancelled worker is collected once its thread has ended.
        if (!launch) return std::nullopt;
        // Further frames are requested even though no launch is pending, because a later call has
        // to collect the thread.
        if (!launch->link.thread_finished()) return LAUNCH_REPAINT;
        launch.reset();
        return std::nullopt;
    }
    PendingLaunch& pending = *play.pending_launch;
    if (!pending.shown) {
        pending.shown = true;  // the loading frame: drawn before any slow work
        return LAUNCH_REPAINT;
    }

    if (pending.started) {
        // A launch marked as started but without a worker can never get a reply, so it ends as a
        // failure instead of being polled forever.
        if (!launch) {
            launch_failed(core::worker_stopped_error());
            return AT_ONCE;
        }
        Received<core::LaunchReply> got = launch->reply.try_recv();
        // try_recv does not wait, so the UI thread keeps drawing while the worker loads.
        if (got.status == RecvStatus::Empty) return LAUNCH_REPAINT;
        // Closed is tested first because only a received reply has a value to look into. A worker
        // that ended without replying and a reply that holds an error both end the launch.
        if (got.status == RecvStatus::Closed || !*got.value) {
            const LaunchError error = got.status == RecvStatus::Closed ? core::worker_stopped_error()
                                                                       : std::move(got.value->error());
            launch.reset();  // the worker ends after its reply
            launch_failed(error);
            return AT_ONCE;
        }
        // The link is moved out before the reset, because the worker's thread goes on serving the
        // running game and the emulator handle takes the link over.
        core::WorkerLink link = std::move(launch->link);
        launch.reset();
        launch_succeeded(core::make_emulator_handle(std::move(got.value->value()), std::move(link)));
        return AT_ONCE;
    }

    if (launch) {
        // The worker of a cancelled launch must end before another one starts.
        if (!launch->link.thread_finished()) return LAUNCH_REPAINT;
        launch.reset();
    }
    auto request = check_pending_launch(pending.entry, pending.resume);
    if (!request) {
        // launch_failed and launch_succeeded both reset pending_launch, which leaves the reference
        // "pending" dangling, so every path returns right after calling them.
        launch_failed(request.error());
        return AT_ONCE;
    }
    if (launches_on_ui_thread(pending.entry.system)) {
        // The load blocks the UI thread, so no cancel could arrive during it and the flag stays
        // false.
        const std::atomic<bool> never_cancelled{false};
        core::LaunchResult loaded = launch_local(std::move(request.value()), play.play_session.gl_context, never_cancelled);
        if (!loaded) {
            launch_failed(loaded.error());
        } else {
            launch_succeeded(core::make_emulator_handle(std::move(loaded.value()),
                                                        std::unique_ptr<libretro::LoadedCore>{}));
        }
        return AT_ONCE;
    }
    auto worker = start_worker(std::move(request.value()));
    if (!worker) {
        launch_failed(worker.error());
        return AT_ONCE;
    }
    // The worker is stored before started is set, since the polling branch reads started without a
    // worker as one that has stopped.
    launch.emplace(std::move(worker.value()));
    pending.started = true;
    return LAUNCH_REPAINT;
}

Result<core::LaunchRequest, LaunchError> AppState::check_pending_launch(const RomEntry& game, bool resume) {
    core::PlaySession& session = play.play_session;
    // The checks go from the file itself to the BIOS and then to a game still closing; the first
    // that fails decides which dialog the user sees.
    if (game.system == System::Unknown) return make_err(LaunchError::no_core(System::Unknown));
    // A value here means the header does not fit. It is tested before the BIOS, so a renamed file
    // is not reported as a missing BIOS.
    if (auto header = rm::verify_cartridge_header(game.path))
        return make_err(LaunchError::wrong_system(game.path, *header));

    std::optional<std::string> core_name = cores::hle_fallback_core(game, session.bios_folder);
    // That core is chosen because the BIOS is missing and plays without one.
    const bool plays_without_bios = core_name.has_value();
    // The core is chosen in this order: one that plays without the missing BIOS, then an installed
    // one, then the default name further down.
    if (!core_name) core_name = cores::installed_core_for_entry(game, session.cores_folder);
    // A BIOS is demanded only when a core is installed or can be installed. Otherwise the launch
    // goes on and fails over the core, so the user is not sent to look for a BIOS that would not
    // help yet.
    if (!plays_without_bios && (core_name || cores::find_core_build(game, session.bios_folder))) {
        // For Neo Geo only .neo files are held to the BIOS archive here; other files go on to the
        // core. PlayStation games skip the BIOS check altogether.
        if (game.system == System::NeoGeo) {
            if (has_neo_extension(game) && !rm::bios_folder_has_neogeo_archive(session.bios_folder))
                return make_err(LaunchError::bios_required(
                    "neogeo.zip or aes.zip", "Add your MVS or AES BIOS archive to the BIOS folder without unpacking it."));
        } else if (game.system != System::PlayStation) {
            const rm::SystemInfo* info = rm::system_info(game.system);
            // Systems with no info record or an empty BIOS list pass without a check.
            if (info && !info->bios_files.empty() && !rm::has_required_bios(library.bios_files, game.system)) {
                const auto file = rm::required_bios_file(game.system);
                const auto hint = rm::missing_bios_hint(library.bios_files, game.system);
                return make_err(LaunchError::bios_required(file ? std::string(file->file) : "BIOS",
                                                           hint ? *hint : "BIOS required for this system"));
            }
        }
    }
    // The default is a name only and need not be installed, but it makes sure that core_name holds
    // a value when it is dereferenced below.
    if (!core_name) core_name = cores::default_core_for_entry(game);
    if (session.session || session.launch) return make_err(LaunchError::message(std::string(STILL_CLOSING_TEXT)));

    core::LaunchRequest request;
    // The request gets its own copy of the entry, because a cancel can drop the pending launch
    // while the worker still uses the request.
    request.game = game;
    request.core_name = std::move(*core_name);
    request.cores_folder = session.cores_folder;
    request.bios_folder = session.bios_folder;
    request.saves_folder = session.saves_folder;
    request.resume_store = session.resume_store;
    // Without a gamepad service the mask is 0.
    request.pad_mask = session.gamepads ? session.gamepads->poll_player_slots() : 0;
    request.resume = resume;
    return request;
}

void AppState::launch_failed(const LaunchError& error) {
    // The entry is moved out first because the reset destroys it, and both the log and the dialog
    // still need it.
    const RomEntry game = std::move(play.pending_launch->entry);
    play.pending_launch.reset();
    const std::string text = core::launch_error_text(error);
    app_log()->warn("launch failed for {}: {}", game.title, text);
    LaunchErrorDialog dialog = launch_error_dialog(game, error, play.play_session.cores_folder, play.play_session.bios_folder);
    // The notice takes its text before the dialog is moved away on the next line. While that
    // dialog is set, library_interactive returns false and the library's keys rest.
    set_notice(NoticeKind::Error, dialog.message);
    dialogs.launch_error = std::move(dialog);
}

void AppState::launch_succeeded(core::EmulatorHandle handle) {
    const RomEntry game = std::move(play.pending_launch->entry);
    // Cleared before the session begins, so that the next frame no longer takes the game for one
    // that is still loading.
    play.pending_launch.reset();
    play.play_session.begin_play_session(game, std::move(handle));
    play.play_window_open = true;
    notice.reset();
    screen.focused_id = game.id;
    play.pause_menu = ui::PauseMenuState{};  // a restart's or a saved point's message is the old run's
    const std::time_t wall = std::time(nullptr);
    // std::time returns -1 on failure, which as an unsigned number would be 18446744073709551615,
    // a date far in the future; it is stored as 0 instead.
    const uint64_t stamp = wall > 0 ? uint64_t(wall) : 0;
    // A game whose id is not in the library still plays; only the time stamp and the commit are
    // left out.
    if (const auto at = library.roms.first_with_id(game.id)) {
        library.roms.update(*at, [&](RomEntry& entry) { entry.last_played = stamp; });
        commit_library();
    }
}

}  // namespace velmoria::app
