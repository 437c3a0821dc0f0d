#pragma once
// Labels the library screens place themselves (ImGui's text flow cannot centre or
// right-align): measured in a family at a size, then drawn at a point and named for
// accessibility.
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/toolkit/colors.hpp"

namespace velmoria::ui {

struct MeasuredText {
    std::string_view text;
    ImFont* font = nullptr;  // the family's font, else the toolkit's current one
    float size = 0;
    ImVec2 extent{0, 0};
};

MeasuredText measure_text(const std::optional<std::string>& family, float size, std::string_view text);
// Draws into the current window at `pos` (top-left) and records a Label node.
void draw_label(ImVec2 pos, const MeasuredText& text, Rgba color);

// Rounds a length to a multiple of 1/32 px.
float snap_32(float v);

}  // namespace velmoria::ui
