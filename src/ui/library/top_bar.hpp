#pragma once
// The strip along the top of the main window: the mark, the name and its "BETA" badge,
// a "Playing" indicator while a game runs, the Settings button and, once the collection
// holds a game, "Add Games". It changes nothing; the shell applies its result.
#include <cstdint>

namespace velmoria::ui {

enum class TopBarAction : uint8_t { AddGames = 0, OpenSettings = 1, None = 255 };

// What the bar reads of the shell for one frame.
struct TopBarView {
    bool has_games = false;  // the collection holds at least one game
    bool playing = false;    // a started game runs and its play window is open
};

inline constexpr float TOP_BAR_ROW_HEIGHT = 32;

// Once a frame inside the top panel.
TopBarAction top_bar(const TopBarView& view);

}  // namespace velmoria::ui
