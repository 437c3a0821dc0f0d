#pragma once
// The welcome screen of an empty collection: three sample system tiles, a heading, the
// invitation to drop files, the two ways to add games and their shortcuts. Files
// dropped on the window are imported elsewhere; this screen only outlines the tiles
// while files are dragged over the window.
#include <array>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "ui/toolkit/colors.hpp"
#include "ui/library/library_action.hpp"
#include "ui/library/placeholder_art.hpp"

namespace velmoria::ui {

struct OnboardingTile {
    float left;  // within the strip
    std::string_view label;
    std::string_view extension;
    Rgba color;
    Sprite pattern;
};

inline constexpr float ONBOARDING_TILE_WIDTH = 128, ONBOARDING_TILE_HEIGHT = 160;
inline constexpr float ONBOARDING_STRIP_WIDTH = 412;
inline constexpr std::array<OnboardingTile, 3> ONBOARDING_TILES{{
    {0, "NES", ".nes", rgb_hex(0xFF6B5E), {0x24, 0x18, 0x7E, 0xDB, 0xFF, 0x24, 0x5A, 0x81}},
    {142, "Game Boy", ".gb", rgb_hex(0x8FD46A), {0x18, 0x3C, 0x7E, 0xDB, 0xFF, 0x5A, 0xA5, 0x42}},
    {284, "Game Boy Color", ".gbc", rgb_hex(0x7FA8FF), {0x81, 0xC3, 0xE7, 0xFF, 0x7E, 0x3C, 0x5A, 0x81}},
}};

inline constexpr std::string_view ONBOARDING_HEADING = "Build your arcade.";
inline constexpr std::string_view ONBOARDING_INVITATION =
    "Drop game files, folders or archives anywhere on this window.";
inline constexpr std::string_view ONBOARDING_SHORTCUTS =
    "Add Games (Ctrl+O)  \xC2\xB7  Open Import Folder (Ctrl+Shift+O)";

// The space above the tiles: 0.14 of the height, kept within 32..120.
float onboarding_top_space(float available_height);

// Draws the screen from the cursor over the rest of the current window; a click puts
// AddGames or OpenImportFolder into the slot.
void show_onboarding(bool files_hovering, std::optional<LibraryAction>& slot);
// The two buttons, centred with the row width remembered under `memory_id` (measured on
// the previous frame); a changed width is remembered and another frame asked for.
// Returns the row's bottom edge.
float onboarding_buttons(float remembered_width, std::optional<LibraryAction>& slot, ImGuiID memory_id);

}  // namespace velmoria::ui
