#pragma once
// The launch window's content while a game loads: a card with the mark, the system,
// the title, a swinging progress bar, "Loading…" and a cancel button.
#include <string_view>

#include <imgui.h>

#include "rom_manager/library.hpp"
#include "ui/toolkit/app_window.hpp"

namespace velmoria::ui {

inline constexpr std::string_view LAUNCH_LOADING_TEXT = "Loading…";
inline constexpr std::string_view LAUNCH_CANCEL_LABEL = "Cancel  ·  Esc";

inline constexpr float LAUNCH_CARD_HEIGHT = 208;
inline constexpr float LAUNCH_TRACK_WIDTH = 200, LAUNCH_TRACK_HEIGHT = 4, LAUNCH_SEGMENT_WIDTH = 50;

// Space above the card: it sits in the middle, never closer than 8 to the top.
float launch_card_top_space(float available_height);
// The progress segment's left edge from the track's left end at input time t (seconds).
float launch_segment_offset(double t);

// Draws the window's content in the dark theme; true when the user wants to cancel
// (Escape, the window's close button or the button).
bool show_launch_overlay(const rom_manager::RomEntry& game, ViewportFrame& frame);

}  // namespace velmoria::ui
