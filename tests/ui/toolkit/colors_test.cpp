// Palette values, the linear-light colours derived from them, and the visuals record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;

namespace {

Rgba hex(uint32_t v) { return rgb_hex(v); }
// Splits 0xRRGGBB into bytes, each cast dropping the bits above its channel. Nothing is multiplied
// here: v must already be premultiplied, so pm(0x39393B, 128) is simply 57, 57, 59 at alpha 128.
PremulRgba pm(uint32_t v, uint8_t a) { return PremulRgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), a}; }

// Going back from 8-bit premultiplied values loses up to one unit per channel.
::testing::AssertionResult near(Rgba a, Rgba b) {
    auto d = [](uint8_t x, uint8_t y) { return std::abs(int(x) - int(y)); };
    // Alpha has to match exactly, because undoing a premultiplication divides the colour channels
    // only and leaves alpha free of rounding.
    if (d(a.r, b.r) <= 1 && d(a.g, b.g) <= 1 && d(a.b, b.b) <= 1 && a.a == b.a) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << int(a.r) << "," << int(a.g) << "," << int(a.b) << "," << int(a.a)
                                         << " vs " << int(b.r) << "," << int(b.g) << "," << int(b.b) << "," << int(b.a);
}
// Undoes IM_COL32's default packing, with red in the lowest byte and alpha in the highest. A build
// with IMGUI_USE_BGRA_PACKED_COLOR would come out with red and blue swapped.
Rgba from_u32(ImU32 c) { return Rgba{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)}; }

}  // namespace

TEST(Palette, FieldsOfBothPalettes) {
    struct Row {
        const char* field;
        // A pointer to member lets one row read the same field from both palettes, so the light
        // and dark values cannot be checked against different fields.
        Rgba ThemePalette::*member;
        uint32_t light, dark;
    };
    const Row rows[] = {
        {"background", &ThemePalette::background, 0xFFFFFF, 0x1C1C1E},
        {"surface", &ThemePalette::surface, 0xF2F2F4, 0x252528},
        {"raised", &ThemePalette::raised, 0xFFFFFF, 0x2C2C2F},
        {"hover", &ThemePalette::hover, 0xECECF0, 0x38383C},
        {"pressed", &ThemePalette::pressed, 0xE0E0E6, 0x444448},
        {"text", &ThemePalette::text, 0x1D1D1F, 0xF5F5F7},
        {"text_secondary", &ThemePalette::text_secondary, 0x515154, 0xC2C2C8},
        {"text_muted", &ThemePalette::text_muted, 0x6E6E73, 0x8E8E93},
        {"text_strong", &ThemePalette::text_strong, 0x1D1D1F, 0xF5F5F7},
        {"text_inverse", &ThemePalette::text_inverse, 0xFFFFFF, 0x1C1C1E},
        {"accent", &ThemePalette::accent, 0x9A5B00, 0xE6A545},
        {"danger", &ThemePalette::danger, 0xC9342B, 0xF0706A},
        {"success", &ThemePalette::success, 0x1E7B3C, 0x6FCF8A},
        {"border", &ThemePalette::border, 0xDEDEE3, 0x3A3A3D},
    };
    for (const Row& r : rows) {
        // The field name is streamed because the macro prints the same expression text for each
        // row.
        EXPECT_EQ(LIGHT_PALETTE.*r.member, hex(r.light)) << r.field;
        EXPECT_EQ(DARK_PALETTE.*r.member, hex(r.dark)) << r.field;
    }
    EXPECT_EQ(LIGHT_PALETTE.shadow_alpha, 26);
    EXPECT_EQ(DARK_PALETTE.shadow_alpha, 75);
}

// The scaling is done in linear light, and k also becomes the alpha. For the light hovered border,
// 0x51 is about 0.082 linear; half of that goes back to sRGB as 0x39, not as the 0x28 or 0x29 that
// halving the byte would give. Alpha is 0.5 * 255 = 127.5, rounded up to 128.
TEST(Palette, LinearLightScaling) {
    struct Row {
        const char* use;
        Rgba ThemePalette::*source;
        double k;
        PremulRgba light, dark;
    };
    const Row rows[] = {
        {"hovered border", &ThemePalette::text_secondary, 0.5, pm(0x39393B, 128), pm(0x8E8E92, 128)},
        {"pressed border", &ThemePalette::text_strong, 0.8, pm(0x19191B, 204), pm(0xDEDEE0, 204)},
        {"selection", &ThemePalette::text_strong, 0.25, pm(0x0A0A0B, 64), pm(0x838384, 64)},
        {"icon disc", &ThemePalette::raised, 0.9, pm(0xF3F3F3, 230), pm(0x2A2A2C, 230)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(scaled_linear(LIGHT_PALETTE.*r.source, r.k), r.light) << r.use;
        EXPECT_EQ(scaled_linear(DARK_PALETTE.*r.source, r.k), r.dark) << r.use;
    }
    // The button's own helper has to agree with the "icon disc" row above: `raised` scaled by 0.9,
    // with alpha 229.5 rounded to 230.
    EXPECT_EQ(icon_button_disc_color(LIGHT_PALETTE), pm(0xF3F3F3, 230));
    EXPECT_EQ(icon_button_disc_color(DARK_PALETTE), pm(0x2A2A2C, 230));
}

TEST(Palette, TransferFunctionEnds) {
    // Input outside 0..1 is clamped to the nearest end, so an overshoot in linear arithmetic does
    // not wrap around to an unrelated byte.
    EXPECT_EQ(linear_to_srgb(-1), 0);
    EXPECT_EQ(linear_to_srgb(2), 255);
    // Bytes must survive the trip to linear and back unchanged. 10 and 11 lie on either side of
    // the point where the sRGB curve changes from its straight segment to the power curve (0.04045
    // * 255 is about 10.3).
    for (int c : {0, 5, 10, 11, 128, 254, 255}) EXPECT_EQ(linear_to_srgb(srgb_to_linear(uint8_t(c))), c) << c;
    // Drawing a premultiplied colour gives back the straight colour at that alpha.
    EXPECT_TRUE(near(unpremultiply(scaled_linear(hex(0x515154), 0.5)), with_alpha(hex(0x515154), 128)));
}

// t runs from the off colour at 0 to the palette's text_strong value at 1. The blend works on the
// sRGB bytes, unlike scaled_linear, so the dark middle is (100 + 245) / 2 = 172.5, rounded to 173.
TEST(Palette, ToggleTrackColours) {
    struct Row {
        const ThemePalette* p;
        float t;
        Rgba expected;
    };
    const Row rows[] = {
        {&LIGHT_PALETTE, 0.0f, hex(0xA6A6AB)},
        {&DARK_PALETTE, 0.0f, hex(0x646468)},
        {&LIGHT_PALETTE, 1.0f, hex(0x1D1D1F)},
        {&DARK_PALETTE, 1.0f, hex(0xF5F5F7)},
        // Channel-wise middle, rounded half up: (166 + 29) / 2 = 97.5 -> 98.
        {&LIGHT_PALETTE, 0.5f, Rgba{98, 98, 101, 255}},
        {&DARK_PALETTE, 0.5f, Rgba{173, 173, 176, 255}},
    };
    for (const Row& r : rows) EXPECT_EQ(toggle_track_color(*r.p, r.t), r.expected) << r.t;
    // The separate off colour must equal the track at t = 0, or a switch would jump in colour as
    // its animation starts.
    EXPECT_EQ(toggle_off_color(LIGHT_PALETTE), hex(0xA6A6AB));
    EXPECT_EQ(toggle_off_color(DARK_PALETTE), hex(0x646468));
}

// The expected stroke is a tenth of the width, held between 1.2 and 3.0: 25 gives 2.5, while 5 is
// raised to 1.2 and 64 is cut to 3.0. The rows for 12 and 30 sit exactly on the two limits.
TEST(Icons, StrokeWidths) {
    const std::pair<float, float> rows[] = {{5, 1.2f}, {10, 1.2f}, {12, 1.2f}, {20, 2.0f}, {25, 2.5f}, {30, 3.0f},
                                            {64, 3.0f}};
    for (auto [width, stroke] : rows) EXPECT_FLOAT_EQ(icon_stroke_width(width), stroke) << width;
}

TEST(Visuals, ApplyPaletteStates) {
    for (bool dark : {false, true}) {
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        const Visuals stock = dark ? stock_dark_visuals() : stock_light_visuals();
        // The stock record stays untouched beside the result, so the checks below can tell fields
        // the palette sets from fields it must pass through.
        const Visuals v = apply_palette(stock, p);
        SCOPED_TRACE(dark ? "dark" : "light");
        EXPECT_EQ(v.dark_mode, dark);
        EXPECT_EQ(v.noninteractive.bg_fill, premultiply(p.surface));
        EXPECT_EQ(v.inactive.bg_fill, premultiply(p.raised));
        EXPECT_EQ(v.inactive.weak_bg_fill, premultiply(p.raised));
        EXPECT_EQ(v.hovered.bg_fill, premultiply(p.hover));
        EXPECT_EQ(v.active.bg_fill, premultiply(p.pressed));
        // The extra parentheses are required: the preprocessor would otherwise split the braced
        // initialiser at its commas and see too many macro arguments.
        EXPECT_EQ(v.inactive.bg_stroke, (Stroke{1, premultiply(p.border)}));
        // Hovered and pressed borders are translucent, using the same factors as the "hovered
        // border" and "pressed border" rows of the scaling test; the resting border is opaque.
        EXPECT_EQ(v.hovered.bg_stroke, (Stroke{1, scaled_linear(p.text_secondary, 0.5)}));
        EXPECT_EQ(v.active.bg_stroke, (Stroke{1.5f, scaled_linear(p.text_strong, 0.8)}));
        EXPECT_EQ(v.hovered.fg_stroke, (Stroke{1.2f, premultiply(p.text)}));
        EXPECT_EQ(v.inactive.fg_stroke, (Stroke{1, premultiply(p.text)}));
        for (const WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open})
            EXPECT_EQ(w->rounding, 10);
        // Expansions keep the stock values; open is a copy of active.
        EXPECT_EQ(v.inactive.expansion, stock.inactive.expansion);
        EXPECT_EQ(v.hovered.expansion, 1);
        EXPECT_EQ(v.active.expansion, 1);
        EXPECT_EQ(v.open.bg_fill, v.active.bg_fill);
        EXPECT_EQ(v.open.bg_stroke, v.active.bg_stroke);
        EXPECT_EQ(v.open.expansion, v.active.expansion);

        EXPECT_EQ(v.panel_fill, premultiply(p.background));
        EXPECT_EQ(v.window_fill, premultiply(p.raised));
        EXPECT_EQ(v.window_stroke, (Stroke{1, premultiply(p.border)}));
        EXPECT_EQ(v.window_rounding, 14);
        EXPECT_EQ(v.menu_rounding, 10);
        // Black stays 0, 0, 0 at whatever alpha when premultiplied, so the two themes' shadows
        // differ only in strength: alpha 26 in light, 75 in dark.
        EXPECT_EQ(v.window_shadow.color, (PremulRgba{0, 0, 0, p.shadow_alpha}));
        EXPECT_EQ(v.window_shadow.offset.y, 6);
        EXPECT_EQ(v.window_shadow.blur, 18);
        EXPECT_EQ(v.popup_shadow.color, v.window_shadow.color);
        EXPECT_EQ(v.extreme_bg_color, premultiply(p.background));
        EXPECT_EQ(v.faint_bg_color, premultiply(p.surface));
        // ASSERT rather than EXPECT, because dereferencing an empty optional on the next line
        // would be undefined behaviour.
        ASSERT_TRUE(v.override_text_color.has_value());
        EXPECT_EQ(*v.override_text_color, premultiply(p.text));
        EXPECT_EQ(v.selection_bg, scaled_linear(p.text_strong, 0.25));
        EXPECT_EQ(v.selection_stroke, (Stroke{1, premultiply(p.text_strong)}));
        // Fields the palette leaves alone.
        EXPECT_EQ(v.hyperlink_color, stock.hyperlink_color);
        EXPECT_EQ(v.text_cursor, stock.text_cursor);
    }
    // The loop compares these fields only with the stock record itself, so a changed stock value
    // would go unnoticed there. The literals pin one field of each stock theme.
    EXPECT_EQ(stock_light_visuals().text_cursor, (Stroke{2, PremulRgba{0x00, 0x53, 0x7D, 255}}));
    EXPECT_EQ(stock_dark_visuals().hyperlink_color, (PremulRgba{0x5A, 0xAA, 0xFF, 255}));
}

TEST(Visuals, ImGuiStyleCarriesThePalette) {
    Style light = stock_style(false);
    // The palette goes into the visuals before to_imgui_style runs, since the conversion reads the
    // finished Style and later changes to it would not reach `s`.
    light.visuals = apply_palette(light.visuals, LIGHT_PALETTE);
    apply_style(light);
    ImGuiStyle s;
    to_imgui_style(light, s);
    auto u32 = [](const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); };
    EXPECT_EQ(u32(s.Colors[ImGuiCol_WindowBg]), IM_COL32(0xFF, 0xFF, 0xFF, 255));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Border]), IM_COL32(0xDE, 0xDE, 0xE3, 255));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Text]), IM_COL32(0x1D, 0x1D, 0x1F, 255));
    // ImGui colours carry straight alpha, so the premultiplied selection 0x0A0A0B at 64 has to
    // come back as about 0x1D1D1F at 64. Hence `near` here and exact comparison for the opaque
    // colours.
    EXPECT_TRUE(near(from_u32(u32(s.Colors[ImGuiCol_TextSelectedBg])), Rgba{0x1D, 0x1D, 0x1F, 64}));
    EXPECT_EQ(s.WindowRounding, 14);
    EXPECT_EQ(s.ItemSpacing.x, 10);
    EXPECT_EQ(s.ItemSpacing.y, 8);
    EXPECT_EQ(s.FramePadding.x, 16);
    EXPECT_EQ(s.FramePadding.y, 8);
}

TEST(Visuals, ImGuiStyleInBothThemes) {
    // Window fill and border, text, the extreme background of text fields, selection.
    struct Row {
        bool dark;
        uint32_t window, border, text, field;
        Rgba selection;
    };
    const Row rows[] = {
        {false, 0xFFFFFF, 0xDEDEE3, 0x1D1D1F, 0xFFFFFF, Rgba{0x1D, 0x1D, 0x1F, 64}},
        {true, 0x2C2C2F, 0x3A3A3D, 0xF5F5F7, 0x1C1C1E, Rgba{0xF5, 0xF5, 0xF7, 64}},
    };
    auto u32 = [](const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); };
    // Expects a 24-bit value: red is not masked, and bits above 0xFFFFFF would spill into the
    // green byte of the packed colour.
    auto opaque = [](uint32_t v) { return IM_COL32(v >> 16, (v >> 8) & 0xFF, v & 0xFF, 255); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dark ? "dark" : "light");
        Style style = stock_style(r.dark);
        style.visuals = apply_palette(style.visuals, r.dark ? DARK_PALETTE : LIGHT_PALETTE);
        apply_style(style);
        // A fresh ImGuiStyle on each pass keeps a colour that the conversion failed to write from
        // passing on the previous theme's value.
        ImGuiStyle s;
        to_imgui_style(style, s);
        EXPECT_EQ(u32(s.Colors[ImGuiCol_WindowBg]), opaque(r.window));
        EXPECT_EQ(u32(s.Colors[ImGuiCol_PopupBg]), opaque(r.window));
        EXPECT_EQ(u32(s.Colors[ImGuiCol_Border]), opaque(r.border));
        EXPECT_EQ(u32(s.Colors[ImGuiCol_Text]), opaque(r.text));
        EXPECT_EQ(u32(s.Colors[ImGuiCol_FrameBg]), opaque(r.field));
        EXPECT_TRUE(near(from_u32(u32(s.Colors[ImGuiCol_TextSelectedBg])), r.selection));
        EXPECT_EQ(s.WindowRounding, 14);
        EXPECT_EQ(s.PopupRounding, 10);
        EXPECT_EQ(s.FrameRounding, 10);
        EXPECT_EQ(s.WindowBorderSize, 1);
    }
}

TEST(Style, TextSizes) {
    Style s = stock_style(true);
    // Checked before and after apply_style, which changes the other text styles but must leave the
    // button size at its stock 12.5.
    EXPECT_FLOAT_EQ(s.button.size, 12.5f);
    apply_style(s);
    EXPECT_FLOAT_EQ(s.heading.size, 30);
    EXPECT_FLOAT_EQ(s.body.size, 15.5f);
    EXPECT_FLOAT_EQ(s.small.size, 13.5f);
    EXPECT_FLOAT_EQ(s.monospace.size, 13);
    EXPECT_TRUE(s.monospace.monospace);
    EXPECT_FALSE(s.heading.monospace);
    EXPECT_FLOAT_EQ(s.button.size, 12.5f);
}

// Parsing is an exact match: case, surrounding spaces and the empty string are all refused.
// "system" gives no value either, although ThemePreference has a System member.
TEST(Theme, PreferenceFromText) {
    EXPECT_EQ(parse_theme_preference("dark"), ThemePreference::Dark);
    EXPECT_EQ(parse_theme_preference("light"), ThemePreference::Light);
    for (const char* v : {"Dark", " dark", "dark ", "LIGHT", "", "system"})
        EXPECT_FALSE(parse_theme_preference(v).has_value()) << v;
    // The second argument is the desktop's own setting. System follows it and falls back to dark
    // when it is unknown, while an explicit Dark or Light ignores it.
    EXPECT_TRUE(resolve_dark(ThemePreference::System, std::nullopt));
    EXPECT_FALSE(resolve_dark(ThemePreference::System, false));
    EXPECT_TRUE(resolve_dark(ThemePreference::Dark, false));
    EXPECT_FALSE(resolve_dark(ThemePreference::Light, true));
}

TEST(Theme, FlagStartsDarkAndScopesRestore) {
    bool fresh = false;
    // With a per-thread flag, a new thread shows the initial value whatever other tests left on
    // this one. join() completes the write to `fresh` before it is read.
    std::thread([&] { fresh = DARK_THEME; }).join();
    EXPECT_TRUE(fresh);
    // Set to the opposite of the starting value, so the checks after each scope prove that the
    // previous value is restored and not merely the default.
    DARK_THEME = false;
    EXPECT_EQ(&current_palette(), &LIGHT_PALETTE);
    {
        ScopedTheme forced(true);
        EXPECT_EQ(&current_palette(), &DARK_PALETTE);
        EXPECT_EQ(current_visuals().window_fill, premultiply(DARK_PALETTE.raised));
    }
    EXPECT_FALSE(DARK_THEME);
    // Leaves the scope by an exception, so the flag can only be restored by ScopedTheme's
    // destructor during unwinding.
    auto leave_early = [] {
        ScopedTheme forced(true);
        throw 1;
    };
    EXPECT_THROW(leave_early(), int);
    EXPECT_FALSE(DARK_THEME);
    // Puts the flag back to dark for tests that run later on this thread.
    DARK_THEME = true;
}
