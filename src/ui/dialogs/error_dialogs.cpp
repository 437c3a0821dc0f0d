/*
 * Draws two modals, one for a game that failed to start and one for a collection that could not be
 * saved, and returns what the user picked in this frame. Each frame function starts from "nothing
 * chosen", lets the body and its buttons fill that in, then folds the modal's own close request
 * into the answer. Nothing is carried out here.
 */
#include "ui/dialogs/error_dialogs.hpp"

#include <imgui.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

void launch_error_buttons(const LaunchErrorView& dialog, std::optional<LibraryAction>& action, bool& close) {
    if (dialog.button) {
        if (primary_button(dialog.button->label).clicked) action = dialog.button->action;
        // Only placed after an action button, so that "Back" stands alone on its row when the view
        // has none.
        ImGui::SameLine();
    }
    if (secondary_button("Back").clicked) close = true;
}

void launch_error_details(const LaunchErrorView& dialog) {
    mono_text(dialog.detail, 13, current_palette().text_secondary);
}

void launch_error_body(const LaunchErrorView& dialog, std::optional<LibraryAction>& action, bool& close) {
    const ThemePalette& p = current_palette();
    label(title_text(dialog.title));
    add_space(8);
    body_text(dialog.message);
    add_space(14);
    launch_error_buttons(dialog, action, close);
    add_space(6);
    bool open = false;
    {
        ScopedFont font(family_font(std::nullopt, 13.5f), 13.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(p.text_secondary));
        // One key for every launch error, so the section stays as the user left it.
        open = ImGui::TreeNodeEx("launch_error_details", ImGuiTreeNodeFlags_None, "Show details");
        ImGui::PopStyleColor();
        // The open state is reported as the checked state. This must follow the tree node
        // directly, because it records ImGui's last item.
        access_record_last_item(AccessRole::Button, "Show details", open);
    }
    if (open) {
        launch_error_details(dialog);
        // ImGui wants a TreePop only for a node that returned open.
        ImGui::TreePop();
    }
}

LaunchErrorResult launch_error_frame(const LaunchErrorView& dialog) {
    LaunchErrorResult out;
    const bool close_request = modal_card(LAUNCH_ERROR_MODAL, LAUNCH_ERROR_WIDTH, [&] {
        launch_error_body(dialog, out.action, out.close);
    });
    // A close request of the modal counts the same as "Back" and leaves any action chosen in this
    // frame in place.
    if (close_request) out.close = true;
    return out;
}

LibraryWriteErrorChoice library_write_error_buttons() {
    LibraryWriteErrorChoice choice = LibraryWriteErrorChoice::None;
    if (primary_button("Retry").clicked) choice = LibraryWriteErrorChoice::Retry;
    ImGui::SameLine();
    if (secondary_button("Keep working").clicked) choice = LibraryWriteErrorChoice::KeepWorking;
    return choice;
}

LibraryWriteErrorChoice library_write_error_body(const LibraryWriteErrorView& view) {
    label(title_text("Collection changes are unsaved"));
    body_text(view.error);
    add_space(12);
    LibraryWriteErrorChoice choice = library_write_error_buttons();
    if (view.quit_offered) {
        static constexpr const char* QUIT = "Quit and discard unsaved collection changes";
        ImGui::PushStyleColor(ImGuiCol_Text, im_color(current_palette().danger));
        // The click is held in a variable so that the colour is popped and the button recorded
        // before it is acted on. A stock button is used here, hence the explicit record.
        const bool clicked = ImGui::Button(QUIT);
        ImGui::PopStyleColor();
        access_record_last_item(AccessRole::Button, QUIT);
        if (clicked) choice = LibraryWriteErrorChoice::Quit;
    }
    return choice;
}

LibraryWriteErrorChoice library_write_error_frame(const LibraryWriteErrorView& view) {
    LibraryWriteErrorChoice choice = LibraryWriteErrorChoice::None;
    const bool close_request = modal_card(LIBRARY_WRITE_ERROR_MODAL, LIBRARY_WRITE_ERROR_WIDTH,
                                          [&] { choice = library_write_error_body(view); });
    // A button pressed in the same frame wins over the close request: Retry together with a close
    // stays Retry, and a close alone becomes KeepWorking.
    if (close_request && choice == LibraryWriteErrorChoice::None) choice = LibraryWriteErrorChoice::KeepWorking;
    return choice;
}

}  // namespace velmoria::ui
