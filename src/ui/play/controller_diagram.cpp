/*
 * Builds the gamepad drawing in two stages: controller_diagram_parts turns a rectangle, the steps
 * and the system into a list of shapes, and controller_diagram paints that list in order. Geometry
 * thus needs neither bindings nor a painter; colours come in while painting, when
 * mapper_button_row is asked about each part that carries an id. Nothing is kept between calls,
 * and the parts hold absolute coordinates for the rectangle they were built from.
 */
#include "ui/play/controller_diagram.hpp"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

namespace {

using rom_manager::System;
using Shape = DiagramPart::Shape;

// These numbers are compared directly with the ids in the step list and the binding maps, so they
// must stay in agreement. A step with an id outside this list can still be mapped but has no part
// in the drawing.
constexpr uint32_t B = 0, Y = 1, SELECT = 2, START = 3, UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7, A = 8, X = 9, L = 10,
                   R = 11, L2 = 12, R2 = 13;

// Unpacks a packed ImGui colour for paint_text, which is given an Rgba; each cast to uint8_t drops
// the channels above the wanted one.
Rgba rgba_of(ImU32 c) {
    return Rgba{uint8_t(c >> IM_COL32_R_SHIFT), uint8_t(c >> IM_COL32_G_SHIFT), uint8_t(c >> IM_COL32_B_SHIFT),
                uint8_t(c >> IM_COL32_A_SHIFT)};
}

// Gives corner radii as whole numbers from 0 to 255: a body 198 high asks for 43.56 and gets 44.
float round_radius(float r) { return std::clamp(std::round(r), 0.0f, 255.0f); }

DiagramPart rect_part(uint32_t id, ImVec2 min, ImVec2 max, float rounding, std::string label, float label_size) {
    return DiagramPart{Shape::RoundRect, id, min, max, rounding, 1.2f, std::move(label), label_size};
}

DiagramPart centred_rect(uint32_t id, ImVec2 c, float w, float h, float rounding, std::string label,
                         float label_size) {
    return rect_part(id, ImVec2(c.x - w / 2, c.y - h / 2), ImVec2(c.x + w / 2, c.y + h / 2), rounding,
                     std::move(label), label_size);
}

}  // namespace

DiagramButtonLook mapper_button_row(uint32_t id, std::optional<uint32_t> current, const input::SystemInputMap& map,
                                    input::InputDevice device, float pulse) {
    const ThemePalette& p = current_palette();
    // Tested before the bindings, so a button that is already bound still pulses while it is the
    // one asked for.
    if (current && *current == id) {
        // The clamp keeps the fill visible at any pulse: 0.35 and below gives alpha 70, 1.0 and
        // above gives 200.
        const auto alpha = static_cast<uint8_t>(std::floor(std::clamp(pulse, 0.35f, 1.0f) * 200.0f));
        return {im_color(with_alpha(p.text, alpha)), im_color(p.text), im_color(p.text_inverse)};
    }
    // Looks only at the device being mapped, so a button bound on the keyboard stays plain while a
    // pad is selected.
    if (!input::bindings_for_button(map, device, id).empty())
        return {im_color(scaled_linear(p.success, 0.28)), im_color(scaled_linear(p.success, 0.7)), im_color(p.text)};
    return {im_color(p.surface), im_color(p.border), im_color(p.text_muted)};
}

// The order is B, A, Y, X, which the faces table below relies on by index. Only the text changes
// with the system; for Sms the button with id B reads "1" and the one with id A reads "2".
std::array<std::string_view, 4> face_button_labels(System system) {
    switch (system) {
        case System::Sms:
        case System::GameGear: return {"1", "2", "Y", "X"};
        case System::PlayStation:
        case System::Psp: return {"\u2715", "\u25CB", "\u25A1", "\u25B3"};
        case System::NeoGeo: return {"A", "B", "C", "D"};
        case System::SegaSaturn: return {"A", "B", "X", "Y"};
        default: return {"B", "A", "Y", "X"};
    }
}

std::vector<DiagramPart> controller_diagram_parts(ImVec2 min, ImVec2 max, const std::vector<uint32_t>& steps,
                                                  System system) {
    const float dw = max.x - min.x, dh = max.y - min.y;
    // The body leaves a wider margin at the top because L2 and R2 stick out above it. In a
    // rectangle 200 high the body starts at 16 and is 180 high, and the two strips begin 18 above
    // it.
    const ImVec2 b0(min.x + 0.04f * dw, min.y + 0.08f * dh), b1(max.x - 0.04f * dw, max.y - 0.02f * dh);
    const float bw = b1.x - b0.x, bh = b1.y - b0.y;
    const float bx = b0.x, by = b0.y;
    const ImVec2 c((b0.x + b1.x) / 2, (b0.y + b1.y) / 2);
    // Decides which shoulders, Select, Start and face buttons appear; the body, the d-pad and its
    // hub are added without asking.
    auto asks = [&](uint32_t id) { return std::find(steps.begin(), steps.end(), id) != steps.end(); };

    std::vector<DiagramPart> parts;
    // Comes first because later parts are painted over earlier ones.
    parts.push_back({Shape::Body, std::nullopt, b0, b1, round_radius(0.22f * bh), 1.5f, "", 0});

    // L2 alone decides the naming: when it is among the steps the inner pair reads L1 and R1,
    // otherwise L and R.
    const bool two_shoulders = asks(L2);
    const struct {
        uint32_t id;
        float x0, x1, y0, y1;
        const char* label;
    } shoulders[] = {
        {L2, 0.10f, 0.26f, -0.10f, 0.0f, "L2"},
        {R2, 0.74f, 0.90f, -0.10f, 0.0f, "R2"},
        {L, 0.10f, 0.26f, 0.02f, 0.13f, two_shoulders ? "L1" : "L"},
        {R, 0.74f, 0.90f, 0.02f, 0.13f, two_shoulders ? "R1" : "R"},
    };
    for (const auto& s : shoulders)
        if (asks(s.id))
            parts.push_back(rect_part(s.id, ImVec2(bx + s.x0 * bw, by + s.y0 * bh), ImVec2(bx + s.x1 * bw, by + s.y1 * bh),
                                      5, s.label, 11));

    const ImVec2 pad(bx + 0.24f * bw, by + 0.52f * bh);
    // For a body 400 wide the arms lie 22 from the centre and are 25.3 long and 18 thick, so each
    // starts 9.35 from the centre.
    const float reach = 0.055f * bw, thin = 0.045f * bw, arm = 0.06325f * bw;
    parts.push_back(centred_rect(UP, ImVec2(pad.x, pad.y - reach), thin, arm, 3, "", 0));
    parts.push_back(centred_rect(DOWN, ImVec2(pad.x, pad.y + reach), thin, arm, 3, "", 0));
    parts.push_back(centred_rect(LEFT, ImVec2(pad.x - reach, pad.y), arm, thin, 3, "", 0));
    parts.push_back(centred_rect(RIGHT, ImVec2(pad.x + reach, pad.y), arm, thin, 3, "", 0));
    // At the same width the hub's radius is 9.9, just enough to overlap the inner ends of the
    // arms. It is added after them so that it covers those ends.
    const float hub = 0.02475f * bw;
    parts.push_back({Shape::Hub, std::nullopt, ImVec2(pad.x - hub, pad.y - hub), ImVec2(pad.x + hub, pad.y + hub), 0, 0,
                     "", 0});

    const float sw = 0.11f * bw, sh = 0.10f * bh;
    if (asks(SELECT))
        parts.push_back(centred_rect(SELECT, ImVec2(c.x - 0.08f * bw, c.y + 0.02f * bh), sw, sh,
                                     round_radius(0.45f * sh), "Select", 10));
    if (asks(START))
        parts.push_back(centred_rect(START, ImVec2(c.x + 0.08f * bw, c.y + 0.02f * bh), sw, sh,
                                     round_radius(0.45f * sh), "Start", 10));

    // At a body width of 400 the radius is 16.8 and the offset 30, which leaves neighbouring
    // circles about 8.8 apart.
    const float r = 0.042f * bw, e = 0.075f * bw;
    const ImVec2 f(bx + 0.76f * bw, by + 0.52f * bh);
    const auto labels = face_button_labels(system);
    const struct {
        uint32_t id;
        ImVec2 centre;
        std::string_view label;
    } faces[] = {
        {B, ImVec2(f.x, f.y + e), labels[0]},
        {A, ImVec2(f.x + e, f.y), labels[1]},
        {Y, ImVec2(f.x - e, f.y), labels[2]},
        {X, ImVec2(f.x, f.y - e), labels[3]},
    };
    // Follows the circle within readable limits: a radius of 16.8 would give 18.5 and is held at
    // 14, while the lower limit of 9 applies below a body width of about 195.
    const float face_label = std::clamp(1.1f * r, 9.0f, 14.0f);
    for (const auto& b : faces)
        if (asks(b.id))
            parts.push_back({Shape::Circle, b.id, ImVec2(b.centre.x - r, b.centre.y - r),
                             ImVec2(b.centre.x + r, b.centre.y + r), r, 1.5f, std::string(b.label), face_label});
    return parts;
}

void controller_diagram(ImDrawList* painter, ImVec2 min, ImVec2 max, const std::vector<uint32_t>& steps,
                        System system, std::optional<uint32_t> current, const input::SystemInputMap& map,
                        input::InputDevice device, float pulse) {
    // Reached in normal use: mapper_panel_layout gives the diagram no height once the panel is 260
    // high or less.
    if (max.x - min.x <= 0 || max.y - min.y <= 0) return;
    const ThemePalette& p = current_palette();
    for (const DiagramPart& part : controller_diagram_parts(min, max, steps, system)) {
        const ImVec2 centre((part.min.x + part.max.x) / 2, (part.min.y + part.max.y) / 2);
        // Meaningful for circles and the hub, whose bounds are square.
        const float radius = (part.max.x - part.min.x) / 2;
        switch (part.shape) {
            case Shape::Body:
                painter->AddRectFilled(part.min, part.max, im_color(p.raised), part.rounding);
                painter->AddRect(part.min, part.max, im_color(p.border), part.rounding, 0, part.outline);
                // This continue moves on to the next part of the loop, so the body and the hub
                // never reach the code that needs an id.
                continue;
            case Shape::Hub: painter->AddCircleFilled(centre, radius, im_color(p.surface)); continue;
            default: break;
        }
        // Every RoundRect and Circle part must carry an id, because it is dereferenced here
        // without a test.
        const DiagramButtonLook look = mapper_button_row(*part.id, current, map, device, pulse);
        if (part.shape == Shape::Circle) {
            painter->AddCircleFilled(centre, radius, look.fill);
            painter->AddCircle(centre, radius, look.outline, 0, part.outline);
        } else {
            painter->AddRectFilled(part.min, part.max, look.fill, part.rounding);
            painter->AddRect(part.min, part.max, look.outline, part.rounding, 0, part.outline);
        }
        // The four d-pad arms have no label and end here.
        if (!part.label.empty())
            paint_text(painter, PROPORTIONAL_FAMILY, part.label_size, centre, TextAnchor::Centre, rgba_of(look.label),
                       part.label);
    }
}

}  // namespace velmoria::ui
