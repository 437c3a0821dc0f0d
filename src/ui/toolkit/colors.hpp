#pragma once
// Colour values of the interface. Palette colours are straight sRGB; colours at an
// opacity are kept premultiplied in linear light, as the theme defines them, and are
// turned into straight ImU32 only when drawn (the GL backend blends straight alpha).
#include <cstdint>

#include <imgui.h>

namespace velmoria::ui {

// Straight (unpremultiplied) 8-bit sRGB colour.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Premultiplied 8-bit sRGB colour, as the toolkit stores derived colours.
struct PremulRgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const PremulRgba&, const PremulRgba&) = default;
};

// #RRGGBB, opaque.
constexpr Rgba rgb_hex(uint32_t hex) {
    return Rgba{uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), 255};
}
constexpr Rgba with_alpha(Rgba c, uint8_t a) { return Rgba{c.r, c.g, c.b, a}; }

// sRGB transfer function on 0..255 channel values.
double srgb_to_linear(uint8_t c);
uint8_t linear_to_srgb(double l);

// The colour at opacity k: each channel scaled by k in linear light, alpha by k.
PremulRgba scaled_linear(Rgba c, double k);
PremulRgba scaled_linear(PremulRgba c, double k);

// The contrast ratio of two opaque colours, 1 to 21, from their relative luminance.
double contrast_ratio(Rgba a, Rgba b);

PremulRgba premultiply(Rgba c);
Rgba unpremultiply(PremulRgba c);

// Channel-wise interpolation of sRGB values, rounded half up, alpha 255.
Rgba lerp_srgb(Rgba from, Rgba to, float t);
Rgba midpoint_srgb(Rgba a, Rgba b);

// Straight colours for ImGui's draw lists and style.
inline ImU32 im_color(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImU32 im_color(PremulRgba c);
ImVec4 im_vec4(PremulRgba c);
inline ImVec4 im_vec4(Rgba c) { return ImVec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }

}  // namespace velmoria::ui
