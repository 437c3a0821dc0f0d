#pragma once
// The schematic gamepad in the middle of the control mapper: the system's buttons, the
// ones already bound on the device being mapped, and the one asked for now (pulsing).
// Rebuilt every frame from the mapper's state; parts are placed as fractions of the
// drawing's rectangle so it scales with the panel.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "input/mapping.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria::ui {

// Straight colours of one button: fill, outline and label.
struct DiagramButtonLook {
    ImU32 fill = 0;
    ImU32 outline = 0;
    ImU32 label = 0;
    friend bool operator==(const DiagramButtonLook&, const DiagramButtonLook&) = default;
};

// The look of a RetroPad id: the current step pulses, a bound one is green, the rest plain.
DiagramButtonLook mapper_button_row(uint32_t id, std::optional<uint32_t> current, const input::SystemInputMap& map,
                                    input::InputDevice device, float pulse);

// Labels of the face buttons B (below), A (right), Y (left), X (above).
std::array<std::string_view, 4> face_button_labels(rom_manager::System system);

struct DiagramPart {
    enum class Shape : uint8_t { Body, RoundRect, Circle, Hub };
    Shape shape = Shape::RoundRect;
    std::optional<uint32_t> id;  // none for the body and the d-pad's hub
    ImVec2 min{0, 0}, max{0, 0};  // circles: the bounding square
    float rounding = 0;
    float outline = 0;
    std::string label;
    float label_size = 0;
    friend bool operator==(const DiagramPart&, const DiagramPart&) = default;
};

// The parts in drawing order for the rectangle, the system's steps and the system.
std::vector<DiagramPart> controller_diagram_parts(ImVec2 min, ImVec2 max, const std::vector<uint32_t>& steps,
                                                  rom_manager::System system);

// Paints the diagram; nothing when the rectangle has no area.
void controller_diagram(ImDrawList* painter, ImVec2 min, ImVec2 max, const std::vector<uint32_t>& steps,
                        rom_manager::System system, std::optional<uint32_t> current, const input::SystemInputMap& map,
                        input::InputDevice device, float pulse);

}  // namespace velmoria::ui
