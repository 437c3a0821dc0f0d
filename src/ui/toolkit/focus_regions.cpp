/*
 * Records which focusable widgets each part of a window drew and puts the toolkit's keyboard focus
 * on one of them. A FocusRegionScope remembers the accessibility node count when it opens and,
 * when it closes, turns the nodes added since into stops for its part. Records are kept per ImGui
 * context and stamped with the frame, so old ones are ignored or replaced without a separate
 * clean-up.
 */
#include "ui/toolkit/focus_regions.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"

namespace velmoria::ui {

namespace {

struct RegionFrame {
    int frame = -1;
    std::vector<FocusStop> stops;
    ImGuiID pressed = 0;
};

using Regions = std::map<uint8_t, RegionFrame>;

// Frame counts and widget ids belong to a context, so each context gets its own map and two
// windows cannot mix their parts.
Regions& regions() {
    static std::unordered_map<ImGuiContext*, Regions> by_context;
    return by_context[ImGui::GetCurrentContext()];
}

// The part's record when it is of this frame or the one before.
const RegionFrame* latest(uint8_t region) {
    if (!ImGui::GetCurrentContext()) return nullptr;
    const Regions& all = regions();
    const auto it = all.find(region);
    // At frame 10 a record of frame 9 or 10 counts and one of frame 8 does not, so callers get an
    // answer before the part is drawn again.
    if (it == all.end() || it->second.frame < ImGui::GetFrameCount() - 1) return nullptr;
    return &it->second;
}

struct UnseenFrame {
    int frame = -1;
    std::vector<UnseenStop> stops;
};

UnseenFrame& unseen() {
    static std::unordered_map<ImGuiContext*, UnseenFrame> by_context;
    UnseenFrame& f = by_context[ImGui::GetCurrentContext()];
    // The first access in a new frame drops the old list, even when that access only reads it.
    if (f.frame != ImGui::GetFrameCount()) f = UnseenFrame{ImGui::GetFrameCount(), {}};
    return f;
}

}  // namespace

void note_unseen_stop(ImGuiID id, ImVec2 min, ImVec2 max) {
    if (!ImGui::GetCurrentContext() || id == 0) return;
    // The node count taken now tells where this stop falls among the widgets that were drawn.
    unseen().stops.push_back(UnseenStop{access_frame_node_count(), FocusStop{id, GImGui->CurrentWindow, min, max, false}});
}

const std::vector<UnseenStop>& unseen_stops() {
    static const std::vector<UnseenStop> none;
    return ImGui::GetCurrentContext() ? unseen().stops : none;
}

FocusRegionScope::FocusRegionScope(uint8_t region) : region_(region), first_(access_frame_node_count()) {}

FocusRegionScope::~FocusRegionScope() {
    if (!ImGui::GetCurrentContext()) return;
    RegionFrame& r = regions()[region_];
    const int frame = ImGui::GetFrameCount();
    // Only the first piece of a part in a frame resets the record; later pieces add to it, and the
    // whole list is sorted again each time.
    if (r.frame != frame) r = RegionFrame{frame, {}, 0};
    const ImGuiContext& g = *GImGui;
    const std::vector<AccessNode>& nodes = access_nodes();
    for (size_t i = first_; i < nodes.size(); ++i) {
        const AccessNode& n = nodes[i];
        if (!access_tab_stop(n)) continue;
        r.stops.push_back(FocusStop{n.id, n.window, n.min, n.max, n.role == AccessRole::TextField});
        if (g.ActiveId == n.id && g.ActiveIdIsJustActivated) r.pressed = n.id;
    }
    sort_reading_order(r.stops);
}

std::vector<FocusStop> focus_region_stops(uint8_t region) {
    const RegionFrame* r = latest(region);
    return r ? r->stops : std::vector<FocusStop>{};
}

ImGuiID focus_region_pressed(uint8_t region) {
    const RegionFrame* r = latest(region);
    return r ? r->pressed : 0;
}

void sort_reading_order(std::vector<FocusStop>& stops) {
    std::stable_sort(stops.begin(), stops.end(), [](const FocusStop& a, const FocusStop& b) { return a.min.y < b.min.y; });
    // A widget that starts above the bottom of the row's first one is on that row.
    for (size_t row = 0; row < stops.size();) {
        // A row is measured by its first widget alone: if that spans y 0 to 30, a widget starting
        // at 28 joins the row and one starting at 30 begins the next.
        size_t end = row + 1;
        while (end < stops.size() && stops[end].min.y < stops[row].max.y) ++end;
        std::stable_sort(stops.begin() + std::ptrdiff_t(row), stops.begin() + std::ptrdiff_t(end),
                         [](const FocusStop& a, const FocusStop& b) { return a.min.x < b.min.x; });
        row = end;
    }
}

void set_key_focus(const FocusStop& stop, bool shown, bool moved) {
    if (!ImGui::GetCurrentContext() || stop.id == 0 || !stop.window) return;
    ImGuiContext& g = *GImGui;
    if (moved && g.ActiveId != 0 && g.ActiveId != stop.id) ImGui::ClearActiveID();
    if (g.NavId != stop.id || g.NavWindow != stop.window) ImGui::SetFocusID(stop.id, stop.window);
    // Set after SetFocusID, which can change the highlight flag itself.
    g.NavDisableHighlight = !shown;
    // The pointer's hover waits for the pointer to move, only when the keys moved the focus:
    // kept every frame, it would leave nothing under the pointer to click.
    if (shown && moved) g.NavDisableMouseHover = true;
}

void hide_key_focus() {
    if (ImGui::GetCurrentContext()) GImGui->NavDisableHighlight = true;
}

bool key_focus_shown(ImGuiID id) {
    if (!ImGui::GetCurrentContext()) return false;
    const ImGuiContext& g = *GImGui;
    return id != 0 && g.NavId == id && !g.NavDisableHighlight;
}

}  // namespace velmoria::ui
