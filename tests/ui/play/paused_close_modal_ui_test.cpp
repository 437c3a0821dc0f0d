// The paused-close modal in headless frames: its texts and look, and what Retry, Keep
// playing, Discard and close, Escape and the backdrop do to the game and the message.
#include "ui/play/paused_close_modal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ui/headless.hpp"
#include "ui/play_fixture.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/modal_card.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

// Starts with a paused game and a failed-save message, the state in which the modal shows; once
// the game runs or is gone, the next frame clears the message.
struct Modal : velmoria::ui::testing::PausedGame {
    HeadlessUi ui{true, ImVec2(900, 640)};
    // Counts the frames in which the modal asked to close, so 1 means it asked exactly once over
    // all the frames a click takes.
    int closes = 0;

    Modal() {
        DARK_THEME = true;
        begin(System::Snes);
        overlay.save_failed = "Could not write the save: disk full";
    }
    ~Modal() { DARK_THEME = true; }
    void frame() {
        ui.frame([&] { closes += paused_close_frame(play, overlay); });
    }
    // Lays out the card, finds the button by its accessible name and clicks its centre. The
    // pointer first leaves the window so that nothing is hovered meanwhile. A failed ASSERT leaves
    // only this function, and the calling test carries on.
    void click(std::string_view button) {
        ui.mouse(ImVec2(-100, -100));
        frame();  // the card sizes itself in its first frame
        frame();
        const AccessNode* n = access_find(AccessRole::Button, button);
        ASSERT_NE(n, nullptr) << button;
        // ui.click draws frames of its own, so its body has to add to closes just as frame() does.
        ui.click(n->centre(), [&] { closes += paused_close_frame(play, overlay); });
    }
};

}  // namespace

TEST(PausedCloseModal, TextsButtonsAndLook) {
    Modal m;
    m.ui.mouse(ImVec2(-100, -100));
    m.frame();
    m.frame();
    for (const char* text : {"Your game is still paused", "Could not write the save: disk full",
                             "Closing without saving loses unsaved progress."})
        EXPECT_NE(access_find(AccessRole::Label, text), nullptr) << text;
    const AccessNode* retry = access_find(AccessRole::Button, "Retry");
    const AccessNode* keep = access_find(AccessRole::Button, "Keep playing");
    const AccessNode* discard = access_find(AccessRole::Button, "Discard and close");
    ASSERT_TRUE(retry && keep && discard);
    EXPECT_LT(retry->max.x, keep->min.x);
    EXPECT_LT(keep->max.x, discard->min.x);
    EXPECT_FLOAT_EQ(retry->min.y, keep->min.y);

    ImGuiWindow* card = modal_card_window(PAUSED_CLOSE_MODAL);
    ASSERT_NE(card, nullptr);
    // The card is as wide as its content plus 18 of padding on each side.
    EXPECT_NEAR(card->Size.x, PAUSED_CLOSE_WIDTH + 2 * 18, 1.0f);
    EXPECT_TRUE(m.ui.has_vertex_color(IM_COL32(0, 0, 0, 160))) << "backdrop";
    EXPECT_TRUE(m.ui.has_vertex_color(im_color(DARK_PALETTE.raised))) << "card";
    EXPECT_TRUE(m.ui.has_vertex_color(im_color(DARK_PALETTE.danger))) << "discard label";
    EXPECT_TRUE(m.ui.has_vertex_color(im_color(DARK_PALETTE.text))) << "texts, primary fill";
    // The message stays while nothing was chosen; the game stays paused.
    EXPECT_TRUE(m.overlay.save_failed.has_value());
    EXPECT_TRUE(m.play.session->paused);
    EXPECT_EQ(m.closes, 0);
}

// Retry clears the message and reports a close request, but leaves the session in place and writes
// no save itself.
TEST(PausedCloseModal, RetryAsksToCloseAgain) {
    Modal m;
    m.click("Retry");
    EXPECT_EQ(m.closes, 1);
    EXPECT_FALSE(m.overlay.save_failed.has_value());
    EXPECT_TRUE(m.play.session.has_value());  // the close itself saves and stops the game
    EXPECT_EQ(m.writes, 0);
}

TEST(PausedCloseModal, KeepPlayingResumesInTheSameFrame) {
    Modal m;
    m.click("Keep playing");
    EXPECT_EQ(m.closes, 0);
    EXPECT_FALSE(m.overlay.save_failed.has_value());
    EXPECT_FALSE(m.play.session->paused);
    EXPECT_EQ(m.play.status, "Running");
    // Buttons held at that moment are held back until released.
    EXPECT_EQ(m.play.held_mask_reset, (std::array<bool, 4>{true, true, true, true}));
}

TEST(PausedCloseModal, DiscardStopsWithoutSavingAfterTheRunningWriter) {
    Modal m;
    // A background write that failed is reported before the game is dropped.
    auto writer = core::SaveWriter::start(
        std::make_shared<velmoria::SaveJob>(),
        [](velmoria::SaveJob) -> Status<std::string> { return make_err(std::string("disk full")); },
        [](std::function<void()> body) { return std::thread(std::move(body)); });
    // The writer's save step fails with "disk full" on a real thread, which may still be running
    // when the button is clicked. The exact text expected in pending_notice comes from this
    // writer, because the modal's own message is longer.
    ASSERT_TRUE(writer.has_value());
    m.play.save_writer.emplace(std::move(*writer));
    m.click("Discard and close");
    EXPECT_EQ(m.closes, 1);
    EXPECT_FALSE(m.overlay.save_failed.has_value());
    EXPECT_FALSE(m.play.session.has_value());
    EXPECT_FALSE(m.play.game.has_value());
    EXPECT_FALSE(m.play.save_writer.has_value());
    EXPECT_EQ(m.play.pending_notice, "disk full");
    EXPECT_EQ(m.play.status, "Stopped");
    // Discarding must not try another save.
    EXPECT_EQ(m.writes, 0);
}

TEST(PausedCloseModal, EscapeAndBackdropDismissLeavingTheGamePaused) {
    for (bool escape : {true, false}) {
        // Each pass needs a fresh modal, because dismissing it clears the message that keeps it
        // open.
        Modal m;
        m.ui.mouse(ImVec2(-100, -100));
        m.frame();
        if (escape) {
            m.ui.key(velmoria::ui::testing::KEY_ESCAPE, true);
            m.frame();
            m.ui.key(velmoria::ui::testing::KEY_ESCAPE, false);
        } else {
            // (20, 20) is close to the window's corner, on the backdrop and off the card.
            m.ui.click(ImVec2(20, 20), [&] { m.closes += paused_close_frame(m.play, m.overlay); });
        }
        EXPECT_FALSE(m.overlay.save_failed.has_value()) << escape;
        // Dismissing differs from "Keep playing": the message goes, but the game is not resumed.
        EXPECT_TRUE(m.play.session->paused);
        EXPECT_EQ(m.closes, 0);
    }
}

TEST(PausedCloseModal, GoneOrRunningGameClearsTheMessage) {
    Modal m;
    m.play.resume_session();
    m.frame();
    EXPECT_FALSE(m.overlay.save_failed.has_value());
    // The message is set again so that the second case, a session that is gone, has something to
    // clear. The running case comes first because it needs a session to resume.
    m.overlay.save_failed = "again";
    m.play.stop_session();
    m.frame();
    EXPECT_FALSE(m.overlay.save_failed.has_value());
    // Without a message the frame draws nothing and asks nothing.
    m.frame();
    EXPECT_EQ(modal_card_window(PAUSED_CLOSE_MODAL)->Active, false);
    EXPECT_EQ(m.closes, 0);
}
