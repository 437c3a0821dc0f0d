#pragma once
// The play and launch windows of the application object: their titles and sizes, when
// the launch window shows, and closing a running game with its saves written.
#include <chrono>
#include <optional>
#include <string>

#include <imgui.h>

#include "app.hpp"
#include "ui/toolkit/app_window.hpp"

namespace velmoria::app {

inline const ImVec2 LAUNCH_WINDOW_SIZE{784, 680};
inline const ImVec2 LAUNCH_WINDOW_MIN_SIZE{440, 360};
inline constexpr std::chrono::milliseconds LAUNCH_WINDOW_DELAY{100};

// APP_TITLE, or the game's display title, " — " and APP_TITLE.
std::string app_window_title(const RomEntry* game);
// The play window for a display size and a saved size: at least the scaled size.
ui::ViewportDesc play_window_desc(const RomEntry* game, ImVec2 display, std::optional<PlayViewportSettings> saved);
// The launch window: the saved size as it is, else 784 × 680; at least 440 × 360.
ui::ViewportDesc launch_window_desc(const RomEntry& game, std::optional<PlayViewportSettings> saved);
// Whether the launch window shows yet: at once for the systems loaded on the UI thread,
// else once the launch has waited 100 ms.
bool launch_window_due(const PendingLaunch& pending, Instant now);

// Writes the running game's saves and resume point; on success stops it, stores the
// play window's size and closes the window. False keeps the game (paused).
bool close_play_session(AppState& state);

}  // namespace velmoria::app
