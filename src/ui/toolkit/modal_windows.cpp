#include "ui/toolkit/modal_windows.hpp"

#include <algorithm>
#include <cstring>

#include <SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace velmoria::ui {

namespace {

constexpr std::string_view CARD_PREFIX = "velmoria_modal##";

}  // namespace

std::string card_window_name(std::string_view name) { return std::string(CARD_PREFIX) + std::string(name); }
std::string backdrop_window_name(std::string_view name) {
    return "velmoria_modal_backdrop##" + std::string(name);
}

bool is_card_window(const ImGuiWindow* w) {
    return !(w->Flags & ImGuiWindowFlags_ChildWindow) && std::strncmp(w->Name, CARD_PREFIX.data(), CARD_PREFIX.size()) == 0;
}

void use_dialog_navigation() {
    const bool shown = std::any_of(GImGui->Windows.begin(), GImGui->Windows.end(),
                                   [](const ImGuiWindow* w) { return w->Active && is_card_window(w); });
    ImGuiIO& io = ImGui::GetIO();
    if (shown)
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    else
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    // Without a card the program moves the focus on Tab itself; the toolkit's own tabbing
    // would take a text field's keyboard behind its back.
    io.KeyMap[ImGuiKey_Tab] = shown ? SDL_SCANCODE_TAB : -1;
}

}  // namespace velmoria::ui
