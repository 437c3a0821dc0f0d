// The legal notice in headless frames: its texts before and after acceptance, the
// results of its checkbox and buttons, which close requests count, and the link.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/dialogs/legal_notice.hpp"
#include "ui/toolkit/modal_card.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;
using velmoria::ui::testing::KEY_ENTER;
using velmoria::ui::testing::KEY_ESCAPE;

namespace {

// These two strings are also the keys by which the tests find the nodes, so they must equal the
// dialog's wording exactly.
constexpr const char* SENTENCE = "By continuing you accept the terms of use.";
constexpr const char* CHECK = "Turn on cover art downloads";

// `view` is the dialog's whole input and the returned result its output. Nothing is stored between
// them, so tests change `view` to play the caller that saves a setting or the acceptance.
class LegalNotice : public ::testing::Test {
protected:
    void SetUp() override {
        DARK_THEME = true;
        view = legal_notice_view(false, false);
        // Records the address in place of opening it, so a test can check both the target and the
        // number of calls.
        view.open_link = [this](const std::string& url) { opened.push_back(url); };
    }

    std::function<void()> body() {
        return [this] {
            const LegalNoticeResult r = legal_notice_frame(view);
            // Frames that report None leave `result` alone. Otherwise the frame after the
            // reporting one would erase the answer before the test reads it.
            if (r != LegalNoticeResult::None) result = r;
        };
    }
    void settle() {
        for (int i = 0; i < 3; ++i) ui.frame(body());
    }
    LegalNoticeResult click(ImVec2 at) {
        // Cleared first, so the returned value belongs to this click and not to an earlier one.
        result = LegalNoticeResult::None;
        for (bool down : {false, true, false}) {
            ui.mouse(at, down);
            ui.frame(body());
        }
        ui.mouse(ImVec2(-100, -100));
        return result;
    }
    LegalNoticeResult press(int key) {
        result = LegalNoticeResult::None;
        ui.key(key, true);
        ui.frame(body());
        ui.key(key, false);
        // This frame lets the dialog see the key released, so that the next press of the same key
        // counts as new.
        ui.frame(body());
        return result;
    }
    ImVec2 at(AccessRole role, std::string_view name) {
        const AccessNode* n = access_find(role, name);
        EXPECT_NE(n, nullptr) << name;
        return n ? n->centre() : ImVec2(-1, -1);
    }

    HeadlessUi ui{true, ImVec2(900, 800)};
    LegalNoticeView view;
    LegalNoticeResult result = LegalNoticeResult::None;
    std::vector<std::string> opened;
};

}  // namespace

TEST(LegalNoticeTexts, DisclosureNamesBothCoverSources) {
    const LegalNoticeView v = legal_notice_view(false, false);
    EXPECT_EQ(v.first_cover_host, "thumbnails.libretro.com");
    EXPECT_EQ(v.second_cover_host, "raw.githubusercontent.com");
    // The hosts in the text come from the arguments, and their order matters: the second is
    // described as asked only when the first has no cover.
    EXPECT_EQ(cover_art_disclosure(v.first_cover_host, v.second_cover_host),
              "Cover art is optional and off. If you turn it on, Velmoria sends game titles and your IP address to "
              "thumbnails.libretro.com and, when a cover is not found there, to GitHub (raw.githubusercontent.com). "
              "You can turn it off again at any time in Settings; covers you add yourself always work.");
    EXPECT_EQ(v.terms_url, "https://velmoria.invalid/terms.html");
}

TEST_F(LegalNotice, FirstRunOffersOnlyAcceptance) {
    settle();
    for (const char* text : {"Legal notice",
                             "Only use ROMs and BIOS files you are legally entitled to use. Velmoria does not ship "
                             "copyrighted system firmware or game images.",
                             SENTENCE, "Cover art (optional)"})
        EXPECT_NE(access_find(AccessRole::Label, text), nullptr) << text;
    EXPECT_NE(access_find(AccessRole::Label,
                          cover_art_disclosure(view.first_cover_host, view.second_cover_host)),
              nullptr);
    const AccessNode* check = access_find(AccessRole::CheckBox, CHECK);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->checked, std::optional<bool>(false));
    // Before acceptance there is no way to close, only to accept.
    EXPECT_EQ(access_find(AccessRole::Button, "Close"), nullptr);
    EXPECT_FLOAT_EQ(modal_card_window(LEGAL_NOTICE_MODAL)->Size.x, LEGAL_NOTICE_WIDTH + 2 * MODAL_MARGIN);
    // The sentence and the link share a row.
    const AccessNode* sentence = access_find(AccessRole::Label, SENTENCE);
    const AccessNode* link = access_find(AccessRole::Link, "Terms of use");
    ASSERT_TRUE(sentence && link);
    // Equal tops put the two on one row, and the next check puts the link to the right of the
    // sentence.
    EXPECT_FLOAT_EQ(sentence->min.y, link->min.y);
    EXPECT_GT(link->min.x, sentence->max.x);

    EXPECT_EQ(click(at(AccessRole::Button, "Accept and Continue")), LegalNoticeResult::Accept);
}

TEST_F(LegalNotice, CannotBeDismissedBeforeAcceptance) {
    settle();
    // Escape, Enter and a click on the backdrop are all ignored here. Enter must not count as
    // acceptance either, which takes the button itself.
    EXPECT_EQ(press(KEY_ESCAPE), LegalNoticeResult::None);
    EXPECT_EQ(press(KEY_ENTER), LegalNoticeResult::None);
    EXPECT_EQ(click(ImVec2(5, 5)), LegalNoticeResult::None);
    EXPECT_NE(access_find(AccessRole::Button, "Accept and Continue"), nullptr);
}

TEST_F(LegalNotice, CheckboxReportsTheNewStateAndStartsFromTheSetting) {
    settle();
    // The result names the state asked for, not the one shown: an unchecked box reports
    // CoverArtOn, and the checked one further down reports CoverArtOff.
    EXPECT_EQ(click(at(AccessRole::CheckBox, CHECK)), LegalNoticeResult::CoverArtOn);
    // Not saved: the next frame shows the setting again.
    ui.frame(body());
    EXPECT_EQ(access_find(AccessRole::CheckBox, CHECK)->checked, std::optional<bool>(false));
    // Stands in for the caller saving the choice. Only this field decides whether the box is drawn
    // checked.
    view.cover_art_opt_in = true;
    settle();
    EXPECT_EQ(access_find(AccessRole::CheckBox, CHECK)->checked, std::optional<bool>(true));
    EXPECT_EQ(click(at(AccessRole::CheckBox, CHECK)), LegalNoticeResult::CoverArtOff);
}

TEST_F(LegalNotice, ReopenedShowsOnlyTheLinkAndCloses) {
    // This flag alone switches the notice to its reopened form, which drops the sentence, the
    // checkbox and the accept button.
    view.legal_acknowledged = true;
    settle();
    EXPECT_EQ(access_find(AccessRole::Label, SENTENCE), nullptr);
    EXPECT_EQ(access_find(AccessRole::CheckBox, CHECK), nullptr);
    EXPECT_EQ(access_find(AccessRole::Button, "Accept and Continue"), nullptr);
    EXPECT_NE(access_find(AccessRole::Link, "Terms of use"), nullptr);
    // The notice never hides itself, so the same one can report Close four times: by button,
    // Enter, Escape and backdrop.
    EXPECT_EQ(click(at(AccessRole::Button, "Close")), LegalNoticeResult::Close);
    EXPECT_EQ(press(KEY_ENTER), LegalNoticeResult::Close);
    EXPECT_EQ(press(KEY_ESCAPE), LegalNoticeResult::Close);
    EXPECT_EQ(click(ImVec2(5, 5)), LegalNoticeResult::Close);
}

TEST_F(LegalNotice, LinkOpensTheTermsPage) {
    settle();
    // Following the link is not a decision, so the notice reports nothing and stays up.
    EXPECT_EQ(click(at(AccessRole::Link, "Terms of use")), LegalNoticeResult::None);
    // Exactly one element: the three frames of the click open the page once.
    EXPECT_EQ(opened, std::vector<std::string>{"https://velmoria.invalid/terms.html"});
}
