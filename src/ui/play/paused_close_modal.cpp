/*
 * Draws the card shown after a failed save on close and turns its buttons into session changes and
 * a close flag. paused_close_frame opens the card, whose callback draws the text and buttons, then
 * looks at the session again to decide whether the message, and with it the modal, goes away.
 */
#include "ui/play/paused_close_modal.hpp"

#include <chrono>
#include <string>

#include <imgui.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

void paused_close_buttons(bool& close_requested, core::PlaySession& play) {
    if (primary_button("Retry").clicked) close_requested = true;
    ImGui::SameLine();
    if (secondary_button("Keep playing").clicked) play.resume_session();
    ImGui::SameLine();
    static constexpr const char* DISCARD = "Discard and close";
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(current_palette().danger));
    // The click is kept in a variable so that the colour is popped and the button recorded on
    // every frame, clicked or not; the record takes the last item, so no other item may come
    // between.
    const bool discard = ImGui::Button(DISCARD);
    ImGui::PopStyleColor();
    access_record_last_item(AccessRole::Button, DISCARD);
    if (discard) {
        // A background write still running finishes before the game is dropped.
        play.join_save_writer();
        play.stop_session();
        close_requested = true;
    }
}

void paused_close_modal(float, std::string_view save_failed, bool& close_requested, core::PlaySession& play) {
    label(title_text("Your game is still paused"));
    body_text(save_failed);
    body_text("Closing without saving loses unsaved progress.");
    add_space(12);
    paused_close_buttons(close_requested, play);
}

bool paused_close_frame(core::PlaySession& play, PlayOverlayState& overlay) {
    if (!overlay.save_failed) return false;
    bool close_requested = false;
    // The callback's view points into this copy, so it does not depend on the overlay's message.
    const std::string text = *overlay.save_failed;
    const bool dismissed = modal_card(PAUSED_CLOSE_MODAL, PAUSED_CLOSE_WIDTH,
                                      [&] { paused_close_modal(PAUSED_CLOSE_WIDTH, text, close_requested, play); });
    // Read after the card, because a button may just have stopped or resumed the session.
    const bool paused = play.session && play.session->paused;
    if (close_requested || !play.session || !paused || dismissed) overlay.save_failed.reset();
    request_repaint_after(std::chrono::milliseconds(100));
    return close_requested;
}

}  // namespace velmoria::ui
