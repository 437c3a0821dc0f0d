#pragma once
// The collection area: the header, the chips on a row of their own when they do not
// fit beside it, and a scroll area with the grid of game cards or, when the filters
// hide every game, the empty state with "Clear filters".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rom_manager/library_ops.hpp"
#include "rom_manager/library.hpp"
#include "ui/library/focus.hpp"
#include "ui/library/game_card.hpp"
#include "ui/library/library_action.hpp"

namespace velmoria::ui {

using rom_manager::LibraryFilter;
using rom_manager::System;

inline constexpr float GRID_GAP = 20;
inline constexpr float CARD_NOMINAL_WIDTH = 200;
inline constexpr float MIN_ZOOM = 0.5f, MAX_ZOOM = 1.35f;
inline constexpr float CHIP_PLACE = 76, HEADER_RESERVE = 330;

struct GridGeometry {
    float zoom = 1;
    uint64_t columns = 1;
    float card_width = 1;
    friend bool operator==(const GridGeometry&, const GridGeometry&) = default;
};
// From the width the cards may use (the scroll area's less its scroll bar).
GridGeometry grid_geometry(float card_area_width, float collection_zoom);

// Systems with at least one game in the whole collection, in table order; never Unknown.
std::vector<System> present_systems(const rom_manager::Library& library);
// Whether `systems` chips, "All" and "Favorites" fit beside the count and search box.
bool chips_fit_beside_header(size_t systems, float available_width);

struct ScrollTarget {
    bool set = false;
    uint64_t grid_index = 0;
};
// Takes the focus record's scroll request; it only counts while the grid has the focus.
ScrollTarget take_scroll_target(LibraryFocus& focus);

// Whether any filter narrows the list (a search of white space does not).
bool filter_active(const LibraryFilter& filter);
// The empty state's line for the active filters.
std::string empty_state_text(const LibraryFilter& filter);

struct CollectionInput {
    const rom_manager::Library& library;
    std::span<const size_t> indices;  // filtered and sorted positions into library.roms
    CardSources& sources;
    const std::optional<std::string>& focused_id;
    LibraryFocus& focus;  // scroll_request is taken here
    float collection_zoom = 1;
    const LibraryFilter& filter;
    std::string& search_text;         // emptied by "Clear filters"
    bool& focus_search_requested;     // cleared by the search box
    const std::vector<System>* present_systems = nullptr;  // none: found in the library
};

// Draws the area in the rest of the current window; returns the grid's columns.
uint64_t show_collection(const CollectionInput& in, std::vector<LibraryAction>& actions);
// The scroll area's content: the rows of cards, or the empty state.
void show_grid_or_empty(const CollectionInput& in, const GridGeometry& geometry, ScrollTarget target,
                        std::vector<LibraryAction>& actions);
// One row of cards from the cursor.
void grid_row(const CollectionInput& in, std::span<const size_t> row, uint64_t row_number,
              const GridGeometry& geometry, ScrollTarget target, std::vector<LibraryAction>& actions);

}  // namespace velmoria::ui
