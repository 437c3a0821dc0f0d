// The control mapper's gamepad drawing: which parts a system shows, where they sit in
// the rectangle, their labels, and the three looks of a button.
#include "ui/play/controller_diagram.hpp"

#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using input::InputDevice;
using rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

// Parts without an id, such as the body and the hub, never match, because an empty optional is not
// equal to a number. The pointer goes into the vector and is lost once that is reassigned, as some
// tests do with parts.
const DiagramPart* part_of(const std::vector<DiagramPart>& parts, uint32_t id) {
    for (const auto& p : parts)
        if (p.id == id) return &p;
    return nullptr;
}

// Keeps the order of the parts, so comparing the result checks their sequence as well as which
// ones exist.
std::vector<uint32_t> ids(const std::vector<DiagramPart>& parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts)
        if (p.id) out.push_back(*p.id);
    return out;
}

void expect_rect(const DiagramPart& p, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(p.min.x, x0, 1e-3);
    EXPECT_NEAR(p.min.y, y0, 1e-3);
    EXPECT_NEAR(p.max.x, x1, 1e-3);
    EXPECT_NEAR(p.max.y, y1, 1e-3);
}

}  // namespace

TEST(ControllerDiagram, PartsOfAFullPadInPlace) {
    // D = (100, 50) to (600, 250): B spans x 120..580 (bw 460), y 66..246 (bh 180).
    const auto parts = controller_diagram_parts(ImVec2(100, 50), ImVec2(600, 250), input::mapping_steps(System::Snes),
                                                System::Snes);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].shape, DiagramPart::Shape::Body);
    // The body is inset by 20 points on the left and right, 16 at the top and 4 at the bottom.
    expect_rect(parts[0], 120, 66, 580, 246);
    EXPECT_FLOAT_EQ(parts[0].rounding, 40);  // round(0.22 * 180)
    EXPECT_FLOAT_EQ(parts[0].outline, 1.5f);

    // SNES asks no L2: plain L and R, then the d-pad, Select/Start and four faces in order.
    EXPECT_EQ(ids(parts), (std::vector<uint32_t>{10, 11, 4, 5, 6, 7, 2, 3, 0, 8, 1, 9}));
    const DiagramPart* l = part_of(parts, 10);
    EXPECT_EQ(l->label, "L");
    // In numbers, L spans x 166 to 239.6 and y 69.6 to 89.4.
    expect_rect(*l, 120 + 0.10f * 460, 66 + 0.02f * 180, 120 + 0.26f * 460, 66 + 0.13f * 180);
    EXPECT_FLOAT_EQ(l->rounding, 5);
    EXPECT_FLOAT_EQ(l->label_size, 11);
    EXPECT_EQ(part_of(parts, 11)->label, "R");

    // D-pad around P = (120 + 0.24 * 460, 66 + 0.52 * 180), then the hub over it.
    const float px = 120 + 0.24f * 460, py = 66 + 0.52f * 180;
    const DiagramPart* up = part_of(parts, 4);
    // P is (230.4, 159.6). The arm's centre lies 25.3 above it, with half sizes of 10.35 across
    // and 14.5475 along, so it spans x 220.05 to 240.75 and y 119.75 to 148.85.
    expect_rect(*up, px - 0.0225f * 460, py - 0.055f * 460 - 0.031625f * 460, px + 0.0225f * 460,
                py - 0.055f * 460 + 0.031625f * 460);
    EXPECT_TRUE(up->label.empty());
    EXPECT_FLOAT_EQ(up->rounding, 3);
    // The same arm turned on its side: the long half size now runs along x.
    const DiagramPart* right = part_of(parts, 7);
    expect_rect(*right, px + 0.055f * 460 - 0.031625f * 460, py - 0.0225f * 460, px + 0.055f * 460 + 0.031625f * 460,
                py + 0.0225f * 460);
    // Found by position because it has no id: the body is 0, L and R are 1 and 2, and the four
    // arms are 3 to 6. Coming after the arms puts it on top of them.
    const DiagramPart& hub = parts[7];
    EXPECT_EQ(hub.shape, DiagramPart::Shape::Hub);
    // The arms stop 25.3 - 14.5475 = 10.75 from P, and the hub's radius is 11.385, so it just
    // covers their inner ends.
    EXPECT_NEAR((hub.max.x - hub.min.x) / 2, 0.02475f * 460, 1e-3);

    const DiagramPart* select = part_of(parts, 2);
    EXPECT_EQ(select->label, "Select");
    EXPECT_FLOAT_EQ(select->label_size, 10);
    // (350, 156) is the middle of the body. Select is centred at (313.2, 159.6) and is 50.6 wide
    // and 18 high.
    expect_rect(*select, 350 - 0.08f * 460 - 0.055f * 460, 156 + 0.02f * 180 - 9, 350 - 0.08f * 460 + 0.055f * 460,
                156 + 0.02f * 180 + 9);
    EXPECT_FLOAT_EQ(select->rounding, 8);  // round(0.45 * 18)

    // Faces: B below, A right, Y left, X above F, radius 0.042 * bw.
    const float fx = 120 + 0.76f * 460, fy = 66 + 0.52f * 180, e = 0.075f * 460, r = 0.042f * 460;
    // With these numbers F is (469.6, 159.6), e is 34.5 and r is 19.32, so B is centred at (469.6,
    // 194.1).
    const struct {
        uint32_t id;
        float x, y;
        const char* label;
    } faces[] = {{0, fx, fy + e, "B"}, {8, fx + e, fy, "A"}, {1, fx - e, fy, "Y"}, {9, fx, fy - e, "X"}};
    for (const auto& f : faces) {
        const DiagramPart* p = part_of(parts, f.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->shape, DiagramPart::Shape::Circle);
        expect_rect(*p, f.x - r, f.y - r, f.x + r, f.y + r);
        EXPECT_EQ(p->label, f.label);
        EXPECT_FLOAT_EQ(p->outline, 1.5f);
        EXPECT_NEAR(p->label_size, 14, 1e-4);  // 1.1 * 19.32 clamped
    }
}

TEST(ControllerDiagram, ShouldersFollowTheSteps) {
    // With L2 asked for, L and R read L1 and R1 and both triggers sit above the body.
    auto parts = controller_diagram_parts(ImVec2(0, 0), ImVec2(400, 200), input::mapping_steps(System::PlayStation),
                                          System::PlayStation);
    // The triggers come before L1 and R1; the rest keeps the order seen for SNES.
    EXPECT_EQ(ids(parts), (std::vector<uint32_t>{12, 13, 10, 11, 4, 5, 6, 7, 2, 3, 0, 8, 1, 9}));
    EXPECT_EQ(part_of(parts, 10)->label, "L1");
    EXPECT_EQ(part_of(parts, 11)->label, "R1");
    const DiagramPart* l2 = part_of(parts, 12);
    EXPECT_EQ(l2->label, "L2");
    EXPECT_NEAR(l2->max.y, 16, 1e-3);  // By
    // The trigger is 18 high and its lower edge meets the top of the body, so it runs from y -2 to
    // 16 and begins 2 points above the rectangle passed in.
    EXPECT_NEAR(l2->min.y, 16 - 0.1f * 180, 1e-3);
    EXPECT_EQ(part_of(parts, 0)->label, "\u2715");
    EXPECT_EQ(part_of(parts, 8)->label, "\u25CB");
    EXPECT_EQ(part_of(parts, 1)->label, "\u25A1");
    EXPECT_EQ(part_of(parts, 9)->label, "\u25B3");
    // Atari 2600: one face button, no shoulders; the d-pad always shows; no L3/R3.
    parts = controller_diagram_parts(ImVec2(0, 0), ImVec2(400, 200), input::mapping_steps(System::Atari2600),
                                     System::Atari2600);
    EXPECT_EQ(ids(parts), (std::vector<uint32_t>{4, 5, 6, 7, 2, 3, 0}));
    parts = controller_diagram_parts(ImVec2(0, 0), ImVec2(400, 200), {14, 15}, System::Unknown);
    // Steps 14 and 15 yield no part, while the d-pad appears though no step asks for it. Select
    // and Start are missing here, so they do depend on the steps.
    EXPECT_EQ(ids(parts), (std::vector<uint32_t>{4, 5, 6, 7}));
    // A small drawing keeps the face labels at 9 points at least.
    parts = controller_diagram_parts(ImVec2(0, 0), ImVec2(100, 50), {0}, System::Nes);
    // Even a body as wide as the whole drawing would give 1.1 * 0.042 * 100 = 4.62, so the lower
    // limit decides the size.
    EXPECT_FLOAT_EQ(part_of(parts, 0)->label_size, 9);
}

TEST(ControllerDiagram, FaceLabelsBySystem) {
    using L = std::array<std::string_view, 4>;
    // The four labels belong to buttons 0, 8, 1 and 9 in that order: bottom, right, left, top.
    // These two systems rename only the first two and keep Y and X.
    EXPECT_EQ(face_button_labels(System::Sms), (L{"1", "2", "Y", "X"}));
    EXPECT_EQ(face_button_labels(System::GameGear), (L{"1", "2", "Y", "X"}));
    EXPECT_EQ(face_button_labels(System::Psp), (L{"\u2715", "\u25CB", "\u25A1", "\u25B3"}));
    EXPECT_EQ(face_button_labels(System::NeoGeo), (L{"A", "B", "C", "D"}));
    EXPECT_EQ(face_button_labels(System::SegaSaturn), (L{"A", "B", "X", "Y"}));
    // Systems from different makers and Unknown share this set of labels.
    for (System s : {System::Nes, System::MegaDrive, System::Dreamcast, System::Unknown})
        EXPECT_EQ(face_button_labels(s), (L{"B", "A", "Y", "X"}));
}

TEST(ControllerDiagram, ButtonLooks) {
    // The expected colours below come from the dark palette, so the global theme has to be dark
    // before a look is asked for.
    DARK_THEME = true;
    input::SystemInputMap map;
    // Button 0 is bound only on the keyboard and button 8 only on the gamepad, so each can be
    // tried as bound and as unbound by switching the device.
    map.keyboard = {{"Z", 0}};
    map.gamepad = {{"East", 8}};
    const ThemePalette& p = DARK_PALETTE;
    // The current step pulses between alpha 110 and 200, whatever it is bound to.
    for (auto [pulse, alpha] : {std::pair{0.55f, 110}, std::pair{1.0f, 200}, std::pair{0.2f, 70}}) {
        // The first argument is the button drawn, the second the one being mapped. Button 0 is
        // bound here, yet the current look wins. Alpha is 200 * pulse for 0.55 and 1.0; for 0.2
        // that would be 40, but it stays at 70.
        const auto look = mapper_button_row(0, 0u, map, InputDevice::Keyboard, pulse);
        EXPECT_EQ(look.fill, im_color(with_alpha(p.text, uint8_t(alpha)))) << pulse;
        EXPECT_EQ(look.outline, im_color(p.text));
        EXPECT_EQ(look.label, im_color(p.text_inverse));
    }
    // Bound on the device being mapped: green; on the other device only: plain.
    const DiagramButtonLook bound{im_color(scaled_linear(p.success, 0.28)), im_color(scaled_linear(p.success, 0.7)),
                                  im_color(p.text)};
    const DiagramButtonLook plain{im_color(p.surface), im_color(p.border), im_color(p.text_muted)};
    // Button 4 is the current step here, so button 0 is judged by its binding alone. In the cases
    // below, nullopt means that no step is current.
    EXPECT_EQ(mapper_button_row(0, 4u, map, InputDevice::Keyboard, 1), bound);
    EXPECT_EQ(mapper_button_row(0, std::nullopt, map, InputDevice::Gamepad, 1), plain);
    EXPECT_EQ(mapper_button_row(8, std::nullopt, map, InputDevice::Gamepad, 1), bound);
    EXPECT_EQ(mapper_button_row(8, std::nullopt, map, InputDevice::Keyboard, 1), plain);
    // The alpha is scaled too and rounded to nearest: 0.28 * 255 = 71.4 gives 71, and 0.7 * 255 =
    // 178.5 gives 179.
    EXPECT_EQ(scaled_linear(p.success, 0.28).a, 71);
    EXPECT_EQ(scaled_linear(p.success, 0.7).a, 179);
}

TEST(ControllerDiagram, DrawsTheLooksAndNothingWithoutHeight) {
    HeadlessUi ui(true);
    DARK_THEME = true;
    input::SystemInputMap map;
    map.keyboard = {{"Z", 0}};
    const auto steps = input::mapping_steps(System::Nes);
    ui.frame([&] {
        // Button 8 is current, 0 is bound through Z and the others are unbound, so one drawing
        // contains all three looks. A pulse of 0.55 gives the alpha of 110 looked for below.
        controller_diagram(ImGui::GetWindowDrawList(), ImVec2(100, 100), ImVec2(572, 320), steps, System::Nes, 8u, map,
                           InputDevice::Keyboard, 0.55f);
    });
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.raised))) << "body";
    EXPECT_TRUE(ui.has_vertex_color(im_color(with_alpha(DARK_PALETTE.text, 110)))) << "current";
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.text_inverse))) << "current label";
    EXPECT_TRUE(ui.has_vertex_color(im_color(scaled_linear(DARK_PALETTE.success, 0.28)))) << "bound";
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.text_muted))) << "unbound label";

    // Vertices of a frame with an empty body. Comparing with this count shows that the empty
    // rectangle adds not a single vertex.
    const size_t base = [&] {
        ui.frame([] {});
        return ui.vertex_colors().size();
    }();
    ui.frame([&] {
        controller_diagram(ImGui::GetWindowDrawList(), ImVec2(100, 100), ImVec2(100, 100), steps, System::Nes, 8u, map,
                           InputDevice::Keyboard, 0.55f);
    });
    EXPECT_EQ(ui.vertex_colors().size(), base);
}
