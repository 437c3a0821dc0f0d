/*
 * Carries the application state from start to exit. build_app_state loads the collection and
 * settings and sets up the play session, and create_app wraps the result in a ShellApp that runs
 * the frames. Imports, core installs and the file picker work in the background; poll functions
 * collect their answers without waiting for unfinished work, and several return the delay until
 * they want to look again. Import batches add to one tally, which becomes a single notice once the
 * queue is idle. commit_library writes the collection, and closing, terminating and exiting each
 * retry a write that failed.
 */
#include "app.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "common/log.hpp"
#include "common/json_writer.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "cores/choice.hpp"
#include "input/gamepad_sdl.hpp"
#include "paths.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/desktop_theme.hpp"
#include "rom_manager/bios.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/storage.hpp"
#include "rom_manager/title.hpp"
#include "settings.hpp"
#include "app/frame.hpp"
#include "app/play.hpp"
#include "ui/access/access_layout.hpp"
#include "ui/dialogs/settings_window.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/library/covers.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/repaint.hpp"
#include "updates/handoff.hpp"

namespace velmoria::app {

namespace rm = rom_manager;

namespace {

auto app_log() { return logger("velmoria::app"); }

// Only a file that is gone counts as missing; one that cannot be examined is not. A path
// holding a NUL byte names no file: the system would see only the part before it.
bool path_is_gone(const fs::path& path) {
    if (path.native().find('\0') != std::string::npos) return true;
    struct stat st {};
    // ENOTDIR means that a parent in the path is a plain file, so nothing can exist below it. Any
    // other failure, such as denied permission, leaves the file counted as present.
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The two flags separate three cases. A missing or well-read file leaves both true, a damaged file
// that was set aside gives read false and writable true, and a file left in place unread gives
// both false.
struct LoadedCollection {
    Library library;
    std::optional<Notice> message;
    bool writable = true;
    bool read = true;  // false when library.json was there but could not be used
};

LoadedCollection load_collection(const fs::path& data_folder) {
    LoadedCollection out;
    const fs::path file = data_folder / rm::LIBRARY_FILE;
    // No file means an empty collection, not an error: the BIOS folder is still scanned and there
    // is no message.
    if (path_is_gone(file)) {
        rm::rescan_bios_folder(out.library);
        rm::prune_bios_files(out.library);
        return out;
    }
    // Any other failure, a metadata error included, is a file we could not use: a damaged
    // one is set aside; one that could not be read, or not set aside, is left alone with
    // every write refused.
    auto loaded = rm::load_library(data_folder);
    if (loaded) {
        out.library = std::move(loaded.value());
        rm::rescan_bios_folder(out.library);
        rm::prune_bios_files(out.library);
        // Missing games are only counted for the notice; their entries stay, so they work again
        // once the files are back.
        size_t missing = 0;
        for (const RomEntry& game : out.library.roms)
            if (path_is_gone(game.path)) ++missing;
        if (missing > 0) out.message = Notice{NoticeKind::Info, missing_games_text(missing)};
        return out;
    }
    out.read = false;
    const std::string error = loaded.error().message;
    // A read error says nothing about the content: the file may be whole once it can be read.
    std::optional<fs::path> moved;
    // Only invalid content is moved out of the way. If the move fails too, `moved` stays empty and
    // the collection is treated as read-only, so the damaged file is not overwritten.
    if (loaded.error().kind == IoErrorKind::InvalidData) {
        if (auto backup = unique_backup_path(file, "damaged")) moved = std::move(backup.value());
    }
    if (moved) {
        out.message = Notice{NoticeKind::Error, "Could not load library: " + error + ". The old file is kept as " +
                                                    moved->string() + "; your games and saves are still on disk."};
    } else {
        out.message = Notice{NoticeKind::Error, "Could not load library from " + file.string() + ": " + error +
                                                    ". The file was left unchanged, and changes to the "
                                                    "collection are not saved."};
        // commit_library and collection_takes_imports both refuse to write from here on, for the
        // whole run.
        out.writable = false;
    }
    rm::prune_bios_files(out.library);
    return out;
}

struct LoadedSettings {
    AppSettings settings;
    std::optional<std::string> message;
};

// Gives usable settings in every case: on failure they are the defaults, and the message says why.
LoadedSettings load_app_settings(const fs::path& settings_file) {
    LoadedSettings out;
    auto loaded = load_settings(settings_file);
    if (loaded) {
        out.settings = loaded.value();
        return out;
    }
    const IoError& error = loaded.error();
    logger("velmoria::settings")->warn("settings {}: {}", settings_file.string(), error.message);
    const std::string unread = "Could not read the settings: " + error.message + ". The defaults are used.";
    out.message = unread;
    if (error.kind == IoErrorKind::InvalidData) {
        // If the damaged file cannot be set aside, the message stored above stays, which does not
        // claim that a copy was kept.
        if (auto moved = unique_backup_path(settings_file, "damaged"))
            out.message = "The settings file was damaged, so the settings are back to their defaults. The old "
                          "file is kept as " +
                          moved.value().string() + ".";
    }
    return out;
}

// The keys must stay the ones parse_play_viewport asks for, or the stored size is rejected at the
// next read.
std::string play_viewport_json_text(const PlayViewportSettings& size) {
    json::Document doc;
    doc["width"] = size.width;
    doc["height"] = size.height;
    return json::write_text(doc);
}

}  // namespace

std::string missing_games_text(size_t count) {
    if (count == 1) return "1 game file is missing. The game stays in your collection.";
    return std::to_string(count) + " game files are missing. The games stay in your collection.";
}

// ---- Play window size ---------------------------------------------------------------

std::optional<PlayViewportSettings> parse_play_viewport(std::string_view bytes) {
    auto doc = json::parse(bytes);
    if (!doc) return std::nullopt;
    auto rec = json::Struct::open(*doc, "struct PlayViewportSettings", {"width", "height"}, 2);
    if (!rec) return std::nullopt;
    PlayViewportSettings out;
    // Each key is paired with the field it fills. A missing key or a value that is no number
    // rejects the whole size, so a half-filled one is not returned.
    for (auto [key, field] : {std::pair{"width", &out.width}, std::pair{"height", &out.height}}) {
        auto value = rec->require(key);
        if (!value) return std::nullopt;
        auto number = (*value)->as_f32();
        if (!number) return std::nullopt;
        *field = *number;
    }
    // Written as a negated comparison so that NaN is rejected along with zero and negative values;
    // `width <= 0` would let NaN through.
    if (!(out.width > 0.0f) || !(out.height > 0.0f)) return std::nullopt;
    return out;
}

// A missing, unreadable or malformed file gives no size, and the window functions then use their
// default.
std::optional<PlayViewportSettings> read_play_viewport(const fs::path& path) {
    auto bytes = json::read_file_bytes(path);
    if (!bytes) return std::nullopt;
    return parse_play_viewport(*bytes);
}

void AppState::save_play_viewport_size() {
    // The same test as in parse_play_viewport, so a zero, negative or NaN size does not replace a
    // good one on disk.
    if (!play.play_viewport_size || !(play.play_viewport_size->width > 0.0f) || !(play.play_viewport_size->height > 0.0f)) return;
    // A failed write is only logged: losing a window size must not keep a game or the program from
    // closing.
    auto written = write_atomic(play.viewport_file, play_viewport_json_text(*play.play_viewport_size));
    if (!written) app_log()->warn("failed to save play viewport size: {}", written.error().message);
}

// ---- Building -----------------------------------------------------------------------

std::unique_ptr<AppState> build_app_state(fs::path data_folder, AppEnvironment env) {
    // The order matters throughout: the clock is set before the first now(), the collection is
    // loaded before the sweep and the inbox scan that compare against it, and the settings are
    // read before the cover cache and updates that depend on them.
    auto state = std::make_unique<AppState>();
    AppState& s = *state;
    // An empty clock or import function leaves the one AppState already has.
    if (env.clock) s.clock = std::move(env.clock);
    if (env.start_import) s.start_import = std::move(env.start_import);
    s.data_folder = std::move(data_folder);

    LoadedCollection collection = load_collection(s.data_folder);
    s.library = std::move(collection.library);
    ++s.library_generation;
    s.library_writable = collection.writable;
    // Before anything writes: what a killed run left, and games a killed import stored but
    // never listed (only when the library could be read).
    rm::sweep_data_folder(s.data_folder, collection.read ? &s.library.roms : nullptr,
                          collection.writable ? rm::UnjudgedNotes::Drop : rm::UnjudgedNotes::Keep);

    (void)rm::ensure_inbox_folders(s.data_folder);
    // Scanned after the collection is loaded, because the scan compares the folder with the games
    // already listed.
    s.imports.inbox_status = rm::scan_inbox(s.data_folder, s.library.roms);

    s.settings_file = s.data_folder / SETTINGS_FILE;
    LoadedSettings settings = load_app_settings(s.settings_file);
    s.screen.collection_zoom = settings.settings.collection_zoom;
    s.screen.system_filter = settings.settings.system_filter;
    s.legal_acknowledged = settings.settings.legal_acknowledged;
    s.cover_art_opt_in = settings.settings.cover_art_opt_in;
    s.screen.favorites_only = settings.settings.favorites_only;
    // Asked once a run, of an AppImage the menu does not start yet, until the user declines;
    // never of a program outside the image, whatever $APPIMAGE it inherited.
    const auto exe = current_exe_path();
    s.dialogs.menu_entry_offer = s.legal_acknowledged && !settings.settings.menu_entry_declined && exe &&
                                 running_from_image(*exe) &&
                                 ui::menu_entry_offered(menu_entry_paths_for_run(roaming_data_dir()));

    // There is room for one notice, so two messages are joined. The joined one is an error even if
    // the collection part only reports missing games, because a settings message means that
    // reading failed.
    if (collection.message && settings.message)
        s.notice = Notice{NoticeKind::Error, collection.message->text + " " + *settings.message};
    else if (collection.message)
        s.notice = std::move(collection.message);
    else if (settings.message)
        s.notice = Notice{NoticeKind::Error, *settings.message};
    // Missing games alone give an info notice, which is not remembered here. Only an error is
    // protected later by set_import_notice.
    if (s.notice && s.notice->kind == NoticeKind::Error) s.startup_error = s.notice->text;

    s.new_cover_cache = env.new_cover_cache;
    if (env.new_cover_cache) s.cover_cache = env.new_cover_cache(s.data_folder);
    // The user's choice alone is not enough: covers stay off until the legal notice is accepted as
    // well.
    if (s.cover_cache) s.cover_cache->set_cover_opt_in(s.cover_art_opt_in && s.legal_acknowledged);
    s.notice_shown_at = s.now();

    const fs::path cores = env.cores_folder ? *env.cores_folder : resource_root("cores");
    const fs::path bios = env.bios_folder ? *env.bios_folder : rm::bios_dir();
    // The whole session is assigned here, so gamepads, input maps and the graphics context must be
    // set after it or they would be lost.
    s.play.play_session = core::PlaySession::for_data_folder(s.data_folder, cores, bios, s.clock);
    s.play.play_session.gamepads.emplace(env.gamepads);
    s.play.play_session.input_maps = input::load_input_maps(s.data_folder);
    s.play.play_session.gl_context = std::move(env.gl_context);

    s.play.viewport_file = s.data_folder / PLAY_VIEWPORT_FILE;
    // The folder was scanned a moment ago, so the first repeat in scan_import_folder waits a full
    // interval.
    s.imports.inbox_scanned_at = s.now();
    s.update.update_state = updates::make_update_state(settings.settings.automatic_updates, s.now());
    return state;
}

// Left alone, the members would be destroyed in the reverse of their declared order, so each owner
// is released by hand here.
AppState::~AppState() {
    // The owning fields go in their declared order: the running game before the cover
    // cache, both before the import worker is waited for.
    library = Library{};
    notice.reset();
    { core::PlaySession released = std::move(play.play_session); }
    cover_cache.reset();
    dialogs.launch_error.reset();
    imports.pending_folders.reset();
    play.pending_launch.reset();
    imports.import_queue.requests.clear();
    imports.import_queue.worker.reset();
    update.core_install.reset();
    // Nobody waits for the picker, but its window must not outlive the program's.
    if (imports.file_dialog) imports.file_dialog->request_stop();
    imports.file_dialog.reset();
}

// ---- Notices and launch requests -----------------------------------------------------

void AppState::set_notice(NoticeKind kind, std::string text) {
    // A new notice replaces the old one whatever its kind. The time restarts with it, since
    // update_notice measures the lifetime from there.
    notice = Notice{kind, std::move(text)};
    notice_shown_at = now();
}

void AppState::notice_update_cancelled() { set_notice(NoticeKind::Info, "Update cancelled."); }

void AppState::request_launch(const RomEntry& entry, bool resume) {
    // cancel_launch posts its own notice, so it must run before the loading notice below, which
    // then replaces it.
    if (play.pending_launch) cancel_launch();
    dialogs.launch_error.reset();
    screen.focused_id = entry.id;
    set_notice(NoticeKind::Info, "Loading " + rm::display_title(entry.title) + "\u2026");
    play.pending_launch = PendingLaunch{entry, now(), resume, false, false};
}

// Cancels a launch that is still waiting as well as one whose worker has started. It does not wait
// for the worker.
void AppState::cancel_launch() {
    if (auto& launch = play.play_session.launch; launch && launch->link.commands) {
        // The worker reads the flag between launch steps; the launch step reaps it later.
        if (launch->link.cancel) launch->link.cancel->store(true);
        // Dropping the command link also marks the launch as cancelled: a second call finds no
        // commands and leaves the worker alone.
        launch->link.commands.reset();
    }
    play.pending_launch.reset();
    set_notice(NoticeKind::Info, "Launch cancelled.");
}

std::optional<std::chrono::milliseconds> AppState::update_notice() {
    // A message from the play session is taken once and shown as an error. It is moved out before
    // the reset so that it does not come back next frame.
    if (play.play_session.pending_notice) {
        std::string text = std::move(*play.play_session.pending_notice);
        play.play_session.pending_notice.reset();
        set_notice(NoticeKind::Error, std::move(text));
    }
    // Errors have no lifetime; they stay until dismissed or replaced, so no repaint is needed for
    // them.
    if (!notice || notice->kind == NoticeKind::Error) return std::nullopt;
    const auto shown_for = now() - notice_shown_at;
    if (shown_for >= NOTICE_LIFETIME) {
        notice.reset();
        return std::nullopt;
    }
    // Rounded up, because a frame that comes early would find the notice still alive: with 1.2 ms
    // left this asks for 2 ms, not 1.
    return std::chrono::ceil<std::chrono::milliseconds>(NOTICE_LIFETIME - shown_for);
}

// ---- Collection writes and the import queue -------------------------------------------

void AppState::set_import_notice(NoticeKind kind, std::string text) {
    // The start-up error (a library set aside, a read-only collection) must not go unseen.
    if (startup_error && notice && notice->kind == NoticeKind::Error && notice->text.starts_with(*startup_error)) {
        // Built from the start-up text and not from the notice on show, so a second import
        // replaces the first one's result instead of being added after it. The joined text still
        // begins with the start-up error, so the test above keeps matching.
        set_notice(NoticeKind::Error, *startup_error + " " + text);
        return;
    }
    set_notice(kind, std::move(text));
}

// library_writable was settled at load time, while the second test looks at the data folder again
// on each call, so lost permissions are noticed during the run.
bool AppState::collection_takes_imports() const {
    return library_writable && rm::collection_writable(data_folder);
}

// True means refused: the notice is already posted and the caller must stop.
bool AppState::refuse_import_while_read_only() {
    if (collection_takes_imports()) return false;
    set_import_notice(NoticeKind::Error, std::string(rm::IMPORT_READ_ONLY_TEXT));
    return true;
}

void AppState::queue_import_paths(std::vector<fs::path> paths) {
    // The read-only test stands last because it posts a notice. Empty lists and requests made
    // before the legal notice is accepted are dropped without one.
    if (paths.empty() || !legal_acknowledged || refuse_import_while_read_only()) return;
    // Marks the tally as open. Batches queued while others still run add to the same tally and are
    // reported together.
    imports.import_tally.running = true;
    imports.import_queue.requests.push_back(std::move(paths));
}

void AppState::commit_library() {
    // Raised even if the write below fails, because the collection in memory has changed and
    // everything cached by generation must follow it.
    ++library_generation;
    // Lets the write error dialog appear again if this attempt fails, even after the user chose to
    // keep working.
    dialogs.library_error_dismissed = false;
    // For a read-only collection the file is not touched, and the refusal takes the same path as
    // any other failed write.
    IoStatus saved = library_writable ? rm::save_library(library, data_folder)
                                      : IoStatus(make_err(io_error(IoErrorKind::PermissionDenied,
                                                                   std::string(READ_ONLY_COLLECTION))));
    if (saved) {
        library_error.reset();
        return;
    }
    std::string text = "Could not save library: " + saved.error().message;
    app_log()->warn("{}", text);
    // The text is copied here before the next line moves it into the notice.
    library_error = text;
    set_notice(NoticeKind::Error, std::move(text));
}

// Turns the tally of all batches into one notice, then starts a new tally. It may be called when
// nothing was imported; a tally that is not running is left alone.
void AppState::show_import_result() {
    rm::ImportTally& t = imports.import_tally;
    if (!t.running) return;
    const std::string summary = rm::describe_import_tally(t);
    // Duplicates do not count as imported. A run with nothing but duplicates gets its own text
    // below, and one with duplicates and failures is reported as an error.
    const bool imported = t.games != 0 || t.restored != 0 || t.bios_files != 0;
    const uint64_t d = t.duplicates;
    const std::string ending = d == 1 ? "" : "s";
    // With a summary S and two duplicates this reads "S · skipped 2 duplicates"; with one the
    // plural ending is dropped.
    const std::string with_duplicates =
        d > 0 ? summary + " \u00b7 skipped " + std::to_string(d) + " duplicate" + ending : summary;

    Notice result;
    if (t.cancelled) {
        result = imported ? Notice{NoticeKind::Info, "Import cancelled. " + summary + " before that."}
                          : Notice{NoticeKind::Info, "Import cancelled."};
    } else if (imported) {
        if (t.failures == 0)
            result = Notice{NoticeKind::Success, with_duplicates};
        else if (t.stopped_by_disk && t.last_message)
            // Why the import stopped comes before what it did.
            result = Notice{NoticeKind::Info, *t.last_message + ". " + with_duplicates};
        else
            result = Notice{NoticeKind::Info,
                            with_duplicates + " \u00b7 " + (t.last_message ? *t.last_message : "Some files failed")};
    } else if (d > 0 && t.failures == 0) {
        result = Notice{NoticeKind::Info, "Skipped " + std::to_string(d) + " duplicate" + ending};
    } else {
        result = Notice{NoticeKind::Error, t.last_message ? *t.last_message : "No files imported"};
    }
    // A failed collection write outweighs any import result, because the games just counted are
    // not on disk as listed.
    if (library_error)
        set_import_notice(NoticeKind::Error, *library_error);
    else
        set_import_notice(result.kind, std::move(result.text));
    t = rm::ImportTally{};
}

// Takes one step per call: it finishes a worker that is done, or starts the next request. True
// means that something changed; false means that a worker is still busy or nothing waits.
bool AppState::poll_import_queue() {
    if (imports.import_queue.worker) {
        if (!imports.import_queue.worker->worker.finished()) return false;
        // The worker is moved out of the queue before the batch is finished, because
        // finish_import_batch reports the result only when the queue is idle.
        RunningImport running = std::move(*imports.import_queue.worker);
        imports.import_queue.worker.reset();
        finish_import_batch(std::move(running));
        return true;
    }
    if (imports.import_queue.requests.empty()) return false;
    ImportRequest request = std::move(imports.import_queue.requests.front());
    imports.import_queue.requests.pop_front();
    // Permissions may have changed since the request was queued.
    if (!collection_takes_imports()) {
        // The refused request counts as a failed batch. The ones behind it are still tried, and
        // the result is shown after the last of them.
        count_failed_batch(std::string(rm::IMPORT_READ_ONLY_TEXT));
        if (imports.import_queue.idle()) show_import_result();
        return true;
    }
    // A request without paths stands for the import folder. This must be read before the request
    // is moved into the job below.
    const bool inbox_job = !request.has_value();
    auto progress = rm::make_import_progress_slot();
    auto started = start_import(rm::ImportJob{library, data_folder, std::move(request), progress});
    if (!started) {
        count_failed_batch("Could not start import: " + started.error());
        if (imports.import_queue.idle()) show_import_result();
        return true;
    }
    imports.import_queue.worker = RunningImport{std::move(started.value()), progress, false, inbox_job};
    return true;
}

// Waiting requests vanish at once, but a running worker is only asked to stop. Its finished part
// is merged later by finish_import_batch, which then shows the result; without a worker it is
// shown here.
void AppState::cancel_imports() {
    imports.import_queue.requests.clear();
    if (imports.import_queue.worker) {
        imports.import_queue.worker->worker.request_stop();
        imports.import_queue.worker->cancelling = true;
    }
    imports.import_tally.cancelled = true;
    // A game asked for on the command line must not start after the user has cancelled the import
    // it was waiting for.
    startup_play = false;
    if (!imports.import_queue.worker) show_import_result();
}

void AppState::queue_import_folder() {
    // Unlike a list of paths, the folder is queued only while nothing else is, so repeated clicks
    // do not pile up. The read-only test stands last again because it posts a notice.
    if (!legal_acknowledged || !imports.import_queue.idle() || refuse_import_while_read_only()) return;
    imports.import_tally.running = true;
    imports.import_queue.requests.push_back(std::nullopt);
}

void AppState::queue_dropped_paths(std::vector<fs::path> paths) {
    // Files dropped while a request to clear the collection stands would be added to what is about
    // to be removed.
    if (dialogs.clear_request != ClearScope::None) return;
    std::erase_if(paths, [](const fs::path& p) { return p.empty(); });
    queue_import_paths(std::move(paths));
}

bool AppState::scan_import_folder() {
    // An import may be changing the folder, so the scan waits for an idle queue. The false
    // returned here and in the next test means "not scanned", not "empty".
    if (!imports.import_queue.idle()) return false;
    const Instant at = now();
    // A clock that went back counts as not yet.
    if (at < imports.inbox_scanned_at ||
        std::chrono::duration_cast<std::chrono::seconds>(at - imports.inbox_scanned_at) < INBOX_SCAN_INTERVAL)
        return false;
    imports.inbox_status = rm::scan_inbox(data_folder, library.roms);
    imports.inbox_scanned_at = at;
    const auto can_start = [](const rm::Library& games, const rm::RomEntry& entry) {
        return cores::game_can_start(games.bios_files, entry);
    };
    // A read-only collection takes no BIOS either: the files wait in the import folder.
    if (!collection_takes_imports()) return imports.inbox_status.total != 0;
    // The pass may take BIOS files out of the folder, so its own status replaces the one scanned
    // above. Games are not imported here; they remain in the count.
    if (auto pass = rm::run_inbox_bios_pass(library, data_folder, imports.inbox_status, legal_acknowledged, can_start)) {
        imports.inbox_status = std::move(pass->status);
        // The notice comes before the commit, so that a failed write replaces it with the error.
        if (pass->notice) set_notice(NoticeKind::Info, std::move(*pass->notice));
        if (pass->save_library) commit_library();
    }
    return imports.inbox_status.total != 0;
}

// Failures are counted per batch, not per file. The message and the disk flag both describe the
// latest failed batch, which keeps them a matching pair for show_import_result.
void AppState::count_failed_batch(std::string text, bool stopped_by_disk) {
    imports.import_tally.failures += 1;
    imports.import_tally.last_message = std::move(text);
    imports.import_tally.stopped_by_disk = stopped_by_disk;
}

// Joins the worker, so it blocks if the worker still runs. poll_import_queue calls it only for a
// finished one; on_terminate accepts the wait.
void AppState::finish_import_batch(RunningImport running) {
    auto joined = running.worker.join();
    if (!joined) {
        app_log()->error("import worker: {}", joined.error());
        count_failed_batch(std::string(rm::IMPORT_WORKER_STOPPED));
    } else {
        merge_import_outcome(std::move(joined.value()), running.inbox_job);
    }
    if (imports.import_queue.idle()) show_import_result();
}

void AppState::merge_import_outcome(rm::ImportOutcome outcome, bool inbox_job) {
    // The worker had a copy; games the user edited meanwhile keep the edits and take only
    // what the import knows better: where the files are and what they hold.
    for (const RomEntry& game : outcome.library.roms) {
        const auto found = library.roms.first_with_id(game.id);
        // An id the collection does not have is a new game and is appended whole.
        if (!found) {
            library.roms.push_back(game);
            continue;
        }
        library.roms.update(*found, [&](RomEntry& kept) {
            kept.path = game.path;
            kept.multi_disc = game.multi_disc;
            kept.content_hash = game.content_hash;
        });
    }
    for (const fs::path& bios : outcome.library.bios_files) rm::add_bios_file(library, bios);

    const rm::ImportSummary& s = outcome.summary;
    imports.import_tally.games += s.games;
    imports.import_tally.restored += s.restored;
    imports.import_tally.bios_files += s.bios_files;
    imports.import_tally.duplicates += s.duplicates;
    // Problems of a cancelled batch are not counted: the user ended it, and the result says so.
    if (!s.cancelled) {
        if (auto problems = rm::describe_import_problems(s)) {
            count_failed_batch(std::move(*problems), s.stopped_by_disk);
        } else if (s.games == 0 && s.restored == 0 && s.bios_files == 0 && s.duplicates == 0 &&
                   (s.notice || s.skipped > 0)) {
            // Nothing was imported, restored or recognised as a duplicate, yet files were skipped
            // or a notice was given. Counting it as a failure lets the result carry the reason.
            count_failed_batch(s.notice ? *s.notice : rm::describe_import_summary(s));
        }
    }
    // A batch of duplicates only changed nothing: a read-only collection then still
    // reads "Skipped N duplicates", not a failed save.
    if (s.games != 0 || s.bios_files != 0 || s.restored != 0) commit_library();
    // Folders that still need an answer from the user collect across batches, so a later batch
    // does not replace those of an earlier one.
    if (!s.pending_folders.empty()) {
        if (!imports.pending_folders) imports.pending_folders.emplace();
        imports.pending_folders->insert(imports.pending_folders->end(), s.pending_folders.begin(), s.pending_folders.end());
    }
    if (inbox_job) {
        // The job has worked on the folder, so its status is taken again at once and the scan
        // interval restarts.
        imports.inbox_status = rm::scan_inbox(data_folder, library.roms);
        imports.inbox_scanned_at = now();
    }
}

// ---- Start-up data --------------------------------------------------------------------

void AppState::run_startup_requests() {
    // What the command line asked for waits for the legal notice: accepting it carries it
    // out as if just given, and quitting before that imports nothing.
    if (!legal_acknowledged) return;
    if (!imports.startup_imports.empty()) {
        std::vector<fs::path> paths = std::move(imports.startup_imports);
        // A moved-from vector has no guaranteed content. Clearing it ensures that the paths are
        // queued only once.
        imports.startup_imports.clear();
        app_log()->info("startup import: {} path(s)", paths.size());
        queue_import_paths(std::move(paths));
    }
    // Paths queued just above make the queue busy, so the game waits for them. The request stays
    // set, and a later call starts the first game of the enlarged collection.
    if (!startup_play || !imports.import_queue.idle()) return;
    if (!library.roms.empty()) {
        startup_play = false;
        // Takes a copy, so the entry does not depend on the collection while the launch is
        // requested.
        const RomEntry first = library.roms.front();
        app_log()->info("startup play: {} ({})", first.title, rm::system_display_name(first.system));
        // The request is spent even if a game already runs; it does not fire after that game ends.
        if (!play.play_session.session && !play.play_window_open) request_launch(first, true);
    } else if (imports.startup_imports.empty()) {
        // The imports are over and brought no game, so the request is dropped and the warning
        // appears once, not every frame.
        startup_play = false;
        app_log()->warn("startup play requested but library is empty");
    }
}

// ---- Folders shown in the file manager -------------------------------------------------------

std::string folder_not_shown_text(const fs::path& folder) {
    std::error_code ec;
    // The error-code form does not throw for a failed lookup; the notice then names the folder as
    // it was given.
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) absolute = folder;
    // A folder name need not be UTF-8; the notice is text.
    return "Could not start the file manager. The folder is " + path_text(absolute);
}

void AppState::show_folder(const fs::path& folder) {
    auto started = open_in_file_manager(folder);
    if (!started) {
        set_notice(NoticeKind::Error, folder_not_shown_text(folder));
        return;
    }
    // A started program may still fail to show the folder, so the child is kept and
    // poll_file_managers looks at how it ends.
    imports.file_managers.push_back(OpenedFolder{std::move(started.value()), folder, now()});
}

std::optional<std::chrono::milliseconds> AppState::poll_file_managers() {
    const Instant at = now();
    std::erase_if(imports.file_managers, [&](OpenedFolder& opened) {
        const std::optional<int> status = opened.child.try_wait();
        if (!status) return at - opened.started_at >= FILE_MANAGER_WATCH;  // then reaped in the background
        // An exit status of 0 counts as shown. Any other end posts the same notice as a program
        // that could not be started.
        if (*status == 0) return true;
        app_log()->warn("{} could not show {}: {}", FILE_MANAGER_PROGRAM, opened.folder.string(),
                        *status < 0 ? std::string("ended by a signal") : "exit status " + std::to_string(*status));
        set_notice(NoticeKind::Error, folder_not_shown_text(opened.folder));
        return true;
    });
    // While any child is watched, frames must keep coming to notice its end; otherwise none is
    // asked for.
    if (imports.file_managers.empty()) return std::nullopt;
    return FILE_MANAGER_REPAINT;
}

std::optional<std::chrono::milliseconds> AppState::poll_file_dialog() {
    if (!imports.file_dialog) return std::nullopt;
    std::optional<TaskResult<PickedPaths>> answer = imports.file_dialog->try_take();
    if (!answer) return FILE_DIALOG_REPAINT;
    imports.file_dialog.reset();
    // The picker is released first, so another can be opened. An empty choice ends in
    // queue_import_paths, which ignores an empty list.
    if (*answer) queue_import_paths(std::move(answer->value()));
    return std::nullopt;
}

std::optional<std::chrono::milliseconds> AppState::poll_updates() {
    updates::UpdateFrameOutput out =
        updates::run_update_frame(update.update_state, now(), {legal_acknowledged, library_error.has_value(), dialogs.settings_open});
    if (out.info_notice) set_notice(NoticeKind::Info, std::move(*out.info_notice));
    return out.repaint_after;
}

std::optional<std::chrono::milliseconds> AppState::poll_core_install() {
    if (!update.core_install) return std::nullopt;
    std::optional<TaskResult<cores::InstallOutcome>> answer = update.core_install->thread.try_take();
    if (!answer) return CORE_INSTALL_REPAINT;
    // A thread that ended without an outcome is turned into an ordinary install error, so the code
    // below has one kind of failure to report.
    cores::InstallOutcome outcome =
        *answer ? std::move(answer->value())
                : cores::InstallOutcome(make_err(
                      cores::InstallError::folder_error(io_error(IoErrorKind::Other, "install thread stopped"))));
    // The name must be copied out before the reset on the next line destroys the install it is
    // read from.
    const std::string system(rm::system_display_name(update.core_install->system));
    update.core_install.reset();
    if (outcome) {
        app_log()->info("installed {}", outcome.value().string());
        set_notice(NoticeKind::Success, system + " support installed.");
    } else if (outcome.error().kind == cores::InstallErrorKind::Cancelled) {
        set_notice(NoticeKind::Info, system + " install cancelled.");
    } else {
        const std::string text = cores::fmt_install_error(outcome.error());
        app_log()->warn("core install for {} failed: {}", system, text);
        set_notice(NoticeKind::Error, "Could not install " + system + " support: " + text + ".");
    }
    // Asks for a frame at once. use_card_checks sees there that no install runs any more and asks
    // again which games are ready.
    return std::chrono::milliseconds(0);
}

// ---- Settings written from the shell ----------------------------------------------------

void AppState::set_cover_art_opt_in(bool on) {
    // The file is written first and the choice in memory follows only on success, so a failed save
    // leaves the running program as it was and matches the file.
    auto loaded = load_settings(settings_file);
    if (!loaded) {
        set_notice(NoticeKind::Error, "Could not save settings: " + loaded.error().message);
        return;
    }
    AppSettings settings = loaded.value();
    settings.cover_art_opt_in = on;
    if (auto saved = save_settings(settings_file, settings); !saved) {
        set_notice(NoticeKind::Error, "Could not save settings: " + saved.error().message);
        return;
    }
    cover_art_opt_in = on;
    if (cover_cache) cover_cache->set_cover_opt_in(on && legal_acknowledged);
}

void AppState::save_collection_filters() {
    auto loaded = load_settings(settings_file);
    // Starts from the load's result, so one message below covers a failed read and a failed write.
    // After a failed read nothing is written.
    IoStatus saved = loaded ? IoStatus(Unit{}) : IoStatus(make_err(loaded.error()));
    if (loaded) {
        AppSettings settings = loaded.value();
        settings.favorites_only = screen.favorites_only;
        settings.system_filter = screen.system_filter;
        saved = save_settings(settings_file, settings);
    }
    if (!saved) app_log()->warn("failed to save collection filters: {}", saved.error().message);
}

// ---- The toolkit's hooks ------------------------------------------------------------------

bool AppState::on_close_requested() {
    // Cleared at the first attempt whatever comes of it: if the close is refused below, a later
    // ordinary close does not restart the program.
    const bool restart = std::exchange(update.restart_after_update, false);
    // Tested before anything is cancelled or stopped, so a close refused for an import leaves the
    // game and a waiting launch as they are.
    if (import_running()) {
        set_notice(NoticeKind::Info, std::string(IMPORT_RUNNING_CLOSE_TEXT));
        return false;
    }
    if (play.pending_launch) cancel_launch();
    // Gives the write another chance; on success the error is cleared and no longer holds the
    // window open further down.
    if (library_error) commit_library();
    if (!play.play_session.session)
        save_play_viewport_size();
    else if (!close_play_session(*this))
        return false;  // the game could not be saved: it stays, paused
    // The window does not close while the collection cannot be written.
    if (library_error) return false;
    // The update takes over last, when the game and the collection are written. It can still
    // refuse the close, for example to show its error.
    updates::HandoffResult handoff = updates::run_update_handoff(update.update_state, restart, update.restart_cell);
    if (handoff.error_notice) set_notice(NoticeKind::Error, std::move(*handoff.error_notice));
    return handoff.close;
}

// The system is ending the program, so nothing here can refuse. Each step saves what it can, and
// failures go to the log because nobody will see a notice.
void AppState::on_terminate() {
    update.restart_after_update = false;  // nothing is installed on the way out of a logout
    if (auto* download = std::get_if<updates::UpdateDownloading>(&update.update_state.phase)) download->task.request_stop();
    if (play.pending_launch) cancel_launch();
    // Emptied first, so that only the running batch is finished and no other is started after it.
    imports.import_queue.requests.clear();
    if (imports.import_queue.worker) {
        // The worker stops at its next check; what it finished is merged and written.
        imports.import_queue.worker->worker.request_stop();
        RunningImport running = std::move(*imports.import_queue.worker);
        imports.import_queue.worker.reset();
        finish_import_batch(std::move(running));
    }
    // Must follow the import, whose merge commits the collection and may have failed just now.
    if (library_error) commit_library();
    if (!play.play_session.session)
        save_play_viewport_size();
    else if (!close_play_session(*this))
        app_log()->error("ending without the game's latest saves: {}",
                         play.play_overlay.save_failed ? *play.play_overlay.save_failed : std::string("save failed"));
    if (library_error) app_log()->error("ending without saving the collection: {}", *library_error);
}

// The last attempt for a program that ends without an accepted close or a terminate call. A game
// that cannot be saved does not stop it.
void AppState::on_exit() {
    if (play.pending_launch) cancel_launch();
    if (library_error) commit_library();
    if (!play.play_session.session)
        save_play_viewport_size();
    else
        (void)close_play_session(*this);
}

// ---- The window adapter ---------------------------------------------------------------------

namespace {

// The cover cache of the window's texture factory.
class AppCoverCache final : public CoverCacheHandle {
public:
    explicit AppCoverCache(std::unique_ptr<artwork::CoverCache> cache) : cache_(std::move(cache)) {}
    void set_cover_opt_in(bool on) override { cache_->set_cover_opt_in(on); }
    void forget_cover(const std::string& game_id) override { cache_->forget_cover(game_id); }
    // The pointer is borrowed; this handle keeps the ownership.
    artwork::CoverCache* covers() override { return cache_.get(); }

private:
    std::unique_ptr<artwork::CoverCache> cache_;
};

// Connects the toolkit's calls to AppState, which it owns. state_ is declared before the theme
// watch, so the watch ends first.
class ShellApp : public ui::App {
public:
    explicit ShellApp(std::unique_ptr<AppState> state) : state_(std::move(state)) {
        // The desktop's later changes are followed while the environment leaves the choice to it.
        if (ui::theme_state().preference == ui::ThemePreference::System)
            theme_watch_ =
                std::make_unique<platform::DesktopThemeWatch>(ui::post_system_dark, ui::theme_state().system_dark);
    }
    ~ShellApp() override {
        // After an accepted close or a terminate call everything has been written, so on_exit must
        // not run a second time.
        if (!closed_) state_->on_exit();
    }

    void update() override {
        // Resolved before the frame is drawn, so a theme change seen since the last one applies to
        // the whole frame.
        ui::DARK_THEME = ui::theme_state().resolved_dark();
        FrameRepaint repaint = run_frame(*state_, hooks_, ui::frame_input(ui::WindowId::Main));
        if (repaint.after) ui::request_repaint_after(*repaint.after);
        write_access_layout();
    }

    bool on_close_requested() override {
        // A refused close leaves this false, so the destructor still saves if the program ends
        // some other way.
        closed_ = state_->on_close_requested();
        return closed_;
    }

    void on_terminate() override {
        state_->on_terminate();
        closed_ = true;
    }

private:
    // With VELMORIA_ACCESS_LAYOUT naming a file, the main window's widgets are written there
    // whenever they change, for tools that drive the window from outside.
    void write_access_layout() {
        if (!access_layout_file_) return;
        std::string text = ui::access_layout_text(ui::access_nodes());
        if (text == access_layout_) return;
        if (auto written = write_atomic(*access_layout_file_, text); !written)
            app_log()->warn("could not write the widget layout: {}", written.error().message);
        // Remembered even if the write failed, so the same layout is not tried and logged again on
        // every frame.
        access_layout_ = std::move(text);
    }

    std::unique_ptr<AppState> state_;
    std::unique_ptr<platform::DesktopThemeWatch> theme_watch_;
    FrameHooks hooks_ = window_hooks();
    bool closed_ = false;
    std::optional<fs::path> access_layout_file_ = [] {
        const char* file = std::getenv("VELMORIA_ACCESS_LAYOUT");
        // An empty variable counts as unset.
        return file && *file ? std::optional<fs::path>(file) : std::nullopt;
    }();
    std::string access_layout_;
};

}  // namespace

std::unique_ptr<ui::App> create_app(ui::CreationContext& context, CreatorData data) {
    // Must come before the ShellApp is built, because its constructor reads the theme preference.
    ui::setup_fonts_and_theme(ImGui::GetIO());
    AppEnvironment env;
    env.gamepads = input::sdl_gamepad_service_factory();
    if (context.gl_context) {
        // A failure here is not fatal: the context stays empty, and the warning further down names
        // the cores that cannot load.
        auto wrapped = libretro::wrap_current_gl_context();
        if (wrapped)
            env.gl_context = std::move(wrapped.value());
        else
            app_log()->warn("OpenGL context unusable for cores: {}", wrapped.error());
    }
    if (ui::TextureFactory* textures = ui::texture_factory()) {
        // The factory is captured by pointer and used when build_app_state calls this, so it must
        // still exist then. Without a factory there is no cover cache at all.
        env.new_cover_cache = [textures](const fs::path& data_folder) -> std::unique_ptr<CoverCacheHandle> {
            return std::make_unique<AppCoverCache>(ui::new_app_cover_cache(data_folder, *textures));
        };
    }
    if (!env.gl_context)
        app_log()->warn("OpenGL context unavailable \u2014 HW-rendered cores (N64, Dreamcast, \u2026) will not load");
    auto state = build_app_state(data_dir(), std::move(env));
    state->update.restart_cell = std::move(data.restart);
    // The paths are only stored here. run_startup_requests queues them once the legal notice is
    // accepted.
    for (fs::path& path : data.startup_paths) state->imports.startup_imports.push_back(std::move(path));
    if (data.play) state->startup_play = true;
    state->app_icon_png = data.icon_png;
    return std::make_unique<ShellApp>(std::move(state));
}

}  // namespace velmoria::app
