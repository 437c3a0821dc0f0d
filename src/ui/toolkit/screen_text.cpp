/*
 * Measures a string in its resolved font, then draws it later with that same font and size, so a
 * position worked out from the extent fits the drawn glyphs.
 */
#include "ui/toolkit/screen_text.hpp"

#include <cfloat>
#include <cmath>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"

namespace velmoria::ui {

// The result only views the caller's characters, so they must outlive it.
MeasuredText measure_text(const std::optional<std::string>& family, float size, std::string_view text) {
    MeasuredText m{text, family_font(family, size), size};
    if (!m.font) m.font = ImGui::GetFont();
    request_glyphs(text);
    m.extent = m.font->CalcTextSizeA(font_px(m.font, size), FLT_MAX, 0, text.data(), text.data() + text.size());
    return m;
}

void draw_label(ImVec2 pos, const MeasuredText& text, Rgba color) {
    ImGui::GetWindowDrawList()->AddText(text.font, font_px(text.font, text.size), pos, im_color(color), text.text.data(),
                                        text.text.data() + text.text.size());
    access_record(AccessRole::Label, text.text, std::nullopt, pos,
                  ImVec2(pos.x + text.extent.x, pos.y + text.extent.y));
}

// For example, 10.02 * 32 = 320.64 rounds to 321, giving 10.03125.
float snap_32(float v) { return std::round(v * 32.0f) / 32.0f; }

}  // namespace velmoria::ui
