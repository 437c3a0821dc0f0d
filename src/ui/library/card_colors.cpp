/*
 * Chooses the accent colour for a system or game: a few fixed colours come back as they are, and
 * other systems' base colours pass through accent_tint, which works in linear light and converts
 * back to sRGB.
 */
#include "ui/library/card_colors.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "rom_manager/file_probe.hpp"

namespace velmoria::ui {

namespace {

using rom_manager::System;

struct Rgbd {
    double r, g, b;
};

Rgbd hsv_to_rgb(double h, double s, double v) {
    const double h6 = 6 * h;
    const double fl = std::floor(h6);
    // Wraps the sextant into 0..5, also for a negative hue or a hue of 1.
    const int i = ((int(fl) % 6) + 6) % 6;
    const double f = h6 - fl;
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch (i) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

}  // namespace

Rgba accent_tint(Rgba base) {
    const double r = srgb_to_linear(base.r), g = srgb_to_linear(base.g), b = srgb_to_linear(base.b);
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double h = 0;
    if (mx != mn) {
        const double d = (mx - mn) * 6;
        if (r == mx)
            h = (g - b) / d;
        else if (g == mx)
            h = (b - r) / d + 1.0 / 3;
        else
            h = (r - g) / d + 2.0 / 3;
        // Reds leaning to blue come out negative; -0.1 becomes 0.9.
        h -= std::floor(h);
    }
    // Pure red gives 2.2, cut to 0.55. A grey gives 0, raised to 0.3 at hue 0, so it turns into a
    // light red.
    const double s = std::clamp(mx == 0 ? 0.0 : (1 - mn / mx) * 2.2, 0.3, 0.55);
    const Rgbd out = hsv_to_rgb(h, s, 0.93);
    return Rgba{linear_to_srgb(out.r), linear_to_srgb(out.g), linear_to_srgb(out.b), 255};
}

Rgba system_accent_color(System system) {
    if (system == System::Nes) return NES_ACCENT;
    if (system == System::GameBoy) return GAME_BOY_ACCENT;
    const rom_manager::SystemInfo* info = rom_manager::system_info(system);
    if (!info) return accent_tint(UNKNOWN_SYSTEM_BASE);
    return accent_tint(Rgba{info->accent.r, info->accent.g, info->accent.b, 255});
}

Rgba game_accent_color(const rom_manager::RomEntry& game) {
    // Game Boy Color games share this system value, so the extension, compared without regard to
    // case, tells them apart.
    if (game.system == System::GameBoy) {
        const std::optional<std::string> ext = rom_manager::file_extension_bytes(game.path);
        if (ext && iequals_ascii(*ext, "gbc")) return GAME_BOY_COLOR_ACCENT;
    }
    return system_accent_color(game.system);
}

}  // namespace velmoria::ui
