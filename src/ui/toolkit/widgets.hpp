#pragma once
// The program's own widgets. Each takes its colours from the current palette when it
// is drawn, so the same call is light or dark by DARK_THEME.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

// What a widget reports about this frame's interaction.
struct Response {
    ImGuiID id = 0;
    ImVec2 min{0, 0}, max{0, 0};
    bool visible = false;
    bool hovered = false;
    bool held = false;       // a pointer button is down on it
    bool has_focus = false;  // keyboard focus
    bool clicked = false;
    bool changed = false;
};

// Text with a size, a family and a colour, not yet placed.
struct RichText {
    std::string text;
    float size = 15.5f;
    std::optional<std::string> family;  // proportional when absent
    Rgba color;
};

Response primary_button(std::string_view label);
Response secondary_button(std::string_view label, float min_width = 0);
// The sizes the two buttons take, for layouts that place them before drawing.
ImVec2 primary_button_size(std::string_view label);
ImVec2 secondary_button_size(std::string_view label, float min_width = 0);
RichText title_text(std::string_view text);
// Places a text as a label at the cursor.
void label(const RichText& text);
Response icon_button(IconId icon, float side, Rgba color);
Response toggle_switch(bool& on, std::string_view label);
// The keyboard focus ring around a widget's rectangle: FOCUS_RING_WIDTH wide in
// `focus_ring_color`, its inner edge `gap` outside the widget, so it lies on the card
// behind and never on the widget's own fill. Widgets draw it only while keys or a pad
// gave them the focus, never for the pointer.
inline constexpr float FOCUS_RING_WIDTH = 2, FOCUS_RING_GAP = 2;
void paint_focus_ring(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, float gap = FOCUS_RING_GAP,
                      float opacity = 1);
// The focus ring of a widget whose focus the library moves itself, fading in and out
// (0.18 s, keyed by its position).
void paint_focus_outline(const Response& widget, bool focused);
// Shows a hover text for a widget and names it for accessibility.
void hover_text(const Response& widget, std::string_view text);

// A panel: an area of the window filled with the panel colour, square and without a
// border (the toolkit's own windows are rounded and outlined). Always pair with end_panel.
void begin_panel(const char* name, ImVec2 min, ImVec2 max, ImVec2 padding = ImVec2(8, 8));
void end_panel();

// Lays out an item of `size` at the cursor and runs ImGui's button logic on it; Enter
// (and Space) activate it while it has keyboard focus. Not visible: clipped, nothing run.
Response interact(ImGuiID id, ImVec2 size);

// A pointer-only clickable area at a fixed rectangle, outside the layout, for widgets
// painted over a picture; its hit area is cut to the window's current clip rectangle.
Response interact_rect(ImGuiID id, ImVec2 min, ImVec2 max);

// The current window is drawn where it stays: not hidden while it measures itself.
bool window_settled();

// An unmodified Enter or Space of this frame, taken from the window's key log (the
// toolkit's key state without one); for a widget that holds the keyboard focus.
bool activation_key_pressed();

// A drop-down (the id its BeginCombo uses) that holds the keyboard focus opens on Enter,
// Space or Alt+Down. Called just before its BeginCombo.
void open_combo_by_keys(ImGuiID combo_id);
// One item of a list the arrows walk.
struct ListItem {
    ImGuiID id = 0;
    ImVec2 min{0, 0}, max{0, 0};
};
// Up and Down move the keyboard focus along the items of the current window, in order,
// scrolling it into view.
void list_arrow_keys(std::span<const ListItem> items);
// Left and Right step a slider holding the keyboard focus by `step`, Home and End take it to
// its ends; true when the value changed.
bool slider_keys(ImGuiID id, float& value, float min, float max, float step);

// The Menu key or Shift+F10 of this frame, taken: a context menu's key.
bool menu_key_pressed();

// The interaction state a widget shows.
WidgetState widget_state(const Response& r);
// True while the item `id` holds ImGui's keyboard (navigation) focus.
bool has_keyboard_focus(ImGuiID id);

inline constexpr float TOGGLE_WIDTH = 40, TOGGLE_HEIGHT = 24;
inline constexpr float FOCUS_OUTLINE_TIME = 0.18f;

// The colours of a toggle switch at animation value t.
Rgba toggle_off_color(const ThemePalette& p);
Rgba toggle_track_color(const ThemePalette& p, float t);
// The icon button's hover disc: `raised` at 0.9 in linear light.
PremulRgba icon_button_disc_color(const ThemePalette& p);

}  // namespace velmoria::ui
