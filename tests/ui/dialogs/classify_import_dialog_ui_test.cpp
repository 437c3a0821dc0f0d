// The classify dialog in headless frames: its texts, the scrolled list of file names,
// the suggested system's button, the wrapping row of systems and the three answers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/headless.hpp"
#include "ui/dialogs/classify_import_dialog.hpp"
#include "ui/toolkit/modal_card.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::PendingFolder;
using velmoria::rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

// At most twelve names, then one line for the rest: 30 files give 12 names and a line for 18 more,
// 13 in all, while 2 files give just their two names.
PendingFolder folder_of(uint64_t files, System suggested = System::NeoGeo) {
    PendingFolder f;
    f.name = "mslug";
    f.file_count = files;
    f.suggested_system = suggested;
    for (uint64_t i = 0; i < std::min<uint64_t>(files, 12); ++i) f.preview.push_back(fmt::format("201-p{}.p1", i));
    if (files > 12) f.preview.push_back(fmt::format("\xE2\x80\xA6 and {} more", files - 12));
    return f;
}

class ClassifyDialog : public ::testing::Test {
protected:
    // The theme is a global shared by the tests in this program, so it is set before each test and
    // put back after it.
    void SetUp() override { DARK_THEME = true; }
    void TearDown() override { DARK_THEME = true; }

    std::function<void()> body() {
        // Reads `folder` when the frame runs, so a test can replace the folder and settle again.
        // `last` is overwritten in each frame.
        return [this] { last = classify_import_frame(folder); };
    }
    void settle() {
        for (int i = 0; i < 3; ++i) ui.frame(body());
    }
    ClassifyResult click(std::string_view button) {
        const AccessNode* n = access_find(AccessRole::Button, button);
        EXPECT_NE(n, nullptr) << button;
        // A missing button fails the test and gives an empty answer, instead of a click at a null
        // node's place.
        if (!n) return {};
        // Copied out before the frames below record the nodes anew.
        const ImVec2 at = n->centre();
        ClassifyResult merged;
        // Hover, press and release, each in its own frame, because ImGui tells them apart by
        // comparing frames.
        for (bool down : {false, true, false}) {
            ui.mouse(at, down);
            ui.frame(body());
            // Collects over the three frames, since an answer seen in one of them would be lost
            // when the next frame replaces `last`.
            if (last.chosen) merged.chosen = last.chosen;
            merged.skip = merged.skip || last.skip;
            merged.cancel_all = merged.cancel_all || last.cancel_all;
        }
        return merged;
    }
    // The buttons for systems in the order they were recorded, found by leaving out the two other
    // answers. They are copies, so they outlive the next frame.
    std::vector<AccessNode> system_buttons() {
        std::vector<AccessNode> out;
        for (const AccessNode& n : access_nodes())
            if (n.role == AccessRole::Button && n.name != "Skip this folder" && n.name != "Cancel all") out.push_back(n);
        return out;
    }

    HeadlessUi ui{true, ImVec2(900, 800)};
    PendingFolder folder = folder_of(30);
    ClassifyResult last;
};

}  // namespace

TEST(ClassifyTexts, SentenceCountsFilesAndNamesTheFolder) {
    EXPECT_EQ(classify_sentence("mslug", 30), "Velmoria could not auto-detect \"mslug\" (30 files).");
    EXPECT_EQ(classify_sentence("kof98", 1), "Velmoria could not auto-detect \"kof98\" (1 file).");
    EXPECT_EQ(classify_folder_name(""), "Dropped folder");
    EXPECT_EQ(classify_folder_name("mslug"), "mslug");
}

TEST_F(ClassifyDialog, ThirtyFilesScrollInAListAtMost140High) {
    settle();
    for (const char* text : {"What kind of games are these?", "Velmoria could not auto-detect \"mslug\" (30 files).",
                             "Files found:", "Import as:"})
        EXPECT_NE(access_find(AccessRole::Label, text), nullptr) << text;
    EXPECT_NE(access_find(AccessRole::Label, "201-p0.p1"), nullptr);
    // The constant is the width of the content; the card adds its margin on both sides.
    EXPECT_FLOAT_EQ(modal_card_window(CLASSIFY_IMPORT_MODAL)->Size.x, CLASSIFY_IMPORT_WIDTH + 2 * MODAL_MARGIN);
    ImGuiWindow* list = nullptr;
    // ImGui builds a child window's name from its parent's name and an id, so only a part of it
    // can be matched.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("classify_files") != std::string_view::npos) list = w;
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->Size.y, CLASSIFY_FILES_MAX_HEIGHT);
    // The thirteen lines need more room than the limit leaves, so there must be something to
    // scroll.
    EXPECT_GT(list->ScrollMax.y, 0);

    // A short list is as tall as its names.
    folder = folder_of(2);
    // ImGui keeps its window objects between frames, so `list` still points to the same list after
    // the folder has changed.
    settle();
    EXPECT_LT(list->Size.y, CLASSIFY_FILES_MAX_HEIGHT);
    EXPECT_EQ(list->ScrollMax.y, 0);
}

TEST_F(ClassifyDialog, SuggestedSystemIsTheFirstAndOnlyPrimaryButton) {
    settle();
    const std::vector<AccessNode> buttons = system_buttons();
    // The suggested system moves to the front and is not added a second time, so the number of
    // buttons equals the number of systems.
    ASSERT_EQ(buttons.size(), CLASSIFY_SYSTEMS.size());
    EXPECT_EQ(buttons[0].name, "Neo Geo (suggested)");
    EXPECT_FLOAT_EQ(buttons[0].max.y - buttons[0].min.y, 36);  // primary height
    const std::vector<std::string> names = {"NES", "SNES", "Mega Drive / Genesis", "PlayStation", "Game Boy",
                                            "Game Boy Advance", "Nintendo 64", "PlayStation Portable",
                                            "Dreamcast", "Sega Saturn", "Atari 2600"};
    // The others keep their order. Button 0 is the suggestion, so button i carries names[i - 1]:
    // button 1 is "NES".
    for (size_t i = 1; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].name, names[i - 1]);
        EXPECT_FLOAT_EQ(buttons[i].max.y - buttons[i].min.y, 32);
    }
    // The row wraps inside the card.
    ImGuiWindow* card = modal_card_window(CLASSIFY_IMPORT_MODAL);
    // The right end of the content is the card's edge less its margin; half a pixel is allowed for
    // rounding.
    for (const AccessNode& b : buttons) EXPECT_LE(b.max.x, card->Pos.x + card->Size.x - MODAL_MARGIN + 0.5f) << b.name;
    // The last button begins below the bottom of the first, which proves that there is more than
    // one row.
    EXPECT_GT(buttons.back().min.y, buttons.front().max.y);
}

TEST_F(ClassifyDialog, SuggestionOutsideTheListMakesEveryButtonSecondary) {
    // This system has no button in the dialog, so there is nothing to put first or to mark as
    // suggested.
    folder = folder_of(3, System::Sms);
    settle();
    for (const AccessNode& b : system_buttons()) {
        EXPECT_EQ(b.name.find("(suggested)"), std::string::npos);
        EXPECT_FLOAT_EQ(b.max.y - b.min.y, 32) << b.name;
    }
}

TEST_F(ClassifyDialog, EachButtonSetsOnlyItsOwnSlot) {
    settle();
    // The body draws the dialog again whatever was answered, so one test can click several buttons
    // in turn.
    ClassifyResult r = click("Nintendo 64");
    EXPECT_EQ(r.chosen, std::optional<System>(System::Nintendo64));
    EXPECT_FALSE(r.skip);
    EXPECT_FALSE(r.cancel_all);
    r = click("Neo Geo (suggested)");
    EXPECT_EQ(r.chosen, std::optional<System>(System::NeoGeo));
    r = click("Skip this folder");
    EXPECT_TRUE(r.skip);
    EXPECT_FALSE(r.cancel_all);
    EXPECT_FALSE(r.chosen);
    r = click("Cancel all");
    EXPECT_TRUE(r.cancel_all);
    EXPECT_FALSE(r.skip);
    EXPECT_FALSE(r.chosen);
}

TEST_F(ClassifyDialog, ThemesChangeTheTextColours) {
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        // New frames are needed after the theme changes, because the vertices searched below keep
        // the colours they were drawn with.
        settle();
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_secondary)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.raised)));
    }
}
