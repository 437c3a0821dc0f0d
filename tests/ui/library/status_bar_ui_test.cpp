// The status bar in headless frames: which row shows, the actions of its buttons, the
// progress bar's fill and indeterminate segment, and the notice's colours in both themes.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/headless.hpp"
#include "ui/library/status_bar.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

// Tests edit view, run a frame and then read what it left behind: the returned action, the access
// nodes and ImGui's draw data. Helpers that read the draw data therefore need a frame first.
class StatusBar : public velmoria::ui::testing::ThemedTest {
protected:
    StatusBarAction frame() {
        StatusBarAction out = StatusBarAction::None;
        ui.frame([&] {
            // The edges of the content area are known only while the frame is being built, so they
            // are stored here for the position checks that follow it.
            left = ImGui::GetCursorScreenPos().x;
            right = left + ImGui::GetContentRegionAvail().x;
            out = status_bar(view);
        });
        return out;
    }
    const AccessNode* find(AccessRole role, std::string_view name) { return access_find(role, name); }
    StatusBarAction click(std::string_view button) {
        // The button is looked up in a frame drawn from the current view, so changes made to view
        // just before the call count.
        frame();
        const AccessNode* n = find(AccessRole::Button, button);
        EXPECT_NE(n, nullptr) << button;
        // The check above records a failure but goes on, so the null pointer has to be caught
        // here.
        if (!n) return StatusBarAction::None;
        return velmoria::ui::testing::click_result(ui, n->centre(), [&] { return frame(); }, StatusBarAction::None);
    }
    // The x extent of what is filled in the text colour over the track.
    std::vector<std::pair<float, float>> bar_fill(ImVec2 tmin, ImVec2 tmax) {
        // The range starts inverted and shrinks onto the matching vertices. If it is still
        // inverted at the end, nothing was filled and the result is empty; otherwise it holds one
        // pair. Limiting y to the track keeps out glyphs of the same colour above or below it.
        float lo = 1e9f, hi = -1e9f;
        const ImU32 text = im_color(current_palette().text);
        ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == text && v.pos.y >= tmin.y && v.pos.y <= tmax.y && v.pos.x >= tmin.x - 1 &&
                    v.pos.x <= tmax.x + 1)
                    lo = std::min(lo, v.pos.x), hi = std::max(hi, v.pos.x);
        if (lo > hi) return {};
        return {{lo, hi}};
    }
    // The bar's track: the background-coloured rectangle under the text.
    std::pair<ImVec2, ImVec2> track() {
        // This is the bounding box of the vertices in the background colour, leaving out those
        // within 5 pixels of the top. Without a match it stays inverted, with the minimum above
        // the maximum.
        ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
        const ImU32 bg = im_color(current_palette().background);
        ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == bg && v.pos.y > 5) {
                    lo = ImVec2(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y));
                    hi = ImVec2(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y));
                }
        return {lo, hi};
    }

    HeadlessUi ui{true, ImVec2(1000, 120)};
    StatusBarView view;
    float left = 0, right = 0;
};

}  // namespace

TEST_F(StatusBar, ImportRowWinsOverCoreInstallAndCancelsTheImport) {
    // All three are set at once to show the precedence: the import hides the core install, and a
    // running task hides the notice.
    view.notice = StatusNotice{StatusNoticeKind::Error, "Something failed"};
    view.import_progress = ImportProgress{"Unpacking zip", "game.sfc", 0.41f};
    view.core_install_progress = ImportProgress{"Installing NES support", "Nestopia", 0.5f};
    EXPECT_EQ(click("Cancel"), StatusBarAction::CancelImport);
    EXPECT_NE(find(AccessRole::Label, "Unpacking zip \u00B7 game.sfc  \u00B7  41%"), nullptr);
    EXPECT_EQ(find(AccessRole::Label, "Something failed"), nullptr);
    EXPECT_FLOAT_EQ(find(AccessRole::Button, "Cancel")->max.x, right - 16);
    // With the import gone the same Cancel button stands for the core install, so its action
    // changes although its name does not.
    view.import_progress.reset();
    EXPECT_EQ(click("Cancel"), StatusBarAction::CancelCoreInstall);
    EXPECT_NE(find(AccessRole::Label, "Installing NES support \u00B7 Nestopia  \u00B7  50%"), nullptr);
}

TEST_F(StatusBar, CancellingHasNoButtonAndAMovingSegment) {
    // The absent fraction asks for the moving segment, and the final flag marks the import as
    // being cancelled, which removes the button.
    view.import_progress = ImportProgress{"Cancelling import", "", std::nullopt, true};
    frame();
    EXPECT_EQ(find(AccessRole::Button, "Cancel"), nullptr);
    const auto [tmin, tmax] = track();
    // An inverted box from track() would make the width checks below meaningless, so the test
    // stops here if no track was drawn.
    ASSERT_LT(tmin.x, tmax.x);
    // Without a Cancel the column reaches to 16 px from the right edge; the bar is 16 less.
    EXPECT_NEAR(tmax.x - tmin.x, (right - 16) - (left + 16) - 16, 1.5);
    const auto first = bar_fill(tmin, tmax);
    ASSERT_EQ(first.size(), 1u);
    // The segment covers 28 % of the track; on a track 900 wide that is 252 pixels.
    EXPECT_NEAR(first[0].second - first[0].first, 0.28f * (tmax.x - tmin.x), 1.5);
    // The segment moves with time, so a number of frames pass before its left edge is compared
    // with the first one.
    for (int i = 0; i < 30; ++i) frame();
    const auto later = bar_fill(tmin, tmax);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NE(later[0].first, first[0].first);
}

TEST_F(StatusBar, FractionFill) {
    // On a track narrower than the 1000 pixel window, 0.4 % is less than 4 pixels, so the minimum
    // width of 6 decides here.
    view.import_progress = ImportProgress{"Copying", "", 0.004f};
    frame();
    auto [tmin, tmax] = track();
    auto fill = bar_fill(tmin, tmax);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_NEAR(fill[0].second - fill[0].first, 6, 1.1);  // the least a non-zero share fills
    EXPECT_NEAR(fill[0].first, tmin.x, 1.1);
    // The minimum applies only above zero: a fraction of exactly 0 draws no fill, though the label
    // still reads 0%.
    view.import_progress->fraction = 0.0f;
    frame();
    EXPECT_TRUE(bar_fill(tmin, tmax).empty());
    EXPECT_NE(find(AccessRole::Label, "Copying  \u00B7  0%"), nullptr);
    view.import_progress->fraction = 0.5f;
    frame();
    fill = bar_fill(tmin, tmax);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_NEAR(fill[0].second - fill[0].first, 0.5f * (tmax.x - tmin.x), 1.5);
}

TEST_F(StatusBar, NoticeRowAndItsDismiss) {
    for (bool dark : {true, false}) {
        // The palette flag and ImGui's own style are set separately, so both have to follow the
        // theme of this pass.
        ScopedTheme theme(dark);
        use_imgui_style(dark);
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        view.notice = StatusNotice{StatusNoticeKind::Error, "Could not save."};
        EXPECT_EQ(click("Dismiss"), StatusBarAction::DismissNotice);
        EXPECT_NE(find(AccessRole::Image, "Warning"), nullptr);
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.danger)));
        // The notice is replaced within the same theme, so the missing danger colour below shows
        // that nothing of the error row remains.
        view.notice = StatusNotice{StatusNoticeKind::Success, "Added 2 games."};
        frame();
        EXPECT_NE(find(AccessRole::Image, "Check"), nullptr);
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.success)));
        EXPECT_FALSE(ui.has_vertex_color(im_color(p.danger)));
        view.notice = StatusNotice{StatusNoticeKind::Info, "Ready"};
        frame();
        EXPECT_EQ(find(AccessRole::Image, "Check"), nullptr);
        EXPECT_EQ(find(AccessRole::Image, "Warning"), nullptr);
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_secondary)));
        EXPECT_NE(find(AccessRole::Label, "Ready"), nullptr);
    }
}

TEST_F(StatusBar, InboxOffer) {
    // The total of 6 covers 3 games, 1 BIOS file and 2 unsupported files; only the first 4 can be
    // added, which is the ready count.
    view.inbox.total = 6;
    view.inbox.ready = 4;
    view.inbox.new_games = 3;
    view.inbox.bios_files = 1;
    view.inbox.unsupported = 2;
    EXPECT_EQ(click("Add"), StatusBarAction::AddFromInbox);
    EXPECT_EQ(click("Open Folder"), StatusBarAction::OpenInboxFolder);
    const AccessNode* open = find(AccessRole::Button, "Open Folder");
    const AccessNode* add = find(AccessRole::Button, "Add");
    const AccessNode* text =
        find(AccessRole::Label, "3 games  \u00B7  1 BIOS file  \u00B7  2 unsupported files in the Import folder");
    // The pointers are dereferenced below, so a missing node must end the test here.
    ASSERT_TRUE(open && add && text);
    // From left to right the row holds the text, Add and Open Folder, and the last one ends 28
    // pixels before the right edge.
    EXPECT_FLOAT_EQ(open->max.x, right - 28);
    EXPECT_LT(add->max.x, open->min.x);
    EXPECT_LT(text->max.x, add->min.x);
    // Nothing that can be added: no "Add".
    view.inbox = {};
    // The ready count stays 0 while the total is 2: the offer still shows, but without its Add
    // button.
    view.inbox.total = 2;
    view.inbox.unsupported = 2;
    frame();
    EXPECT_EQ(find(AccessRole::Button, "Add"), nullptr);
    EXPECT_NE(find(AccessRole::Label, "2 unsupported files in the Import folder"), nullptr);
}

TEST_F(StatusBar, MenuEntryOfferGivesWayToTheImportFolder) {
    // The notice is set as well, to show that the menu offer shares the bar with it and does not
    // replace it.
    view.notice = StatusNotice{StatusNoticeKind::Info, "Ready"};
    view.menu_entry_offer = true;
    EXPECT_EQ(click("Add to Menu"), StatusBarAction::AddMenuEntry);
    EXPECT_EQ(click("Not Now"), StatusBarAction::DeclineMenuEntry);
    const AccessNode* later = find(AccessRole::Button, "Not Now");
    const AccessNode* add = find(AccessRole::Button, "Add to Menu");
    const AccessNode* text = find(AccessRole::Label, "Add Velmoria to your application menu?");
    ASSERT_TRUE(later && add && text);
    EXPECT_FLOAT_EQ(later->max.x, right - 28);
    EXPECT_LT(add->max.x, later->min.x);
    EXPECT_LT(text->max.x, add->min.x);
    EXPECT_NE(find(AccessRole::Label, "Ready"), nullptr);
    // Files waiting in the import folder take the offer's place.
    view.inbox.total = 1;
    view.inbox.ready = 1;
    view.inbox.new_games = 1;
    frame();
    EXPECT_EQ(find(AccessRole::Button, "Add to Menu"), nullptr);
    EXPECT_NE(find(AccessRole::Button, "Open Folder"), nullptr);
}

// However long the texts, none is drawn over a control: each is cut with "…" to the room
// the buttons leave (its whole text stays its accessible name) and Dismiss always shows.
TEST_F(StatusBar, LongTextsNeverCoverTheControls) {
    const std::string long_error =
        "Could not load library from /home/someone/.local/share/velmoria/data/library.json: Permission denied. The "
        "file was left unchanged, and changes to the collection are not saved. Nothing was imported: the collection "
        "is read-only.";
    struct Case {
        const char* what;
        std::optional<StatusNotice> notice;
        // Zero means no import folder offer in this case; a huge count serves to make the offer's
        // text long.
        uint64_t inbox_games;
    };
    const Case cases[] = {
        {"error and offer", StatusNotice{StatusNoticeKind::Error, long_error}, 1},
        {"error alone", StatusNotice{StatusNoticeKind::Error, long_error + " " + long_error}, 0},
        {"short notice, long offer", StatusNotice{StatusNoticeKind::Info, "Ready"}, 1234567890123},
        {"both long", StatusNotice{StatusNoticeKind::Success, long_error}, 1234567890123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view = {};
        view.notice = c.notice;
        if (c.inbox_games) {
            // The ready count brings in the Add button, while the two counts below only lengthen
            // the text. The total is not their sum here; it just has to be non-zero.
            view.inbox.total = view.inbox.ready = view.inbox.new_games = c.inbox_games;
            view.inbox.unsupported = c.inbox_games;
            view.inbox.known = c.inbox_games;
        }
        frame();
        const AccessNode* dismiss = find(AccessRole::Button, "Dismiss");
        ASSERT_NE(dismiss, nullptr) << "Dismiss left the row";
        // These pointers refer to the nodes of the frame just drawn and are used up before the
        // next one. Dismiss is told apart by its address, so it is not listed twice.
        std::vector<const AccessNode*> controls{dismiss}, texts;
        for (const AccessNode& n : access_nodes()) {
            if (n.role == AccessRole::Button && &n != dismiss) controls.push_back(&n);
            if (n.role == AccessRole::Label) texts.push_back(&n);
        }
        // With an offer there are Dismiss, Add and Open Folder; without one, only Dismiss.
        EXPECT_EQ(controls.size(), c.inbox_games ? 3u : 1u);
        for (const AccessNode* b : controls) {
            EXPECT_GE(b->min.x, left) << b->name;
            EXPECT_LE(b->max.x, right) << b->name;
        }
        for (const AccessNode* t : texts) {
            EXPECT_GE(t->min.x, left) << t->name;
            EXPECT_LE(t->max.x, right) << t->name;
            // A text must end before a button begins or begin after it ends. Touching edges are
            // allowed, and only x is compared.
            for (const AccessNode* b : controls)
                EXPECT_TRUE(t->max.x <= b->min.x || t->min.x >= b->max.x) << t->name << " covers " << b->name;
        }
        if (c.notice) {
            // The lookup uses the full text even where the drawn one is shortened, so it fails if
            // the cut version became the accessible name.
            const AccessNode* shown = find(AccessRole::Label, c.notice->text);
            ASSERT_NE(shown, nullptr) << "the whole text is its name";
            // Pointing at a cut text shows it whole.
            const bool cut = shown->max.x - shown->min.x < text_size(PROPORTIONAL_FAMILY, 13.5f, c.notice->text).x;
            // The hover takes effect in the frame that follows. Whether the text was cut is worked
            // out before that frame, from its node's width against the full text's measured width.
            ui.mouse(shown->centre());
            frame();
            // ImGui gives its first tooltip window this name and keeps the window after it is
            // hidden, so one left from an earlier case may be found. Only Active tells whether it
            // shows now.
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            EXPECT_EQ(tip && tip->Active, cut);
            // The pointer leaves the window so that the tooltip does not stay open during the
            // clicks below.
            ui.mouse(ImVec2(-100, -100));
        }
        // Position alone does not prove a button usable, so each one is also clicked with the long
        // texts still in place.
        EXPECT_EQ(click("Dismiss"), StatusBarAction::DismissNotice);
        if (c.inbox_games) {
            EXPECT_EQ(click("Add"), StatusBarAction::AddFromInbox);
            EXPECT_EQ(click("Open Folder"), StatusBarAction::OpenInboxFolder);
        }
    }
}
