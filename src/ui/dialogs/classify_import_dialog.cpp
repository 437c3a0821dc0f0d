/*
 * Draws the modal that asks what system a dropped folder's files belong to, and returns the answer
 * of this one frame. The frame function passes references to its result down through the body to
 * the two button rows, which write to them only on a click. No answer is kept between frames, so
 * the caller has to act on the result when it gets it.
 */
#include "ui/dialogs/classify_import_dialog.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

namespace {

using rom_manager::System;

constexpr float FILE_NAME_SIZE = 13;

bool offered(System s) { return std::find(CLASSIFY_SYSTEMS.begin(), CLASSIFY_SYSTEMS.end(), s) != CLASSIFY_SYSTEMS.end(); }

// The width a themed button will take for a label.
float button_width(std::string_view label, bool primary) {
    // The sizes must match what the themed buttons draw with, or the row would wrap at the wrong
    // place.
    const float size = primary ? 15.5f : 14;
    ImFont* font = family_font(primary ? STRONG_FAMILY.get() : std::nullopt, size);
    return font->CalcTextSizeA(font_px(font, size), FLT_MAX, 0, label.data(), label.data() + label.size()).x +
           2 * ImGui::GetStyle().FramePadding.x;
}

void section_label(std::string_view text) { body_text(text, 13.5f, current_palette().text_secondary); }

}  // namespace

std::string classify_folder_name(std::string_view name) {
    return name.empty() ? std::string("Dropped folder") : std::string(name);
}

// Only a count of exactly 1 takes the singular: 0 gives "(0 files)", 1 gives "(1 file)".
std::string classify_sentence(std::string_view folder_name, uint64_t file_count) {
    return fmt::format("Velmoria could not auto-detect \"{}\" ({} {}).", folder_name, file_count,
                       file_count == 1 ? "file" : "files");
}

void classify_files_list(std::span<const std::string> preview) {
    const Rgba color = current_palette().text_secondary;
    for (const std::string& line : preview)
        label(RichText{line, FILE_NAME_SIZE, std::nullopt, color});
}

void classify_import_system_buttons(System suggested, std::optional<System>& chosen) {
    // A suggestion outside CLASSIFY_SYSTEMS marks no button, and all are drawn as secondary ones.
    const bool has_suggestion = offered(suggested);
    // The content region is relative to the window while item rectangles are in screen
    // coordinates, so the window position is added. With right at 420 and spacing 8, a button 90
    // wide stays on the line after one ending at 300 (398), but not after one ending at 398 (496).
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    bool first = true;
    for (System s : CLASSIFY_SYSTEMS) {
        const bool primary = has_suggestion && s == suggested;
        const std::string name(rom_manager::system_display_name(s));
        const std::string text = primary ? fmt::format("{} (suggested)", name) : name;
        // The row wraps: a button that does not fit after the previous one starts a new line.
        if (!first && ImGui::GetItemRectMax().x + spacing + button_width(text, primary) <= right) ImGui::SameLine();
        first = false;
        const Response r = primary ? primary_button(text) : secondary_button(text);
        if (r.clicked) chosen = s;
    }
}

void classify_import_buttons(bool& skip, bool& cancel_all) {
    if (secondary_button("Skip this folder").clicked) skip = true;
    ImGui::SameLine();
    if (secondary_button("Cancel all").clicked) cancel_all = true;
}

void classify_import_body(std::string_view folder_name, std::span<const std::string> preview, uint64_t file_count,
                          System suggested, std::optional<System>& chosen, bool& skip, bool& cancel_all) {
    const float width = ImGui::CalcItemWidth();
    label(title_text("What kind of games are these?"));
    add_space(6);
    body_text(classify_sentence(folder_name, file_count));
    add_space(8);
    section_label("Files found:");
    {
        // At most 140 high; scrolls once the names are taller.
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float row = font_px(font_for(PROPORTIONAL_FAMILY, FILE_NAME_SIZE), FILE_NAME_SIZE);
        // There is one gap fewer than there are rows: 3 names with rows of 15 and spacing 4 need 3
        // * 19 - 4 = 53. Ten names need 186 and are cut to the maximum of 140.
        const float content = preview.empty() ? 0 : float(preview.size()) * (row + spacing) - spacing;
        const float height = std::min(content, CLASSIFY_FILES_MAX_HEIGHT);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
        // ImGui takes a child height of 0 as "use the space that is left", so an empty preview
        // gets 1 instead.
        ImGui::BeginChild("classify_files", ImVec2(width, std::max(height, 1.0f)), false);
        classify_files_list(preview);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    add_space(12);
    section_label("Import as:");
    add_space(6);
    classify_import_system_buttons(suggested, chosen);
    add_space(12);
    classify_import_buttons(skip, cancel_all);
}

ClassifyResult classify_import_frame(const rom_manager::PendingFolder& folder) {
    ClassifyResult r;
    const std::string name = classify_folder_name(folder.name);
    // The modal's own return value is not used here, so an answer comes only from the buttons.
    modal_card(CLASSIFY_IMPORT_MODAL, CLASSIFY_IMPORT_WIDTH, [&] {
        classify_import_body(name, folder.preview, folder.file_count, folder.suggested_system, r.chosen, r.skip,
                             r.cancel_all);
    });
    return r;
}

}  // namespace velmoria::ui
