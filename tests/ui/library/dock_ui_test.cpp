// The dock in headless frames: its height, the buttons hugging the right edge in list
// order, the actions clicks and keys return, the favourite label and its fixed width,
// the disabled install button, the status line's labels and the focus ring.
#include <gtest/gtest.h>

#include <cmath>

#include "rom_manager/title.hpp"
#include "ui/headless.hpp"
#include "ui/library/dock.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/library/library.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::Library;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

class Dock : public velmoria::ui::testing::ThemedTest {
protected:
    void SetUp() override {
        ThemedTest::SetUp();
        ui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        game.id = "g-7";
        game.title = "Super Mario Bros. (USA) (Disc 1)";
        game.system = System::Nes;
        library.roms.push_back(game);
    }
    // One frame: 20 px of space, then the dock; returns its action.
    DockAction frame() {
        DockAction out = DockAction::None;
        ui.frame([&] {
            ImGui::Dummy(ImVec2(1, 20));
            top = ImGui::GetCursorScreenPos().y;
            right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            focus.area = area;
            focus.dock_index = uint8_t(dock_index);
            out = show_dock(DockInput{game, install, velmoria::cores::GameReadiness::Ready, focus, library},
                            readiness, facts);
            after = ImGui::GetCursorScreenPos().y;
        });
        return out;
    }
    // A button by its label; the dock's buttons that act on the game also name it.
    const AccessNode& node(AccessRole role, std::string_view name) {
        const AccessNode* n = access_find(role, name);
        if (!n) n = access_find(role, std::string(name) + " " + velmoria::rom_manager::display_title(game.title));
        EXPECT_NE(n, nullptr) << name;
        static AccessNode none;
        return n ? *n : none;
    }
    // Press and release on a button; the action of each of the three frames.
    DockAction click(std::string_view name) {
        frame();
        return velmoria::ui::testing::click_result(ui, node(AccessRole::Button, name).centre(),
                                                   [&] { return frame(); }, DockAction::None);
    }

    HeadlessUi ui{true, ImVec2(900, 300)};
    RomEntry game;
    Library library;
    DockReadiness readiness = DockReadiness::Ready;
    DockInstallState install;
    FocusArea area = FocusArea::Grid;
    uint64_t dock_index = 0;
    DockFacts facts;
    LibraryFocus focus;
    float top = 0, right = 0, after = 0;
};

}  // namespace

TEST_F(Dock, TheButtonsThatActOnTheGameNameItForAScreenReader) {
    frame();
    EXPECT_NE(access_find(AccessRole::Button, "Play Super Mario Bros."), nullptr);
    EXPECT_NE(access_find(AccessRole::Button, "Edit Super Mario Bros."), nullptr);
    EXPECT_NE(access_find(AccessRole::Button, "\u2661  Favorite"), nullptr);
}

TEST_F(Dock, TakesItsHeightAndPutsTheButtonsAtTheRightEdgeInListOrder) {
    frame();
    EXPECT_FLOAT_EQ(after - top, DOCK_CONTENT_HEIGHT + ImGui::GetStyle().ItemSpacing.y);
    const AccessNode& play = node(AccessRole::Button, "Play");
    const AccessNode& fav = node(AccessRole::Button, "\u2661  Favorite");
    const AccessNode& edit = node(AccessRole::Button, "Edit");
    EXPECT_FLOAT_EQ(play.max.x, right);
    EXPECT_LT(fav.max.x, play.min.x);
    EXPECT_LT(edit.max.x, fav.min.x);
    // Centred in the 58-px row.
    EXPECT_FLOAT_EQ(std::floor(top + (DOCK_CONTENT_HEIGHT - (play.max.y - play.min.y)) / 2), play.min.y);
    EXPECT_FLOAT_EQ(std::floor(top + (DOCK_CONTENT_HEIGHT - (edit.max.y - edit.min.y)) / 2), edit.min.y);
    // The title and the status line, left to right.
    EXPECT_NE(access_find(AccessRole::Label, "Super Mario Bros."), nullptr);
    const AccessNode& system = node(AccessRole::Label, "NES");
    const AccessNode& tags = node(AccessRole::Label, "USA \u00B7 Disc 1");
    const AccessNode& status = node(AccessRole::Label, "Core file found");
    EXPECT_LT(system.max.x, tags.min.x);
    EXPECT_LT(tags.max.x, status.min.x);
}

TEST_F(Dock, ClicksReturnTheirActions) {
    EXPECT_EQ(click("Play"), DockAction::Play);
    EXPECT_EQ(click("Edit"), DockAction::Edit);
    EXPECT_EQ(click("\u2661  Favorite"), DockAction::Favorite);
    readiness = DockReadiness::NeedsBios;
    EXPECT_EQ(click("Open BIOS Folder"), DockAction::OpenBiosFolder);
    readiness = DockReadiness::NeedsSupport;
    EXPECT_EQ(click("Open Cores Folder"), DockAction::OpenCoresFolder);
    facts.build = DockFacts::CatalogBuild{"Nestopia", 2'000'000};
    EXPECT_EQ(click("Install Support"), DockAction::InstallSupport);
    EXPECT_NE(access_find(AccessRole::Label, "Support not installed \u00B7 2.0 MB download"), nullptr);
    EXPECT_EQ(access_find(AccessRole::Button, "\u2661  Favorite"), nullptr);
}

TEST_F(Dock, FavoriteLabelFollowsTheLibraryAndKeepsItsWidth) {
    frame();
    const AccessNode off = node(AccessRole::Button, "\u2661  Favorite");
    library.favorites.push_back("g-7");
    frame();
    const AccessNode on = node(AccessRole::Button, "\u2665  Favorite");
    EXPECT_EQ(access_find(AccessRole::Button, "\u2661  Favorite"), nullptr);
    EXPECT_FLOAT_EQ(on.max.x - on.min.x, off.max.x - off.min.x);
    const float widest = std::max(text_size(PROPORTIONAL_FAMILY, 14, "\u2665  Favorite").x,
                                  text_size(PROPORTIONAL_FAMILY, 14, "\u2661  Favorite").x);
    EXPECT_GE(on.max.x - on.min.x, std::ceil(2 * 16 + widest));
    // The id is compared byte for byte.
    library.favorites = {"G-7"};
    frame();
    EXPECT_NE(access_find(AccessRole::Button, "\u2661  Favorite"), nullptr);
}

TEST_F(Dock, WhileInstallingTheButtonIsDisabledAndReturnsNothing) {
    readiness = DockReadiness::NeedsSupport;
    facts.build = DockFacts::CatalogBuild{"Nestopia", 2'000'000};
    install = DockInstallState{true, 0.42f};
    EXPECT_EQ(click("Installing 42%"), DockAction::None);
    EXPECT_EQ(access_find(AccessRole::Button, "Install Support"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "Installing support\u2026"), nullptr);
    EXPECT_FLOAT_EQ(node(AccessRole::Button, "Installing 42%").max.x, right);
    EXPECT_EQ(click("Edit"), DockAction::Edit);
}

TEST_F(Dock, MissingFileHasOnlyEdit) {
    readiness = DockReadiness::FileMissing;
    frame();
    int buttons = 0;
    for (const AccessNode& n : access_nodes()) buttons += n.role == AccessRole::Button;
    EXPECT_EQ(buttons, 1);
    EXPECT_FLOAT_EQ(node(AccessRole::Button, "Edit").max.x, right);
}

TEST_F(Dock, KeyboardActivatesTheFocusedButton) {
    for (int i = 0; i < 3; ++i) frame();  // past ImGui's first navigation pick
    ImGui::SetFocusID(node(AccessRole::Button, "Edit").id, ImGui::FindWindowByName("headless"));
    GImGui->NavDisableHighlight = false;
    frame();
    ui.key(velmoria::ui::testing::KEY_ENTER, true);
    EXPECT_EQ(frame(), DockAction::Edit);
    ui.key(velmoria::ui::testing::KEY_ENTER, false);
    EXPECT_EQ(frame(), DockAction::None);
}

TEST_F(Dock, FocusRingFadesBetweenButtonsUnderKeyboardFocusOnly) {
    // True when a vertex of the focus ring's colour (at any opacity) lies just left of the
    // button, where the ring around the frame runs.
    const auto outlined = [&](std::string_view name) {
        const AccessNode& b = node(AccessRole::Button, name);
        const ImU32 ring = im_color(focus_ring_color(DARK_THEME)) & ~IM_COL32_A_MASK;
        ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if ((v.col & ~IM_COL32_A_MASK) == ring && (v.col & IM_COL32_A_MASK) != 0 && v.pos.x > b.min.x - 7 &&
                    v.pos.x < b.min.x - 0.1f && v.pos.y > b.min.y && v.pos.y < b.max.y)
                    return true;
        return false;
    };
    focus.keyboard = true;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(outlined("Play"));
    EXPECT_FALSE(outlined("Edit"));
    area = FocusArea::DockPrimary;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_TRUE(outlined("Play"));
    EXPECT_FALSE(outlined("Edit"));
    // Over 0.18 s (about 11 frames at 60 Hz) one ring fades out as the other fades in.
    area = FocusArea::DockSecondary;
    dock_index = 0;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_TRUE(outlined("Play"));
    EXPECT_TRUE(outlined("Edit"));
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(outlined("Play"));
    EXPECT_TRUE(outlined("Edit"));
    // The same place, reached by the pointer: no ring.
    focus.keyboard = false;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(outlined("Edit"));
    area = FocusArea::DockPrimary;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(outlined("Play"));
}

TEST_F(Dock, StatusColourFollowsTheTheme) {
    readiness = DockReadiness::NeedsBios;
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        use_imgui_style(dark);
        frame();
        EXPECT_TRUE(ui.has_vertex_color(im_color((dark ? DARK_PALETTE : LIGHT_PALETTE).accent))) << dark;
        EXPECT_TRUE(ui.has_vertex_color(im_color((dark ? DARK_PALETTE : LIGHT_PALETTE).text_secondary))) << dark;
    }
}

TEST_F(Dock, LibraryPanelHooks) {
    const DockHooks hooks = dock_hooks();
    EXPECT_EQ(hooks.focus_button_count(velmoria::cores::GameReadiness::Ready), 2);
    EXPECT_EQ(hooks.focus_button_count(velmoria::cores::GameReadiness::NeedsBios), 1);
    // A missing file asks no folder and no catalog: only Edit, and its byte comes back.
    uint8_t got = DOCK_NONE;
    const auto body = [&] {
        if (uint8_t a = hooks.show(DockInput{game, {}, velmoria::cores::GameReadiness::FileMissing, focus, library});
            a != DOCK_NONE)
            got = a;
    };
    ui.frame(body);
    const ImVec2 at = node(AccessRole::Button, "Edit").centre();
    ui.click(at, body);
    EXPECT_EQ(got, uint8_t(DockAction::Edit));
    EXPECT_NE(access_find(AccessRole::Label, "Game file not found \u00B7 add it again to bring this game back"), nullptr);
    EXPECT_EQ(dock_library_action(got, game.id), LibraryAction::edit("g-7"));
}

namespace {

// Whether this frame drew the glyph of `font`: a quad whose corner sits on the glyph's place
// in the atlas, which no other face shares.
bool drew_glyph(ImFont* font, ImWchar c) {
    const ImFontGlyph* g = font ? font->FindGlyphNoFallback(c) : nullptr;
    if (!g) return false;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
            if (v.uv.x == g->U0 && v.uv.y == g->V0) return true;
    return false;
}

}  // namespace

TEST_F(Dock, TitleIsDrawnInTheDisplayFace) {
    if (!display_font_built_in()) GTEST_SKIP() << "this build carries no display face";
    ASSERT_EQ(DISPLAY_FAMILY.get(), std::optional<std::string>("arcade-display"));
    frame();
    EXPECT_TRUE(drew_glyph(font_for("arcade-display", 22), 'M'));
    EXPECT_FALSE(drew_glyph(font_for("ui-strong", 22), 'M'));
}
