/*
 * Lays out one line of text as a link, runs it through the shared widget interaction, draws it,
 * and on a click hands the address to a replaceable opener.
 */
#include "ui/toolkit/hyperlink.hpp"

#include <imgui_internal.h>

#include "common/log.hpp"
#include "platform/process.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"

namespace velmoria::ui {

// The opener is one static object returned by reference, so assigning to it changes what later
// clicks run. The default logs a failed start instead of reporting it to the caller.
LinkOpener& link_opener() {
    static LinkOpener opener = [](const std::string& url) {
        if (auto started = spawn_detached({"xdg-open", url}); !started)
            velmoria::logger("velmoria::app")->warn("could not open {}: {}", url, started.error().text());
    };
    return opener;
}

Response hyperlink(std::string_view label, const std::string& url, float size) {
    ImFont* font = family_font(std::nullopt, size);
    if (!font) font = ImGui::GetFont();
    const ImVec2 text = font->CalcTextSizeA(font_px(font, size), FLT_MAX, 0, label.data(), label.data() + label.size());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Hashing the url into the id keeps two links with the same label apart, as long as their
    // addresses differ.
    ImGui::PushID(url.c_str());
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    ImGui::PopID();
    Response r = interact(id, text);
    if (!r.visible) {
        if (window_settled()) note_unseen_stop(id, r.min, r.max);
        return r;
    }
    const ImU32 color = im_color(current_visuals().hyperlink_color);
    window->DrawList->AddText(font, font_px(font, size), r.min, color, label.data(), label.data() + label.size());
    if (r.hovered || r.has_focus) {
        window->DrawList->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f), color, 1);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (r.has_focus) paint_focus_ring(window->DrawList, r.min, r.max, 3);
    access_record(AccessRole::Link, label, std::nullopt, r.min, r.max, id);
    // An empty opener disables opening; calling an empty std::function would throw.
    if (r.clicked && link_opener()) link_opener()(url);
    return r;
}

}  // namespace velmoria::ui
