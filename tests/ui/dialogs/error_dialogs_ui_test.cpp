// The modal card and the two error dialogs in headless frames: the card's size and
// backdrop, close requests by Escape and backdrop clicks, which of two cards gets them,
// the actions the buttons return and the details section's remembered state.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/dialogs/error_dialogs.hpp"
#include "ui/toolkit/modal_card.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;
using velmoria::ui::testing::KEY_ESCAPE;

namespace {

class ErrorDialogs : public ::testing::Test {
protected:
    // The theme is a global, so a test that fails or changes it must not pass its choice on to the
    // next one.
    void SetUp() override { DARK_THEME = true; }
    void TearDown() override { DARK_THEME = true; }

    // Gives the answer of this one frame only; a request is not remembered for later frames.
    LaunchErrorResult launch_frame(const LaunchErrorView& view) {
        LaunchErrorResult r;
        ui.frame([&] { r = launch_error_frame(view); });
        return r;
    }
    // Hover, press and release at `at`; the results of all three frames merged.
    LaunchErrorResult click_launch(ImVec2 at, const LaunchErrorView& view) {
        LaunchErrorResult merged;
        ui.mouse(at);
        for (bool down : {false, true, false}) {
            ui.mouse(at, down);
            LaunchErrorResult r = launch_frame(view);
            // An action or a close request may come in any of the three frames, for instance on
            // the press for the backdrop, so neither is overwritten by a later frame without one.
            if (r.action) merged.action = r.action;
            merged.close = merged.close || r.close;
        }
        return merged;
    }
    LibraryWriteErrorChoice click_write(ImVec2 at, const LibraryWriteErrorView& view) {
        LibraryWriteErrorChoice merged = LibraryWriteErrorChoice::None;
        for (bool down : {false, true, false}) {
            ui.mouse(at, down);
            ui.frame([&] {
                LibraryWriteErrorChoice c = library_write_error_frame(view);
                // Keeps the choice once made: a later frame that reports None does not erase it.
                if (c != LibraryWriteErrorChoice::None) merged = c;
            });
        }
        return merged;
    }
    ImVec2 centre_of(AccessRole role, std::string_view name) {
        const AccessNode* n = access_find(role, name);
        EXPECT_NE(n, nullptr) << name;
        // When the node is missing the test has already failed; a point outside the display keeps
        // the click that follows from hitting some other widget.
        return n ? n->centre() : ImVec2(-1, -1);
    }
    void settle(const std::function<void()>& body) {
        // Opening and laying out a card takes more than one frame, so positions are read only
        // after a few.
        for (int i = 0; i < 3; ++i) ui.frame(body);
    }

    // The tests below rely on this size: its centre is (450, 350), and points near the top left
    // corner are backdrop.
    HeadlessUi ui{true, ImVec2(900, 700)};
    LaunchErrorView bios{"Could not start Crash Bandicoot",
                         "The PlayStation needs BIOS files that are not installed. Add them to the BIOS folder.",
                         "missing scph5501.bin",
                         LaunchErrorButton{"Open BIOS Folder", LibraryAction::plain(LibraryActionKind::OpenBiosFolder)}};
    LaunchErrorView plain{"Could not start Tetris", "The game file is missing.", "No such file or directory",
                          std::nullopt};
};

// Counts the buttons that should not be there. With "Back" and "Show details" allowed, a card with
// just these gives 0, and one that also has "Open BIOS Folder" gives 1. Checking for 0 thus
// catches a button whose name the test does not know.
size_t buttons_named_other_than(std::initializer_list<std::string_view> allowed) {
    size_t n = 0;
    for (const AccessNode& node : access_nodes()) {
        if (node.role != AccessRole::Button) continue;
        bool ok = false;
        for (std::string_view a : allowed) ok = ok || node.name == a;
        if (!ok) ++n;
    }
    return n;
}

}  // namespace

TEST_F(ErrorDialogs, CardIsCentredWithFixedContentWidthAndThemedBackdrop) {
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        settle([&] { launch_error_frame(plain); });
        ImGuiWindow* card = modal_card_window(LAUNCH_ERROR_MODAL);
        ASSERT_NE(card, nullptr);
        // The content has a fixed width whatever the texts are, and the margin is added on the
        // left and on the right.
        EXPECT_FLOAT_EQ(card->Size.x, LAUNCH_ERROR_WIDTH + 2 * MODAL_MARGIN);
        // Half a pixel is allowed, as a card with an odd size cannot sit exactly in the middle.
        EXPECT_NEAR(card->Pos.x + card->Size.x / 2, 450, 0.5);
        EXPECT_NEAR(card->Pos.y + card->Size.y / 2, 350, 0.5);
        // The backdrop is black in both themes and only its opacity differs: 160 of 255 in the
        // dark one, 90 in the light one.
        EXPECT_TRUE(ui.has_vertex_color(IM_COL32(0, 0, 0, dark ? 160 : 90)));
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.raised)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.border)));
    }
}

TEST_F(ErrorDialogs, LaunchErrorWithoutButtonShowsOnlyBack) {
    settle([&] { launch_error_frame(plain); });
    EXPECT_NE(access_find(AccessRole::Label, "Could not start Tetris"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "The game file is missing."), nullptr);
    EXPECT_NE(access_find(AccessRole::Button, "Back"), nullptr);
    // The view has no button of its own, so apart from the way back only the header of the details
    // may be there.
    EXPECT_EQ(buttons_named_other_than({"Back", "Show details"}), 0u);
    EXPECT_TRUE(click_launch(centre_of(AccessRole::Button, "Back"), plain).close);
}

TEST_F(ErrorDialogs, ActionButtonReturnsItsActionAndKeepsTheDialog) {
    LaunchErrorView install{"Could not start Sonic", "Mega Drive support is not installed.", "no core",
                            LaunchErrorButton{"Install Support",
                                              LibraryAction::with_game(LibraryActionKind::InstallSupport, "g-7")}};
    settle([&] { launch_error_frame(install); });
    const LaunchErrorResult r = click_launch(centre_of(AccessRole::Button, "Install Support"), install);
    ASSERT_TRUE(r.action);
    // The dialog hands back the action it was given, with its game id, and does not carry it out.
    EXPECT_EQ(*r.action, LibraryAction::with_game(LibraryActionKind::InstallSupport, "g-7"));
    // Acting and closing are separate answers, so the caller can run the action while the dialog
    // stays up.
    EXPECT_FALSE(r.close);
    // Still there until "Back".
    EXPECT_NE(access_find(AccessRole::Button, "Install Support"), nullptr);
    const LaunchErrorResult back = click_launch(centre_of(AccessRole::Button, "Back"), install);
    EXPECT_TRUE(back.close);
    EXPECT_FALSE(back.action);
}

TEST_F(ErrorDialogs, DetailsStayOpenForTheNextLaunchError) {
    settle([&] { launch_error_frame(bios); });
    // Closed details are not recorded at all, so a missing label is the sign that they are hidden.
    EXPECT_EQ(access_find(AccessRole::Label, "missing scph5501.bin"), nullptr);
    const AccessNode* header = access_find(AccessRole::Button, "Show details");
    ASSERT_NE(header, nullptr);
    // The header reports whether it is open through `checked`, so closed is an explicit false and
    // not an empty value.
    EXPECT_EQ(header->checked, std::optional<bool>(false));
    // The centre is worked out before the click runs its frames; `header` is not used after them.
    click_launch(header->centre(), bios);
    EXPECT_NE(access_find(AccessRole::Label, "missing scph5501.bin"), nullptr);
    // The dialog closes; a later error with other texts opens with its details shown.
    for (int i = 0; i < 3; ++i) ui.frame([] {});
    // The texts differ from the first error's, so the open state cannot be tied to the message
    // shown. It also outlasts the frames without a dialog.
    settle([&] { launch_error_frame(plain); });
    EXPECT_NE(access_find(AccessRole::Label, "No such file or directory"), nullptr);
}

TEST_F(ErrorDialogs, EscapeAndBackdropClickAreCloseRequests) {
    settle([&] { launch_error_frame(plain); });
    ui.key(KEY_ESCAPE, true);
    EXPECT_TRUE(launch_frame(plain).close);
    ui.key(KEY_ESCAPE, false);
    // The request comes once, with the key press; letting go of the key must not bring another.
    EXPECT_FALSE(launch_frame(plain).close);
    EXPECT_TRUE(click_launch(ImVec2(20, 20), plain).close);
    // A click inside the card is not one.
    ImGuiWindow* card = modal_card_window(LAUNCH_ERROR_MODAL);
    // A point just inside the card's top left corner, above its texts and buttons, so the click
    // meets the card itself.
    EXPECT_FALSE(click_launch(ImVec2(card->Pos.x + 30, card->Pos.y + 6), plain).close);
}

TEST_F(ErrorDialogs, OnlyTheTopmostCardTakesEscapeAndBackdropClicks) {
    const LibraryWriteErrorView write{"Could not save library: disk full", false};
    LaunchErrorResult lower;
    LibraryWriteErrorChoice upper = LibraryWriteErrorChoice::None;
    // The order of drawing decides which card is on top: the write error comes second and covers
    // the launch error. Both results are replaced in each frame.
    auto both = [&] {
        lower = launch_error_frame(plain);
        upper = library_write_error_frame(write);
    };
    settle(both);
    ui.key(KEY_ESCAPE, true);
    ui.frame(both);
    // No frame runs between the release and the checks, so they still see the results of the frame
    // with the key down.
    ui.key(KEY_ESCAPE, false);
    EXPECT_FALSE(lower.close);
    // This dialog has no plain close: Escape and a click on the backdrop mean to keep working, the
    // choice that discards nothing.
    EXPECT_EQ(upper, LibraryWriteErrorChoice::KeepWorking);
    // One frame with the pointer resting there and one with the button down. The answer is
    // expected on the press, without waiting for the release.
    ui.mouse(ImVec2(10, 10));
    ui.frame(both);
    ui.mouse(ImVec2(10, 10), true);
    ui.frame(both);
    EXPECT_FALSE(lower.close);
    EXPECT_EQ(upper, LibraryWriteErrorChoice::KeepWorking);
    // Lets go of the button, so that the press on the backdrop is over before the pointer moves to
    // "Back".
    ui.mouse(ImVec2(10, 10));
    // The lower card's buttons are out of reach while the upper one covers it.
    settle(both);
    // A covered card is still recorded, so its button has a position to aim at even though it must
    // not react.
    const ImVec2 back = centre_of(AccessRole::Button, "Back");
    // Checked after the press and again after the release, because `lower` holds only the latest
    // frame's answer and a button may act on either.
    for (bool down : {true, false}) {
        ui.mouse(back, down);
        ui.frame(both);
        EXPECT_FALSE(lower.close);
    }
}

TEST_F(ErrorDialogs, LibraryWriteErrorButtons) {
    LibraryWriteErrorView view{"Could not save library: the collection is read-only", false};
    settle([&] { library_write_error_frame(view); });
    EXPECT_NE(access_find(AccessRole::Label, "Collection changes are unsaved"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, view.error), nullptr);
    // The flag in the view is false, so the button must be missing altogether and not just
    // disabled.
    EXPECT_EQ(access_find(AccessRole::Button, "Quit and discard unsaved collection changes"), nullptr);
    // The answer does not take the dialog away by itself: the view is drawn again in each frame,
    // so "Keep working" can be clicked right after "Retry".
    EXPECT_EQ(click_write(centre_of(AccessRole::Button, "Retry"), view), LibraryWriteErrorChoice::Retry);
    EXPECT_EQ(click_write(centre_of(AccessRole::Button, "Keep working"), view), LibraryWriteErrorChoice::KeepWorking);
}

TEST_F(ErrorDialogs, QuitIsOfferedOnlyWhenNothingRunsAndUsesTheDangerColour) {
    // The flag is true here, which is what adds the button for quitting.
    LibraryWriteErrorView view{"Could not save library: disk full", true};
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        settle([&] { library_write_error_frame(view); });
        // Looks for the danger colour of the theme in force, which only shows up when the quit
        // button is drawn.
        EXPECT_TRUE(ui.has_vertex_color(im_color((dark ? DARK_PALETTE : LIGHT_PALETTE).danger)));
    }
    // The position comes from the last frame drawn in the loop, so the dialog need not be settled
    // again for the click.
    EXPECT_EQ(click_write(centre_of(AccessRole::Button, "Quit and discard unsaved collection changes"), view),
              LibraryWriteErrorChoice::Quit);
}
