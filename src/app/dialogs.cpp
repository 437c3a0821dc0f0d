/*
 * Carries out the answers to the delete, clear-library and folder-classification dialogs, and
 * turns the library's own keys into changes of AppState. Each dialog function runs once per frame:
 * it returns while its state is unset, otherwise draws one frame and hands the answer on. Both
 * removal paths run their checks first, save a changed library, swap it into the state and only
 * then delete files, so a failed save leaves the library in memory and the game files as they
 * were. The key handlers ask library_interactive first, so no key acts behind a dialog it tests.
 */
#include "app/dialogs.hpp"

#include <SDL.h>

#include <algorithm>

#include "app/library_input.hpp"
#include "app/play.hpp"
#include "common/log.hpp"
#include "cores/installed.hpp"
#include "platform/file_dialog.hpp"
#include "rom_manager/classified_folder.hpp"
#include "rom_manager/import_folder.hpp"
#include "rom_manager/import_summary.hpp"
#include "rom_manager/storage.hpp"
#include "rom_manager/title.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/dialogs/classify_import_dialog.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/toolkit/repaint.hpp"

namespace velmoria::app {

namespace rm = rom_manager;

namespace {

auto app_log() { return logger("velmoria::app"); }

// The first unconsumed press of `key` with Ctrl held (and Shift when asked); Alt and
// Shift beyond that do not matter.
bool take_shortcut(ui::FrameInput& input, int key, bool shift) {
    for (ui::KeyPress& k : input.keys) {
        // KMOD_CTRL and KMOD_SHIFT cover the left and the right key, so a nonzero mask test
        // accepts either side.
        if (k.consumed || k.keycode != key || (k.mods & KMOD_CTRL) == 0) continue;
        if (shift && (k.mods & KMOD_SHIFT) == 0) continue;
        // Marking the press stops a later call in the same frame from acting on it again. A second
        // press of the same key stays unconsumed.
        k.consumed = true;
        return true;
    }
    return false;
}

}  // namespace

bool library_interactive(const AppState& s) {
    // A pending launch or an open play window is not tested here; the key handlers add those tests
    // themselves. A library error blocks only until it is dismissed.
    return s.legal_acknowledged && !s.dialogs.legal_notice_reopened && !s.dialogs.settings_open && !s.dialogs.about_open &&
           !s.dialogs.licenses_open && !s.dialogs.launch_error && !s.dialogs.delete_target && !s.dialogs.edit_draft && !s.imports.pending_folders &&
           s.dialogs.clear_request == ClearScope::None && (!s.library_error || s.dialogs.library_error_dismissed);
}

// ---- Removing games ----------------------------------------------------------------------

namespace {

// The game after `id` in the grid's order, else the one before it.
std::optional<std::string> grid_neighbour(const AppState& s, std::string_view id) {
    // The list holds indices into library.roms in display order. With A, B and C shown, B gives C
    // and C gives B; a game that stands alone, or that the filters hide, gives nothing.
    const std::vector<size_t>& list = filtered_games(s);
    for (size_t i = 0; i < list.size(); ++i) {
        if (s.library.roms[list[i]].id != id) continue;
        if (i + 1 < list.size()) return s.library.roms[list[i + 1]].id;
        if (i > 0) return s.library.roms[list[i - 1]].id;
        break;
    }
    return std::nullopt;
}

}  // namespace

void confirm_delete_game(AppState& s, const std::string& id) {
    // The checks run before anything is changed, and the removal itself is prepared on a copy, so
    // each early return leaves s.library as it was.
    if (!s.imports.import_queue.idle()) {
        s.set_notice(NoticeKind::Error, std::string(DELETE_DURING_IMPORT_TEXT));
        return;
    }
    core::PlaySession& play = s.play.play_session;
    // Only a running session of this same game is closed; another game plays on. If the close
    // fails, the deletion stops here without a notice of its own.
    if (play.session && play.game && play.game->id == id && !close_play_session(s)) return;
    // A cancelled launch leaves its worker in play.launch until the thread has ended. Collecting a
    // finished one here keeps it from blocking the deletion in the next test, which refuses for a
    // launch of any game.
    if (play.launch && play.launch->link.thread_finished()) play.launch.reset();
    if (s.play.pending_launch || play.launch) {
        s.set_notice(NoticeKind::Error, std::string(DELETE_DURING_LAUNCH_TEXT));
        return;
    }
    Library copy = s.library;
    const auto at = copy.roms.first_with_id(id);
    if (!at) return;
    // Focus and neighbour are read while the game is still in s.library; after the swap
    // grid_neighbour could no longer find the id.
    const RomEntry* focused = focused_entry(s);
    const bool was_focused = focused && focused->id == id;
    const std::optional<std::string> neighbour = grid_neighbour(s, id);
    std::erase(copy.favorites, id);
    // The entry is copied out because the erase destroys it, while deleting the files and writing
    // the notice still need its data.
    const RomEntry removed = copy.roms[*at];
    copy.roms.erase(copy.roms.begin() + static_cast<std::ptrdiff_t>(*at));
    if (!s.library_writable) {
        s.set_notice(NoticeKind::Error, std::string(DELETE_READ_ONLY_TEXT));
        return;
    }
    // Once this save has succeeded the game counts as removed. If deleting its files fails
    // afterwards, the entry does not come back; the notice reports the leftover files.
    if (auto saved = rm::save_library(copy, s.data_folder); !saved) {
        s.set_notice(NoticeKind::Error, "Could not save library: " + saved.error().message + ". Nothing was deleted.");
        return;
    }
    s.library = std::move(copy);
    ++s.library_generation;
    s.library_error.reset();
    const IoStatus files = delete_game_files(s.data_folder, removed);
    if (s.cover_cache) s.cover_cache->forget_cover(id);
    // The card that takes the deleted one's place (or the one before the last) keeps the
    // focus where it was, and so the grid's scroll.
    if (was_focused) s.screen.focused_id = neighbour;
    const std::string title = rm::display_title(removed.title);
    if (!files)
        s.set_notice(NoticeKind::Error, "Removed " + title + ", but could not delete its files: " + files.error().message);
    else
        s.set_notice(NoticeKind::Info, "Deleted " + title);
}

void confirm_clear_step(AppState& s) {
    // One confirmation never clears anything: the first moves Games to GamesAndSaves, the second
    // closes the question and clears. With no request open, nothing happens.
    if (s.dialogs.clear_request == ClearScope::Games) {
        s.dialogs.clear_request = ClearScope::GamesAndSaves;
    } else if (s.dialogs.clear_request == ClearScope::GamesAndSaves) {
        s.dialogs.clear_request = ClearScope::None;
        clear_library(s);
    }
}

void clear_library(AppState& s) {
    if (!check_can_clear_library(s)) return;
    // Every game's folders are checked before the first change, so a problem with the last game
    // still stops the whole clear instead of leaving it half done.
    for (const RomEntry& game : s.library.roms)
        if (auto safe = rm::check_game_folders_safe(s.data_folder, game); !safe) {
            s.set_notice(NoticeKind::Error,
                         "Could not check game folders: " + safe.error().message + ". Nothing was deleted.");
            return;
        }
    // Only the BIOS records are carried over; the games and favorites start out empty.
    Library emptied;
    emptied.bios_files = s.library.bios_files;
    if (auto saved = rm::save_library(emptied, s.data_folder); !saved) {
        s.set_notice(NoticeKind::Error, "Could not save library: " + saved.error().message + ". Nothing was deleted.");
        return;
    }
    // The old library is kept because its entries tell which files to delete.
    Library old = std::exchange(s.library, std::move(emptied));
    s.library_error.reset();
    // A failed deletion is counted and the loop goes on. With three games and one failure, the
    // other two are still deleted and the notice says 1.
    size_t failed = 0;
    for (const RomEntry& game : old.roms)
        if (auto r = delete_game_files(s.data_folder, game); !r) {
            app_log()->warn("Could not delete files for {}: {}", game.id, r.error().message);
            ++failed;
        }

    // Focus, counts and filters all described the removed grid. They are reset together so that no
    // selected index or filter outlives the games it referred to.
    s.screen.focused_id.reset();
    ui::LibraryFocus& f = s.screen.library_focus;
    f.area = ui::FocusArea::DockPrimary;
    f.columns = 1;
    f.count = 0;
    f.selected = 0;
    f.scroll_request = false;
    f.dock_button_count = 0;
    s.screen.search_text.clear();
    s.screen.favorites_only = false;
    s.screen.system_filter.reset();
    s.save_collection_filters();
    s.cover_cache.reset();  // every texture and pending download of the old games goes
    if (s.new_cover_cache) s.cover_cache = s.new_cover_cache(s.data_folder);
    // A new cache has to be told the choice again: covers need both the accepted legal notice and
    // the user's opt-in.
    if (s.cover_cache) s.cover_cache->set_cover_opt_in(s.legal_acknowledged && s.cover_art_opt_in);
    s.imports.inbox_status = rm::scan_inbox(s.data_folder, s.library.roms);

    if (failed > 0)
        s.set_notice(NoticeKind::Error, "Library cleared, but some files remain for " + std::to_string(failed) + " games.");
    else
        s.set_notice(NoticeKind::Info, std::string(LIBRARY_CLEARED_TEXT));
}

// ---- The modal frames ---------------------------------------------------------------------

void delete_game_dialog(AppState& s) {
    if (!s.dialogs.delete_target) return;
    // The target is an id and is looked up afresh each frame, so the dialog closes by itself if
    // the game has left the library meanwhile.
    const RomEntry* game = find_game(s.library, *s.dialogs.delete_target);
    if (!game) {
        s.dialogs.delete_target.reset();
        return;
    }
    const RomEntry shown = *game;
    const ui::ConfirmFlags answer = ui::delete_game_frame(shown);
    if (answer.confirm) {
        // The id is copied before the reset, since confirm_delete_game takes a reference and the
        // string inside delete_target is gone by then.
        const std::string id = *s.dialogs.delete_target;
        s.dialogs.delete_target.reset();
        confirm_delete_game(s, id);
    } else if (answer.cancel) {
        s.dialogs.delete_target.reset();
    }
}

void clear_library_dialog(AppState& s) {
    if (s.dialogs.clear_request == ClearScope::None) return;
    const ui::ClearStep step =
        s.dialogs.clear_request == ClearScope::Games ? ui::ClearStep::Games : ui::ClearStep::GamesAndSaves;
    const ui::ConfirmFlags answer = ui::clear_library_frame(step, s.library.roms.size());
    if (answer.confirm)
        confirm_clear_step(s);
    else if (answer.cancel)
        s.dialogs.clear_request = ClearScope::None;
}

void answer_classify_dialog(AppState& s, const ui::ClassifyResult& answer) {
    if (!s.imports.pending_folders) return;
    std::vector<rm::PendingFolder>& folders = *s.imports.pending_folders;
    // Cancel all wins over the other answers. With folders A and B waiting, a skip drops A and
    // leaves B for the next frame; answering B empties the list and resets it, which makes the
    // library interactive again.
    if (answer.cancel_all) {
        s.imports.pending_folders.reset();
        return;
    }
    // No answer yet: the folder stays at the front and is shown again next frame.
    if (!answer.skip && !answer.chosen) return;
    if (answer.chosen && !folders.empty()) {
        const rm::ImportSummary summary =
            rm::import_classified_folder(folders.front(), *answer.chosen, s.library, s.data_folder);
        s.set_notice(NoticeKind::Info, rm::describe_import_summary(summary));
        if (summary.games != 0 || summary.bios_files != 0 || summary.restored != 0) s.commit_library();
    }
    if (!folders.empty()) folders.erase(folders.begin());
    if (folders.empty()) s.imports.pending_folders.reset();
}

void classify_import_dialog(AppState& s) {
    // The import that is running may leave further folders; they are asked about after it.
    if (!s.imports.pending_folders || s.import_running()) return;
    // A list that is present but empty would still make library_interactive return false, so it is
    // dropped.
    if (s.imports.pending_folders->empty()) {
        s.imports.pending_folders.reset();
        return;
    }
    const rm::PendingFolder shown = s.imports.pending_folders->front();
    answer_classify_dialog(s, ui::classify_import_frame(shown));
}

// ---- The library's keys ---------------------------------------------------------------------

void run_shortcuts(AppState& s, ui::FrameInput& input) {
    if (!library_interactive(s) || s.play.play_window_open) return;
    // Ctrl+Shift+O must be tried before Ctrl+O, because the plain test ignores Shift and would
    // take that press too.
    if (take_shortcut(input, SDLK_o, true))
        s.open_folder(s.imports.inbox_status.folder);
    else if (take_shortcut(input, SDLK_o, false))
        open_file_picker(s.imports.file_dialog, rom_manager::SUPPORTED_EXTENSIONS.list());
    else if (take_shortcut(input, SDLK_f, false))
        s.screen.focus_search = !s.library.roms.empty();
    else if (take_shortcut(input, SDLK_COMMA, false))
        open_settings(s);
}

void open_settings(AppState& s) {
    s.update.core_files = cores::list_installed_cores(s.play.play_session.cores_folder);
    s.dialogs.settings_open = true;
}

void run_library_input(AppState& s, ui::FrameInput* input, bool search_has_keyboard) {
    if (!library_interactive(s) || s.play.play_window_open || s.play.pending_launch) return;
    bool cleared = false;
    // Each Escape undoes one filter. With search text, a system filter and favorites all set, the
    // first press clears the text, the second the system and the third favorites; a fourth reaches
    // the navigation.
    if (input && input->waiting(SDLK_ESCAPE)) {
        if (!s.screen.search_text.empty()) {
            s.screen.search_text.clear();
            cleared = true;
        } else if (s.screen.system_filter) {
            s.screen.system_filter.reset();
            s.save_collection_filters();
            cleared = true;
        } else if (s.screen.favorites_only) {
            s.screen.favorites_only = false;
            s.save_collection_filters();
            cleared = true;
        }
    }
    // The navigation is skipped in a frame that cleared a filter, so the same Escape does not act
    // twice.
    if (cleared) {
        refresh_library_view(s);
        ui::request_repaint();
    } else {
        handle_library_input(s, input);
    }
    if (!input || s.library.roms.empty() || search_has_keyboard) return;
    // This only opens the question; delete_game_dialog asks it. The focus is read after the
    // navigation ran, so a move in this frame counts.
    if (input->pressed(SDLK_DELETE) || input->pressed(SDLK_BACKSPACE))
        if (const RomEntry* game = focused_entry(s)) s.dialogs.delete_target = game->id;
}

}  // namespace velmoria::app
