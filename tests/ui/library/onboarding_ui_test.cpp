// The welcome screen in headless frames: the top space, the tiles and their drag
// outline, the texts, the buttons' actions and their centring from the second frame.
#include <gtest/gtest.h>

#include <chrono>

#include "ui/headless.hpp"
#include "ui/library/onboarding.hpp"
#include "ui/toolkit/repaint.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

using std::chrono::steady_clock;

// The cut-off lies a day ahead, so a deadline due sooner is dropped, and a later
// repaint_deadline() tells only what the frames since then have asked for.
void forget_repaints() { clear_repaint_deadline_before(steady_clock::now() + std::chrono::hours(24)); }

class Onboarding : public ::testing::Test {
protected:
    void SetUp() override {
        // The theme flag is global and the drag test flips it, so it is set before each test and
        // put back in TearDown.
        DARK_THEME = true;
        forget_repaints();
    }
    void TearDown() override { DARK_THEME = true; }

    // The closure captures the fixture by pointer and reads region and files_hovering on each run,
    // so a test can change them between frames. It must not outlive the fixture.
    std::function<void()> body() {
        return [this] {
            // With the cursor at the origin and no padding, positions inside the region equal
            // screen positions: the 1000 wide region has its centre at x = 500.
            ImGui::SetCursorScreenPos(ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("region", region, false, ImGuiWindowFlags_NoScrollbar);
            ImGui::PopStyleVar();
            std::optional<LibraryAction> slot;
            show_onboarding(files_hovering, slot);
            if (slot) actions.push_back(*slot);
            ImGui::EndChild();
        };
    }
    // EXPECT_NE does not stop the test, so a missing node yields an empty one instead of a null
    // dereference. It is static because a reference to it is returned.
    const AccessNode& node(AccessRole role, std::string_view name) {
        const AccessNode* n = access_find(role, name);
        EXPECT_NE(n, nullptr) << name;
        static AccessNode none;
        return n ? *n : none;
    }
    size_t vertices_of(Rgba c) {
        size_t n = 0;
        for (ImU32 v : ui.vertex_colors()) n += v == im_color(c);
        return n;
    }

    HeadlessUi ui{true, ImVec2(1100, 900)};
    ImVec2 region{1000, 600};
    bool files_hovering = false;
    std::vector<LibraryAction> actions;
};

}  // namespace

TEST(OnboardingSpace, TopSpaceIsAShareOfTheHeightWithinLimits) {
    // The share is 14 %: 600 gives 84 and 500 gives 70. For 200 the 28 is raised to 32, and for
    // 1000 the 140 is cut to 120.
    EXPECT_FLOAT_EQ(onboarding_top_space(600), 84);
    EXPECT_FLOAT_EQ(onboarding_top_space(200), 32);
    EXPECT_FLOAT_EQ(onboarding_top_space(1000), 120);
    EXPECT_FLOAT_EQ(onboarding_top_space(500), 70);
}

TEST_F(Onboarding, TextsStandBelowTheTilesCentred) {
    auto b = body();
    ui.frame(b);
    const AccessNode heading = node(AccessRole::Label, ONBOARDING_HEADING);
    EXPECT_FLOAT_EQ(heading.min.y, 84 + 160 + 30);
    EXPECT_NEAR((heading.min.x + heading.max.x) / 2, 500, 0.5);
    const AccessNode line = node(AccessRole::Label, ONBOARDING_INVITATION);
    EXPECT_FLOAT_EQ(line.min.y, heading.max.y + 8);
    const AccessNode add = node(AccessRole::Button, "Add Games");
    EXPECT_FLOAT_EQ(add.min.y, line.max.y + 20);
    // The two escapes are the UTF-8 bytes of the middle dot.
    const AccessNode shortcuts = node(AccessRole::Label, "Add Games (Ctrl+O)  \xC2\xB7  Open Import Folder (Ctrl+Shift+O)");
    EXPECT_FLOAT_EQ(shortcuts.min.y, add.max.y + 18);
    for (const OnboardingTile& tile : ONBOARDING_TILES) EXPECT_TRUE(ui.has_vertex_color(im_color(tile.color)));
}

TEST_F(Onboarding, ButtonsAreCentredFromTheSecondFrame) {
    auto b = body();
    ui.frame(b);
    // Nothing remembered yet: the row starts at half the width and asks for a frame.
    EXPECT_FLOAT_EQ(node(AccessRole::Button, "Add Games").min.x, 500);
    EXPECT_TRUE(repaint_deadline().has_value());
    // The first frame's request has to go before the second frame, or the check below would find
    // it still pending.
    forget_repaints();
    ui.frame(b);
    const AccessNode add = node(AccessRole::Button, "Add Games");
    const AccessNode open = node(AccessRole::Button, "Open Import Folder");
    // The gap left of the first button equals the gap right of the last one, within a
    // thirty-second of a pixel.
    EXPECT_NEAR(add.min.x, 1000 - open.max.x, 1.0 / 32);
    EXPECT_FALSE(repaint_deadline().has_value());
    ui.frame(b);
    EXPECT_FALSE(repaint_deadline().has_value());
}

TEST_F(Onboarding, ButtonsReturnTheirActionsAndTilesIgnoreClicks) {
    auto b = body();
    // The row moves between the first and second frame, so both run before a button's position is
    // read for the click.
    ui.frame(b);
    ui.frame(b);
    ui.click(node(AccessRole::Button, "Add Games").centre(), b);
    EXPECT_EQ(actions, std::vector<LibraryAction>{LibraryAction::plain(LibraryActionKind::AddGames)});
    actions.clear();
    ui.click(node(AccessRole::Button, "Open Import Folder").centre(), b);
    EXPECT_EQ(actions, std::vector<LibraryAction>{LibraryAction::plain(LibraryActionKind::OpenImportFolder)});
    actions.clear();
    // The point (500, 164) is halfway down the 160 high band of tiles, which starts at 84.
    ui.click(ImVec2(500, 84 + 80), b);
    EXPECT_TRUE(actions.empty());
}

TEST_F(Onboarding, DraggedFilesOutlineTheTilesInBothThemes) {
    auto b = body();
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        files_hovering = false;
        ui.frame(b);
        // The count is taken per theme and without files, because other parts may already use the
        // text colour; only an increase shows the outline.
        const size_t without = vertices_of(current_palette().text);
        files_hovering = true;
        ui.frame(b);
        EXPECT_GT(vertices_of(current_palette().text), without) << dark;
        EXPECT_TRUE(ui.has_vertex_color(im_color(current_palette().text_secondary)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(current_palette().text_muted)));
    }
}
