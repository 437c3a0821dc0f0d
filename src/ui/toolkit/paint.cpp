/*
 * Paints shadows and text straight onto ImGui draw lists. For wrapped text, wrap_rows breaks the
 * string into rows and passes the last one to ellipsized when text is left over; wrapped_text then
 * draws the rows and reserves their space as one item. Measuring and drawing both size the font
 * through font_px, so rows are drawn as wide as they were measured.
 */
#include "ui/toolkit/paint.hpp"

#include <algorithm>

#include <imgui_internal.h>

#include "ui/toolkit/fonts.hpp"

namespace velmoria::ui {

void paint_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const Shadow& shadow) {
    if (shadow.color.a == 0) return;
    const ImVec2 o = shadow.offset;
    // IM_COL32 colours blend with straight alpha, so the premultiplied shadow colour is converted
    // first.
    const Rgba base = unpremultiply(shadow.color);
    // Layers accumulate towards the full alpha near the inner edge.
    const float layer_alpha = base.a / 255.0f / SHADOW_LAYERS;
    for (int k = 0; k < SHADOW_LAYERS; ++k) {
        // Layers go from largest to smallest: blur 40 and spread 0 give a grow of 20 for the first
        // and 2.5 for the last, so the outer rim is covered once and the middle eight times.
        const float grow = shadow.spread + shadow.blur / 2 * (1.0f - float(k) / SHADOW_LAYERS);
        const ImU32 col = IM_COL32(base.r, base.g, base.b, int(layer_alpha * 255.0f + 0.5f));
        list->AddRectFilled(ImVec2(min.x + o.x - grow, min.y + o.y - grow), ImVec2(max.x + o.x + grow, max.y + o.y + grow),
                            col, rounding + grow);
    }
}

void paint_window_shadow(ImDrawList* list, ImVec2 min, ImVec2 max) {
    const Visuals& v = current_visuals();
    paint_shadow(list, min, max, v.window_rounding, v.window_shadow);
}

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

float width_of(ImFont* font, float size, std::string_view s) {
    return font->CalcTextSizeA(font_px(font, size), FLT_MAX, 0, s.data(), s.data() + s.size()).x;
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The longest prefix that fits with the ellipsis after it, cut at a character boundary.
std::string ellipsized(ImFont* font, float size, std::string_view s, float width) {
    std::vector<size_t> ends;  // byte offsets after each character
    for (size_t i = 0; i < s.size();) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, s.data() + i, s.data() + s.size());
        // Advancing by at least one byte keeps the loop finite whatever the decoder returns.
        i += size_t(std::max(n, 1));
        ends.push_back(i);
    }
    // Tries the longest prefix first, so the first fit is the answer. Spaces are trimmed before
    // the ellipsis is added; if nothing fits, the ellipsis stands alone, even when wider than the
    // row.
    for (size_t k = ends.size(); k-- > 0;) {
        std::string candidate(trim_right(s.substr(0, ends[k])));
        candidate += ELLIPSIS;
        if (width_of(font, size, candidate) <= width) return candidate;
    }
    return std::string(ELLIPSIS);
}

}  // namespace

std::vector<std::string> wrap_rows(ImFont* font, float size, std::string_view text, float width, int max_rows) {
    std::vector<std::string> rows;
    if (!font || max_rows <= 0) return rows;
    request_glyphs(text);
    // CalcWordWrapPositionA takes a scale relative to the font's own size, not pixels.
    const float scale = font_px(font, size) / font->FontSize;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end && int(rows.size()) < max_rows) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        const char* nl = std::find(p, end, '\n');
        const char* wrap = font->CalcWordWrapPositionA(scale, p, nl, width);
        if (wrap == p) wrap = p + std::max(1, ImTextCountUtf8BytesFromChar(p, nl));  // one character per row at least
        std::string_view row(p, size_t(wrap - p));
        const char* next = wrap;
        if (next < end && *next == '\n') ++next;
        // Trailing spaces and newlines do not count as left-over text, so they cause no ellipsis.
        const bool more = std::any_of(next, end, [](char c) { return c != ' ' && c != '\n'; });
        if (int(rows.size()) == max_rows - 1 && more) {
            // Passes the whole line up to its newline, not just the wrapped part, so the last row
            // can fill its width by cutting inside a word.
            rows.push_back(ellipsized(font, size, std::string_view(p, size_t(nl - p)), width));
            return rows;
        }
        rows.emplace_back(trim_right(row));
        p = next;
    }
    return rows;
}

void wrapped_text(std::string_view text, float width, int max_rows, ImFont* font, float size, Rgba color) {
    if (!font) font = ImGui::GetFont();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float line = font_px(font, size);
    ImVec2 pos = window->DC.CursorPos;
    const std::vector<std::string> rows = wrap_rows(font, size, text, width, max_rows);
    for (const std::string& row : rows) {
        window->DrawList->AddText(font, font_px(font, size), pos, im_color(color), row.data(), row.data() + row.size());
        pos.y += line;
    }
    // The rows bypass ImGui's layout, so this item moves the cursor past them. It takes the full
    // width even when the rows are shorter.
    ImGui::Dummy(ImVec2(width, float(rows.size()) * line));
}

ImVec2 paint_text(ImDrawList* list, std::string_view family, float size, ImVec2 at, TextAnchor anchor, Rgba color,
                  std::string_view text) {
    ImFont* font = font_for(family, size);
    if (!font) font = ImGui::GetFont();
    const ImVec2 box = font->CalcTextSizeA(font_px(font, size), FLT_MAX, 0, text.data(), text.data() + text.size());
    // Every anchor centres the text vertically on the point; only x differs. A 60 by 16 box
    // anchored Centre at (100, 50) starts at (70, 42).
    ImVec2 pos(at.x, at.y - box.y / 2);
    if (anchor == TextAnchor::Centre) pos.x -= box.x / 2;
    if (anchor == TextAnchor::RightMiddle) pos.x -= box.x;
    list->AddText(font, font_px(font, size), pos, im_color(color), text.data(), text.data() + text.size());
    return box;
}

}  // namespace velmoria::ui
