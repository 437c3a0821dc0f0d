#pragma once
// Where the library screen's keyboard and gamepad focus rests.
#include <cstdint>

namespace velmoria::ui {

enum class FocusArea : uint8_t { DockPrimary = 0, DockSecondary = 1, Grid = 2 };

}  // namespace velmoria::ui
