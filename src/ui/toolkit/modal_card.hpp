#pragma once
// The backdrop and card every modal dialog of the main window is drawn in, and the text
// pieces the dialog bodies share. ImGui's own popup modals close each other when opened
// side by side, so a modal here is a pair of plain windows kept above the rest: cards
// drawn later in a frame lie above earlier ones.
#include <functional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::ui {

inline constexpr const char* MODAL_NAME = "velmoria_modal";
inline constexpr float MODAL_RADIUS = 14;
inline constexpr float MODAL_MARGIN = 18;
inline constexpr uint8_t MODAL_BACKDROP_ALPHA_DARK = 160, MODAL_BACKDROP_ALPHA_LIGHT = 90;

Rgba modal_backdrop_color(bool dark);
Shadow modal_shadow(bool dark);

// Draws the backdrop and the card named `name` with `body` inside; its content is
// `content_width` wide. Returns true when the user asked to close it in this frame: a
// click on its backdrop, or Escape (consumed) while it is the topmost modal and no
// pop-up such as an open drop-down list is open. A card opened in this frame does not
// look at the frame's keys: they were meant for what opened it. An opening card gives
// its first widget the focus; when it closes, the card below gets back the widget it had.
bool modal_card(std::string_view name, float content_width, const std::function<void()>& body);

// Called after drawing a widget in a card's body: when the card opens, that widget has the
// focus (the safe choice of a confirmation) instead of the card's first one.
void modal_initial_focus();

// The toolkit window of a modal's card, when it has been drawn (tests, placement).
ImGuiWindow* modal_card_window(std::string_view name);
// Whether the card was drawn in this frame but not in the previous one.
bool modal_card_opened_this_frame(std::string_view name);

// An unconsumed press of Enter (either key, any modifiers) in this frame's input for the
// card `name`, drawn in this frame; the press is consumed. Never one for a card opened in
// this frame.
bool modal_enter_pressed(std::string_view name);

// Wrapped text at the current content width, reported for accessibility as a label.
void body_text(std::string_view text, float size, Rgba color);
inline void body_text(std::string_view text) { body_text(text, 15.5f, current_palette().text); }
// A monospace label.
void mono_text(std::string_view text, float size, Rgba color);
// Vertical space between the items around it, beyond the item spacing.
void add_space(float height);

}  // namespace velmoria::ui
