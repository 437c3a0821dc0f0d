// The main window's screens within a frame: the top bar, the status bar and the library
// panel, the actions they return, and the modal dialogs that are drawn so far.
#include <SDL_events.h>

#include <algorithm>

#include "app/library_input.hpp"
#include "app/play.hpp"
#include "app/screens.hpp"
#include "app/dialogs.hpp"
#include "common/log.hpp"
#include "ui/library/covers.hpp"
#include "feedback.hpp"
#include "paths.hpp"
#include "platform/desktop_entry.hpp"
#include "settings.hpp"
#include "ui/dialogs/settings_window.hpp"
#include "ui/dialogs/error_dialogs.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/dialogs/legal_notice.hpp"
#include "ui/library/library.hpp"
#include "ui/library/status_bar.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/library/top_bar.hpp"

namespace velmoria::app {

namespace rm = rom_manager;
using ui::LibraryAction;
using ui::LibraryActionKind;

namespace {

auto app_log() { return logger("velmoria::app"); }

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A strip across the main window as tall as its body, filled with `fill`, with a
// separator line on its inner edge; `at_bottom` puts it along the bottom. Returns its
// height, which the toolkit knows from the previous frame.
template <typename Body>
float panel(const char* id, bool at_bottom, ui::Rgba fill, Body body) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 1 pins the window's bottom edge to the viewport's, so a taller body makes the
    // strip grow upwards.
    ImGui::SetNextWindowPos(at_bottom ? ImVec2(viewport->Pos.x, viewport->Pos.y + viewport->Size.y) : viewport->Pos,
                            ImGuiCond_Always, ImVec2(0, at_bottom ? 1.0f : 0.0f));
    // Equal minimum and maximum widths force the full viewport width, while auto-resize picks a
    // height between 20 and half the viewport.
    ImGui::SetNextWindowSizeConstraints(ImVec2(viewport->Size.x, 20), ImVec2(viewport->Size.x, viewport->Size.y / 2));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(ui::im_color(ui::premultiply(fill))));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
    ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_AlwaysAutoResize);
    // Begin has taken these values for the strip already, so they are popped before the body runs;
    // windows or popups opened in the body would otherwise inherit them. The counts must match the
    // pushes above.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    body();
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    // The line lies inside the strip: a top strip 32 high at y 0 gets it at y 31, its last row.
    const float edge = at_bottom ? pos.y : pos.y + size.y - 1;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, edge), ImVec2(pos.x + size.x, edge),
                                        ui::im_color(ui::premultiply(ui::current_palette().border)));
    ImGui::End();
    return size.y;
}

// Loads "settings.json", changes one key and saves it.
template <typename Change>
IoStatus change_settings(const fs::path& file, Change change) {
    // The file is read again for each change, so settings stored by other code paths are kept.
    // When it cannot be read nothing is written, and a damaged file is not replaced by defaults.
    auto loaded = load_settings(file);
    if (!loaded) return make_err(loaded.error());
    AppSettings settings = loaded.value();
    change(settings);
    return save_settings(file, settings);
}

// Looks at both halves of the queue, the waiting requests and the running worker. Without a worker
// the progress pointer is null and no stop counts as requested.
std::optional<rm::ImportProgress> import_progress(const AppState& s) {
    const auto& worker = s.imports.import_queue.worker;
    return ui::import_status_progress(!s.imports.import_queue.requests.empty(), worker ? &worker->progress : nullptr,
                                      worker && worker->worker.stop_requested());
}

ui::StatusBarView status_view(const AppState& s) {
    ui::StatusBarView view;
    // The kind is converted by its number, so both enums must keep their kinds in the same order.
    if (s.notice) view.notice = ui::StatusNotice{ui::StatusNoticeKind(uint8_t(s.notice->kind)), s.notice->text};
    view.inbox = s.imports.inbox_status;
    view.import_progress = import_progress(s);
    if (s.update.core_install) view.core_install_progress = ui::core_install_progress(*s.update.core_install);
    view.menu_entry_offer = s.dialogs.menu_entry_offer && s.legal_acknowledged;
    return view;
}

// Serves both the status bar's offer and the settings window. The offer is withdrawn first, so it
// does not stay up when writing the entry fails.
void add_app_menu_entry(AppState& s) {
    s.dialogs.menu_entry_offer = false;
    const auto write = [](const fs::path& path, std::string_view bytes) { return write_atomic(path, bytes); };
    if (auto notice = add_menu_entry(menu_entry_paths_for_run(roaming_data_dir()), s.app_icon_png, write))
        s.set_notice(notice->success ? NoticeKind::Success : NoticeKind::Error, std::move(notice->text));
}

void apply_top_bar_action(AppState& s, ui::TopBarAction action) {
    switch (action) {
        case ui::TopBarAction::AddGames:
            // No picker opens before the legal notice is accepted; queue_import_paths would drop
            // the chosen paths then anyway.
            if (s.legal_acknowledged) open_file_picker(s.imports.file_dialog, rom_manager::SUPPORTED_EXTENSIONS.list());
            break;
        case ui::TopBarAction::OpenSettings:
            open_settings(s);
            break;
        case ui::TopBarAction::None:
            break;
    }
}

void apply_status_bar_action(AppState& s, ui::StatusBarAction action) {
    switch (action) {
        case ui::StatusBarAction::AddFromInbox:
            s.queue_import_folder();
            break;
        case ui::StatusBarAction::OpenInboxFolder:
            s.open_folder(s.imports.inbox_status.folder);
            break;
        case ui::StatusBarAction::DismissNotice:
            s.notice.reset();
            break;
        case ui::StatusBarAction::CancelCoreInstall:
            // Only asks the thread to stop. core_install stays set, and its progress stays in the
            // status bar, until poll_core_install takes the thread's answer.
            if (s.update.core_install) s.update.core_install->thread.request_stop();
            break;
        case ui::StatusBarAction::CancelImport:
            s.cancel_imports();
            break;
        case ui::StatusBarAction::AddMenuEntry:
            add_app_menu_entry(s);
            break;
        case ui::StatusBarAction::DeclineMenuEntry:
            // The offer goes away for this run even if the save below fails. The refusal is then
            // not on disk, so a later start can ask again.
            s.dialogs.menu_entry_offer = false;
            if (auto saved = change_settings(s.settings_file, [](AppSettings& a) { a.menu_entry_declined = true; });
                !saved)
                s.set_notice(NoticeKind::Error, "Could not save settings: " + saved.error().message);
            break;
        case ui::StatusBarAction::None:
            break;
    }
}

namespace {

constexpr std::chrono::seconds CARD_CHECKS_KEPT{1};

// The cards' questions, answered from what was asked within the last second.
void use_card_checks(AppState& s, ui::CardSources& sources) {
    LibraryScreenState::CardChecks& checks = s.screen.card_checks;
    const Instant now = s.now();
    const bool installing = s.update.core_install.has_value();
    // All answers are dropped together: when they are a second old, when the collection's
    // generation has moved on, or when a core install has begun or ended. The last two can change
    // an answer at once, so they do not wait for the second to pass.
    if (!checks.taken || now - *checks.taken >= CARD_CHECKS_KEPT || checks.generation != s.library_generation ||
        checks.installing != installing) {
        checks.readiness.clear();
        checks.availability.clear();
        checks.taken = now;
        checks.generation = s.library_generation;
        checks.installing = installing;
    }
    // The wrapped function moves into the lambda and is asked once per game id until the next
    // clearing. The BIOS list is not part of the key, so a different list has an effect only after
    // the answers are dropped. The captured reference points into AppState, which must outlive the
    // sources.
    sources.readiness = [&checks, ask = std::move(sources.readiness)](std::span<const fs::path> bios,
                                                                      const RomEntry& game) {
        auto [at, fresh] = checks.readiness.try_emplace(game.id);
        if (fresh) at->second = ask(bios, game);
        return at->second;
    };
    sources.availability = [&checks, ask = std::move(sources.availability)](const RomEntry& game) {
        auto [at, fresh] = checks.availability.try_emplace(game.id);
        if (fresh) at->second = ask(game);
        return at->second;
    };
}

}  // namespace

// Draws the library in the space it is given and only collects the user's requests in `actions`;
// main_window_stage applies them after drawing.
void library_screen(AppState& s, ImVec2 pos, ImVec2 size, std::vector<LibraryAction>& actions) {
    ui::CardSources sources;
    use_card_checks(s, sources);
    // Without a cover cache the cover source keeps its default. The pointer is borrowed from the
    // cache and is meant for this frame only.
    if (artwork::CoverCache* covers = s.cover_cache ? s.cover_cache->covers() : nullptr)
        sources.cover = [covers](const RomEntry& game) { return ui::card_cover(*covers, game); };
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg,
                          ImGui::ColorConvertU32ToFloat4(ui::im_color(ui::premultiply(ui::current_palette().background))));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
    ImGui::Begin("##velmoria_library", nullptr, PANEL_FLAGS);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    ui::LibraryPanelView view{s.legal_acknowledged, s.library,         s.screen.search_text, s.screen.favorites_only,
                              s.screen.system_filter,      s.screen.collection_zoom, s.screen.focused_id,  s.screen.library_focus,
                              s.screen.focus_search,       s.update.core_install ? &*s.update.core_install : nullptr,
                              false,                sources};
    view.library_view = &s.screen.library_view;
    view.library_generation = s.library_generation;
    ui::show_library_panel(view, actions);
    ImGui::End();
}

void edit_game_dialog(AppState& s) {
    // A draft must exist here; modal_dialogs_stage checks that before calling.
    ui::EditGameDraft draft = *s.dialogs.edit_draft;
    const ui::EditGameFlags answer = ui::edit_game_frame(draft);
    *s.dialogs.edit_draft = draft;  // edits carry over to the next frame
    // With neither button pressed the draft stays and the dialog is drawn again next frame;
    // cancelling drops the draft and so closes it.
    if (!answer.save) {
        if (answer.cancel) s.dialogs.edit_draft.reset();
        return;
    }
    s.dialogs.edit_draft.reset();
    const std::string title = ui::edit_game_trimmed_title(draft.title);
    // The game is looked up by id because the collection may have changed while the dialog was
    // open. If it is gone, the system is unknown or the trimmed title is empty, the dialog has
    // closed and nothing changes.
    const auto at = s.library.roms.first_with_id(draft.id);
    if (!at || draft.system == System::Unknown || title.empty()) return;
    const RomEntry* game = &s.library.roms[*at];
    // Must be compared before the update below overwrites the entry's system.
    const bool system_changed = game->system != draft.system;
    s.library.roms.update(*at, [&](RomEntry& entry) {
        entry.title = title;
        entry.system = draft.system;
    });
    // A changed title alone keeps the cover; only a new system makes the cache forget it.
    if (system_changed && s.cover_cache) s.cover_cache->forget_cover(game->id);
    s.commit_library();
    s.set_notice(NoticeKind::Info,
                 "Updated " + title + " \u00b7 " + std::string(rm::system_display_name(draft.system)));
}

void legal_notice_dialog(AppState& s) {
    ui::LegalNoticeView view = ui::legal_notice_view(s.legal_acknowledged, s.cover_art_opt_in);
    switch (ui::legal_notice_frame(view)) {
        case ui::LegalNoticeResult::Accept: {
            // A notice reopened after it was accepted has nothing more to store.
            if (s.legal_acknowledged) break;
            // The file is written before the flag is set in memory. If the write fails the flag
            // stays false, so modal_dialogs_stage draws the notice again and imports remain
            // blocked.
            const IoStatus saved =
                change_settings(s.settings_file, [](AppSettings& settings) { settings.legal_acknowledged = true; });
            if (!saved) {
                app_log()->warn("failed to save legal acknowledgment: {}", saved.error().message);
                s.set_notice(NoticeKind::Error, "Could not save settings: " + saved.error().message);
                break;
            }
            s.legal_acknowledged = true;
            // Until this point the cache was told no, whatever the user chose, because
            // build_app_state and set_cover_art_opt_in pass the choice on only together with the
            // acknowledgment.
            if (s.cover_cache) s.cover_cache->set_cover_opt_in(s.cover_art_opt_in);
            s.dialogs.legal_notice_reopened = false;
            break;
        }
        case ui::LegalNoticeResult::CoverArtOff:
            s.set_cover_art_opt_in(false);
            break;
        case ui::LegalNoticeResult::CoverArtOn:
            s.set_cover_art_opt_in(true);
            break;
        case ui::LegalNoticeResult::Close:
            s.dialogs.legal_notice_reopened = false;
            break;
        case ui::LegalNoticeResult::None:
            break;
    }
}

void close_main_window() {
    // The quit request goes through SDL's event queue, so the current frame is finished before
    // anything closes.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// The host is built again on each call. Its callbacks capture the state by reference and its flags
// are pointers into it, so a window that closes itself changes AppState directly. The result is
// the delay after which the overlays want another frame.
std::optional<std::chrono::milliseconds> settings_overlays(AppState& s) {
    ui::SettingsHost host;
    host.settings_file = s.settings_file;
    host.data_dir = s.data_folder;
    host.import_dir = s.imports.inbox_status.folder;
    host.cores_dir = s.play.play_session.cores_folder;
    host.bios_dir = s.play.play_session.bios_folder;
    host.menu_entry_paths = menu_entry_paths_for_run(roaming_data_dir());
    host.core_files = s.update.core_files;
    host.update_state = &s.update.update_state;
    host.collection_zoom = s.screen.collection_zoom;
    host.library_error_pending = s.library_error.has_value();
    host.settings_open = &s.dialogs.settings_open;
    host.about_open = &s.dialogs.about_open;
    host.restart_after_update = &s.update.restart_after_update;
    host.now = s.now();
    host.set_notice = [&](ui::SettingsNoticeKind kind, std::string text) {
        // As in status_view, the kinds are matched by number.
        s.set_notice(NoticeKind(uint8_t(kind)), std::move(text));
    };
    host.open_folder = s.open_folder;
    host.check_can_clear_library = [&] { return check_can_clear_library(s); };
    // This only records the request. While it stands, queue_dropped_paths ignores files dropped on
    // the window.
    host.request_remove_all = [&] { s.dialogs.clear_request = ClearScope::Games; };
    host.set_cover_art_opt_in = [&](bool on) { s.set_cover_art_opt_in(on); };
    host.add_menu_entry = [&] { add_app_menu_entry(s); };
    host.close_main_window = close_main_window;
    host.write_email = [&] { write_feedback_email(s.update.core_files); };
    // The view is handed over as a function, so the gamepads are polled here only when
    // show_settings_overlays asks for it.
    const auto make_view = [&] {
        ui::SettingsView view;
        view.updates = ui::updates_view(s.update.update_state);
        view.collection_zoom = &s.screen.collection_zoom;
        view.cover_art_opt_in = s.cover_art_opt_in;
        view.core_files = s.update.core_files;
        if (auto& pads = s.play.play_session.gamepads) {
            // Pads move down into free lower slots only while no game runs or starts.
            if (s.play.play_window_open || s.play.pending_launch)
                pads->poll_gamepads();
            else
                pads->poll_player_slots();
            view.gamepad_names = pads->gamepad_names();
        }
        return view;
    };
    return ui::show_settings_overlays(
        ui::SettingsOverlayFlags{&s.dialogs.settings_open, &s.dialogs.about_open, &s.dialogs.licenses_open, &s.dialogs.legal_notice_reopened},
        make_view, host);
}

}  // namespace

// Both bars come before the library because their heights decide how much room is left for it.
// Actions wait until all three are drawn, so no part of the frame shows a state that another part
// has already changed.
void main_window_stage(AppState& s, FrameRepaint& repaint) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ui::ThemePalette& palette = ui::current_palette();

    ui::TopBarAction top = ui::TopBarAction::None;
    const ui::TopBarView top_view{!s.library.roms.empty(), s.play.play_window_open && s.play.play_session.session.has_value()};
    const float top_height =
        panel("##velmoria_top_bar", false, palette.background, [&] { top = ui::top_bar(top_view); });

    // Must run before status_view: an expired notice is then gone, and a message waiting in the
    // play session appears, in this same frame.
    repaint.ask(s.update_notice());

    ui::StatusBarAction bottom = ui::StatusBarAction::None;
    const ui::StatusBarView bottom_view = status_view(s);
    float bottom_height = 0;
    if (ui::status_bar_shown(bottom_view))
        bottom_height =
            panel("##velmoria_status_bar", true, palette.surface, [&] { bottom = ui::status_bar(bottom_view); });

    std::vector<LibraryAction> actions;
    // With a viewport 720 high and bars of 36 and 28 the library gets 656. The lower bound of 1
    // keeps the height positive when the bars fill a tiny window.
    library_screen(s, ImVec2(viewport->Pos.x, viewport->Pos.y + top_height),
                   ImVec2(viewport->Size.x, std::max(viewport->Size.y - top_height - bottom_height, 1.0f)), actions);

    take_clicked_focus(s);
    apply_top_bar_action(s, top);
    apply_status_bar_action(s, bottom);
    for (const LibraryAction& action : actions) apply_library_action(s, action);
}

void modal_dialogs_stage(AppState& s, FrameRepaint& repaint) {
    if (s.dialogs.launch_error) {
        ui::LaunchErrorView view{s.dialogs.launch_error->title, s.dialogs.launch_error->message, s.dialogs.launch_error->detail, {}};
        if (s.dialogs.launch_error->action)
            view.button = ui::LaunchErrorButton{s.dialogs.launch_error->action_label, *s.dialogs.launch_error->action};
        const ui::LaunchErrorResult result = ui::launch_error_frame(view);
        // The action is applied before the error is released, because the button was built from
        // that error's data.
        if (result.action) apply_library_action(s, *result.action);
        if (result.close) s.dialogs.launch_error.reset();
    }
    delete_game_dialog(s);
    clear_library_dialog(s);
    if (s.dialogs.edit_draft) edit_game_dialog(s);
    classify_import_dialog(s);
    repaint.ask(settings_overlays(s));
    if (!s.legal_acknowledged || s.dialogs.legal_notice_reopened) legal_notice_dialog(s);
    if (s.library_error && !s.dialogs.library_error_dismissed) {
        const ui::LibraryWriteErrorView view{*s.library_error, s.imports.import_queue.idle() && !s.play.play_session.session};
        switch (ui::library_write_error_frame(view)) {
            case ui::LibraryWriteErrorChoice::Retry:
                // commit_library clears library_error when the write succeeds, so what is left in
                // it tells whether the retry worked. After another failure the dialog simply
                // stays.
                s.commit_library();
                if (!s.library_error) s.set_notice(NoticeKind::Success, ui::COLLECTION_SAVED);
                break;
            case ui::LibraryWriteErrorChoice::KeepWorking:
                // Hides the dialog only until the next commit_library, which clears this flag.
                // library_error itself stays set, so closing the window still retries the write.
                s.dialogs.library_error_dismissed = true;
                break;
            case ui::LibraryWriteErrorChoice::Quit:
                app_log()->warn("closing without saving the collection");
                // on_close_requested writes the collection again and refuses to close while
                // library_error is set. Clearing it first lets the window close with the unsaved
                // changes given up.
                s.library_error.reset();
                close_main_window();
                break;
            case ui::LibraryWriteErrorChoice::None:
                break;
        }
    }
}

}  // namespace velmoria::app
