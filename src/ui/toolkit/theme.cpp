/*
 * Turns the two palettes into complete visuals and styles, decides between dark and light, and
 * hands the result to ImGui. Stock visuals are the base, apply_palette writes the palette over
 * them, and to_imgui_style maps the outcome onto ImGui's fields. The choice comes from the
 * environment first and the desktop second; setup_theme resolves it into the calling thread's
 * DARK_THEME. Later desktop changes travel through one atomic from the watcher's thread to the UI
 * thread, which alone should touch theme_state().
 */
#include "ui/toolkit/theme.hpp"

#include <atomic>
#include <cstdlib>

#include "ui/toolkit/repaint.hpp"

namespace velmoria::ui {

// Each thread has its own copy and starts dark; setup_theme and ScopedTheme change it only for the
// thread they run on.
thread_local bool DARK_THEME = true;

const ThemePalette& current_palette() { return DARK_THEME ? DARK_PALETTE : LIGHT_PALETTE; }

const WidgetVisuals& Visuals::widget(WidgetState s) const {
    switch (s) {
        case WidgetState::NonInteractive: return noninteractive;
        case WidgetState::Inactive: return inactive;
        case WidgetState::Hovered: return hovered;
        case WidgetState::Active: return active;
        case WidgetState::Open: return open;
    }
    // Reached only by a value outside the enumerators, which then looks like a resting widget.
    return inactive;
}

namespace {

// With alpha 255 the premultiplied and straight forms of a colour are equal, so gray and opaque
// can fill the channels directly.
PremulRgba gray(uint8_t v) { return PremulRgba{v, v, v, 255}; }
PremulRgba opaque(uint8_t r, uint8_t g, uint8_t b) { return PremulRgba{r, g, b, 255}; }
PremulRgba solid(Rgba c) { return premultiply(c); }

WidgetVisuals widget_visuals(PremulRgba fill, Stroke border, Stroke fg, float rounding, float expansion) {
    return WidgetVisuals{fill, fill, border, fg, rounding, expansion};
}

// Black stays 0, 0, 0 under premultiplying at any alpha, so only the alpha varies: 26 for the
// light palette, 75 for the dark. The offset drops the shadow straight down.
Shadow black_shadow(uint8_t alpha) { return Shadow{ImVec2(0, 6), 18, 0, PremulRgba{0, 0, 0, alpha}}; }

}  // namespace

// The base record for the dark theme. What apply_palette does not overwrite reaches the screen
// from here: the text cursor, the link, warning and error colours, the code background and the
// expansion of the hovered and active states.
Visuals stock_dark_visuals() {
    Visuals v;
    v.dark_mode = true;
    v.noninteractive = widget_visuals(gray(27), {1, gray(60)}, {1, gray(140)}, 2, 0);
    // A zero-width stroke means no border; themed_button, for one, skips drawing it.
    v.inactive = widget_visuals(gray(60), {0, {}}, {1, gray(180)}, 2, 0);
    v.hovered = widget_visuals(gray(70), {1, gray(150)}, {1.5f, gray(240)}, 3, 1);
    v.active = widget_visuals(gray(55), {1, gray(255)}, {2, gray(255)}, 2, 1);
    v.open = widget_visuals(gray(45), {1, gray(60)}, {1, gray(210)}, 2, 0);
    v.panel_fill = gray(27);
    v.window_fill = gray(27);
    v.window_stroke = {1, gray(60)};
    v.window_rounding = 6;
    v.menu_rounding = 6;
    v.window_shadow = Shadow{ImVec2(10, 20), 15, 0, PremulRgba{0, 0, 0, 96}};
    v.popup_shadow = Shadow{ImVec2(6, 10), 8, 0, PremulRgba{0, 0, 0, 96}};
    v.faint_bg_color = gray(10);
    v.extreme_bg_color = gray(10);
    v.selection_bg = opaque(0, 92, 128);
    v.selection_stroke = {1, opaque(192, 222, 255)};
    v.text_cursor = {2, opaque(0xC0, 0xDE, 0xFF)};
    v.hyperlink_color = opaque(0x5A, 0xAA, 0xFF);
    v.warn_fg_color = opaque(0xFF, 0x8F, 0x00);
    v.error_fg_color = opaque(0xFF, 0x00, 0x00);
    v.code_bg_color = opaque(0x40, 0x40, 0x40);
    return v;
}

// The light counterpart; it has to fill the same fields as the dark one, since a field left out
// falls back to the defaults of Visuals without any error.
Visuals stock_light_visuals() {
    Visuals v;
    v.dark_mode = false;
    v.noninteractive = widget_visuals(gray(248), {1, gray(190)}, {1, gray(80)}, 2, 0);
    v.inactive = widget_visuals(gray(230), {0, {}}, {1, gray(60)}, 2, 0);
    v.hovered = widget_visuals(gray(220), {1, gray(105)}, {1.5f, gray(0)}, 3, 1);
    v.active = widget_visuals(gray(165), {1, gray(0)}, {2, gray(0)}, 2, 1);
    v.open = widget_visuals(gray(220), {1, gray(160)}, {1, gray(0)}, 2, 0);
    v.panel_fill = gray(248);
    v.window_fill = gray(248);
    v.window_stroke = {1, gray(190)};
    v.window_rounding = 6;
    v.menu_rounding = 6;
    v.window_shadow = Shadow{ImVec2(10, 20), 15, 0, PremulRgba{0, 0, 0, 25}};
    v.popup_shadow = Shadow{ImVec2(6, 10), 8, 0, PremulRgba{0, 0, 0, 25}};
    v.faint_bg_color = gray(242);
    v.extreme_bg_color = gray(255);
    v.selection_bg = opaque(144, 209, 255);
    v.selection_stroke = {1, opaque(0, 83, 125)};
    v.text_cursor = {2, opaque(0x00, 0x53, 0x7D)};
    v.hyperlink_color = opaque(0x00, 0x9B, 0xFF);
    v.warn_fg_color = opaque(0xFF, 0x64, 0x00);
    v.error_fg_color = opaque(0xFF, 0x00, 0x00);
    v.code_bg_color = opaque(0xE6, 0xE6, 0xE6);
    return v;
}

// Works on its own copy of the stock record and returns it, so the same base can take either
// palette.
Visuals apply_palette(Visuals v, const ThemePalette& p) {
    // Sets fills, strokes and corner radius but leaves expansion alone, so hovered and active keep
    // the stock growth of 1.
    auto state = [](WidgetVisuals& w, Rgba fill, Stroke border, Stroke fg) {
        w.bg_fill = solid(fill);
        w.weak_bg_fill = solid(fill);
        w.bg_stroke = border;
        w.fg_stroke = fg;
        w.rounding = 10;
    };
    state(v.noninteractive, p.surface, {1, solid(p.border)}, {1, solid(p.text)});
    state(v.inactive, p.raised, {1, solid(p.border)}, {1, solid(p.text)});
    state(v.hovered, p.hover, {1, scaled_linear(p.text_secondary, 0.5)}, {1.2f, solid(p.text)});
    state(v.active, p.pressed, {1.5f, scaled_linear(p.text_strong, 0.8)}, {1.2f, solid(p.text)});
    // Copies the whole record, expansion included: an open widget therefore grows by 1 here,
    // though its stock record has 0. It must follow the line that fills active.
    v.open = v.active;

    v.panel_fill = solid(p.background);
    v.window_fill = solid(p.raised);
    v.window_stroke = {1, solid(p.border)};
    v.window_rounding = 14;
    v.menu_rounding = 10;
    v.window_shadow = black_shadow(p.shadow_alpha);
    v.popup_shadow = v.window_shadow;
    v.faint_bg_color = solid(p.surface);
    v.extreme_bg_color = solid(p.background);
    // The stock records leave this unset; setting it makes to_imgui_style replace ImGui's own text
    // colour.
    v.override_text_color = solid(p.text);
    v.selection_bg = scaled_linear(p.text_strong, 0.25);
    v.selection_stroke = {1, solid(p.text_strong)};
    return v;
}

// Both records are built once, on the first call from any thread, and the returned references stay
// valid until the program exits. They are separate from theme_state(), so editing a style there
// does not change what widgets read here.
const Visuals& palette_visuals(bool dark) {
    static const Visuals light = apply_palette(stock_light_visuals(), LIGHT_PALETTE);
    static const Visuals dark_v = apply_palette(stock_dark_visuals(), DARK_PALETTE);
    return dark ? dark_v : light;
}

// Follows the calling thread's DARK_THEME on each call, so a reference kept across a ScopedTheme
// still shows the earlier theme.
const Visuals& current_visuals() { return palette_visuals(DARK_THEME); }

const TextFont& Style::text(TextStyle s) const {
    switch (s) {
        case TextStyle::Small: return small;
        case TextStyle::Body: return body;
        case TextStyle::Button: return button;
        case TextStyle::Heading: return heading;
        case TextStyle::Monospace: return monospace;
    }
    return body;
}

Style stock_style(bool dark) {
    Style s;
    s.visuals = dark ? stock_dark_visuals() : stock_light_visuals();
    return s;
}

// Overwrites spacing and text sizes in place; the button font, the animation time and the visuals
// keep the values they had.
void apply_style(Style& style) {
    style.item_spacing = ImVec2(10, 8);
    style.button_padding = ImVec2(16, 8);
    style.heading = {30, false};
    style.body = {15.5f, false};
    style.small = {13.5f, false};
    style.monospace = {13, true};
}

std::optional<ThemePreference> parse_theme_preference(std::string_view value) {
    if (value == "dark") return ThemePreference::Dark;
    if (value == "light") return ThemePreference::Light;
    return std::nullopt;
}

ThemePreference theme_preference_from_env() {
    const char* v = std::getenv("VELMORIA_THEME");
    if (!v) return ThemePreference::System;
    // A value that does not parse, such as "Dark" with a capital, ends as System just like an
    // unset variable.
    return parse_theme_preference(v).value_or(ThemePreference::System);
}

// system_dark counts only under System: a Light preference gives false even when the desktop
// reports dark, and System with no report gives true.
bool resolve_dark(ThemePreference pref, std::optional<bool> system_dark) {
    switch (pref) {
        case ThemePreference::Dark: return true;
        case ThemePreference::Light: return false;
        case ThemePreference::System: return system_dark.value_or(true);
    }
    return true;
}

// Built on first use with stock styles. No lock guards it, which is why other threads post a
// desktop change instead of writing it here.
ThemeState& theme_state() {
    static ThemeState state;
    return state;
}

void setup_theme(std::optional<bool> system_dark) {
    ThemeState& t = theme_state();
    t.light.visuals = apply_palette(stock_light_visuals(), LIGHT_PALETTE);
    t.dark.visuals = apply_palette(stock_dark_visuals(), DARK_PALETTE);
    apply_style(t.dark);
    apply_style(t.light);
    t.preference = theme_preference_from_env();
    t.system_dark = system_dark;
    t.configured = true;
    // Comes last because resolved_dark() reads the preference and system_dark stored above.
    DARK_THEME = t.resolved_dark();
}

namespace {

// What the desktop last said, posted from its watcher's thread: 0 light, 1 dark, 2 no
// preference, -1 nothing new.
std::atomic<int> g_posted_system_dark{-1};

}  // namespace

// Only the newest post is kept: light followed by dark before the UI thread looks arrives as dark
// alone. The value is stored before the repaint request, so the woken loop finds it.
void post_system_dark(std::optional<bool> system_dark) {
    g_posted_system_dark.store(system_dark ? int(*system_dark) : 2);
    request_repaint();
}

bool take_posted_system_dark() {
    // Reading and emptying happen in one atomic step; a separate read and reset could wipe out a
    // post that landed between them.
    const int posted = g_posted_system_dark.exchange(-1);
    if (posted < 0) return false;
    // Only the stored report changes. DARK_THEME stays as it is, so the caller has to resolve the
    // theme again after a true result.
    theme_state().system_dark = posted == 2 ? std::nullopt : std::optional<bool>(posted == 1);
    return true;
}

void to_imgui_style(const Style& style, ImGuiStyle& out) {
    const Visuals& v = style.visuals;
    // Starting from defaults keeps anything set for the previous theme from lingering. The stock
    // colours then fill every slot that the assignments below do not name.
    out = ImGuiStyle();
    if (v.dark_mode)
        ImGui::StyleColorsDark(&out);
    else
        ImGui::StyleColorsLight(&out);

    out.ItemSpacing = style.item_spacing;
    out.FramePadding = style.button_padding;
    out.WindowRounding = v.window_rounding;
    out.ChildRounding = v.noninteractive.rounding;
    out.PopupRounding = v.menu_rounding;
    out.FrameRounding = v.inactive.rounding;
    out.GrabRounding = v.inactive.rounding;
    out.ScrollbarRounding = v.inactive.rounding;
    out.WindowBorderSize = v.window_stroke.width;
    out.PopupBorderSize = v.window_stroke.width;
    out.FrameBorderSize = v.inactive.bg_stroke.width;
    out.ChildBorderSize = v.noninteractive.bg_stroke.width;

    ImVec4* c = out.Colors;
    auto col = [](PremulRgba p) { return im_vec4(p); };
    if (v.override_text_color) c[ImGuiCol_Text] = col(*v.override_text_color);
    c[ImGuiCol_WindowBg] = col(v.window_fill);
    // Child regions are transparent, so the window fill behind them shows through.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = col(v.window_fill);
    c[ImGuiCol_Border] = col(v.window_stroke.color);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    // Text fields sit on the extreme background; other frames take the state fills.
    c[ImGuiCol_FrameBg] = col(v.extreme_bg_color);
    c[ImGuiCol_FrameBgHovered] = col(v.hovered.bg_fill);
    c[ImGuiCol_FrameBgActive] = col(v.active.bg_fill);
    c[ImGuiCol_TitleBg] = col(v.faint_bg_color);
    c[ImGuiCol_TitleBgActive] = col(v.window_fill);
    c[ImGuiCol_TitleBgCollapsed] = col(v.faint_bg_color);
    c[ImGuiCol_MenuBarBg] = col(v.faint_bg_color);
    c[ImGuiCol_ScrollbarBg] = col(v.extreme_bg_color);
    c[ImGuiCol_ScrollbarGrab] = col(v.inactive.bg_stroke.color);
    c[ImGuiCol_ScrollbarGrabHovered] = col(v.hovered.bg_stroke.color);
    c[ImGuiCol_ScrollbarGrabActive] = col(v.active.bg_stroke.color);
    c[ImGuiCol_CheckMark] = col(v.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrab] = col(v.inactive.fg_stroke.color);
    c[ImGuiCol_SliderGrabActive] = col(v.active.fg_stroke.color);
    c[ImGuiCol_Button] = col(v.inactive.weak_bg_fill);
    c[ImGuiCol_ButtonHovered] = col(v.hovered.weak_bg_fill);
    c[ImGuiCol_ButtonActive] = col(v.active.weak_bg_fill);
    c[ImGuiCol_Header] = col(v.selection_bg);
    c[ImGuiCol_HeaderHovered] = col(v.hovered.bg_fill);
    c[ImGuiCol_HeaderActive] = col(v.active.bg_fill);
    c[ImGuiCol_Separator] = col(v.noninteractive.bg_stroke.color);
    c[ImGuiCol_SeparatorHovered] = col(v.hovered.bg_stroke.color);
    c[ImGuiCol_SeparatorActive] = col(v.active.bg_stroke.color);
    // Invisible at rest; the grip appears only when hovered or dragged.
    c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ResizeGripHovered] = col(v.hovered.bg_stroke.color);
    c[ImGuiCol_ResizeGripActive] = col(v.active.bg_stroke.color);
    c[ImGuiCol_TextSelectedBg] = col(v.selection_bg);
    // The ring ImGui draws around its own widgets under keyboard focus.
    c[ImGuiCol_NavHighlight] = col(solid(focus_ring_color(v.dark_mode)));
}

// Needs a current ImGui context and does not touch DARK_THEME, so the caller keeps the two in
// step.
void use_imgui_style(bool dark) {
    to_imgui_style(theme_state().style(dark), ImGui::GetStyle());
}

// Reads the dark style for both themes; the two start with the same 1/12 second and apply_style
// leaves it alone.
float animation_time() { return theme_state().dark.animation_time; }

}  // namespace velmoria::ui
