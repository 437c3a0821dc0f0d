// What the removal confirmations and the library's keys do to the application object.
#include "app/dialogs.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/library_input.hpp"
#include "settings.hpp"
#include "fixtures/library_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolkit/app_window.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::read_file;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using velmoria::ui::FocusArea;
namespace rm = velmoria::rom_manager;

namespace {

using AppModalsTest = velmoria::test_support::LibraryFixture;

// Builds the whole notice, so an EXPECT_EQ against s->notice checks kind and text together and
// also fails when no notice is set.
Notice error(std::string text) { return Notice{NoticeKind::Error, std::move(text)}; }
Notice info(std::string text) { return Notice{NoticeKind::Info, std::move(text)}; }
ui::KeyPress key(int code, uint16_t mods = 0) { return ui::KeyPress{0, code, mods}; }

// ---- deleting one game ------------------------------------------------------------------

TEST_F(AppModalsTest, ConfirmedDeleteWritesTheLibraryThenRemovesTheFiles) {
    add_game("a", "Alpha");
    add_game("b", "Beta");
    // "a" is listed twice on purpose: the delete has to drop every occurrence, so {"a", "b", "a"}
    // must end as {"b"} and not as {"b", "a"}.
    s->library.favorites = {"a", "b", "a"};
    // Gives the saves folder of "a" some content, so the later check that the folder is gone
    // cannot pass merely because it was never there.
    write_file(data / "saves" / "a" / "Alpha.srm", "s");
    s->screen.focused_id = "a";
    confirm_delete_game(*s, "a");
    EXPECT_EQ(s->notice, info("Deleted Alpha"));
    ASSERT_EQ(s->library.roms.size(), 1u);
    EXPECT_EQ(s->library.favorites, std::vector<std::string>{"b"});
    EXPECT_EQ(s->screen.focused_id, "b") << "the neighbour takes the focus";
    EXPECT_EQ(*forgotten, std::vector<std::string>{"a"});
    EXPECT_FALSE(fs::exists(data / "roms" / "a"));
    EXPECT_FALSE(fs::exists(data / "saves" / "a"));
    // The id is searched with its quotes: a bare a would also match letters inside other words of
    // the JSON, while "a" in quotes matches the id in the game list and in the favorites.
    EXPECT_EQ(read_file(data / "library.json").find("\"a\""), std::string::npos);
}

// Each of the three obstacles is removed before the next is set up, so every notice can come from
// one cause alone. The game and its file are checked once at the end, after all three refusals.
TEST_F(AppModalsTest, DeleteIsRefusedWhileBusyOrReadOnlyAndDeletesNothing) {
    add_game("a", "Alpha");
    // An empty request is enough to make the import queue count as busy; no import has to run.
    s->imports.import_queue.requests.push_back(std::nullopt);
    confirm_delete_game(*s, "a");
    EXPECT_EQ(s->notice, error("Wait for the import to finish before deleting a game."));
    s->imports.import_queue.requests.clear();
    s->request_launch(s->library.roms[0], true);
    confirm_delete_game(*s, "a");
    EXPECT_EQ(s->notice, error("Wait for the game to finish opening or cancel it first."));
    s->play.pending_launch.reset();
    s->library_writable = false;
    confirm_delete_game(*s, "a");
    EXPECT_EQ(s->notice, error("The collection is read-only. Nothing was deleted."));
    EXPECT_EQ(s->library.roms.size(), 1u);
    EXPECT_TRUE(fs::exists(s->library.roms[0].path));
    // No refused delete may write the library either. The game was added in memory, so the first
    // save would be what creates this file.
    EXPECT_FALSE(fs::exists(data / "library.json"));
}

TEST_F(AppModalsTest, DeletingTheRunningGameStopsWhenItCannotBeSaved) {
    // Held by value, so the path can still be checked whatever happens to the library's own entry.
    const RomEntry game = add_game("a", "Alpha");
    // Deleting the running game has to end its session first, and that needs its save data. With a
    // default handle this fails, so the delete must leave the entry, the file and the session as
    // they were and report the failure in the play overlay.
    s->play.play_session.begin_play_session(game, core::EmulatorHandle{});  // no worker: its save fails
    s->play.play_window_open = true;
    confirm_delete_game(*s, "a");
    EXPECT_EQ(s->library.roms.size(), 1u);
    EXPECT_TRUE(fs::exists(game.path));
    EXPECT_TRUE(s->play.play_session.session);
    EXPECT_TRUE(s->play.play_overlay.save_failed);
}

TEST_F(AppModalsTest, TheDeleteDialogDropsAnUnknownIdAtOnce) {
    // The library is empty here, so no game can match the id and the pending question has to be
    // dropped.
    s->dialogs.delete_target = "ghost";
    delete_game_dialog(*s);  // no frame is drawn for it
    EXPECT_FALSE(s->dialogs.delete_target);
}

// ---- removing all games -------------------------------------------------------------------

TEST_F(AppModalsTest, RemovingAllTakesTwoConfirmationsAndResetsTheView) {
    add_game("a", "Alpha");
    add_game("b", "Beta");
    // The file itself is not created; what counts is the list entry, which must survive because
    // clearing removes games and not BIOS files.
    s->library.bios_files = {root / "bios" / "x.bin"};
    s->screen.search_text = "Al";
    s->screen.favorites_only = true;
    s->screen.system_filter = rm::System::Nes;
    s->screen.focused_id = "a";
    // Focus area and count start away from their reset values, DockPrimary and 0, so the checks
    // below can tell a real reset from an untouched default.
    s->screen.library_focus.area = FocusArea::Grid;
    s->screen.library_focus.count = 2;
    // The request doubles as the step counter: the first confirmation moves it from Games to
    // GamesAndSaves and deletes nothing, the second does the removal and sets it back to None.
    s->dialogs.clear_request = ClearScope::Games;
    confirm_clear_step(*s);
    EXPECT_EQ(s->dialogs.clear_request, ClearScope::GamesAndSaves);
    EXPECT_EQ(s->library.roms.size(), 2u);
    confirm_clear_step(*s);
    EXPECT_EQ(s->dialogs.clear_request, ClearScope::None);
    EXPECT_EQ(s->notice, info("Library cleared. You can import games again."));
    EXPECT_TRUE(s->library.roms.empty());
    EXPECT_EQ(s->library.bios_files.size(), 1u);
    EXPECT_FALSE(fs::exists(data / "roms" / "a"));
    EXPECT_FALSE(fs::exists(data / "roms" / "b"));
    EXPECT_TRUE(s->screen.search_text.empty());
    EXPECT_FALSE(s->screen.favorites_only);
    EXPECT_FALSE(s->screen.system_filter);
    EXPECT_FALSE(s->screen.focused_id);
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
    EXPECT_EQ(s->screen.library_focus.count, 0u);
    // Both filters are also kept in settings.json. Reading the file back shows that the reset was
    // stored and would not be undone by the next start.
    auto saved = load_settings(data / "settings.json");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved.value().favorites_only);
    EXPECT_FALSE(saved.value().system_filter);
}

// The saves folder of "b" is a link leading out of the data folder, while "a" is an ordinary game
// added first. That the folder of "a" survives shows that all games are checked before the first
// one is deleted.
TEST_F(AppModalsTest, OneUnsafeGameStopsTheWholeRemoval) {
    add_game("a", "Alpha");
    fs::create_directories(root / "elsewhere");
    fs::create_directories(data / "saves");
    fs::create_directory_symlink(root / "elsewhere", data / "saves" / "b");
    add_game("b", "Beta");
    clear_library(*s);
    ASSERT_TRUE(s->notice);
    // The middle of the message depends on the failed check, so the test compares just its start
    // and end and prints the whole text on a failure.
    EXPECT_TRUE(s->notice->text.starts_with("Could not check game folders: ")) << s->notice->text;
    EXPECT_TRUE(s->notice->text.ends_with(". Nothing was deleted."));
    EXPECT_EQ(s->library.roms.size(), 2u);
    EXPECT_TRUE(fs::exists(data / "roms" / "a"));
}

TEST_F(AppModalsTest, RemovingAllIsRefusedWithAReadOnlyCollection) {
    add_game("a", "Alpha");
    s->library_writable = false;
    // Starts at the second step, so a single confirmation reaches the removal itself and meets the
    // read-only refusal there.
    s->dialogs.clear_request = ClearScope::GamesAndSaves;
    confirm_clear_step(*s);
    EXPECT_EQ(s->notice, error("Resolve the library error before removing games."));
    EXPECT_EQ(s->library.roms.size(), 1u);
}

// ---- keys ---------------------------------------------------------------------------------

TEST_F(AppModalsTest, ShortcutsOneAFrameAndCtrlShiftONeverOpensThePicker) {
    ui::FrameInput input;
    // Both shortcuts arrive in one frame. Ctrl+Shift+O must open the inbox folder, not the file
    // dialog, and Ctrl+F must not run in the same call. With an empty library Ctrl+F would turn
    // focus_search off, so the flag staying true shows that it has not run yet.
    input.keys = {key(SDLK_o, KMOD_LCTRL | KMOD_LSHIFT), key(SDLK_f, KMOD_LCTRL)};
    s->screen.focus_search = true;
    run_shortcuts(*s, input);
    EXPECT_EQ(opened, std::vector<fs::path>{s->imports.inbox_status.folder});
    EXPECT_FALSE(s->imports.file_dialog);
    EXPECT_TRUE(s->screen.focus_search);  // the second shortcut waits
    // The same input object goes in again. Ctrl+F gets its turn now because the first call has
    // used up its own key.
    run_shortcuts(*s, input);
    EXPECT_FALSE(s->screen.focus_search);  // an empty library has nothing to search
    add_game("a", "Alpha");
    // An Alt held along with Ctrl does not stop the shortcut from matching.
    input.keys = {key(SDLK_f, KMOD_LCTRL | KMOD_LALT)};
    run_shortcuts(*s, input);
    EXPECT_TRUE(s->screen.focus_search);
}

TEST_F(AppModalsTest, NoLibraryKeyWorksBehindADialog) {
    add_game("a", "Alpha");
    // An open edit draft counts as a dialog. Both entry points are tried, the shortcuts with
    // Ctrl+Shift+O and the library keys with Delete, since each has to hold back by itself.
    s->dialogs.edit_draft = ui::EditGameDraft{"a", "Alpha", rm::System::Nes};
    ui::FrameInput input;
    input.keys = {key(SDLK_o, KMOD_LCTRL | KMOD_LSHIFT), key(SDLK_DELETE)};
    run_shortcuts(*s, input);
    run_library_input(*s, &input, false);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(s->dialogs.delete_target);
}

TEST_F(AppModalsTest, EscapeClearsTheInnermostFilterFirst) {
    add_game("a", "Alpha");
    s->screen.search_text = "al";
    s->screen.system_filter = rm::System::Nes;
    s->screen.favorites_only = true;
    // Every call is a fresh frame with one Escape, so each press may undo one layer: search text,
    // then system filter, then favorites, then the grid focus.
    auto escape = [&] {
        ui::FrameInput input;
        input.keys = {key(SDLK_ESCAPE)};
        run_library_input(*s, &input, false);
    };
    escape();
    EXPECT_TRUE(s->screen.search_text.empty());
    EXPECT_TRUE(s->screen.system_filter);
    escape();
    EXPECT_FALSE(s->screen.system_filter);
    EXPECT_TRUE(s->screen.favorites_only);
    // Read from disk after the press, because clearing a filter must also be stored, not just
    // change the screen.
    EXPECT_FALSE(load_settings(data / "settings.json").value().system_filter);
    escape();
    EXPECT_FALSE(s->screen.favorites_only);
    EXPECT_FALSE(load_settings(data / "settings.json").value().favorites_only);
    s->screen.library_focus.area = FocusArea::Grid;
    s->screen.library_focus.count = 1;
    s->screen.focused_id = "a";
    escape();  // now the navigation: back to the dock
    EXPECT_EQ(s->screen.library_focus.area, FocusArea::DockPrimary);
}

TEST_F(AppModalsTest, DeleteKeysAskOnceForTheFocusedGameUnlessTheSearchHasTheKeyboard) {
    add_game("a", "Alpha");
    ui::FrameInput input;
    input.keys = {key(SDLK_BACKSPACE)};
    // The last argument says that the search field has the keyboard. Backspace then belongs to the
    // text being typed and must not ask about a game.
    run_library_input(*s, &input, true);
    EXPECT_FALSE(s->dialogs.delete_target);
    // Three delete keys in one frame, of both kinds, must still lead to a single question about
    // the focused game.
    input.keys = {key(SDLK_DELETE), key(SDLK_BACKSPACE), key(SDLK_DELETE)};
    run_library_input(*s, &input, false);
    EXPECT_EQ(s->dialogs.delete_target, "a");
}

}  // namespace
