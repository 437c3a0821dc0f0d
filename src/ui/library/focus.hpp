#pragma once
// Where the library screen's keyboard and gamepad focus rests.
#include <cstdint>

namespace velmoria::ui {

enum class FocusArea : uint8_t { DockPrimary = 0, DockSecondary = 1, Grid = 2 };

// The parts of the main window F6 moves between. The grid and the dock are the library's,
// which moves its focus itself (`area`); the others are made of toolkit widgets. The
// onboarding screen stands in for the header, grid and dock while the collection is empty.
enum class FocusRegion : uint8_t { TopBar = 0, Header = 1, Library = 2, StatusBar = 3, Onboarding = 4 };

// Kept by the application and reconciled by the library panel every frame, so the
// navigation of the next frame always sees valid indices.
struct LibraryFocus {
    FocusArea area = FocusArea::DockPrimary;
    uint8_t dock_index = 0;        // into the focused game's dock focus buttons
    uint64_t grid_index = 0;       // row * columns + column
    uint64_t columns = 1;          // never 0: the grid's columns as last laid out
    uint64_t count = 0;            // games in the filtered list
    uint64_t selected = 0;         // the focused game's place in the filtered list
    uint8_t dock_button_count = 0; // 0 without a focused game
    bool scroll_request = false;   // bring the focused card into view once
    bool keyboard = false;         // keys or a pad moved it since the last click: it shows
    FocusRegion region = FocusRegion::Library;
    uint32_t widget = 0;           // the focused widget (an ImGuiID) outside the library's part

    friend bool operator==(const LibraryFocus&, const LibraryFocus&) = default;
};

}  // namespace velmoria::ui
