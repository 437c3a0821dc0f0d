#pragma once
// The toolkit windows a modal card is drawn in, told apart by their names, and the keyboard
// navigation the window shell switches on while a card shows. The cards draw through these
// names; the shell only asks whether one showed.
#include <string>
#include <string_view>

struct ImGuiWindow;

namespace velmoria::ui {

std::string card_window_name(std::string_view name);
std::string backdrop_window_name(std::string_view name);
// A card's own scroll areas carry its name as a prefix but are not cards.
bool is_card_window(const ImGuiWindow* w);

// Tab, Space and Enter reach a dialog's buttons through the toolkit's keyboard navigation,
// switched on only while a card was shown in the current context's last frame: the
// library navigates itself, Tab included. Called before the context's new frame.
void use_dialog_navigation();

}  // namespace velmoria::ui
