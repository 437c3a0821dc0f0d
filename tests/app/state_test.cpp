// The application object without a window: building it from a data folder, the notice,
// launch requests, collection writes and the import queue.
#include "app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/emulator.hpp"
#include "input/mapping.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/storage.hpp"
#include "paths.hpp"
#include "settings.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"
#include "ui/headless.hpp"

using namespace velmoria;
using namespace velmoria::app;
using velmoria::test_support::Checks;
using velmoria::test_support::read_file;
using velmoria::test_support::run_unprivileged;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
namespace rm = velmoria::rom_manager;
using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // Held through a shared pointer: the closure from fn() copies the pointer, not the time, so
    // advance() also moves the time that an already built application object reads.
    std::shared_ptr<Instant> at = std::make_shared<Instant>(std::chrono::steady_clock::time_point{} + 1000s);
    AppClock fn() const {
        return [at = at] { return *at; };
    }
    void advance(std::chrono::nanoseconds d) { *at += d; }
};

// The application owns its cover cache, so the test keeps no pointer to it. Calls are written to a
// vector shared with the test instead, in the order they arrive.
struct RecordingCovers : CoverCacheHandle {
    std::shared_ptr<std::vector<bool>> opt_ins;
    explicit RecordingCovers(std::shared_ptr<std::vector<bool>> seen) : opt_ins(std::move(seen)) {}
    void set_cover_opt_in(bool on) override { opt_ins->push_back(on); }
    void forget_cover(const std::string&) override {}
};

// Files whose names list backups made beside `file`.
std::vector<fs::path> backups_of(const fs::path& file, std::string_view tag) {
    std::vector<fs::path> out;
    // For library.json and the tag "damaged" the prefix is "library.json.damaged-"; whatever
    // follows the dash is not checked. The order of the result is the directory's, so tests
    // compare the count before they use the first entry.
    const std::string prefix = file.filename().string() + "." + std::string(tag) + "-";
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

std::string game_json(const std::string& id, const std::string& title, const fs::path& path) {
    return "{\"id\": \"" + id + "\", \"title\": \"" + title + "\", \"path\": \"" + path.string() +
           "\", \"system\": \"Nes\"}";
}

std::string library_with(const std::vector<std::string>& games) {
    std::string roms;
    // The comma goes before each game but the first, so an empty list gives "roms": [], a valid
    // library without games.
    for (const auto& g : games) roms += (roms.empty() ? "" : ",") + g;
    return "{\"roms\": [" + roms + "], \"bios_files\": [], \"favorites\": []}";
}

// The resource folders below the test's folder; the real clock.
AppEnvironment folders_env(const fs::path& root) {
    AppEnvironment e;
    e.cores_folder = root / "cores";
    e.bios_folder = root / "bios";
    return e;
}

// The fixture gives each test its own folder tree and a hand-moved clock. Files have to be written
// before build() to be seen at start-up, and a second build() over the same folder acts as a
// restart of the program. `root` is declared first because the paths and environment values depend
// on it, and it is destroyed last.
class AppStateTest : public ::testing::Test {
protected:
    TempDir root{"velmoria-app"};
    fs::path data = root / "data";
    // Resource folders and the default data folder stay inside the test's folder.
    ScopedEnv data_env{"VELMORIA_DATA_DIR", (root / "data").c_str()};
    ScopedEnv root_env{"VELMORIA_ROOT", root.path().c_str()};
    FakeClock clock;

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(root / "bios");
        fs::create_directories(root / "cores");
    }

    // Adds the test's clock to the folders. Objects from build_unprivileged() get folders_env()
    // alone and run on the real clock, so `clock.advance` has no effect on them.
    AppEnvironment env() {
        AppEnvironment e = folders_env(root.path());
        e.clock = clock.fn();
        return e;
    }
    std::unique_ptr<AppState> build(AppEnvironment e) { return build_app_state(data, std::move(e)); }
    std::unique_ptr<AppState> build() { return build(env()); }

    // Builds the object as a user that file modes apply to, with the data folder's mode
    // set to `data_mode` meanwhile.
    bool build_unprivileged(mode_t data_mode, const std::function<void(Checks&, std::unique_ptr<AppState>)>& body) {
        // The mode is set before the object is built, because the start-up behaviour under that
        // mode is what the body examines. It goes back to 0755 before returning, so that the
        // caller can read the files again and the temporary folder can be removed. The body
        // reports through Checks, and the returned flag says whether its checks held.
        chmod(data.c_str(), data_mode);
        const fs::path data_folder = data;
        const fs::path root_folder = root.path();
        const bool held = run_unprivileged({root_folder}, [&](Checks& check) {
            body(check, build_app_state(data_folder, folders_env(root_folder)));
        });
        chmod(data.c_str(), 0755);
        return held;
    }

    // Writes a settings file, so it works only on objects built afterwards. A test that empties
    // the data folder has to call it again before the next build().
    void accept_legal_notice() {
        AppSettings s;
        s.legal_acknowledged = true;
        write_file(data / "settings.json", settings_json_text(s));
    }
};

// ---- building ------------------------------------------------------------------------

TEST_F(AppStateTest, NoFilesGiveAnEmptyWritableCollectionWithoutNotice) {
    auto s = build();
    EXPECT_TRUE(s->library.roms.empty());
    EXPECT_FALSE(s->notice);
    EXPECT_TRUE(s->library_writable);
    EXPECT_EQ(s->play.play_session.status, "Ready");
    EXPECT_FALSE(s->play.play_session.input_maps.save_blocked);
    EXPECT_EQ(s->screen.collection_zoom, DEFAULT_COLLECTION_ZOOM);
    EXPECT_EQ(s->play.viewport_file, data / "play_viewport.json");
    EXPECT_TRUE(fs::is_directory(data / "import" / "done"));
    EXPECT_TRUE(fs::is_directory(data / "import" / "failed"));
    EXPECT_FALSE(fs::exists(data / "settings.json"));  // defaults are not written
    // Building creates the import folders but no library.json; the first commit creates it. A
    // missing library therefore counts as an empty, writable one.
    s->commit_library();
    EXPECT_FALSE(s->library_error);
    EXPECT_TRUE(fs::exists(data / "library.json"));
}

TEST_F(AppStateTest, ValidFilesAreLoaded) {
    write_file(data / "roms" / "a" / "game.nes", "NES\x1a");
    // The path is stored relative to the data folder. After loading it is absolute, as the check
    // on roms[0].path shows.
    write_file(data / "library.json", library_with({game_json("a1", "Game", "roms/a/game.nes")}));
    AppSettings settings;
    settings.legal_acknowledged = true;
    settings.favorites_only = true;
    settings.collection_zoom = 1.0f;
    settings.system_filter = rm::System::Snes;
    settings.automatic_updates = true;
    write_file(data / "settings.json", settings_json_text(settings));
    auto s = build();
    ASSERT_EQ(s->library.roms.size(), 1u);
    EXPECT_EQ(s->library.roms[0].path, data / "roms" / "a" / "game.nes");
    EXPECT_FALSE(s->notice);
    EXPECT_TRUE(s->legal_acknowledged);
    EXPECT_TRUE(s->screen.favorites_only);
    EXPECT_EQ(s->screen.collection_zoom, 1.0f);
    EXPECT_EQ(s->screen.system_filter, rm::System::Snes);
    EXPECT_TRUE(s->update.update_state.automatic);
    // With automatic checks on, the first one is due at the moment of building. The time comes
    // from the test's clock, so it can be compared exactly.
    EXPECT_EQ(s->update.update_state.next_check_at, *clock.at);
}

// Three leftovers are planted per round: a half-written temporary library, a partial import
// folder, and a noted game folder that no library lists. The first two go in every round. The
// noted folder goes only if the library was read, and its note stays only if the library was
// unreadable. A damaged library thus keeps the folder but loses the note.
TEST_F(AppStateTest, StartUpSweepsWhatAKilledRunLeft) {
    enum class Library { Readable, Damaged, Unreadable };
    for (const Library library : {Library::Readable, Library::Damaged, Library::Unreadable}) {
        SCOPED_TRACE(static_cast<int>(library));
        fs::remove_all(data);
        // A folder under the library's name makes reading fail whatever the user's rights, so this
        // case needs no change of user.
        if (library == Library::Unreadable)
            fs::create_directories(data / "library.json");
        else
            write_file(data / "library.json",
                       library == Library::Damaged ? "{ not json" : "{\"roms\": [], \"bios_files\": []}");
        write_file(data / "library.json.12-34-5.tmp", "{ half");
        write_file(data / "imports" / "Set-00000001.partial" / "x.nes", "x");
        // The folder is noted before it exists. The note is what lets a later start tell a folder
        // left by an unfinished import from one that the user made.
        ASSERT_TRUE(rom_manager::note_new_import_folder(data, data / "roms" / "unlisted"));
        write_file(data / "roms" / "unlisted" / "Game.nes", "never listed");
        auto s = build();
        EXPECT_FALSE(fs::exists(data / "library.json.12-34-5.tmp"));
        EXPECT_FALSE(fs::exists(data / "imports" / "Set-00000001.partial"));
        // A library that could not be read might have listed it: it stays.
        EXPECT_EQ(fs::exists(data / "roms" / "unlisted" / "Game.nes"), library != Library::Readable);
        // The note waits for a start that can read the same file; a file set aside will
        // never judge it.
        EXPECT_EQ(fs::exists(data / rom_manager::NEW_FOLDERS_JOURNAL), library == Library::Unreadable);
    }
    // Readable again, the file judges the note it kept.
    fs::remove_all(data / "library.json");
    // The data folder still holds the note from the loop's last round, the unreadable one, so that
    // round has to stay last. A valid library that does not list the folder now settles it: folder
    // and note both go.
    write_file(data / "library.json", "{\"roms\": [], \"bios_files\": []}");
    auto s = build();
    EXPECT_FALSE(fs::exists(data / "roms" / "unlisted"));
    EXPECT_FALSE(fs::exists(data / rom_manager::NEW_FOLDERS_JOURNAL));
}

TEST_F(AppStateTest, DamagedLibraryIsSetAsideAndNamedInTheNotice) {
    struct Case {
        std::string bytes;
        std::string in_text;
    };
    // Three ways to be damaged: valid JSON without a required field, a well-formed entry whose ID
    // contains a space, and text that ends too early. The first two show that parsing as JSON is
    // not enough for a library to be accepted.
    const std::vector<Case> cases = {
        {"{}", "missing field `roms`"},
        {library_with({game_json("bad id", "Game", "roms/x.nes")}), "invalid game ID"},
        {"{\"roms\": [", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        fs::remove_all(data);
        fs::create_directories(data);
        write_file(data / "library.json", c.bytes);
        auto s = build();
        const auto moved = backups_of(data / "library.json", "damaged");
        // One backup with the old bytes and no library.json: the file was renamed, not copied.
        // That leaves the name free, which is why the collection stays writable although an error
        // is shown.
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(read_file(moved[0]), c.bytes);
        EXPECT_FALSE(fs::exists(data / "library.json"));
        ASSERT_TRUE(s->notice);
        EXPECT_EQ(s->notice->kind, NoticeKind::Error);
        EXPECT_TRUE(s->notice->text.starts_with("Could not load library: ")) << s->notice->text;
        EXPECT_NE(s->notice->text.find(c.in_text), std::string::npos) << s->notice->text;
        EXPECT_TRUE(s->notice->text.ends_with(". The old file is kept as " + moved[0].string() +
                                              "; your games and saves are still on disk."))
            << s->notice->text;
        EXPECT_TRUE(s->library.roms.empty());
        EXPECT_TRUE(s->library_writable);
        // The commit writes an empty library under the original name. The backup is read again
        // afterwards to prove that this write did not touch it.
        s->commit_library();
        EXPECT_FALSE(s->library_error);
        EXPECT_EQ(read_file(moved[0]), c.bytes);  // the fresh file went beside it
    }
}

TEST_F(AppStateTest, MissingGameFilesStayAndAreCounted) {
    write_file(data / "roms" / "here.nes", "x");
    // Of the four entries only here.nes exists on disk, so the notice counts 3. Missing files do
    // not shorten the collection: all four entries remain.
    write_file(data / "library.json",
               library_with({game_json("a", "A", "roms/gone1.nes"), game_json("b", "B", "roms/here.nes"),
                             game_json("c", "C", "roms/gone2.nes"), game_json("d", "D", "roms/gone3.nes")}));
    auto s = build();
    EXPECT_EQ(s->library.roms.size(), 4u);
    ASSERT_TRUE(s->notice);
    EXPECT_EQ(*s->notice, (Notice{NoticeKind::Info, "3 game files are missing. The games stay in your collection."}));
    // A stored path with a NUL byte names no file, even where the part before it exists.
    fs::create_directories(data / "roms" / "abc");
    write_file(data / "library.json", library_with({game_json("e", "E", "roms/abc\\u0000/game.nes")}));
    s = build();
    ASSERT_EQ(s->library.roms.size(), 1u);
    EXPECT_EQ(s->library.roms[0].path.native().find('\0'), (data / "roms/abc").native().size());
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, missing_games_text(1)}));
    EXPECT_EQ(missing_games_text(1), "1 game file is missing. The game stays in your collection.");
}

// Both files have something to report, but there is one notice. The library's sentence comes first
// and the settings' sentence is appended; the kind becomes Error, although missing games alone
// give an Info.
TEST_F(AppStateTest, DamagedSettingsAreSetAsideAndJoinTheLibraryMessage) {
    write_file(data / "library.json", library_with({game_json("a", "A", "roms/gone.nes")}));
    write_file(data / "settings.json", "{\"legal_acknowledged\": 3}");
    auto s = build();
    const auto moved = backups_of(data / "settings.json", "damaged");
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_TRUE(s->notice);
    EXPECT_EQ(*s->notice, (Notice{NoticeKind::Error, missing_games_text(1) +
                                                         " The settings file was damaged, so the settings are back "
                                                         "to their defaults. The old file is kept as " +
                                                         moved[0].string() + "."}));
    EXPECT_FALSE(s->legal_acknowledged);
    EXPECT_EQ(s->screen.collection_zoom, DEFAULT_COLLECTION_ZOOM);
}

// Damaged input maps are moved aside like the other files, but silently. Their name is free
// afterwards, so saving new controls is not blocked.
TEST_F(AppStateTest, DamagedInputMapsAreSetAsideWithoutNotice) {
    write_file(data / "input_maps.json", "[");
    auto s = build();
    EXPECT_FALSE(s->notice);
    EXPECT_EQ(backups_of(data / "input_maps.json", "damaged").size(), 1u);
    EXPECT_FALSE(s->play.play_session.input_maps.save_blocked);
}

// Files the program may not read: left where they are, never taken for "no file", and
// never written over.
TEST_F(AppStateTest, UnreadableFilesAreNeverTakenForMissingOnes) {
    const std::string library_bytes = library_with({game_json("a", "A", "roms/a.nes")});
    const std::string settings_bytes = "{\"legal_acknowledged\": true}";
    write_file(data / "library.json", library_bytes);
    write_file(data / "settings.json", settings_bytes);
    write_file(data / "input_maps.json", "{\"version\": 1, \"systems\": {}}");
    // Mode 0 on the files with 0755 on the folder: the names can be seen, but opening them fails.
    // That separates "cannot be read" from "does not exist".
    for (const char* name : {"library.json", "settings.json", "input_maps.json"}) chmod((data / name).c_str(), 0);
    const bool held = build_unprivileged(0755, [&](Checks& check, std::unique_ptr<AppState> s) {
        // The library: left in place, the collection read-only.
        check.expect(backups_of(data / "library.json", "damaged").empty(), "the library is not set aside");
        check.expect(!s->library_writable, "an unreadable library makes the collection read-only");
        check.expect(s->notice.has_value() && s->notice->kind == NoticeKind::Error, "an Error notice");
        if (s->notice)
            check.expect(s->notice->text.starts_with("Could not load library from " +
                                                     (data / "library.json").string() + ": ") &&
                             s->notice->text.find(". The file was left unchanged, and changes to the collection "
                                                  "are not saved. Could not read the settings: ") !=
                                 std::string::npos &&
                             s->notice->text.ends_with(". The defaults are used."),
                         s->notice ? s->notice->text : "");
        // The settings: left where they are; every write refuses.
        check.expect(fs::exists(data / "settings.json"), "settings stay in place");
        check.expect(!s->legal_acknowledged, "defaults are used");
        // The start-up notice has to be checked before this call, because the refused save
        // replaces it. The new value is not kept either: the option stays off when it could not be
        // written.
        s->set_cover_art_opt_in(true);
        check.expect(s->notice.has_value() && s->notice->text.starts_with("Could not save settings: "),
                     s->notice ? s->notice->text : "no notice");
        check.expect(!s->cover_art_opt_in, "the value did not change");
        s->screen.favorites_only = true;
        // No notice is checked here; the proof that nothing was written is the comparison of the
        // file's bytes after the modes are restored.
        s->save_collection_filters();
        // The input maps: saving is refused with the controls' save-failure text.
        check.expect(s->play.play_session.input_maps.save_blocked.has_value(), "input maps saving blocked");
        // A finished mapping session with one bound key is the smallest change that makes the
        // controls save, and so meets the block.
        std::optional<input::MapperSession> mapper = input::MapperSession{rm::System::Nes, {}};
        mapper->players[0].keyboard["KeyZ"] = 0;
        std::string status;
        input::finish_input_mapping(s->play.play_session.input_maps, s->play.play_session.player_maps, status, mapper, false);
        check.expect(status.starts_with("Could not save controls: "), status);
        s->commit_library();
        check.expect_eq(s->library_error, std::optional<std::string>("Could not save library: the collection is read-only"));
    });
    EXPECT_TRUE(held);
    for (const char* name : {"library.json", "settings.json", "input_maps.json"}) chmod((data / name).c_str(), 0644);
    // The bytes are compared from outside the restricted run. After several attempted saves the
    // three files must still hold exactly what was written at the top.
    EXPECT_EQ(read_file(data / "library.json"), library_bytes);
    EXPECT_EQ(read_file(data / "settings.json"), settings_bytes);
    EXPECT_EQ(read_file(data / "input_maps.json"), "{\"version\": 1, \"systems\": {}}");
    // Readable again, the same file opens with its games.
    auto s = build();
    EXPECT_EQ(s->library.roms.size(), 1u);
    EXPECT_TRUE(s->library_writable);
}

// A pipe (or any file that is not a regular one) under a collection file's name would hold
// the start in its open: it cannot be read, stays where it is, and the usual rules follow.
TEST_F(AppStateTest, CollectionFilesThatAreNotRegularFilesCannotBeRead) {
    for (const char* name : {"library.json", "settings.json", "input_maps.json"}) {
        SCOPED_TRACE(name);
        fs::remove_all(data);
        fs::create_directories(data);
        ASSERT_EQ(::mkfifo((data / name).c_str(), 0644), 0);
        auto s = build();
        EXPECT_TRUE(fs::is_fifo(data / name));
        EXPECT_TRUE(backups_of(data / name, "damaged").empty());
        // The same obstacle has three results. For the library the collection becomes read-only
        // with an Error; for the settings the defaults are used with an Error, while the
        // collection stays writable; for the input maps nothing is shown and only their own saving
        // is blocked, with the reason kept in save_blocked.
        const std::string name_text = name;
        if (name_text == "library.json") {
            EXPECT_FALSE(s->library_writable);
            ASSERT_TRUE(s->notice);
            EXPECT_EQ(*s->notice, (Notice{NoticeKind::Error, "Could not load library from " + (data / name).string() +
                                                                 ": not a regular file. The file was left unchanged, "
                                                                 "and changes to the collection are not saved."}));
        } else if (name_text == "settings.json") {
            EXPECT_TRUE(s->library_writable);
            EXPECT_EQ(s->notice, (Notice{NoticeKind::Error,
                                         "Could not read the settings: not a regular file. The defaults are used."}));
        } else {
            EXPECT_FALSE(s->notice);
            EXPECT_EQ(s->play.play_session.input_maps.save_blocked, std::optional<std::string>("not a regular file"));
        }
    }
}

// A read error of any user (here a folder where the file should be) leaves the name alone.
TEST_F(AppStateTest, LibraryThatCannotBeReadIsLeftInPlace) {
    fs::create_directories(data / "library.json");
    // The file inside is read again at the end, to prove that neither the start nor the refused
    // commit replaced or emptied the folder.
    write_file(data / "library.json" / "keep", "x");
    auto s = build();
    EXPECT_FALSE(s->library_writable);
    ASSERT_TRUE(s->notice);
    EXPECT_EQ(s->notice->kind, NoticeKind::Error);
    EXPECT_TRUE(s->notice->text.starts_with("Could not load library from " + (data / "library.json").string() + ": "))
        << s->notice->text;
    EXPECT_TRUE(s->notice->text.ends_with(". The file was left unchanged, and changes to the collection are not saved."))
        << s->notice->text;
    EXPECT_TRUE(backups_of(data / "library.json", "damaged").empty());
    s->commit_library();
    EXPECT_EQ(s->library_error, std::optional<std::string>("Could not save library: the collection is read-only"));
    EXPECT_EQ(read_file(data / "library.json" / "keep"), "x");
}

TEST_F(AppStateTest, LibraryThatCannotBeSetAsideMakesTheCollectionReadOnly) {
    const std::string bytes = "{}";
    write_file(data / "library.json", bytes);
    // Mode 0555 lets the library be read but forbids renaming it. The reason in the notice is
    // therefore the parser's, while the outcome is that of an unreadable file: left unchanged,
    // with the collection read-only.
    const bool held = build_unprivileged(0555, [&](Checks& check, std::unique_ptr<AppState> s) {
        check.expect(!s->library_writable, "read-only");
        check.expect(s->notice.has_value() && s->notice->kind == NoticeKind::Error, "an Error notice");
        // The checks below dereference the notice, so the body ends here if there is none; the
        // failed expectation above has already been recorded.
        if (!s->notice) return;
        check.expect_eq(s->notice->text, "Could not load library from " + (data / "library.json").string() +
                                             ": missing field `roms` at line 1 column 1. The file was left "
                                             "unchanged, and changes to the collection are not saved.");
        // The change is made in memory first and stays there when the commit is refused. That is
        // why the favourite is counted at the end although nothing reached the disk.
        rm::toggle_favorite(s->library, "x");
        s->commit_library();
        check.expect_eq(s->library_error, std::optional<std::string>("Could not save library: the collection is read-only"));
        check.expect_eq(*s->notice, Notice{NoticeKind::Error, "Could not save library: the collection is read-only"});
        check.expect_eq(s->library.favorites.size(), size_t(1));  // the screen still changes
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(read_file(data / "library.json"), bytes);
}

// A library file whose metadata cannot be read is not a missing one.
TEST_F(AppStateTest, LibraryBehindAClosedFolderIsNotTakenForNone) {
    write_file(data / "library.json", library_with({}));
    // Mode 0600 lacks the search bit, so the folder can be listed but nothing in it can be looked
    // up. If that were taken for "no file", the next commit would write an empty library over the
    // real one.
    const bool held = build_unprivileged(0600, [&](Checks& check, std::unique_ptr<AppState> s) {
        check.expect(!s->library_writable, "read-only");
        check.expect(s->notice.has_value() && s->notice->text.starts_with("Could not load library from "),
                     s->notice ? s->notice->text : "no notice");
        s->commit_library();
        check.expect_eq(s->library_error, std::optional<std::string>("Could not save library: the collection is read-only"));
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(read_file(data / "library.json"), library_with({}));
}

// Damaged settings that cannot be moved aside stay as they are, and no change saves over them.
TEST_F(AppStateTest, DamagedSettingsThatCannotBeSetAsideAreNeverSavedOver) {
    // The zoom is text where a number belongs, so the file can be opened but not accepted. With
    // the folder at 0555 it cannot be moved aside either, and the notice takes the wording for
    // settings that could not be read.
    const std::string bytes = "{\"collection_zoom\": \"big\"}";
    write_file(data / "settings.json", bytes);
    const bool held = build_unprivileged(0555, [&](Checks& check, std::unique_ptr<AppState> s) {
        check.expect(s->notice.has_value() && s->notice->kind == NoticeKind::Error &&
                         s->notice->text.starts_with("Could not read the settings: ") &&
                         s->notice->text.ends_with(". The defaults are used."),
                     s->notice ? s->notice->text : "no notice");
        s->set_cover_art_opt_in(true);
        check.expect(s->notice.has_value() && s->notice->text.starts_with("Could not save settings: "),
                     s->notice ? s->notice->text : "no notice");
        // A second way to save, through the collection filters. It must respect the same block as
        // the cover option, which the comparison of the bytes below shows.
        s->screen.system_filter = rm::System::Nes;
        s->save_collection_filters();
    });
    EXPECT_TRUE(held);
    EXPECT_EQ(read_file(data / "settings.json"), bytes);
    EXPECT_TRUE(backups_of(data / "settings.json", "damaged").empty());
}

TEST_F(AppStateTest, CoversAreFetchedOnlyAfterTheLegalNotice) {
    AppSettings settings;
    settings.cover_art_opt_in = true;
    write_file(data / "settings.json", settings_json_text(settings));
    auto seen = std::make_shared<std::vector<bool>>();
    AppEnvironment e = env();
    // The factory has to be in the environment before build(), because the cache receives its
    // first setting during construction.
    e.new_cover_cache = [seen](const fs::path&) { return std::make_unique<RecordingCovers>(seen); };
    auto s = build(std::move(e));
    // The saved choice is kept as the user made it, but the cache is told false while the legal
    // notice is open. The two values differ on purpose here; only the call after the
    // acknowledgement passes true on.
    EXPECT_TRUE(s->cover_art_opt_in);
    EXPECT_EQ(*seen, std::vector<bool>{false});

    s->legal_acknowledged = true;
    s->set_cover_art_opt_in(true);
    // The whole vector is compared, so an extra call to the cache would fail the test as well as a
    // wrong value.
    EXPECT_EQ(*seen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(parse_settings(read_file(data / "settings.json")).value().cover_art_opt_in);
}

TEST(PlayViewport, Forms) {
    struct Case {
        std::string bytes;
        std::optional<PlayViewportSettings> want;
    };
    // Two forms are accepted: an array of exactly two numbers, or an object with width and height
    // in either order, where unknown keys are ignored. A missing or repeated key, a number given
    // as text, trailing characters, and a zero or negative size give no value at all, not a partly
    // filled one.
    const std::vector<Case> cases = {
        {"{\"width\": 800, \"height\": 0}", std::nullopt},
        {"[640, 480]", PlayViewportSettings{640, 480}},
        {" {\"height\": 480, \"width\": 640, \"x\": 1} \n", PlayViewportSettings{640, 480}},
        {"{\"width\": 640}", std::nullopt},
        {"{\"width\": 640, \"width\": 641, \"height\": 480}", std::nullopt},
        {"{\"width\": \"640\", \"height\": 480}", std::nullopt},
        {"[640, 480, 1]", std::nullopt},
        {"[640]", std::nullopt},
        {"[640, 480] x", std::nullopt},
        {"[-1, 480]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_play_viewport(c.bytes), c.want) << c.bytes;
}

TEST_F(AppStateTest, PlayViewportSizeIsWrittenOnlyWhenPositive) {
    auto s = build();
    // No size has been recorded yet, so there is nothing to write. The next attempt has a size,
    // but its height of 0 keeps it from being saved too.
    s->save_play_viewport_size();
    EXPECT_FALSE(fs::exists(s->play.viewport_file));
    s->play.play_viewport_size = PlayViewportSettings{800, 0};
    s->save_play_viewport_size();
    EXPECT_FALSE(fs::exists(s->play.viewport_file));
    s->play.play_viewport_size = PlayViewportSettings{800, 600.5f};
    s->save_play_viewport_size();
    // A whole number is written with a decimal part, 800.0. 600.5 is exact in binary, so the size
    // read back can be compared for equality.
    EXPECT_EQ(read_file(s->play.viewport_file), "{\n  \"width\": 800.0,\n  \"height\": 600.5\n}");
    EXPECT_EQ(read_play_viewport(s->play.viewport_file), (PlayViewportSettings{800, 600.5f}));
}

// ---- notices and launch requests -------------------------------------------------------

TEST_F(AppStateTest, NoticesExpireAfterEightSecondsExceptErrors) {
    auto s = build();
    for (NoticeKind kind : {NoticeKind::Info, NoticeKind::Success}) {
        s->set_notice(kind, "done");
        // The return value is the time until the notice has to be looked at again: after 7.9 of 8
        // seconds, 100 ms. At exactly 8 seconds the notice is gone, and with nothing left to wait
        // for the result is empty.
        clock.advance(7900ms);
        EXPECT_EQ(s->update_notice(), std::chrono::milliseconds(100));
        EXPECT_TRUE(s->notice);
        clock.advance(100ms);
        EXPECT_EQ(s->update_notice(), std::nullopt);
        EXPECT_FALSE(s->notice);
    }
    s->set_notice(NoticeKind::Error, "broken");
    // An Error has no end, so even after an hour there is no wake-up time to return. An empty
    // result therefore does not mean that no notice is showing.
    clock.advance(3600s);
    EXPECT_EQ(s->update_notice(), std::nullopt);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, "broken"}));

    s->set_notice(NoticeKind::Info, "older");
    // A message left by the play session is taken over on the next update. It replaces the current
    // notice as an Error, is cleared at its source so that it shows once, and restarts the display
    // time.
    s->play.play_session.pending_notice = "Could not save the game";
    s->update_notice();
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, "Could not save the game"}));
    EXPECT_FALSE(s->play.play_session.pending_notice);
    EXPECT_EQ(s->notice_shown_at, *clock.at);

    s->notice_update_cancelled();
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Update cancelled."}));
}

rm::RomEntry game(std::string id, std::string title) {
    rm::RomEntry e;
    e.id = std::move(id);
    e.title = std::move(title);
    e.path = "/nowhere/" + e.id + ".nes";
    e.system = rm::System::Nes;
    return e;
}

TEST_F(AppStateTest, LaunchRequestsReplaceEachOther) {
    auto s = build();
    // An old error dialog is put in place to show that a new launch request closes it.
    s->dialogs.launch_error = LaunchErrorDialog{"Title", "Message", "Detail", ""};
    s->request_launch(game("one", "First"), true);
    EXPECT_FALSE(s->dialogs.launch_error);
    clock.advance(1s);
    // The second request replaces the first entirely: entry, resume flag and time of request. The
    // title also shows how names are displayed: "Great Quest, The - Second Journey (USA) [!]"
    // becomes "The Great Quest: Second Journey", with the article in front, a colon for the dash,
    // and the bracketed tags dropped.
    s->request_launch(game("two", "Great Quest, The - Second Journey (USA) [!]"), false);
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_EQ(s->play.pending_launch->entry.id, "two");
    EXPECT_FALSE(s->play.pending_launch->resume);
    EXPECT_FALSE(s->play.pending_launch->shown);
    EXPECT_FALSE(s->play.pending_launch->started);
    EXPECT_EQ(s->play.pending_launch->requested_at, *clock.at);
    EXPECT_EQ(s->screen.focused_id, std::optional<std::string>("two"));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Loading The Great Quest: Second Journey\u2026"}));

    s->cancel_launch();
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Launch cancelled."}));
    // The notice is changed first, so that the text checked below cannot be left over from the
    // earlier cancel.
    s->set_notice(NoticeKind::Info, "x");
    s->cancel_launch();  // nothing pending: still says so
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Launch cancelled."}));
}

TEST_F(AppStateTest, CancelReachesALaunchInFlightOnTheWorker) {
    auto s = build();
    // This worker never loads anything. It spins until the cancel flag is set and then returns an
    // error, so it is certain to be still running when the launch is cancelled.
    auto launch = core::start_emulator_worker(
        core::LaunchRequest{}, [](core::LaunchRequest, const std::atomic<bool>& cancel) -> core::LaunchResult {
            while (!cancel.load()) std::this_thread::yield();
            return make_err(core::LaunchError::message("Launch cancelled"));
        });
    ASSERT_TRUE(launch);
    s->play.play_session.launch.emplace(std::move(launch.value()));
    // Taken before the cancel, so that the flag the worker itself watches is the one read
    // afterwards.
    auto flag = s->play.play_session.launch->link.cancel;
    s->request_launch(game("one", "First"), true);
    s->cancel_launch();
    EXPECT_TRUE(flag->load());
    ASSERT_TRUE(s->play.play_session.launch);  // left for the launch step to reap
    // Cancelling closes the command side at once but leaves the launch object where it is; the
    // worker may still need a moment to notice the flag.
    EXPECT_FALSE(s->play.play_session.launch->link.commands);
    s->play.play_session.launch.reset();
}

// ---- collection writes -------------------------------------------------------------------

TEST_F(AppStateTest, AFailedWriteLastsUntilOneSucceeds) {
    auto s = build();
    // The obstacle is made after building, so the collection is writable and the failure comes
    // from the write itself, not from the read-only check.
    fs::create_directories(data / "library.json");  // nothing can be renamed over a folder
    s->commit_library();
    ASSERT_TRUE(s->library_error);
    EXPECT_TRUE(s->library_error->starts_with("Could not save library: "));
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, *s->library_error}));
    // Marks the error as dismissed by the user. A successful write has to clear this along with
    // the error, or a later failure would start out as already dismissed.
    s->dialogs.library_error_dismissed = true;

    fs::remove_all(data / "library.json");
    s->set_notice(NoticeKind::Info, "other");
    s->commit_library();
    EXPECT_FALSE(s->library_error);
    EXPECT_FALSE(s->dialogs.library_error_dismissed);
    // Success is silent: the commit removes its own error but leaves an unrelated notice alone.
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "other"}));
    EXPECT_TRUE(fs::is_regular_file(data / "library.json"));
}

// ---- import results ----------------------------------------------------------------------

TEST_F(AppStateTest, ImportResultTexts) {
    struct Case {
        rm::ImportTally tally;
        Notice want;
    };
    auto tally = [](uint64_t g, uint64_t b, uint64_t r, uint64_t d, uint64_t f, std::optional<std::string> m,
                    bool cancelled) {
        rm::ImportTally t;
        t.games = g, t.bios_files = b, t.restored = r, t.duplicates = d, t.failures = f;
        t.last_message = std::move(m);
        // Without this flag show_import_result() does nothing, as the check after the loop shows.
        t.running = true;
        t.cancelled = cancelled;
        return t;
    };
    // Success needs at least one import and no failure. Imports with failures give an Info that
    // ends with the failure, or with "Some files failed" when there is no message. Duplicates
    // alone are an Info; a failure or nothing at all, without any import, is an Error, and the
    // failure's message then stands alone. A cancelled run is an Info that still names what was
    // imported. A single ROM is written without its number unless it is listed beside BIOS files.
    const std::vector<Case> cases = {
        {tally(2, 0, 0, 1, 0, {}, false), {NoticeKind::Success, "Imported 2 ROMs \u00b7 skipped 1 duplicate"}},
        {tally(1, 0, 0, 0, 0, {}, false), {NoticeKind::Success, "Imported ROM"}},
        {tally(0, 0, 0, 3, 0, {}, false), {NoticeKind::Info, "Skipped 3 duplicates"}},
        {tally(0, 0, 0, 1, 0, {}, false), {NoticeKind::Info, "Skipped 1 duplicate"}},
        {tally(0, 0, 0, 0, 0, {}, false), {NoticeKind::Error, "No files imported"}},
        {tally(0, 0, 0, 2, 1, "bad.zip is damaged", false), {NoticeKind::Error, "bad.zip is damaged"}},
        {tally(1, 1, 0, 2, 1, {}, false),
         {NoticeKind::Info, "Imported 1 ROM, 1 BIOS file \u00b7 skipped 2 duplicates \u00b7 Some files failed"}},
        {tally(3, 0, 0, 0, 2, "x failed", false), {NoticeKind::Info, "Imported 3 ROMs \u00b7 x failed"}},
        {tally(1, 0, 0, 0, 0, {}, true), {NoticeKind::Info, "Import cancelled. Imported ROM before that."}},
        {tally(0, 0, 0, 4, 0, {}, true), {NoticeKind::Info, "Import cancelled."}},
    };
    auto s = build();
    for (const Case& c : cases) {
        s->imports.import_tally = c.tally;
        s->show_import_result();
        EXPECT_EQ(s->notice, c.want);
        // Showing the result also empties the tally; otherwise the next case, or the next import,
        // would add to old counts.
        EXPECT_EQ(s->imports.import_tally, rm::ImportTally{});
    }
    s->set_notice(NoticeKind::Info, "kept");
    s->show_import_result();  // not running: nothing
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "kept"}));

    // An unsaved collection outweighs the import. Two games were counted, but the notice repeats
    // the save error, because the imported games are not in the file on disk.
    s->library_error = "Could not save library: disk full";
    s->imports.import_tally = tally(2, 0, 0, 0, 0, {}, false);
    s->show_import_result();
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, "Could not save library: disk full"}));
    EXPECT_EQ(s->imports.import_tally, rm::ImportTally{});
}

// ---- the import queue --------------------------------------------------------------------

// Workers whose outcome the test gives per batch, keyed by the batch's first path.
struct FakeImports {
    // The three members are shared pointers because starter() captures a copy of the struct.
    // Through them the copy and the test see the same data, so outcomes and refusals can still be
    // changed after the starter was handed over.
    std::shared_ptr<std::map<std::string, rm::ImportOutcome>> outcomes =
        std::make_shared<std::map<std::string, rm::ImportOutcome>>();
    // One entry per attempt to start a worker. An entry without a value stands for a batch from
    // the import folder, which has no list of paths.
    std::shared_ptr<std::vector<std::optional<std::vector<fs::path>>>> jobs =
        std::make_shared<std::vector<std::optional<std::vector<fs::path>>>>();
    std::shared_ptr<std::optional<std::string>> refuse = std::make_shared<std::optional<std::string>>();

    ImportStarter starter() const {
        return [*this](rm::ImportJob job) -> Result<rm::ImportWorker, std::string> {
            // Recorded before the refusal is looked at, so a refused start counts as an attempt
            // too.
            jobs->push_back(job.request);
            if (*refuse) return make_err(**refuse);
            // Only the first path counts as the key. front() needs a list with something in it,
            // which holds because queueing drops an empty list.
            const std::string key = job.request ? job.request->front().string() : "";
            auto found = outcomes->find(key);
            if (found == outcomes->end())
                return rm::ImportWorker::start("velmoria-import", []() -> rm::ImportOutcome {
                    // A batch without a prepared outcome ends in an exception, which gives tests a
                    // worker that stops without a result.
                    throw std::runtime_error("lost");
                });
            // Library and summary are copied out and the prepared outcome stays in the map, so the
            // same path can be imported again in one test.
            rm::ImportOutcome outcome{found->second.library, found->second.summary};
            return rm::ImportWorker::start("velmoria-import", [outcome] { return outcome; });
        };
    }
};

// Runs the queue to its end, one step per frame as the shell does.
int run_imports(AppState& s) {
    int frames = 0;
    while (s.import_running()) {
        // While the worker runs, the loop waits without polling. The frames it counts are then the
        // steps that move the queue on, and the number does not depend on how fast the worker was.
        if (s.imports.import_queue.worker && !s.imports.import_queue.worker->worker.finished()) {
            std::this_thread::yield();
            continue;
        }
        s.poll_import_queue();
        ++frames;
    }
    return frames;
}

TEST_F(AppStateTest, QueueingNeedsPathsAndTheLegalNotice) {
    auto s = build();
    s->queue_import_paths({"/a.nes"});
    EXPECT_TRUE(s->imports.import_queue.requests.empty());
    EXPECT_FALSE(s->imports.import_tally.running);
    s->legal_acknowledged = true;
    s->queue_import_paths({});
    EXPECT_TRUE(s->imports.import_queue.requests.empty());
    EXPECT_FALSE(s->imports.import_tally.running);
    // The two earlier calls are dropped, not kept for later: one came before the legal notice, the
    // other had no paths. Paths given in one call form one batch, which the worker receives
    // together.
    s->queue_import_paths({"/a.nes", "/b.nes"});
    ASSERT_EQ(s->imports.import_queue.requests.size(), 1u);
    EXPECT_EQ(s->imports.import_queue.requests.front(), (std::vector<fs::path>{"/a.nes", "/b.nes"}));
    EXPECT_TRUE(s->imports.import_tally.running);
}

// Games copied into a collection that cannot be written would never be listed: every way
// in refuses while it is read-only, saying so.
TEST_F(AppStateTest, AReadOnlyCollectionRefusesImports) {
    accept_legal_notice();
    write_file(root / "src" / "a.nes", "x");
    fs::create_directories(data / "library.json");
    auto s = build();
    ASSERT_FALSE(s->library_writable);
    FakeImports fake;
    s->start_import = fake.starter();
    // The four entrances: start-up arguments, dropped files, picked paths and the import folder.
    // Each starts from the same harmless notice, so the refusal text must come from the call just
    // made.
    const std::vector<std::function<void()>> ways = {
        [&] {
            s->imports.startup_imports = {root / "src" / "a.nes"};
            s->run_startup_requests();
        },
        [&] { s->queue_dropped_paths({root / "src" / "a.nes"}); },
        [&] { s->queue_import_paths({root / "src" / "a.nes"}); },
        [&] { s->queue_import_folder(); },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(i);
        s->set_notice(NoticeKind::Info, "before");
        ways[i]();
        EXPECT_TRUE(s->imports.import_queue.idle());
        EXPECT_FALSE(s->imports.import_tally.running);
        EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, std::string(rm::IMPORT_READ_ONLY_TEXT)}));
        // If a batch did get into the queue, it would be run here and appear in fake.jobs, which
        // has to be empty after the loop.
        run_imports(*s);
    }
    EXPECT_TRUE(fake.jobs->empty());
    EXPECT_FALSE(fs::exists(data / "roms"));
    EXPECT_FALSE(s->library_error);

    // A BIOS file in the import folder waits there too.
    write_file(data / "import" / "scph5501.bin", std::string(512 * 1024, '\x01'));
    s->set_notice(NoticeKind::Info, "before");
    // Makes the scan due. It does run and returns true, but it installs nothing and, unlike the
    // four requests above, leaves the notice alone, since the user asked for nothing.
    clock.advance(INBOX_SCAN_INTERVAL);
    EXPECT_TRUE(s->scan_import_folder());
    EXPECT_TRUE(fs::exists(data / "import" / "scph5501.bin"));
    EXPECT_FALSE(fs::exists(root / "bios" / "scph5501.bin"));
    EXPECT_TRUE(s->library.bios_files.empty());
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "before"}));
    EXPECT_FALSE(s->library_error);
}

// A library that reads well in a collection this user cannot write (the data folder, its
// game folder or library.json read-only by their modes) takes no import: nothing is copied
// in that could not be listed. Decided again when a queued import starts.
TEST_F(AppStateTest, ACollectionReadOnlyByItsPermissionsRefusesImportsBeforeAnyCopy) {
    struct Case {
        const char* what;
        mode_t data_mode;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        {"data folder 555", 0555, [] {}},
        {"library.json 444", 0755, [&] { ::chmod((data / "library.json").c_str(), 0444); }},
        {"roms 555", 0755, [&] { ::chmod((data / "roms").c_str(), 0555); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data);
        fs::create_directories(data / "roms");
        write_file(data / "library.json", library_with({}));
        // A well-formed iNES image: 6 bytes plus 10 zeros make the 16-byte header, whose two
        // counts of 1 match the 16384-byte program bank and the 8192-byte graphics bank. The
        // refusal can thus not be put down to the game.
        write_file(root / "src" / "a.nes", "NES\x1a\x01\x01" + std::string(10, '\0') + std::string(16384 + 8192, 'a'));
        accept_legal_notice();
        // Runs after the files are in place, because the modes it sets would get in the way of
        // writing them.
        c.prepare();
        const fs::path game = root / "src" / "a.nes";
        const bool held = build_unprivileged(c.data_mode, [&](Checks& check, std::unique_ptr<AppState> s) {
            // The flag from loading is still true here: the library was read without trouble. The
            // refusal below therefore comes from a separate test of the permissions when the
            // import is queued.
            check.expect(s->library_writable, "the library itself was read");
            s->queue_import_paths({game});
            check.expect(s->imports.import_queue.idle(), "nothing queued");
            check.expect_eq(s->notice, std::optional<Notice>(Notice{NoticeKind::Error, std::string(rm::IMPORT_READ_ONLY_TEXT)}));
        });
        EXPECT_TRUE(held);
        EXPECT_TRUE(fs::is_empty(data / "roms"));
        EXPECT_EQ(read_file(data / "library.json"), library_with({}));
        ::chmod((data / "library.json").c_str(), 0644);
        ::chmod((data / "roms").c_str(), 0755);
    }
    // Queued while it could be written, refused when it starts.
    fs::remove_all(data);
    fs::create_directories(data);
    write_file(data / "library.json", library_with({}));
    accept_legal_notice();
    const fs::path game = root / "src" / "a.nes";
    const fs::path data_folder = data;
    const bool held = build_unprivileged(0755, [&](Checks& check, std::unique_ptr<AppState> s) {
        s->queue_import_paths({game});
        check.expect(!s->imports.import_queue.idle(), "queued");
        ::chmod(data_folder.c_str(), 0555);
        // The folder was closed between queueing and starting. The first step has to check again
        // and end the batch with the same text, or games would be copied in without a library to
        // list them.
        run_imports(*s);
        ::chmod(data_folder.c_str(), 0755);
        check.expect_eq(s->notice, std::optional<Notice>(Notice{NoticeKind::Error, std::string(rm::IMPORT_READ_ONLY_TEXT)}));
    });
    EXPECT_TRUE(held);
    // Neither the game folder nor the staging folder was made, so the refusal came before the
    // import prepared anything on disk.
    EXPECT_FALSE(fs::exists(data / "roms"));
    EXPECT_FALSE(fs::exists(data / "imports"));
}

// The start-up Error about the collection is not swept away by the result of an import:
// while it shows, the result follows it.
TEST_F(AppStateTest, AnImportResultFollowsTheStartUpErrorItWouldHide) {
    accept_legal_notice();
    write_file(root / "src" / "a.nes", "x");
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only);
        fs::remove_all(data);
        // Both rounds begin with an Error from the start. The unreadable library makes the
        // collection read-only, so the import is refused; the damaged one is set aside, so the
        // import goes through and its good news is what has to follow the error.
        if (read_only)
            fs::create_directories(data / "library.json");
        else
            write_file(data / "library.json", "{ not json");
        accept_legal_notice();
        auto s = build();
        ASSERT_TRUE(s->notice);
        ASSERT_EQ(s->notice->kind, NoticeKind::Error);
        const std::string startup = s->notice->text;
        FakeImports fake;
        rm::ImportOutcome outcome;
        outcome.library.roms.push_back(game("new", "New"));
        outcome.summary.games = 1;
        (*fake.outcomes)[(root / "src" / "a.nes").string()] = std::move(outcome);
        s->start_import = fake.starter();
        s->imports.startup_imports = {root / "src" / "a.nes"};
        s->run_startup_requests();
        run_imports(*s);
        const std::string result = read_only ? std::string(rm::IMPORT_READ_ONLY_TEXT) : "Imported ROM";
        // The result is appended after a space and the notice stays an Error, even when the import
        // succeeded. As an Error it also outlasts the normal lifetime checked next.
        EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, startup + " " + result}));
        clock.advance(NOTICE_LIFETIME + 1s);
        s->update_notice();
        EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, startup + " " + result}));
        // Once the error was dismissed, a result stands alone again.
        s->notice.reset();
        if (!read_only) {
            // The same path again, answered with the same prepared outcome. With no start-up error
            // showing, the text is the plain result and its kind is Success.
            s->queue_import_paths({root / "src" / "a.nes"});
            run_imports(*s);
            EXPECT_EQ(s->notice, (Notice{NoticeKind::Success, "Imported ROM"}));
        }
    }
}

// The disk as the import sees it before each copy: room for one game, then none.
int free_space_queries = 0;
// The counter is raised before the comparison: the first query reports 2^40 bytes, the second and
// later ones 0. The count lives outside the function, so it has to be set to 0 before each use.
std::optional<uint64_t> room_for_one_copy(const fs::path&) {
    return ++free_space_queries <= 1 ? std::optional<uint64_t>(uint64_t{1} << 40) : std::optional<uint64_t>(0);
}

// An import the disk stopped is written and its stop is the notice's reason.
TEST_F(AppStateTest, AFullDiskStopReachesTheNotice) {
    accept_legal_notice();
    std::vector<fs::path> games;
    for (int i = 0; i < 3; ++i) {
        games.push_back(root / "src" / ("g" + std::to_string(i) + ".nes"));
        // Each file is filled with another letter, so the three games differ in content and none
        // can be skipped as a duplicate of another.
        std::string rom = "NES\x1a\x01\x01" + std::string(10, '\0') + std::string(16384 + 8192, char('a' + i));
        write_file(games.back(), rom);
    }
    auto s = build();
    free_space_queries = 0;
    // The hook is global to the process. It is taken out again before the checks, so that a
    // failing one cannot leave other tests with a full disk.
    rm::set_free_space_hook(room_for_one_copy);
    s->queue_import_paths(games);
    run_imports(*s);
    rm::set_free_space_hook(nullptr);
    // Why the import stopped leads; the disk is not full, its last bytes are kept for library.json.
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, std::string(rm::DISK_NEARLY_FULL_STOP) +
                                                       "0 B left, kept for saving the library. Imported ROM"}));
    EXPECT_FALSE(s->library_error);
    // Read back from disk: the one game copied before the stop was saved, and the other two are
    // not listed.
    auto saved = rm::load_library(data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->roms.size(), 1u);
}

TEST_F(AppStateTest, TwoBatchesGiveOneMergedNotice) {
    accept_legal_notice();
    auto s = build();
    s->library.roms.push_back(game("old", "Old Title"));
    FakeImports fake;
    {
        rm::ImportOutcome first;
        // The worker's result starts from the collection as it was when the batch began. Its
        // title, path and hash then differ from what the application holds, which sets up the
        // merge checked at the end.
        first.library = s->library;
        first.library.roms.update(0, [&](RomEntry& e) {
            e.title = "Worker Title";
            e.path = data / "roms" / "old.nes";
            e.content_hash = std::string(64, 'a');
        });
        first.library.roms.push_back(game("new1", "New One"));
        first.summary.games = 1;
        first.summary.duplicates = 1;
        (*fake.outcomes)["/one"] = std::move(first);
        rm::ImportOutcome second;
        // This library lists neither the old game nor the first batch's. The collection still ends
        // with three games, so a result is merged in and never replaces what is there.
        second.library.roms.push_back(game("new2", "New Two"));
        second.summary.games = 1;
        (*fake.outcomes)["/two"] = std::move(second);
    }
    s->start_import = fake.starter();
    s->queue_import_paths({"/one"});
    s->queue_import_paths({"/two"});
    // The user edits the game while the first batch runs.
    s->poll_import_queue();
    // Changed after the first batch started, so the worker's copy is out of date. In the merge the
    // user's title wins, while path and content hash come from the worker.
    s->library.roms.update(0, [](RomEntry& e) { e.title = "User Title"; });
    s->set_notice(NoticeKind::Info, "busy");
    EXPECT_EQ(run_imports(*s), 3);  // finish one; start two; finish two
    EXPECT_EQ(fake.jobs->size(), 2u);
    // The counts of both batches are added up, 1 + 1 games and 1 duplicate, and shown once when
    // the queue is empty. The "busy" notice is replaced only then.
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Success, "Imported 2 ROMs \u00b7 skipped 1 duplicate"}));
    EXPECT_EQ(s->imports.import_tally, rm::ImportTally{});
    ASSERT_EQ(s->library.roms.size(), 3u);
    EXPECT_EQ(s->library.roms[0].title, "User Title");
    EXPECT_EQ(s->library.roms[0].path, data / "roms" / "old.nes");
    EXPECT_EQ(s->library.roms[0].content_hash, std::string(64, 'a'));
    EXPECT_EQ(s->library.roms[1].id, "new1");
    EXPECT_EQ(s->library.roms[2].id, "new2");
    auto saved = rm::load_library(data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->roms.size(), 3u);
}

// A batch that only met duplicates changed nothing, so nothing is written.
TEST_F(AppStateTest, ABatchOfDuplicatesOnlyWritesNothing) {
    accept_legal_notice();
    auto s = build();
    s->library.roms.push_back(game("old", "Old"));
    FakeImports fake;
    rm::ImportOutcome outcome;
    outcome.library = s->library;
    outcome.summary.duplicates = 2;
    (*fake.outcomes)["/again"] = std::move(outcome);
    s->start_import = fake.starter();
    s->queue_import_paths({"/again"});
    run_imports(*s);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Skipped 2 duplicates"}));
    // Building does not create the file, so it would exist only if the batch had been committed.
    EXPECT_FALSE(fs::exists(data / "library.json"));
    EXPECT_FALSE(s->library_error);
    EXPECT_FALSE(fs::exists(data / "library.json"));
}

TEST_F(AppStateTest, FailedBatchesAreCountedAndTheNextStillRuns) {
    accept_legal_notice();
    auto s = build();
    FakeImports fake;
    s->start_import = fake.starter();
    // A worker that ends abnormally (no outcome for this batch), then one with a failure.
    rm::ImportOutcome failing;
    failing.library.roms.push_back(game("g", "G"));
    failing.summary.games = 1;
    // Two messages in one batch: the first is shown and the rest are counted, giving "(and 1
    // more)". The notice carries this batch's message, not the one from the lost worker before it.
    failing.summary.messages = {"b.zip: damaged archive", "c.zip: damaged archive"};
    (*fake.outcomes)["/b"] = std::move(failing);
    s->queue_import_paths({"/lost"});
    s->queue_import_paths({"/b"});
    run_imports(*s);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Imported ROM \u00b7 b.zip: damaged archive (and 1 more)"}));

    *fake.refuse = "Resource temporarily unavailable";
    // No outcome is prepared for this path and none is needed, because the refusal comes before a
    // worker exists. The system's reason follows "Could not start import: ".
    s->queue_import_paths({"/c"});
    run_imports(*s);
    EXPECT_EQ(s->notice,
              (Notice{NoticeKind::Error, "Could not start import: Resource temporarily unavailable"}));

    *fake.refuse = std::nullopt;
    s->queue_import_paths({"/lost"});
    run_imports(*s);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, std::string(rm::IMPORT_WORKER_STOPPED)}));
}

TEST_F(AppStateTest, NothingImportedWithANoticeIsAFailure) {
    accept_legal_notice();
    auto s = build();
    FakeImports fake;
    s->start_import = fake.starter();
    rm::ImportOutcome outcome;
    // A notice in the summary with no games beside it counts as the failure's reason, so the
    // result is an Error with this text instead of "No files imported".
    outcome.summary.notice = "No supported games found";
    (*fake.outcomes)["/x"] = outcome;
    s->queue_import_paths({"/x"});
    run_imports(*s);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Error, "No supported games found"}));
}

TEST_F(AppStateTest, CancellingEmptiesTheQueueAndStopsTheWorker) {
    accept_legal_notice();
    auto s = build();
    s->startup_play = true;
    // A worker that runs until it is told to stop.
    s->start_import = [](rm::ImportJob job) {
        return rm::ImportWorker::start("velmoria-import", [](std::stop_token stop) {
            while (!stop.stop_requested()) std::this_thread::yield();
            rm::ImportOutcome out;
            out.summary.cancelled = true;
            // The expected notice is just "Import cancelled.", so the messages of a cancelled
            // batch must not reach the tally.
            out.summary.messages = {"not counted"};
            return out;
        });
    };
    s->queue_import_paths({"/a"});
    s->queue_import_paths({"/b"});
    // One step starts the first batch and leaves the second waiting, so the cancel has to deal
    // with both a running worker and a queued request.
    s->poll_import_queue();
    ASSERT_TRUE(s->imports.import_queue.worker);
    s->cancel_imports();
    EXPECT_TRUE(s->imports.import_queue.worker->worker.stop_requested());
    EXPECT_TRUE(s->imports.import_queue.worker->cancelling);
    EXPECT_TRUE(s->imports.import_queue.requests.empty());
    // The game that was to start after the import is given up with it; otherwise cancelling would
    // be followed by a launch.
    EXPECT_FALSE(s->startup_play);
    // The worker has only been asked to stop. The queue has to be polled until it has ended, and
    // the notice appears then.
    run_imports(*s);
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Import cancelled."}));

    // With no worker the result shows at once.
    s->queue_import_paths({"/c"});
    s->cancel_imports();
    EXPECT_TRUE(s->imports.import_queue.idle());
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Import cancelled."}));
}

TEST_F(AppStateTest, AnImportFolderBatchRecountsTheFolder) {
    accept_legal_notice();
    auto s = build();
    // Written after building, so the folder's counts are still zero and the later 1 can come only
    // from the recount.
    write_file(data / "import" / "game.nes", std::string("NES\x1a", 4) + std::string(16 * 1024, '\0'));
    EXPECT_EQ(s->imports.inbox_status.total, 0u);
    s->start_import = [](rm::ImportJob job) {
        return rm::ImportWorker::start("velmoria-import", [library = std::move(job.library)]() mutable {
            // The library comes back unchanged with an empty summary: the recount follows from the
            // batch being one of the import folder, not from anything imported.
            return rm::ImportOutcome{std::move(library), rm::ImportSummary{}};
        });
    };
    s->imports.import_tally.running = true;
    // A request without paths stands for the import folder. It is pushed directly, so the running
    // flag that queueing would set is set by hand above.
    s->imports.import_queue.requests.push_back(std::nullopt);
    clock.advance(5s);
    run_imports(*s);
    EXPECT_EQ(s->imports.inbox_status.total, 1u);
    EXPECT_EQ(s->imports.inbox_scanned_at, *clock.at);
}

// ---- start-up requests and closing ---------------------------------------------------------

TEST_F(AppStateTest, StartupRequests) {
    {
        auto s = build();
        s->imports.startup_imports = {"/a.nes"};
        s->startup_play = true;
        // A game to play is present, so the launch is held back by the legal notice alone and not
        // by an empty collection.
        s->library.roms.push_back(game("kept", "Kept"));
        s->run_startup_requests();  // before the legal notice: kept for after it
        EXPECT_EQ(s->imports.startup_imports, std::vector<fs::path>{"/a.nes"});
        EXPECT_TRUE(s->imports.import_queue.idle());
        EXPECT_TRUE(s->startup_play);
        EXPECT_FALSE(s->play.pending_launch);
    }
    accept_legal_notice();
    auto s = build();
    s->imports.startup_imports = {"/a.nes", "/b.nes"};
    s->startup_play = true;
    s->run_startup_requests();
    ASSERT_EQ(s->imports.import_queue.requests.size(), 1u);
    EXPECT_EQ(s->imports.import_queue.requests.front()->size(), 2u);
    EXPECT_TRUE(s->startup_play);  // waits for the import
    // Empties the queue without running it, so that the next call finds no import to wait for and
    // comes to the play request.
    s->imports.import_queue.requests.clear();
    rm::RomEntry first = game("first", "First");
    first.system = rm::System::MegaDrive;
    s->library.roms.push_back(std::move(first));
    // Capturing has to begin before the call whose message is checked. The Mega Drive entry shows
    // that the log uses the system's full display name.
    ui::testing::LogCapture log("velmoria::app");
    s->run_startup_requests();
    EXPECT_TRUE(log.contains("startup play: First (Mega Drive / Genesis)"));
    EXPECT_FALSE(s->startup_play);
    ASSERT_TRUE(s->play.pending_launch);
    EXPECT_EQ(s->play.pending_launch->entry.id, "first");
    EXPECT_TRUE(s->play.pending_launch->resume);
}

TEST_F(AppStateTest, ClosingIsRefusedWhileAnImportWaits) {
    accept_legal_notice();
    auto s = build();
    s->queue_import_paths({"/a"});
    // Closing while a batch waits would lose it, so the request is refused with a notice. Once the
    // queue is empty, the same call succeeds.
    EXPECT_FALSE(s->on_close_requested());
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "Finish or cancel the import before quitting."}));
    s->imports.import_queue.requests.clear();
    s->request_launch(game("g", "G"), true);
    s->play.play_viewport_size = PlayViewportSettings{900, 700};
    s->update.restart_after_update = true;
    // Agreeing to close also tidies up: the pending launch is dropped, the play window's size is
    // saved, and the wish to restart is withdrawn because no update is ready.
    EXPECT_TRUE(s->on_close_requested());  // no update staged: nothing to hand over
    EXPECT_FALSE(s->update.restart_after_update);
    EXPECT_TRUE(s->update.restart_cell.empty());
    EXPECT_FALSE(s->play.pending_launch);
    EXPECT_TRUE(read_play_viewport(s->play.viewport_file));
}

// A logout or shutdown ends the program even where a close is refused: a collection that
// cannot be written and a game whose save fails are logged, not waited for.
TEST_F(AppStateTest, TerminationEndsWhatACloseWouldRefuseAndLogsIt) {
    accept_legal_notice();
    auto s = build();
    s->library.roms.push_back(game("g", "G"));
    // Switched off by hand after a normal start, so that the commit fails and leaves an unsaved
    // change for the termination to meet.
    s->library_writable = false;
    s->commit_library();
    ASSERT_TRUE(s->library_error);
    s->play.play_session.begin_play_session(game("g", "G"), core::EmulatorHandle{});  // saving it fails
    s->play.play_window_open = true;
    s->queue_import_paths({"/a"});
    s->update.restart_after_update = true;
    // The refusal is checked first, so the same state is seen by both paths: an ordinary close
    // stops here, while termination goes on, drops the queued import and logs the two things it
    // could not save.
    EXPECT_FALSE(s->on_close_requested());

    ui::testing::LogCapture log("velmoria::app");
    s->on_terminate();
    EXPECT_TRUE(s->imports.import_queue.idle());
    EXPECT_FALSE(s->update.restart_after_update);
    EXPECT_TRUE(s->update.restart_cell.empty());
    EXPECT_TRUE(log.contains("ending without the game's latest saves: "));
    EXPECT_TRUE(log.contains("ending without saving the collection: Could not save library: "));
}

}  // namespace

namespace {

TEST_F(AppStateTest, FilePickerAnswersAreQueued) {
    accept_legal_notice();
    auto s = build();
    EXPECT_EQ(s->poll_file_dialog(), std::nullopt);
    {
        auto [tx, rx] = make_channel<TaskResult<PickedPaths>>();
        s->imports.file_dialog.emplace(std::move(rx));
        // While the picker is open, the return value asks for another look after a fixed interval;
        // without one an answer could go unnoticed until the next input.
        EXPECT_EQ(s->poll_file_dialog(), FILE_DIALOG_REPAINT);  // not answered yet
        tx.send(PickedPaths{"/picked.nes"});
        EXPECT_EQ(s->poll_file_dialog(), std::nullopt);
        EXPECT_FALSE(s->imports.file_dialog);
        ASSERT_EQ(s->imports.import_queue.requests.size(), 1u);
        EXPECT_EQ(s->imports.import_queue.requests.front(), PickedPaths{"/picked.nes"});
    }
    {
        auto [tx, rx] = make_channel<TaskResult<PickedPaths>>();
        s->imports.file_dialog.emplace(std::move(rx));
        tx.send(PickedPaths{});  // cancelled: nothing is queued
        s->poll_file_dialog();
        EXPECT_FALSE(s->imports.file_dialog);
        // The one request is from the block above, so an empty answer closes the dialog and adds
        // nothing.
        EXPECT_EQ(s->imports.import_queue.requests.size(), 1u);
    }
    {
        auto [tx, rx] = make_channel<TaskResult<PickedPaths>>();
        s->imports.file_dialog.emplace(std::move(rx));
        { auto gone = std::move(tx); }  // the picker thread ended without an answer
        // With the sender gone no answer can come any more. The dialog has to be dropped, or it
        // would be polled without end and count as still open.
        EXPECT_EQ(s->poll_file_dialog(), std::nullopt);
        EXPECT_FALSE(s->imports.file_dialog);
    }
}

}  // namespace

namespace {

TEST_F(AppStateTest, CoreInstallResultsBecomeNotices) {
    auto s = build();
    EXPECT_EQ(s->poll_core_install(), std::nullopt);
    const auto failed = cores::InstallError::download("timed out");
    struct Case {
        std::optional<cores::InstallOutcome> outcome;  // none: the thread went without a word
        Notice want;
    };
    std::vector<Case> cases;
    // The installed file's name and the display name given to the task below differ, so the log
    // checks at the end can tell which of the two was written.
    const fs::path installed = root / "cores" / "mednafen_psx_hw_libretro.so";
    cases.push_back({cores::InstallOutcome(installed), {NoticeKind::Success, "PlayStation support installed."}});
    cases.push_back({cores::InstallOutcome(make_err(cores::InstallError::cancelled())),
                     {NoticeKind::Info, "PlayStation install cancelled."}});
    cases.push_back({cores::InstallOutcome(make_err(failed)),
                     {NoticeKind::Error,
                      "Could not install PlayStation support: " + cores::fmt_install_error(failed) + "."}});
    cases.push_back({std::nullopt,
                     {NoticeKind::Error,
                      "Could not install PlayStation support: " +
                          cores::fmt_install_error(cores::InstallError::folder_error(
                              io_error(IoErrorKind::Other, "install thread stopped"))) +
                          "."}});
    ui::testing::LogCapture log("velmoria::app");
    for (Case& c : cases) {
        auto [tx, rx] = make_channel<TaskResult<cores::InstallOutcome>>();
        s->update.core_install.emplace(cores::CoreInstallTask{cores::CoreInstallThread(std::move(rx)), "Beetle PSX",
                                                       std::make_shared<std::atomic<uint64_t>>(0), 100,
                                                       rm::System::PlayStation});
        // With no result yet, the task stays and a repaint is asked for after an interval. Once it
        // has ended, the delay is zero, so the notice appears at once.
        EXPECT_EQ(s->poll_core_install(), CORE_INSTALL_REPAINT);  // nothing yet
        EXPECT_TRUE(s->update.core_install);
        if (c.outcome) {
            tx.send(std::move(*c.outcome));
        } else {
            // Moving the sender into a local destroys it at the end of this block. The channel
            // closes without a result, and the poll has to make an error of its own: "install
            // thread stopped".
            auto gone = std::move(tx);
        }
        EXPECT_EQ(s->poll_core_install(), std::chrono::milliseconds(0));
        EXPECT_FALSE(s->update.core_install);
        EXPECT_EQ(s->notice, c.want);
    }
    // The log names the file that was installed, not the core's display name.
    EXPECT_TRUE(log.contains("installed " + installed.string()));
    EXPECT_FALSE(log.contains("installed Beetle PSX"));
}

}  // namespace

namespace {

TEST_F(AppStateTest, DroppedPathsAreIgnoredWhileARemoveAllConfirmationIsOpen) {
    accept_legal_notice();
    auto s = build();
    s->dialogs.clear_request = ClearScope::Games;
    s->queue_dropped_paths({"/a.nes"});
    EXPECT_TRUE(s->imports.import_queue.idle());
    s->dialogs.clear_request = ClearScope::None;
    // The empty path among the dropped ones is left out, and the other two stay together as one
    // batch in their order.
    s->queue_dropped_paths({"/a.nes", "", "/b.nes"});
    ASSERT_EQ(s->imports.import_queue.requests.size(), 1u);
    EXPECT_EQ(s->imports.import_queue.requests.front(), (std::vector<fs::path>{"/a.nes", "/b.nes"}));
}

TEST_F(AppStateTest, ImportFolderScanEveryFiveSecondsImportsBiosAtOnce) {
    accept_legal_notice();
    auto s = build();
    write_file(data / "import" / "scph5501.bin", std::string(512 * 1024, '\x01'));
    write_file(data / "import" / "game.nes", std::string("NES\x1a", 4) + std::string(16 * 1024, '\0'));
    // The interval counts from the moment of building. At 4999 ms nothing is scanned; the next
    // millisecond completes the five seconds, and the limit itself counts as due.
    clock.advance(4999ms);
    EXPECT_FALSE(s->scan_import_folder());  // not yet
    EXPECT_EQ(s->imports.inbox_status.total, 0u);
    clock.advance(1ms);
    EXPECT_TRUE(s->scan_import_folder());
    EXPECT_EQ(s->notice, (Notice{NoticeKind::Info, "BIOS installed."}));
    EXPECT_TRUE(fs::exists(root / "bios" / "scph5501.bin"));
    // The BIOS file is in two places afterwards: installed in the BIOS folder and kept under done,
    // where the next scan does not count it again.
    EXPECT_TRUE(fs::exists(data / "import" / "done" / "scph5501.bin"));
    EXPECT_TRUE(fs::exists(data / "import" / "game.nes"));  // games wait for the user
    EXPECT_EQ(s->imports.inbox_status.new_games, 1u);
    EXPECT_EQ(s->imports.inbox_status.bios_files, 0u);
    EXPECT_EQ(s->library.bios_files.size(), 1u);
    // Read from disk: a BIOS found by the scan is saved straight away, without a further commit by
    // the caller.
    EXPECT_EQ(rm::load_library(data).value().bios_files.size(), 1u);

    // No scan while an import waits, nor after the clock went back.
    clock.advance(10s);
    s->queue_import_paths({"/x"});
    EXPECT_FALSE(s->scan_import_folder());
    s->imports.import_queue.requests.clear();
    // Puts the last scan one second into the future, as if the clock had been set back. The
    // elapsed time must not wrap round to a huge value and set off a scan.
    s->imports.inbox_scanned_at = *clock.at + 1s;
    EXPECT_FALSE(s->scan_import_folder());
}

}  // namespace

namespace {

TEST_F(AppStateTest, NoUpdateCheckBeforeTheLegalNotice) {
    AppSettings settings;
    settings.automatic_updates = true;
    write_file(data / "settings.json", settings_json_text(settings));
    auto s = build();
    ASSERT_TRUE(s->update.update_state.automatic);
    // The first check was due at the moment of building, so after this second it is overdue. Only
    // the open legal notice can be holding it back.
    clock.advance(1s);
    EXPECT_EQ(s->poll_updates(), std::nullopt);
    EXPECT_EQ(updates::phase_kind(s->update.update_state.phase), updates::UpdatePhaseKind::Idle);
    // Accepted, with automatic checks off: still nothing starts.
    s->legal_acknowledged = true;
    s->update.update_state.automatic = false;
    EXPECT_EQ(s->poll_updates(), std::nullopt);
    EXPECT_EQ(updates::phase_kind(s->update.update_state.phase), updates::UpdatePhaseKind::Idle);
}

}  // namespace

// The notice names the folder in text even when its name is not UTF-8.
TEST(FolderNotShown, TheNoticeNamesTheFolderInText) {
    // The lone byte E9 is not valid UTF-8 and is replaced by U+FFFD, so the message can still be
    // shown. The second name holds the same letter properly encoded and passes through unchanged.
    EXPECT_EQ(app::folder_not_shown_text("/games/caf\xE9"),
              "Could not start the file manager. The folder is /games/caf\uFFFD");
    EXPECT_EQ(app::folder_not_shown_text("/games/Pok\u00E9mon"),
              "Could not start the file manager. The folder is /games/Pok\u00E9mon");
}
