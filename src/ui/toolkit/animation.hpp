#pragma once
// Boolean animations kept in the current window's state storage (ImGui has none).
#include <imgui.h>

namespace velmoria::ui {

// 1 + (x - 1)^3.
float ease_out_cubic(float x);

// Moves linearly from 0 to 1 (or back) over `duration` seconds, one step per frame;
// starts at the target the first time an id is seen.
float animate_bool_linear(ImGuiID id, bool value, float duration);
// The same, passed through ease_out_cubic.
float animate_bool(ImGuiID id, bool value, float duration);

}  // namespace velmoria::ui
