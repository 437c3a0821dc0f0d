#pragma once
// What the play window shows, and nothing else, after saving on close has failed: the
// game is still paused, the error, and Retry, Keep playing or Discard and close.
#include <string_view>

#include "core/play_session.hpp"
#include "ui/play/play_state.hpp"

namespace velmoria::ui {

inline constexpr std::string_view PAUSED_CLOSE_MODAL = "save_failed";
inline constexpr float PAUSED_CLOSE_WIDTH = 420;

// The card's content; the buttons set `close_requested` (Retry, Discard and close) or
// resume the game (Keep playing).
void paused_close_modal(float width, std::string_view save_failed, bool& close_requested, core::PlaySession& play);
void paused_close_buttons(bool& close_requested, core::PlaySession& play);

// The whole play-window frame while the save-failed message is present: the modal, then
// the message cleared once a button asked to close, the game is gone or runs again, or
// the modal was dismissed (Escape, a click on the backdrop). The window's own close
// button is ignored meanwhile. Returns the frame's close request.
bool paused_close_frame(core::PlaySession& play, PlayOverlayState& overlay);

}  // namespace velmoria::ui
