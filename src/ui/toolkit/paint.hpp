#pragma once
// Drawing helpers ImGui lacks: soft shadows (layered) and text cut to a number of rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

inline constexpr int SHADOW_LAYERS = 8;

// A blurred shadow as SHADOW_LAYERS rounded rectangles reaching blur/2 beyond the spread.
void paint_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const Shadow& shadow);
// The current visuals' window shadow behind a window rectangle.
void paint_window_shadow(ImDrawList* list, ImVec2 min, ImVec2 max);

// Splits text into at most `max_rows` rows of `width`, breaking at spaces like ImGui's
// wrapping; when text is left over, the last row ends in "…".
std::vector<std::string> wrap_rows(ImFont* font, float size, std::string_view text, float width, int max_rows);
// Where a painted text's point lies on its box.
enum class TextAnchor : uint8_t { Centre, LeftMiddle, RightMiddle };
// Paints one line of text in a family at a size, placed by its anchor; returns its size.
ImVec2 paint_text(ImDrawList* list, std::string_view family, float size, ImVec2 at, TextAnchor anchor, Rgba color,
                  std::string_view text);

// Draws the rows at the cursor and advances it.
void wrapped_text(std::string_view text, float width, int max_rows, ImFont* font, float size, Rgba color);

}  // namespace velmoria::ui
