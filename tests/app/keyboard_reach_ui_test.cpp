// Every control of the main window, its dialogs and Settings within reach of the keys, in
// the shell's real frames: F6 between the window's parts, Tab and the arrows within them,
// Enter on the focused widget, the dock's buttons, the slider, the drop-down, and the
// focus going into a dialog and coming back to what opened it.
#include "shell_frames.hpp"

#include "app/dialogs.hpp"
#include "app/library_input.hpp"
#include "app/play.hpp"
#include "settings.hpp"
#include "support/fake_gamepads.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/library/collection_header.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/widgets.hpp"

namespace velmoria::test_support {
namespace {

using rom_manager::System;
using ui::AccessRole;
using ui::FocusArea;
using ui::FocusRegion;

constexpr const char* ADD_GAMES = "Add Games (Ctrl+O)";
constexpr const char* FAVORITE_OFF = "\u2661  Favorite";
constexpr const char* FAVORITE_ON = "\u2665  Favorite";

class KeyboardReach : public ShellFrames {
protected:
    void SetUp() override {
        ShellFrames::SetUp();
        install_nes_core();
    }
    // Games "g1" (NES) and "g2" (Game Boy), the grid settled.
    void two_games() {
        add_game("g1", "Alpha");
        add_game("g2", "Beta");
        s->library.roms.update(1, [](RomEntry& g) { g.system = System::GameBoy; });
        ++s->library_generation;
        frame();
        frame();
    }
    // `name` is the label: the dock's buttons are heard with their game ("Play Quiet Harbor").
    bool focused(AccessRole role, std::string_view name) {
        for (const ui::AccessNode& n : ui::access_nodes())
            if (n.role == role && n.focused && labelled(n.name, name)) return true;
        return false;
    }
    static bool labelled(std::string_view spoken, std::string_view label) {
        return spoken == label || (spoken.starts_with(label) && spoken.size() > label.size() && spoken[label.size()] == ' ');
    }
    // Presses `key` until the node is focused, at most `limit` times.
    bool press_until_focused(int key, AccessRole role, std::string_view name, int limit = 40, uint16_t mods = 0) {
        // A dialog moves the focus after drawing what it moves it from: a frame shows where it went.
        for (int i = 0; i < limit && !focused(role, name); ++i) {
            press(key, mods);
            frame();
        }
        return focused(role, name);
    }
    // A press in a dialog, then the frame that shows where it moved the focus.
    void dialog_key(int key, uint16_t mods = 0) {
        press(key, mods);
        frame();
    }
    FocusRegion region() const { return s->screen.library_focus.region; }
    FocusArea area() const { return s->screen.library_focus.area; }
};

// ---- the window's parts ----

TEST_F(KeyboardReach, F6GoesRoundTheWindowsPartsAndShiftF6Back) {
    two_games();
    s->set_notice(app::NoticeKind::Info, "Hello");
    frame();
    ASSERT_EQ(region(), FocusRegion::Library);
    ASSERT_EQ(area(), FocusArea::Grid);
    press(SDLK_F6);
    EXPECT_EQ(area(), FocusArea::DockPrimary);
    EXPECT_TRUE(focused(AccessRole::Button, "Play"));
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::StatusBar);
    EXPECT_TRUE(focused(AccessRole::Button, "Dismiss"));
    EXPECT_FALSE(focused(AccessRole::Button, "Play")) << "one focus at a time";
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::TopBar);
    EXPECT_TRUE(focused(AccessRole::Button, ADD_GAMES));
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::Header);
    EXPECT_TRUE(focused(AccessRole::Button, "All"));
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::Library);
    EXPECT_EQ(area(), FocusArea::Grid);
    EXPECT_TRUE(focused(AccessRole::Button, "Alpha"));
    press(SDLK_F6, KMOD_SHIFT);
    EXPECT_TRUE(focused(AccessRole::Button, "All"));
    press(SDLK_F6, KMOD_SHIFT);
    EXPECT_TRUE(focused(AccessRole::Button, ADD_GAMES));
    // The keys of a part stay in it: the grid behind does not move.
    press(SDLK_DOWN);
    press(SDLK_RIGHT);
    EXPECT_TRUE(focused(AccessRole::Button, "Settings"));
    EXPECT_EQ(s->screen.library_focus.grid_index, 0u);
    EXPECT_FALSE(s->play.pending_launch);
}

TEST_F(KeyboardReach, TabAndTheArrowsMoveWithinAPartAndEnterOpensSettings) {
    two_games();
    press(SDLK_F6, KMOD_SHIFT);  // the grid's part before: the header
    press(SDLK_F6, KMOD_SHIFT);
    ASSERT_TRUE(focused(AccessRole::Button, ADD_GAMES));
    press(SDLK_TAB);
    EXPECT_TRUE(focused(AccessRole::Button, "Settings"));
    press(SDLK_TAB);  // round the part
    EXPECT_TRUE(focused(AccessRole::Button, ADD_GAMES));
    press(SDLK_TAB, KMOD_SHIFT);
    EXPECT_TRUE(focused(AccessRole::Button, "Settings"));
    press(SDLK_LEFT);
    EXPECT_TRUE(focused(AccessRole::Button, ADD_GAMES));
    press(SDLK_RIGHT);
    press(SDLK_RIGHT);  // Right stops at the end
    ASSERT_TRUE(focused(AccessRole::Button, "Settings"));

    press(SDLK_RETURN);
    ASSERT_TRUE(s->dialogs.settings_open);
    frame();
    frame();
    // The focus is in the dialog, on its first control, and shows.
    ImGuiWindow* card = ui::modal_card_window("settings");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(GImGui->NavWindow, nullptr);
    EXPECT_EQ(GImGui->NavWindow->RootWindow, card);
    EXPECT_TRUE(ui::has_keyboard_focus(GImGui->NavId));
    EXPECT_FALSE(focused(AccessRole::Button, "Settings"));

    press(SDLK_ESCAPE);
    EXPECT_FALSE(s->dialogs.settings_open);
    frame();
    EXPECT_TRUE(focused(AccessRole::Button, "Settings")) << "the focus comes back to what opened the dialog";
    EXPECT_EQ(region(), FocusRegion::TopBar);
}

// A part that holds the keys leaves the pointer's presses alone: a click elsewhere completes
// and takes the focus with it.
TEST_F(KeyboardReach, AClickWhileAPartHasTheKeysStillLands) {
    two_games();
    press(SDLK_F6, KMOD_SHIFT);
    press(SDLK_F6, KMOD_SHIFT);
    ASSERT_EQ(region(), FocusRegion::TopBar);
    click("Beta");
    EXPECT_EQ(s->screen.focused_id, "g2");
    EXPECT_EQ(region(), FocusRegion::Library);
    click("All");
    EXPECT_EQ(region(), FocusRegion::Header);
    click("GB");
    EXPECT_EQ(s->screen.system_filter, System::GameBoy);
}

TEST_F(KeyboardReach, CtrlCommaOpensSettings) {
    two_games();
    press(SDLK_COMMA, KMOD_LCTRL);
    EXPECT_TRUE(s->dialogs.settings_open);
}

TEST_F(KeyboardReach, AFilterChipIsReachedAndChosenByKeys) {
    two_games();
    press(SDLK_F6, KMOD_SHIFT);
    ASSERT_EQ(region(), FocusRegion::Header);
    ASSERT_TRUE(focused(AccessRole::Button, "All"));
    ASSERT_TRUE(press_until_focused(SDLK_RIGHT, AccessRole::Button, "GB", 6));
    press(SDLK_RETURN);
    EXPECT_EQ(s->screen.system_filter, System::GameBoy);
    frame();
    EXPECT_EQ(find(AccessRole::Button, "Alpha"), nullptr);
    EXPECT_NE(find(AccessRole::Button, "Beta"), nullptr);
    // Space acts as Enter: back to every system.
    ASSERT_TRUE(press_until_focused(SDLK_LEFT, AccessRole::Button, "All", 6));
    press(SDLK_SPACE);
    EXPECT_FALSE(s->screen.system_filter);
}

TEST_F(KeyboardReach, TheSearchFieldTakesTextUntilTabOrF6TakeTheFocusOn) {
    two_games();
    press(SDLK_f, KMOD_LCTRL);
    frame();
    const ui::AccessNode* field = find(AccessRole::TextField, std::string(ui::SEARCH_HINT));
    ASSERT_NE(field, nullptr);
    const ImGuiID search = field->id;
    ASSERT_EQ(GImGui->ActiveId, search);
    EXPECT_EQ(region(), FocusRegion::Header);
    // Left and Space belong to the text while it is typed in.
    press(SDLK_LEFT);
    press(SDLK_SPACE);
    EXPECT_EQ(GImGui->ActiveId, search);
    press(SDLK_TAB);  // round the header, from its last widget to its first
    EXPECT_NE(GImGui->ActiveId, search);
    EXPECT_TRUE(focused(AccessRole::Button, "All"));
    press(SDLK_TAB, KMOD_SHIFT);  // back into the field, which takes the typing again
    frame();
    EXPECT_EQ(GImGui->ActiveId, search);
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::Library);
    EXPECT_EQ(GImGui->ActiveId, 0u);
}

TEST_F(KeyboardReach, TheCardsMenuOpensOnTheMenuKeyAndItsItemsAreChosenByKeys) {
    two_games();
    ASSERT_EQ(area(), FocusArea::Grid);
    press(SDLK_F10, KMOD_SHIFT);
    frame();
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    EXPECT_TRUE(focused(AccessRole::Button, "Edit\u2026"));
    press(SDLK_DOWN);  // in the menu, not the grid
    frame();
    EXPECT_TRUE(focused(AccessRole::Button, "Reload Artwork"));
    EXPECT_EQ(s->screen.library_focus.grid_index, 0u);
    press(SDLK_RETURN);
    EXPECT_EQ(*forgotten, std::vector<std::string>{"g1"});
    EXPECT_FALSE(s->play.pending_launch);
    frame();
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    press(SDLK_APPLICATION);
    frame();
    press(SDLK_UP);
    press(SDLK_DOWN);
    press(SDLK_DOWN);
    frame();
    ASSERT_TRUE(focused(AccessRole::Button, "Delete\u2026"));
    press(SDLK_SPACE);
    EXPECT_EQ(s->dialogs.delete_target, "g1");
}

// ---- the dock ----

TEST_F(KeyboardReach, LeftAndRightGoThroughAllTheDocksButtons) {
    two_games();
    press(SDLK_F6);
    ASSERT_TRUE(focused(AccessRole::Button, "Play"));
    press(SDLK_LEFT);
    EXPECT_TRUE(focused(AccessRole::Button, "Edit"));
    press(SDLK_LEFT);
    EXPECT_TRUE(focused(AccessRole::Button, FAVORITE_OFF));
    press(SDLK_LEFT);  // the last one
    EXPECT_TRUE(focused(AccessRole::Button, FAVORITE_OFF));
    press(SDLK_RETURN);
    EXPECT_EQ(s->library.favorites, std::vector<std::string>{"g1"});
    EXPECT_NE(read_file(data / "library.json").find("\"favorites\": [\n    \"g1\""), std::string::npos);
    EXPECT_TRUE(focused(AccessRole::Button, FAVORITE_ON));
    press(SDLK_RIGHT);
    EXPECT_TRUE(focused(AccessRole::Button, "Edit"));
    press(SDLK_RIGHT);
    EXPECT_TRUE(focused(AccessRole::Button, "Play"));
}

TEST_F(KeyboardReach, APadsDPadGoesThroughTheDocksButtons) {
    two_games();
    FakeGamepadService* pads = nullptr;
    s->play.play_session.gamepads.emplace(fake_gamepads({{0, FakePad{}}}, pads));
    frame();
    ASSERT_NE(pads, nullptr);
    const auto tap = [&](input::PadControl c) {
        pads->pads[0].buttons[size_t(c)] = true;
        frame();
        pads->pads[0].buttons[size_t(c)] = false;
        frame();
    };
    tap(input::PadControl::DPadDown);
    ASSERT_EQ(area(), FocusArea::DockPrimary);
    tap(input::PadControl::DPadLeft);
    tap(input::PadControl::DPadLeft);
    EXPECT_EQ(area(), FocusArea::DockSecondary);
    EXPECT_EQ(s->screen.library_focus.dock_index, 1u);
    EXPECT_TRUE(focused(AccessRole::Button, FAVORITE_OFF));
    tap(input::PadControl::DPadRight);
    EXPECT_TRUE(focused(AccessRole::Button, "Edit"));
}

// After a click on a dock or status-bar button, the next Enter does what the click did.
TEST_F(KeyboardReach, AfterAClickTheNextEnterActsAtOnce) {
    two_games();
    click(FAVORITE_OFF);
    ASSERT_EQ(s->library.favorites, std::vector<std::string>{"g1"});
    press(SDLK_RETURN);
    EXPECT_TRUE(s->library.favorites.empty());
    EXPECT_FALSE(s->play.pending_launch);

    write_file(s->imports.inbox_status.folder / "Gamma.nes", "NES\x1a");
    s->imports.inbox_scanned_at = {};
    frame();
    frame();
    click("Open Folder");
    ASSERT_EQ(opened.size(), 1u);
    press(SDLK_RETURN);
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(region(), FocusRegion::StatusBar);
}

// ---- the dialogs ----

TEST_F(KeyboardReach, EnterOnTheEditDialogsFocusedCancelDoesNotSave) {
    two_games();
    press(SDLK_F6);
    press(SDLK_LEFT);
    ASSERT_TRUE(focused(AccessRole::Button, "Edit"));
    press(SDLK_RETURN);
    ASSERT_TRUE(s->dialogs.edit_draft);
    frame();
    ui.io().AddInputCharactersUTF8("Alpha Two");  // over the name, selected when the field takes the keys
    frame();
    ASSERT_EQ(s->dialogs.edit_draft->title, "Alpha Two");
    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::Button, "Cancel", 5));
    press(SDLK_RETURN);
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Alpha");
    EXPECT_FALSE(fs::exists(data / "library.json"));
    frame();
    EXPECT_TRUE(focused(AccessRole::Button, "Edit")) << "back on the button that opened it";

    // Space on Cancel cancels too; Enter on Save saves.
    press(SDLK_RETURN);
    frame();
    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::Button, "Cancel", 5));
    press(SDLK_SPACE);
    EXPECT_FALSE(s->dialogs.edit_draft);
    frame();
    press(SDLK_RETURN);
    frame();
    frame();
    ASSERT_TRUE(s->dialogs.edit_draft);
    ASSERT_EQ(GImGui->ActiveId, find(AccessRole::TextField, "Name")->id) << "the name field takes the typing again";
    ui.io().AddInputCharactersUTF8("Alpha Two");
    frame();
    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::Button, "Save", 5));
    press(SDLK_RETURN);
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Alpha Two");
}

TEST_F(KeyboardReach, ThePlatformDropDownOpensMovesAndClosesByKeys) {
    two_games();
    s->dialogs.edit_draft = ui::EditGameDraft{"g1", "Alpha", System::Nes};
    frame();
    frame();
    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::Other, "NES", 5));
    EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    dialog_key(SDLK_RETURN);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "Enter opens the list";
    // It opens on the chosen system; Down goes to the next one of the list.
    const auto& nodes = ui::access_nodes();
    const auto nes = std::find_if(nodes.begin(), nodes.end(), [](const ui::AccessNode& n) {
        return n.role == AccessRole::Button && n.name == "NES" && n.checked == true;
    });
    ASSERT_NE(nes, nodes.end());
    EXPECT_TRUE(nes->focused);
    const std::string next = (nes + 1)->name;
    dialog_key(SDLK_DOWN);
    EXPECT_TRUE(focused(AccessRole::Button, next));
    dialog_key(SDLK_DOWN);
    dialog_key(SDLK_UP);
    ASSERT_TRUE(focused(AccessRole::Button, next));
    dialog_key(SDLK_RETURN);
    EXPECT_TRUE(GImGui->OpenPopupStack.empty()) << "Enter chooses and closes";
    ASSERT_TRUE(s->dialogs.edit_draft);
    EXPECT_EQ(rom_manager::system_display_name(s->dialogs.edit_draft->system), next);
    // Alt+Down and Space open it as well.
    dialog_key(SDLK_DOWN, KMOD_LALT);
    EXPECT_FALSE(GImGui->OpenPopupStack.empty());
    dialog_key(SDLK_RETURN);
    ASSERT_TRUE(GImGui->OpenPopupStack.empty());
    dialog_key(SDLK_SPACE);
    EXPECT_FALSE(GImGui->OpenPopupStack.empty());
}

TEST_F(KeyboardReach, TheDeleteDialogOpensOnItsSafeButton) {
    two_games();
    press(SDLK_DELETE);
    ASSERT_TRUE(s->dialogs.delete_target);
    frame();
    frame();
    EXPECT_TRUE(focused(AccessRole::Button, "Cancel"));
    press(SDLK_RETURN);
    EXPECT_FALSE(s->dialogs.delete_target);
    EXPECT_EQ(s->library.roms.size(), 2u);
    frame();
    EXPECT_EQ(area(), FocusArea::Grid);
    EXPECT_TRUE(focused(AccessRole::Button, "Alpha"));
}

// ---- Settings ----

TEST_F(KeyboardReach, EverySettingsRowIsReachedAndTheSliderMovesByKeys) {
    two_games();
    press(SDLK_COMMA, KMOD_LCTRL);
    frame();
    // Down to the last row, which starts out of view: it scrolls into view.
    const ui::AccessNode* last_row = find(AccessRole::Button, "Write E-mail");
    EXPECT_TRUE(last_row == nullptr || !last_row->showing);
    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::Button, "Write E-mail"));
    last_row = find(AccessRole::Button, "Write E-mail");
    ASSERT_NE(last_row, nullptr);
    EXPECT_TRUE(last_row->showing) << "scrolled into view";
    dialog_key(SDLK_TAB);
    EXPECT_TRUE(focused(AccessRole::Button, "Done"));

    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::Other, "Cover size"));
    const float before = s->screen.collection_zoom;
    const float step = (MAX_COLLECTION_ZOOM - MIN_COLLECTION_ZOOM) / 20;
    dialog_key(SDLK_RIGHT);
    EXPECT_NEAR(s->screen.collection_zoom, std::min(before + step, MAX_COLLECTION_ZOOM), 1e-4);
    EXPECT_TRUE(focused(AccessRole::Other, "Cover size")) << "Right moves the slider, not the focus";
    auto saved = load_settings(data / "settings.json");
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved.value().collection_zoom, s->screen.collection_zoom, 1e-3);
    press(SDLK_END);
    EXPECT_FLOAT_EQ(s->screen.collection_zoom, MAX_COLLECTION_ZOOM);
    press(SDLK_HOME);
    EXPECT_FLOAT_EQ(s->screen.collection_zoom, MIN_COLLECTION_ZOOM);
    press(SDLK_LEFT);
    EXPECT_FLOAT_EQ(s->screen.collection_zoom, MIN_COLLECTION_ZOOM);
    saved = load_settings(data / "settings.json");
    ASSERT_TRUE(saved);
    EXPECT_FLOAT_EQ(saved.value().collection_zoom, MIN_COLLECTION_ZOOM);

    // A switch flips with Space.
    ASSERT_TRUE(press_until_focused(SDLK_TAB, AccessRole::CheckBox, "Download cover art"));
    const bool on = s->cover_art_opt_in;
    dialog_key(SDLK_SPACE);
    EXPECT_EQ(s->cover_art_opt_in, !on);
}

// ---- onboarding ----

TEST_F(KeyboardReach, OnboardingsTilesAndButtonsTakeTheFocusInReadingOrder) {
    frame();
    frame();
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::TopBar);
    press(SDLK_F6);
    EXPECT_EQ(region(), FocusRegion::Onboarding);
    for (const char* tile : {"NES", "Game Boy", "Game Boy Color"}) {
        EXPECT_TRUE(focused(AccessRole::Image, tile)) << tile;
        press(SDLK_TAB);
    }
    EXPECT_TRUE(focused(AccessRole::Button, "Add Games"));
    press(SDLK_TAB);
    EXPECT_TRUE(focused(AccessRole::Button, "Open Import Folder"));
    press(SDLK_RETURN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], s->imports.inbox_status.folder);
}

// ---- the play window ----

TEST_F(KeyboardReach, ClosingThePlayWindowFocusesTheGamesCard) {
    two_games();
    press(SDLK_F6, KMOD_SHIFT);
    ASSERT_EQ(region(), FocusRegion::Header);
    s->play.play_session.game = s->library.roms[1];
    s->play.play_window_open = true;
    ASSERT_TRUE(app::close_play_session(*s));
    frame();
    frame();
    EXPECT_EQ(region(), FocusRegion::Library);
    EXPECT_EQ(area(), FocusArea::Grid);
    EXPECT_EQ(s->screen.focused_id, "g2");
    EXPECT_TRUE(focused(AccessRole::Button, "Beta"));
}

}  // namespace
}  // namespace velmoria::test_support
