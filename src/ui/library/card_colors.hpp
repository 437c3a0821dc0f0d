#pragma once
// Accent colours of systems and games: the tile colour of a game without a cover, the
// filter chips and the launch card. A light tint of the system's own hue, so dark text
// reads on every tile.
#include "rom_manager/library.hpp"
#include "ui/toolkit/colors.hpp"

namespace velmoria::ui {

// The base colour of a system without a SYSTEMS row (Unknown).
inline constexpr Rgba UNKNOWN_SYSTEM_BASE{73, 75, 80, 255};
inline constexpr Rgba NES_ACCENT = rgb_hex(0xFF6B5E);
inline constexpr Rgba GAME_BOY_ACCENT = rgb_hex(0x8FD46A);
inline constexpr Rgba GAME_BOY_COLOR_ACCENT = rgb_hex(0x7FA8FF);

// The tint of a base colour: its hue in linear light, saturation doubled and kept
// within 0.3..0.55, value 0.93.
Rgba accent_tint(Rgba base);

Rgba system_accent_color(rom_manager::System system);
// Game Boy Color games (".gbc") get their own colour; every other game its system's.
Rgba game_accent_color(const rom_manager::RomEntry& game);

}  // namespace velmoria::ui
