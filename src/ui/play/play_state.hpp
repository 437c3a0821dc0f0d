#pragma once
// What the play window keeps between frames besides the play session: the pause menu's
// selection and message, and the overlay's banner clock, mapper, save-failed text and
// restart request. The application object owns one of each; closing a game resets both.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "input/mapping.hpp"

namespace velmoria::ui {

struct PauseMenuState {
    std::optional<std::string> message;
    size_t selected = 0;  // index into the current item list, not an item id
    uint16_t prev_pad_buttons = 0;
};

struct PlayOverlayState {
    std::optional<double> banner_started_at;  // the toolkit's input clock, seconds
    std::optional<double> pointer_moved_at;   // the banner shows again for a while after it
    std::optional<input::MapperSession> mapper;
    std::optional<std::string> save_failed;  // while present the paused-close modal shows
    bool restart_requested = false;
};

}  // namespace velmoria::ui
