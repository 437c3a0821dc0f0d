/*
 * Collects the widgets drawn in a frame as a flat list of nodes, one list per ImGui context.
 * Drawing code records a node right after its widget, then refines that newest node with text,
 * focus or list position. Parents are stored as indices into the same list, so a dialog or list
 * has to be recorded before its children. The first recording call of a new frame drops the
 * previous frame's nodes, while the readers at the end leave the list untouched.
 */
#include "ui/access/accessibility.hpp"

#include <unordered_map>

#include <imgui_internal.h>

#include "common/log.hpp"

namespace velmoria::ui {

namespace {

// The indices stay valid through a frame because nodes are only appended, and all three members
// are reset together.
struct FrameNodes {
    int frame = -1;
    std::vector<AccessNode> nodes;
    std::vector<int> dialogs;  // indices of the dialogs' nodes
    int list = -1;             // index of the last list's node
};

std::unordered_map<ImGuiContext*, FrameNodes>& recorders() {
    static std::unordered_map<ImGuiContext*, FrameNodes> map;
    return map;
}

// Resets lazily when ImGui's frame count has moved on, so even a call that records nothing empties
// the old list. A new entry starts at -1, which no real frame count matches.
FrameNodes& current() {
    FrameNodes& f = recorders()[ImGui::GetCurrentContext()];
    const int frame = ImGui::GetFrameCount();
    if (f.frame != frame) {
        f.frame = frame;
        f.nodes.clear();
        f.dialogs.clear();
        f.list = -1;
    }
    return f;
}

}  // namespace

const char* access_role_name(AccessRole role) {
    switch (role) {
        case AccessRole::Button: return "button";
        case AccessRole::CheckBox: return "checkbox";
        case AccessRole::Label: return "label";
        case AccessRole::TextField: return "textfield";
        case AccessRole::Image: return "image";
        case AccessRole::Link: return "link";
        case AccessRole::Window: return "window";
        case AccessRole::Other: return "other";
    }
    return "other";
}

void access_record(AccessRole role, std::string_view name, std::optional<bool> checked, ImVec2 min, ImVec2 max,
                   ImGuiID id) {
    if (!ImGui::GetCurrentContext()) return;
    FrameNodes& f = current();
    const ImGuiContext& g = *GImGui;
    AccessNode node{role, std::string(name), checked, min, max, id, g.CurrentWindow};
    // NavId is 0 when nothing is focused, so widgets without an ID must be ruled out first.
    node.focused = id != 0 && g.NavId == id && !g.NavDisableHighlight;
    node.enabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    // The walk goes from the current window up through its parents until a root window's ID equals
    // a recorded dialog's, which is how a pop-up's widgets reach the dialog that opened it.
    if (const ImGuiWindow* w = g.CurrentWindow) {
        const ImRect clip = w->ClipRect;
        // Strict comparisons: with a clip bottom of 100, a widget starting at y = 100 is out of
        // view.
        const bool in_clip = max.x > clip.Min.x && min.x < clip.Max.x && max.y > clip.Min.y && min.y < clip.Max.y;
        node.showing = !w->Hidden && in_clip;
        // A dialog's widgets (and those of its own pop-ups) are its children.
        if (role != AccessRole::Window)
            for (const ImGuiWindow* at = w; at && node.parent < 0; at = at->ParentWindow)
                for (int d : f.dialogs)
                    if (f.nodes[size_t(d)].id == at->RootWindow->ID) node.parent = d;
    }
    // Must come before the push, while the list's size still equals this node's index.
    if (role == AccessRole::Window) f.dialogs.push_back(int(f.nodes.size()));
    const bool showing = node.showing;
    f.nodes.push_back(std::move(node));
    static auto log = logger("velmoria::ui::access");
    if (log->should_log(spdlog::level::trace))
        log->trace("{} \"{}\" {} ({:.0f},{:.0f})-({:.0f},{:.0f}){}", access_role_name(role), name,
                   checked ? (*checked ? "checked" : "unchecked") : "", min.x, min.y, max.x, max.y,
                   showing ? "" : " out of view");
}

// Reads ImGui's last-item data, so call it before another item is submitted.
void access_record_last_item(AccessRole role, std::string_view name, std::optional<bool> checked) {
    access_record(role, name, checked, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), GImGui->LastItemData.ID);
}

void access_set_name(ImGuiID id, std::string_view name) {
    if (!ImGui::GetCurrentContext() || id == 0) return;
    for (AccessNode& n : current().nodes)
        if (n.id == id) n.name = std::string(name);
}

// The pointer lasts only until the next node is recorded, which may reallocate the list, or a new
// frame clears it.
AccessNode* access_last() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    FrameNodes& f = current();
    return f.nodes.empty() ? nullptr : &f.nodes.back();
}

void access_focus_last(bool focused) {
    if (AccessNode* node = access_last()) node->focused = focused;
}

bool access_focusable(AccessRole role) {
    return role == AccessRole::Button || role == AccessRole::CheckBox || role == AccessRole::Link ||
           role == AccessRole::TextField;
}

// Wider than access_focusable: an image or other node with an ID also counts, unless it is a list.
bool access_tab_stop(const AccessNode& node) {
    return node.id != 0 && node.role != AccessRole::Label && node.role != AccessRole::Window &&
           node.kind != AccessKind::List;
}

size_t access_frame_node_count() { return ImGui::GetCurrentContext() ? current().nodes.size() : 0; }

void access_field_last(std::string_view text) {
    AccessNode* node = access_last();
    if (!node) return;
    const ImGuiContext& g = *GImGui;
    node->text = std::string(text);
    const bool typing = node->id != 0 && g.ActiveId == node->id && g.InputTextState.ID == node->id;
    // The caret counts characters, not bytes: an idle field holding "né" (3 bytes) gets 2, the end
    // of its text.
    node->caret = typing ? g.InputTextState.Stb.cursor
                         : int(ImTextCountCharsFromUtf8(node->text.c_str(), node->text.c_str() + node->text.size()));
    if (typing) node->focused = true;
}

void access_list(std::string_view name, ImVec2 min, ImVec2 max, ImGuiID id) {
    if (!ImGui::GetCurrentContext()) return;
    access_record(AccessRole::Other, name, std::nullopt, min, max, id);
    AccessNode* node = access_last();
    if (!node) return;
    node->kind = AccessKind::List;
    current().list = int(current().nodes.size()) - 1;
}

// Replaces any dialog parent with the latest list of this frame; without one the node is left
// alone.
void access_list_item_last(int position, int size) {
    if (!ImGui::GetCurrentContext()) return;
    FrameNodes& f = current();
    AccessNode* node = access_last();
    if (f.list < 0 || !node) return;
    node->parent = f.list;
    node->position = position;
    node->set_size = size;
}

// Take access_frame_node_count() before drawing a group and pass it as first; the group's first
// focusable node gets the description.
void access_describe_since(size_t first, std::string_view description) {
    if (!ImGui::GetCurrentContext()) return;
    FrameNodes& f = current();
    for (size_t i = first; i < f.nodes.size(); ++i)
        if (access_focusable(f.nodes[i].role)) {
            f.nodes[i].description = std::string(description);
            return;
        }
}

// Looks the context up without current(), so reading neither creates an entry nor clears the last
// recorded frame.
const std::vector<AccessNode>& access_nodes() {
    static const std::vector<AccessNode> none;
    if (!ImGui::GetCurrentContext()) return none;
    auto it = recorders().find(ImGui::GetCurrentContext());
    return it == recorders().end() ? none : it->second.nodes;
}

const AccessNode* access_find(AccessRole role, std::string_view name) {
    for (const AccessNode& n : access_nodes())
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

// Call when a context is destroyed, since a later one could reuse its address and inherit the old
// nodes.
void access_forget_context(ImGuiContext* ctx) { recorders().erase(ctx); }

}  // namespace velmoria::ui
