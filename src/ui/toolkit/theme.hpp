#pragma once
// The two palettes, the toolkit visuals and style derived from them, and the theme
// choice. The program's own widgets read `current_palette()`; ImGui's stock widgets
// get the visuals through `to_imgui_style`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/toolkit/colors.hpp"

namespace velmoria::ui {

struct ThemePalette {
    Rgba background;
    Rgba surface;
    Rgba raised;
    Rgba hover;
    Rgba pressed;
    Rgba text;
    Rgba text_secondary;
    Rgba text_muted;
    Rgba text_strong;
    Rgba text_inverse;
    Rgba accent;
    Rgba danger;
    Rgba success;
    Rgba border;
    uint8_t shadow_alpha;
};

inline constexpr ThemePalette LIGHT_PALETTE{
    rgb_hex(0xFFFFFF), rgb_hex(0xF2F2F4), rgb_hex(0xFFFFFF), rgb_hex(0xECECF0), rgb_hex(0xE0E0E6),
    rgb_hex(0x1D1D1F), rgb_hex(0x515154), rgb_hex(0x6E6E73), rgb_hex(0x1D1D1F), rgb_hex(0xFFFFFF),
    rgb_hex(0x9A5B00), rgb_hex(0xC9342B), rgb_hex(0x1E7B3C), rgb_hex(0xDEDEE3), 26};

inline constexpr ThemePalette DARK_PALETTE{
    rgb_hex(0x1C1C1E), rgb_hex(0x252528), rgb_hex(0x2C2C2F), rgb_hex(0x38383C), rgb_hex(0x444448),
    rgb_hex(0xF5F5F7), rgb_hex(0xC2C2C8), rgb_hex(0x8E8E93), rgb_hex(0xF5F5F7), rgb_hex(0x1C1C1E),
    rgb_hex(0xE6A545), rgb_hex(0xF0706A), rgb_hex(0x6FCF8A), rgb_hex(0x3A3A3D), 75};

// The keyboard focus ring: a mid blue with at least 3:1 contrast against each neutral fill
// and panel colour of its palette, the primary button's near-black or near-white fill
// included, so it shows on the widget and on the card behind it alike.
inline constexpr Rgba FOCUS_RING_LIGHT = rgb_hex(0x0B6BCB), FOCUS_RING_DARK = rgb_hex(0x3D8BE0);
constexpr Rgba focus_ring_color(bool dark) { return dark ? FOCUS_RING_DARK : FOCUS_RING_LIGHT; }

// Which palette the program's widgets use on this thread; dark until first set.
extern thread_local bool DARK_THEME;

const ThemePalette& current_palette();

// Sets DARK_THEME for a scope and puts back the value it found, however the scope is left.
class ScopedTheme {
public:
    explicit ScopedTheme(bool dark) : saved_(DARK_THEME) { DARK_THEME = dark; }
    ~ScopedTheme() { DARK_THEME = saved_; }
    ScopedTheme(const ScopedTheme&) = delete;
    ScopedTheme& operator=(const ScopedTheme&) = delete;

private:
    bool saved_;
};

// ---- Toolkit visuals: one record per theme, as the palette fills them ----

struct Stroke {
    float width = 0;
    PremulRgba color;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct Shadow {
    ImVec2 offset{0, 0};
    float blur = 0;
    float spread = 0;
    PremulRgba color;
};

// How a widget looks in one interaction state.
struct WidgetVisuals {
    PremulRgba bg_fill;
    PremulRgba weak_bg_fill;
    Stroke bg_stroke;  // border
    Stroke fg_stroke;  // text, marks
    float rounding = 0;
    float expansion = 0;
};

enum class WidgetState : uint8_t { NonInteractive, Inactive, Hovered, Active, Open };

struct Visuals {
    bool dark_mode = false;
    WidgetVisuals noninteractive, inactive, hovered, active, open;
    PremulRgba panel_fill, window_fill;
    Stroke window_stroke;
    float window_rounding = 0, menu_rounding = 0;
    Shadow window_shadow, popup_shadow;
    PremulRgba faint_bg_color, extreme_bg_color;
    std::optional<PremulRgba> override_text_color;
    PremulRgba selection_bg;
    Stroke selection_stroke;
    Stroke text_cursor;
    float cursor_blink_on = 0.5f, cursor_blink_off = 0.5f;
    PremulRgba hyperlink_color, warn_fg_color, error_fg_color, code_bg_color;

    const WidgetVisuals& widget(WidgetState s) const;
};

Visuals stock_light_visuals();
Visuals stock_dark_visuals();
Visuals apply_palette(Visuals v, const ThemePalette& p);

// The visuals of the palette DARK_THEME selects (stock record passed through apply_palette).
const Visuals& current_visuals();
const Visuals& palette_visuals(bool dark);

// ---- Style: spacing and text styles ----

enum class TextStyle : uint8_t { Small, Body, Button, Heading, Monospace };

struct TextFont {
    float size = 0;
    bool monospace = false;
};

struct Style {
    ImVec2 item_spacing{8, 3};
    ImVec2 button_padding{4, 1};
    float animation_time = 1.0f / 12.0f;
    TextFont small{9, false}, body{12.5f, false}, button{12.5f, false}, heading{18, false},
        monospace{12, true};
    Visuals visuals;

    const TextFont& text(TextStyle s) const;
};

Style stock_style(bool dark);
void apply_style(Style& style);

// ---- Theme choice ----

enum class ThemePreference : uint8_t { Dark, Light, System };

// "VELMORIA_THEME": exactly "dark" or "light"; anything else follows the system.
ThemePreference theme_preference_from_env();
std::optional<ThemePreference> parse_theme_preference(std::string_view value);
// The system's theme when the desktop reports one (platform/desktop_theme), else dark.
bool resolve_dark(ThemePreference pref, std::optional<bool> system_dark);

// The toolkit-wide theme state the creator fills once before the first frame.
struct ThemeState {
    Style light = stock_style(false);
    Style dark = stock_style(true);
    ThemePreference preference = ThemePreference::System;
    std::optional<bool> system_dark;  // what the window system reports, if anything
    bool configured = false;          // setup_theme has run

    bool resolved_dark() const { return resolve_dark(preference, system_dark); }
    const Style& style(bool dark_theme) const { return dark_theme ? dark : light; }
};
ThemeState& theme_state();

// The look before the first frame: palettes into both visuals, spacing into both styles, the
// preference from the environment, what the desktop chose, and DARK_THEME from the
// resolved theme.
void setup_theme(std::optional<bool> system_dark = std::nullopt);

// A change of the desktop's choice, from any thread: the loop wakes, and the next frame
// takes it into theme_state() (take_posted_system_dark, on the UI thread; true when it did).
void post_system_dark(std::optional<bool> system_dark);
bool take_posted_system_dark();

// Maps a style onto ImGui's; called per context before its frame.
void to_imgui_style(const Style& style, ImGuiStyle& out);
// Sets the current ImGui context's style to the light or dark one of theme_state().
void use_imgui_style(bool dark);

// Animation time of the toolkit style (seconds).
float animation_time();

}  // namespace velmoria::ui
