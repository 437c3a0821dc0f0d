/*
 * Runs the library panel for one frame: it reconciles the focus with the filtered list, draws the
 * collection and the dock below it, and gathers their actions. LibraryFocus is the state shared by
 * these steps, and their order matters. The focus is synced before the grid is drawn, so the grid
 * shows the corrected position and takes the scroll request at once. It is settled again before
 * the dock is drawn, when the column and button counts are known. An empty library shows the
 * onboarding instead, and a list emptied by filters has no dock.
 */
#include "ui/library/library.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "cores/choice.hpp"
#include "ui/library/dock.hpp"
#include "ui/library/grid.hpp"
#include "ui/library/onboarding.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

namespace {

// The area rule; returns whether the grid has the focus.
bool settle_area(LibraryFocus& focus, uint64_t old_count, uint64_t n) {
    switch (focus.area) {
        case FocusArea::DockPrimary:
            // The first games to appear after an empty list pull the focus from the dock to the
            // grid. A caller passing the same value for both counts rules this move out.
            if (old_count == 0 && n > 0) {
                focus.area = FocusArea::Grid;
                focus.grid_index = 0;
                focus.selected = 0;
                return true;
            }
            return false;
        case FocusArea::DockSecondary:
            // Fewer buttons than before can leave dock_index past the end; with 3 buttons, index 3
            // falls back to the primary place.
            if (focus.dock_index >= focus.dock_button_count) focus.area = FocusArea::DockPrimary;
            return false;
        case FocusArea::Grid:
            // Must come before the clamp, because n - 1 would wrap around for an unsigned zero.
            if (n == 0) {
                focus.area = FocusArea::DockPrimary;
                return false;
            }
            focus.grid_index = std::min(focus.grid_index, n - 1);
            focus.selected = focus.grid_index;
            return true;
    }
    return false;
}

// Nothing to focus: the dock's primary place, no buttons.
void focus_nothing(LibraryFocus& focus, uint64_t columns) {
    // A zero count together with the DockPrimary area is what lets settle_area move to the grid
    // once games are listed again.
    focus.count = 0;
    focus.selected = 0;
    focus.columns = std::max<uint64_t>(columns, 1);
    focus.dock_button_count = 0;
    focus.area = FocusArea::DockPrimary;
}

// `at`: where the remembered game is in the list, if it passes.
const RomEntry* sync_focus_at(std::span<const RomEntry> roms, std::span<const size_t> indices,
                              std::optional<size_t> at, LibraryFocus& focus) {
    const uint64_t n = indices.size();
    focus.columns = std::max<uint64_t>(focus.columns, 1);
    focus.selected = n == 0 ? 0 : std::min(focus.selected, n - 1);
    // Read before the new count overwrites it, since settle_area needs both to notice a list that
    // was empty.
    const uint64_t old_count = focus.count;
    focus.count = n;
    const bool grid_focus = settle_area(focus, old_count, n);
    if (n == 0) return nullptr;

    // A game that was filtered out, or none remembered, falls back to the first in the list.
    const uint64_t p = at.value_or(0);
    focus.selected = p;
    // The remembered game wins over the grid position. If sorting moves it from place 2 to place
    // 7, grid_index follows to 7 and a scroll is requested. While the dock has the focus, only
    // `selected` follows and nothing scrolls.
    if (grid_focus && focus.grid_index != p) {
        focus.area = FocusArea::Grid;
        focus.grid_index = p;
        focus.scroll_request = true;
    }
    return &roms[indices[p]];
}

}  // namespace

// Codes 0 and 1 both launch the game, 4 and 6 open folders without using game_id, and a code above
// 6 yields no action.
std::optional<LibraryAction> dock_library_action(uint8_t dock_action, const std::string& game_id) {
    switch (dock_action) {
        case 0:
        case 1: return LibraryAction::launch(game_id);
        case 2: return LibraryAction::with_game(LibraryActionKind::ToggleFavorite, game_id);
        case 3: return LibraryAction::edit(game_id);
        case 4: return LibraryAction::plain(LibraryActionKind::OpenBiosFolder);
        case 5: return LibraryAction::with_game(LibraryActionKind::InstallSupport, game_id);
        case 6: return LibraryAction::plain(LibraryActionKind::OpenCoresFolder);
        default: return std::nullopt;
    }
}

// Finds the remembered game by a linear search for its id, then applies the same rules as the
// panel, which gets the position from its LibraryView instead. Returns null when the list is
// empty.
const RomEntry* sync_library_focus(std::span<const RomEntry> roms, std::span<const size_t> indices,
                                   const std::optional<std::string>& focused_id, LibraryFocus& focus) {
    std::optional<size_t> at;
    if (focused_id)
        for (uint64_t i = 0; i < indices.size(); ++i)
            if (roms[indices[i]].id == *focused_id) {
                at = i;
                break;
            }
    return sync_focus_at(roms, indices, at, focus);
}

float collection_region_height(float panel_height, bool has_games) {
    const float dock = has_games ? DOCK_HEIGHT + 2 * DOCK_MARGIN_Y : 0;
    // Without games the dock's height goes to the collection, though DOCK_GAP is still taken off.
    // In a short panel the minimum wins, and the dock moves down with it because it is placed from
    // this height.
    return std::max(panel_height - DOCK_GAP - dock, MIN_COLLECTION_HEIGHT);
}

void show_library_panel(const LibraryPanelView& view, std::vector<LibraryAction>& actions) {
    if (!view.legal_acknowledged) return;
    const LibraryFilter filter{view.search_text, view.favorites_only, view.system_filter};
    LibraryFocus& focus = view.focus;
    // Holds the collection's actions and then the dock's; both exits below append it to `actions`.
    std::vector<LibraryAction> frame;
    // A click hands the focus back to the pointer: the ring shows again at the next key.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        focus.keyboard = false;

    if (view.library.roms.empty()) {
        focus_nothing(focus, 1);
        std::optional<LibraryAction> slot;
        show_onboarding(view.files_hovering, slot);
        if (slot) actions.push_back(*slot);
        return;
    }

    // The fallback view lasts for this call alone, so its work is repeated each frame; a view
    // passed in by the caller outlives the frame.
    rom_manager::LibraryView own;
    rom_manager::LibraryView& list = view.library_view ? *view.library_view : own;
    const std::vector<size_t>& indices = list.indices(view.library, view.library_generation, filter);
    // Must be a position within `indices`, because sync_focus_at uses it to index that list.
    const std::optional<size_t> at =
        view.focused_id ? list.position_of(view.library, *view.focused_id) : std::nullopt;
    const RomEntry* game = sync_focus_at(view.library.roms, indices, at, focus);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Depends on the filtered list, not the whole library: the dock needs a game that passes the
    // filters.
    const float height = collection_region_height(avail.y, !indices.empty());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("collection_region", ImVec2(avail.x, height), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    const uint64_t columns = show_collection(CollectionInput{view.library, indices, view.sources, view.focused_id,
                                                             focus, view.collection_zoom, filter, view.search_text,
                                                             view.focus_search_requested, &list.present_systems()},
                                             frame);
    ImGui::EndChild();

    // Null exactly when no game passes the filters. The collected actions must still go out here,
    // as "Clear filters" is among them.
    if (!game) {
        focus_nothing(focus, columns);
        actions.insert(actions.end(), frame.begin(), frame.end());
        return;
    }

    const DockHooks dock = view.dock.show ? view.dock : dock_hooks();
    const GameReadiness readiness = view.sources.readiness(view.library.bios_files, *game);
    const uint8_t buttons = dock.focus_button_count ? dock.focus_button_count(readiness) : 0;
    focus.columns = std::max<uint64_t>(columns, 1);
    focus.count = indices.size();
    focus.dock_button_count = buttons;
    // The count is at least 1 here because a game was found, so the subtraction cannot wrap.
    focus.selected = std::min(focus.selected, focus.count - 1);
    // Repeated because dock_button_count is now this frame's value; the first pass had the one
    // left from earlier. Equal counts keep the jump from dock to grid from happening here.
    settle_area(focus, focus.count, focus.count);

    DockInstallState install;
    // Progress is shown only if the running install is for this game's system and the game still
    // needs support. The build lookup comes last, so it is skipped for other games.
    if (view.core_install && readiness == GameReadiness::NeedsSupport && view.core_install->system == game->system) {
        const bool has_build = view.has_core_build ? view.has_core_build(*game)
                                                   : cores::find_core_build(*game).has_value();
        if (has_build) install = DockInstallState{true, view.core_install->fraction()};
    }

    // The dock frame, then its content in a region of its own.
    const ThemePalette& p = current_palette();
    const ImVec2 dock_min(origin.x, origin.y + height + DOCK_GAP);
    const ImVec2 dock_max(origin.x + avail.x, dock_min.y + DOCK_HEIGHT + 2 * DOCK_MARGIN_Y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(dock_min, dock_max, im_color(p.surface), DOCK_ROUNDING);
    dl->AddRect(ImVec2(dock_min.x + 0.5f, dock_min.y + 0.5f), ImVec2(dock_max.x - 0.5f, dock_max.y - 0.5f),
                im_color(p.border), DOCK_ROUNDING, 0, 1);
    ImGui::SetCursorScreenPos(ImVec2(dock_min.x + DOCK_MARGIN_X, dock_min.y + DOCK_MARGIN_Y));
    uint8_t dock_action = DOCK_NONE;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The width is kept at 1 or more because BeginChild treats zero and negative sizes as relative
    // to the space left.
    ImGui::BeginChild("dock", ImVec2(std::max(avail.x - 2 * DOCK_MARGIN_X, 1.0f), DOCK_HEIGHT), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    dock_action = dock.show(DockInput{*game, install, readiness, focus, view.library});
    ImGui::EndChild();
    if (auto action = dock_library_action(dock_action, game->id)) frame.push_back(*action);
    actions.insert(actions.end(), frame.begin(), frame.end());
}

}  // namespace velmoria::ui
