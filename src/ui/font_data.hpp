#pragma once
// The fonts built into the program (embedded at build time).
#include "ui/fonts.hpp"

namespace velmoria::ui {

FontData builtin_sans_font();
FontData builtin_strong_font();
// Empty when the build found no display face.
FontData builtin_display_font();

}  // namespace velmoria::ui
