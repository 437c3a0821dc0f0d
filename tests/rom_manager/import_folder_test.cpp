/*
 * Exercises the import folder of a data folder in temporary directories: where it lies, which
 * entries count as items, how a scan counts them and how handled items are moved away. The tests
 * steer the location through environment variables held by ScopedEnv objects, so the order and
 * scope of those objects decide what data_dir and profile_dir answer. The folders built by
 * ensure_inbox_folders, "done" and "failed", are left out of the item list and are the kind of
 * destination that move_inbox_item fills.
 */
#include "rom_manager/import_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "paths.hpp"
#include "rom_manager/storage.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::rom_manager {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

// Directory iteration has no defined order, so the names are sorted before a test compares them
// with a fixed list.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The track names match the files written by the scan test, where the sheet and its three tracks
// count as one item.
constexpr std::string_view GDI_SHEET =
    "3\n1 0 4 2352 track01.bin 0\n2 756 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n";

TEST(ImportFolder, LocationFollowsTheDataFolder) {
    TempDir tmp;
    ScopedEnv home("HOME", (tmp / "home").c_str());
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv legacy("QUORVANTA_DATA_DIR", nullptr);
    {
        // The inner scope ends this override before the default location is checked; a data folder
        // chosen this way keeps its import folder inside itself.
        ScopedEnv data("VELMORIA_DATA_DIR", (tmp / "elsewhere").c_str());
        EXPECT_EQ(inbox_dir(data_dir()), tmp / "elsewhere" / "import");
    }
    ScopedEnv data("VELMORIA_DATA_DIR", nullptr);
    ASSERT_EQ(data_dir(), tmp / "home/.local/share/velmoria/data");
    EXPECT_EQ(inbox_dir(data_dir()), tmp / "home/Velmoria/import");
    // Compared component by component.
    EXPECT_EQ(inbox_dir(tmp / "home/.local/share//velmoria/data/"), tmp / "home/Velmoria/import");
    // "data2" begins with the same characters as the default "data" but is another component, so
    // it is not treated as the default folder.
    EXPECT_EQ(inbox_dir(tmp / "home/.local/share/velmoria/data2"), tmp / "home/.local/share/velmoria/data2/import");
    EXPECT_EQ(profile_dir(), tmp / "home");

    // Without $HOME the password database names the profile folder.
    ScopedEnv no_home("HOME", nullptr);
    // With XDG_DATA_HOME set, the default data folder is known without HOME, while the import
    // folder still needs the profile folder.
    ScopedEnv xdg_set("XDG_DATA_HOME", (tmp / "xdg").c_str());
    const struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(profile_dir(), fs::path(pw->pw_dir));
    EXPECT_EQ(inbox_dir(tmp / "xdg/velmoria/data"), fs::path(pw->pw_dir) / "Velmoria" / "import");
}

TEST(ImportFolder, FoldersAndItems) {
    TempDir tmp;
    ScopedEnv data("VELMORIA_DATA_DIR", (tmp / "data").c_str());
    ASSERT_TRUE(ensure_inbox_folders(tmp / "data"));
    const fs::path inbox = tmp / "data/import";
    EXPECT_EQ(listing(inbox), (std::vector<std::string>{"done", "failed"}));
    // "Done" differs from the reserved "done" by case alone and stays an ordinary item.
    for (const char* f : {"b.nes", "B.nes", ".DS_Store", "a.gb", "Done"}) write_file(inbox / f, "x");
    fs::create_directories(inbox / "z");
    write_file(inbox / "bad\xff.nes", "x");
    fs::create_directories(inbox / "MyGames");
    // The order is by byte value, so upper case comes before lower case; the dot file, the name
    // that is not valid UTF-8 and the two reserved folders are absent.
    EXPECT_EQ(names(list_inbox_items(inbox)), (std::vector<std::string>{"B.nes", "Done", "MyGames", "a.gb", "b.nes", "z"}));
    EXPECT_TRUE(list_inbox_items(tmp / "missing").empty());

    // A file where a subfolder belongs: the first error is returned.
    TempDir other;
    write_file(other / "import/done", "a file");
    EXPECT_FALSE(ensure_inbox_folders(other.path()));
}

TEST(ImportFolder, ScanCountsEachItemInItsFirstClass) {
    TempDir tmp;
    const fs::path data = tmp / "data";
    ScopedEnv env("VELMORIA_DATA_DIR", data.c_str());
    const fs::path inbox = data / "import";
    write_file(inbox / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    std::string disc(70000, '\0');
    // Eleven bytes are replaced by eleven characters, so the image keeps its 70000 bytes.
    disc.replace(0x9340, 11, "PLAYSTATION");
    write_file(inbox / "game.bin", disc);
    write_file(inbox / "readme.txt", "hello");
    write_file(inbox / "scph1001.bin", std::string(16, 'b'));
    write_file(inbox / "Quest.nes", "NES\x1A");
    write_file(inbox / "Known.nes", "NES\x1A");
    write_file(inbox / "pack.7z", "not really");
    // The extension says nothing here; the leading signature makes the file count as an archive.
    write_file(inbox / "zipped.dat", std::string("PK\x03\x04 data", 9));
    write_file(inbox / ".hidden.nes", "NES\x1A");
    write_file(inbox / "disc.gdi", GDI_SHEET);
    for (const char* track : {"track01.bin", "track02.raw", "track03.bin"}) write_file(inbox / track, std::string(2352, '\0'));
    fs::create_directories(inbox / "Folder");
    RomEntry known;
    // The path of this entry stays empty, so the id derived from the file's path is what ties it
    // to Known.nes.
    known.id = id_text(stable_id(inbox / "Known.nes"));
    known.title = "Known";
    known.system = System::Nes;
    const InboxStatus status = scan_inbox(data, std::vector<RomEntry>{known});
    EXPECT_EQ(status.folder, inbox);
    EXPECT_EQ(status.bios_files, 1u);
    EXPECT_EQ(status.known, 1u);
    EXPECT_EQ(status.unsupported, 1u);  // readme.txt
    // Quest.nes, Folder, pack.7z, zipped.dat, game.cue, game.bin (each on its own), disc.gdi.
    EXPECT_EQ(status.new_games, 7u);
    // Ready is the total without the unsupported item: 7 new, 1 known and 1 BIOS file. The hidden
    // file and the three GDI tracks are in neither number.
    EXPECT_EQ(status.ready, 9u);
    EXPECT_EQ(status.total, 10u);
    // The test never made these two folders, so the scan did.
    EXPECT_TRUE(fs::is_directory(inbox / "done"));
    EXPECT_TRUE(fs::is_directory(inbox / "failed"));

    TempDir empty;
    ScopedEnv env2("VELMORIA_DATA_DIR", empty.path().c_str());
    EXPECT_EQ(scan_inbox(empty.path(), {}), (InboxStatus{empty / "import"}));
}

TEST(ImportFolder, MovesNeverReplaceAnything) {
    TempDir tmp;
    const fs::path inbox = tmp / "import";
    const fs::path done = inbox / "done";
    write_file(done / "name.ext", "first");
    write_file(done / "archive.tar.gz", "old");
    fs::create_directories(done / "MyGames");
    struct Case {
        std::string item, moved_as;
    };
    // Order matters: the first case creates name-2.ext, which pushes the second to name-3.ext. The
    // number goes before the last extension, hence archive.tar-2.gz.
    const Case cases[] = {
        {"name.ext", "name-2.ext"},
        {"name.ext", "name-3.ext"},
        {"archive.tar.gz", "archive.tar-2.gz"},
        {"MyGames/", "MyGames-2"},
        {"fresh.bin", "fresh.bin"},
    };
    for (const Case& c : cases) {
        // A trailing slash in the table marks a folder and is cut off before the path is built.
        const bool folder = c.item.ends_with('/');
        const fs::path item = inbox / (folder ? c.item.substr(0, c.item.size() - 1) : c.item);
        if (folder)
            write_file(item / "inside.bin", "in");
        else
            write_file(item, c.moved_as);
        ASSERT_TRUE(move_inbox_item(item, done)) << c.item;
        EXPECT_FALSE(fs::exists(item)) << c.item;
        // Each file was written with its expected new name as content, so reading it back proves
        // that this very item arrived there.
        EXPECT_EQ(read_file(folder ? done / c.moved_as / "inside.bin" : done / c.moved_as), folder ? "in" : c.moved_as);
    }
    EXPECT_EQ(read_file(done / "name.ext"), "first");
    EXPECT_EQ(read_file(done / "archive.tar.gz"), "old");

    // An item that is gone is passed over; a destination that cannot be made is an error.
    EXPECT_TRUE(move_inbox_item(inbox / "gone.bin", done));
    write_file(inbox / "failed", "a file in the way");
    write_file(inbox / "stays.bin", "s");
    // "failed" is a file, so it cannot serve as the destination folder, and the item must stay
    // where it was with its content intact.
    EXPECT_FALSE(move_inbox_item(inbox / "stays.bin", inbox / "failed"));
    EXPECT_EQ(read_file(inbox / "stays.bin"), "s");
}

}  // namespace
}  // namespace velmoria::rom_manager
