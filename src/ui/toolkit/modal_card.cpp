#include "ui/toolkit/modal_card.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <SDL.h>
#include <imgui_internal.h>

#include "ui/access/accessibility.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/focus_regions.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/modal_windows.hpp"
#include "ui/toolkit/paint.hpp"

namespace velmoria::ui {

namespace {

// Topmost: no other card shown last frame and not yet drawn in this one lies above it.
// Cards drawn earlier in this frame have been brought below it already.
bool is_topmost(const ImGuiWindow* card) {
    bool above = false;
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w == card) {
            above = true;
            continue;
        }
        if (above && is_card_window(w) && w->WasActive && !w->Active) return false;
    }
    return true;
}

bool escape_pressed() {
    if (FrameInput* input = current_frame_input()) return input->consume_key(SDLK_ESCAPE);
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

// Tab (or Shift+Tab) of this frame, consumed: +1, -1, or 0 when none.
int tab_pressed() {
    if (FrameInput* input = current_frame_input()) {
        for (KeyPress& k : input->keys) {
            if (k.consumed || k.keycode != SDLK_TAB || (k.mods & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) continue;
            k.consumed = true;
            return (k.mods & KMOD_SHIFT) ? -1 : 1;
        }
        return 0;
    }
    if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), false)) return 0;
    return ImGui::GetIO().KeyShift ? -1 : 1;
}

// The card's focusable widgets since `first_node`, in drawing order, those scrolled out of
// view included.
std::vector<FocusStop> card_stops(const ImGuiWindow* card, size_t first_node) {
    std::vector<FocusStop> stops;
    const auto& nodes = access_nodes();
    const auto& unseen = unseen_stops();
    auto hidden = unseen.begin();
    const auto in_card = [&](const ImGuiWindow* w) { return w && w->RootWindow == card; };
    for (size_t i = first_node; i <= nodes.size(); ++i) {
        for (; hidden != unseen.end() && hidden->before_node <= i; ++hidden)
            if (hidden->before_node >= first_node && in_card(hidden->stop.window)) stops.push_back(hidden->stop);
        if (i == nodes.size()) break;
        const AccessNode& n = nodes[i];
        if (access_tab_stop(n) && in_card(n.window))
            stops.push_back(FocusStop{n.id, n.window, n.min, n.max, n.role == AccessRole::TextField});
    }
    return stops;
}

// Tab moves the keyboard focus through the card's buttons, switches, check boxes, links,
// fields, sliders and drop-downs in the order they were drawn, scrolling the one it reaches
// into view (the toolkit's own tabbing reaches text fields only). The widgets are those the
// card's body reported since `first_node`.
void tab_through(ImGuiWindow* card, size_t first_node) {
    const int step = tab_pressed();
    if (step == 0) return;
    const std::vector<FocusStop> stops = card_stops(card, first_node);
    if (stops.empty()) return;
    ImGuiContext& g = *GImGui;
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const FocusStop& n) { return n.id == g.NavId; });
    const long count = long(stops.size());
    long next = step > 0 ? 0 : count - 1;
    // Tab goes on from the widget that shows the focus, or from the field being typed in; a
    // focus not shown yet (a card just opened) first shows where it is.
    const bool from_here = !g.NavDisableHighlight || (g.ActiveId != 0 && g.ActiveId == g.NavId);
    if (at != stops.end()) next = from_here ? ((at - stops.begin()) + step + count) % count : at - stops.begin();
    const FocusStop& target = stops[size_t(next)];
    if (g.ActiveId != 0 && g.ActiveId != target.id) ImGui::ClearActiveID();
    ImGui::SetFocusID(target.id, target.window);
    // The toolkit's own tabbing (text fields only) would put the focus back next frame.
    ImGui::NavMoveRequestCancel();
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ImGui::ScrollToRect(target.window, ImRect(target.min, target.max));
}

// The card or one of its own pop-ups holds the keyboard.
bool holds_focus(const ImGuiWindow* card) {
    const ImGuiWindow* nav = GImGui->NavWindow;
    return nav && nav->RootWindow == card;
}

struct KeptFocus {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    // Opened, and not yet given its first focus: a card measuring itself has no places yet.
    bool opening = false;
    bool opened_by_keys = false;
};

// Per context and card: the widget that last had the focus, given back when a card opened
// above it closes.
KeptFocus& kept_focus(const ImGuiWindow* card) {
    static std::unordered_map<ImGuiContext*, std::unordered_map<ImGuiID, KeptFocus>> kept;
    return kept[ImGui::GetCurrentContext()][card->ID];
}

// The widget the body asked to have the focus when the card opens (see modal_initial_focus).
KeptFocus g_initial_focus;

// A card that opens puts the focus on the widget its body asked for, else on its first,
// once it shows; the ring shows when keys opened it.
void focus_on_open(ImGuiWindow* card, size_t first_node, bool by_keys) {
    KeptFocus target = g_initial_focus;
    bool text_field = false;
    if (target.id == 0)
        if (const std::vector<FocusStop> stops = card_stops(card, first_node); !stops.empty()) {
            target = KeptFocus{stops.front().id, stops.front().window};
            text_field = stops.front().text_field;
        }
    if (target.id == 0) return;
    ImGuiContext& g = *GImGui;
    if (g.NavId != target.id) ImGui::SetFocusID(target.id, target.window);
    // A field takes the typing at once.
    if (text_field && g.ActiveId != target.id) ImGui::ActivateItem(target.id);
    g.NavDisableHighlight = !by_keys;
}

}  // namespace

Rgba modal_backdrop_color(bool dark) {
    return Rgba{0, 0, 0, dark ? MODAL_BACKDROP_ALPHA_DARK : MODAL_BACKDROP_ALPHA_LIGHT};
}

Shadow modal_shadow(bool dark) {
    return Shadow{ImVec2(0, 10), 40, 0, PremulRgba{0, 0, 0, uint8_t(dark ? 150 : 52)}};
}

ImGuiWindow* modal_card_window(std::string_view name) { return ImGui::FindWindowByName(card_window_name(name).c_str()); }

bool modal_card(std::string_view name, float content_width, const std::function<void()>& body) {
    const ThemePalette& p = current_palette();
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;

    // The backdrop takes the pointer over the whole window, so nothing below reacts.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin(backdrop_window_name(name).c_str(), nullptr,
                 fixed | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(backdrop);
    const bool backdrop_clicked = GImGui->HoveredWindow == backdrop && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowContentSize(ImVec2(content_width, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(MODAL_MARGIN, MODAL_MARGIN));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, MODAL_RADIUS);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(p.raised));
    ImGui::PushStyleColor(ImGuiCol_Border, im_color(p.border));
    ImGui::Begin(card_window_name(name).c_str(), nullptr, fixed | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    ImGuiWindow* card = ImGui::GetCurrentWindow();
    const bool topmost = is_topmost(card);
    ImGui::BringWindowToDisplayFront(card);
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    KeptFocus& kept = kept_focus(card);
    if (!card->WasActive) {
        const FrameInput* input = current_frame_input();
        kept = KeptFocus{0, nullptr, true, input ? !input->keys.empty() : !GImGui->NavDisableHighlight};
    }
    if (topmost && !popup_open && !holds_focus(card)) {
        ImGui::FocusWindow(card);
        // Back from a card that was above it: to the widget that opened that one.
        if (kept.id != 0) ImGui::SetFocusID(kept.id, kept.window);
    }
    access_record(AccessRole::Window, name, std::nullopt, card->Pos,
                  ImVec2(card->Pos.x + card->Size.x, card->Pos.y + card->Size.y), card->ID);

    const size_t first_node = access_frame_node_count();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content_width);
    ImGui::PushItemWidth(content_width);
    g_initial_focus = KeptFocus{};
    body();
    // The card's own pop-ups (drop-down lists, menus) stay above it.
    for (const ImGuiPopupData& popup : GImGui->OpenPopupStack)
        if (popup.Window && popup.Window->ParentWindow && popup.Window->ParentWindow->RootWindow == card)
            ImGui::BringWindowToDisplayFront(popup.Window);
    ImGui::PopItemWidth();
    ImGui::PopTextWrapPos();
    const bool escape = topmost && !popup_open && card->WasActive && escape_pressed();
    if (topmost && !popup_open && card->WasActive) tab_through(card, first_node);
    if (topmost && !popup_open && kept.opening && !card->Hidden) {
        focus_on_open(card, first_node, kept.opened_by_keys);
        kept.opening = false;
    }
    g_initial_focus = KeptFocus{};
    if (!kept.opening && holds_focus(card) && GImGui->NavId != 0 && GImGui->NavWindow->RootWindow == card) {
        kept.id = GImGui->NavId;
        kept.window = GImGui->NavWindow;
    }
    const ImVec2 card_min = card->Pos, card_max(card->Pos.x + card->Size.x, card->Pos.y + card->Size.y);
    const bool card_hidden = card->Hidden;
    ImGui::End();

    // Nothing of the dialog shows while its card is still measuring itself. The shadow goes
    // on the backdrop's list, which is drawn just below the card.
    if (!card_hidden) {
        backdrop->DrawList->AddRectFilled(ImVec2(0, 0), io.DisplaySize, im_color(modal_backdrop_color(DARK_THEME)));
        paint_shadow(backdrop->DrawList, card_min, card_max, MODAL_RADIUS, modal_shadow(DARK_THEME));
    }
    return backdrop_clicked || escape;
}

void modal_initial_focus() {
    if (!ImGui::GetCurrentContext() || GImGui->LastItemData.ID == 0) return;
    g_initial_focus = KeptFocus{GImGui->LastItemData.ID, GImGui->CurrentWindow};
}

bool modal_card_opened_this_frame(std::string_view name) {
    const ImGuiWindow* card = modal_card_window(name);
    return card && card->Active && !card->WasActive;
}

bool modal_enter_pressed(std::string_view name) {
    const ImGuiWindow* card = modal_card_window(name);
    if (!card || !card->Active || !card->WasActive) return false;
    if (FrameInput* input = frame_input(WindowId::Main))
        return input->consume_key(SDLK_RETURN, false) || input->consume_key(SDLK_KP_ENTER, false);
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

void body_text(std::string_view text, float size, Rgba color) {
    ScopedFont font(family_font(std::nullopt, size), size);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
    ImGui::TextWrapped("%.*s", int(text.size()), text.data());
    ImGui::PopStyleColor();
    access_record_last_item(AccessRole::Label, text);
}

void mono_text(std::string_view text, float size, Rgba color) {
    ScopedFont font(MONOSPACE_FAMILY, size);
    ImGui::PushStyleColor(ImGuiCol_Text, im_color(color));
    ImGui::TextWrapped("%.*s", int(text.size()), text.data());
    ImGui::PopStyleColor();
    access_record_last_item(AccessRole::Label, text);
}

void add_space(float height) { ImGui::Dummy(ImVec2(0, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y))); }

}  // namespace velmoria::ui
