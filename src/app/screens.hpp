#pragma once
// The main window's stage (top bar, status bar, library and the settings overlays) and
// the modal dialogs' stage, with the repaint requests a frame gathers.
#include <chrono>
#include <optional>

#include "app.hpp"

namespace velmoria::app {

// Repaint requests of one frame, gathered so the caller passes them to the toolkit.
struct FrameRepaint {
    std::optional<std::chrono::milliseconds> after;
    void at_once() { ask(std::chrono::milliseconds(0)); }
    void ask(std::optional<std::chrono::milliseconds> delay) {
        if (delay && (!after || *delay < *after)) after = delay;
    }
};

// The main window: top bar, status bar and library panel, then their actions.
void main_window_stage(AppState& state, FrameRepaint& repaint);
// The modal dialogs in their fixed order.
void modal_dialogs_stage(AppState& state, FrameRepaint& repaint);

}  // namespace velmoria::app
