/*
 * Builds the toolkit's buttons, switches, labels and panels on ImGui's internals. A widget first
 * passes its id and size to interact, which reserves the space and returns a Response with the hit
 * state; it then records itself for accessibility and paints from that Response. Keys come from
 * the window's key log when there is one, and taking a press marks it consumed, so a single press
 * does not act twice. Colours come from the palette and visuals of the current thread's theme, and
 * the size functions share the looks used for drawing.
 */
#include "ui/toolkit/widgets.hpp"

#include <algorithm>

#include <SDL_keycode.h>
#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/animation.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"

namespace velmoria::ui {

namespace {

// "Save##file" is drawn and announced as "Save", while ids are hashed from the full label, so two
// buttons with the same text can be told apart by their suffix.
std::string_view visible_label(std::string_view label) {
    const char* end = ImGui::FindRenderedTextEnd(label.data(), label.data() + label.size());
    return std::string_view(label.data(), size_t(end - label.data()));
}

// From the window's key log when there is one: a press and its release within one frame
// leave nothing in the toolkit's key state. The focused widget takes the press, so a
// dialog's default action does not see it too.
}  // namespace

// ImGui hides a new auto-sized window while it measures the contents. A child window carries its
// own flag, so the root is checked as well.
bool window_settled() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return !window->Hidden && !window->RootWindow->Hidden;
}

bool activation_key_pressed() {
    // The chain stops at the first key found, so one call consumes at most one press and leaves
    // others for later callers.
    if (FrameInput* input = current_frame_input())
        return input->consume_key(SDLK_RETURN) || input->consume_key(SDLK_KP_ENTER) || input->consume_key(SDLK_SPACE);
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

namespace {


// Filled by position in primary_look and secondary_look, so reordering the fields means changing
// both.
struct ButtonLook {
    std::optional<std::string> family;
    float text_size;
    Rgba text_color;
    Rgba fill;
    std::optional<Stroke> border;  // none: the state's border
    float min_width;
    float min_height;
};

ImFont* button_font(const ButtonLook& look) {
    ImFont* font = family_font(look.family, look.text_size);
    return font ? font : ImGui::GetFont();
}

ImVec2 button_text_size(ImFont* font, std::string_view shown, const ButtonLook& look) {
    return font->CalcTextSizeA(font_px(font, look.text_size), FLT_MAX, 0, shown.data(), shown.data() + shown.size());
}

// With a padding of 16 by 8, text of 100 by 16 gives 132 by 32, and a minimum height of 36 raises
// that to 132 by 36. The padding is read from ImGui's current style, so measure under the style
// used for drawing.
ImVec2 button_size(ImVec2 text, const ButtonLook& look) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    return ImVec2(std::max(text.x + 2 * pad.x, look.min_width), std::max(text.y + 2 * pad.y, look.min_height));
}

// Text and fill swap their usual roles: the palette's text colour becomes the fill, giving a
// near-black button in the light theme and a near-white one in the dark.
ButtonLook primary_look() {
    const ThemePalette& p = current_palette();
    return ButtonLook{STRONG_FAMILY.get(), 15.5f, p.text_inverse, p.text, std::nullopt, 0, 36};
}

ButtonLook secondary_look(float min_width) {
    const ThemePalette& p = current_palette();
    return ButtonLook{std::nullopt, 14, p.text, p.raised, Stroke{1, premultiply(p.border)}, min_width, 32};
}

// The fill comes from the look in every state; the interaction state adds only its expansion and,
// where the look names no border, its border.
Response themed_button(std::string_view label, const ButtonLook& look) {
    const std::string_view shown = visible_label(label);
    ImFont* font = button_font(look);
    const ImVec2 text = button_text_size(font, shown, look);
    const ImVec2 size = button_size(text, look);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    Response r = interact(id, size);
    // Scrolled out of view it still exists, as not showing, and the keys can reach it.
    access_record(AccessRole::Button, shown, std::nullopt, r.min, r.max, id);
    if (!r.visible) return r;

    const WidgetVisuals& state = current_visuals().widget(widget_state(r));
    const Stroke border = look.border.value_or(state.bg_stroke);
    // Only the painted frame grows. The layout and hit rectangle stay at r.min and r.max, so
    // neighbours do not shift on hover.
    const float e = state.expansion;
    const ImVec2 fmin(r.min.x - e, r.min.y - e), fmax(r.max.x + e, r.max.y + e);
    ImDrawList* dl = window->DrawList;
    dl->AddRectFilled(fmin, fmax, im_color(look.fill), 10);
    if (border.width > 0) {
        // The border lies inside the frame, as a 1-px line on the frame's edge pixels.
        const float h = border.width / 2;
        dl->AddRect(ImVec2(fmin.x + h, fmin.y + h), ImVec2(fmax.x - h, fmax.y - h), im_color(border.color),
                    std::max(0.0f, 10 - h), 0, border.width);
    }
    // Centred on the layout rectangle, so the text holds still while the frame grows. Flooring
    // puts the glyphs on whole pixels and keeps them sharp.
    const ImVec2 pos(r.min.x + (size.x - text.x) / 2, r.min.y + (size.y - text.y) / 2);
    dl->AddText(font, font_px(font, look.text_size), ImVec2(IM_FLOOR(pos.x), IM_FLOOR(pos.y)), im_color(look.text_color),
                shown.data(), shown.data() + shown.size());
    if (r.has_focus) paint_focus_ring(dl, fmin, fmax, 10);
    return r;
}

}  // namespace

namespace {

// A press of `keycode` not yet taken this frame, with exactly the modifiers of `with` (none
// by default); without a key log, the toolkit's key state for `imgui_key`.
bool take_key(int keycode, uint16_t with = 0, int imgui_key = -1) {
    if (FrameInput* input = current_frame_input()) {
        for (KeyPress& k : input->keys) {
            // Drops Caps Lock and Num Lock, which would otherwise make a plain press look
            // modified.
            const uint16_t mods = k.mods & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_GUI);
            if (k.consumed || k.keycode != keycode) continue;
            // KMOD_SHIFT covers both Shift keys, so either one alone satisfies it, while
            // Ctrl+Shift is refused for the extra bit. With no modifier asked for, any held one
            // refuses the press.
            if (with ? (mods & with) == 0 || (mods & ~with) != 0 : mods != 0) continue;
            k.consumed = true;
            return true;
        }
        return false;
    }
    // Without a log, a call that asks for a modifier or names no ImGui key reports false;
    // menu_key_pressed is therefore always false there.
    return imgui_key >= 0 && with == 0 && ImGui::IsKeyPressed(ImGui::GetKeyIndex(imgui_key), false);
}

}  // namespace

bool menu_key_pressed() { return take_key(SDLK_APPLICATION) || take_key(SDLK_F10, KMOD_SHIFT); }

void open_combo_by_keys(ImGuiID combo_id) {
    // Tested before any key is taken, so an unfocused combo leaves the presses to others.
    if (!has_keyboard_focus(combo_id)) return;
    if (take_key(SDLK_RETURN, 0, ImGuiKey_Enter) || take_key(SDLK_KP_ENTER) || take_key(SDLK_SPACE) ||
        take_key(SDLK_DOWN, KMOD_ALT))
        ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, combo_id));
}

void list_arrow_keys(std::span<const ListItem> items) {
    const ImGuiContext& g = *GImGui;
    // The focused row is the starting point. When focus is outside the list, the function returns
    // without consuming a key.
    const auto at = std::find_if(items.begin(), items.end(), [&](const ListItem& i) { return i.id == g.NavId; });
    if (at == items.end()) return;
    auto next = at;
    while (take_key(SDLK_UP, 0, ImGuiKey_UpArrow))
        if (next != items.begin()) --next;
    while (take_key(SDLK_DOWN, 0, ImGuiKey_DownArrow))
        if (next + 1 != items.end()) ++next;
    if (next == at) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Focus goes to the row by id, so the items must carry the ids and screen rectangles of rows
    // in the current window.
    ImGui::SetFocusID(next->id, window);
    // A highlight turned off by mouse use would make has_keyboard_focus report false for the row
    // just focused.
    GImGui->NavDisableHighlight = false;
    // The toolkit's own move, if it saw the key, would go one step further.
    ImGui::NavMoveRequestCancel();
    ImGui::ScrollToRect(window, ImRect(next->min, next->max));
}

// Returns whether the value changed, not whether a key was taken: at the maximum, Right is
// consumed, the clamp undoes the step and the result is false.
bool slider_keys(ImGuiID id, float& value, float min, float max, float step) {
    if (!has_keyboard_focus(id)) return false;
    const float before = value;
    bool taken = false;
    while (take_key(SDLK_LEFT, 0, ImGuiKey_LeftArrow)) value -= step, taken = true;
    while (take_key(SDLK_RIGHT, 0, ImGuiKey_RightArrow)) value += step, taken = true;
    // Home and End are read after the arrows and so override them; if both came in one frame, End
    // wins.
    if (take_key(SDLK_HOME, 0, ImGuiKey_Home)) value = min, taken = true;
    if (take_key(SDLK_END, 0, ImGuiKey_End)) value = max, taken = true;
    if (!taken) return false;
    // From 0.95 a step of 0.1 reaches 1.05 and is cut back to a maximum of 1. Requires min <= max.
    // With no key taken the function has already returned, leaving even an out-of-range value
    // untouched.
    value = std::clamp(value, min, max);
    // Left and Right would otherwise also move the focus off the slider.
    ImGui::NavMoveRequestCancel();
    return value != before;
}

bool has_keyboard_focus(ImGuiID id) {
    ImGuiContext& g = *GImGui;
    // NavId is 0 when nothing is focused, so id 0 is ruled out. The highlight flag is off after
    // mouse use, which keeps a clicked widget from showing a ring.
    return id != 0 && g.NavId == id && !g.NavDisableHighlight;
}

// Places a widget at the layout cursor. The rectangle and id are filled even when it is clipped,
// so callers can still record it for accessibility.
Response interact(ImGuiID id, ImVec2 size) {
    Response r;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    r.id = id;
    r.min = window->DC.CursorPos;
    r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
    const ImRect bb(r.min, r.max);
    // Advances the cursor before the visibility test, so scrolled-out widgets still take their
    // space and the content height stays constant.
    ImGui::ItemSize(size);
    r.visible = ImGui::ItemAdd(bb, id);
    if (!r.visible) return r;
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &r.held);
    r.has_focus = has_keyboard_focus(id);
    // Enter (and Space, when ImGui's own navigation is off) activates a focused widget.
    if (!r.clicked && r.has_focus && activation_key_pressed()) r.clicked = true;
    return r;
}

// For widgets whose caller has already chosen the place: the layout cursor does not move, and
// neither focus nor activation keys are read.
Response interact_rect(ImGuiID id, ImVec2 min, ImVec2 max) {
    Response r;
    r.id = id;
    r.min = min;
    r.max = max;
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImRect hit(min, max);
    // Only the part inside the clip rectangle reacts to the mouse, while r.min and r.max keep the
    // full rectangle for painting.
    hit.ClipWithFull(ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
    r.visible = ImGui::ItemAdd(hit, id);
    if (r.visible) r.clicked = ImGui::ButtonBehavior(hit, id, &r.hovered, &r.held);
    return r;
}

// The order matters: a pressed widget is normally hovered too, and Active has to win. Keyboard
// focus shares the pressed look.
WidgetState widget_state(const Response& r) {
    if (r.held || r.clicked || r.has_focus) return WidgetState::Active;
    if (r.hovered) return WidgetState::Hovered;
    return WidgetState::Inactive;
}

Response primary_button(std::string_view label) { return themed_button(label, primary_look()); }

Response secondary_button(std::string_view label, float min_width) {
    return themed_button(label, secondary_look(min_width));
}

// Goes through the same look, font and padding as primary_button, so a caller can place the button
// before drawing it. The growth on hover is not included.
ImVec2 primary_button_size(std::string_view label) {
    const ButtonLook look = primary_look();
    return button_size(button_text_size(button_font(look), visible_label(label), look), look);
}

ImVec2 secondary_button_size(std::string_view label, float min_width) {
    const ButtonLook look = secondary_look(min_width);
    return button_size(button_text_size(button_font(look), visible_label(label), look), look);
}

// Copies the text and fixes the colour from this thread's palette at the call, so build it again
// after a theme change.
RichText title_text(std::string_view text) {
    return RichText{std::string(text), 19, STRONG_FAMILY.get(), current_palette().text};
}

void label(const RichText& text) {
    request_glyphs(text.text);
    ScopedFont font(family_font(text.family, text.size), text.size);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(text.color));
    // Unformatted, so a percent sign in the text is printed as it is.
    ImGui::TextUnformatted(text.text.data(), text.text.data() + text.text.size());
    ImGui::PopStyleColor();
    // Reads ImGui's last item, so no other item may come between this and the text.
    access_record_last_item(AccessRole::Label, text.text);
}

PremulRgba icon_button_disc_color(const ThemePalette& p) { return scaled_linear(p.raised, 0.9); }

Response icon_button(IconId icon, float side, Rgba color) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The id depends on the icon alone within the current id stack; two buttons with the same icon
    // in one window need an ID pushed around each.
    ImGui::PushID(int(icon));
    const ImGuiID id = window->GetID("##icon_button");
    ImGui::PopID();
    Response r = interact(id, ImVec2(side, side));
    // Recorded without a name, since an icon has no text; hover_text can supply one through the
    // widget's id.
    access_record(AccessRole::Button, "", std::nullopt, r.min, r.max, id);
    if (!r.visible) return r;
    const ThemePalette& p = current_palette();
    ImDrawList* dl = window->DrawList;
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    // For a side of 32 the radius is 17.92, so the disc reaches 1.92 past the button's edge on
    // each side, outside the area that takes clicks.
    if (r.hovered || r.has_focus) dl->AddCircleFilled(c, 0.56f * side, im_color(icon_button_disc_color(p)), 0);
    if (r.has_focus) {
        const float disc = 0.56f * side;
        paint_focus_ring(dl, ImVec2(c.x - disc, c.y - disc), ImVec2(c.x + disc, c.y + disc), disc);
    }
    // For a side of 32 this leaves 5.76 free all round and an icon 20.48 wide.
    const float inset = 0.18f * side;
    paint_icon(dl, ImVec2(r.min.x + inset, r.min.y + inset), ImVec2(r.max.x - inset, r.max.y - inset), icon,
               r.hovered ? p.text : color);
    return r;
}

Rgba toggle_off_color(const ThemePalette& p) { return midpoint_srgb(p.text_muted, p.border); }

// t runs from 0, the off colour, to 1, the palette's text colour.
Rgba toggle_track_color(const ThemePalette& p, float t) { return lerp_srgb(toggle_off_color(p), p.text, t); }

Response toggle_switch(bool& on, std::string_view label) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    Response r = interact(id, ImVec2(TOGGLE_WIDTH, TOGGLE_HEIGHT));
    // Flipped before painting and recording, so the animation's target and the accessibility state
    // show the new value in this same frame.
    if (r.clicked) {
        on = !on;
        r.changed = true;
    }
    if (r.visible) {
        const ThemePalette& p = current_palette();
        const float t = animate_bool(id, on, animation_time());
        const float rad = TOGGLE_HEIGHT / 2;
        ImDrawList* dl = window->DrawList;
        dl->AddRectFilled(r.min, r.max, im_color(toggle_track_color(p, t)), rad);
        // The knob's centre stays one radius from either end: a 40 by 22 switch would move it from
        // 11 to 29 as t goes from 0 to 1.
        const float cx = r.min.x + rad + (TOGGLE_WIDTH - 2 * rad) * t;
        dl->AddCircleFilled(ImVec2(cx, r.min.y + rad), rad - 3, im_color(p.text_inverse), 0);
        if (r.has_focus) {
            paint_focus_ring(dl, r.min, r.max, rad);
        } else if (r.hovered) {
            // A 1-px line just outside the switch grown by 2.
            dl->AddRect(ImVec2(r.min.x - 2.5f, r.min.y - 2.5f), ImVec2(r.max.x + 2.5f, r.max.y + 2.5f),
                        im_color(p.text_muted), rad + 2, 0, 1.0f);
        }
    }
    access_record(AccessRole::CheckBox, visible_label(label), on, r.min, r.max, id);
    return r;
}

// The corner radius grows by the same distance as the rectangle, which keeps the ring's corners
// concentric with the widget's.
void paint_focus_ring(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, float gap, float opacity) {
    const float out = gap + FOCUS_RING_WIDTH / 2;  // the line is stroked along its middle
    const Rgba c = focus_ring_color(DARK_THEME);
    dl->AddRect(ImVec2(min.x - out, min.y - out), ImVec2(max.x + out, max.y + out),
                im_color(with_alpha(c, uint8_t(std::clamp(opacity, 0.0f, 1.0f) * 255 + 0.5f))), rounding + out, 0,
                FOCUS_RING_WIDTH);
}

void paint_focus_outline(const Response& widget, bool focused) {
    // The fade is remembered by the widget's whole-pixel position, so a widget that moves starts a
    // new fade, and two at the same pixel would share one.
    const int key[2] = {int(widget.min.x), int(widget.min.y)};
    const ImGuiID id = ImHashData(key, sizeof key, ImHashStr("velmoria_focus_outline"));
    // To fade out, this has to be called on the frames after focus is lost too, with focused
    // false.
    const float v = animate_bool_linear(id, focused, FOCUS_OUTLINE_TIME);
    if (v <= 0) return;
    // Outside the frame the hovered or pressed state grows by.
    const float e = 1;
    paint_focus_ring(ImGui::GetWindowDrawList(), ImVec2(widget.min.x - e, widget.min.y - e),
                     ImVec2(widget.max.x + e, widget.max.y + e), 10, FOCUS_RING_GAP, v);
}

void hover_text(const Response& widget, std::string_view text) {
    // Runs on every call, hovered or not, so the name does not depend on the mouse.
    access_set_name(widget.id, text);
    if (widget.hovered) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

// Opens an undecorated window covering exactly min to max. The position and size apply to the next
// window begun, so no other Begin may come between them and this one.
void begin_panel(const char* name, ImVec2 min, ImVec2 max, ImVec2 padding) {
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(current_visuals().panel_fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Popped right after Begin, which has already taken these values for the panel; popups and
    // child windows opened inside get the normal style again.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

// Needed after every begin_panel, even for a collapsed or clipped window, because ImGui requires
// an End for each Begin whatever it returned.
void end_panel() { ImGui::End(); }

}  // namespace velmoria::ui
