// The edit, delete and remove-all dialogs in headless frames: their texts, the flags
// their buttons and close requests report, the disabled "Save", the name field's first
// focus, the platform drop-down and the danger button's colours.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "rom_manager/title.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/toolkit/modal_card.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::System;
using velmoria::ui::testing::HeadlessUi;
using velmoria::ui::testing::KEY_ENTER;
using velmoria::ui::testing::KEY_ESCAPE;

namespace {

// Each dialog function is called once per frame and returns the flags for that frame alone, while
// a click or key press takes several frames. The fixture therefore gathers the flags with "or" in
// `edit` and `flags`. A set flag stays set until the test clears it with `= {}`, so a second
// action in the same test must be preceded by that reset.
class GameDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // DARK_THEME is global, so it is set before and after each test. Colour checks against
        // DARK_PALETTE depend on it.
        DARK_THEME = true;
        entry.id = "g-1";
        entry.title = "Super Mario Bros. (USA)";
        entry.system = System::Nes;
    }
    void TearDown() override { DARK_THEME = true; }

    // Frames of `body` while the pointer hovers, presses and releases at `at`.
    void click(ImVec2 at, const std::function<void()>& body) {
        // Hover, press and release each get a frame of their own, because ImGui compares the mouse
        // state between frames and its buttons normally fire on release over the item that was
        // pressed.
        for (bool down : {false, true, false}) {
            ui.mouse(at, down);
            ui.frame(body);
        }
        // Parks the pointer outside the display so that later frames hover nothing. No frame runs
        // here, so the move takes effect with the next one.
        ui.mouse(ImVec2(-100, -100));
    }
    void settle(const std::function<void()>& body) {
        // ImGui sizes a window from the content measured in an earlier frame, so positions are
        // read only after a few frames.
        for (int i = 0; i < 3; ++i) ui.frame(body);
    }
    ImVec2 at(AccessRole role, std::string_view name) {
        // Searches the nodes of frames already drawn, so a frame with the dialog must come first.
        // If nothing matches, the failure is recorded and a point off the display is returned. The
        // test then carries on with a click that hits nothing.
        const AccessNode* n = access_find(role, name);
        EXPECT_NE(n, nullptr) << name;
        return n ? n->centre() : ImVec2(-1, -1);
    }
    std::function<void()> edit_body() {
        return [this] {
            const EditGameFlags f = edit_game_frame(draft);
            edit.save = edit.save || f.save;
            edit.cancel = edit.cancel || f.cancel;
        };
    }
    std::function<void()> confirm_body(const std::function<ConfirmFlags()>& frame) {
        // `frame` is captured by value, since the closure outlives the function object passed in.
        return [this, frame] {
            const ConfirmFlags f = frame();
            flags.confirm = flags.confirm || f.confirm;
            flags.cancel = flags.cancel || f.cancel;
        };
    }

    HeadlessUi ui{true, ImVec2(900, 700)};
    velmoria::rom_manager::RomEntry entry;
    EditGameDraft draft{"g-1", "Super Mario Bros. (USA)", System::Nes};
    EditGameFlags edit;
    ConfirmFlags flags;
};

}  // namespace

TEST(DangerButton, FillIsTheDangerColourAtAThirdInLinearLight) {
    // Red is 0x7B = 123, more than the alpha of 87. That is possible because the colour is
    // multiplied by its alpha in linear light and encoded afterwards, so channels here may exceed
    // the alpha.
    EXPECT_EQ(danger_button_fill(LIGHT_PALETTE), (PremulRgba{0x7B, 0x1C, 0x16, 87}));
    EXPECT_EQ(danger_button_fill(DARK_PALETTE), (PremulRgba{0x94, 0x42, 0x3F, 87}));
}

TEST(EditGameTitle, TrimmedBeforeStoringAndEmptyCannotBeSaved) {
    EXPECT_EQ(edit_game_trimmed_title("  Zelda \t"), "Zelda");
    // Surrounding spaces do not block saving. What counts is whether any text remains after
    // trimming.
    EXPECT_TRUE(edit_game_can_save(" Zelda "));
    EXPECT_FALSE(edit_game_can_save("   "));
    EXPECT_FALSE(edit_game_can_save(""));
    // No-break and ideographic spaces are white space too.
    EXPECT_EQ(edit_game_trimmed_title("\u00a0Zelda\u3000"), "Zelda");
    EXPECT_FALSE(edit_game_can_save("\u00a0\u3000"));
}

TEST_F(GameDialogs, EditShowsItsTextsAndSavesOrCancels) {
    auto body = edit_body();
    settle(body);
    for (const char* text : {"Edit game", "Fix the display name or platform if import guessed wrong. Files on disk stay put.",
                             "Name", "Platform"})
        EXPECT_NE(access_find(AccessRole::Label, text), nullptr) << text;
    ImGuiWindow* card = modal_card_window(EDIT_GAME_MODAL);
    ASSERT_NE(card, nullptr);
    // The ImGui window is wider than the visible card by one MODAL_MARGIN on each side.
    EXPECT_FLOAT_EQ(card->Size.x, EDIT_GAME_WIDTH + 2 * MODAL_MARGIN);
    click(at(AccessRole::Button, "Save"), body);
    EXPECT_TRUE(edit.save);
    EXPECT_FALSE(edit.cancel);
    edit = {};
    click(at(AccessRole::Button, "Cancel"), body);
    EXPECT_TRUE(edit.cancel);
    EXPECT_FALSE(edit.save);
    edit = {};
    // Escape counts as Cancel and, below, Enter as Save. The key is held for one frame, and its
    // release is seen by the next frame that runs.
    ui.key(KEY_ESCAPE, true);
    ui.frame(body);
    ui.key(KEY_ESCAPE, false);
    EXPECT_TRUE(edit.cancel);
    edit = {};
    ui.key(KEY_ENTER, true);
    ui.frame(body);
    ui.key(KEY_ENTER, false);
    EXPECT_TRUE(edit.save);
}

TEST_F(GameDialogs, BlankTitleDisablesSave) {
    // Not empty, but three spaces trim to nothing, which must count as blank.
    draft.title = "   ";
    auto body = edit_body();
    settle(body);
    click(at(AccessRole::Button, "Save"), body);
    EXPECT_FALSE(edit.save);
    // Enter reaches Save without the button, so the blank title has to stop this path as well.
    ui.key(KEY_ENTER, true);
    ui.frame(body);
    ui.key(KEY_ENTER, false);
    ui.frame(body);
    EXPECT_FALSE(edit.save);
    // Dimmed: the primary fill (the text colour) at the disabled alpha.
    EXPECT_TRUE(ui.has_vertex_color(im_color(with_alpha(DARK_PALETTE.text, 153))));
}

TEST_F(GameDialogs, NameFieldTakesFocusOnlyTheFirstTimeAGameIsEdited) {
    auto body = edit_body();
    ui.frame(body);
    ui.frame(body);
    const AccessNode* field = access_find(AccessRole::TextField, "Name");
    ASSERT_NE(field, nullptr);
    // The access node carries the ImGui id of its widget, so it can be compared directly with the
    // active item.
    EXPECT_EQ(ImGui::GetActiveID(), field->id);
    // Focus selects the title, so typing replaces it.
    ui.io().AddInputCharacter('Z');
    ui.frame(body);
    EXPECT_EQ(draft.title, "Z");

    // Closed, then opened again for the same game: no focus this time.
    settle([] {});
    // The empty frames before this make the dialog disappear while `draft` still names "g-1".
    // Whatever remembers the first focus must therefore outlast the closing.
    settle(body);
    // An active id of 0 means that no widget is active.
    EXPECT_EQ(ImGui::GetActiveID(), 0u);
    // Another game gets it.
    settle([] {});
    // The new id "g-2" is what makes this another game and earns the focus again.
    draft = {"g-2", "Tetris", System::GameBoy};
    ui.frame(body);
    ui.frame(body);
    field = access_find(AccessRole::TextField, "Name");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(ImGui::GetActiveID(), field->id);
}

TEST_F(GameDialogs, PlatformListOffersEverySystemButUnknown) {
    draft.system = System::Unknown;
    auto body = edit_body();
    settle(body);
    // The drop-down is listed under the value it shows, not under "Platform", so its name changes
    // with the chosen system.
    const AccessNode* combo = access_find(AccessRole::Other, "Unknown");
    ASSERT_NE(combo, nullptr);
    click(combo->centre(), body);
    size_t entries = 0;
    // List entries are buttons with a checked state. Plain buttons such as "Save" have none and
    // stay out of the count.
    for (const AccessNode& n : access_nodes())
        if (n.role == AccessRole::Button && n.checked.has_value()) ++entries;
    EXPECT_EQ(entries, velmoria::rom_manager::SYSTEMS.size());
    // Unknown can be the current value but cannot be picked. The drop-down itself has the role
    // Other, so it does not match this search.
    EXPECT_EQ(access_find(AccessRole::Button, "Unknown"), nullptr);
    // Escape with the list open does not cancel the dialog.
    ui.key(KEY_ESCAPE, true);
    ui.frame(body);
    ui.key(KEY_ESCAPE, false);
    EXPECT_FALSE(edit.cancel);
    settle(body);
    ASSERT_NE(access_find(AccessRole::Button, "Game Boy"), nullptr) << "the list stays open";
    // Picking an entry writes to the draft at once, without Save, and must not set either dialog
    // flag.
    click(at(AccessRole::Button, "Game Boy"), body);
    EXPECT_EQ(draft.system, System::GameBoy);
    EXPECT_FALSE(edit.save);
    EXPECT_FALSE(edit.cancel);
}

TEST_F(GameDialogs, DeleteConfirmsOrCancels) {
    auto body = confirm_body([this] { return delete_game_frame(entry); });
    settle(body);
    // Built with display_title, so the expected label follows the same rule for showing titles as
    // the rest of the program.
    const std::string title = "Delete " + velmoria::rom_manager::display_title(entry.title) + "?";
    EXPECT_NE(access_find(AccessRole::Label, title), nullptr) << title;
    EXPECT_NE(access_find(AccessRole::Label, "The game is removed from your collection. Velmoria's copy of it and "
                                             "its saves are deleted from disk."),
              nullptr);
    EXPECT_FLOAT_EQ(modal_card_window(DELETE_GAME_MODAL)->Size.x, DELETE_GAME_WIDTH + 2 * MODAL_MARGIN);
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        // Fresh frames are needed after the switch, as the vertices checked below come from drawn
        // frames.
        settle(body);
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        EXPECT_TRUE(ui.has_vertex_color(im_color(danger_button_fill(p))));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.danger)));
    }
    click(at(AccessRole::Button, "Delete"), body);
    EXPECT_TRUE(flags.confirm);
    EXPECT_FALSE(flags.cancel);
    flags = {};
    click(at(AccessRole::Button, "Cancel"), body);
    EXPECT_TRUE(flags.cancel);
    EXPECT_FALSE(flags.confirm);
    flags = {};
    // A point near the display's corner, outside the card: clicking the backdrop cancels.
    click(ImVec2(5, 5), body);
    EXPECT_TRUE(flags.cancel);
}

TEST_F(GameDialogs, RemoveAllFirstStepContinues) {
    auto body = confirm_body([] { return clear_library_frame(ClearStep::Games, 3); });
    settle(body);
    EXPECT_NE(access_find(AccessRole::Label, "Remove all games?"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "Games affected: 3"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "This clears all game entries, favorites and play history, including "
                                             "hidden games. Your original files, cores, BIOS and settings stay in place."),
              nullptr);
    // The two steps use different modal ids, CLEAR_GAMES_MODAL here and CLEAR_SAVES_MODAL for the
    // second.
    EXPECT_NE(modal_card_window(CLEAR_GAMES_MODAL), nullptr);
    EXPECT_FLOAT_EQ(modal_card_window(CLEAR_GAMES_MODAL)->Size.x, CLEAR_LIBRARY_WIDTH + 2 * MODAL_MARGIN);
    const AccessNode* cancel = access_find(AccessRole::Button, "Cancel");
    const AccessNode* cont = access_find(AccessRole::Button, "Continue");
    ASSERT_TRUE(cancel && cont);
    EXPECT_LT(cancel->max.x, cont->min.x);
    click(cont->centre(), body);
    EXPECT_TRUE(flags.confirm);
    EXPECT_FALSE(flags.cancel);
}

TEST_F(GameDialogs, RemoveAllSecondStepHasTheDangerButtonAtTheRightEnd) {
    // A count of 1 keeps the plural wording, "Games affected: 1".
    auto body = confirm_body([] { return clear_library_frame(ClearStep::GamesAndSaves, 1); });
    settle(body);
    EXPECT_NE(access_find(AccessRole::Label, "Delete games and saves?"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "Games affected: 1"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "This permanently deletes the game copies, in-game saves and resume "
                                             "points for every game in your library. This cannot be undone."),
              nullptr);
    ImGuiWindow* card = modal_card_window(CLEAR_SAVES_MODAL);
    ASSERT_NE(card, nullptr);
    const AccessNode* danger = access_find(AccessRole::Button, "Delete games and saves");
    ASSERT_NE(danger, nullptr);
    // The right edge of the visible card is the window's right edge less the margin. One pixel of
    // rounding is allowed.
    EXPECT_NEAR(danger->max.x, card->Pos.x + card->Size.x - MODAL_MARGIN, 1.0);
    // The frame function only reports the choice and does not close itself, so the dialog is still
    // there for the danger button after Cancel.
    click(at(AccessRole::Button, "Cancel"), body);
    EXPECT_TRUE(flags.cancel);
    EXPECT_FALSE(flags.confirm);
    flags = {};
    click(danger->centre(), body);
    EXPECT_TRUE(flags.confirm);
}
