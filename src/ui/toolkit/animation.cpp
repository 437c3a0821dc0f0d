/*
 * Keeps a 0 to 1 progress value per id in the current window's storage, advances it by elapsed
 * time and eases it for display.
 */
#include "ui/toolkit/animation.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "ui/toolkit/repaint.hpp"

namespace velmoria::ui {

float ease_out_cubic(float x) {
    float y = x - 1.0f;
    // Fast at first, then slowing: 0.5 gives 1 - 0.125 = 0.875.
    return 1.0f + y * y * y;
}

float animate_bool_linear(ImGuiID id, bool value, float duration) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The id seeds both hashes, giving each animation its own pair of entries.
    const ImGuiID value_key = ImHashStr("velmoria_anim_value", 0, id);
    const ImGuiID frame_key = ImHashStr("velmoria_anim_frame", 0, id);
    const float target = value ? 1.0f : 0.0f;
    const int frame = ImGui::GetFrameCount();
    const int last = storage->GetInt(frame_key, -1);
    float x = storage->GetFloat(value_key, target);
    if (last < 0) {
        // A first sighting jumps to the target, so nothing fades in on first show.
        x = target;
    } else if (last != frame) {
        // At 1/60 s per frame and a duration of 0.2 s, a step is about 0.083, so a full run takes
        // about 12 frames; a duration of zero jumps at once.
        float step = duration > 0 ? ImGui::GetIO().DeltaTime / duration : 1.0f;
        x = value ? std::min(1.0f, x + step) : std::max(0.0f, x - step);
    }
    storage->SetFloat(value_key, x);
    storage->SetInt(frame_key, frame);
    if (x != target) request_repaint();  // keep frames coming until it settles
    return x;
}

float animate_bool(ImGuiID id, bool value, float duration) {
    return ease_out_cubic(animate_bool_linear(id, value, duration));
}

}  // namespace velmoria::ui
