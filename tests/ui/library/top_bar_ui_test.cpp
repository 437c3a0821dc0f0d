// The top bar in headless frames: the brand row, "Add Games" only with games, the
// "Playing" indicator, the actions of its buttons and which colours follow the theme.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/library/top_bar.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

// Tests draw with frame() first and then read the access nodes and vertex colours that frame left
// behind. A change to view shows only once another frame is drawn.
class TopBar : public velmoria::ui::testing::ThemedTest {
protected:
    TopBarAction frame() {
        TopBarAction out = TopBarAction::None;
        ui.frame([&] {
            // Taken before top_bar() moves the cursor: cursor x plus the width still available is
            // the right edge of the content, which the Settings button is measured against.
            right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            out = top_bar(view);
        });
        return out;
    }
    // Points into the access_nodes() list, so tests call it again after drawing instead of keeping
    // the pointer. Null when no such button is listed, hence the assertions before the first use.
    const AccessNode* settings() {
        for (const AccessNode& n : access_nodes())
            if (n.role == AccessRole::Button && n.name == "Settings") return &n;
        return nullptr;
    }
    TopBarAction click(ImVec2 at) {
        return velmoria::ui::testing::click_result(ui, at, [&] { return frame(); }, TopBarAction::None);
    }

    HeadlessUi ui{true, ImVec2(1000, 80)};
    TopBarView view;
    float right = 0;
};

const ImU32 MARK[3] = {IM_COL32(0xFF, 0x6B, 0x5E, 0xFF), IM_COL32(0x8F, 0xD4, 0x6A, 0xFF),
                       IM_COL32(0x7F, 0xA8, 0xFF, 0xFF)};
const ImU32 BADGE = IM_COL32(0xFF, 0xD1, 0x67, 0xFF), BADGE_TEXT = IM_COL32(0x1C, 0x1C, 0x1E, 0xFF);

}  // namespace

TEST_F(TopBar, EmptyCollectionShowsOnlySettings) {
    frame();
    ASSERT_NE(settings(), nullptr);
    // The button ends 16 points before the content edge and is 32 wide, so it spans right - 48 to
    // right - 16.
    EXPECT_FLOAT_EQ(settings()->max.x, right - 16);
    EXPECT_FLOAT_EQ(settings()->max.x - settings()->min.x, 32);
    EXPECT_EQ(access_find(AccessRole::Button, "Add Games (Ctrl+O)"), nullptr);
    EXPECT_EQ(click(settings()->centre()), TopBarAction::OpenSettings);
    view.has_games = true;
    frame();
    const AccessNode* add = access_find(AccessRole::Button, "Add Games (Ctrl+O)");
    ASSERT_NE(add, nullptr);
    EXPECT_LT(add->max.x, settings()->min.x);
    // The centre is worked out before click() starts drawing, so add is read while it still
    // describes the last frame.
    EXPECT_EQ(click(add->centre()), TopBarAction::AddGames);
}

TEST_F(TopBar, BrandAndBadge) {
    frame();
    const AccessNode* name = access_find(AccessRole::Label, "Velmoria");
    const AccessNode* beta = access_find(AccessRole::Label, "BETA");
    ASSERT_TRUE(name && beta);
    EXPECT_LT(name->max.x, beta->min.x);
    EXPECT_FLOAT_EQ(beta->max.x - beta->min.x, 44);
    EXPECT_FLOAT_EQ(beta->max.y - beta->min.y, 19);
    ui.mouse(beta->centre());
    frame();
    frame();
    EXPECT_NE(ImGui::FindWindowByName("##Tooltip_00"), nullptr);
    // ImGui keeps a window object after the window stops being shown, so finding it by name is not
    // enough; Active tells that the latest frame submitted it.
    EXPECT_TRUE(ImGui::FindWindowByName("##Tooltip_00")->Active);
}

TEST_F(TopBar, PlayingOnlyWhilePlaying) {
    frame();
    EXPECT_EQ(access_find(AccessRole::Label, "Playing"), nullptr);
    view.playing = true;
    frame();
    const AccessNode* playing = access_find(AccessRole::Label, "Playing");
    ASSERT_NE(playing, nullptr);
    EXPECT_GT(playing->min.x, access_find(AccessRole::Label, "BETA")->max.x);
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.success)));
}

TEST_F(TopBar, MarkAndBadgeKeepTheirColoursAcrossThemes) {
    view.playing = true;
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        use_imgui_style(dark);
        frame();
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        const ThemePalette& other = dark ? LIGHT_PALETTE : DARK_PALETTE;
        for (ImU32 c : MARK) EXPECT_TRUE(ui.has_vertex_color(c)) << dark;
        EXPECT_TRUE(ui.has_vertex_color(BADGE));
        EXPECT_TRUE(ui.has_vertex_color(BADGE_TEXT));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.success)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_muted)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_secondary)));
        // The other palette's green must be absent, which shows that the colour follows the theme.
        // This relies on the two success colours being different.
        EXPECT_FALSE(ui.has_vertex_color(im_color(other.success)));
    }
}

TEST_F(TopBar, KeyboardActivatesSettings) {
    ui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int i = 0; i < 3; ++i) frame();  // past ImGui's first navigation pick
    ASSERT_NE(settings(), nullptr);
    ImGui::SetFocusID(settings()->id, ImGui::FindWindowByName("headless"));
    // ImGui ignores the activation key on the focused item while the navigation highlight is
    // disabled, so Enter would do nothing without this.
    GImGui->NavDisableHighlight = false;
    frame();
    ui.key(velmoria::ui::testing::KEY_ENTER, true);
    EXPECT_EQ(frame(), TopBarAction::OpenSettings);
    ui.key(velmoria::ui::testing::KEY_ENTER, false);
    // The action comes once, with the press; the release must not report it again.
    EXPECT_EQ(frame(), TopBarAction::None);
}
