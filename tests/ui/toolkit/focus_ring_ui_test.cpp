// The keyboard focus ring: each focusable widget of a dialog shows it once Tab has moved
// the focus onto it, and not while the pointer hovers or clicks it; its colour stands
// out from the widgets' fills and the cards behind them in both palettes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/headless.hpp"

#include <imgui_stdlib.h>
#include "ui/access/accessibility.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/toolkit/hyperlink.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/modal_windows.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;
using namespace velmoria::ui::testing;

namespace {

struct WidgetCase {
    const char* name;
    std::function<void()> draw;  // one focusable widget, reported for accessibility
};

bool switch_on = false;
std::string field_text = "Alpha";

const std::vector<WidgetCase> WIDGETS = {
    {"primary button", [] { (void)primary_button("Go"); }},
    {"secondary button", [] { (void)secondary_button("Back"); }},
    {"danger button", [] { (void)danger_button("Delete", 14); }},
    {"toggle switch", [] { (void)toggle_switch(switch_on, "Switch"); }},
    {"icon button", [] {
         const Response r = icon_button(IconId::Settings, 32, current_palette().text_muted);
         access_set_name(r.id, "Settings");
     }},
    {"link", [] { (void)hyperlink("Terms", "https://example.org/terms", 15.5f); }},
    {"text field", [] {
         ImGui::InputText("##field", &field_text);
         access_record_last_item(AccessRole::TextField, "Name");
     }},
};

class FocusRing : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        setup_theme();
        DARK_THEME = GetParam();
        link_opener() = [](const std::string&) {};
    }
    void TearDown() override {
        DARK_THEME = true;
        link_opener() = nullptr;
    }
    static ImU32 ring() { return im_color(focus_ring_color(GetParam())); }
    // The widget alone in a dialog card, which Tab moves through.
    static void dialog(HeadlessUi& ui, const WidgetCase& w) {
        use_dialog_navigation();  // as the shell does before each frame
        ui.frame([&] { (void)modal_card("ring", 240, w.draw); });
    }
    static ImVec2 centre_of_widget() {
        for (const AccessNode& n : access_nodes())
            if (n.role != AccessRole::Window && n.role != AccessRole::Label) return n.centre();
        return ImVec2(-100, -100);
    }
};

TEST_P(FocusRing, ShowsUnderKeyboardFocusAndNotForThePointer) {
    // Each step sets the input, then runs frames until the dialog has settled.
    struct Step {
        std::function<void(HeadlessUi&, ImVec2 widget)> input;
        bool ring;
        const char* what;
    };
    const auto key = [](bool down) { return [down](HeadlessUi& ui, ImVec2) { ui.key(KEY_TAB, down); }; };
    const auto pointer = [](bool down) { return [down](HeadlessUi& ui, ImVec2 at) { ui.mouse(at, down); }; };
    const std::vector<std::vector<Step>> runs = {
        {{key(true), true, "Tab"}, {key(false), true, "Tab released"}},
        {{pointer(false), false, "hovered"}, {pointer(true), false, "pressed"}, {pointer(false), false, "clicked"}},
    };
    for (const WidgetCase& w : WIDGETS)
        for (const std::vector<Step>& run : runs) {
            HeadlessUi ui(true);
            use_imgui_style(GetParam());
            ui.mouse(ImVec2(-100, -100));
            dialog(ui, w);
            dialog(ui, w);
            EXPECT_FALSE(ui.has_vertex_color(ring())) << w.name << ": a ring before any input";
            const ImVec2 at = centre_of_widget();
            for (const Step& step : run) {
                step.input(ui, at);
                dialog(ui, w);
                dialog(ui, w);
                EXPECT_EQ(ui.has_vertex_color(ring()), step.ring) << w.name << ", " << step.what;
            }
        }
}

// Against the fills the focusable widgets have (secondary buttons, fields and cards are
// `raised` or `background`, hovered ones `hover`, the primary button `text`) and the
// cards, panels and dock they sit on (`raised`, `background`, `surface`).
TEST_P(FocusRing, ContrastsThreeToOneWithFillsAndCards) {
    const ThemePalette& p = GetParam() ? DARK_PALETTE : LIGHT_PALETTE;
    const Rgba ring = focus_ring_color(GetParam());
    const std::pair<const char*, Rgba> against[] = {{"raised", p.raised},   {"background", p.background},
                                                    {"surface", p.surface}, {"hover", p.hover},
                                                    {"text", p.text},       {"border", p.border}};
    for (const auto& [name, colour] : against) EXPECT_GE(contrast_ratio(ring, colour), 3.0) << name;
    EXPECT_GE(FOCUS_RING_WIDTH, 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Palettes, FocusRing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

TEST(ContrastRatio, MatchesTheKnownExtremes) {
    EXPECT_NEAR(contrast_ratio(rgb_hex(0xFFFFFF), rgb_hex(0x000000)), 21.0, 0.01);
    EXPECT_NEAR(contrast_ratio(rgb_hex(0x777777), rgb_hex(0x777777)), 1.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(rgb_hex(0x767676), rgb_hex(0xFFFFFF)), 4.54, 0.02);
}

}  // namespace
