#pragma once
// The first row of the collection: how many games show, the filter chips ("All",
// "Favorites", one per system present) and the search box. Clicks come back as
// LibraryAction values; typing edits the search text directly and asks for a Refresh.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/library_ops.hpp"
#include "rom_manager/systems.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/library/library_action.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

using rom_manager::LibraryFilter;
using rom_manager::System;

inline constexpr float HEADER_MIN_HEIGHT = 34;
inline constexpr float CHIP_HEIGHT = 34;
inline constexpr float CHIP_TEXT_SIZE = 14.5f;
inline constexpr float CHIP_SPACING = 16;
inline constexpr float CHIP_SQUARE = 9;
inline constexpr float COUNT_TEXT_SIZE = 13;
inline constexpr float SEARCH_WIDTH = 176;
inline constexpr std::string_view SEARCH_HINT = "Search\xE2\x80\xA6";
inline constexpr std::string_view SEARCH_TOOLTIP = "Search titles (Ctrl+F)";

struct HeaderInput {
    size_t shown = 0;  // games in the filtered list
    size_t total = 0;  // games in the collection
    const LibraryFilter& filter;
    std::span<const System> present_systems;
    bool chips_fit = false;  // the chips share the header row
    std::string& search_text;
    bool& focus_search_requested;
};

// "12 games", "1 favorite", "2 of 40 games".
std::string collection_count_text(size_t shown, size_t total, const LibraryFilter& filter);
// The chip's tooltip: the display name, none where it equals the short name.
std::optional<std::string_view> system_chip_tooltip(System system);

// The header row at the cursor, the full available width wide.
void collection_header(const HeaderInput& in, std::vector<LibraryAction>& actions);
// The chips on a row of their own that wraps onto further lines.
void system_chips_row(const HeaderInput& in, std::vector<LibraryAction>& actions);
// The chips from the cursor; with a wrap edge they continue on a new line before it.
void filter_chips(std::span<const System> present_systems, bool favorites_only, std::optional<System> system_filter,
                  std::vector<LibraryAction>& actions, std::optional<float> wrap_right = std::nullopt);
// One chip at the cursor: no frame, the selection shows in the font and text colour.
Response filter_chip(std::string_view label, bool selected, std::optional<Rgba> color);
// The search box at the right edge of the row [row_min.x, row_right] and, when the
// chips share the row, the count label 6 px to its left.
void search_field(const HeaderInput& in, const std::string& count_text, ImVec2 row_min, float row_right,
                  float row_height, std::vector<LibraryAction>& actions);

}  // namespace velmoria::ui
