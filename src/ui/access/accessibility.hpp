#pragma once
// What each frame's widgets are, for tests and assistive output: ImGui keeps no such
// record, so the program's widgets report (role, name, state, rectangle) here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

struct ImGuiWindow;

namespace velmoria::ui {

enum class AccessRole : uint8_t { Button, CheckBox, Label, TextField, Image, Link, Window, Other };
const char* access_role_name(AccessRole role);

// What a screen reader needs beyond the role: a chip is a selectable toggle, a game card
// an item of the grid's list, a live line a notice announced as it comes (an urgent one
// interrupts), a menu item a row of a menu whose selection moves, a combo box a drop-down
// named by its choice, a slider a value in a range, a list holds the items marked as its own.
enum class AccessKind : uint8_t { Plain, Chip, GameCard, Live, UrgentLive, MenuItem, ComboBox, Slider, List };

// A slider's value and range.
struct AccessValue {
    double now = 0, min = 0, max = 0;
};

struct AccessNode {
    AccessRole role = AccessRole::Other;
    std::string name;
    std::optional<bool> checked;
    ImVec2 min{0, 0}, max{0, 0};
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;  // the toolkit window it was drawn in
    std::string description;        // a settings row's description, a card's system
    bool focused = false;           // holds the keyboard focus (the toolkit's or the library's)
    bool enabled = true;
    bool showing = true;            // not scrolled or clipped out of view
    AccessKind kind = AccessKind::Plain;
    int parent = -1;                // the index of the dialog or list it belongs to, -1: the window
    std::string text;               // a text field's content (its name is what it asks for)
    int caret = -1;                 // a text field's caret, in characters
    std::optional<AccessValue> value;
    int position = 0, set_size = 0;  // an item's place in its list, from 1 (0: not in one)

    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

// Records a node for the current context's current frame.
void access_record(AccessRole role, std::string_view name, std::optional<bool> checked, ImVec2 min, ImVec2 max,
                   ImGuiID id = 0);
// Records ImGui's last item (for stock widgets).
void access_record_last_item(AccessRole role, std::string_view name, std::optional<bool> checked = std::nullopt);
// Names a node recorded earlier in this frame (icon buttons get their hover text).
void access_set_name(ImGuiID id, std::string_view name);

// The node recorded last in this frame, for the caller to add what it knows (nullptr: none).
AccessNode* access_last();
// The last node holds (or not) a focus the program keeps itself, as the library's.
void access_focus_last(bool focused);
// Gives the first focusable node recorded since `first` (an index into access_nodes())
// the description of the row it sits in.
void access_describe_since(size_t first, std::string_view description);
bool access_focusable(AccessRole role);
// A widget the keys can move the focus to: anything with an id that is not text or a window
// (sliders and drop-downs too).
bool access_tab_stop(const AccessNode& node);
// How many nodes the current context has recorded in this frame so far.
size_t access_frame_node_count();
// The last node is a toolkit text field holding `text`: its caret is where the toolkit's
// editing state has it (at the end while nobody types), and it holds the focus while typed in.
void access_field_last(std::string_view text);
// Records a list (the grid) whose items are marked with access_list_item_last.
void access_list(std::string_view name, ImVec2 min, ImVec2 max, ImGuiID id);
// The last node is item `position` (from 1) of `size` of the list recorded last this frame.
void access_list_item_last(int position, int size);

// The nodes of the current context's latest frame, in drawing order.
const std::vector<AccessNode>& access_nodes();
const AccessNode* access_find(AccessRole role, std::string_view name);
void access_forget_context(ImGuiContext* ctx);

}  // namespace velmoria::ui
