#include "ui/toolkit/modal_windows.hpp"

#include <algorithm>
#include <cstring>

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
}

}  // namespace velmoria::ui
