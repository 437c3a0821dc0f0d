/*
 * Draws a fixed set of line icons from coordinates given as fractions of the target box, so one
 * description serves any size. paint_icon builds a frame holding the box, stroke width and colour,
 * then a switch issues strokes, rings, dots and triangles through it. These end up as calls on the
 * abstract painter, and DrawListPainter turns them into ImGui draw list commands. The overload
 * taking a draw list wraps it in such a painter.
 */
#include "ui/toolkit/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "ui/toolkit/theme.hpp"

namespace velmoria::ui {

const char* icon_name(IconId id) {
    // Indexed by the enum's numeric value, so the order here must follow IconId; a value past the
    // end yields "?".
    static constexpr const char* NAMES[ICON_COUNT] = {
        "Play", "Pause", "Check", "Close", "Warning", "Search", "Folder", "Disc",
        "Document", "Gamepad", "Load", "Restart", "Save", "Trash", "Settings"};
    auto i = size_t(id);
    return i < ICON_COUNT ? NAMES[i] : "?";
}

void DrawListPainter::line(ImVec2 a, ImVec2 b, float width, Rgba color) {
    list_->AddLine(a, b, im_color(color), width);
}
void DrawListPainter::circle_filled(ImVec2 centre, float radius, Rgba color) {
    // A segment count of 0 lets ImGui choose one from the radius.
    list_->AddCircleFilled(centre, radius, im_color(color), 0);
}
void DrawListPainter::circle(ImVec2 centre, float radius, float width, Rgba color) {
    list_->AddCircle(centre, radius, im_color(color), 0, width);
}
void DrawListPainter::convex_filled(std::span<const ImVec2> points, Rgba color) {
    list_->AddConvexPolyFilled(points.data(), int(points.size()), im_color(color));
}
void DrawListPainter::polyline(std::span<const ImVec2> points, float width, Rgba color) {
    // The line is left open, so closed outlines have to repeat their first point at the end.
    list_->AddPolyline(points.data(), int(points.size()), im_color(color), ImDrawFlags_None, width);
}

// A tenth of the icon's width, within limits: 20 gives 2, 10 would give 1 and is raised to 1.2, 40
// would give 4 and is cut to 3.
float icon_stroke_width(float width) { return std::clamp(0.1f * width, 1.2f, 3.0f); }

// A disc of half the stroke width on each point rounds the ends and corners, which the polyline
// alone would leave square or mitred.
void icon_path(Painter& painter, std::span<const ImVec2> points, IconStroke stroke) {
    for (const ImVec2& p : points) painter.circle_filled(p, stroke.width / 2, stroke.color);
    painter.polyline(points, stroke.width, stroke.color);
}

namespace {

// Holds the painter by reference, so a frame must not outlive the call it was made for.
struct IconFrame {
    Painter& painter;
    ImVec2 min;
    float width, height, w;
    Rgba color;

    // Maps fractions to pixels, with v growing downwards: in a 40 by 20 box at (10, 20), at(0.5,
    // 0.25) is (30, 25).
    ImVec2 at(float u, float v) const { return ImVec2(min.x + u * width, min.y + v * height); }

    void segment(ImVec2 a, ImVec2 b, float line_width, float cap_radius) const {
        painter.line(a, b, line_width, color);
        painter.circle_filled(a, cap_radius, color);
        painter.circle_filled(b, cap_radius, color);
    }
    void seg(float u0, float v0, float u1, float v1) const { segment(at(u0, v0), at(u1, v1), w, w / 2); }

    void poly(std::initializer_list<std::array<float, 2>> uv) const {
        std::vector<ImVec2> pts;
        pts.reserve(uv.size());
        for (const auto& p : uv) pts.push_back(at(p[0], p[1]));
        icon_path(painter, pts, IconStroke{w, color});
    }
    // Needs exactly three points, the size of the array. Callers list them clockwise on screen,
    // the order ImGui's anti-aliased fill expects.
    void triangle(std::initializer_list<std::array<float, 2>> uv) const {
        std::array<ImVec2, 3> pts;
        size_t i = 0;
        for (const auto& p : uv) pts[i++] = at(p[0], p[1]);
        painter.convex_filled(pts, color);
    }
    // The radius is a fraction of the width alone, so the ring stays round in a box that is not
    // square.
    void ring(float u, float v, float r) const { painter.circle(at(u, v), r * width, w, color); }
    // Unlike ring, the radius here is in pixels; callers pass multiples of the stroke width.
    void dot(float u, float v, float r, Rgba c) const { painter.circle_filled(at(u, v), r, c); }
    void dot(float u, float v, float r) const { dot(u, v, r, color); }
};

// Because y grows downwards, angles run clockwise on screen: 0 points right and 90 points down.
ImVec2 polar(ImVec2 centre, float radius, float degrees) {
    float a = degrees * std::numbers::pi_v<float> / 180.0f;
    return ImVec2(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
}

}  // namespace

void paint_icon(Painter& painter, ImVec2 min, ImVec2 max, IconId icon, Rgba color) {
    const float width = max.x - min.x, height = max.y - min.y;
    const IconFrame f{painter, min, width, height, icon_stroke_width(width), color};
    const float w = f.w;
    // There is no default case, so a value that matches no icon draws nothing.
    switch (icon) {
        case IconId::Play:
            f.triangle({{0.32f, 0.18f}, {0.86f, 0.50f}, {0.32f, 0.82f}});
            break;
        case IconId::Pause:
            f.seg(0.36f, 0.22f, 0.36f, 0.78f);
            f.seg(0.64f, 0.22f, 0.64f, 0.78f);
            break;
        case IconId::Check:
            f.poly({{0.20f, 0.55f}, {0.42f, 0.76f}, {0.82f, 0.28f}});
            break;
        case IconId::Close:
            f.seg(0.26f, 0.26f, 0.74f, 0.74f);
            f.seg(0.74f, 0.26f, 0.26f, 0.74f);
            break;
        case IconId::Warning:
            f.poly({{0.50f, 0.14f}, {0.90f, 0.82f}, {0.10f, 0.82f}, {0.50f, 0.14f}});
            f.seg(0.50f, 0.40f, 0.50f, 0.58f);
            f.dot(0.50f, 0.72f, 0.6f * w);
            break;
        case IconId::Search:
            f.ring(0.68f, 0.32f, 0.17f);
            // Painted over the ring in the palette's raised colour, this dot cuts a gap in its
            // upper right, so it must come after the ring and blends in only on a background of
            // that colour. The thicker handle leaves from the opposite side.
            f.dot(0.78f, 0.22f, 0.9f * w, current_palette().raised);
            f.segment(f.at(0.56f, 0.44f), f.at(0.22f, 0.78f), 1.5f * w, 0.75f * w);
            break;
        case IconId::Folder:
            f.poly({{0.12f, 0.76f}, {0.12f, 0.26f}, {0.42f, 0.26f}, {0.50f, 0.36f}, {0.88f, 0.36f},
                    {0.88f, 0.76f}, {0.12f, 0.76f}});
            break;
        case IconId::Disc:
            f.ring(0.50f, 0.50f, 0.36f);
            f.dot(0.50f, 0.50f, 0.9f * w);
            break;
        case IconId::Document:
            f.poly({{0.22f, 0.84f}, {0.22f, 0.18f}, {0.78f, 0.18f}, {0.78f, 0.84f}, {0.22f, 0.84f}});
            f.seg(0.34f, 0.36f, 0.66f, 0.36f);
            f.seg(0.34f, 0.66f, 0.66f, 0.66f);
            break;
        case IconId::Gamepad:
            f.poly({{0.14f, 0.66f}, {0.14f, 0.40f}, {0.86f, 0.40f}, {0.86f, 0.66f}, {0.14f, 0.66f}});
            f.seg(0.30f, 0.53f, 0.42f, 0.53f);
            f.seg(0.36f, 0.47f, 0.36f, 0.59f);
            f.dot(0.66f, 0.49f, 0.7f * w);
            f.dot(0.74f, 0.57f, 0.7f * w);
            break;
        case IconId::Load:
            f.seg(0.50f, 0.14f, 0.50f, 0.60f);
            f.poly({{0.32f, 0.44f}, {0.50f, 0.62f}, {0.68f, 0.44f}});
            f.poly({{0.16f, 0.70f}, {0.16f, 0.84f}, {0.84f, 0.84f}, {0.84f, 0.70f}});
            break;
        case IconId::Restart: {
            std::array<ImVec2, 25> pts;
            const ImVec2 c = f.at(0.5f, 0.5f);
            for (int k = 0; k < 25; ++k) {
                // 25 points make 24 steps of about 11.7 degrees, from 40 to 320. That leaves an 80
                // degree gap facing right, and the arrowhead below sits over the arc's upper end.
                float a = (40.0f + k * 280.0f / 24.0f) * std::numbers::pi_v<float> / 180.0f;
                pts[k] = ImVec2(c.x + 0.34f * width * std::cos(a), c.y + 0.34f * width * std::sin(a));
            }
            icon_path(painter, pts, IconStroke{w, color});
            f.triangle({{0.72f, 0.12f}, {0.90f, 0.32f}, {0.62f, 0.36f}});
            break;
        }
        case IconId::Save:
            f.poly({{0.16f, 0.84f}, {0.16f, 0.16f}, {0.68f, 0.16f}, {0.84f, 0.32f}, {0.84f, 0.84f},
                    {0.16f, 0.84f}});
            f.seg(0.34f, 0.16f, 0.34f, 0.34f);
            f.seg(0.34f, 0.34f, 0.58f, 0.34f);
            f.poly({{0.32f, 0.84f}, {0.32f, 0.58f}, {0.68f, 0.58f}, {0.68f, 0.84f}});
            break;
        case IconId::Trash:
            f.seg(0.18f, 0.28f, 0.82f, 0.28f);
            f.seg(0.40f, 0.28f, 0.40f, 0.18f);
            f.seg(0.40f, 0.18f, 0.60f, 0.18f);
            f.seg(0.60f, 0.18f, 0.60f, 0.28f);
            f.poly({{0.26f, 0.28f}, {0.30f, 0.84f}, {0.70f, 0.84f}, {0.74f, 0.28f}});
            f.seg(0.42f, 0.42f, 0.44f, 0.70f);
            f.seg(0.58f, 0.42f, 0.56f, 0.70f);
            break;
        case IconId::Settings: {
            f.ring(0.50f, 0.50f, 0.20f);
            const ImVec2 c = f.at(0.5f, 0.5f);
            for (int k = 0; k < 8; ++k) {
                // Eight spokes, 45 degrees apart, start inside the ring's stroke so no gap shows.
                // At width 20 the stroke is 2 and the ring's outer edge lies at 5; spokes run from
                // 4.8 to 6.4, plus a cap of 1.
                f.segment(polar(c, 0.20f * width + 0.4f * w, k * 45.0f), polar(c, 0.32f * width, k * 45.0f), w,
                          w / 2);
            }
            break;
        }
    }
}

void paint_icon(ImDrawList* list, ImVec2 min, ImVec2 max, IconId icon, Rgba color) {
    DrawListPainter painter(list);
    paint_icon(painter, min, max, icon, color);
}

}  // namespace velmoria::ui
