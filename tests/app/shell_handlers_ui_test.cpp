// What the shell does with the answers of its dialogs and bars, through the main window's
// real frames: the edit dialog, the legal notice, the library write error, the launch
// error, the top bar, the status bar and the settings window.
#include <SDL.h>
#include <sys/wait.h>

#include "shell_frames.hpp"

#include "app_actions.hpp"
#include "app_modals.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"
#include "ui/error_dialogs.hpp"
#include "ui/game_dialogs.hpp"
#include "ui/legal_notice.hpp"
#include "ui/modal_card.hpp"
#include "updates/schedule.hpp"

namespace velmoria::test_support {
namespace {

using app::Notice;
using app::NoticeKind;
using rom_manager::System;
using ui::AccessRole;
using ui::LibraryAction;
using ui::LibraryActionKind;

// A cover cache that remembers what it was told.
struct CoverCalls : app::CoverCacheHandle {
    std::vector<bool>* opt_ins;
    std::vector<std::string>* forgotten;
    CoverCalls(std::vector<bool>* o, std::vector<std::string>* f) : opt_ins(o), forgotten(f) {}
    void set_cover_opt_in(bool on) override { opt_ins->push_back(on); }
    void forget_cover(const std::string& id) override { forgotten->push_back(id); }
};

// The SDL event queue, to see the main window's close command.
struct EventQueue {
    EventQueue() {
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        SDL_FlushEvent(SDL_QUIT);
    }
    ~EventQueue() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    bool quit_sent() {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    }
};

class ShellHandlers : public ShellFrames {
protected:
    std::vector<bool> opt_ins;
    std::vector<std::string> covers_forgotten;

    void SetUp() override {
        ShellFrames::SetUp();
        s->cover_cache = std::make_unique<CoverCalls>(&opt_ins, &covers_forgotten);
        // No check ever reaches the network.
        s->update_state.config.base_url = "http://127.0.0.1:9";
    }

    bool shown(const char* modal) {
        const ImGuiWindow* card = ui::modal_card_window(modal);
        return card && card->Active;
    }
    // A button of this modal, not one of the screen below it.
    void click_in(const char* modal, std::string_view button) {
        const ImGuiWindow* card = ui::modal_card_window(modal);
        ASSERT_NE(card, nullptr) << modal;
        for (const ui::AccessNode& node : ui::access_nodes())
            if (node.role == AccessRole::Button && node.name == button && node.window && node.window->RootWindow == card)
                return click_at(node.centre());
        FAIL() << button << " in " << modal;
    }
    // Typed into the field that has the keyboard, over its selected text.
    void type(const std::string& text) {
        ui.io().AddInputCharactersUTF8(text.c_str());
        frame();
    }
    // Frames until a modal opened this frame is measured and drawn whole.
    void settle() {
        frame();
        frame();
    }
    AppSettings saved_settings() {
        auto loaded = load_settings(data / "settings.json");
        EXPECT_TRUE(loaded) << loaded.error().message;
        return loaded ? loaded.value() : AppSettings{};
    }
    void write_settings(const AppSettings& settings) { write_file(data / "settings.json", settings_json_text(settings)); }
    std::vector<const ui::AccessNode*> nodes(AccessRole role, std::string_view name) {
        std::vector<const ui::AccessNode*> out;
        for (const ui::AccessNode& node : ui::access_nodes())
            if (node.role == role && node.name == name) out.push_back(&node);
        return out;
    }
    void open_edit(const std::string& id) {
        app::apply_library_action(*s, LibraryAction::with_game(LibraryActionKind::Edit, id));
        settle();
        ASSERT_TRUE(shown(ui::EDIT_GAME_MODAL));
    }
};

// ---- the edit dialog ----

TEST_F(ShellHandlers, SavingANewTitleTrimsItKeepsTheCoverAndSaysSo) {
    add_game("g1", "Quest");
    open_edit("g1");
    type("  Quest Two  ");
    click("Save");
    EXPECT_FALSE(s->edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest Two");
    EXPECT_EQ(s->library.roms[0].system, System::Nes);
    EXPECT_TRUE(covers_forgotten.empty()) << "only the title changed";
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Updated Quest Two \u00b7 NES"}));
    auto saved = rom_manager::load_library(data);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->roms.size(), 1u);
    EXPECT_EQ(saved->roms[0].title, "Quest Two");
    EXPECT_FALSE(shown(ui::EDIT_GAME_MODAL));
}

TEST_F(ShellHandlers, ANewSystemForgetsTheCoverSoItIsLookedUpAgain) {
    add_game("g1", "Quest");
    open_edit("g1");
    s->edit_draft->system = System::Snes;  // as the drop-down sets it
    frame({SDLK_RETURN});
    EXPECT_FALSE(s->edit_draft);
    EXPECT_EQ(s->library.roms[0].system, System::Snes);
    EXPECT_EQ(covers_forgotten, std::vector<std::string>{"g1"});
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Updated Quest \u00b7 SNES"}));
    auto saved = rom_manager::load_library(data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->roms[0].system, System::Snes);
}

TEST_F(ShellHandlers, SavingWithoutARealSystemOrForAGoneGameChangesNothing) {
    RomEntry& unknown = add_game("g1", "Mystery");
    unknown.system = System::Unknown;
    add_game("g2", "Quest");
    open_edit("g1");
    EXPECT_NE(find(AccessRole::Label, "Unknown"), nullptr) << "the drop-down names the system it has";
    type("Renamed");
    click("Save");
    EXPECT_FALSE(s->edit_draft) << "the dialog closes";
    EXPECT_EQ(s->library.roms[0].title, "Mystery") << "not even the title changes";
    EXPECT_EQ(s->library.roms[0].system, System::Unknown);

    open_edit("g2");
    type("Renamed");
    s->library.roms.pop_back();  // removed while the dialog was open
    click("Save");
    EXPECT_FALSE(s->edit_draft);
    EXPECT_FALSE(s->notice);
    EXPECT_TRUE(covers_forgotten.empty());
    EXPECT_FALSE(fs::exists(data / "library.json"));
}

TEST_F(ShellHandlers, EnterWithABlankTitleNeitherSavesNorCloses) {
    add_game("g1", "Quest");
    open_edit("g1");
    type("   ");
    frame({SDLK_RETURN});
    frame({SDLK_RETURN});
    ASSERT_TRUE(s->edit_draft);
    EXPECT_TRUE(shown(ui::EDIT_GAME_MODAL));
    click("Save");  // drawn disabled
    ASSERT_TRUE(s->edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest");
    EXPECT_FALSE(fs::exists(data / "library.json"));
    // Cancel and Escape close it without a change.
    click("Cancel");
    EXPECT_FALSE(s->edit_draft);
    open_edit("g1");
    frame({SDLK_ESCAPE});
    EXPECT_FALSE(s->edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest");
    EXPECT_FALSE(s->notice);
}

TEST_F(ShellHandlers, AnEditThatCannotBeWrittenStaysInMemoryUnderTheWriteError) {
    add_game("g1", "Quest");
    fs::create_directories(data / "library.json");  // nothing can be renamed over a folder
    open_edit("g1");
    type("Quest Two");
    click("Save");
    EXPECT_EQ(s->library.roms[0].title, "Quest Two");
    ASSERT_TRUE(s->library_error);
    EXPECT_TRUE(s->library_error->starts_with("Could not save library: "));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Updated Quest Two \u00b7 NES"}));
    settle();
    EXPECT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_NE(find(AccessRole::Label, "Collection changes are unsaved"), nullptr);
}

// ---- the legal notice ----

TEST_F(ShellHandlers, AcceptingTheFirstRunNoticeSavesItAndTurnsOnTheChosenCovers) {
    AppSettings before;
    before.collection_zoom = 1.2f;
    before.favorites_only = true;
    write_settings(before);
    s->legal_acknowledged = false;
    settle();
    ASSERT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));
    // Nothing dismisses it but acceptance.
    frame({SDLK_ESCAPE});
    frame({SDLK_RETURN});
    EXPECT_FALSE(s->legal_acknowledged);
    EXPECT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));

    // The checkbox is saved at once; covers wait for the acceptance.
    const ui::AccessNode* box = find(AccessRole::CheckBox, "Turn on cover art downloads");
    ASSERT_NE(box, nullptr);
    click_at(box->centre());
    EXPECT_TRUE(s->cover_art_opt_in);
    EXPECT_TRUE(saved_settings().cover_art_opt_in);
    EXPECT_EQ(opt_ins, std::vector<bool>{false});

    click("Accept and Continue");
    EXPECT_TRUE(s->legal_acknowledged);
    EXPECT_FALSE(s->legal_notice_reopened);
    EXPECT_EQ(opt_ins, (std::vector<bool>{false, true}));
    const AppSettings after = saved_settings();
    EXPECT_TRUE(after.legal_acknowledged);
    EXPECT_TRUE(after.cover_art_opt_in);
    EXPECT_FLOAT_EQ(after.collection_zoom, 1.2f);  // the other keys as they were
    EXPECT_TRUE(after.favorites_only);
    EXPECT_FALSE(shown(ui::LEGAL_NOTICE_MODAL));
    EXPECT_FALSE(s->notice);
}

TEST_F(ShellHandlers, AnAcceptanceThatCannotBeSavedLeavesTheNoticeOpen) {
    struct Case {
        const char* what;
        std::function<void()> break_it;
    };
    const Case cases[] = {
        {"damaged", [&] { write_file(data / "settings.json", "{ not json"); }},
        {"a folder", [&] { fs::create_directories(data / "settings.json"); }},
        {"under a file", [&] {
             write_file(root / "plain", "x");
             s->settings_file = root / "plain" / "settings.json";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path settings_file = s->settings_file;
        fs::remove_all(data / "settings.json");
        c.break_it();
        s->legal_acknowledged = false;
        s->notice.reset();
        opt_ins.clear();
        settle();
        ui::testing::LogCapture log("velmoria::app");
        click("Accept and Continue");
        EXPECT_FALSE(s->legal_acknowledged);
        ASSERT_TRUE(s->notice);
        EXPECT_EQ(s->notice->kind, NoticeKind::Error);
        EXPECT_TRUE(s->notice->text.starts_with("Could not save settings: ")) << s->notice->text;
        EXPECT_TRUE(log.contains("failed to save legal acknowledgment: "));
        EXPECT_TRUE(opt_ins.empty());
        EXPECT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));
        EXPECT_NE(find(AccessRole::Button, "Accept and Continue"), nullptr);
        EXPECT_FALSE(app::library_interactive(*s));

        // Once the cause is gone the next acceptance goes through.
        fs::remove_all(data / "settings.json");
        s->settings_file = settings_file;
        click("Accept and Continue");
        EXPECT_TRUE(s->legal_acknowledged);
        EXPECT_TRUE(saved_settings().legal_acknowledged);
    }
}

TEST_F(ShellHandlers, TheReopenedNoticeClosesByButtonEscapeOrEnter) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        s->legal_notice_reopened = true;
        settle();
        ASSERT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));
        EXPECT_EQ(find(AccessRole::Button, "Accept and Continue"), nullptr);
        if (way == 0) click("Close");
        if (way == 1) frame({SDLK_ESCAPE});
        if (way == 2) frame({SDLK_RETURN});
        EXPECT_FALSE(s->legal_notice_reopened);
        EXPECT_TRUE(s->legal_acknowledged);
    }
    EXPECT_TRUE(opt_ins.empty()) << "closing it is no acceptance";
}

// ---- the library write error ----

TEST_F(ShellHandlers, RetryKeepsTheDialogUntilAWriteSucceeds) {
    add_game("g1", "Quest");
    fs::create_directories(data / "library.json");
    s->commit_library();
    settle();
    ASSERT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_FALSE(app::library_interactive(*s));
    click("Retry");
    ASSERT_TRUE(s->library_error);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, *s->library_error}));
    EXPECT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));

    fs::remove_all(data / "library.json");
    click("Retry");
    EXPECT_FALSE(s->library_error);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Success, "Collection saved"}));
    EXPECT_TRUE(fs::is_regular_file(data / "library.json"));
    EXPECT_FALSE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_TRUE(app::library_interactive(*s));
}

TEST_F(ShellHandlers, KeepWorkingHidesTheErrorUntilTheNextFailedWrite) {
    add_game("g1", "Quest");
    fs::create_directories(data / "library.json");
    s->commit_library();
    settle();
    click("Keep working");
    EXPECT_TRUE(s->library_error_dismissed);
    ASSERT_TRUE(s->library_error);
    EXPECT_FALSE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_TRUE(app::library_interactive(*s));
    // Another write that fails brings it back; Escape puts it aside the same way.
    s->commit_library();
    settle();
    EXPECT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    frame({SDLK_ESCAPE});
    EXPECT_TRUE(s->library_error_dismissed);
    frame();
    EXPECT_FALSE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
}

TEST_F(ShellHandlers, QuitDiscardsTheChangesAndClosesTheWindowWhenNothingRuns) {
    EventQueue events;
    add_game("g1", "Quest");
    fs::create_directories(data / "library.json");
    s->commit_library();
    settle();
    ASSERT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_NE(find(AccessRole::Button, "Quit and discard unsaved collection changes"), nullptr);
    // Not offered while an import runs: the frame that starts the batch draws the dialog without it.
    s->import_queue.requests.push_back(std::vector<fs::path>{root / "nothing"});
    frame();
    EXPECT_TRUE(s->import_running());
    EXPECT_EQ(find(AccessRole::Button, "Quit and discard unsaved collection changes"), nullptr);
    finish_imports();
    frame();
    click("Quit and discard unsaved collection changes");
    EXPECT_FALSE(s->library_error);
    EXPECT_TRUE(events.quit_sent());
    // The close that follows is not refused and writes nothing.
    EXPECT_TRUE(s->on_close_requested());
    EXPECT_TRUE(fs::is_directory(data / "library.json"));
}

// ---- the launch error ----

TEST_F(ShellHandlers, TheLaunchErrorsActionRunsAndTheDialogStaysUntilBack) {
    add_game("g1", "Quest");
    const LibraryAction actions[] = {LibraryAction::plain(LibraryActionKind::OpenBiosFolder),
                                     LibraryAction::plain(LibraryActionKind::OpenCoresFolder)};
    const char* labels[] = {"Open BIOS Folder", "Open Cores Folder"};
    for (int i = 0; i < 2; ++i) {
        s->launch_error = app::LaunchErrorDialog{"Quest cannot start yet.", "Add the file.", "detail", labels[i],
                                                 actions[i]};
        settle();
        ASSERT_TRUE(shown(ui::LAUNCH_ERROR_MODAL));
        click_in(ui::LAUNCH_ERROR_MODAL, labels[i]);
        EXPECT_TRUE(s->launch_error) << "the action does not close it";
        click_in(ui::LAUNCH_ERROR_MODAL, "Back");
        EXPECT_FALSE(s->launch_error);
    }
    EXPECT_EQ(opened, (std::vector<fs::path>{root / "bios", root / "cores"}));
    // Without an action only "Back" is offered; Escape closes it too.
    s->launch_error = app::LaunchErrorDialog{"Quest cannot start.", "No.", "detail", "", std::nullopt};
    settle();
    EXPECT_EQ(nodes(AccessRole::Button, "Back").size(), 1u);
    EXPECT_EQ(find(AccessRole::Button, "Open BIOS Folder"), nullptr);
    frame({SDLK_ESCAPE});
    EXPECT_FALSE(s->launch_error);
}

}  // namespace
}  // namespace velmoria::test_support
