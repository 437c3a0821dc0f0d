// What the shell does with the answers of its dialogs and bars, through the main window's
// real frames: the edit dialog, the legal notice, the library write error, the launch
// error, the top bar, the status bar and the settings window.
#include <SDL.h>
#include <sys/wait.h>

#include "shell_frames.hpp"

#include "app/library_input.hpp"
#include "app/dialogs.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"
#include "ui/dialogs/error_dialogs.hpp"
#include "ui/dialogs/game_dialogs.hpp"
#include "ui/dialogs/legal_notice.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/dialogs/settings_window.hpp"
#include "updates/schedule.hpp"
#include "updates/staging.hpp"
#include "common/channel.hpp"
#include "fixtures/test_roms.hpp"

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
    // Both vectors belong to the test fixture. This object only borrows them, because
    // s->cover_cache owns it and a test must still be able to read the calls from outside.
    std::vector<bool>* opt_ins;
    std::vector<std::string>* forgotten;
    CoverCalls(std::vector<bool>* o, std::vector<std::string>* f) : opt_ins(o), forgotten(f) {}
    // Every call is recorded in order, with its value, so a test can tell {false, true} from a
    // single {true}.
    void set_cover_opt_in(bool on) override { opt_ins->push_back(on); }
    void forget_cover(const std::string& id) override { forgotten->push_back(id); }
};

// The SDL event queue, to see the main window's close command.
struct EventQueue {
    // SDL counts the uses of a subsystem, so this start is paired with the quit in the destructor.
    // The flush drops a close event that an earlier test may have left in the process-wide queue;
    // without it quit_sent() could be true before anything was clicked.
    EventQueue() {
        SDL_InitSubSystem(SDL_INIT_EVENTS);
        SDL_FlushEvent(SDL_QUIT);
    }
    ~EventQueue() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    // Peeks and does not remove, so asking twice gives the same answer. Once a quit is in the
    // queue this stays true; a check that no quit was sent must therefore come before the step
    // that sends one.
    bool quit_sent() {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    }
};

// The helpers find what the last frame drew through ui::access_nodes(), send a click or typed
// text, and leave the outcome in s for the test to check. An ASSERT inside a helper returns from
// that helper only, so after a failed one the test itself carries on and may report further
// failures.
class ShellHandlers : public ShellFrames {
protected:
    std::vector<bool> opt_ins;
    std::vector<std::string> covers_forgotten;

    // A first run given a game on the command line with --play, its legal notice not accepted.
    void first_run_with_a_game_to_play() {
        // The game lies outside the data folder, so anything that turns up under data was put
        // there by an import.
        const fs::path game = root / "given" / "Quest (USA).nes";
        write_file(game, nes_rom());
        write_settings(AppSettings{});
        s->legal_acknowledged = false;
        // Path and play flag are set directly on the state, as fields that later frames take up.
        // Call this before the test draws its frames.
        s->imports.startup_imports = {game};
        s->startup_play = true;
    }

    void SetUp() override {
        // The base set-up has to run first, because the lines after it write through s.
        ShellFrames::SetUp();
        s->cover_cache = std::make_unique<CoverCalls>(&opt_ins, &covers_forgotten);
        // No check ever reaches the network.
        s->update.update_state.config.base_url = "http://127.0.0.1:9";
    }

    // ImGui keeps a window's record after it stops being drawn, so a non-null pointer is not
    // enough: Active tells whether the card was part of the latest frame. A card that has no
    // window counts as not shown.
    bool shown(const char* modal) {
        const ImGuiWindow* card = ui::modal_card_window(modal);
        return card && card->Active;
    }
    // A button drawn in this window (a modal card, a bar), not one of another window.
    void click_within(const ImGuiWindow* window, std::string_view button, size_t nth = 0) {
        // Matches on the root window, so a button inside a child window of the card counts as the
        // card's own. nth is lowered only when all the other conditions hold, and is compared
        // before it is lowered: with nth 2 the first two matches are passed over and the third is
        // clicked.
        ASSERT_NE(window, nullptr) << button;
        for (const ui::AccessNode& node : ui::access_nodes())
            if (node.role == AccessRole::Button && node.name == button && node.window &&
                node.window->RootWindow == window && nth-- == 0)
                return click_at(node.centre());
        // Reached only when no match was clicked, as the click returns from the function.
        FAIL() << button << " in " << window->Name;
    }
    void click_in(const char* modal, std::string_view button, size_t nth = 0) {
        click_within(ui::modal_card_window(modal), button, nth);
    }
    void click_on_status_bar(std::string_view button) {
        click_within(ImGui::FindWindowByName("##velmoria_status_bar"), button);
    }
    void click_check_box(std::string_view name) {
        const ui::AccessNode* box = find(AccessRole::CheckBox, name);
        ASSERT_NE(box, nullptr) << name;
        click_at(box->centre());
    }
    // The settings window, opened from the top bar, tall enough to show every section.
    void open_settings() {
        // ImGui takes the display size at the start of a frame, so the new height has to be
        // followed by frames before anything is clicked by position.
        ui.io().DisplaySize = ImVec2(1180, 1800);
        settle();
        click("Settings");
        ASSERT_TRUE(s->dialogs.settings_open);
        settle();
    }
    // Typed into the field that has the keyboard, over its selected text.
    void type(const std::string& text) {
        // The characters are only queued here; the frame that follows hands them to the field.
        // Because the field's text is selected, typing "Renamed" over "Mystery" gives "Renamed"
        // and not a mixture of both.
        ui.io().AddInputCharactersUTF8(text.c_str());
        frame();
    }
    // Frames until a modal opened this frame is measured and drawn whole.
    void settle() {
        frame();
        frame();
    }
    // Reads the file and not the state in memory, so it proves what was written. It looks in the
    // data folder whatever s->settings_file says. An unreadable file is a test failure but not a
    // stop: the caller then goes on with default settings.
    AppSettings saved_settings() {
        auto loaded = load_settings(data / "settings.json");
        EXPECT_TRUE(loaded) << loaded.error().message;
        return loaded ? loaded.value() : AppSettings{};
    }
    void write_settings(const AppSettings& settings) { write_file(data / "settings.json", settings_json_text(settings)); }
    // The pointers lead into the list of the current frame, so use them before another frame is
    // drawn.
    std::vector<const ui::AccessNode*> nodes(AccessRole role, std::string_view name) {
        std::vector<const ui::AccessNode*> out;
        for (const ui::AccessNode& node : ui::access_nodes())
            if (node.role == role && node.name == name) out.push_back(&node);
        return out;
    }
    // Starts the edit the way a library action does, without a click on a game card, and leaves
    // the title field ready for type().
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
    // The outer spaces are there to be trimmed: the title, the notice and the saved file must all
    // say "Quest Two".
    type("  Quest Two  ");
    click("Save");
    // The draft exists just as long as the dialog is open, so an empty one means it has closed.
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest Two");
    EXPECT_EQ(s->library.roms[0].system, System::Nes);
    EXPECT_TRUE(covers_forgotten.empty()) << "only the title changed";
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Updated Quest Two \u00b7 NES"}));
    // Loaded again from disk, since the list in memory would look right even if nothing had been
    // saved.
    auto saved = rom_manager::load_library(data);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->roms.size(), 1u);
    EXPECT_EQ(saved->roms[0].title, "Quest Two");
    EXPECT_FALSE(shown(ui::EDIT_GAME_MODAL));
}

TEST_F(ShellHandlers, ANewSystemForgetsTheCoverSoItIsLookedUpAgain) {
    add_game("g1", "Quest");
    open_edit("g1");
    // The draft is made by open_edit(), so it can be changed only after that call.
    s->dialogs.edit_draft->system = System::Snes;  // as the drop-down sets it
    // Enter saves just as the button does. The title is untouched here, which leaves the system as
    // the only change.
    frame({SDLK_RETURN});
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].system, System::Snes);
    // The cover is forgotten once, by the game's id. A change of title alone, as in the test
    // before, must leave this list empty.
    EXPECT_EQ(covers_forgotten, std::vector<std::string>{"g1"});
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Updated Quest \u00b7 SNES"}));
    auto saved = rom_manager::load_library(data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->roms[0].system, System::Snes);
}

TEST_F(ShellHandlers, SavingWithoutARealSystemOrForAGoneGameChangesNothing) {
    add_game("g1", "Mystery");
    // Done before the dialog opens, so that the draft starts out with the unknown system.
    s->library.roms.update(0, [](RomEntry& game) { game.system = System::Unknown; });
    add_game("g2", "Quest");
    open_edit("g1");
    EXPECT_NE(find(AccessRole::Label, "Unknown"), nullptr) << "the drop-down names the system it has";
    // A valid new title is typed so that the refusal can only come from the system.
    type("Renamed");
    click("Save");
    EXPECT_FALSE(s->dialogs.edit_draft) << "the dialog closes";
    EXPECT_EQ(s->library.roms[0].title, "Mystery") << "not even the title changes";
    EXPECT_EQ(s->library.roms[0].system, System::Unknown);

    open_edit("g2");
    type("Renamed");
    // The last entry is g2, at index 1. The open draft still refers to it, so saving has to cope
    // with an id that is no longer in the list.
    s->library.roms.erase(s->library.roms.end() - 1);  // removed while the dialog was open
    click("Save");
    EXPECT_FALSE(s->dialogs.edit_draft);
    // These checks cover both halves: neither the unknown system nor the missing game gave a
    // notice, dropped a cover or wrote the library file.
    EXPECT_FALSE(s->notice);
    EXPECT_TRUE(covers_forgotten.empty());
    EXPECT_FALSE(fs::exists(data / "library.json"));
}

TEST_F(ShellHandlers, EnterWithABlankTitleNeitherSavesNorCloses) {
    add_game("g1", "Quest");
    open_edit("g1");
    // Three spaces are not an empty text but are blank once trimmed, which is what has to be
    // refused.
    type("   ");
    frame({SDLK_RETURN});
    frame({SDLK_RETURN});
    ASSERT_TRUE(s->dialogs.edit_draft);
    EXPECT_TRUE(shown(ui::EDIT_GAME_MODAL));
    // The button is still in the frame's list, so the click lands on it, but a disabled button
    // does not react.
    click("Save");  // drawn disabled
    ASSERT_TRUE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest");
    EXPECT_FALSE(fs::exists(data / "library.json"));
    // Cancel and Escape close it without a change.
    click("Cancel");
    EXPECT_FALSE(s->dialogs.edit_draft);
    // Cancel dropped the earlier draft, so Escape is tried on a fresh one.
    open_edit("g1");
    frame({SDLK_ESCAPE});
    EXPECT_FALSE(s->dialogs.edit_draft);
    EXPECT_EQ(s->library.roms[0].title, "Quest");
    EXPECT_FALSE(s->notice);
}

TEST_F(ShellHandlers, AnEditThatCannotBeWrittenStaysInMemoryUnderTheWriteError) {
    add_game("g1", "Quest");
    fs::create_directories(data / "library.json");  // nothing can be renamed over a folder
    open_edit("g1");
    type("Quest Two");
    click("Save");
    // The change is made in memory and is not taken back when the write fails. The user sees the
    // new title together with the error, and can retry the write later.
    EXPECT_EQ(s->library.roms[0].title, "Quest Two");
    ASSERT_TRUE(s->library_error);
    EXPECT_TRUE(s->library_error->starts_with("Could not save library: "));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Updated Quest Two \u00b7 NES"}));
    // The click only set library_error; the dialog that reports it needs further frames to appear.
    settle();
    EXPECT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_NE(find(AccessRole::Label, "Collection changes are unsaved"), nullptr);
}

// ---- the legal notice ----

TEST_F(ShellHandlers, AcceptingTheFirstRunNoticeSavesItAndTurnsOnTheChosenCovers) {
    AppSettings before;
    // These two values go to the file only and are not set on s. Finding them again after the
    // acceptance shows that saving changes its own keys in the file and does not write a fresh set
    // over it.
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
    click_check_box("Turn on cover art downloads");
    // The choice is stored, but the cache hears whether covers may be fetched now. The box is
    // ticked and the notice not yet accepted, so it is told false; after the acceptance both hold
    // and it is told true, which gives {false, true} below.
    EXPECT_TRUE(s->cover_art_opt_in);
    EXPECT_TRUE(saved_settings().cover_art_opt_in);
    EXPECT_EQ(opt_ins, std::vector<bool>{false});

    click("Accept and Continue");
    EXPECT_TRUE(s->legal_acknowledged);
    EXPECT_FALSE(s->dialogs.legal_notice_reopened);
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
    // Each case breaks the settings file in its own way just before the click: unreadable content,
    // a folder in its place, or a path that cannot exist.
    struct Case {
        const char* what;
        std::function<void()> break_it;
    };
    const Case cases[] = {
        {"damaged", [&] { write_file(data / "settings.json", "{ not json"); }},
        {"a folder", [&] { fs::create_directories(data / "settings.json"); }},
        {"under a file", [&] {
             // A plain file cannot have children, so no settings file can be made below it. This
             // case changes s->settings_file itself, unlike the two before it.
             write_file(root / "plain", "x");
             s->settings_file = root / "plain" / "settings.json";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept before break_it() runs, because the last case points the state at another path.
        const fs::path settings_file = s->settings_file;
        // Removes a file as well as a folder, and does nothing when neither is there, so each case
        // starts from the same place.
        fs::remove_all(data / "settings.json");
        c.break_it();
        // The case before ended with an accepted notice and its own recorded calls. All three
        // values go back to the start, or this case would pass or fail on old results.
        s->legal_acknowledged = false;
        s->notice.reset();
        opt_ins.clear();
        settle();
        // Made before the click, as it has to be listening when the line is logged, and anew for
        // each case, so that an earlier case's line cannot satisfy this one.
        ui::testing::LogCapture log("velmoria::app");
        click("Accept and Continue");
        EXPECT_FALSE(s->legal_acknowledged);
        ASSERT_TRUE(s->notice);
        EXPECT_EQ(s->notice->kind, NoticeKind::Error);
        EXPECT_TRUE(s->notice->text.starts_with("Could not save settings: ")) << s->notice->text;
        EXPECT_TRUE(log.contains("failed to save legal acknowledgment: "));
        // Covers must not be turned on by an acceptance that was not stored.
        EXPECT_TRUE(opt_ins.empty());
        EXPECT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));
        EXPECT_NE(find(AccessRole::Button, "Accept and Continue"), nullptr);
        EXPECT_FALSE(app::library_interactive(*s));

        // Once the cause is gone the next acceptance goes through.
        fs::remove_all(data / "settings.json");
        // Matters for the path below a plain file; for the other cases it sets the same value
        // again. With the broken entry removed there is no settings file at all, so this
        // acceptance also shows that saving creates one.
        s->settings_file = settings_file;
        click("Accept and Continue");
        EXPECT_TRUE(s->legal_acknowledged);
        EXPECT_TRUE(saved_settings().legal_acknowledged);
    }
}

// A first run with a game on the command line ("--play GAME", "Open with"): nothing is
// imported while the notice waits, and accepting it imports the game and plays it.
TEST_F(ShellHandlers, StartupPathsAndPlayWaitForTheFirstRunNoticeThenRun) {
    std::vector<std::string> launched;
    // Takes the place of the real worker start: it notes the title and reports a failure, so no
    // game process is run.
    s->start_worker = [&](core::LaunchRequest request) -> Result<core::WorkerLaunch, core::LaunchError> {
        launched.push_back(request.game.title);
        return make_err(core::LaunchError::message("stand-in worker"));
    };
    first_run_with_a_game_to_play();
    ui::testing::LogCapture log("velmoria::app");
    // Ten frames in all, enough chances for an import or a launch that does not wait for the
    // notice to show itself.
    for (int i = 0; i < 5; ++i) settle();
    ASSERT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));
    EXPECT_TRUE(s->library.roms.empty());
    EXPECT_FALSE(s->import_running());
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_TRUE(launched.empty());
    EXPECT_FALSE(fs::exists(data / "library.json"));
    // The paths must be held back and not dropped, or there would be nothing to import after the
    // acceptance.
    EXPECT_FALSE(log.contains("startup import skipped"));

    click("Accept and Continue");
    ASSERT_TRUE(s->legal_acknowledged);
    finish_imports();
    // Stops at the launch, or as soon as neither a startup play nor a pending launch is left. The
    // second part keeps the loop from waiting for a launch that has been given up; the checks
    // below then report it.
    frames_while([&] { return launched.empty() && (s->startup_play || s->play.pending_launch); });
    ASSERT_EQ(s->library.roms.size(), 1u);
    // The title is the file name without its extension, with the region part kept: "Quest
    // (USA).nes" becomes "Quest (USA)".
    EXPECT_EQ(s->library.roms.front().title, "Quest (USA)");
    const auto saved = rom_manager::load_library(data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->roms.size(), 1u);
    EXPECT_EQ(launched, std::vector<std::string>{"Quest (USA)"});
    EXPECT_TRUE(log.contains("startup import: 1 path(s)"));
    EXPECT_TRUE(log.contains("startup play: Quest (USA) (NES)"));
}

TEST_F(ShellHandlers, StartupPathsAreNotImportedWhenTheProgramEndsBeforeTheNotice) {
    first_run_with_a_game_to_play();
    for (int i = 0; i < 5; ++i) settle();
    // The order of a normal end: the exit handler first, then the state is destroyed. After the
    // reset s is null, so only the disk can be checked.
    s->on_exit();
    s.reset();
    // Neither a library file nor a folder of imported games may exist, as the notice was never
    // accepted.
    EXPECT_FALSE(fs::exists(data / "library.json"));
    EXPECT_FALSE(fs::exists(data / "roms"));
}

TEST_F(ShellHandlers, TheReopenedNoticeClosesByButtonEscapeOrEnter) {
    // The three ways are button, Escape and Enter. Each pass opens the notice again, since the
    // pass before closed it.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        s->dialogs.legal_notice_reopened = true;
        settle();
        ASSERT_TRUE(shown(ui::LEGAL_NOTICE_MODAL));
        // A notice that was already accepted is only being read again, so it offers "Close" in
        // place of the acceptance. That is also why Escape and Enter work here and not on the
        // first run.
        EXPECT_EQ(find(AccessRole::Button, "Accept and Continue"), nullptr);
        if (way == 0) click("Close");
        if (way == 1) frame({SDLK_ESCAPE});
        if (way == 2) frame({SDLK_RETURN});
        EXPECT_FALSE(s->dialogs.legal_notice_reopened);
        EXPECT_TRUE(s->legal_acknowledged);
    }
    EXPECT_TRUE(opt_ins.empty()) << "closing it is no acceptance";
}

// ---- the library write error ----

TEST_F(ShellHandlers, RetryKeepsTheDialogUntilAWriteSucceeds) {
    add_game("g1", "Quest");
    // A folder under the library's name makes every write fail until it is removed, which lets the
    // test choose when a write succeeds.
    fs::create_directories(data / "library.json");
    s->commit_library();
    settle();
    ASSERT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_FALSE(app::library_interactive(*s));
    click("Retry");
    ASSERT_TRUE(s->library_error);
    // A failed retry leaves the dialog up unchanged, so the notice repeats the error to show that
    // the click did something.
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, *s->library_error}));
    EXPECT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));

    // With the folder gone, the same button now succeeds and clears error and dialog together.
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
    // Putting the dialog aside sets a flag of its own. The error stays set because the changes are
    // still unsaved, while the library can be used again.
    click("Keep working");
    EXPECT_TRUE(s->dialogs.library_error_dismissed);
    ASSERT_TRUE(s->library_error);
    EXPECT_FALSE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_TRUE(app::library_interactive(*s));
    // Another write that fails brings it back; Escape puts it aside the same way.
    s->commit_library();
    // The failed write has to lift the dismissal, otherwise the user would hear of the first
    // failure only.
    settle();
    EXPECT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    frame({SDLK_ESCAPE});
    EXPECT_TRUE(s->dialogs.library_error_dismissed);
    // The card is checked one frame after the key, when it is drawn, or left out, with the flag
    // already set.
    frame();
    EXPECT_FALSE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
}

TEST_F(ShellHandlers, QuitDiscardsTheChangesAndClosesTheWindowWhenNothingRuns) {
    // Made before anything is clicked, so that a close event found later comes from this test.
    EventQueue events;
    add_game("g1", "Quest");
    fs::create_directories(data / "library.json");
    s->commit_library();
    settle();
    ASSERT_TRUE(shown(ui::LIBRARY_WRITE_ERROR_MODAL));
    EXPECT_NE(find(AccessRole::Button, "Quit and discard unsaved collection changes"), nullptr);
    // Not offered while an import runs: the frame that starts the batch draws the dialog without it.
    s->imports.import_queue.requests.push_back(std::vector<fs::path>{root / "nothing"});
    // The path does not exist, so the batch adds no game and ends by itself. This one frame both
    // starts it and draws the dialog, which is why import_running() is checked straight after.
    frame();
    EXPECT_TRUE(s->import_running());
    EXPECT_EQ(find(AccessRole::Button, "Quit and discard unsaved collection changes"), nullptr);
    finish_imports();
    // The button is back only in a frame drawn after the import has ended, and a click needs it to
    // be there.
    frame();
    click("Quit and discard unsaved collection changes");
    // Clearing the error is what discards the changes: with no failed write outstanding, the close
    // request below is accepted.
    EXPECT_FALSE(s->library_error);
    EXPECT_TRUE(events.quit_sent());
    // The close that follows is not refused and writes nothing.
    EXPECT_TRUE(s->on_close_requested());
    // The blocking folder is still in place, so closing did not replace it with a library file.
    EXPECT_TRUE(fs::is_directory(data / "library.json"));
}

// ---- the launch error ----

TEST_F(ShellHandlers, TheLaunchErrorsActionRunsAndTheDialogStaysUntilBack) {
    add_game("g1", "Quest");
    // Labels and actions are matched by index, so keep both arrays in the same order.
    const LibraryAction actions[] = {LibraryAction::plain(LibraryActionKind::OpenBiosFolder),
                                     LibraryAction::plain(LibraryActionKind::OpenCoresFolder)};
    const char* labels[] = {"Open BIOS Folder", "Open Cores Folder"};
    for (int i = 0; i < 2; ++i) {
        s->dialogs.launch_error = app::LaunchErrorDialog{"Quest cannot start yet.", "Add the file.", "detail", labels[i],
                                                 actions[i]};
        // The dialog is put straight into the state, without a failed launch, and needs its frames
        // before its buttons can be clicked.
        settle();
        ASSERT_TRUE(shown(ui::LAUNCH_ERROR_MODAL));
        click_in(ui::LAUNCH_ERROR_MODAL, labels[i]);
        EXPECT_TRUE(s->dialogs.launch_error) << "the action does not close it";
        click_in(ui::LAUNCH_ERROR_MODAL, "Back");
        EXPECT_FALSE(s->dialogs.launch_error);
    }
    // One folder for each action, in the order of the loop. "Back" adds none.
    EXPECT_EQ(opened, (std::vector<fs::path>{root / "bios", root / "cores"}));
    // Without an action only "Back" is offered; Escape closes it too.
    s->dialogs.launch_error = app::LaunchErrorDialog{"Quest cannot start.", "No.", "detail", "", std::nullopt};
    settle();
    // Counted and not just found, since an absent action must not leave a second button behind.
    EXPECT_EQ(nodes(AccessRole::Button, "Back").size(), 1u);
    EXPECT_EQ(find(AccessRole::Button, "Open BIOS Folder"), nullptr);
    frame({SDLK_ESCAPE});
    EXPECT_FALSE(s->dialogs.launch_error);
}

// ---- the top bar ----

TEST_F(ShellHandlers, SettingsListsTheCoresFolderByNameThenOpens) {
    // The names are written out of order and with a text file among them. The list must come back
    // sorted, without the text file and without the .so ending.
    for (const char* name : {"snes9x_libretro.so", "fceumm_libretro.so", "readme.txt"})
        write_file(root / "cores" / name, "x");
    frame();
    EXPECT_EQ(find(AccessRole::Button, "Add Games (Ctrl+O)"), nullptr) << "an empty collection has its own";
    click("Settings");
    EXPECT_TRUE(s->dialogs.settings_open);
    std::vector<std::string> names;
    // Read right after the click and before the window settles: the folder is listed as part of
    // opening the settings.
    for (const cores::InstalledCore& core : s->update.core_files) names.push_back(core.name);
    EXPECT_EQ(names, (std::vector<std::string>{"fceumm_libretro", "snes9x_libretro"}));
    settle();
    EXPECT_NE(find(AccessRole::Label, "Settings"), nullptr);
}

TEST_F(ShellHandlers, AddGamesQueuesWhatThePickerGives) {
    // The top bar has its "Add Games" button only when the collection is not empty, so one game
    // has to be there first.
    add_game("g1", "Quest");
    const fs::path picked = root / "picked" / "Second Quest.nes";
    // The file starts with the four signature bytes of an iNES image, followed by filler.
    write_file(picked, "NES\x1a" + std::string(64, '\1'));
    const fs::path bin = root / "bin";
    // PATH is narrowed below to this folder, so the program finds this script under the picker's
    // name. It prints the chosen path on a line of its own, as zenity does, and needs nothing from
    // PATH itself: printf is built into the shell.
    write_file(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' '" + picked.string() + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.c_str());
    frame();
    click("Add Games (Ctrl+O)");
    // The script may finish at any moment, so three states are right here: the picker still open,
    // the import under way, or the game already added.
    EXPECT_TRUE(s->imports.file_dialog || s->import_running() || s->library.roms.size() == 2);
    // Waits for both stages, as the import starts only when the picker has given its answer.
    frames_while([this] { return s->imports.file_dialog || s->import_running(); });
    ASSERT_EQ(s->library.roms.size(), 2u) << (s->notice ? s->notice->text : "no notice");
    EXPECT_EQ(s->library.roms[1].title, "Second Quest");
}

// Quitting while the picker is open ends the picker's process too.
TEST_F(ShellHandlers, TheFilePickerEndsWithTheProgram) {
    const fs::path bin = root / "bin";
    const fs::path pid_file = root / "picker.pid";
    // The process id goes to a temporary name first and is then renamed, so the test never reads a
    // half-written number. exec lets sleep take over the shell's process, so the id in the file
    // stays the one to watch. The full paths are needed because PATH holds only the script's
    // folder.
    write_file(bin / "zenity", "#!/bin/sh\necho $$ > '" + pid_file.string() + ".new'\n/bin/mv '" + pid_file.string() +
                                   ".new' '" + pid_file.string() + "'\nexec /bin/sleep 600\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.c_str());
    add_game("g1", "Quest");
    frame();
    click("Add Games (Ctrl+O)");
    ASSERT_TRUE(s->imports.file_dialog);
    // A steady clock, so a change of the system time cannot shorten or stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(pid_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pid_file)) << "the stand-in picker did not start";
    const pid_t picker = std::stoi(read_file(pid_file));
    // Destroying the state is what the end of the program comes down to here; the picker would
    // otherwise sleep on for ten minutes.
    s.reset();
    // Gone once the picker's thread has collected it.
    while (::kill(picker, 0) == 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Signal 0 sends nothing and only asks whether the process exists. It also succeeds for a
    // process that has ended but has not been collected by its parent, which is why the loop above
    // allows some time.
    const bool still_running = ::kill(picker, 0) == 0;
    // Ended by hand before the check reports it, so a failing test leaves no process behind.
    if (still_running) ::kill(picker, SIGKILL);
    EXPECT_FALSE(still_running) << "the picker outlived the program";
}

// ---- the status bar ----

TEST_F(ShellHandlers, TheImportFolderOfferOpensTheFolderAndImportsIt) {
    write_file(s->imports.inbox_status.folder / "Inbox Quest.nes", "NES\x1a" + std::string(64, '\2'));
    s->imports.inbox_scanned_at = {};  // the next frame counts the folder
    settle();
    ASSERT_EQ(s->imports.inbox_status.total, 1u);
    click_on_status_bar("Open Folder");
    EXPECT_EQ(opened, std::vector<fs::path>{s->imports.inbox_status.folder});
    click_on_status_bar("Add");
    // A single small file can be imported within the frame of the click, so a finished import is
    // as good as a running one.
    EXPECT_TRUE(s->import_running() || !s->library.roms.empty());
    finish_imports();
    ASSERT_EQ(s->library.roms.size(), 1u);
    EXPECT_EQ(s->library.roms[0].title, "Inbox Quest");
}

TEST_F(ShellHandlers, NotNowStoresTheRefusalAndAFailedSaveSaysSo) {
    AppSettings settings;
    // Stored beforehand so that the refusal can be seen to leave the other keys alone.
    settings.legal_acknowledged = true;
    write_settings(settings);
    s->legal_acknowledged = true;
    s->dialogs.menu_entry_offer = true;
    settle();
    click_on_status_bar("Not Now");
    EXPECT_FALSE(s->dialogs.menu_entry_offer);
    EXPECT_TRUE(saved_settings().menu_entry_declined);
    EXPECT_TRUE(saved_settings().legal_acknowledged);
    EXPECT_FALSE(s->notice);

    // A settings file that cannot be read: the offer still goes for this run.
    fs::remove(data / "settings.json");
    // The file had to be removed first, because a folder cannot take the name of an existing file.
    fs::create_directory(data / "settings.json");
    s->dialogs.menu_entry_offer = true;
    settle();
    click_on_status_bar("Not Now");
    EXPECT_FALSE(s->dialogs.menu_entry_offer);
    ASSERT_TRUE(s->notice);
    EXPECT_EQ(s->notice->kind, NoticeKind::Error);
    EXPECT_TRUE(s->notice->text.starts_with("Could not save settings: ")) << s->notice->text;
}

TEST_F(ShellHandlers, AddToMenuOutsideAnImageOnlyEndsTheOffer) {
    s->legal_acknowledged = true;
    s->dialogs.menu_entry_offer = true;
    settle();
    click_on_status_bar("Add to Menu");
    // The offer ends without a notice: with no image to point a menu entry at, there is neither a
    // success nor an error to tell.
    EXPECT_FALSE(s->dialogs.menu_entry_offer);
    EXPECT_FALSE(s->notice);
    // Not offered before the legal notice is accepted.
    s->legal_acknowledged = false;
    // The click above cleared the offer, so it is raised again. What hides the button now is the
    // unaccepted notice alone.
    s->dialogs.menu_entry_offer = true;
    settle();
    EXPECT_EQ(find(AccessRole::Button, "Add to Menu"), nullptr);
}

TEST_F(ShellHandlers, DismissClearsTheNotice) {
    s->set_notice(NoticeKind::Error, "Something failed.");
    settle();
    click_on_status_bar("Dismiss");
    EXPECT_FALSE(s->notice);
    frame();
    // ImGui still knows the window by name after it was last drawn, so the test looks at Active
    // and not for a null pointer.
    EXPECT_EQ(ImGui::FindWindowByName("##velmoria_status_bar")->Active, false) << "nothing left to show";
}

TEST_F(ShellHandlers, CancelStopsTheImportAndDropsWhatWaits) {
    // Set so that the test can see Cancel clear it: a game that was to be played after the import
    // must not start once the import is called off.
    s->startup_play = true;
    // The worker may end in the frame that takes the click: it tells the test what it saw.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    // This import does no work and ends only when it is asked to stop, so it cannot finish before
    // the click. The flag is shared by value, which keeps it alive for as long as either the
    // worker or the test holds it.
    s->start_import = [stopped](rom_manager::ImportJob job) {
        return rom_manager::ImportWorker::start("velmoria-import", [stopped](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            stopped->store(true);
            rom_manager::ImportOutcome out;
            // The outcome says itself that it was cancelled, in keeping with the notice expected
            // at the end.
            out.summary.cancelled = true;
            return out;
        });
    };
    s->queue_import_paths({root / "a"});
    s->queue_import_paths({root / "b"});
    settle();
    // The worker has to be running before Cancel is clicked, or the test would show no more than
    // the queue being emptied.
    ASSERT_TRUE(s->imports.import_queue.worker);
    click_on_status_bar("Cancel");
    EXPECT_TRUE(s->imports.import_queue.requests.empty());
    EXPECT_FALSE(s->startup_play);
    finish_imports();
    // Shows that the request reached the worker's own stop token, which the notice alone would not
    // prove.
    EXPECT_TRUE(stopped->load());
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Import cancelled."}));
}

TEST_F(ShellHandlers, CancelReachesTheCoreInstall) {
    // Nothing is sent through the channel, so the install stays without a result and its progress
    // remains on the status bar.
    auto [events, results] = make_channel<TaskResult<cores::InstallOutcome>>();
    // Copies of a std::stop_source share one stop state, so a stop asked for through the task's
    // copy can be seen here.
    std::stop_source cancel;
    s->update.core_install = cores::CoreInstallTask{cores::CoreInstallThread(std::move(results), cancel), "FCEUmm",
                                             std::make_shared<std::atomic<uint64_t>>(10), 100, System::Nes};
    settle();
    bool progress_shown = false;
    // Only the start of the text is compared, as the label may carry more after it.
    for (const ui::AccessNode& node : ui::access_nodes())
        progress_shown = progress_shown || node.name.starts_with("Installing NES support");
    EXPECT_TRUE(progress_shown);
    click_on_status_bar("Cancel");
    EXPECT_TRUE(cancel.stop_requested());
}

// ---- the settings window ----

TEST_F(ShellHandlers, SettingsOpenEachFolderAndRemoveAllAsksFirst) {
    open_settings();
    // The buttons share one name and are told apart by their place from top to bottom: 0 is the
    // data folder, 1 the import folder, 2 the cores and 3 the BIOS files. Moving a row in the
    // window changes the order expected below.
    for (size_t i = 0; i < 4; ++i) click_within(ui::modal_card_window("settings"), "Open", i);
    EXPECT_EQ(opened, (std::vector<fs::path>{data, s->imports.inbox_status.folder, root / "cores", root / "bios"}));
    // An empty library has nothing to remove.
    click_in("settings", "Remove all\u2026");
    EXPECT_FALSE(s->dialogs.settings_open);
    EXPECT_EQ(s->dialogs.clear_request, app::ClearScope::None);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "The library is already empty."}));

    // With a game present the same button takes the other branch. The settings window was closed
    // by the first click and has to be opened again.
    add_game("g1", "Quest");
    open_settings();
    click_in("settings", "Remove all\u2026");
    EXPECT_FALSE(s->dialogs.settings_open);
    EXPECT_EQ(s->dialogs.clear_request, app::ClearScope::Games);
    settle();
    EXPECT_TRUE(shown(ui::CLEAR_GAMES_MODAL));
    // So far the user has only been asked; nothing is removed before the answer.
    EXPECT_EQ(s->library.roms.size(), 1u);
}

// Every "Open" of a folder tells the user when no file manager showed it, with the folder's
// full path, and the log names the program and why: xdg-open missing, or failing.
TEST_F(ShellHandlers, AFolderNoFileManagerShowsIsNamedInTheNotice) {
    // The other tests only record which folder was asked for. This one goes through show_folder(),
    // which really starts xdg-open.
    s->open_folder = [this](const fs::path& folder) { s->show_folder(folder); };
    const fs::path failing = root / "failing-bin";
    write_file(failing / "xdg-open", "#!/bin/sh\nexit 3\n");
    fs::permissions(failing / "xdg-open", fs::perms::owner_all);
    // One case for a program that cannot be started and one for a program that starts and then
    // fails. The two are logged under different targets, while the user reads the same notice for
    // both.
    struct Case {
        fs::path path;
        std::string log_target;
        std::string log_line;  // "{}" stands for the folder
    };
    const Case cases[] = {
        {root / "no-bin", "velmoria::paths", "could not start xdg-open to show {}: No such file or directory"},
        {failing, "velmoria::app", "xdg-open could not show {}: exit status 3"},
    };
    // The failure may be known only when the started process has ended, so this draws frames until
    // none is left and one more to show the notice. It then clears the notice, or the next folder
    // could pass on the old text.
    const auto shows_failure = [&](const fs::path& folder) {
        frames_while([&] { return !s->imports.file_managers.empty(); });
        frame();
        const std::string text = "Could not start the file manager. The folder is " + folder.string();
        EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, text}));
        EXPECT_NE(find(AccessRole::Label, text), nullptr) << "the status bar shows it";
        s->notice.reset();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        ScopedEnv path("PATH", c.path.c_str());
        // In the order of the "Open" buttons, so that index i names both the button and the folder
        // it should show.
        const fs::path folders[] = {data, s->imports.inbox_status.folder, root / "cores", root / "bios"};
        for (size_t i = 0; i < 4; ++i) {
            ui::testing::LogCapture log(c.log_target);
            open_settings();
            click_within(ui::modal_card_window("settings"), "Open", i);
            std::string line = c.log_line;
            // Swaps the two characters "{}" for the folder, so the pattern ends up as "xdg-open
            // could not show", the full path, then ": exit status 3".
            line.replace(line.find("{}"), 2, folders[i].string());
            shows_failure(folders[i]);
            EXPECT_TRUE(log.contains(line)) << line;
            // The next round opens the window from the top bar again, so it has to be closed
            // first.
            if (s->dialogs.settings_open) click_in("settings", "Done");
            settle();
        }
        // The launch error's buttons.
        add_game("g1", "Quest");
        for (const char* label : {"Open BIOS Folder", "Open Cores Folder"}) {
            s->dialogs.launch_error = app::LaunchErrorDialog{
                "Quest cannot start yet.", "Add the file.", "detail", label,
                LibraryAction::plain(std::string_view(label) == "Open BIOS Folder" ? LibraryActionKind::OpenBiosFolder
                                                                                   : LibraryActionKind::OpenCoresFolder)};
            settle();
            click_in(ui::LAUNCH_ERROR_MODAL, label);
            shows_failure(std::string_view(label) == "Open BIOS Folder" ? root / "bios" : root / "cores");
            click_in(ui::LAUNCH_ERROR_MODAL, "Back");
        }
        // The second case adds the same game under the same id, so the list is emptied between
        // them.
        s->library.roms.clear();
    }
}

TEST_F(ShellHandlers, SettingsSwitchesAreSavedAndReachTheApplication) {
    open_settings();
    click_check_box("Download cover art");
    EXPECT_TRUE(s->cover_art_opt_in);
    // The legal notice is already accepted here, so the cache is told true at once.
    EXPECT_EQ(opt_ins, std::vector<bool>{true});
    click_check_box("Auto update");
    EXPECT_TRUE(s->update.update_state.automatic);
    AppSettings saved = saved_settings();
    EXPECT_TRUE(saved.cover_art_opt_in);
    EXPECT_TRUE(saved.automatic_updates);
    EXPECT_TRUE(saved.legal_acknowledged);
    EXPECT_FALSE(s->notice);

    // Settings that cannot be written change nothing; the switches spring back.
    fs::remove(data / "settings.json");
    // From here on every save fails, while both switches are still on from the clicks above.
    fs::create_directories(data / "settings.json");
    for (const char* name : {"Download cover art", "Auto update"}) {
        SCOPED_TRACE(name);
        s->notice.reset();
        click_check_box(name);
        ASSERT_TRUE(s->notice);
        EXPECT_EQ(s->notice->kind, NoticeKind::Error);
        EXPECT_TRUE(s->notice->text.starts_with("Could not save settings: ")) << s->notice->text;
        const ui::AccessNode* box = find(AccessRole::CheckBox, name);
        ASSERT_NE(box, nullptr);
        // Compared with a full optional, so a box that reports no state fails as well as one that
        // was left unticked.
        EXPECT_EQ(box->checked, std::optional<bool>(true));
    }
    EXPECT_TRUE(s->cover_art_opt_in);
    EXPECT_TRUE(s->update.update_state.automatic);
    // There is no second call: the cache is not told of a change that could not be saved.
    EXPECT_EQ(opt_ins, std::vector<bool>{true});
}

TEST_F(ShellHandlers, CheckForUpdateStartsACheckAndPutsTheNextOneOff) {
    open_settings();
    const app::Instant before = s->now();
    click_in("settings", "Check for update");
    // Any phase but idle will do, because a check against an address that does not answer may
    // already have failed.
    EXPECT_NE(updates::phase_kind(s->update.update_state.phase), updates::UpdatePhaseKind::Idle);
    // The time was taken before the click, so the handler's own reading is the same or later. That
    // is why the check is for at least one interval and not for an exact time.
    EXPECT_GE(s->update.update_state.next_check_at, before + updates::UPDATE_CHECK_INTERVAL);
    // Nobody waits for a check; the test does, so the thread does not outlive the program.
    if (auto* checking = std::get_if<updates::UpdateChecking>(&s->update.update_state.phase)) {
        // If the check has already ended, the phase is a different one and there is nothing left
        // to wait for.
        EXPECT_TRUE(checking->task.take_for(std::chrono::seconds(60)));
    }
}

// Makes an update that looks fully downloaded, with a real folder and file on disk, so that tests
// can see whether dropping it cleans up.
updates::StagedUpdate staged_update() {
    auto folder = updates::UpdateFolder::create();
    EXPECT_TRUE(folder);
    updates::StagedUpdate staged;
    staged.offer.release.version = "99.0.0";
    staged.offer.file_name = "Velmoria-99.0.0.AppImage";
    staged.folder = std::move(folder.value());
    // The file's path depends on the folder and the file name, so both are set before this line.
    write_file(staged.file(), "new");
    return staged;
}

TEST_F(ShellHandlers, CancelDropsTheDownloadOrTheStagedUpdate) {
    // The sending end is kept and never used, so the download neither finishes nor fails by
    // itself.
    auto [tx, rx] = make_channel<TaskResult<updates::DownloadOutcome>>();
    std::stop_source stop;
    s->update.update_state.phase = updates::UpdateDownloading{updates::UpdateDownloadTask(std::move(rx), stop),
                                                       std::make_shared<updates::DownloadProgress>(), 1000};
    open_settings();
    app::Instant before = s->now();
    click_in("settings", "Cancel");
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_EQ(updates::phase_kind(s->update.update_state.phase), updates::UpdatePhaseKind::Idle);
    // A cancelled download puts the next automatic check off too, so it does not start again at
    // once.
    EXPECT_GE(s->update.update_state.next_check_at, before + updates::UPDATE_CHECK_INTERVAL);
    EXPECT_FALSE(s->notice);

    updates::StagedUpdate staged = staged_update();
    // The path is copied out before the update is moved into the phase, as the moved-from object
    // can no longer be asked for it.
    const fs::path folder = staged.folder.path();
    s->update.update_state.phase = updates::UpdateStaged{std::move(staged)};
    settle();
    before = s->now();
    click_in("settings", "Cancel");
    EXPECT_EQ(updates::phase_kind(s->update.update_state.phase), updates::UpdatePhaseKind::Idle);
    // Dropping the staged update takes its folder with it. Unlike a cancelled download, this one
    // is also confirmed with a notice.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Update cancelled."}));
    EXPECT_TRUE(s->dialogs.settings_open);
}

TEST_F(ShellHandlers, RestartToUpdateClosesTheWindowOnlyWithAStagedUpdate) {
    EventQueue events;
    open_settings();
    EXPECT_EQ(find(AccessRole::Button, "Restart to update"), nullptr) << "not offered in Idle";
    // While downloading it is drawn disabled.
    auto [tx, rx] = make_channel<TaskResult<updates::DownloadOutcome>>();
    s->update.update_state.phase = updates::UpdateDownloading{updates::UpdateDownloadTask(std::move(rx)),
                                                       std::make_shared<updates::DownloadProgress>(), 1};
    settle();
    // The click finds the button, so it is drawn, but being disabled it changes nothing: the
    // window stays open, and neither the flag nor the close event is set.
    click_in("settings", "Restart to update");
    EXPECT_TRUE(s->dialogs.settings_open);
    EXPECT_FALSE(s->update.restart_after_update);
    EXPECT_FALSE(events.quit_sent());
    s->update.update_state.phase = updates::UpdateStaged{staged_update()};
    settle();
    click_in("settings", "Restart to update");
    EXPECT_FALSE(s->dialogs.settings_open);
    // The click does not restart anything itself. It leaves the flag for the shutdown to act on
    // and sends the close event that leads there.
    EXPECT_TRUE(s->update.restart_after_update);
    EXPECT_TRUE(events.quit_sent());
}

TEST_F(ShellHandlers, WriteEmailHandsTheMailLinkToTheSystem) {
    const fs::path bin = root / "bin", calls = root / "calls.log";
    // The script adds its arguments to a file, so the test can read the link and no mail program
    // is opened.
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", bin.c_str());
    // Written before the window opens, because that is when the cores are listed.
    write_file(root / "cores" / "fceumm_libretro.so", "x");
    open_settings();
    click_in("settings", "Write E-mail");
    // The xdg-open run is this process's only child: wait for it to end.
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    // The wait above ends only when no child is left, so the script has finished writing by now.
    const std::string sent = read_file(calls);
    EXPECT_TRUE(sent.starts_with("mailto:")) << sent;
    EXPECT_NE(sent.find("fceumm_libretro"), std::string::npos) << "the listed cores are the settings window's";
}

TEST_F(ShellHandlers, TheMenuEntryIsAddedAndRemovedForAnAppImageRun) {
    const fs::path image = root / "Velmoria.AppImage";
    // An ordinary file is enough: the program learns of its image from the variable set below.
    write_file(image, "x");
    ScopedEnv app_image("APPIMAGE", image.c_str());
    // Sends the menu entry to the test's own folder, so the user's real application menu is left
    // alone.
    ScopedEnv share("XDG_DATA_HOME", (root / "share").c_str());
    const fs::path entry = root / "share" / "applications" / "velmoria.desktop";
    open_settings();
    click_in("settings", "Add");
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Success, "Velmoria is in your application menu"}));
    EXPECT_TRUE(fs::is_regular_file(entry));
    // The row offers "Remove" only in a frame drawn after the entry exists.
    frame();
    click_in("settings", "Remove");
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Success, "Velmoria is no longer in your application menu"}));
    EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace velmoria::test_support
