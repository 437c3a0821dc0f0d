/*
 * Converts colours between straight and premultiplied form and does the scaling, mixing and
 * contrast arithmetic. Opacity is applied in linear light: srgb_to_linear opens a channel, a
 * factor is applied, and linear_to_srgb closes it again through round_channel. lerp_srgb leaves
 * that path out and mixes the sRGB values directly.
 */
#include "ui/toolkit/colors.hpp"

#include <algorithm>
#include <cmath>

namespace velmoria::ui {

namespace {

uint8_t round_channel(double v) {
    // Halves round up, and the clamp comes before the cast because converting an out-of-range
    // double to uint8_t is undefined.
    double r = std::floor(v + 0.5);
    return uint8_t(std::clamp(r, 0.0, 255.0));
}

}  // namespace

double contrast_ratio(Rgba a, Rgba b) {
    const auto luminance = [](Rgba c) {
        return 0.2126 * srgb_to_linear(c.r) + 0.7152 * srgb_to_linear(c.g) + 0.0722 * srgb_to_linear(c.b);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so argument order does not matter; white against black gives
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double srgb_to_linear(uint8_t c) {
    if (c <= 10) return c / 3294.6;
    return std::pow((c + 14.025) / 269.025, 2.4);
}

uint8_t linear_to_srgb(double l) {
    if (l <= 0.0) return 0;
    if (l <= 0.0031308) return round_channel(3294.6 * l);
    if (l <= 1.0) return round_channel(269.025 * std::pow(l, 1.0 / 2.4) - 14.025);
    return 255;
}

PremulRgba scaled_linear(Rgba c, double k) {
    return scaled_linear(premultiply(c), k);
}

PremulRgba scaled_linear(PremulRgba c, double k) {
    return PremulRgba{linear_to_srgb(srgb_to_linear(c.r) * k), linear_to_srgb(srgb_to_linear(c.g) * k),
                      linear_to_srgb(srgb_to_linear(c.b) * k), round_channel(c.a * k)};
}

PremulRgba premultiply(Rgba c) {
    if (c.a == 255) return PremulRgba{c.r, c.g, c.b, 255};
    // White at alpha 128 has k = 0.502, which encodes back to 188, not 128, because the scaling is
    // done in linear light.
    double k = c.a / 255.0;
    return PremulRgba{linear_to_srgb(srgb_to_linear(c.r) * k), linear_to_srgb(srgb_to_linear(c.g) * k),
                      linear_to_srgb(srgb_to_linear(c.b) * k), c.a};
}

Rgba unpremultiply(PremulRgba c) {
    if (c.a == 255) return Rgba{c.r, c.g, c.b, 255};
    // Alpha 0 would divide by zero below, and the colour cannot be recovered from it anyway.
    if (c.a == 0) return Rgba{0, 0, 0, 0};
    double k = c.a / 255.0;
    return Rgba{linear_to_srgb(srgb_to_linear(c.r) / k), linear_to_srgb(srgb_to_linear(c.g) / k),
                linear_to_srgb(srgb_to_linear(c.b) / k), c.a};
}

Rgba lerp_srgb(Rgba from, Rgba to, float t) {
    auto mix = [t](uint8_t a, uint8_t b) { return round_channel(a + (double(b) - a) * t); };
    return Rgba{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), 255};
}

Rgba midpoint_srgb(Rgba a, Rgba b) { return lerp_srgb(a, b, 0.5f); }

ImU32 im_color(PremulRgba c) { return im_color(unpremultiply(c)); }

ImVec4 im_vec4(PremulRgba c) { return im_vec4(unpremultiply(c)); }

}  // namespace velmoria::ui
