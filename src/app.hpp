#pragma once
// The application object: everything the running program keeps between frames, how it
// is built from the data folder, the one notice, launch requests, the writes of the
// collection and the import queue. None of it draws or needs a display; the window
// adapter at the end hands it to the toolkit.
#include <chrono>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "core/play_session.hpp"
#include "cores/choice.hpp"
#include "cores/install_task.hpp"
#include "cores/installed.hpp"
#include "input/gamepad.hpp"
#include "libretro/gl.hpp"
#include "platform/file_dialog.hpp"
#include "rom_manager/import_folder.hpp"
#include "rom_manager/import_job.hpp"
#include "rom_manager/import_summary.hpp"
#include "rom_manager/library_view.hpp"
#include "rom_manager/library.hpp"
#include "paths.hpp"
#include "startup.hpp"
#include "ui/library/library_action.hpp"
#include "ui/library/focus.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/play/play_state.hpp"
#include "updates/schedule.hpp"

namespace velmoria::artwork {
class CoverCache;
}  // namespace velmoria::artwork

namespace velmoria::ui {
class App;
struct CreationContext;
}  // namespace velmoria::ui

namespace velmoria::app {

namespace fs = std::filesystem;
using rom_manager::Library;
using rom_manager::RomEntry;
using rom_manager::System;
using Instant = core::Instant;
using AppClock = std::function<Instant()>;

inline constexpr std::string_view PLAY_VIEWPORT_FILE = "play_viewport.json";
inline constexpr std::chrono::seconds NOTICE_LIFETIME{8};
inline constexpr std::chrono::milliseconds IMPORT_REPAINT{40};
inline constexpr std::chrono::milliseconds FILE_DIALOG_REPAINT{100};
inline constexpr std::chrono::milliseconds CORE_INSTALL_REPAINT{100};
inline constexpr std::chrono::seconds INBOX_SCAN_INTERVAL{5};
inline constexpr std::string_view READ_ONLY_COLLECTION = "the collection is read-only";
inline constexpr std::string_view IMPORT_RUNNING_CLOSE_TEXT = "Finish or cancel the import before quitting.";

// ---- Notices ------------------------------------------------------------------------

enum class NoticeKind : uint8_t { Info, Error, Success };

struct Notice {
    NoticeKind kind = NoticeKind::Info;
    std::string text;
    bool operator==(const Notice&) const = default;
};

// ---- Launch requests ----------------------------------------------------------------

struct PendingLaunch {
    RomEntry entry;  // a copy: later edits of the library do not reach it
    Instant requested_at{};
    bool resume = true;
    bool shown = false;
    bool started = false;
};

// The content of the launch-error modal; the launch step fills it.
struct LaunchErrorDialog {
    std::string title;
    std::string message;
    std::string detail;
    std::string action_label;                // meaningful only with an action
    std::optional<ui::LibraryAction> action;  // the dialog's primary button
    bool operator==(const LaunchErrorDialog&) const = default;
};

// Games of systems whose core renders with OpenGL load and run on the UI thread.
bool launches_on_ui_thread(System system);

// The dialog for a launch that failed: title, explanation, detail and the one action
// that helps, by kind of failure.
LaunchErrorDialog launch_error_dialog(const RomEntry& game, const core::LaunchError& error,
                                      const fs::path& cores_folder, const fs::path& bios_folder);

// How a launch is carried out; tests put fakes here.
using WorkerStarter = std::function<Result<core::WorkerLaunch, core::LaunchError>(core::LaunchRequest)>;
using LocalLauncher =
    std::function<core::LaunchResult(core::LaunchRequest, libretro::GlHandle, const std::atomic<bool>&)>;

// ---- Play window size ---------------------------------------------------------------

struct PlayViewportSettings {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const PlayViewportSettings&) const = default;
};

// None for a missing, unreadable, unparsable or non-positive file; nothing is logged.
std::optional<PlayViewportSettings> read_play_viewport(const fs::path& path);
std::optional<PlayViewportSettings> parse_play_viewport(std::string_view bytes);

// ---- Import queue -------------------------------------------------------------------

// Absent: process the import folder.
using ImportRequest = std::optional<std::vector<fs::path>>;

struct RunningImport {
    rom_manager::ImportWorker worker;  // its stop request is the import's cancel
    rom_manager::SharedImportProgress progress;
    bool cancelling = false;
    bool inbox_job = false;
};

// Dropping it forgets the queued batches, stops a running worker and waits for it,
// discarding its result (closing is refused while an import runs).
struct ImportQueue {
    std::deque<ImportRequest> requests;
    std::optional<RunningImport> worker;

    bool idle() const { return requests.empty() && !worker; }
};

using ImportStarter = std::function<Result<rom_manager::ImportWorker, std::string>(rom_manager::ImportJob)>;

// ---- Cover cache seam ---------------------------------------------------------------

// What the shell asks of the cover cache.
class CoverCacheHandle {
public:
    virtual ~CoverCacheHandle() = default;
    virtual void set_cover_opt_in(bool on) = 0;
    virtual void forget_cover(const std::string& game_id) = 0;
    // The cache itself, for the cards that draw covers; none for a stand-in.
    virtual artwork::CoverCache* covers() { return nullptr; }
};
using CoverCacheFactory = std::function<std::unique_ptr<CoverCacheHandle>(const fs::path& data_folder)>;

// A file manager started on a folder, watched until it ends.
struct OpenedFolder {
    WatchedChild child;
    fs::path folder;
    Instant started_at{};
};
inline constexpr std::chrono::milliseconds FILE_MANAGER_REPAINT{100};
// A file manager still running after this is taken to have shown the folder.
inline constexpr std::chrono::seconds FILE_MANAGER_WATCH{30};

// The notice for a folder no file manager could show.
std::string folder_not_shown_text(const fs::path& folder);

// Which remove-all confirmation is open.
enum class ClearScope : uint8_t { Games, GamesAndSaves, None };

// ---- Building -----------------------------------------------------------------------

// What building the object takes from its surroundings; every member has a working
// default except the gamepad service, which the window adapter supplies.
struct AppEnvironment {
    AppClock clock;                                  // default: the steady clock
    input::GamepadServiceFactory gamepads;           // empty: no gamepads
    CoverCacheFactory new_cover_cache;               // empty: no cover cache
    ImportStarter start_import;                      // default: start_import_worker
    std::optional<fs::path> cores_folder;            // default: resource_root("cores")
    std::optional<fs::path> bios_folder;             // default: bios_dir()
    libretro::GlHandle gl_context;                   // the window's OpenGL context, if any
};

// The library screen's own state: what is searched, filtered, focused and how large.
struct LibraryScreenState {
    mutable rom_manager::LibraryView library_view;  // the screen's list, kept between frames
    std::optional<std::string> focused_id;
    ui::LibraryFocus library_focus;
    std::string search_text;
    std::optional<System> system_filter;
    bool favorites_only = false;
    bool focus_search = false;
    float collection_zoom = 0.0f;
    uint16_t prev_pad_buttons = 0;
    // What the visible cards ask of the cores and BIOS folders, by game id: asked again
    // after a second, or at once when the collection changed or an install began or ended,
    // rather than on every frame for every card.
    struct CardChecks {
        std::optional<Instant> taken;
        uint64_t generation = 0;
        bool installing = false;
        std::unordered_map<std::string, cores::GameReadiness> readiness;
        std::unordered_map<std::string, cores::CoreAvailability> availability;
    };
    CardChecks card_checks;
};

// The dialogs and windows that may stand in front of the library.
struct DialogState {
    std::optional<std::string> delete_target;  // opens the delete confirmation
    std::optional<ui::EditGameDraft> edit_draft;
    std::optional<LaunchErrorDialog> launch_error;
    ClearScope clear_request = ClearScope::None;
    bool legal_notice_reopened = false;
    bool settings_open = false;
    bool about_open = false;
    bool licenses_open = false;
    bool library_error_dismissed = false;
    bool menu_entry_offer = false;  // the status bar offers the application-menu entry
};

// The running game, its window, and a launch on its way.
struct PlayState {
    core::PlaySession play_session;
    ui::PlayOverlayState play_overlay;
    ui::PauseMenuState pause_menu;
    std::optional<PendingLaunch> pending_launch;
    std::optional<PlayViewportSettings> play_viewport_size;
    fs::path viewport_file;
    bool play_window_open = false;
};

// What comes into the collection: the import queue, the import folder, the folders that
// wait for a system, the paths of the command line and the file picker.
struct ImportState {
    ImportQueue import_queue;
    rom_manager::ImportTally import_tally;
    rom_manager::InboxStatus inbox_status;
    Instant inbox_scanned_at{};
    std::optional<std::vector<rom_manager::PendingFolder>> pending_folders;
    std::vector<fs::path> startup_imports;
    std::optional<FileDialogTask> file_dialog;
    std::vector<OpenedFolder> file_managers;
};

// The program's own update and the cores it installs.
struct UpdateAndCoresState {
    updates::UpdateState update_state;
    RestartCell restart_cell;
    bool restart_after_update = false;
    std::optional<cores::CoreInstallTask> core_install;
    std::vector<cores::InstalledCore> core_files;
};

class AppState {
public:
    // ---- the collection and its files ----
    Library library;
    // Moved on by every change of `library` the library screen shows.
    uint64_t library_generation = 0;
    std::optional<Notice> notice;
    Instant notice_shown_at{};
    fs::path data_folder;
    fs::path settings_file;
    std::optional<std::string> library_error;
    // The start-up Error notice's text (a library set aside or left read-only); an import's
    // notice follows it instead of replacing it while it shows.
    std::optional<std::string> startup_error;
    bool library_writable = true;
    bool legal_acknowledged = false;
    bool cover_art_opt_in = false;
    bool startup_play = false;
    std::unique_ptr<CoverCacheHandle> cover_cache;

    // ---- by concern; the destructor releases what owns threads in a fixed order ----
    LibraryScreenState screen;
    DialogState dialogs;
    PlayState play;
    ImportState imports;
    UpdateAndCoresState update;

    // Seams kept from the environment.
    AppClock clock = [] { return std::chrono::steady_clock::now(); };
    ImportStarter start_import = rom_manager::start_import_worker;
    WorkerStarter start_worker = [](core::LaunchRequest r) { return core::start_emulator_worker(std::move(r)); };
    LocalLauncher launch_local = [](core::LaunchRequest r, libretro::GlHandle gl, const std::atomic<bool>& cancel) {
        return core::launch_session(std::move(r), std::move(gl), cancel);
    };
    CoverCacheFactory new_cover_cache;
    // Every "Open … Folder" of the program goes through here.
    std::function<void(const fs::path&)> open_folder = [this](const fs::path& folder) { show_folder(folder); };
    std::string_view app_icon_png;  // written beside the application-menu entry

    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
    ~AppState();

    Instant now() const { return clock(); }

    // ---- notices and launch requests ----
    void set_notice(NoticeKind kind, std::string text);
    void notice_update_cancelled();
    void request_launch(const RomEntry& entry, bool resume);
    void cancel_launch();
    // The per-frame notice step: a failure left by the running game becomes an Error
    // notice; an expiring notice is dropped after its lifetime. Returns when to run a
    // frame again for the expiry, if a notice is waiting for it.
    std::optional<std::chrono::milliseconds> update_notice();
    // The last step of every frame: one step of a pending launch (the loading frame, the
    // checks and the dispatch, then polling the worker), or reaping the worker of a
    // cancelled one. Returns when to run a frame again (zero: at once).
    std::optional<std::chrono::milliseconds> launch_pending_game();

    // ---- collection writes and the import queue ----
    void queue_import_paths(std::vector<fs::path> paths);
    void commit_library();
    void show_import_result();
    // One step of the queue per frame: finish an ended worker, or start the next batch.
    // Returns true when something changed (the caller repaints at once).
    bool poll_import_queue();
    // The status bar's cancel: the queue empties, a running worker is told to stop.
    void cancel_imports();
    bool import_running() const { return !imports.import_queue.idle(); }
    // The import-folder bar's "Add": the folder's contents as one batch, when no import is busy.
    void queue_import_folder();
    // Paths dropped on the window: one batch, unless a remove-all confirmation is open.
    void queue_dropped_paths(std::vector<fs::path> paths);
    // The import-folder scan, at most every few seconds while no import is busy; BIOS files
    // found there are imported at once. Returns true when the folder holds anything.
    bool scan_import_folder();

    // ---- start-up data, on the first frames ----
    void run_startup_requests();
    // The file picker's answer, taken without waiting; returns when to look again.
    std::optional<std::chrono::milliseconds> poll_file_dialog();
    // The update schedule and its workers, after the legal notice; returns when to run a
    // frame again.
    std::optional<std::chrono::milliseconds> poll_updates();
    // The core install's one result, taken without waiting, as a notice; returns when to
    // run a frame again (zero: at once).
    std::optional<std::chrono::milliseconds> poll_core_install();

    // ---- folders shown in the file manager ----
    // Starts the file manager on the folder; when it cannot be started, or ends having
    // failed, an Error notice says so with the folder's full path.
    void show_folder(const fs::path& folder);
    // Looks at the file managers started and not yet ended, without waiting; returns when
    // to look again.
    std::optional<std::chrono::milliseconds> poll_file_managers();

    // ---- settings written from the shell ----
    void set_cover_art_opt_in(bool on);
    void save_collection_filters();
    void save_play_viewport_size();

    // ---- the toolkit's hooks ----
    // A close request: false keeps the window open.
    bool on_close_requested();
    // A termination signal: a running import is stopped and its games kept, the game is
    // saved and closed, and whatever could not be written is logged; nothing is refused.
    void on_terminate();
    void on_exit();

private:
    Result<core::LaunchRequest, core::LaunchError> check_pending_launch(const RomEntry& game, bool resume);
    void launch_failed(const core::LaunchError& error);
    void launch_succeeded(core::EmulatorHandle handle);
    void finish_import_batch(RunningImport running);
    void count_failed_batch(std::string text, bool stopped_by_disk = false);
    // True, with an Error notice, when the collection cannot be written: its imports would
    // copy games in that are never listed.
    bool refuse_import_while_read_only();
    // Whether what an import writes can be written: library.json was read and the data
    // folder, its game folders and library.json are writable now.
    bool collection_takes_imports() const;
    void set_import_notice(NoticeKind kind, std::string text);
    void merge_import_outcome(rom_manager::ImportOutcome outcome, bool inbox_job);
};

// Builds the object from the data folder; every problem becomes a notice, a log line or
// a default.
std::unique_ptr<AppState> build_app_state(fs::path data_folder, AppEnvironment environment = {});

// The texts of the start-up notice, exposed for the tests.
std::string missing_games_text(size_t count);

// The window adapter: builds the object for main's creator data and runs it each frame.
std::unique_ptr<ui::App> create_app(ui::CreationContext& context, CreatorData data);

}  // namespace velmoria::app
