/*
 * Turns the library screen's actions, keys, pad buttons and clicks into changes of the application
 * state. Each frame handle_library_input first lets F6 and the focused window part take their
 * keys, then gives what is left to the grid and dock as a list of steps. The shared state is the
 * focus record in s.screen.library_focus together with s.screen.focused_id: the record says where
 * the focus stands, the id says which game the dock acts on. Grid positions index the filtered
 * list, whose values in turn index library.roms, so the record is brought in step with the list
 * before steps are applied. Games are passed around by id and looked up again, since a pointer
 * into library.roms holds only as long as that vector is unchanged.
 */
#include "app/library_input.hpp"

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>

#include "app/play.hpp"
#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "cores/install_task.hpp"
#include "platform/file_dialog.hpp"
#include "rom_manager/storage.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/library/dock.hpp"
#include "ui/library/library.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/repaint.hpp"

namespace velmoria::app {

namespace rm = rom_manager;
using ui::FocusArea;
using ui::FocusRegion;
using ui::LibraryActionKind;

namespace {


// Two lookups: the position picks an entry of the filtered list, and that entry is the index into
// library.roms. With a filtered list of {4, 9}, position 1 gives roms[9] and position 2 gives
// null.
const RomEntry* game_at(const AppState& s, uint64_t position) {
    const std::vector<size_t>& list = filtered_games(s);
    return position < list.size() ? &s.library.roms[list[position]] : nullptr;
}

// Does nothing for an unknown id or before the legal notice is acknowledged. An open play window
// or a live session has to close first, and the launch is requested only if that succeeds.
void launch_game(AppState& s, std::string_view id) {
    const RomEntry* game = find_game(s.library, id);
    if (!game || !s.legal_acknowledged) return;
    const bool idle = !s.play.play_window_open && !s.play.play_session.session;
    // Closing may fail; the play overlay then says why and nothing new is requested.
    if (idle || close_play_session(s)) {
        // Looks the id up again instead of using `game`, so the request does not depend on that
        // pointer outliving close_play_session.
        if (const RomEntry* still = find_game(s.library, id)) s.request_launch(*still, true);
    }
}

void install_support(AppState& s, std::string_view id) {
    const cores::CoreInstallSetup setup{s.play.play_session.cores_folder, s.play.play_session.bios_folder,
                                        &cores::CORE_CATALOG.get(), {}};
    // The order of the steps below decides which message stays: a notice from the start replaces
    // the old one, a start without a notice clears it, and opening the folder comes last so that
    // its own failure is the one shown.
    cores::CoreInstallStart started = cores::start_core_install(s.library, id, s.update.core_install, setup);
    if (!started.info_notice.empty())
        s.set_notice(NoticeKind::Info, std::move(started.info_notice));
    else if (started.kind == cores::CoreInstallStart::Kind::Started)
        s.notice.reset();
    // A core added to the folder plays the game; a file manager that fails says so last.
    if (started.kind == cores::CoreInstallStart::Kind::NoCore) s.open_folder(setup.cores_dir);
}

cores::GameReadiness readiness_of(const AppState& s, const RomEntry& game) {
    return cores::game_readiness(s.library.bios_files, game, s.play.play_session.cores_folder,
                                 s.play.play_session.bios_folder);
}

// What Enter or a pad's B does on a game: by how ready it is to start.
void activate_game(AppState& s, const RomEntry& game) {
    // A copy, because launch_game and install_support take a view of the id and change the
    // application state while they still use it.
    const std::string id = game.id;
    switch (readiness_of(s, game)) {
        case cores::GameReadiness::Ready:
        // Missing discs do not hold back the launch, but a missing game file does: that case does
        // nothing.
        case cores::GameReadiness::DiscsMissing: launch_game(s, id); break;
        case cores::GameReadiness::FileMissing: break;
        case cores::GameReadiness::NeedsBios: s.open_folder(s.play.play_session.bios_folder); break;
        case cores::GameReadiness::NeedsSupport: install_support(s, id); break;
    }
}

void activate_dock_button(AppState& s) {
    const RomEntry* game = focused_entry(s);
    if (!game) return;
    // The button list is built anew from the game's present readiness, so dock_index may point
    // past its end if the readiness changed since the index was set. The check below then drops
    // the press.
    const std::vector<ui::DockAction> buttons = ui::dock_focus_buttons(readiness_of(s, *game));
    if (s.screen.library_focus.dock_index >= buttons.size()) return;
    const std::string id = game->id;
    switch (buttons[s.screen.library_focus.dock_index]) {
        case ui::DockAction::Play:
        case ui::DockAction::PlayOnDolphin: launch_game(s, id); break;
        case ui::DockAction::Favorite:
            rm::toggle_favorite(s.library, id);
            // The toggle changes only the library in memory; commit_library has to follow it, as
            // it does for the same action in apply_library_action.
            s.commit_library();
            break;
        case ui::DockAction::Edit: begin_edit_game(s, id); break;
        case ui::DockAction::OpenBiosFolder: s.open_folder(s.play.play_session.bios_folder); break;
        case ui::DockAction::InstallSupport:
        case ui::DockAction::OpenCoresFolder: install_support(s, id); break;
        case ui::DockAction::None: break;
    }
}

// Acts on what has the focus. The grid goes by grid_index, while both dock areas go by
// focused_entry, which is why the grid case stores focused_id before it acts: the dock then refers
// to the same game.
void activate(AppState& s) {
    ui::LibraryFocus& f = s.screen.library_focus;
    switch (f.area) {
        case FocusArea::Grid: {
            f.selected = f.grid_index;
            const RomEntry* game = game_at(s, f.grid_index);
            if (!game) return;
            s.screen.focused_id = game->id;
            activate_game(s, *game);
            return;
        }
        case FocusArea::DockPrimary:
            if (const RomEntry* game = focused_entry(s)) activate_game(s, *game);
            return;
        case FocusArea::DockSecondary: activate_dock_button(s); return;
    }
}

// `selected` keeps the grid position while the dock has the focus, and the dock's way back passes
// it in here again. The index is not clamped, so the caller must pass one below the count.
void enter_grid(ui::LibraryFocus& f, uint64_t index) {
    f.area = FocusArea::Grid;
    f.grid_index = index;
    f.selected = index;
    f.scroll_request = true;
}

// Moves one step through a grid of w columns and n games, or through the dock below it. With w = 4
// and n = 10, Left from 4 and Right from 3 stay put because rows do not wrap, and Right from 9
// stays because there is no game 10.
void move(ui::LibraryFocus& f, NavInput input) {
    const uint64_t c = f.grid_index;
    // At least one column, since w is a divisor below and may still be zero in the record.
    const uint64_t w = std::max<uint64_t>(f.columns, 1);
    const uint64_t n = f.count;
    switch (f.area) {
        case FocusArea::Grid: {
            uint64_t next = c;
            switch (input) {
                case NavInput::Up: next = c >= w ? c - w : c; break;
                case NavInput::Down:
                    // No game straight below leads to the dock, even when the last row has games
                    // further left: with 4 columns and 10 games, Down from 7 would reach 11 and so
                    // leaves the grid. An empty grid also goes to the dock.
                    if (c + w >= n) {
                        f.area = FocusArea::DockPrimary;
                        return;
                    }
                    next = c + w;
                    break;
                case NavInput::Left: next = c % w == 0 ? c : c - 1; break;
                case NavInput::Right: next = (c % w) + 1 < w && c + 1 < n ? c + 1 : c; break;
                case NavInput::Tab: f.area = FocusArea::DockPrimary; return;
                default: return;
            }
            // At an edge the focus stays and only `selected` is brought level with it; no scroll
            // is requested.
            if (next != c) {
                enter_grid(f, next);
            } else {
                f.selected = c;
            }
            return;
        }
        case FocusArea::DockPrimary:
            // `n > 0` keeps the focus out of a grid that has no cell to hold it.
            if ((input == NavInput::Up || input == NavInput::Tab) && n > 0)
                enter_grid(f, f.selected);
            else if (input == NavInput::Left && f.dock_button_count > 0) {
                f.area = FocusArea::DockSecondary;
                f.dock_index = 0;
            }
            return;
        case FocusArea::DockSecondary:
            // Left goes on from the primary button through the further ones in their list
            // order, Right comes back.
            if ((input == NavInput::Up || input == NavInput::Tab) && n > 0)
                enter_grid(f, f.selected);
            else if (input == NavInput::Right && f.dock_index == 0)
                f.area = FocusArea::DockPrimary;
            else if (input == NavInput::Right)
                --f.dock_index;
            else if (input == NavInput::Left && f.dock_index + 1 < f.dock_button_count)
                ++f.dock_index;
            return;
    }
}

// ---- The window's other parts: top bar, header, status bar, onboarding ----

std::vector<ui::FocusStop> stops_of(FocusRegion region) { return ui::focus_region_stops(uint8_t(region)); }

// What F6 visits, in order: a part of toolkit widgets, or the library's grid or dock.
struct Place {
    FocusRegion region;
    // Tells the grid (false) from the dock (true) within the library. It stays false for the other
    // regions, which the comparison in cycle_places and settle_region relies on.
    bool dock = false;
    bool operator==(const Place&) const = default;
};

// Parts without widgets are left out, so F6 does not land on something that is not shown. An empty
// library offers onboarding in place of the header, and grid and dock appear only while the focus
// record counts at least one game; a filter that hides every game leaves only the bars and the
// header.
std::vector<Place> f6_places(const AppState& s) {
    std::vector<Place> out;
    const auto add_shown = [&](FocusRegion region) {
        if (!stops_of(region).empty()) out.push_back(Place{region});
    };
    add_shown(FocusRegion::TopBar);
    if (s.library.roms.empty()) {
        add_shown(FocusRegion::Onboarding);
    } else {
        add_shown(FocusRegion::Header);
        if (s.screen.library_focus.count > 0) {
            out.push_back(Place{FocusRegion::Library, false});
            out.push_back(Place{FocusRegion::Library, true});
        }
    }
    add_shown(FocusRegion::StatusBar);
    return out;
}

// Both dock areas count as one place, so F6 leaves the dock in one step from whichever button has
// the focus.
Place current_place(const ui::LibraryFocus& f) {
    return Place{f.region, f.region == FocusRegion::Library && f.area != FocusArea::Grid};
}

// A text field that the keys reach takes the typing: the header's search is the window's
// one field, focused through its own request.
void focus_stop(AppState& s, FocusRegion region, const ui::FocusStop& stop, bool by_keys = true) {
    ui::LibraryFocus& f = s.screen.library_focus;
    f.region = region;
    f.widget = stop.id;
    ui::set_key_focus(stop, f.keyboard, by_keys);
    // The search is asked to take typing only when keys brought the focus here and it is not
    // already the active item. settle_region passes by_keys as false, so a focus that merely falls
    // back to the field does not start typing.
    if (by_keys && stop.text_field && (!ImGui::GetCurrentContext() || GImGui->ActiveId != stop.id))
        s.screen.focus_search = true;
}

// Gives the focus to a part as if by keys. A toolkit part starts at its first widget, the grid at
// the remembered `selected` position, the dock at its primary button where there is one.
void enter_place(AppState& s, const Place& place) {
    ui::LibraryFocus& f = s.screen.library_focus;
    f.keyboard = true;
    if (place.region != FocusRegion::Library) {
        const std::vector<ui::FocusStop> stops = stops_of(place.region);
        if (!stops.empty()) focus_stop(s, place.region, stops.front());
        return;
    }
    f.region = FocusRegion::Library;
    ui::hide_key_focus();
    // A search being typed in lets go of the keys.
    if (ImGui::GetCurrentContext() && GImGui->ActiveId != 0) ImGui::ClearActiveID();
    if (!place.dock) {
        enter_grid(f, f.selected);
        return;
    }
    // A game whose file is missing has no primary button.
    const RomEntry* game = focused_entry(s);
    // With no further buttons either, the focus still goes to the primary area, so it does not
    // point at an empty list.
    const bool primary = !game || readiness_of(s, *game) != cores::GameReadiness::FileMissing;
    f.area = primary || f.dock_button_count == 0 ? FocusArea::DockPrimary : FocusArea::DockSecondary;
    f.dock_index = 0;
}

// F6 or Shift+F6: the next or previous part that shows.
void cycle_places(AppState& s, int step) {
    const std::vector<Place> places = f6_places(s);
    if (places.empty()) return;
    const auto at = std::find(places.begin(), places.end(), current_place(s.screen.library_focus));
    const long n = long(places.size());
    // Used when the current place is not in the list, for instance because the filter hid the
    // library: forwards starts at the first place, backwards at the last.
    long next = step > 0 ? 0 : n - 1;
    // Adding n keeps the sum from going negative: with 5 places, one step back from 0 is (0 - 1 +
    // 5) % 5 = 4.
    if (at != places.end()) next = ((at - places.begin()) + step + n) % n;
    enter_place(s, places[size_t(next)]);
}

// The part's focused widget, once more the toolkit's focus; a part or widget that went
// (a dismissed notice) hands the focus on.
std::optional<ui::FocusStop> settle_region(AppState& s) {
    ui::LibraryFocus& f = s.screen.library_focus;
    const std::vector<ui::FocusStop> stops = stops_of(f.region);
    for (const ui::FocusStop& stop : stops)
        if (stop.id == f.widget) {
            ui::set_key_focus(stop, f.keyboard);
            return stop;
        }
    // The remembered widget is gone but its part still shows, so the part's first widget takes
    // over, without being treated as reached by keys.
    if (!stops.empty()) {
        focus_stop(s, f.region, stops.front(), false);
        return stops.front();
    }
    // enter_place sets `keyboard` to true. The old value is put back at the end, so a part that
    // vanishes does not turn a pointer user's focus into a keyboard one.
    const bool keys = f.keyboard;
    const std::vector<Place> places = f6_places(s);
    const auto library = std::find(places.begin(), places.end(), Place{FocusRegion::Library, false});
    // The library is preferred, and it is also the answer when nothing shows at all. Only the
    // region is changed here, so the area and grid position the user left are kept.
    if (library != places.end() || places.empty()) {
        f.region = FocusRegion::Library;
        ui::hide_key_focus();
    } else {
        enter_place(s, places.front());
    }
    f.keyboard = keys;
    // An empty result tells handle_focus_regions that no toolkit widget holds the focus any more,
    // so region_keys is not run for this frame.
    return std::nullopt;
}

// True when no Shift, Ctrl, Alt or GUI key is held apart from those in `allowed`. Caps Lock and
// Num Lock are outside the mask, so they do not block a shortcut.
bool without_mods(const ui::KeyPress& k, uint16_t allowed = 0) {
    return (k.mods & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI) & ~allowed) == 0;
}

// The keys of a part made of toolkit widgets: Tab and Shift+Tab go round its widgets, Left
// and Right step along them (not while a text field is typed in), Enter and Space are left
// to the focused widget, Escape goes back to the grid. True when a key was taken.
bool region_keys(AppState& s, ui::FrameInput& input, const ui::FocusStop& current) {
    ui::LibraryFocus& f = s.screen.library_focus;
    const std::vector<ui::FocusStop> stops = stops_of(f.region);
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const ui::FocusStop& st) { return st.id == current.id; });
    const long n = long(stops.size()), i = at == stops.end() ? 0 : long(at - stops.begin());
    // The focused widget is a text field that ImGui has active. Arrows, Enter and Space then
    // belong to the text, while Tab and Escape still leave the field.
    const bool typing = current.text_field && ImGui::GetCurrentContext() && GImGui->ActiveId == current.id;
    long next = i;
    bool acted = false;
    // `next` runs along with the keys, so Tab and Enter in the same frame act on the widget that
    // Tab reached. In the switch, `continue` leaves a key unconsumed for others, while `break`
    // goes on to consume it.
    for (ui::KeyPress& k : input.keys) {
        if (k.consumed) continue;
        switch (k.keycode) {
            case SDLK_TAB:
                if (!without_mods(k, KMOD_SHIFT)) continue;
                // Tab wraps at both ends: with 3 widgets, Shift+Tab from 0 gives (0 - 1 + 3) % 3 =
                // 2, and Tab from 2 gives 0.
                next = ((k.mods & KMOD_SHIFT) ? next - 1 + n : next + 1) % n;
                break;
            case SDLK_LEFT:
            case SDLK_RIGHT:
                if (typing || !without_mods(k)) continue;
                // Unlike Tab, the arrows stop at the first and last widget.
                next = std::clamp(next + (k.keycode == SDLK_LEFT ? -1 : 1), 0L, n - 1);
                break;
            case SDLK_UP:
            case SDLK_DOWN:
                if (typing || !without_mods(k)) continue;
                break;  // taken, so the grid behind does not move
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE:
                if (typing || !without_mods(k)) continue;
                f.keyboard = true;
                acted = true;
                // Puts the toolkit's focus on the widget before it sees the press; the key stays
                // unconsumed so that the widget can react to it.
                ui::set_key_focus(stops[size_t(next)], true, true);
                // A text field starts taking text; other widgets take the press themselves.
                if (stops[size_t(next)].text_field) {
                    k.consumed = true;
                    focus_stop(s, f.region, stops[size_t(next)]);
                }
                continue;
            case SDLK_ESCAPE:
                // Escape is taken only if there is a grid to go back to; otherwise it is left for
                // others.
                if (!without_mods(k) || s.library.roms.empty() || s.screen.library_focus.count == 0) continue;
                k.consumed = true;
                enter_place(s, Place{FocusRegion::Library, false});
                // Returns at once, because the code after the loop would give the focus back to a
                // widget of this part. Keys after Escape stay unconsumed, and handle_library_input
                // can read them for the grid in the same frame.
                return true;
            default: continue;
        }
        k.consumed = true;
        f.keyboard = true;
        acted = true;
    }
    // The focus is moved once, after all keys, to where they ended. If they ended on the same
    // widget, its focus is only marked again as set by keys.
    if (n > 0 && stops[size_t(next)].id != current.id)
        focus_stop(s, f.region, stops[size_t(next)]);
    else if (n > 0 && acted)
        ui::set_key_focus(stops[size_t(next)], true, true);
    return acted;
}

// A pad in those parts: the d-pad steps along the widgets, B or START activates, A goes
// back to the grid.
void region_pad(AppState& s, std::span<const NavInput> inputs) {
    // Works like region_keys with a running index, but all four directions stop at the ends and
    // nothing wraps: Up and Left go back, Down and Right go on.
    ui::LibraryFocus& f = s.screen.library_focus;
    const std::vector<ui::FocusStop> stops = stops_of(f.region);
    if (stops.empty()) return;
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const ui::FocusStop& st) { return st.id == f.widget; });
    long i = at == stops.end() ? 0 : long(at - stops.begin());
    for (NavInput input : inputs) {
        f.keyboard = true;
        switch (input) {
            case NavInput::Up:
            case NavInput::Left: i = std::max(i - 1, 0L); break;
            case NavInput::Down:
            case NavInput::Right: i = std::min(i + 1, long(stops.size()) - 1); break;
            case NavInput::Activate:
                // A text field is given the focus for typing; ImGui is asked to activate any other
                // widget by its id, which it does on its next frame.
                if (stops[size_t(i)].text_field)
                    focus_stop(s, f.region, stops[size_t(i)]);
                else
                    ImGui::ActivateItem(stops[size_t(i)].id);
                break;
            case NavInput::Back:
                if (!s.library.roms.empty() && f.count > 0) {
                    enter_place(s, Place{FocusRegion::Library, false});
                    // Leaves before the last line, which would otherwise move the focus from the
                    // grid back to a widget.
                    return;
                }
                break;
            // Pads do not produce this step, as pad_nav_inputs has no button for it; the case only
            // completes the switch.
            case NavInput::Tab: break;
        }
    }
    if (stops[size_t(i)].id != f.widget) focus_stop(s, f.region, stops[size_t(i)]);
}

void sync_focus(AppState& s) {
    const std::vector<size_t>& list = filtered_games(s);
    ui::sync_library_focus(s.library.roms, list, s.screen.focused_id, s.screen.library_focus);
}

// Writes `status` only on failure, so an earlier value survives a success. A path that does not
// exist counts as removed, since remove_all reports no error for it.
bool remove_tree(const fs::path& path, IoStatus& status) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) status = make_err(io_error_from_errno(ec.value()));
    return !ec;
}

}  // namespace

// ---- Shared operations ------------------------------------------------------------------

const RomEntry* find_game(const Library& library, std::string_view id) {
    // The result points into library.roms and is good only until that vector changes; null means
    // no game has the id.
    for (const RomEntry& g : library.roms)
        if (g.id == id) return &g;
    return nullptr;
}

rm::LibraryFilter current_filter(const AppState& s) {
    return rm::LibraryFilter{s.screen.search_text, s.screen.favorites_only, s.screen.system_filter};
}

const std::vector<size_t>& filtered_games(const AppState& s) {
    return s.screen.library_view.indices(s.library, s.library_generation, current_filter(s));
}

// Does not change focused_id, it only falls back for this call. The result is null only when no
// game passes the filter, so the dock has a game whenever the grid shows one.
const RomEntry* focused_entry(const AppState& s) {
    const rm::LibraryFilter filter = current_filter(s);
    if (s.screen.focused_id)
        if (const RomEntry* game = find_game(s.library, *s.screen.focused_id);
            game && rm::library_filter_matches(filter, s.library.favorites, *game))
            return game;
    const std::vector<size_t>& list = filtered_games(s);
    return list.empty() ? nullptr : &s.library.roms[list.front()];
}

void begin_edit_game(AppState& s, std::string_view id) {
    if (const RomEntry* game = find_game(s.library, id)) s.dialogs.edit_draft = ui::EditGameDraft{game->id, game->title, game->system};
}

// The order decides which message is shown: a library error first, then running work, and an empty
// library last.
bool check_can_clear_library(AppState& s) {
    if (!s.library_writable || s.library_error) {
        s.set_notice(NoticeKind::Error, std::string(CLEAR_LIBRARY_ERROR_TEXT));
        return false;
    }
    const bool busy = !s.imports.import_queue.idle() || s.imports.pending_folders || s.imports.file_dialog || !s.imports.startup_imports.empty() ||
                      s.startup_play || s.play.pending_launch || s.play.play_session.session;
    if (busy) {
        s.set_notice(NoticeKind::Error, std::string(CLEAR_BUSY_TEXT));
        return false;
    }
    // A launch whose thread is still running counts as busy. One that has finished is dropped here
    // and does not block the removal.
    if (auto& launch = s.play.play_session.launch) {
        if (!launch->link.thread_finished()) {
            s.set_notice(NoticeKind::Error, std::string(CLEAR_BUSY_TEXT));
            return false;
        }
        launch.reset();  // its thread has returned: joining cannot wait
    }
    if (s.library.roms.empty()) {
        s.set_notice(NoticeKind::Info, std::string(LIBRARY_EMPTY_TEXT));
        return false;
    }
    return true;
}

// Deletes files only; the entry stays in the library. The battery saves go last, so an error while
// removing the game's copies or its states leaves them in place.
IoStatus delete_game_files(const fs::path& data_folder, const RomEntry& entry) {
    // Has to come before the first removal, because the paths below are built from the entry's id.
    if (auto safe = rm::check_game_folders_safe(data_folder, entry); !safe) return safe;
    IoStatus status = ok_unit();
    std::error_code ec;
    const fs::path game_folder = data_folder / "roms" / entry.id;
    const auto in_game_folder = rm::parts_below(game_folder, entry.path);
    // symlink_status looks at the link itself, so a link standing in place of the game's folder is
    // not taken for a directory and its target is not removed.
    if (in_game_folder && fs::symlink_status(game_folder, ec).type() == fs::file_type::directory) {
        if (!remove_tree(game_folder, status)) return status;
    } else if (auto below = rm::parts_below(data_folder / "imports", entry.path);
               below && !below->empty() && std::all_of(below->begin(), below->end(), rm::is_plain) &&
               fs::symlink_status(entry.path, ec).type() == fs::file_type::regular) {
        // remove returns false without an error when the file is already gone, which is fine here;
        // only a set error code ends the deletion.
        if (!fs::remove(entry.path, ec) && ec) return make_err(io_error_from_errno(ec.value()));
        rm::remove_empty_parents(data_folder, entry.path);
    }
    // Reached for every entry that passed the check, also when its file lies outside both folders
    // and nothing was removed above.
    const fs::path states = data_folder / "states" / entry.id;
    if (fs::symlink_status(states, ec).type() != fs::file_type::not_found)
        if (!remove_tree(states, status)) return status;
    remove_tree(data_folder / "saves" / entry.id, status);
    return status;
}

void refresh_library_view(AppState& s) {
    const std::vector<size_t>& list = filtered_games(s);
    const uint64_t n = list.size();
    ui::LibraryFocus& f = s.screen.library_focus;
    // The grid shrank below the focused position, so the focus moves to the last game: with
    // position 7 and 3 games left, it becomes 2. With none left, the focus goes to the dock and no
    // game is remembered.
    if (f.area == FocusArea::Grid && f.grid_index >= n) {
        f.count = n;
        f.columns = std::max<uint64_t>(f.columns, 1);
        f.selected = n == 0 ? 0 : std::min(f.selected, n - 1);
        if (n == 0) {
            f.area = FocusArea::DockPrimary;
            s.screen.focused_id.reset();
            return;
        }
        f.grid_index = n - 1;
        f.selected = n - 1;
    } else if (n == 0) {
        s.screen.focused_id.reset();
        return;
    }
    if (s.screen.focused_id)
        if (const RomEntry* game = find_game(s.library, *s.screen.focused_id);
            game && rm::library_filter_matches(current_filter(s), s.library.favorites, *game))
            return;
    // The remembered game is gone or filtered out, so the first shown one replaces it. Both cases
    // of an empty list have returned by now, so front() exists.
    s.screen.focused_id = s.library.roms[list.front()].id;
}

// ---- Library actions -------------------------------------------------------------------

void apply_library_action(AppState& s, const ui::LibraryAction& action) {
    const std::string& id = action.game_id;
    switch (action.kind) {
        case LibraryActionKind::Launch: launch_game(s, id); break;
        case LibraryActionKind::Focus: s.screen.focused_id = id; break;
        case LibraryActionKind::FocusIndex: {
            ui::LibraryFocus& f = s.screen.library_focus;
            // Without this check, count - 1 would wrap around for an empty grid. Otherwise the
            // index is clamped: 9 in a grid of 5 becomes 4.
            if (f.count == 0) break;
            f.region = FocusRegion::Library;
            f.area = FocusArea::Grid;
            f.grid_index = std::min<uint64_t>(action.grid_index, f.count - 1);
            f.selected = f.grid_index;
            break;
        }
        case LibraryActionKind::ToggleFavorite:
            if (!find_game(s.library, id)) break;
            rm::toggle_favorite(s.library, id);
            s.commit_library();
            break;
        case LibraryActionKind::ReloadArtwork:
            if (s.cover_cache && find_game(s.library, id)) s.cover_cache->forget_cover(id);
            break;
        case LibraryActionKind::Delete:
            // Only marks the game as the one to delete; no file or entry is removed here.
            if (find_game(s.library, id)) s.dialogs.delete_target = id;
            break;
        case LibraryActionKind::Edit: begin_edit_game(s, id); break;
        case LibraryActionKind::OpenBiosFolder: s.open_folder(s.play.play_session.bios_folder); break;
        case LibraryActionKind::InstallSupport:
            if (find_game(s.library, id)) install_support(s, id);
            break;
        case LibraryActionKind::OpenCoresFolder: s.open_folder(s.play.play_session.cores_folder); break;
        case LibraryActionKind::AddGames:
            if (s.legal_acknowledged) open_file_picker(s.imports.file_dialog, rom_manager::SUPPORTED_EXTENSIONS.list());
            break;
        case LibraryActionKind::OpenImportFolder: s.open_folder(s.imports.inbox_status.folder); break;
        case LibraryActionKind::ToggleFavoritesOnly:
            s.screen.favorites_only = !s.screen.favorites_only;
            s.save_collection_filters();
            refresh_library_view(s);
            break;
        case LibraryActionKind::SetSystemFilter:
            // The value for all systems is tested first and clears the filter. Of the rest, only
            // values below System::Unknown are cast; any other leaves the switch, so neither the
            // filter nor the saved settings change.
            if (action.system == ui::ALL_SYSTEMS)
                s.screen.system_filter.reset();
            else if (action.system < static_cast<uint8_t>(System::Unknown))
                s.screen.system_filter = static_cast<System>(action.system);
            else
                break;  // not a system of the table
            s.save_collection_filters();
            refresh_library_view(s);
            break;
        case LibraryActionKind::Refresh: refresh_library_view(s); break;
    }
}

// ---- Keyboard and gamepad navigation ----------------------------------------------------

std::vector<NavInput> pad_nav_inputs(uint16_t now, uint16_t& prev) {
    // Keeps the bits set now but not last time: from 0x10 (Up) to 0x30 (Up and Down), only 0x20 is
    // left and Down is the one step. A held button therefore steps once, and B and START pressed
    // together give a single Activate.
    const uint16_t fresh = now & static_cast<uint16_t>(~prev);
    prev = now;
    std::vector<NavInput> out;
    if (fresh & PAD_UP) out.push_back(NavInput::Up);
    if (fresh & PAD_DOWN) out.push_back(NavInput::Down);
    if (fresh & PAD_LEFT) out.push_back(NavInput::Left);
    if (fresh & PAD_RIGHT) out.push_back(NavInput::Right);
    if (fresh & (PAD_B | PAD_START)) out.push_back(NavInput::Activate);
    if (fresh & PAD_A) out.push_back(NavInput::Back);
    return out;
}

std::vector<NavInput> key_nav_inputs(ui::FrameInput& input) {
    static constexpr std::pair<int, NavInput> KEYS[] = {
        {SDLK_UP, NavInput::Up},          {SDLK_DOWN, NavInput::Down},    {SDLK_LEFT, NavInput::Left},
        {SDLK_RIGHT, NavInput::Right},    {SDLK_RETURN, NavInput::Activate}, {SDLK_ESCAPE, NavInput::Back},
        {SDLK_TAB, NavInput::Tab},
    };
    std::vector<NavInput> out;
    for (const auto& [key, nav] : KEYS)
        while (input.consume_key(key, true)) out.push_back(nav);
    return out;
}

void apply_nav_inputs(AppState& s, std::span<const NavInput> inputs) {
    if (inputs.empty()) return;
    s.screen.library_focus.keyboard = true;
    // Must run before the first step, since move and activate rely on the record's count, columns
    // and position matching the filtered list.
    sync_focus(s);
    for (NavInput input : inputs) {
        ui::LibraryFocus& f = s.screen.library_focus;
        if (input == NavInput::Activate) {
            activate(s);
        } else if (input == NavInput::Back) {
            // Back leaves the grid for the dock and remembers the position, so that Up returns to
            // the same game. In the dock it does nothing.
            if (f.area == FocusArea::Grid) {
                f.selected = f.grid_index;
                f.area = FocusArea::DockPrimary;
            }
        } else {
            move(f, input);
        }
    }
    // After the last step the dock's game follows the grid. While the focus is in the dock it is
    // left alone, so the dock keeps acting on the same game.
    if (s.screen.library_focus.area == FocusArea::Grid)
        if (const RomEntry* game = game_at(s, s.screen.library_focus.grid_index)) s.screen.focused_id = game->id;
}

bool handle_focus_regions(AppState& s, ui::FrameInput* input) {
    ui::LibraryFocus& f = s.screen.library_focus;
    bool moved = false;
    if (input)
        for (ui::KeyPress& k : input->keys) {
            if (k.consumed || k.keycode != SDLK_F6 || !without_mods(k, KMOD_SHIFT)) continue;
            k.consumed = true;
            cycle_places(s, (k.mods & KMOD_SHIFT) ? -1 : 1);
            moved = true;
        }
    // Tested after F6 was handled, so a move into the library takes effect in this frame and the
    // remaining keys stay for its own navigation.
    if (f.region == FocusRegion::Library) {
        ui::hide_key_focus();
        return moved;
    }
    // Runs without input too, because the focused widget may have gone since the last frame.
    const std::optional<ui::FocusStop> current = settle_region(s);
    const bool acted = current && input && f.region != FocusRegion::Library && region_keys(s, *input, *current);
    return moved || acted;
}

// An id of zero means that nothing in the part was pressed, and the focus then stays where it is.
// `keyboard` is not changed, so a click does not count as key use.
void take_clicked_focus(AppState& s) {
    ui::LibraryFocus& f = s.screen.library_focus;
    for (FocusRegion region : {FocusRegion::TopBar, FocusRegion::Header, FocusRegion::StatusBar, FocusRegion::Onboarding})
        if (const ImGuiID pressed = ui::focus_region_pressed(uint8_t(region))) {
            f.region = region;
            f.widget = pressed;
        }
}

// Only records the field as the focused widget; it does not request typing. If the header shows no
// text field, the focus stays where it was.
void focus_search_field(AppState& s) {
    for (const ui::FocusStop& stop : stops_of(FocusRegion::Header))
        if (stop.text_field) {
            s.screen.library_focus.region = FocusRegion::Header;
            s.screen.library_focus.widget = stop.id;
        }
}

void handle_library_input(AppState& s, ui::FrameInput* input) {
    // Comes first because it can change the region, which decides below whether the library may
    // read the keys.
    const bool regions = handle_focus_regions(s, input);
    // An open pop-up (a card's menu) takes the keys itself.
    const bool popup = ImGui::GetCurrentContext() &&
                       ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    const bool library_keys = s.screen.library_focus.region == FocusRegion::Library && !popup;
    // Keys are consumed only when the library may have them; otherwise they stay in `input` for
    // the pop-up or the focused part.
    std::vector<NavInput> inputs = input && library_keys ? key_nav_inputs(*input) : std::vector<NavInput>{};
    const uint16_t pads = s.play.play_session.gamepads ? s.play.play_session.gamepads->any_pad_buttons() : 0;
    // Called in every case so that prev_pad_buttons stays current. If it were skipped while a
    // pop-up is open, a button held through its closing would count as a new press in the grid.
    std::vector<NavInput> pad = pad_nav_inputs(pads, s.screen.prev_pad_buttons);
    // No repaint to poll the pads: their buttons arrive as events, and an event runs a frame.
    if (!library_keys) {
        if (!pad.empty()) region_pad(s, pad);
        if (regions || !pad.empty()) ui::request_repaint();
        return;
    }
    // Key steps come before pad steps when both arrive in one frame.
    inputs.insert(inputs.end(), pad.begin(), pad.end());
    if (inputs.empty()) {
        if (regions) ui::request_repaint();
        return;
    }
    apply_nav_inputs(s, inputs);
    ui::request_repaint();
}

}  // namespace velmoria::app
