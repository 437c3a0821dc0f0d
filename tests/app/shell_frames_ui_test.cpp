// The main window's real frames without a display: the screens, the actions they return
// and the modal dialogs, driven by clicks and keys as a user gives them.
#include "shell_frames.hpp"

#include "app/dialogs.hpp"
#include "app/library_input.hpp"
#include "app/play.hpp"
#include "support/fake_gamepads.hpp"
#include "rom_manager/library.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/dialogs/legal_notice.hpp"
#include "ui/dialogs/classify_import_dialog.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "fixtures/test_roms.hpp"

namespace velmoria::test_support {
namespace {

using rom_manager::System;
using ui::AccessRole;

// ---- classifying a dropped folder ----

TEST_F(ShellFrames, ADroppedFolderOfUnknownFilesBecomesGamesOfTheChosenSystem) {
    frame({}, {unknown_folder("Mystery", 3)});
    EXPECT_EQ(find(AccessRole::Label, "What kind of games are these?"), nullptr);  // not while it imports
    finish_imports();
    ASSERT_TRUE(s->imports.pending_folders);
    EXPECT_FALSE(app::library_interactive(*s));
    frame();
    ASSERT_NE(find(AccessRole::Label, "What kind of games are these?"), nullptr);
    EXPECT_NE(find(AccessRole::Label, "Velmoria could not auto-detect \"Mystery\" (3 files)."), nullptr);

    click("Nintendo 64");
    EXPECT_FALSE(s->imports.pending_folders);
    EXPECT_TRUE(app::library_interactive(*s));
    ASSERT_EQ(s->library.roms.size(), 3u);
    for (const RomEntry& game : s->library.roms) EXPECT_EQ(game.system, System::Nintendo64);
    ASSERT_TRUE(s->notice);
    EXPECT_EQ(s->notice->kind, app::NoticeKind::Info);
    auto saved = rom_manager::load_library(data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->roms.size(), 3u);
    frame();
    EXPECT_EQ(find(AccessRole::Label, "What kind of games are these?"), nullptr);
    EXPECT_NE(find(AccessRole::Label, "3 games"), nullptr);

    // The library takes keys again: Escape clears a search.
    s->screen.search_text = "part";
    frame({SDLK_ESCAPE});
    EXPECT_EQ(s->screen.search_text, "");
}

TEST_F(ShellFrames, SkipShowsTheNextFolderAndCancelAllDropsThemAll) {
    frame({}, {unknown_folder("One", 3), unknown_folder("Two", 4), unknown_folder("Three", 3)});
    finish_imports();
    ASSERT_TRUE(s->imports.pending_folders);
    ASSERT_EQ(s->imports.pending_folders->size(), 3u);
    frame();
    click("Skip this folder");
    ASSERT_TRUE(s->imports.pending_folders);
    EXPECT_EQ(s->imports.pending_folders->size(), 2u);
    frame();
    EXPECT_NE(find(AccessRole::Label, "Velmoria could not auto-detect \"Two\" (4 files)."), nullptr);
    // Escape and the backdrop do not answer it.
    frame({SDLK_ESCAPE});
    frame({SDLK_ESCAPE});
    EXPECT_EQ(s->imports.pending_folders->size(), 2u);
    click("Cancel all");
    EXPECT_FALSE(s->imports.pending_folders);
    EXPECT_TRUE(s->library.roms.empty());
    EXPECT_TRUE(app::library_interactive(*s));
    EXPECT_FALSE(fs::exists(data / "library.json"));
}

TEST_F(ShellFrames, TheLastFolderSkippedLeavesTheLibraryInteractive) {
    s->imports.pending_folders.emplace();
    rom_manager::PendingFolder folder;
    folder.name = "Only";
    folder.files = {unknown_folder("Only", 3) / "part0.dat"};
    folder.file_count = 1;
    s->imports.pending_folders->push_back(folder);
    // Queued work keeps the dialog away.
    s->queue_import_paths({root / "nothing here"});
    frame();
    EXPECT_EQ(find(AccessRole::Label, "What kind of games are these?"), nullptr);
    finish_imports();
    frame();
    ASSERT_NE(find(AccessRole::Label, "What kind of games are these?"), nullptr);
    click("Skip this folder");
    EXPECT_FALSE(s->imports.pending_folders);
    EXPECT_TRUE(app::library_interactive(*s));
    frame();
    EXPECT_EQ(find(AccessRole::Label, "What kind of games are these?"), nullptr);
}

// ---- one key press, one action ----

TEST_F(ShellFrames, EnterOnTheDocksEditOpensTheDialogAndTheNextEnterSaves) {
    install_nes_core();
    add_game("g1", "Quest");
    frame();
    frame();  // the dock has counted its buttons
    frame({SDLK_DOWN});  // from the grid to the dock's main button
    frame({SDLK_LEFT});  // and on to Edit
    ASSERT_EQ(s->screen.library_focus.area, ui::FocusArea::DockSecondary);
    frame({SDLK_RETURN});
    ASSERT_TRUE(s->dialogs.edit_draft) << "the press that opened the dialog does not save it";
    EXPECT_FALSE(s->notice);
    EXPECT_FALSE(fs::exists(data / "library.json"));
    frame();
    ASSERT_NE(ui::modal_card_window(ui::EDIT_GAME_MODAL), nullptr);
    // Typed over the name, which has the keyboard with its text selected.
    ui.io().AddInputCharactersUTF8("  Quest Two ");
    frame();
    EXPECT_EQ(s->dialogs.edit_draft->title, "  Quest Two ");
    frame({SDLK_RETURN});
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest Two");
    EXPECT_EQ(s->notice, (app::Notice{app::NoticeKind::Info, "Updated Quest Two \u00b7 NES"}));
    EXPECT_TRUE(fs::exists(data / "library.json"));
}

// After a delete the card that took the deleted one's place has the focus, and the grid
// stays scrolled where it was; deleting the last card focuses the one before it.
TEST_F(ShellFrames, DeletingTheFocusedCardKeepsItsNeighbourFocusedAndTheScroll) {
    for (int i = 0; i < 40; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        add_game("g" + n, "Game " + n);
    }
    frame();
    frame();
    frame({SDLK_UP});  // from the dock into the grid
    for (int i = 0; i < 4; ++i) frame({SDLK_DOWN});
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(s->screen.library_focus.area, ui::FocusArea::Grid);
    const uint64_t index = s->screen.library_focus.grid_index;
    ASSERT_GE(index, 14u);
    const auto scroll = [] {
        for (const ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("collection_scroll") != std::string_view::npos) return w->Scroll.y;
        return -1.0f;
    };
    const float scrolled = scroll();
    ASSERT_GT(scrolled, 0) << "the focused row is not below the first screen";
    const std::string deleted = *s->screen.focused_id;
    const std::string next = s->library.roms[size_t(index) + 1].id;

    frame({SDLK_DELETE});
    ASSERT_EQ(s->dialogs.delete_target, deleted);
    frame();
    click("Delete");
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(app::find_game(s->library, deleted), nullptr);
    EXPECT_EQ(s->screen.focused_id, next);
    EXPECT_EQ(s->screen.library_focus.area, ui::FocusArea::Grid);
    EXPECT_EQ(s->screen.library_focus.grid_index, index);
    EXPECT_EQ(scroll(), scrolled);

    // The last card: the one before it.
    const std::string last = s->library.roms.back().id, before_last = s->library.roms[s->library.roms.size() - 2].id;
    s->screen.focused_id = last;
    frame();
    frame({SDLK_DELETE});
    frame();
    click("Delete");
    frame();
    EXPECT_EQ(s->screen.focused_id, before_last);
}

TEST_F(ShellFrames, EnterOnTheAboutBoxsLegalNoticeOpensItWithoutClosingIt) {
    s->dialogs.about_open = true;
    frame();
    frame();
    const ui::AccessNode* button = find(AccessRole::Button, "Legal Notice");
    ASSERT_NE(button, nullptr);
    const ImGuiID id = button->id;
    ASSERT_NE(id, 0u);
    // The keyboard is on the button, as after moving to it.
    before_draw = [id] {
        GImGui->NavId = id;
        GImGui->NavDisableHighlight = false;
    };
    frame({SDLK_RETURN});
    before_draw = nullptr;
    EXPECT_TRUE(s->dialogs.legal_notice_reopened);
    frame();
    EXPECT_TRUE(s->dialogs.legal_notice_reopened) << "the opening press closed it";
    ASSERT_NE(ui::modal_card_window(ui::LEGAL_NOTICE_MODAL), nullptr);
    frame({SDLK_RETURN});
    EXPECT_FALSE(s->dialogs.legal_notice_reopened);
}

TEST_F(ShellFrames, EscapeThatCancelsALaunchLeavesTheSearchAndFilters) {
    add_game("g1", "Quest");
    s->screen.search_text = "que";
    s->screen.favorites_only = true;
    s->request_launch(s->library.roms[0], true);
    frame({SDLK_ESCAPE});
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_EQ(s->screen.search_text, "que");
    EXPECT_TRUE(s->screen.favorites_only);
    frame({SDLK_ESCAPE});  // the next one is the library's
    EXPECT_EQ(s->screen.search_text, "");
    EXPECT_TRUE(s->screen.favorites_only);
}

// ---- the settings window ----

TEST_F(ShellFrames, TheSettingsWindowFollowsThePadsWithoutGapsInThePlayerNumbers) {
    FakeGamepadService* pads = nullptr;
    s->play.play_session.gamepads.emplace(fake_gamepads({{3, FakePad{true, {}, {}, "Left Pad"}}}, pads));
    s->dialogs.settings_open = true;
    frame();
    ASSERT_NE(pads, nullptr);
    // One connected while the window is open shows at once.
    pads->pads[7] = FakePad{true, {}, {}, "Right Pad"};
    pads->events.push_back({7, input::GamepadEvent::Kind::Connected});
    frame();
    frame();
    EXPECT_NE(find(AccessRole::Label, "Player 1"), nullptr);
    EXPECT_NE(find(AccessRole::Label, "Right Pad"), nullptr);
    // The first one goes: the second becomes player 1.
    pads->pads[3].connected = false;
    pads->events.push_back({3, input::GamepadEvent::Kind::Disconnected});
    frame();
    frame();
    const auto names = s->play.play_session.gamepads->gamepad_names();
    EXPECT_EQ(names[0], "Right Pad");
    EXPECT_FALSE(names[1]);
    EXPECT_EQ(find(AccessRole::Label, "Left Pad"), nullptr);
    EXPECT_EQ(find(AccessRole::Label, "Player 2"), nullptr);
}

// ---- games that play without a BIOS ----

// The core that plays a Neo Geo cartridge or a Saturn disc without a BIOS starts the game
// with an empty BIOS folder: the card is ready and Play opens the play window.
TEST_F(ShellFrames, TheNoBiosCoreStartsItsGameWithAnEmptyBiosFolder) {
    struct Case {
        System system;
        const char* core;
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {System::NeoGeo, "geolith_hle_libretro", "Blaster.neo", neo_geo_cartridge()},
        {System::SegaSaturn, "yabause_libretro", "Racer.cue", "FILE \"Racer.bin\" BINARY\n"},
    };
    ASSERT_TRUE(fs::is_empty(root / "bios"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core);
        fs::copy_file(fs::path(VELMORIA_TEST_CORE_DIR) / "probe_libretro.so", root / "cores" / (std::string(c.core) + ".so"));
        RomEntry game;
        game.id = std::string("g-") + c.core;
        game.title = fs::path(c.file).stem().string();
        game.system = c.system;
        game.path = root / "games" / c.file;
        write_file(game.path, c.bytes);
        s->library.roms = {game};
        s->screen.focused_id = game.id;
        frame();
        frame();
        EXPECT_EQ(find(AccessRole::Label, "Needs BIOS"), nullptr);
        click("Play");
        frames_while([&] { return s->play.pending_launch.has_value(); });
        EXPECT_FALSE(s->dialogs.launch_error) << s->dialogs.launch_error->detail;
        EXPECT_TRUE(s->play.play_window_open);
        ASSERT_TRUE(s->play.play_session.session);
        EXPECT_TRUE(app::close_play_session(*s));
        frame();
        EXPECT_TRUE(fs::is_empty(root / "bios"));
    }
}

// ---- a game the core refuses ----

// Debian's PlayStation core renders in software and refuses a damaged disc image: the
// details give the core's own reason, not a hint about OpenGL.
TEST_F(ShellFrames, AGameTheCoreRefusesShowsTheCoresReasonInTheDetails) {
    const fs::path psx = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "mednafen_psx_libretro.so";
    ASSERT_TRUE(fs::exists(psx)) << "libretro-beetle-psx is not installed";
    const std::string core(rom_manager::system_info(System::PlayStation)->core);
    fs::create_symlink(psx, root / "cores" / (core + ".so"));
    RomEntry game;
    game.id = "broken-disc";
    game.title = "Broken Disc";
    game.system = System::PlayStation;
    game.path = root / "games" / "Broken Disc.cue";
    write_file(game.path, "not a cue sheet\n");
    s->library.roms = {game};
    s->screen.focused_id = game.id;
    frame();
    frame();
    click("Play");
    frames_while([&] { return s->play.pending_launch.has_value(); });
    ASSERT_TRUE(s->dialogs.launch_error);
    frame();
    frame();
    EXPECT_NE(find(AccessRole::Label, "The PlayStation core loaded, but could not open this game file."), nullptr);
    click("Show details");
    const std::string& detail = s->dialogs.launch_error->detail;
    const ui::AccessNode* shown = find(AccessRole::Label, detail);
    ASSERT_NE(shown, nullptr) << detail;
    EXPECT_TRUE(detail.starts_with(game.path.string() + ": retro_load_game returned false: ")) << detail;
    EXPECT_EQ(detail.find("OpenGL"), std::string::npos) << detail;
    EXPECT_TRUE(detail.ends_with(": Error opening CD.")) << detail;  // the core's last error line
}

}  // namespace
}  // namespace velmoria::test_support
