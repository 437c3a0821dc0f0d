/*
 * Turns the filtered index list into positioned game cards, laying out little more than the rows
 * in view. show_collection is the entry: it fixes the column count and card width, takes the
 * pending scroll request, draws the header and chips, then opens the scroll area for
 * show_grid_or_empty. That function slices the list into rows for grid_row, or shows the empty
 * state. Slicing and placing share one geometry, so a card's grid index matches its place in the
 * list. Clicks come out as appended actions, while the scroll request and the search text are
 * changed in place.
 */
#include "ui/library/grid.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "common/text.hpp"
#include "rom_manager/library_view.hpp"
#include "rom_manager/title.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/library/collection_header.hpp"
#include "ui/toolkit/screen_text.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

constexpr float EMPTY_TEXT_SIZE = 14;
// Room for the focus ring outside a card: its gap, its own width and one spare pixel.
// show_collection widens the clip rectangle by this much.
constexpr float CLIP_MARGIN = CARD_FOCUS_RING_GAP + FOCUS_RING_WIDTH + 1;

// Converting a negative or NaN double to uint64_t is undefined, so such values are turned into 0
// before the cast.
uint64_t whole_columns(double value) {
    if (!(value > 0)) return 0;  // negative or not a number
    return uint64_t(std::floor(value));
}

}  // namespace

GridGeometry grid_geometry(float card_area_width, float collection_zoom) {
    GridGeometry g;
    // std::clamp would pass NaN through, so it is caught first.
    g.zoom = std::isnan(collection_zoom) ? MIN_ZOOM : std::clamp(collection_zoom, MIN_ZOOM, MAX_ZOOM);
    const double width = card_area_width;
    // n cards need n widths but only n - 1 gaps, so one gap is added to the width before dividing.
    // At zoom 1 a width of 1000 gives 1020 / 220 = 4.6, so 4 columns.
    g.columns = std::max<uint64_t>(whole_columns((width + GRID_GAP) / (CARD_NOMINAL_WIDTH * g.zoom + GRID_GAP)), 1);
    // The leftover width is shared among the cards, in whole pixels: (1000 - 3 * 20) / 4 = 235. A
    // width too small, negative or NaN ends as one column of width 1.
    const double card = std::floor((width - double(g.columns - 1) * GRID_GAP) / double(g.columns));
    g.card_width = card >= 1 ? float(card) : 1.0f;
    return g;
}

std::vector<System> present_systems(const rom_manager::Library& library) {
    return rom_manager::present_systems(library);
}

bool chips_fit_beside_header(size_t systems, float available_width) {
    // Three systems need (3 + 2) * 76 + 330 = 710. With no systems the answer is false, and
    // show_collection then draws no separate chip row either.
    return systems > 0 && available_width >= float(systems + 2) * CHIP_PLACE + HEADER_RESERVE;
}

ScrollTarget take_scroll_target(LibraryFocus& focus) {
    const bool requested = focus.scroll_request;
    // Cleared even when the dock has the focus, so an old request cannot scroll the grid later.
    focus.scroll_request = false;
    return ScrollTarget{requested && focus.area == FocusArea::Grid, focus.grid_index};
}

bool filter_active(const LibraryFilter& filter) {
    return filter.favorites_only || filter.system_filter.has_value() ||
           !rom_manager::trim_unicode_ws(filter.search_text).empty();
}

std::string empty_state_text(const LibraryFilter& filter) {
    const std::string q = ascii_lower(rom_manager::trim_unicode_ws(filter.search_text));
    if (filter.favorites_only) {
        if (filter.system_filter || !q.empty()) return "No games match the current filters.";
        return "No favorites yet. Mark a game with \xE2\x99\xA5 in the dock below.";
    }
    // The caller has checked filter_active, so with neither favourites nor a system set, the
    // search text is what hides the games and q is not empty.
    if (!filter.system_filter) return "No games match \"" + q + "\".";
    const std::string system(rom_manager::system_display_name(*filter.system_filter));
    if (!q.empty()) return "No " + system + " games match \"" + q + "\".";
    return "No " + system + " games in your collection.";
}

void grid_row(const CollectionInput& in, std::span<const size_t> row, uint64_t row_number,
              const GridGeometry& geometry, ScrollTarget target, std::vector<LibraryAction>& actions) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    for (size_t i = 0; i < row.size(); ++i) {
        // The position in the filtered list, not the one in library.roms, which is row[i]. With 4
        // columns, the second card of row 2 has index 9.
        const uint64_t index = row_number * geometry.columns + i;
        ImGui::SetCursorScreenPos(ImVec2(start.x + float(i) * (geometry.card_width + GRID_GAP), start.y));
        game_card(GameCardInput{in.library, in.library.roms[row[i]], index, geometry.card_width, in.sources,
                                in.focused_id,
                                // While another part of the window has the keys, no card holds them.
                                in.focus.region == FocusRegion::Library ? in.focus.area : FocusArea::DockPrimary,
                                in.focus.grid_index,
                                target.set && target.grid_index == index,
                                in.focus.keyboard && in.focus.area == FocusArea::Grid && in.focus.grid_index == index,
                                in.indices.size()},
                  actions);
    }
}

void show_grid_or_empty(const CollectionInput& in, const GridGeometry& geometry, ScrollTarget target,
                        std::vector<LibraryAction>& actions) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    if (in.indices.empty()) {
        if (!filter_active(in.filter)) return;
        const std::string line = empty_state_text(in.filter);
        const MeasuredText text = measure_text(std::nullopt, EMPTY_TEXT_SIZE, line);
        draw_label(ImVec2(top.x, top.y + 28), text, current_palette().text_muted);
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 28 + text.extent.y + 10));
        if (secondary_button("Clear filters").clicked) {
            actions.push_back(LibraryAction::set_system_filter(ALL_SYSTEMS));
            // This action is a toggle, so it is sent only while the filter is on; otherwise it
            // would switch it on.
            if (in.filter.favorites_only) actions.push_back(LibraryAction::plain(LibraryActionKind::ToggleFavoritesOnly));
            // Tests the raw text, so a search of white space alone is emptied too.
            if (!in.search_text.empty()) {
                in.search_text.clear();
                actions.push_back(LibraryAction::plain(LibraryActionKind::Refresh));
            }
        }
        return;
    }
    const float row_step = card_height(geometry.card_width) + GRID_GAP;
    const size_t c = size_t(geometry.columns);
    // The list is announced with the scroll area's plain bounds; the ClipRect read below includes
    // the margin pushed by show_collection.
    const ImRect area = ImGui::GetCurrentWindow()->InnerClipRect;
    access_list("Games", area.Min, area.Max, ImGui::GetID("collection_list"));
    const uint64_t rows = (in.indices.size() + c - 1) / c;
    // Only rows that reach into the clip rectangle (one more on each side against
    // rounding) and the row a scroll request asks for are laid out.
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    const float first_top = top.y + GRID_GAP;
    const auto row_at = [&](float y) {
        const float r = std::floor((y - first_top) / row_step);
        return r <= 0 ? uint64_t(0) : std::min<uint64_t>(uint64_t(r), rows);
    };
    // `first` is inclusive and `last` exclusive. With a row step of 379.75, a clip from 800 to
    // 1400 below first_top touches rows 2 and 3, so first = 1 and last = 5, and rows 1 to 4 are
    // drawn.
    const uint64_t first = row_at(clip.Min.y) > 0 ? row_at(clip.Min.y) - 1 : 0;
    const uint64_t last = std::min<uint64_t>(row_at(clip.Max.y) + 2, rows);
    const auto draw_row = [&](uint64_t r) {
        const size_t from = size_t(r) * c;
        ImGui::SetCursorScreenPos(ImVec2(top.x, first_top + float(r) * row_step));
        grid_row(in, in.indices.subspan(from, std::min(c, in.indices.size() - from)), r, geometry, target, actions);
    };
    // `rows` stands for no target, as it fails both tests below. A target outside the drawn range
    // gets its row laid out as well, so that its card exists to receive scroll_to; one inside is
    // not drawn twice.
    const uint64_t target_row = target.set ? target.grid_index / c : rows;
    if (target_row < first) draw_row(target_row);
    for (uint64_t r = first; r < last; ++r) draw_row(r);
    if (target_row >= last && target_row < rows) draw_row(target_row);
    // The gap after the last row belongs to the content, so the last row scrolls clear.
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + GRID_GAP + float(rows) * row_step - GRID_GAP));
    // Skipped rows submit no items, so this one at the very end is what gives the scroll area its
    // full height.
    ImGui::Dummy(ImVec2(width, GRID_GAP));
}

uint64_t show_collection(const CollectionInput& in, std::vector<LibraryAction>& actions) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The scroll bar is always shown, so its width can be taken off before the child window
    // exists, and the columns do not change with the number of rows.
    const GridGeometry geometry = grid_geometry(avail.x - ImGui::GetStyle().ScrollbarSize, in.collection_zoom);
    const ScrollTarget target = take_scroll_target(in.focus);
    std::vector<System> own;
    if (!in.present_systems) own = ui::present_systems(in.library);
    const std::vector<System>& systems = in.present_systems ? *in.present_systems : own;
    const bool fit = chips_fit_beside_header(systems.size(), avail.x);

    const HeaderInput header{in.indices.size(), in.library.roms.size(), in.filter, systems, fit, in.search_text,
                             in.focus_search_requested};
    collection_header(header, actions);
    float bottom = ImGui::GetItemRectMax().y;
    if (!fit && !systems.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + 4));
        // The group makes GetItemRectMax cover the whole chip row instead of just its last item.
        ImGui::BeginGroup();
        system_chips_row(header, actions);
        ImGui::EndGroup();
        bottom = ImGui::GetItemRectMax().y;
    }
    const float top = bottom + 8;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // BeginChild reads a zero or negative height as relative to the remaining space, hence the
    // minimum of 1.
    const bool open = ImGui::BeginChild("collection_scroll", ImVec2(avail.x, std::max(origin.y + avail.y - top, 1.0f)),
                                        false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PopStyleVar();
    if (open) {
        // Content may paint a little past the area's edges, so the focus outline of a
        // card in the first column or row is not cut off.
        const ImGuiWindow* area = ImGui::GetCurrentWindow();
        // The final false replaces the current clip rectangle; intersecting with it would cut the
        // margin off again.
        ImGui::PushClipRect(ImVec2(area->InnerClipRect.Min.x - CLIP_MARGIN, area->InnerClipRect.Min.y - CLIP_MARGIN),
                            ImVec2(area->InnerClipRect.Max.x + CLIP_MARGIN, area->InnerClipRect.Max.y + CLIP_MARGIN),
                            false);
        show_grid_or_empty(in, geometry, target, actions);
        ImGui::PopClipRect();
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    return geometry.columns;
}

}  // namespace velmoria::ui
