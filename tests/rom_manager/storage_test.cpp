/*
 * Exercises the storage side of the ROM manager on real files in temporary folders: copying games
 * with their companion files, cleaning up after cancelled or killed runs, judging which paths may
 * be used, and fingerprinting content. Most tests build a small source tree and a data folder, run
 * one operation, then compare the listing of what is on disk with an exact list, so leftovers fail
 * as surely as missing files. Cancellation in the middle of a copy goes through a process-wide
 * chunk hook and two globals, which a scope object sets and whose hook it removes again. The sweep
 * tests plant leftovers by hand and depend on the order of marker, notes and sweep calls.
 */
#include "rom_manager/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include "paths.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>

using namespace velmoria;
using namespace velmoria::rom_manager;
using velmoria::test_support::TempDir;
using velmoria::test_support::read_file;
using velmoria::test_support::write_file;

namespace {

const std::atomic<bool> never{false};
std::atomic<bool> hook_cancel{false};
std::string hook_file;  // the target whose first chunk sets the flag

// Installed as a plain function that can hold no state of its own, hence the globals. Other
// targets leave the flag alone, so a test chooses which file of a set is cut short.
int cancel_after_first_chunk(const fs::path& target, uint64_t) {
    if (target.filename() == hook_file) hook_cancel = true;
    return 0;
}

// Name and flag are set before the hook goes in, so a flag left set by an earlier test cannot
// cancel this one. The destructor takes the hook out even when an ASSERT leaves the test early.
struct HookScope {
    explicit HookScope(std::string file) {
        hook_file = std::move(file);
        hook_cancel = false;
        set_copy_chunk_hook(cancel_after_first_chunk);
    }
    ~HookScope() { set_copy_chunk_hook(nullptr); }
};

std::string bytes_of(size_t size, char seed) {
    std::string s(size, '\0');
    // The i * 31 part repeats every 256 bytes; the i >> 10 part shifts it by one per KiB, so that
    // swapped or repeated blocks are noticed. Byte 0 is seed, byte 1 is seed + 31, and byte 1024
    // is seed + 1, because 1024 * 31 is a multiple of 256.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 31 + (i >> 10));
    return s;
}

// A two-track CUE set; the first track is 3 MiB.
fs::path make_two_track_set(const fs::path& folder) {
    write_file(folder / "Game (Track 1).bin", bytes_of(3 * 1024 * 1024, 1));
    write_file(folder / "Game (Track 2).bin", bytes_of(4096, 2));
    write_file(folder / "Game.cue",
               "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
               "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    return folder / "Game.cue";
}

// Lists folders as well as files, relative to root. Sorting is needed because directory iteration
// has no fixed order.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing root gives the end iterator instead of throwing, so an empty
    // result means either an empty folder or none at all. Links to folders are listed but not
    // entered.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(GameStorage, CancelDuringANewSetLeavesNothing) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path cue = make_two_track_set(dir / "src");
    HookScope hook("Game (Track 1).bin");
    // The same flag is passed in here and set by the hook, so the copy sees the cancel while it is
    // running.
    auto r = ingest_game_file(cue, data, "abc", hook_cancel);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is_cancelled());
    // The folder was made for this ingest, so it must go as a whole, unlike one that was there
    // before.
    EXPECT_FALSE(fs::exists(data / "roms/abc"));
    // Searches the whole temporary folder, source side included, for a temporary name left
    // anywhere.
    for (const std::string& f : files_below(dir.path())) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

TEST(GameStorage, ANameAtTheFileSystemLimitIsStored) {
    TempDir dir;
    const fs::path data = dir / "data";
    // 251 + 4 gives 255 bytes, the longest name common Linux file systems take. A temporary name
    // built by adding a suffix to it would not fit.
    const std::string name = std::string(251, 'g') + ".nes";
    write_file(dir / "src" / name, bytes_of(70000, 3));
    auto r = ingest_game_file(dir / "src" / name, data, "abc", never);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, data / "roms/abc" / name);
    EXPECT_EQ(read_file(*r), bytes_of(70000, 3));
    EXPECT_EQ(files_below(data / "roms/abc"), std::vector<std::string>{name});
}

TEST(GameStorage, TheStartUpSweepRemovesOnlyWhatTheProgramLeft) {
    TempDir dir;
    const fs::path data = dir / "data";
    test_support::ScopedEnv data_env("VELMORIA_DATA_DIR", data.c_str());
    // Both forms of temporary name appear, at the top and in subfolders, and a ".partial" import
    // folder that goes with its contents.
    const std::vector<std::string> gone = {
        "library.json.4242-123456789-0.tmp",
        ".velmoria-0123456789abcdef.tmp",
        "roms/abc/Game.nes.17-5-3.tmp",
        "roms/abc/.velmoria-fedcba9876543210.tmp",
        "imports/Game-1234abcd.partial/Game.nes",
        "states/abc/.velmoria-00000000000000aa.tmp",
    };
    // Near misses: "notes.tmp" lacks the number part, "Other.partial.txt" only contains
    // ".partial", and "mine.1-2-3.tmp" has a matching name but lies in "import", not "imports".
    const std::vector<std::string> kept = {
        "library.json", "notes.tmp", "roms/abc/Game.nes", "imports/Game-1234abcd/Game.nes",
        "imports/Other.partial.txt", "import/mine.1-2-3.tmp",  // the user's import folder
    };
    for (const std::string& f : gone) write_file(data / f, "x");
    for (const std::string& f : kept) write_file(data / f, "x");
    write_file(dir / "outside" / ".velmoria-0123456789abcdef.tmp", "x");
    // The file behind the link has a name the sweep would remove, so its survival shows that the
    // link was not followed.
    fs::create_directory_symlink(dir / "outside", data / "roms" / "link");
    sweep_data_folder(data, nullptr);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files;
    // fs::relative resolves links, so "roms/link" comes back as "../outside", which is a folder
    // and is filtered out here. That is why the link is checked by itself below.
    for (const std::string& f : files_below(data))
        if (!fs::is_directory(fs::symlink_status(data / f))) files.push_back(f);
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(fs::is_symlink(data / "roms" / "link"));
    EXPECT_TRUE(fs::exists(dir / "outside" / ".velmoria-0123456789abcdef.tmp"));
}

// After a run that ended cleanly nothing it wrote can be half done, so the start looks only
// where other leftovers lie; the start after a killed run walks everything.
TEST(GameStorage, AfterACleanEndTheSweepWalksNothing) {
    TempDir dir;
    const fs::path data = dir / "data";
    test_support::ScopedEnv data_env("VELMORIA_DATA_DIR", data.c_str());
    write_file(data / "library.json.4242-123456789-0.tmp", "x");
    write_file(data / "imports" / "Game-1234abcd.partial" / "Game.nes", "x");
    write_file(data / "imports" / "Game-1234abcd" / "Game.nes", "x");
    // This file tells the two kinds of start apart: the first sweep passes it by, the second one,
    // without a marker, finds it.
    write_file(data / "roms" / "abc" / ".velmoria-fedcba9876543210.tmp", "x");
    ASSERT_TRUE(mark_clean_end(data));
    ASSERT_TRUE(fs::exists(data / CLEAN_END_MARKER));
    sweep_data_folder(data, nullptr);
    EXPECT_EQ(files_below(data), (std::vector<std::string>{"imports", "imports/Game-1234abcd",
                                                           "imports/Game-1234abcd/Game.nes", "roms", "roms/abc",
                                                           "roms/abc/.velmoria-fedcba9876543210.tmp"}));
    // The marker is gone with the start: this run may be killed too.
    sweep_data_folder(data, nullptr);
    // Only the temporary file goes; the folder that held it stays, though now empty.
    EXPECT_EQ(files_below(data / "roms"), std::vector<std::string>{"abc"});
}

// Thousands of notes, as a killed import of a large folder leaves, against a large library.
TEST(GameStorage, ManyNotesAreJudgedAgainstTheLibrary) {
    TempDir dir;
    const fs::path data = dir / "data";
    RomList entries;
    for (int i = 0; i < 3000; ++i) {
        const std::string id = "g" + std::to_string(i);
        // The note has to come before the folder exists, since a folder already there is not
        // noted.
        ASSERT_TRUE(note_new_import_folder(data, data / "roms" / id));
        write_file(data / "roms" / id / "disc" / "Game.cue", "x");
        if (i % 3 == 0) {
            RomEntry e;
            e.id = id;
            // The listed file lies two levels below the noted folder, so a folder counts as used
            // when a game sits anywhere beneath it, not just directly inside.
            e.path = data / "roms" / id / "disc" / "Game.cue";
            entries.push_back(std::move(e));
        }
    }
    // No entry points in here, so this folder must go although it is nested one level deeper than
    // "Set-0001".
    ASSERT_TRUE(note_new_import_folder(data, data / "imports" / "Set-0001" / "inner"));
    write_file(data / "imports" / "Set-0001" / "inner" / "a.nes", "a");
    sweep_data_folder(data, &entries);
    size_t kept = 0;
    for (const auto& e : fs::directory_iterator(data / "roms")) {
        ++kept;
        // "g42" gives 42; only ids divisible by three were listed, which leaves 1000 of the 3000
        // folders.
        EXPECT_EQ(std::stoi(e.path().filename().string().substr(1)) % 3, 0) << e.path();
    }
    EXPECT_EQ(kept, 1000u);
    EXPECT_FALSE(fs::exists(data / "imports" / "Set-0001" / "inner"));
    EXPECT_FALSE(fs::exists(data / NEW_FOLDERS_JOURNAL));
}

TEST(GameStorage, NotedFoldersGoUnlessTheLibraryListsThem) {
    TempDir dir;
    const fs::path data = dir / "data";
    write_file(dir / "src" / "a.nes", "a");
    write_file(dir / "src" / "b.nes", "b");
    // Ingesting notes the new "roms" folder by itself; the sweep at the end relies on that to
    // remove "bbb".
    auto a = ingest_game_file(dir / "src" / "a.nes", data, "aaa", never);
    auto b = ingest_game_file(dir / "src" / "b.nes", data, "bbb", never);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(note_new_import_folder(data, data / "imports" / "Set-0001"));
    write_file(data / "imports" / "Set-0001" / "c.nes", "c");
    // A folder already there is never noted, so never removed.
    write_file(data / "roms" / "old" / "keep.nes", "k");
    ASSERT_TRUE(note_new_import_folder(data, data / "roms" / "old"));
    // A folder outside the data folder is refused, so a later sweep has no note that leads out of
    // it.
    EXPECT_FALSE(note_new_import_folder(data, dir / "elsewhere"));

    // A library that could not be read removes nothing; the notes wait for one that can,
    // unless no later start will read that file (it was set aside).
    const std::string notes = read_file(data / NEW_FOLDERS_JOURNAL);
    sweep_data_folder(data, nullptr);
    EXPECT_EQ(read_file(data / NEW_FOLDERS_JOURNAL), notes);
    EXPECT_TRUE(fs::exists(data / "roms" / "aaa") && fs::exists(data / "roms" / "bbb"));
    // Drop discards the notes without judging them: both game folders stay, and no later sweep can
    // remove them.
    sweep_data_folder(data, nullptr, UnjudgedNotes::Drop);
    EXPECT_FALSE(fs::exists(data / NEW_FOLDERS_JOURNAL));
    EXPECT_TRUE(fs::exists(data / "roms" / "aaa") && fs::exists(data / "roms" / "bbb"));

    // The saved text is put back so that the same notes can now be judged against a readable
    // library.
    write_file(data / NEW_FOLDERS_JOURNAL, notes);
    RomEntry listed;
    listed.id = "aaa";
    listed.path = *a;
    RomList entries;
    entries.push_back(std::move(listed));
    sweep_data_folder(data, &entries);
    // "aaa" stays because it is listed, "old" because it was not noted; "bbb" was noted but is not
    // listed, so it goes.
    EXPECT_EQ(files_below(data / "roms"), (std::vector<std::string>{"aaa", "aaa/a.nes", "old", "old/keep.nes"}));
    EXPECT_EQ(files_below(data / "imports"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(data / NEW_FOLDERS_JOURNAL));
}

// A pipe under the notes' name has no reader: noting fails at once, and no folder is made.
TEST(GameStorage, NotesThatAreAPipeRefuseTheFolder) {
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    ASSERT_EQ(::mkfifo((data / NEW_FOLDERS_JOURNAL).c_str(), 0644), 0);
    write_file(dir / "src" / "a.nes", "a");
    EXPECT_FALSE(note_new_import_folder(data, data / "roms" / "aaa"));
    // The ingest stops at the note, before it makes the folder. Otherwise a killed run could leave
    // a folder that no sweep knows about.
    EXPECT_FALSE(ingest_game_file(dir / "src" / "a.nes", data, "aaa", never));
    EXPECT_FALSE(fs::exists(data / "roms" / "aaa"));
}

TEST(GameStorage, CancelIntoAnExistingFolderKeepsCompletedFiles) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path cue = make_two_track_set(dir / "src");
    write_file(data / "roms/abc/keep.txt", "k");
    HookScope hook("Game (Track 1).bin");
    auto r = copy_game_files(cue, data / "roms/abc", hook_cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::Interrupted);
    EXPECT_EQ(r.error().message, "cancelled");
    // Track 2 was finished and stays; the interrupted track 1 and the sheet are absent, with no
    // temporary name in their place. The file that was there before is untouched.
    EXPECT_EQ(files_below(data / "roms/abc"), (std::vector<std::string>{"Game (Track 2).bin", "keep.txt"}));
}

// A single file already below "imports" is used where it lies, and the returned path is the source
// itself. A file from elsewhere is copied to "roms" under the id.
TEST(GameStorage, IngestInPlaceOrCopied) {
    TempDir dir;
    const fs::path data = dir / "data";
    write_file(data / "imports/batch/game.nes", "NES\x1a");
    EXPECT_EQ(ingest_game_file(data / "imports/batch/game.nes", data, "n1", never).value(),
              data / "imports/batch/game.nes");
    EXPECT_FALSE(fs::exists(data / "roms/n1"));

    write_file(dir / "elsewhere/game.nes", "NES\x1a");
    EXPECT_EQ(ingest_game_file(dir / "elsewhere/game.nes", data, "n2", never).value(), data / "roms/n2/game.nes");
    EXPECT_EQ(read_file(data / "roms/n2/game.nes"), "NES\x1a");

    // A sheet below "roms" is still copied, with its tracks.
    const fs::path cue = make_two_track_set(data / "roms/old");
    EXPECT_EQ(ingest_game_file(cue, data, "c1", never).value(), data / "roms/c1/Game.cue");
    EXPECT_EQ(files_below(data / "roms/c1"),
              (std::vector<std::string>{"Game (Track 1).bin", "Game (Track 2).bin", "Game.cue"}));
    // Both sides are read, so the source track must still be there: the ingest copies and does not
    // move.
    EXPECT_EQ(read_file(data / "roms/c1/Game (Track 1).bin"), read_file(cue.parent_path() / "Game (Track 1).bin"));
    // Copying a set onto itself copies nothing.
    EXPECT_EQ(copy_game_files(data / "roms/c1/Game.cue", data / "roms/c1", never).value(), data / "roms/c1/Game.cue");

    // A track with its sheet beside it comes along.
    write_file(dir / "pair/Disc.bin", "bin");
    write_file(dir / "pair/Disc.cue", "FILE \"Disc.bin\" BINARY\n");
    // The result names the file that was picked, not the sheet that came along with it.
    EXPECT_EQ(ingest_game_file(dir / "pair/Disc.bin", data, "b1", never).value(), data / "roms/b1/Disc.bin");
    EXPECT_TRUE(fs::exists(data / "roms/b1/Disc.cue"));
}

TEST(GameStorage, FileSetErrors) {
    TempDir dir;
    write_file(dir / "a/none.cue", "REM nothing\n");
    write_file(dir / "a/missing.cue", "FILE \"gone.bin\" BINARY\n");
    write_file(dir / "a/lonely.mds", "MEDIA DESCRIPTOR");
    // Each path must fail with exactly this kind and message, first when its files are gathered
    // and then when they are fingerprinted.
    struct Case {
        fs::path path;
        IoErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {dir / "a/none.cue", IoErrorKind::Other, "no tracks listed in CUE sheet"},
        {dir / "a/missing.cue", IoErrorKind::NotFound, "missing track gone.bin"},
        {dir / "a/lonely.mds", IoErrorKind::Other, "missing MDF track"},
        {"/", IoErrorKind::InvalidInput, "missing parent"},
    };
    for (const Case& c : cases) {
        auto r = game_file_set(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().kind, c.kind) << c.path;
        EXPECT_EQ(r.error().message, c.message) << c.path;
        // Fingerprinting needs the same file set, so the message must come through unchanged.
        auto f = fingerprint_game_files(c.path, nullptr, nullptr, never);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().message, c.message);
    }
    write_file(dir / "b/Image.mdf", "x");
    write_file(dir / "b/Image.mds", "y");
    // The file asked for comes first and its companion second; the comparison depends on that
    // order.
    EXPECT_EQ(game_file_set(dir / "b/Image.mdf").value(), (std::vector<fs::path>{dir / "b/Image.mdf", dir / "b/Image.mds"}));
}

TEST(GameStorage, FileSetNamesIgnoreAsciiCase) {
    TempDir dir;
    write_file(dir / "u/GAME.BIN", "bin");
    write_file(dir / "u/GAME.CUE", "FILE \"GAME.BIN\" BINARY\n");
    EXPECT_EQ(game_file_set(dir / "u/GAME.BIN").value(), (std::vector<fs::path>{dir / "u/GAME.BIN", dir / "u/GAME.CUE"}));
    write_file(dir / "m/DISC.MDF", "mdf");
    write_file(dir / "m/DISC.MDS", "mds");
    EXPECT_EQ(game_file_set(dir / "m/DISC.MDF").value(), (std::vector<fs::path>{dir / "m/DISC.MDF", dir / "m/DISC.MDS"}));

    // A sheet written on a system whose names ignore case, with a Windows separator.
    write_file(dir / "w/Track01.bin", "t1");
    write_file(dir / "w/Sub/Track02.bin", "t2");
    write_file(dir / "w/Game.cue", "FILE \"TRACK01.BIN\" BINARY\nFILE \"sub\\track02.bin\" BINARY\n");
    // The result uses the names as spelled on disk, not as the sheet writes them:
    // "sub\track02.bin" becomes "Sub/Track02.bin". The sheet comes first, then the tracks in its
    // order.
    EXPECT_EQ(game_file_set(dir / "w/Game.cue").value(),
              (std::vector<fs::path>{dir / "w/Game.cue", dir / "w/Track01.bin", dir / "w/Sub/Track02.bin"}));
    // A track in a subfolder keeps that subfolder in the copy, so the sheet's relative names still
    // lead to it.
    EXPECT_EQ(copy_game_files(dir / "w/Game.cue", dir / "out", never).value(), dir / "out/Game.cue");
    EXPECT_EQ(files_below(dir / "out"), (std::vector<std::string>{"Game.cue", "Sub", "Sub/Track02.bin", "Track01.bin"}));

    // A track linked outside the sheet's folder is refused before anything is copied.
    write_file(dir / "secret.bin", "secret");
    // The first track is valid and the second is the link, written without quotes. If files were
    // copied as the sheet is read, the first would already be in the target.
    write_file(dir / "x/Game.cue", "FILE \"Track01.bin\" BINARY\nFILE link.bin BINARY\n");
    write_file(dir / "x/Track01.bin", "t1");
    fs::create_symlink(dir / "secret.bin", dir / "x/link.bin");
    auto escaped = copy_game_files(dir / "x/Game.cue", dir / "out2", never);
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().kind, IoErrorKind::InvalidData);
    EXPECT_EQ(escaped.error().message, "invalid CUE track name");
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

TEST(GameStorage, PathSafety) {
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data / "roms");
    fs::create_directories(dir / "victim");
    fs::create_directory_symlink(dir / "victim", data / "roms/linked");
    // A plain file sits where the states folder of the id "file" would be, so that id is unsafe
    // although its folder below "roms" does not exist.
    write_file(data / "states/file", "not a folder");
    fs::create_directories(dir / "outside/imports");
    fs::create_directories(data / "imports");
    fs::create_directory_symlink(dir / "victim", data / "imports/via");
    struct Case {
        std::string id;
        fs::path path;
        std::string error;  // empty: safe
    };
    // The id is judged as well as the folders. The id "imp" appears twice with different paths:
    // only the one that runs through the linked folder "via" is refused, even though "deep" does
    // not exist.
    const Case cases[] = {
        {"a/b", data / "roms/a/b/x.nes", "unsafe game ID"},
        {"a.b", data / "roms/x.nes", "unsafe game ID"},
        {"", data / "roms/x.nes", "unsafe game ID"},
        {"..", data / "roms/x.nes", "unsafe game ID"},
        {"linked", data / "roms/linked/x.nes", "unsafe game folder"},
        {"file", data / "roms/file/x.nes", "unsafe game folder"},
        {"fine_1-A", data / "roms/fine_1-A/x.nes", ""},
        {"imp", data / "imports/via/deep/x.nes", "unsafe game folder"},
        {"imp", data / "imports/plain/x.nes", ""},
    };
    for (const Case& c : cases) {
        // The fields are filled by position, so adding or moving one in RomEntry can shift these
        // values.
        RomEntry game{c.id, "T", c.path, System::Nes, {}, {}, {}};
        auto r = check_game_folders_safe(data, game);
        EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.id << " " << c.path;
        if (!r) {
            EXPECT_EQ(r.error().kind, IoErrorKind::Other);
        }
    }
    EXPECT_FALSE(ensure_inside_root(data, dir / "outside"));
    // The text begins with the data folder, but the two ".." steps lead from "roms" out to
    // "outside", so comparing prefixes is not enough.
    EXPECT_FALSE(ensure_inside_root(data, data / "roms/../../outside"));

    // A source whose name is not UTF-8 is refused before anything is copied.
    const fs::path bad = dir / "src" / "bad\xff.nes";
    write_file(bad, "x");
    auto r = ingest_game_file(bad, data, "u1", never);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
    EXPECT_FALSE(fs::exists(data / "roms/u1"));
}

TEST(GameStorage, RemoveEmptyParentsStopsAtImports) {
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data / "imports/one/two");
    write_file(data / "imports/other/x", "x");
    // The path names a file that need not exist; the walk starts at its folder. "two" goes, which
    // empties "one", which goes too, and "imports" ends the walk although "other" is still in it.
    remove_empty_parents(data, data / "imports/one/two/game.nes");
    EXPECT_FALSE(fs::exists(data / "imports/one"));
    EXPECT_TRUE(fs::exists(data / "imports"));
    // The folder still holds x, so nothing may be removed.
    remove_empty_parents(data, data / "imports/other/x");
    EXPECT_TRUE(fs::exists(data / "imports/other/x"));
    fs::create_directories(data / "roms/id");
    remove_empty_parents(data, data / "roms/id/game.nes");
    EXPECT_FALSE(fs::exists(data / "roms/id"));
    EXPECT_TRUE(fs::exists(data / "roms"));
    fs::create_directories(data / "loose");
    remove_empty_parents(data, data / "loose/x");
    EXPECT_TRUE(fs::exists(data));
}

TEST(Fingerprints, SingleFileIsTheDigestOfItsDigest) {
    TempDir dir;
    // The size is no multiple of 512 KiB, the step in which fingerprinting reports progress, so
    // the last read is a short one.
    write_file(dir / "game.gba", bytes_of(700 * 1024 + 3, 7));
    // An outside program supplies the expected digest, so the test does not check the hashing code
    // against itself. Its output starts with 64 hex digits, followed by the file name.
    auto out = run_capture({"sha256sum", (dir / "game.gba").string()});
    ASSERT_TRUE(out);
    const std::string hex = out->out.substr(0, 64);
    std::string raw;
    // Two hex digits make one byte, so "a1" becomes 0xa1 and 64 digits become 32 raw bytes. The
    // outer digest is taken over these bytes, not over the hex text.
    for (size_t i = 0; i < 64; i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(fingerprint_game_files(dir / "game.gba", nullptr, nullptr, never).value(), sha256_hex(raw));

    write_file(dir / "empty.nes", "");
    // An empty file gets a fingerprint too, not an error.
    EXPECT_EQ(fingerprint_game_files(dir / "empty.nes", nullptr, nullptr, never).value(),
              sha256_hex(std::string("\xe3\xb0\xc4\x42\x98\xfc\x1c\x14\x9a\xfb\xf4\xc8\x99\x6f\xb9\x24"
                                     "\x27\xae\x41\xe4\x64\x9b\x93\x4c\xa4\x95\x99\x1b\x78\x52\xb8\x55",
                                     32)));
}

TEST(Fingerprints, DependOnContentOnly) {
    TempDir dir;
    make_two_track_set(dir / "a");
    // Same sheet bytes under another name, the track contents swapped between the names.
    std::string sheet = read_file(dir / "a/Game.cue");
    write_file(dir / "b/Game (Track 1).bin", read_file(dir / "a/Game (Track 2).bin"));
    write_file(dir / "b/Game (Track 2).bin", read_file(dir / "a/Game (Track 1).bin"));
    write_file(dir / "b/Renamed.cue", sheet);
    const auto a = fingerprint_game_files(dir / "a/Game.cue", nullptr, nullptr, never).value();
    const auto b = fingerprint_game_files(dir / "b/Renamed.cue", nullptr, nullptr, never).value();
    // Equal although each track name now holds the other's content and the sheet is renamed, so
    // neither names nor the order of the tracks may enter the result.
    EXPECT_EQ(a, b);
    std::string changed = read_file(dir / "b/Game (Track 2).bin");
    // Flips a single bit. The index is valid because this name now holds the 3 MiB track; the
    // other one has just 4096 bytes.
    changed[123456] ^= 1;
    write_file(dir / "b/Game (Track 2).bin", changed);
    EXPECT_NE(fingerprint_game_files(dir / "b/Renamed.cue", nullptr, nullptr, never).value(), a);
    EXPECT_EQ(a.size(), 64u);
}

TEST(Fingerprints, ProgressAndCancel) {
    TempDir dir;
    write_file(dir / "big.sfc", bytes_of(1536 * 1024, 3));
    struct Call {
        std::string name;
        uint64_t done, size;
        float fraction;
    };
    std::vector<Call> calls;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through the context argument.
    auto record = [](void* ctx, std::string_view name, uint64_t done, uint64_t size, float fraction) {
        static_cast<std::vector<Call>*>(ctx)->push_back({std::string(name), done, size, fraction});
    };
    ASSERT_TRUE(fingerprint_game_files(dir / "big.sfc", &calls, record, never));
    const uint64_t k = 1024;
    // One call before reading, one after each of the three 512 KiB steps, and a last one that
    // repeats the full size. After the first step the fraction is 512 / 1536, a third.
    ASSERT_EQ(calls.size(), 5u);
    const uint64_t done[] = {0, 512 * k, 1024 * k, 1536 * k, 1536 * k};
    const float fractions[] = {0.0f, 1.0f / 3, 2.0f / 3, 1.0f, 1.0f};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, "big.sfc");
        EXPECT_EQ(calls[i].done, done[i]) << i;
        EXPECT_EQ(calls[i].size, 1536 * k);
        EXPECT_FLOAT_EQ(calls[i].fraction, fractions[i]) << i;
    }

    calls.clear();
    write_file(dir / "empty.gb", "");
    ASSERT_TRUE(fingerprint_game_files(dir / "empty.gb", &calls, record, never));
    ASSERT_EQ(calls.size(), 2u);
    // With a size of zero the fraction must stay 0 instead of coming from a division by zero.
    EXPECT_EQ(calls[1].fraction, 0.0f);

    const std::atomic<bool> set{true};
    auto r = fingerprint_game_files(dir / "big.sfc", nullptr, nullptr, set);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::Interrupted);
    EXPECT_EQ(r.error().message, "cancelled");
}

TEST(GameStorage, CopyFileCancellable) {
    TempDir dir;
    write_file(dir / "a", bytes_of(2 * 1024 * 1024 + 5, 9));
    write_file(dir / "out/b", "old");
    ASSERT_TRUE(copy_file_cancellable(dir / "a", dir / "out/b", never));
    EXPECT_EQ(read_file(dir / "out/b"), read_file(dir / "a"));
    // The target is the source under another spelling, so the copy must recognise it and succeed.
    ASSERT_TRUE(copy_file_cancellable(dir / "a", dir / "./a", never));
    const std::atomic<bool> set{true};
    auto r = copy_file_cancellable(dir / "a", dir / "new/c", set);
    EXPECT_TRUE(!r && r.error().is_cancelled());
    // Holds whether "new" was left empty or was not made at all.
    EXPECT_EQ(files_below(dir / "new"), std::vector<std::string>{});
    auto missing = copy_file_cancellable(dir / "nope", dir / "new/d", never);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
}

// Batched copies keep their temporary names until the commit; a game that fails is
// reported whole and leaves no temporary file; an uncommitted batch removes its files.
TEST(GameStorage, CopyBatchNamesFilesOnlyAfterTheirFlush) {
    TempDir dir;
    const fs::path set = make_two_track_set(dir / "src");
    write_file(dir / "src/solo.nes", "NES\x1a solo");
    write_file(dir / "src/blocked.nes", "NES\x1a blocked");
    // A folder with content has the name the copied file needs, so the copy itself succeeds and
    // only the renaming at the commit fails.
    write_file(dir / "lib/blocked/blocked.nes/inside", "a folder where the file should go");
    {
        CopyBatch batch;
        const auto cue = copy_game_files(set, dir / "lib/set", never, &batch);
        ASSERT_TRUE(cue);
        ASSERT_TRUE(copy_game_files(dir / "src/solo.nes", dir / "lib/solo", never, &batch));
        ASSERT_TRUE(copy_game_files(dir / "src/blocked.nes", dir / "lib/blocked", never, &batch));
        EXPECT_TRUE(batch.holds(*cue));
        // The doubled slash must not matter: a waiting file is found by its path components.
        EXPECT_TRUE(batch.holds(dir / "lib//solo/solo.nes"));
        EXPECT_FALSE(fs::exists(*cue));
        EXPECT_FALSE(fs::exists(dir / "lib/solo/solo.nes"));
        EXPECT_FALSE(batch.full());

        // One game's failure does not stop the others: the set and the solo file get their names,
        // and only the blocked game is reported.
        const std::vector<CopyBatch::Failure> failures = batch.commit();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].targets, std::vector<fs::path>{dir / "lib/blocked/blocked.nes"});
        EXPECT_TRUE(batch.empty());
        EXPECT_FALSE(batch.holds(*cue));
        EXPECT_EQ(files_below(dir / "lib/set"),
                  (std::vector<std::string>{"Game (Track 1).bin", "Game (Track 2).bin", "Game.cue"}));
        EXPECT_EQ(read_file(dir / "lib/set/Game (Track 1).bin"), read_file(dir / "src/Game (Track 1).bin"));
        EXPECT_EQ(read_file(dir / "lib/solo/solo.nes"), "NES\x1a solo");
        // Just the obstacle is left, so the failed game's temporary file is gone.
        EXPECT_EQ(files_below(dir / "lib/blocked"), (std::vector<std::string>{"blocked.nes", "blocked.nes/inside"}));
    }
    {
        CopyBatch batch;
        ASSERT_TRUE(copy_game_files(dir / "src/solo.nes", dir / "later/one", never, &batch));
        // A game whose copy fails takes back its own waiting files, not the others'.
        ASSERT_FALSE(copy_game_files(set, dir / "later/two", std::atomic<bool>{true}, &batch));
        EXPECT_TRUE(batch.holds(dir / "later/one/solo.nes"));
        EXPECT_EQ(files_below(dir / "later/two"), std::vector<std::string>{});
    }
    // Never committed: nothing is left, not even a temporary name.
    EXPECT_EQ(files_below(dir / "later"), std::vector<std::string>{"one"});
}
