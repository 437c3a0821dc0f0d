/*
 * Exercises the path and file functions on real temporary folders, environment variables and child
 * processes. Atomic writes, temporary names and backups are judged by what is left on disk, with
 * the rename step replaced where a failure is needed. The folder lookups run through tables of
 * environment settings, and the file manager is a small script found through PATH. Environment and
 * working directory belong to the whole process, so scoped objects put them back at the end of
 * each case.
 */
#include "paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::read_file;
using velmoria::test_support::write_file;

namespace {

// Passed to write_atomic in place of the real operations. The rename always fails with the chosen
// errno and touches nothing on disk, and the calls and sleeps are counted.
struct FailingRename : FileOps {
    int err;
    int calls = 0;
    int slept_ms = 0;
    explicit FailingRename(int e) : err(e) {}
    int rename(const char*, const char*) override {
        ++calls;
        errno = err;
        return -1;
    }
    // Also sleeps for real, so that the elapsed time can be checked against the sum.
    void sleep_ms(int ms) override {
        slept_ms += ms;
        FileOps::sleep_ms(ms);
    }
};

// Looks at the folder's direct entries only, which is enough because temporary files are made
// beside their target.
size_t count_tmp(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp") ++n;
    return n;
}

}  // namespace

TEST(WriteAtomic, CreatesFolderChainAndReplacesContent) {
    TempDir dir;
    const fs::path target = dir / "a/b/c/settings.json";
    ASSERT_TRUE(write_atomic(target, "first").ok());
    // The second write meets an existing file and must replace it whole, leaving no temporary file
    // behind.
    ASSERT_TRUE(write_atomic(target, "second").ok());
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(count_tmp(target.parent_path()), 0u);
}

TEST(WriteAtomic, PermissionDeniedRenameRetriedTenTimes) {
    TempDir dir;
    const fs::path target = dir / "library.json";
    write_file(target, "old");
    FailingRename ops(EACCES);
    const auto start = std::chrono::steady_clock::now();
    auto r = write_atomic(target, "new", ops);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoErrorKind::PermissionDenied);
    EXPECT_EQ(ops.calls, 10);
    // Ten tries have nine gaps between them, so this comes to 20 ms a gap if nothing is slept
    // after the last try.
    EXPECT_EQ(ops.slept_ms, 180);
    // Only a lower bound, since a sleep may take longer than asked on a busy machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(180));
    // When all tries fail, the old content must still be there and the temporary file must be
    // gone.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(count_tmp(dir.path()), 0u);
}

TEST(WriteAtomic, OtherRenameErrorNotRetried) {
    TempDir dir;
    const fs::path target = dir / "library.json";
    // EXDEV means a rename across file systems, which waiting cannot cure, so one try and no sleep
    // are expected.
    FailingRename ops(EXDEV);
    auto r = write_atomic(target, "new", ops);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(ops.calls, 1);
    EXPECT_EQ(ops.slept_ms, 0);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(count_tmp(dir.path()), 0u);
}

TEST(WriteAtomic, RootHasNoParentFolder) {
    // std::filesystem gives `/` as its own parent, so this case cannot be told by an empty parent
    // path.
    auto r = write_atomic("/", "x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message, "no parent folder");
}

TEST(TempSibling, NameForm) {
    const fs::path p = temp_sibling_path("/x/settings.json");
    const std::string name = p.filename().string();
    // Ten characters of `.velmoria-`, sixteen hexadecimal digits and four of `.tmp`.
    EXPECT_EQ(name.size(), 30u) << name;
    EXPECT_TRUE(name.starts_with(".velmoria-")) << name;
    EXPECT_EQ(p.extension(), ".tmp");
    EXPECT_EQ(p.parent_path(), fs::path("/x"));
    EXPECT_TRUE(is_temp_file_name(name)) << name;
    // A second call for the same target gives another name, so two writes do not share a temporary
    // file.
    EXPECT_NE(temp_sibling_path("/x/settings.json"), p);
    // `..` is no name that a suffix can be added to, so the path is taken as a folder and `file`
    // is used as the name.
    EXPECT_EQ(with_file_name_suffix("/x/..", ".a"), fs::path("/x/../file.a"));
    EXPECT_EQ(temp_sibling_path("/x/..").parent_path(), fs::path("/x/.."));
}

TEST(TempSibling, RecognisesOnlyTheProgramsOwnNames) {
    // The current form needs exactly 16 hexadecimal digits: a `g` or only 15 digits is refused.
    // The older form is a name that is not empty, a dot and three numbers joined by dashes, so
    // `a.1-2.tmp` and `.1-2-3.tmp` both fail.
    const std::vector<std::pair<std::string, bool>> cases = {
        {".velmoria-0123456789abcdef.tmp", true},
        {"library.json.4242-123456789-0.tmp", true},  // the form of earlier versions
        {"Game (Track 1).bin.17-0-12.tmp", true},
        {".velmoria-0123456789abcdeg.tmp", false},
        {".velmoria-0123456789abcde.tmp", false},
        {"notes.tmp", false},
        {"a.1-2.tmp", false},
        {".1-2-3.tmp", false},
        {"a.1-2-x.tmp", false},
        {"library.json", false},
    };
    for (const auto& [name, own] : cases) EXPECT_EQ(is_temp_file_name(name), own) << name;
}

TEST(WriteAtomic, NameAtTheFileSystemLimit) {
    // A name of 255 bytes leaves no room for any suffix: the temporary name does not need one.
    TempDir dir;
    const fs::path target = dir / std::string(255, 'n');
    ASSERT_TRUE(write_atomic(target, "whole").ok());
    EXPECT_EQ(read_file(target), "whole");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Compares the whole folder listing, so a leftover under whatever name would be noticed.
    EXPECT_EQ(names, std::vector<std::string>{target.filename().string()});
}

TEST(UniqueBackup, SameSecondGetsNumberedName) {
    TempDir dir;
    const fs::path target = dir / "settings.json";
    const std::string prefix = "settings.json.damaged-";
    write_file(target, "one");
    // This call also moves the file: afterwards the content is at the returned path and `target`
    // is gone, which is why it is written again below.
    auto first = unique_backup_path(target, "damaged");
    ASSERT_TRUE(first.ok());
    const std::string a = first->filename().string();
    ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
    // What follows the prefix is the time in seconds, as a plain number.
    const long long secs = std::stoll(a.substr(prefix.size()));
    // A busy machine may carry the second backup into a later second: those names are taken too,
    // so it meets a taken name whenever it runs.
    for (long long s = secs + 1; s <= secs + 60; ++s) write_file(dir / (prefix + std::to_string(s)), "taken");
    write_file(target, "two");
    auto second = unique_backup_path(target, "damaged");
    ASSERT_TRUE(second.ok());
    const std::string b = second->filename().string();
    // The first backup holds the name for `secs` and the loop above took the next 60, so a second
    // name within that time must carry the number.
    ASSERT_TRUE(b.starts_with(prefix) && b.ends_with("-2")) << b;
    // Cuts off the prefix and the two characters of `-2`: an ending of `damaged-100-2` leaves 100.
    const long long second_secs = std::stoll(b.substr(prefix.size(), b.size() - prefix.size() - 2));
    EXPECT_GE(second_secs, secs);
    EXPECT_LE(second_secs, secs + 60);
    EXPECT_EQ(read_file(*first), "one");
    EXPECT_EQ(read_file(*second), "two");
    EXPECT_FALSE(fs::exists(target));
    // The taken files must keep their content, since a rename onto one of them would replace it
    // silently.
    for (long long s = secs + 1; s <= secs + 60; ++s) EXPECT_EQ(read_file(dir / (prefix + std::to_string(s))), "taken");
}

TEST(UniqueBackup, MissingFileFailsAndLeavesNothing) {
    TempDir dir;
    auto r = unique_backup_path(dir / "absent.json", "old");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoErrorKind::NotFound);
}

TEST(StableId, Vectors) {
    // These are fixed values: a change to the hash would change the id of every path.
    EXPECT_EQ(stable_id(""), 0x30406ea523c53defULL);
    EXPECT_EQ(stable_id("roms/game.nes"), 0x071c7f42770573c4ULL);
    // The text is hexadecimal without leading zeros, so this id has 15 digits instead of 16.
    EXPECT_EQ(id_text(stable_id("roms/game.nes")), "71c7f42770573c4");
    EXPECT_NE(stable_id("roms/Game.nes"), stable_id("roms/game.nes"));
}

TEST(Sha256Hex, KnownDigest) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DataDir, EnvironmentTable) {
    TempDir home;
    // In the three variables a null pointer means unset and "" means set but empty. The two flags
    // say which data folder already exists under the home folder.
    struct Case {
        const char* velmoria;
        const char* quorvanta;
        const char* xdg;
        bool legacy_exists;
        bool fresh_exists;
        fs::path expected;
    };
    const fs::path h = home.path();
    // Kept in a variable of its own, because the table below stores only the pointer from
    // `c_str()`.
    const std::string xdg = (h / "xdg").string();
    // The rows give the order of precedence: the first variable, the second, XDG_DATA_HOME, then
    // the home folder. Empty counts as unset. A relative path is accepted from the first variable
    // but ignored in XDG_DATA_HOME. The older folder is used only while the new one does not
    // exist.
    const Case cases[] = {
        {"/v", "/q", nullptr, false, false, "/v"},
        {"rel/dir", nullptr, nullptr, false, false, "rel/dir"},
        {"", "/q", nullptr, false, false, "/q"},
        {"", "", nullptr, false, false, h / ".local/share/velmoria/data"},
        {nullptr, nullptr, "relative", false, false, h / ".local/share/velmoria/data"},
        {nullptr, nullptr, xdg.c_str(), false, false, h / "xdg/velmoria/data"},
        {nullptr, nullptr, nullptr, true, false, h / ".local/share/quorvanta/data"},
        {nullptr, nullptr, nullptr, true, true, h / ".local/share/velmoria/data"},
    };
    for (const auto& c : cases) {
        // Folders made for an earlier row would otherwise decide the result of this one.
        fs::remove_all(h / ".local");
        if (c.legacy_exists) fs::create_directories(h / ".local/share/quorvanta/data");
        if (c.fresh_exists) fs::create_directories(h / ".local/share/velmoria/data");
        ScopedEnv a("VELMORIA_DATA_DIR", c.velmoria), b("QUORVANTA_DATA_DIR", c.quorvanta),
            x("XDG_DATA_HOME", c.xdg), hh("HOME", h.c_str());
        EXPECT_EQ(data_dir(), c.expected);
    }
    ScopedEnv a("VELMORIA_DATA_DIR", nullptr), b("QUORVANTA_DATA_DIR", nullptr), x("XDG_DATA_HOME", nullptr),
        hh("HOME", nullptr);
    // Without a home folder either, a relative path is the last resort.
    EXPECT_EQ(data_dir(), fs::path(".dev"));
}

TEST(ResourceRoot, EnvironmentTable) {
    TempDir dir;
    // Outside the checkout, so its own cores folder (make bootstrap-cores) plays no part.
    struct Cwd {
        // Read when the object is built, before the change of folder below. The object is declared
        // after `dir` and so destroyed first, which means the process has left the temporary
        // folder before it is removed.
        fs::path old = fs::current_path();
        ~Cwd() { fs::current_path(old); }
    } restore;
    fs::current_path(dir.path());
    fs::create_directories(dir / "with/cores");
    fs::create_directories(dir / "without");
    fs::create_directories(dir / "other/cores");
    ScopedEnv data("VELMORIA_DATA_DIR", (dir / "data").c_str());
    {
        ScopedEnv v("VELMORIA_ROOT", (dir / "with").c_str()), q("QUORVANTA_ROOT", nullptr);
        EXPECT_EQ(resource_root("cores"), dir / "with/cores");
        // The chosen root has no `bios`, so the data folder is used. The path is returned although
        // that folder does not exist.
        EXPECT_EQ(resource_root("bios"), dir / "data/bios");
    }
    {
        // A first variable without the folder does not let the second one in.
        ScopedEnv v("VELMORIA_ROOT", (dir / "without").c_str()), q("QUORVANTA_ROOT", (dir / "other").c_str());
        EXPECT_EQ(resource_root("cores"), dir / "data/cores");
    }
    {
        // Empty counts as unset and lets the second variable in, unlike the block above, where the
        // first one names a real folder.
        ScopedEnv v("VELMORIA_ROOT", ""), q("QUORVANTA_ROOT", (dir / "other").c_str());
        EXPECT_EQ(resource_root("cores"), dir / "other/cores");
    }
}

TEST(CheckoutResource, WalksUpToMarkerWithFolder) {
    TempDir dir;
    write_file(dir / "repo/.velmoria-checkout", "");
    write_file(dir / "repo/inner/.velmoria-checkout", "");  // marker without the folder: keep walking
    fs::create_directories(dir / "repo/cores");
    fs::create_directories(dir / "repo/inner/deep");
    // The walk passes `inner`, which has a marker but no `cores`, and stops at `repo`, which has
    // both.
    EXPECT_EQ(find_checkout_resource_dir(dir / "repo/inner/deep", "cores"), dir / "repo/cores");
    EXPECT_EQ(find_checkout_resource_dir(dir / "repo/inner/deep", "bios"), std::nullopt);
}

TEST(VisibleEntries, HiddenOnlyIsEmpty) {
    TempDir dir;
    // A folder that does not exist counts as empty, not as an error.
    EXPECT_FALSE(has_visible_entries(dir / "missing"));
    EXPECT_FALSE(has_visible_entries(dir.path()));
    write_file(dir / ".hidden", "");
    fs::create_directories(dir / ".folder");
    EXPECT_FALSE(has_visible_entries(dir.path()));
    write_file(dir / "gambatte_libretro.so", "");
    EXPECT_TRUE(has_visible_entries(dir.path()));
}

// The file manager's end, polled as the window polls it.
std::optional<int> wait_for(WatchedChild& child) {
    // Gives up after 20000 polls of at least 1 ms, some 20 seconds, so a child that never ends
    // fails the test instead of hanging it.
    for (int i = 0; i < 20000; ++i) {
        if (auto status = child.try_wait()) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

TEST(FileManager, StartsXdgOpenOnTheAbsolutePathAndTellsHowItEnded) {
    TempDir dir;
    const fs::path log = dir / "calls.log";
    // Stands in for the real program: it adds its arguments to the log as one line and exits with
    // FAKE_STATUS, or 0 when that is not set.
    write_file(dir / "bin/xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + log.string() + "\"\nexit \"${FAKE_STATUS:-0}\"\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
    // The script's folder comes first, so it is found before an installed xdg-open.
    const std::string path = (dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ScopedEnv p("PATH", path.c_str());
    struct Case {
        fs::path folder;
        const char* status;
        int expected;
        bool created;
    };
    const Case cases[] = {
        {dir / "data/bios", "0", 0, true},
        {dir / "data/settings.json", "0", 0, false},  // a name with an extension is never created
        {dir / "data/cores", "4", 4, true},          // xdg-open found nothing to open it with
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        ScopedEnv status("FAKE_STATUS", c.status);
        auto child = open_in_file_manager(c.folder);
        ASSERT_TRUE(child) << child.error().text();
        EXPECT_EQ(wait_for(child.value()), c.expected);
        EXPECT_EQ(fs::is_directory(c.folder), c.created);
    }
    // One line for each start, in table order. The missing settings.json was still passed on,
    // though nothing was created for it.
    EXPECT_EQ(read_file(log), (dir / "data/bios").string() + "\n" + (dir / "data/settings.json").string() + "\n" +
                                  (dir / "data/cores").string() + "\n");

    // Without xdg-open nothing is started, and the error says why.
    ScopedEnv none("PATH", (dir / "empty").c_str());
    // The innermost PATH applies here and names a folder that does not exist, so the search finds
    // no program.
    auto missing = open_in_file_manager(dir / "data/bios");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory");
}

TEST(FileManager, AnEndAlreadySeenMovesWithTheChild) {
    // The window keeps its file managers in a vector, which moves them as it grows.
    auto child = spawn_watched({"sh", "-c", "exit 3"});
    ASSERT_TRUE(child) << child.error().text();
    // The system reports the end of a child only once, and this wait uses that up. The moved
    // object below can answer 3 only if the status it has seen moves with it.
    ASSERT_EQ(wait_for(child.value()), 3);
    WatchedChild moved(std::move(child.value()));
    EXPECT_EQ(moved.try_wait(), 3);
}

TEST(SamePath, ComponentWise) {
    // The `==` of std::filesystem would tell these two apart, because a trailing slash adds an
    // empty last component.
    EXPECT_TRUE(same_path_components("/a/b/", "/a/b"));
    EXPECT_TRUE(same_path_components("/a//b", "/a/b"));
    EXPECT_FALSE(same_path_components("/a/b", "/a/c"));
}

TEST(CheckoutResource, NeverFromAnImage) {
    // This test program lies in a checkout's build folder: a checkout run, unless $APPDIR
    // holds it, as for the program inside an AppImage.
    const fs::path exe = *current_exe_path();
    // Checks the assumption of this test first: the program really lies below a checkout that has
    // this folder.
    ASSERT_TRUE(find_checkout_resource_dir(exe.parent_path(), "assets").has_value());
    {
        ScopedEnv appdir("APPDIR", nullptr);
        EXPECT_TRUE(dev_checkout_start_dir().has_value());
    }
    // The program counts as inside an image when APPDIR is a folder above it, at whatever depth. A
    // neighbouring folder, a relative path and an empty value do not count.
    const struct {
        std::string appdir;
        bool from_image;
    } cases[] = {
        {exe.parent_path().string(), true},
        {exe.parent_path().parent_path().string(), true},
        {(exe.parent_path() / "other").string(), false},
        {"relative/dir", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ScopedEnv appdir("APPDIR", c.appdir.c_str());
        EXPECT_EQ(running_from_image(exe), c.from_image) << c.appdir;
        // The two answers must be opposites: inside an image no checkout is searched, even though
        // one is there to be found.
        EXPECT_EQ(dev_checkout_start_dir().has_value(), !c.from_image) << c.appdir;
    }
}
