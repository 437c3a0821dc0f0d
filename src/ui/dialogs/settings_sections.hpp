#pragma once
// The sections of the settings window. Each draws its rows and only writes the choice
// (and, for the slider, the zoom it is bound to).
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cores/catalog.hpp"
#include "cores/installed.hpp"
#include "ui/dialogs/settings_rows.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

// ---- Updates ----
std::string update_status_text(const UpdatesView& view);
std::string update_row_title();
// Laid over a disabled button.
Rgba disabled_veil(const ThemePalette& p);
Response check_for_update_button(bool enabled);
Response restart_to_update_button(bool enabled);
void updates_section(const UpdatesView& view, SettingsChoice& choice);

// ---- Appearance, Desktop, Artwork ----
struct MenuEntryRow {
    std::string_view description;
    std::string_view button;
    SettingsAction action;
};
extern const std::array<MenuEntryRow, 5> MENU_ENTRY_ROWS;
inline constexpr std::string_view ARTWORK_DESCRIPTION =
    "Sends game titles and your IP address to thumbnails.libretro.com and GitHub";

// The slider over `zoom` (clamped to range), rail in the border colour, fill in the text colour.
Response cover_size_slider(float width, float& zoom, float min, float max);
void appearance_section(float& zoom, SettingsChoice& choice);
void desktop_section(MenuEntryState state, SettingsChoice& choice);
void artwork_section(bool opt_in, SettingsChoice& choice);

// ---- Library ----
void library_section(SettingsChoice& choice);

// ---- Systems (cores and BIOS) ----
struct CoreRowText {
    std::string title;
    std::string description;
    const cores::CoreEntry* catalog_entry = nullptr;  // matched by core name
};
CoreRowText core_row_text(const cores::InstalledCore& core, const cores::CoreCatalog& catalog = cores::CORE_CATALOG);
void show_cores_and_bios_settings(std::span<const cores::InstalledCore> core_files, SettingsChoice& choice,
                                  const cores::CoreCatalog& catalog = cores::CORE_CATALOG);
inline void systems_section(std::span<const cores::InstalledCore> core_files, SettingsChoice& choice) {
    show_cores_and_bios_settings(core_files, choice);
}

// ---- Controls ----
void controls_section(const std::array<std::optional<std::string>, 4>& pad_names);

// ---- About ----
void about_section(SettingsChoice& choice);

}  // namespace velmoria::ui
