#pragma once
// Fifteen vector icons drawn from fractions of their rectangle, so one table serves
// every size.
#include <cstdint>
#include <span>

#include <imgui.h>

#include "ui/toolkit/colors.hpp"

namespace velmoria::ui {

enum class IconId : uint8_t {
    Play = 0, Pause, Check, Close, Warning, Search, Folder, Disc, Document, Gamepad, Load,
    Restart, Save, Trash, Settings,
};
inline constexpr int ICON_COUNT = 15;
const char* icon_name(IconId id);

struct IconStroke {
    float width;
    Rgba color;
};

// The drawing operations icons need; the ImGui form writes to a draw list, tests record.
class Painter {
public:
    virtual ~Painter() = default;
    virtual void line(ImVec2 a, ImVec2 b, float width, Rgba color) = 0;
    virtual void circle_filled(ImVec2 centre, float radius, Rgba color) = 0;
    virtual void circle(ImVec2 centre, float radius, float width, Rgba color) = 0;
    virtual void convex_filled(std::span<const ImVec2> points, Rgba color) = 0;
    virtual void polyline(std::span<const ImVec2> points, float width, Rgba color) = 0;
};

class DrawListPainter final : public Painter {
public:
    explicit DrawListPainter(ImDrawList* list) : list_(list) {}
    void line(ImVec2 a, ImVec2 b, float width, Rgba color) override;
    void circle_filled(ImVec2 centre, float radius, Rgba color) override;
    void circle(ImVec2 centre, float radius, float width, Rgba color) override;
    void convex_filled(std::span<const ImVec2> points, Rgba color) override;
    void polyline(std::span<const ImVec2> points, float width, Rgba color) override;

private:
    ImDrawList* list_;
};

// Stroke width for an icon of the given width: a tenth of it, within 1.2 to 3.0.
float icon_stroke_width(float width);

// A dot of half the stroke width at every point, then one open polyline through them.
void icon_path(Painter& painter, std::span<const ImVec2> points, IconStroke stroke);

void paint_icon(Painter& painter, ImVec2 min, ImVec2 max, IconId icon, Rgba color);
void paint_icon(ImDrawList* list, ImVec2 min, ImVec2 max, IconId icon, Rgba color);

}  // namespace velmoria::ui
