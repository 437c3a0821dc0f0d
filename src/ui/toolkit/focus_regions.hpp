#pragma once
// The parts of a window that F6 moves the keyboard focus between, and the widgets each part
// offered in its latest frame, in reading order. The keys move the focus among what was
// drawn, whatever buttons a part holds that frame.
#include <cstdint>
#include <vector>

#include <imgui.h>

struct ImGuiWindow;

namespace velmoria::ui {

struct FocusStop {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;  // the toolkit window it was drawn in
    ImVec2 min{0, 0}, max{0, 0};
    bool text_field = false;
};

// The focusable widgets recorded for accessibility while it lives belong to part `region`
// of this frame; a part drawn in several pieces gathers them all.
class FocusRegionScope {
public:
    explicit FocusRegionScope(uint8_t region);
    ~FocusRegionScope();
    FocusRegionScope(const FocusRegionScope&) = delete;
    FocusRegionScope& operator=(const FocusRegionScope&) = delete;

private:
    uint8_t region_;
    size_t first_;
};

// The part's widgets in its latest frame (this one once drawn, else the one before); empty
// when the part was not drawn in either.
std::vector<FocusStop> focus_region_stops(uint8_t region);
// The widget of the part that a pointer press (or an activation) took in its latest frame; 0: none.
ImGuiID focus_region_pressed(uint8_t region);
// Rows top to bottom, left to right within a row.
void sort_reading_order(std::vector<FocusStop>& stops);

// A focusable widget scrolled out of view in this frame: not drawn, so not reported for
// accessibility, yet a place Tab goes to (and scrolls into view). Noted in drawing order.
void note_unseen_stop(ImGuiID id, ImVec2 min, ImVec2 max);
struct UnseenStop {
    size_t before_node = 0;  // the accessibility nodes recorded before it in the frame
    FocusStop stop;
};
// This frame's, in drawing order.
const std::vector<UnseenStop>& unseen_stops();

// Gives the widget the toolkit's keyboard focus. With `shown` its focus ring shows and Enter
// or Space activate it; without, it only keeps the place (after a click). `moved`: the keys
// moved it there, so a widget still held (a field typed in) lets go; otherwise a pointer's
// press or drag in progress is left alone.
void set_key_focus(const FocusStop& stop, bool shown, bool moved = false);
// No widget shows the toolkit's keyboard focus, so none takes Enter: the program's own focus
// (the grid's, the dock's) has the keys.
void hide_key_focus();
// The toolkit's keyboard focus is on `id` and shows.
bool key_focus_shown(ImGuiID id);

}  // namespace velmoria::ui
