// The library screen's actions and navigation applied to the application object, and the
// shell operations they share: the focused game, the editor, the remove-all checks
// and deleting one game's files.
#include "app/library_input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <SDL.h>

#include "cores/choice.hpp"
#include "ui/toolkit/app_window.hpp"
#include "settings.hpp"
#include "fixtures/library_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::Checks;
using velmoria::test_support::read_file;
using velmoria::test_support::run_unprivileged;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using velmoria::ui::FocusArea;
using velmoria::ui::LibraryAction;
using velmoria::ui::LibraryActionKind;
namespace rm = velmoria::rom_manager;
using namespace std::chrono_literals;

namespace {

// Drives the navigation and action functions against the fixture's state. The helpers write the
// focus fields directly and run no view refresh, so a test has to keep count, indexes and focused
// id consistent itself.
class AppActionsTest : public velmoria::test_support::LibraryFixture {
protected:
    // n games "g0".."g{n-1}" in a grid of `columns`, the focus synchronised.
    void grid_of(size_t n, uint64_t columns) {
        // Ids and titles rise together (g0 is "Game A", g1 is "Game B"), so a game's grid index
        // equals the number in its id. The letters last for 26 games.
        for (size_t i = 0; i < n; ++i) add_game("g" + std::to_string(i), "Game " + std::string(1, char('A' + i)));
        s->screen.library_focus.columns = columns;
        s->screen.library_focus.count = n;
    }
    // Sets the position in all its forms at once. The id is derived from the index, so this only
    // suits games made by grid_of.
    void focus_grid(uint64_t index) {
        s->screen.library_focus.area = FocusArea::Grid;
        s->screen.library_focus.grid_index = index;
        s->screen.library_focus.selected = index;
        s->screen.focused_id = "g" + std::to_string(index);
    }
    void nav(std::initializer_list<NavInput> inputs) {
        std::vector<NavInput> v(inputs);
        apply_nav_inputs(*s, v);
    }
};

// ---- navigation ---------------------------------------------------------------------------

TEST_F(AppActionsTest, DownOnTheLastRowGoesToTheDockAndUpComesBack) {
    // Seven games in three columns give the rows 0-2, 3-5 and 6. From index 4 the cell below would
    // be 4 + 3 = 7, past the last index 6, so Down leaves the grid although a shorter row follows.
    grid_of(7, 3);
    focus_grid(4);
    nav({NavInput::Down});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    // The dock keeps the grid index untouched; that is how Up finds its way back to the same game.
    EXPECT_EQ(s->screen.library_focus.grid_index, 4u);
    nav({NavInput::Up});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::Grid);
    EXPECT_EQ(s->screen.library_focus.grid_index, 4u);
    EXPECT_TRUE(s->screen.library_focus.scroll_request);
    EXPECT_EQ(s->screen.focused_id, "g4");
}

TEST_F(AppActionsTest, GridMovesStopAtRowEndsAndTheLastGame) {
    struct Case {
        uint64_t from;
        NavInput input;
        uint64_t to;
    };
    // Same 3-column layout with seven games: 5 ends a row and 6 is the last game, so Right stays
    // put; 3 starts a row, so Left does not wrap to 2; 1 is in the top row, so Up stays. 3 is the
    // only index of the middle row with a game below it, at 3 + 3 = 6.
    const Case cases[] = {
        {5, NavInput::Right, 5}, {6, NavInput::Right, 6}, {3, NavInput::Left, 3}, {4, NavInput::Left, 3},
        {4, NavInput::Right, 5}, {1, NavInput::Up, 1},    {4, NavInput::Up, 1},   {2, NavInput::Down, 5},
        {3, NavInput::Down, 6},
    };
    grid_of(7, 3);
    for (const Case& c : cases) {
        focus_grid(c.from);
        // Cleared for each case, because a request left by an earlier move would hide whether this
        // one asked for a scroll.
        s->screen.library_focus.scroll_request = false;
        nav({c.input});
        EXPECT_EQ(s->screen.library_focus.area, FocusArea::Grid) << c.from;
        EXPECT_EQ(s->screen.library_focus.grid_index, c.to) << c.from;
        EXPECT_EQ(s->screen.library_focus.selected, c.to) << c.from;
        // A blocked move must not request a scroll; only a changed index does.
        EXPECT_EQ(s->screen.library_focus.scroll_request, c.to != c.from) << c.from;
        EXPECT_EQ(s->screen.focused_id, "g" + std::to_string(c.to));
    }
}

TEST_F(AppActionsTest, DockMovesAndBack) {
    grid_of(4, 2);
    focus_grid(3);
    nav({NavInput::Tab});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    nav({NavInput::Back, NavInput::Down, NavInput::Right});  // nothing in the dock
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    nav({NavInput::Left});  // the panel has not counted any further buttons yet
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    // Left leads to the secondary buttons only when there are some to reach. The count is written
    // by hand here because no panel is drawn in this test.
    s->screen.library_focus.dock_button_count = 2;
    nav({NavInput::Left});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockSecondary);
    EXPECT_EQ(s->screen.library_focus.dock_index, 0u);
    nav({NavInput::Right});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    nav({NavInput::Tab});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::Grid);
    EXPECT_EQ(s->screen.library_focus.grid_index, 3u);
    // Back has a meaning only from the grid, where it leads to the dock; the same input did
    // nothing in the dock above.
    nav({NavInput::Back});
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
}

TEST_F(AppActionsTest, PadButtonsCountOnlyWhenNewlyPressed) {
    // Passed by reference and updated by each call, so the calls below form one sequence of pad
    // states.
    uint16_t prev = 0;
    EXPECT_EQ(pad_nav_inputs(PAD_DOWN, prev), std::vector<NavInput>{NavInput::Down});
    EXPECT_TRUE(pad_nav_inputs(PAD_DOWN, prev).empty());  // held: one step
    // Down is still held from the previous call and adds nothing, B is new and activates, and
    // Start is new but maps to no navigation input.
    EXPECT_EQ(pad_nav_inputs(PAD_DOWN | PAD_B | PAD_START, prev), std::vector<NavInput>{NavInput::Activate});
    EXPECT_EQ(pad_nav_inputs(PAD_UP | PAD_LEFT | PAD_RIGHT | PAD_A, prev),
              (std::vector<NavInput>{NavInput::Up, NavInput::Left, NavInput::Right, NavInput::Back}));
    // The whole mask is stored, not just added to: Down, B and Start are gone from it, so pressing
    // them again would count as new.
    EXPECT_EQ(prev, PAD_UP | PAD_LEFT | PAD_RIGHT | PAD_A);
}

TEST_F(AppActionsTest, KeysAreTakenInOrderWithoutModifiersAndConsumed) {
    ui::FrameInput input;
    input.keys = {{0, SDLK_RETURN, 0}, {0, SDLK_UP, 0}, {0, SDLK_DOWN, KMOD_LCTRL}, {0, SDLK_TAB, 0}, {0, SDLK_UP, 0}};
    // Return was queued first, yet both Up presses come out ahead of it, so callers cannot rely on
    // typing order between different keys. Repeated presses of one key are each kept.
    EXPECT_EQ(key_nav_inputs(input), (std::vector<NavInput>{NavInput::Up, NavInput::Up, NavInput::Activate, NavInput::Tab}));
    // Ctrl+Down yields no input and stays unconsumed, which leaves it available to other key
    // handling.
    EXPECT_FALSE(input.keys[2].consumed);
    EXPECT_TRUE(input.keys[0].consumed && input.keys[1].consumed && input.keys[3].consumed);
}

TEST_F(AppActionsTest, ActivateActsByReadiness) {
    grid_of(2, 2);
    focus_grid(1);
    install_nes_core();
    nav({NavInput::Activate});
    // With the game file and the core both present, Activate files a launch request that resumes
    // the game.
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_EQ(s->play.pending_launch->entry.id, "g1");
    EXPECT_TRUE(s->play.pending_launch->resume);
    // Without this reset the check after the second Activate would see the first request.
    s->play.pending_launch.reset();
    fs::remove(s->library.roms[0].path);
    focus_grid(0);
    nav({NavInput::Activate});  // the file is missing: nothing
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_EQ(s->screen.focused_id, "g0");
}

// ---- actions ------------------------------------------------------------------------------

TEST_F(AppActionsTest, FocusIndexIsClampedAndIgnoredOnAnEmptyList) {
    // The count is still 0 here, so there is no index to clamp to and the focus stays in the dock.
    apply_library_action(*s, LibraryAction::focus_index(9));
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    // Only the count is raised, with no games added: clamping works from this number, so 9 becomes
    // 3 - 1 = 2.
    s->screen.library_focus.count = 3;
    apply_library_action(*s, LibraryAction::focus_index(9));
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::Grid);
    EXPECT_EQ(s->screen.library_focus.grid_index, 2u);
    EXPECT_EQ(s->screen.library_focus.selected, 2u);
}

TEST_F(AppActionsTest, ActionsOnUnknownGamesDoNothing) {
    // One game exists, so the actions below fail on the id lookup and not because the library is
    // empty.
    add_game("a", "Alpha");
    for (LibraryActionKind kind : {LibraryActionKind::Launch, LibraryActionKind::ToggleFavorite,
                                   LibraryActionKind::ReloadArtwork, LibraryActionKind::Delete,
                                   LibraryActionKind::Edit, LibraryActionKind::InstallSupport})
        apply_library_action(*s, LibraryAction::with_game(kind, "nope"));
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_TRUE(s->library.favorites.empty());
    EXPECT_TRUE(forgotten->empty());
    EXPECT_FALSE(s->dialogs.delete_target);
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_FALSE(s->update.core_install);
}

TEST_F(AppActionsTest, GameActions) {
    add_game("a", "Alpha");
    apply_library_action(*s, LibraryAction::focus("a"));
    EXPECT_EQ(s->screen.focused_id, "a");
    apply_library_action(*s, LibraryAction::with_game(LibraryActionKind::ToggleFavorite, "a"));
    EXPECT_EQ(s->library.favorites, std::vector<std::string>{"a"});
    // The favourite is written to disk at once. The search text includes the line break and
    // indentation, so a change of JSON layout breaks this check as well.
    EXPECT_NE(read_file(data / "library.json").find("\"favorites\": [\n    \"a\""), std::string::npos);
    apply_library_action(*s, LibraryAction::reload_artwork("a"));
    EXPECT_EQ(*forgotten, std::vector<std::string>{"a"});
    // Delete only records which game is to be deleted; the entry stays in the library, which is
    // why Edit and Launch on the same id still work below.
    apply_library_action(*s, LibraryAction::remove("a"));
    EXPECT_EQ(s->dialogs.delete_target, "a");
    apply_library_action(*s, LibraryAction::edit("a"));
    ASSERT_TRUE(s->dialogs.edit_draft);
    EXPECT_EQ(s->dialogs.edit_draft->id, "a");
    EXPECT_EQ(s->dialogs.edit_draft->title, "Alpha");
    EXPECT_EQ(s->dialogs.edit_draft->system, rm::System::Nes);
    apply_library_action(*s, LibraryAction::launch("a"));
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_EQ(s->notice->text, "Loading Alpha\u2026");
}

TEST_F(AppActionsTest, InstallingSupportNoCatalogCoreOffersExplainsAndOpensTheCoresFolder) {
    add_game("gc", "Cube Quest");
    // add_game creates NES entries only, so the system is changed afterwards, through the list's
    // update call.
    s->library.roms.update(0, [](RomEntry& g) { g.system = rm::System::GameCube; });
    apply_library_action(*s, LibraryAction::with_game(LibraryActionKind::InstallSupport, "gc"));
    EXPECT_FALSE(s->update.core_install);
    ASSERT_TRUE(s->notice);
    EXPECT_EQ(s->notice->kind, NoticeKind::Info);
    EXPECT_TRUE(s->notice->text.ends_with(" A core you add to this folder plays them.")) << s->notice->text;
    EXPECT_EQ(opened, std::vector<fs::path>{root / "cores"});
}

TEST_F(AppActionsTest, LaunchingWhileAGameThatCannotBeSavedRunsRequestsNothing) {
    // Held as a copy, since adding the second game changes the list that the returned reference
    // points into.
    const RomEntry running = add_game("a", "Alpha");
    add_game("b", "Beta");
    s->play.play_session.begin_play_session(running, core::EmulatorHandle{});  // no worker: its save fails
    s->play.play_window_open = true;
    // Launching b first requires saving the running game. When that save fails, the window stays
    // open and the overlay shows the failure, so the progress of a is not dropped for the new
    // launch.
    apply_library_action(*s, LibraryAction::launch("b"));
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_TRUE(s->play.play_window_open);
    EXPECT_TRUE(s->play.play_overlay.save_failed);
}

TEST_F(AppActionsTest, FoldersOpenAndAddGamesWaitsForTheLegalNotice) {
    // Withdraws the acceptance that the fixture stored, which blocks both adding and launching
    // games.
    s->legal_acknowledged = false;
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::AddGames));
    EXPECT_FALSE(s->imports.file_dialog);
    add_game("a", "Alpha");
    apply_library_action(*s, LibraryAction::launch("a"));
    EXPECT_FALSE(s->play.pending_launch);
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::OpenImportFolder));
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::OpenBiosFolder));
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::OpenCoresFolder));
    // Opening folders does not depend on the notice. The comparison covers the whole list, so the
    // refused actions above must not have opened a folder either.
    EXPECT_EQ(opened, (std::vector<fs::path>{s->imports.inbox_status.folder, root / "bios", root / "cores"}));
}

TEST_F(AppActionsTest, FilterActionsSaveTheSettingsAndRefreshTheFocus) {
    add_game("a", "Alpha");
    add_game("b", "Beta");
    s->screen.focused_id = "a";
    apply_library_action(*s, LibraryAction::with_game(LibraryActionKind::ToggleFavorite, "b"));
    // Favourites-only hides a, the focused game, so the focus has to move to b, the one game left.
    apply_library_action(*s, LibraryAction::plain(LibraryActionKind::ToggleFavoritesOnly));
    EXPECT_TRUE(s->screen.favorites_only);
    EXPECT_EQ(s->screen.focused_id, "b");
    // Both filters apply together: b is a favourite but an NES game, so the SNES filter leaves an
    // empty view and no focused id.
    apply_library_action(*s, LibraryAction::set_system_filter(static_cast<uint8_t>(rm::System::Snes)));
    EXPECT_EQ(s->screen.system_filter, rm::System::Snes);
    EXPECT_FALSE(s->screen.focused_id);  // nothing passes
    // Read back from the file rather than from the state, to prove that the actions saved the
    // filters.
    auto saved = load_settings(data / "settings.json");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.value().favorites_only);
    EXPECT_EQ(saved.value().system_filter, rm::System::Snes);
    EXPECT_TRUE(saved.value().legal_acknowledged);  // other keys kept
    // ALL_SYSTEMS is the marker for no filter and ends up as an empty optional, not as a system
    // value.
    apply_library_action(*s, LibraryAction::set_system_filter(ui::ALL_SYSTEMS));
    EXPECT_FALSE(s->screen.system_filter);
}

TEST_F(AppActionsTest, RefreshMovesAVanishedGridFocusToTheDock) {
    grid_of(3, 3);
    focus_grid(2);
    s->screen.focused_id = "g2";
    // Only g0 matches, so index 2 no longer exists in the view. The grid still has a game, so the
    // focus stays there and moves to index 0; with no match at all, further down, it falls to the
    // dock.
    s->screen.search_text = "Game A";
    refresh_library_view(*s);
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::Grid);
    EXPECT_EQ(s->screen.library_focus.grid_index, 0u);
    EXPECT_EQ(s->screen.focused_id, "g0");
    s->screen.search_text = "zzz";
    refresh_library_view(*s);
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    EXPECT_FALSE(s->screen.focused_id);
}

TEST_F(AppActionsTest, FocusedEntryFallsBackToTheFirstVisibleGame) {
    EXPECT_EQ(focused_entry(*s), nullptr);
    add_game("b", "Beta");
    // Added second but sorted first by title, so the first visible game differs from the first
    // stored one.
    add_game("a", "Alpha");
    s->screen.focused_id = "b";
    EXPECT_EQ(focused_entry(*s)->id, "b");
    s->screen.search_text = "alp";
    // The search matches regardless of case and hides b, so the lookup falls back to Alpha.
    EXPECT_EQ(focused_entry(*s)->id, "a");
    // The lookup changes no state: the stored id survives, even while its game is filtered out.
    EXPECT_EQ(s->screen.focused_id, "b");
}

// ---- removing all games -----------------------------------------------------------------

TEST_F(AppActionsTest, ClearingIsRefusedWhileBusyOrBroken) {
    EXPECT_FALSE(check_can_clear_library(*s));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "The library is already empty."}));
    add_game("a", "Alpha");
    // An empty request is enough, because any queued entry counts as an import in progress.
    s->imports.import_queue.requests.push_back(std::nullopt);
    EXPECT_FALSE(check_can_clear_library(*s));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, "Finish importing and close any running game first."}));
    // Each blocking condition is undone before the next is set, so every refusal is caused by a
    // single one.
    s->imports.import_queue.requests.clear();
    s->startup_play = true;
    EXPECT_FALSE(check_can_clear_library(*s));
    s->startup_play = false;
    s->library_writable = false;
    EXPECT_FALSE(check_can_clear_library(*s));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, "Resolve the library error before removing games."}));
    s->library_writable = true;
    s->library_error = "x";
    EXPECT_FALSE(check_can_clear_library(*s));
    s->library_error.reset();
    // The refusals leave their notice behind; it is cleared to show that a passing check sets
    // none.
    s->notice.reset();
    EXPECT_TRUE(check_can_clear_library(*s));
    EXPECT_FALSE(s->notice);
}

// ---- deleting one game's files ------------------------------------------------------------

TEST_F(AppActionsTest, DeleteRemovesTheGameFolderStatesAndSaves) {
    // delete_game_files works on the data folder and an entry, not on the state, so a copy is all
    // it needs and the library list is left alone.
    RomEntry g = add_game("a1", "Alpha");
    write_file(data / "roms" / "a1" / "Alpha.sav", "s");
    write_file(data / "states" / "a1" / "resume.state", "r");
    write_file(data / "saves" / "a1" / "Alpha.srm", "b");
    // Belongs to another id and must survive, which shows that the deletion stays within the
    // folders named a1.
    write_file(data / "roms" / "b2" / "Other.nes", "o");
    ASSERT_TRUE(delete_game_files(data, g));
    EXPECT_FALSE(fs::exists(data / "roms" / "a1"));
    EXPECT_FALSE(fs::exists(data / "states" / "a1"));
    EXPECT_FALSE(fs::exists(data / "saves" / "a1"));
    EXPECT_TRUE(fs::exists(data / "roms" / "b2" / "Other.nes"));
    EXPECT_TRUE(delete_game_files(data, g));  // nothing left: still fine
}

TEST_F(AppActionsTest, DeleteRemovesAnImportedFileAndItsEmptiedFolders) {
    RomEntry g;
    g.id = "c3";
    g.title = "Gamma";
    // This path lies below "imports" and not in a folder named after the id, so the file itself is
    // removed, followed by the folders this leaves empty.
    g.path = data / "imports" / "set" / "sub" / "Gamma.nes";
    write_file(g.path, "N");
    // Keeps "set" from becoming empty: "sub" is removed after Gamma.nes goes, and the clean-up
    // stops one level above.
    write_file(data / "imports" / "set" / "keep.nes", "K");
    ASSERT_TRUE(delete_game_files(data, g));
    EXPECT_FALSE(fs::exists(data / "imports" / "set" / "sub"));
    EXPECT_TRUE(fs::exists(data / "imports" / "set" / "keep.nes"));
}

TEST_F(AppActionsTest, DeleteNeverTouchesFilesOutsideTheGameFolders) {
    const fs::path outside = root / "elsewhere" / "Game.nes";
    write_file(outside, "N");
    write_file(data / "saves" / "d4" / "Game.srm", "b");
    RomEntry g;
    g.id = "d4";
    g.title = "Game";
    g.path = outside;
    // A game file outside the data folder is skipped and does not count as an error; the saves
    // stored under the id are still deleted.
    ASSERT_TRUE(delete_game_files(data, g));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(data / "saves" / "d4"));

    // A game folder that is a link to somewhere else is refused before anything goes.
    fs::create_directories(data / "roms");
    // Seen by name alone the game path below lies inside "roms", but the link resolves to the
    // outside folder. Following it would delete the file that the first half of this test
    // protects.
    fs::create_directory_symlink(root / "elsewhere", data / "roms" / "e5");
    g.id = "e5";
    g.path = data / "roms" / "e5" / "Game.nes";
    EXPECT_FALSE(delete_game_files(data, g));
    EXPECT_TRUE(fs::exists(outside));

    // An id that is not a plain name is refused too.
    g.id = "../elsewhere";
    EXPECT_FALSE(delete_game_files(data, g));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(AppActionsTest, DeleteReportsTheFirstErrorWhenAFolderCannotBeEmptied) {
    RomEntry g = add_game("f6", "Foxtrot");
    write_file(data / "saves" / "f6" / "Foxtrot.srm", "b");
    // Without write permission on the folder its entries cannot be unlinked, although they can
    // still be listed and read.
    chmod((data / "roms" / "f6").c_str(), 0555);
    const fs::path d = data;
    // Permission bits do not hold back root, so the deletion has to run without privileges for the
    // error to occur.
    run_unprivileged({root.path()}, [&](Checks& check) {
        auto r = delete_game_files(d, g);
        check.expect(!r, "a folder that cannot be emptied is an error");
        // The game folder is handled before the saves, and the first failure ends the deletion, so
        // a failed delete does not cost the player the saved games.
        check.expect(fs::exists(d / "saves" / "f6"), "later steps do not run");
    });
    // Restores write permission so that the temporary folder can be emptied again.
    chmod((data / "roms" / "f6").c_str(), 0755);
}

}  // namespace
