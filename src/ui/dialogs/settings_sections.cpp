/*
 * Draws the rows of each settings section in immediate mode, once per frame, and reports what the
 * user activated. A section passes settings_row a callback that draws its control, and an
 * activation puts an action, sometimes with a boolean argument, into the SettingsChoice that the
 * caller shares between sections. Later writes replace earlier ones, and updates_section assigns
 * the choice outright, so it has to run before the other sections. Cover size is the one value
 * edited in place; for the rest the controls work on local copies, and the stored state changes
 * only when the choice is carried out.
 */
#include "ui/dialogs/settings_sections.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "cores/choice.hpp"
#include "rom_manager/systems.hpp"
#include "settings.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/hyperlink.hpp"
#include "ui/dialogs/licenses.hpp"
#include "updates/check.hpp"
#include "updates/version.hpp"

namespace velmoria::ui {

namespace {

// A themed button that can be shown greyed out; a disabled one never activates.
Response maybe_disabled(bool enabled, const std::function<Response()>& draw) {
    // Called for enabled buttons too, because EndDisabled needs a matching BeginDisabled whatever
    // flag was passed.
    ImGui::BeginDisabled(!enabled);
    Response r = draw();
    ImGui::EndDisabled();
    if (!enabled) {
        // Cleared whatever draw returned, so callers can test clicked without checking enabled
        // again.
        r.clicked = false;
        // The themed buttons paint their own colours: grey them with the card's fill at half strength.
        ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, im_color(disabled_veil(current_palette())), 10);
    }
    return r;
}

// Leaves the choice alone when nothing was activated, so an action set by an earlier row of the
// same frame survives. The false is a filler for actions that take no argument.
void set_if(SettingsChoice& choice, bool activated, SettingsAction action) {
    if (activated) choice = {action, false};
}

}  // namespace

// ---- Updates ----

Rgba disabled_veil(const ThemePalette& p) { return with_alpha(p.surface, 128); }

std::string update_row_title() { return "Velmoria " + std::string(updates::APP_VERSION); }

std::string update_status_text(const UpdatesView& view) {
    using updates::UpdatePhaseKind;
    const std::string host = updates::downloads_host(updates::default_update_config());
    switch (view.phase) {
    case UpdatePhaseKind::Idle: return "Check " + host + " for a newer version.";
    case UpdatePhaseKind::Checking: return "Checking " + host + "\u2026";
    case UpdatePhaseKind::Downloading:
        // With 50 of 200 bytes the text shows 50 * 100 / 200 = 25%. Once downloaded reaches size
        // the row switches to the verifying text, so 100% is not shown. The test on size also
        // prevents a division by zero, and a size of 0 reads as verifying.
        if (view.size > 0 && view.downloaded < view.size)
            return "Downloading update\u2026 " + std::to_string(view.downloaded * 100 / view.size) + "%";
        return "Verifying update\u2026";
    case UpdatePhaseKind::Staged: return view.staged_version + " ready. Installs on quit.";
    case UpdatePhaseKind::Message: return view.message;
    }
    // Reached only if the phase holds a value outside the cases above; the row then gets an empty
    // status.
    return {};
}

Response check_for_update_button(bool enabled) {
    return maybe_disabled(enabled, [] { return secondary_button("Check for update"); });
}

Response restart_to_update_button(bool enabled) {
    return maybe_disabled(enabled, [] { return primary_button("Restart to update"); });
}

void updates_section(const UpdatesView& view, SettingsChoice& choice) {
    using updates::UpdatePhaseKind;
    const std::string status = update_status_text(view);
    // Collects the first row's action on its own; it is still the default choice if no button was
    // pressed.
    SettingsChoice row1;
    settings_row(update_row_title(), status, [&] {
        bool check = false, restart = false, cancel = false;
        switch (view.phase) {
        case UpdatePhaseKind::Idle:
        case UpdatePhaseKind::Message: check = check_for_update_button(true).clicked; break;
        case UpdatePhaseKind::Checking: check_for_update_button(false); break;
        // Both phases share one layout: Cancel works throughout, while the restart button stays
        // greyed out until the update is staged.
        case UpdatePhaseKind::Downloading:
        case UpdatePhaseKind::Staged:
            cancel = ImGui::Button("Cancel");
            // The record describes the last submitted item, so it has to follow Cancel directly,
            // before the restart button becomes the last item.
            access_record_last_item(AccessRole::Button, "Cancel");
            ImGui::SameLine();
            restart = restart_to_update_button(view.phase == UpdatePhaseKind::Staged).clicked;
            break;
        }
        if (check) row1 = {SettingsAction::CheckForUpdate, false};
        else if (restart) row1 = {SettingsAction::RestartToUpdate, false};
        else if (cancel) row1 = {SettingsAction::CancelUpdate, false};
    });
    // Replaces the caller's choice even when no button was pressed, which discards anything set
    // before this section. It also has to stay above the auto update row, or a toggle made there
    // would be lost.
    choice = row1;
    settings_divider();
    settings_row("Auto update", "Check at startup and every 6 hours. Restart to update or install on quit.", [&] {
        // The switch flips a copy and the new value travels as the action's argument. If the
        // change is not carried out, the next frame draws the old position again from the view.
        bool on = view.automatic;
        if (toggle_switch(on, "Auto update").changed) choice = {SettingsAction::SetAutoUpdate, on};
    });
}

// ---- Appearance, Desktop, Artwork ----

const std::array<MenuEntryRow, 5> MENU_ENTRY_ROWS{{
    {"Start Velmoria from your desktop's application menu", "Add", SettingsAction::AddMenuEntry},
    {"Velmoria is in your desktop's application menu", "Remove", SettingsAction::RemoveMenuEntry},
    {"The menu starts another copy of Velmoria", "Use This Copy", SettingsAction::AddMenuEntry},
    {"Start Velmoria from your desktop's application menu", "Add", SettingsAction::AddMenuEntry},
    {"The menu starts another copy of Velmoria", "Use This Copy", SettingsAction::AddMenuEntry},
}};

namespace {

// The centre of the toolkit's slider handle at fraction t of a slider's range.
float slider_handle_x(ImVec2 min, ImVec2 max, float t) {
    const float grab = ImGui::GetStyle().GrabMinSize, pad = 2;
    // Repeats the layout of SliderFloat, where the handle's centre stays half a handle plus 2
    // pixels away from either end. For a rail from x = 100 to 280 and a handle 12 wide, t = 0
    // gives 108 and t = 1 gives 108 + 164 = 272.
    return min.x + pad + grab / 2 + t * (max.x - min.x - 2 * pad - grab);
}

}  // namespace

Response cover_size_slider(float width, float& zoom, float min, float max) {
    const ThemePalette& p = current_palette();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    // Corrects the caller's value before drawing, which keeps the fraction t within 0 to 1. This
    // correction is not reported as a change. min must not be greater than max.
    zoom = std::clamp(zoom, min, max);
    // The rail and its fill go below the toolkit's handle.
    ImDrawListSplitter splitter;
    // The rail needs the item's rectangle, which is known only after the slider has been
    // submitted. The handle is therefore drawn first into channel 1 and the rail later into
    // channel 0, and Merge puts them in the right order.
    splitter.Split(dl, 2);
    splitter.SetCurrentChannel(dl, 1);
    // The slider's own frame is made transparent in all three states, since it shares the upper
    // channel with the handle and would cover the rail.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    ImGui::SetNextItemWidth(width);
    bool changed = ImGui::SliderFloat("##cover_size", &zoom, min, max, "", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleColor(3);
    Response r;
    // The id is needed by slider_keys. That call stands first in the || so that it runs even when
    // the mouse has already changed the value this frame.
    r.id = ImGui::GetItemID();
    // Twenty steps from one end to the other.
    changed = slider_keys(r.id, zoom, min, max, (max - min) / 20) || changed;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.visible = ImGui::IsItemVisible();
    r.hovered = ImGui::IsItemHovered();
    r.held = ImGui::IsItemActive();
    r.changed = changed;
    splitter.SetCurrentChannel(dl, 0);
    // A range of zero width puts the handle at the left end instead of dividing by zero.
    const float t = max > min ? (zoom - min) / (max - min) : 0;
    const float cy = (r.min.y + r.max.y) / 2, half = 3;
    const float handle_x = slider_handle_x(r.min, r.max, t);
    dl->AddRectFilled(ImVec2(r.min.x, cy - half), ImVec2(r.max.x, cy + half), im_color(p.border), half);
    // The fill stops at the handle's centre, so its rounded end is hidden beneath the handle.
    dl->AddRectFilled(ImVec2(r.min.x, cy - half), ImVec2(handle_x, cy + half), im_color(p.text), half);
    splitter.Merge(dl);
    // Recorded with a general role first; the node just added is then turned into a slider
    // carrying its value and range.
    access_record(AccessRole::Other, "Cover size", std::nullopt, r.min, r.max, r.id);
    if (AccessNode* node = access_last()) {
        node->kind = AccessKind::Slider;
        node->value = AccessValue{zoom, min, max};
    }
    return r;
}

// The zoom follows the slider in every frame, but SaveCoverSize is requested only when a change is
// complete: at once for a key step or a press on the rail, and on release for a drag.
void appearance_section(float& zoom, SettingsChoice& choice) {
    settings_row("Cover size", "Size of the covers in the collection", [&] {
        // Where the handle was before this frame's input, to tell a press on the rail
        // (the value jumps there: a click, saved at once) from a press that grabs the handle.
        const float before = std::clamp(zoom, MIN_COLLECTION_ZOOM, MAX_COLLECTION_ZOOM);
        const Response r = cover_size_slider(180, zoom, MIN_COLLECTION_ZOOM, MAX_COLLECTION_ZOOM);
        ImGuiStorage* storage = ImGui::GetStateStorage();
        // The flag has to outlive the frame, so it lives in the window's storage under a key
        // derived from the slider's id.
        const ImGuiID unsaved = ImHashStr("unsaved", 0, r.id);
        const bool by_mouse = r.held && GImGui->ActiveIdSource == ImGuiInputSource_Mouse;
        bool save = false;
        // True only in the first frame of a press. This query and IsItemDeactivated below refer to
        // the last submitted item, so no widget may be added between the slider and these tests.
        if (by_mouse && ImGui::IsItemActivated()) {
            // The press is compared with the handle's old position, because the slider may already
            // have moved it under the pointer. With a handle 12 wide the tolerance is 12 / 2 + 1 =
            // 7 pixels: for a centre at 190, a press at 197 grabs the handle and one at 198 hits
            // the rail.
            const float t = (before - MIN_COLLECTION_ZOOM) / (MAX_COLLECTION_ZOOM - MIN_COLLECTION_ZOOM);
            const bool on_handle = std::abs(ImGui::GetIO().MousePos.x - slider_handle_x(r.min, r.max, t)) <=
                                   ImGui::GetStyle().GrabMinSize / 2 + 1;
            save = r.changed && !on_handle;
            if (r.changed && on_handle) storage->SetBool(unsaved, true);
        } else if (by_mouse) {
            // A drag saves nothing until it ends.
            if (r.changed) storage->SetBool(unsaved, true);
        } else if (r.changed) {
            save = true;  // keyboard steps
        } else if (ImGui::IsItemDeactivated() && storage->GetBool(unsaved, false)) {
            // The release saves only if the drag moved the value, so clicking the handle without
            // moving it requests nothing.
            save = true;
        }
        // Must follow the test above, which still needs the flag in the frame of the release.
        // Dragging on after a rail press sets it again, and that later change is saved on release.
        if (save || !r.held) storage->SetBool(unsaved, false);
        if (save) choice = {SettingsAction::SaveCoverSize, false};
    });
}

void desktop_section(MenuEntryState state, SettingsChoice& choice) {
    // The state's numeric value is the row index, so MENU_ENTRY_ROWS must stay in the order of
    // MenuEntryState. A value beyond the table draws no row.
    const size_t index = size_t(state);
    if (index >= MENU_ENTRY_ROWS.size()) return;
    const MenuEntryRow& row = MENU_ENTRY_ROWS[index];
    settings_row("Application menu", row.description,
                 [&] { set_if(choice, secondary_button(row.button).clicked, row.action); });
}

void artwork_section(bool opt_in, SettingsChoice& choice) {
    settings_row("Download cover art", ARTWORK_DESCRIPTION, [&] {
        bool on = opt_in;
        if (toggle_switch(on, "Download cover art").changed) choice = {SettingsAction::SetCoverArt, on};
    });
}

// ---- Library ----

void library_section(SettingsChoice& choice) {
    settings_row("Data folder", "Your collection, covers and resume points",
                 [&] { set_if(choice, secondary_button("Open").clicked, SettingsAction::OpenDataFolder); });
    settings_divider();
    settings_row("Import folder", "Files you put here show up at the bottom of the window",
                 [&] { set_if(choice, secondary_button("Open").clicked, SettingsAction::OpenImportFolder); });
    settings_divider();
    // The button deletes nothing itself: apply_settings_action closes the window, asks
    // check_can_clear_library and only then requests the removal.
    settings_row("Remove all games", "Clear the library, game copies and saves. Originals stay in place.",
                 [&] { set_if(choice, secondary_button("Remove all\u2026").clicked, SettingsAction::RemoveAll); });
}

// ---- Systems ----

CoreRowText core_row_text(const cores::InstalledCore& core, const cores::CoreCatalog& catalog) {
    // The result points into the catalog passed in, so that catalog must outlive it.
    CoreRowText out;
    for (const cores::CoreEntry& entry : catalog.cores)
        if (entry.core == core.name) {
            out.catalog_entry = &entry;
            break;
        }
    // A core the catalog does not list is shown under its own name.
    out.title = out.catalog_entry ? out.catalog_entry->name : core.name;
    std::string systems;
    for (const rom_manager::SystemInfo& info : rom_manager::SYSTEMS) {
        // A system counts whether the core is its main one or one of its alternatives.
        const bool plays = info.core == core.name ||
                           std::find(info.alt_cores.begin(), info.alt_cores.end(), core.name) != info.alt_cores.end();
        if (!plays) continue;
        if (!systems.empty()) systems += ", ";
        systems += info.name;
    }
    const std::string_view badge = core.user_supplied ? "User-supplied" : "Installed by Velmoria";
    out.description = systems.empty() ? std::string(badge) : systems + " \u00B7 " + std::string(badge);
    return out;
}

void show_cores_and_bios_settings(std::span<const cores::InstalledCore> core_files, SettingsChoice& choice,
                                  const cores::CoreCatalog& catalog) {
    const ThemePalette& p = current_palette();
    for (const cores::InstalledCore& core : core_files) {
        const CoreRowText text = core_row_text(core, catalog);
        const ImU32 color = im_color(core.user_supplied ? p.accent : p.text_muted);
        // Stays empty for a core that is user-supplied or not in the catalog, and the row then has
        // no links. A user-supplied core gets none even if its name matches a catalog entry.
        std::function<void()> links;
        if (text.catalog_entry && !core.user_supplied) {
            const cores::CoreEntry* entry = text.catalog_entry;
            links = [entry, &catalog] {
                hyperlink(entry->license, entry->license_url, 13);
                ImGui::SameLine();
                hyperlink("Source", cores::core_mirror_url(entry->source_archive.file, catalog), 13);
            };
        }
        // Rows repeat labels such as "Source", so the core's name is pushed to keep their widget
        // ids apart.
        ImGui::PushID(core.name.c_str());
        settings_row(text.title, text.description, links, color);
        ImGui::PopID();
        settings_divider();
    }
    if (core_files.empty()) {
        settings_row("No cores installed yet", "A system's core is installed when you first need it");
        settings_divider();
    }
    settings_row("Cores folder", "Cores you add here yourself are marked user-supplied",
                 [&] { set_if(choice, secondary_button("Open").clicked, SettingsAction::OpenCoresFolder); });
    settings_divider();
    settings_row("BIOS folder", "Velmoria never includes BIOS files",
                 [&] { set_if(choice, secondary_button("Open").clicked, SettingsAction::OpenBiosFolder); });
}

// ---- Controls ----

void controls_section(const std::array<std::optional<std::string>, 4>& pad_names) {
    settings_row("Control mapping", "Pause a game and choose Map controls to customize each player.");
    for (size_t k = 0; k < pad_names.size(); ++k) {
        // An empty slot is skipped without renumbering: pads in slots 0 and 2 appear as Player 1
        // and Player 3. A pad that is present but has an empty name gets a row with the title
        // alone.
        if (!pad_names[k]) continue;
        settings_divider();
        const std::string title = "Player " + std::to_string(k + 1);
        if (pad_names[k]->empty()) settings_row(title, std::nullopt);
        else settings_row(title, *pad_names[k]);
    }
}

// ---- About ----

void about_section(SettingsChoice& choice) {
    settings_row("Velmoria Beta", about_version_text(),
                 [&] { set_if(choice, secondary_button("About").clicked, SettingsAction::OpenAbout); });
    settings_divider();
    settings_row("Report a problem", "An e-mail with your version and cores, for you to send",
                 [&] { set_if(choice, secondary_button("Write E-mail").clicked, SettingsAction::WriteEmail); });
}

}  // namespace velmoria::ui
