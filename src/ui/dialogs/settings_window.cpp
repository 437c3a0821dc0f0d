/*
 * Draws the settings window and carries out the single action that a frame of it produces.
 * show_settings_overlays is the entry point for each frame: it completes the view, draws the
 * window, copies the zoom back to the host and passes the choice to apply_settings_action. That
 * copy has to come before the dispatch, because saving the cover size reads the host's value. All
 * sections write to one SettingsChoice, with Done and then the close request applied last so that
 * they win. The marker line in the menu entry file decides both which state is shown and whether
 * the file may be deleted.
 */
#include "ui/dialogs/settings_window.hpp"

#include <algorithm>
#include <system_error>

#include "common/log.hpp"
#include "common/strict_json.hpp"
#include "common/text.hpp"
#include "paths.hpp"
#include "settings.hpp"
#include "ui/dialogs/licenses.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/dialogs/settings_rows.hpp"
#include "ui/dialogs/settings_sections.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

std::shared_ptr<spdlog::logger> log() { return velmoria::logger("velmoria::app"); }

// Lines split at line feeds, one trailing carriage return removed from each.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
    size_t start = 0;
    // The <= lets an empty text yield one empty line, and a text ending in a line feed yield a
    // last empty one: "a\n" gives "a" and "". The lines are views into the text.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A callback stops the walk by returning true.
        if (f(line)) return;
        if (end == text.size()) break;
        start = end + 1;
    }
}

std::string replace_placeholder(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    // Only the first {} is replaced, so braces inside the inserted value stay as they are. A
    // pattern without a placeholder comes back unchanged.
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

// ---- Menu entry ----

std::string unescape_try_exec(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Pairs are consumed from the left and a lone backslash is kept, so three in a row become
        // two. The bounds test covers a backslash at the very end.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

bool has_menu_entry_marker(std::string_view text) {
    bool found = false;
    // The assignment doubles as the return value: a match is remembered and also ends the walk.
    for_each_line(text, [&](std::string_view line) { return found = trim_ws(line) == MENU_ENTRY_MARKER; });
    return found;
}

MenuEntryState menu_entry_state(const std::optional<MenuEntryPaths>& paths) {
    if (!paths) return MenuEntryState::Unavailable;
    auto bytes = json::read_file_bytes(paths->entry_file);
    // Whenever read_file_bytes gives no result, the entry counts as missing.
    if (!bytes) return MenuEntryState::Missing;
    const std::string& text = *bytes;
    // Checked before TryExec, so a file without the marker is foreign even if it points at this
    // copy.
    if (!has_menu_entry_marker(text)) return MenuEntryState::Foreign;
    std::optional<std::string_view> try_exec;
    for_each_line(text, [&](std::string_view line) {
        // The match is exact, with no space allowed before the equals sign, and the first such
        // line wins. Lines shorter than eight characters simply fail the comparison.
        if (line.substr(0, 8) != "TryExec=") return false;
        try_exec = line.substr(8);
        return true;
    });
    if (!try_exec) return MenuEntryState::Stale;
    const fs::path target(unescape_try_exec(*try_exec));
    // Compared by path alone, before the disk is consulted, so an entry naming this image needs no
    // file check.
    if (same_path_components(target, paths->app_image)) return MenuEntryState::ThisCopy;
    std::error_code ec;
    // The error_code overload does not throw; a target that cannot be examined ends up as stale,
    // just like one that is gone.
    if (fs::is_regular_file(target, ec)) return MenuEntryState::OtherCopy;
    return MenuEntryState::Stale;
}

bool menu_entry_offered(const std::optional<MenuEntryPaths>& paths) {
    const MenuEntryState state = menu_entry_state(paths);
    return state == MenuEntryState::Missing || state == MenuEntryState::Stale;
}

// Fills only the fields that belong to the current phase; the others keep their defaults.
UpdatesView updates_view(const updates::UpdateState& state) {
    UpdatesView v;
    v.phase = updates::phase_kind(state.phase);
    v.automatic = state.automatic;
    if (const auto* d = std::get_if<updates::UpdateDownloading>(&state.phase)) {
        v.size = d->size;
        // Without a progress object the count is 0, which update_status_text shows as 0% when the
        // size is known.
        v.downloaded = d->progress ? d->progress->downloaded.load() : 0;
    } else if (const auto* s = std::get_if<updates::UpdateStaged>(&state.phase)) {
        v.staged_version = s->staged.offer.release.version;
    } else if (const auto* m = std::get_if<updates::UpdateMessage>(&state.phase)) {
        v.message = m->text;
    }
    return v;
}

void settings_sections(SettingsView& view, SettingsChoice& choice) {
    // Has to stay first, because updates_section overwrites the whole choice and would erase an
    // action set by a section before it.
    settings_section("Updates", [&] { updates_section(view.updates, choice); });
    settings_section("Appearance", [&] {
        // With no zoom bound, the slider works on a throwaway value that starts from 0 again in
        // every frame and is clamped into range.
        float unbound = 0;
        appearance_section(view.collection_zoom ? *view.collection_zoom : unbound, choice);
    });
    settings_section("Library", [&] { library_section(choice); });
    if (view.menu_entry != MenuEntryState::Unavailable)
        settings_section("Desktop", [&] { desktop_section(view.menu_entry, choice); });
    settings_section("Artwork", [&] { artwork_section(view.cover_art_opt_in, choice); });
    settings_section("Systems", [&] { systems_section(view.core_files, choice); });
    settings_section("Controls", [&] { controls_section(view.gamepad_names); });
    settings_section("About", [&] { about_section(choice); });
}

SettingsChoice settings_body(SettingsView& view) {
    SettingsChoice choice;
    label(title_text("Settings"));
    const float screen_h = ImGui::GetMainViewport()->Size.y;
    // Leaves 200 pixels of the screen free, but never goes below 160: a height of 900 allows 700,
    // while 300 would allow 100 and is raised to 160.
    const float max_h = std::max(screen_h - 200, 160.0f);
    // Fetched before BeginChild, so the height is read from and written to the outer window's
    // storage; inside the child, GetStateStorage would return the child's own.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID content_key = ImGui::GetID("settings_sections_height");
    // This is the height measured in the previous frame, so the window follows a change in content
    // one frame late. The first frame has no measurement and uses the maximum.
    const float content_h = storage->GetFloat(content_key, max_h);
    const float h = std::min(content_h, max_h);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("settings_sections", ImVec2(SETTINGS_CONTENT_WIDTH, h), false);
    // The group makes all sections count as one item, so GetItemRectSize after EndGroup gives
    // their full height, including what is scrolled out of view.
    ImGui::BeginGroup();
    settings_sections(view, choice);
    ImGui::EndGroup();
    storage->SetFloat(content_key, ImGui::GetItemRectSize().y);
    // Required whatever BeginChild returned.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 18));
    // Drawn after the sections, so Done replaces an action that one of them set in the same frame.
    if (primary_button("Done").clicked) choice = {SettingsAction::Close, false};
    return choice;
}

SettingsChoice show_settings_window(SettingsView& view) {
    SettingsChoice choice;
    const bool close_request = modal_card("settings", SETTINGS_CONTENT_WIDTH, [&] { choice = settings_body(view); });
    if (close_request) choice = {SettingsAction::Close, false};
    return choice;
}

// ---- Dispatcher ----

std::optional<std::string> save_automatic_updates(const fs::path& settings_file, bool on) {
    auto saved = change_settings(settings_file, [on](AppSettings& s) { s.automatic_updates = on; });
    // Success is the empty result; a value means failure and holds the error text.
    return saved ? std::nullopt : std::optional(saved.error().text());
}

std::optional<std::string> save_collection_zoom(const fs::path& settings_file, float zoom) {
    // Clamped while storing, so the file gets a value in range whatever the caller passes.
    auto saved = change_settings(settings_file, [zoom](AppSettings& s) { s.collection_zoom = clamp_collection_zoom(zoom); });
    return saved ? std::nullopt : std::optional(saved.error().text());
}

namespace {

void remove_menu_entry(SettingsHost& host) {
    if (!host.menu_entry_paths) return;
    const MenuEntryPaths& paths = *host.menu_entry_paths;
    auto text = json::read_file_bytes(paths.entry_file);
    // The file is read again at the moment of removal, and only one that carries the marker is
    // deleted. If the entry is already gone, both deletions are skipped and the success notice
    // still appears.
    if (text && has_menu_entry_marker(*text)) {
        std::error_code ec;
        if (!fs::remove(paths.entry_file, ec) || ec) {
            // remove returns false without an error when the file vanished after it was read, so a
            // reason is supplied for the notice.
            const std::string why = (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message();
            host.set_notice(SettingsNoticeKind::Error, replace_placeholder(MENU_ENTRY_REMOVE_FAILED, why));
            return;
        }
        // The icon goes second, so a failure on the entry leaves the icon in place. An icon that
        // does not exist is no error.
        if (!fs::remove(paths.icon_file, ec) && ec && ec != std::errc::no_such_file_or_directory) {
            host.set_notice(SettingsNoticeKind::Error, replace_placeholder(MENU_ENTRY_REMOVE_FAILED, ec.message()));
            return;
        }
    }
    host.set_notice(SettingsNoticeKind::Success, std::string(MENU_ENTRY_REMOVED));
}

}  // namespace

// Carries out one action per call. The host's pointers and callbacks are used without null checks,
// so those the action needs must be set.
void apply_settings_action(SettingsHost& host, SettingsChoice choice) {
    using updates::UpdatePhaseKind;
    const auto phase = [&] { return updates::phase_kind(host.update_state->phase); };
    switch (choice.action) {
    case SettingsAction::OpenDataFolder: host.open_folder(host.data_dir); break;
    case SettingsAction::OpenImportFolder: host.open_folder(host.import_dir); break;
    case SettingsAction::RemoveAll:
        *host.settings_open = false;
        // The window is already closed at this point, so it stays closed even when the check
        // refuses.
        if (host.check_can_clear_library()) host.request_remove_all();
        break;
    case SettingsAction::OpenCoresFolder: host.open_folder(host.cores_dir); break;
    case SettingsAction::OpenBiosFolder: host.open_folder(host.bios_dir); break;
    case SettingsAction::SetCoverArt: host.set_cover_art_opt_in(choice.argument); break;
    case SettingsAction::CheckForUpdate: updates::check_for_update_now(*host.update_state, host.now); break;
    case SettingsAction::CancelUpdate:
        if (auto notice = updates::cancel_update(*host.update_state, host.now, host.library_error_pending))
            host.set_notice(SettingsNoticeKind::Info, *notice);
        break;
    case SettingsAction::RestartToUpdate:
        // Tested against the live state, since the phase may have changed after the button was
        // drawn; in that case the request is dropped.
        if (phase() != UpdatePhaseKind::Staged) break;
        *host.settings_open = false;
        *host.restart_after_update = true;
        host.close_main_window();
        break;
    case SettingsAction::SetAutoUpdate:
        // The file is written first. If that fails, the running state keeps its old value and does
        // not drift from what is stored.
        if (auto failed = save_automatic_updates(host.settings_file, choice.argument)) {
            host.set_notice(SettingsNoticeKind::Error, replace_placeholder(SETTINGS_SAVE_FAILED, *failed));
            break;
        }
        updates::set_automatic_updates(*host.update_state, choice.argument, host.now);
        break;
    case SettingsAction::SaveCoverSize:
        // A failure here is only logged; the zoom on screen stays as the user set it.
        if (auto failed = save_collection_zoom(host.settings_file, host.collection_zoom))
            log()->warn("failed to save collection zoom: {}", *failed);
        break;
    case SettingsAction::AddMenuEntry: host.add_menu_entry(); break;
    case SettingsAction::RemoveMenuEntry: remove_menu_entry(host); break;
    case SettingsAction::OpenAbout: *host.about_open = true; break;
    case SettingsAction::WriteEmail: host.write_email(); break;
    case SettingsAction::Close: *host.settings_open = false; break;
    case SettingsAction::None: break;
    }
}

std::optional<std::chrono::milliseconds> show_settings_overlays(SettingsOverlayFlags flags,
                                                                const std::function<SettingsView()>& make_view,
                                                                SettingsHost& host) {
    std::optional<std::chrono::milliseconds> repaint;
    // The about box hides this window without clearing settings_open, so the settings return once
    // the about box is closed.
    if (*flags.settings_open && !*flags.about_open) {
        SettingsView view = make_view();
        view.menu_entry = menu_entry_state(host.menu_entry_paths);
        // Writes through the view's pointer, so the caller's own value is corrected, not a copy.
        if (view.collection_zoom) *view.collection_zoom = clamp_collection_zoom(*view.collection_zoom);
        // Set before the action is applied, so the frame in which the window closes still returns
        // the delay.
        repaint = SETTINGS_REPAINT;
        const SettingsChoice choice = show_settings_window(view);
        // Must precede apply_settings_action: SaveCoverSize stores host.collection_zoom, which
        // would otherwise still hold the value from before this frame's input.
        if (view.collection_zoom) host.collection_zoom = *view.collection_zoom;
        apply_settings_action(host, choice);
    }
    // The viewer takes the place of the about box while about_open stays set, so closing the
    // viewer leads back to that box.
    if (*flags.licenses_open) {
        if (show_licenses_viewer()) *flags.licenses_open = false;
    } else if (*flags.about_open && !*flags.legal_notice_reopened) {
        switch (show_about_box()) {
        case AboutChoice::LegalNotice: *flags.legal_notice_reopened = true; break;
        case AboutChoice::Licenses: *flags.licenses_open = true; break;
        case AboutChoice::Done: *flags.about_open = false; break;
        case AboutChoice::None: break;
        }
    }
    return repaint;
}

}  // namespace velmoria::ui
