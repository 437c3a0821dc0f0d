// The AppImage as a user gets it: images A and B of the program (versions A < B, packed by
// the test fixture) are copied into folders of the test's own and started through their
// runtime, unpacked to a temporary folder or, as root, mounted through FUSE. The window is
// driven with xdotool through the widget layout the program writes.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <thread>

#include "paths.hpp"
#include "platform/desktop_entry.hpp"
#include "support/http_server.hpp"
#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria;
using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path IMAGE_A = VELMORIA_TEST_IMAGE_A;
const fs::path IMAGE_B = VELMORIA_TEST_IMAGE_B;
const std::string VERSION_A = VELMORIA_TEST_VERSION_A;
const std::string VERSION_B = VELMORIA_TEST_VERSION_B;
const std::string FEED_BASE = VELMORIA_TEST_FEED_BASE;
// The exact label text the program shows. update_message searches the layout for it, so a changed
// wording in the program has to be changed here too.
const std::string VERIFY = "Could not verify the update. Your app is unchanged.";

// How the runtime gets at the packed files. run_env turns the choice into an environment:
// ExtractAndRun sets APPIMAGE_EXTRACT_AND_RUN, Fuse takes that variable out, so an inherited value
// cannot switch a mounting test to unpacking.
enum class Mode { ExtractAndRun, Fuse };

// FUSE needs /dev/fuse, which on these machines only root may open.
bool fuse_usable() { return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0; }

std::string file_sha256(const fs::path& p) { return sha256_hex(read_file(p)); }

// A copy of an image in `dir`, executable, as a download the user made runnable.
fs::path copy_image(const fs::path& image, const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const fs::path to = dir / name;
    fs::copy_file(image, to, fs::copy_options::overwrite_existing);
    // The copy's mode is replaced as a whole, so it does not depend on the mode of the packed
    // image. The update test relies on this when it expects 0755 again after the file was
    // exchanged.
    fs::permissions(to, fs::perms(0755));
    return to;
}

// Finds direct children by reading the parent id from /proc/<pid>/stat of the processes now
// running. Grandchildren are not in the result, so a caller who wants the program must pass the id
// of its own runtime.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Process folders have names of digits alone; entries such as "self" or "meminfo" are
        // passed over here, which also keeps std::stoi below from throwing.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        // A process can end between the listing and this read. Its stat file then gives no line,
        // and the process is left out instead of failing the test.
        if (!std::getline(stat, line)) continue;
        // The second field is the command name in brackets, and it may itself hold spaces or
        // brackets, so fields are counted from the last ')'. For "4312 (a) b) S 4300 ..." the rest
        // begins at close + 2 with "S 4300": state S, parent 4300.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
}

// The program the runtime started: its child whose executable is usr/bin/velmoria.
std::optional<pid_t> program_below(pid_t runtime, std::chrono::milliseconds limit) {
    std::optional<pid_t> found;
    // The result of wait_until is not needed, because `found` says the same: it stays empty when
    // the limit passes without a match, and callers test the optional.
    wait_until(
        [&] {
            for (pid_t child : children_of(runtime)) {
                std::error_code ec;
                // Between fork and exec a child still shows the runtime's own file as its exe, so
                // matching the file name waits until the program itself is running. The error code
                // covers children that end before the link is read.
                const fs::path exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
                if (!ec && exe.filename() == "velmoria") found = child;
            }
            return found.has_value();
        },
        limit);
    return found;
}

// An X server of the test's own: the tests run in parallel and click into their windows,
// which on a shared screen would lie on top of each other.
class PrivateDisplay {
public:
    // Starts Xvfb with -displayfd, which lets the server choose a free display number and write it
    // with a newline to the pipe once it takes connections. The constructor blocks on that line,
    // so clients started afterwards find the server. DISPLAY is set for this whole process and
    // thus reaches xdotool and the started images.
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            // The write end is made without close-on-exec, so it stays open in Xvfb under the same
            // number, for example "-displayfd 4".
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "+extension", "GLX",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // If pipe, fork or exec fails, or Xvfb ends early, no digit arrives: the closed write end
        // makes read return 0, the name stays empty and ok() is false. That needs the parent's own
        // copy of the write end closed before the loop, or read would wait for ever.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
            ::setenv("DISPLAY", name_.c_str(), 1);
        }
    }
    // Tests declare the display before their ImageRun, so C++ destroys it after: the program's
    // windows are gone before their X server is ended.
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait_program(pid_, 10s);
        }
    }
    bool ok() const { return !name_.empty(); }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// One running copy of an image, with its own data folder, log and widget layout.
struct ImageRun {
    // The caller fills in `image` and `dir` before start_image, which sets the three members after
    // them. Two runs may share a `dir` one after the other; they then share data, log and layout
    // file.
    fs::path image;
    fs::path dir;  // the run's own files
    StartedProgram runtime;
    // Stays -1 until the program is found. The destructor checks for a value above 0 because
    // kill(-1, SIGKILL) would go to every process this user may signal.
    pid_t program = -1;
    std::string window;

    ImageRun() = default;
    // A copy would hold the same process ids, and its destructor would end processes the other
    // object still works with.
    ImageRun(const ImageRun&) = delete;
    // A failed check leaves nothing running: the program first (the runtime then unmounts
    // and removes its folder), then the runtime. Only while the runtime has not been waited
    // for are both ids still theirs (it waits for the program before it ends).
    ~ImageRun() {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the runtime still runs, its id when it has ended
        // just now, and -1 when close_image has already waited for it. Kills follow in the first
        // case alone, since in the others the ids may belong to new processes.
        if (runtime.pid <= 0 || ::waitpid(runtime.pid, &status, WNOHANG) != 0) return;
        if (program > 0) ::kill(program, SIGKILL);
        // A result of -1 from wait_program is not taken as proof that the runtime still runs. The
        // second waitpid must also give 0 before SIGKILL is sent, so the signal goes to a child
        // that has not been collected.
        if (wait_program(runtime.pid, 10s) == -1 && ::waitpid(runtime.pid, &status, WNOHANG) == 0) {
            ::kill(runtime.pid, SIGKILL);
            wait_program(runtime.pid, 5s);
        }
    }

    fs::path log() const { return dir / "run.log"; }
    fs::path layout() const { return dir / "layout.tsv"; }
    std::string log_text() const { return read_file(log()); }

    // Clicks the widget once it shows, then again (the window may have been under
    // another test's window) until `done` holds.
    bool click(const std::string& role, const std::string& name, const std::function<bool()>& done) {
        // Makes up to three attempts, and `done` is first asked after a click. It should therefore
        // describe a state that lasts, such as a file that exists or a label that stays, and a
        // second click on the same widget must do no harm.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::optional<LayoutNode> w;
            // Rows below the settings window's visible part show once it is scrolled.
            for (int scroll = 0; !w && scroll < 8; ++scroll) {
                // The lambda stores what it finds in `w` as a side effect, which also ends the
                // outer loop. A widget that never shows costs 8 waits of 3 s, 24 s in all, and
                // then click gives up without further attempts.
                if (wait_until([&] { return (w = find_widget(layout(), role, name)).has_value(); }, 3s)) break;
                if (auto settings = find_widget(layout(), "window", "settings")) {
                    // Wheel events go to what is under the pointer, so it is first placed in the
                    // middle of the settings window. When that window is not open, the loop simply
                    // waits again.
                    xdotool({"mousemove", "--window", window, std::to_string(int((settings->x0 + settings->x1) / 2)),
                             std::to_string(int((settings->y0 + settings->y1) / 2))});
                    // Button 5 is the wheel turned down in X11; three notches per round bring
                    // lower rows into view step by step.
                    xdotool({"click", "--repeat", "3", "5"});
                }
            }
            if (!w) return false;
            std::this_thread::sleep_for(300ms);  // the widget has found its place
            // The position is read a second time because the widget may have moved during the
            // pause, for instance while scrolling ran out. If it has gone meanwhile, this attempt
            // is given up and the next one searches again.
            w = find_widget(layout(), role, name);
            if (!w) continue;
            // Aims at the middle of the widget, cut to whole pixels: x0 = 100 and x1 = 181 give
            // 140. The numbers are used relative to the program's window, which is why mousemove
            // gets --window.
            const std::string x = std::to_string(int((w->x0 + w->x1) / 2)), y = std::to_string(int((w->y0 + w->y1) / 2));
            xdotool({"windowraise", window});
            xdotool({"mousemove", "--window", window, x, y});
            std::this_thread::sleep_for(300ms);
            xdotool({"mousedown", "1"});
            // Press and release are sent apart, 150 ms between them, so they do not reach the
            // program as one burst.
            std::this_thread::sleep_for(150ms);
            xdotool({"mouseup", "1"});
            // Parks the pointer near the window's corner, so it no longer rests on the widget
            // while the result is awaited.
            xdotool({"mousemove", "--window", window, "5", "5"});
            if (wait_until(done, 10s)) return true;
        }
        return false;
    }
};

// Builds the environment that keeps a run inside `dir`: data, menu entries, temporary files and
// layout each get a place there, which is where the checks look for them. Call it before changing
// the mode of dir/tmp, because it makes that folder.
ProgramEnv run_env(const fs::path& dir, Mode mode) {
    ProgramEnv env;
    env.set["VELMORIA_DATA_DIR"] = (dir / "data").string();
    env.set["XDG_DATA_HOME"] = (dir / "xdg").string();
    env.set["TMPDIR"] = (dir / "tmp").string();
    env.set["VELMORIA_ACCESS_LAYOUT"] = (dir / "layout.tsv").string();
    env.set["SPDLOG_LEVEL"] = "info";
    env.set["LIBGL_ALWAYS_SOFTWARE"] = "1";
    env.set["SDL_AUDIODRIVER"] = "dummy";
    if (mode == Mode::ExtractAndRun) env.set["APPIMAGE_EXTRACT_AND_RUN"] = "1";
    // Variables of the session that runs the tests would change the outcome: an inherited APPIMAGE
    // or APPDIR names another image, and an inherited proxy would take the update requests
    // elsewhere.
    env.unset = {"APPIMAGE", "APPDIR", "ARGV0", "VELMORIA_ROOT", "QUORVANTA_ROOT", "http_proxy", "HTTP_PROXY",
                 "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    if (mode == Mode::Fuse) env.unset.push_back("APPIMAGE_EXTRACT_AND_RUN");
    fs::create_directories(dir / "tmp");
    return env;
}

// Starts the image and waits for the program's main window.
void start_image(ImageRun& run, Mode mode, const ProgramEnv& env) {
    // ASSERT needs a function returning void, so the results go back through `run`. Each id is
    // stored as soon as it is known; if a later step fails, the destructor of ImageRun still has
    // the processes to end.
    run.runtime = start_program({run.image.string()}, env, run.log().string());
    const auto program = program_below(run.runtime.pid, 60s);
    ASSERT_TRUE(program) << run.log_text();
    run.program = *program;
    // The window belongs to the program, not to the runtime that started it, so the search uses
    // the child's id.
    const auto window = wait_for_x_window(run.program, "Velmoria Beta", 60s);
    ASSERT_TRUE(window) << run.log_text();
    run.window = *window;
}

// Returns the runtime's exit status, not the program's directly. The runtime ends after it has
// waited for the program and cleaned up, so checks for leftover folders or mounts belong after
// this call.
int close_image(ImageRun& run) {
    request_x_window_close(run.window);
    return wait_program(run.runtime.pid, 60s);
}

std::vector<fs::path> entries_named(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    // A folder that does not exist gives an empty list through the error code instead of an
    // exception. An empty result therefore means "no such entries", not "the folder is there and
    // empty".
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

bool fuse_mounted_below(const fs::path& dir) {
    std::ifstream mounts("/proc/mounts");
    std::string line;
    // The space before and the slash after the path limit the match to mount points below the
    // folder. For /t/tmp the text " /t/tmp/" is found in "x /t/tmp/.mount_1 fuse.x ro", but not
    // where /t/tmp itself or /t/tmp2/a is the mount point.
    while (std::getline(mounts, line))
        if (line.find(" " + dir.string() + "/") != std::string::npos && line.find("fuse") != std::string::npos)
            return true;
    return false;
}

// Must run before the image starts, so the program finds the file at startup. The update tests
// pass true and never click a button to look for updates; the other tests pass false, so no update
// text gets in their way.
void write_settings(const fs::path& dir, bool automatic_updates) {
    write_file(dir / "data" / "settings.json", std::string("{\"legal_acknowledged\": true, \"automatic_updates\": ") +
                                                   (automatic_updates ? "true" : "false") + "}");
}

// Mount namespaces of the test's own, where it decides what /dev/fuse and fusermount3 are.
bool namespaces_usable() {
    // Being root is not enough in some containers, so the very operations the tests need are tried
    // once. The mount on /mnt lives in a private namespace and vanishes with the command; the
    // machine's own /mnt stays as it was.
    return ::geteuid() == 0 && run_program({"unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs",
                                            "none", "/mnt"})
                                       .status == 0;
}

// Runs `command` in a new mount namespace after the shell lines `setup` (which read their
// folders from the environment).
ProgramResult in_namespace(const std::string& setup, const std::vector<std::string>& command, const ProgramEnv& env,
                           std::chrono::milliseconds limit = 60s) {
    // The "sh" after the script becomes $0, so "$@" is exactly the command, with spaces in its
    // arguments intact. `set -e` stops before the command when a setup line fails, and `exec`
    // makes the returned status the command's own. The mounts go with the namespace when its last
    // process ends.
    std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  "set -e\n" + setup + "\nexec \"$@\"", "sh"};
    argv.insert(argv.end(), command.begin(), command.end());
    return run_program(argv, env, limit);
}

// /dev/fuse as Debian's udev leaves it (mode 0666), made in the folder $NODE_DIR.
const std::string OPEN_FUSE = "mount -t tmpfs -o mode=0755 none \"$NODE_DIR\"\n"
                              "mknod -m 0666 \"$NODE_DIR/fuse\" c 10 229\n"
                              "mount --bind \"$NODE_DIR/fuse\" /dev/fuse";
// Covers the helper with a node that has no execute bit: the path still exists, but starting it
// fails. It needs /dev/null, so it cannot follow a setup that empties /dev.
const std::string HIDE_FUSERMOUNT = "mount --bind /dev/null /usr/bin/fusermount3";

// Whether a normal user can open such a node here (a container may refuse device nodes).
bool open_fuse_usable(const ProgramEnv& env) {
    // Makes the node exactly as the tests do and opens it for reading and writing as uid 65534,
    // since mknod may succeed where opening is refused. `env` must already hold NODE_DIR, the path
    // of an existing folder, because OPEN_FUSE mounts on it.
    return run_program({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                        "set -e\n" + OPEN_FUSE + "\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "
                                                  "sh -c ': <> /dev/fuse'"},
                       env)
               .status == 0;
}

std::vector<std::string> as_nobody(std::vector<std::string> command) {
    // Supplementary groups are cleared as well; otherwise the command would keep root's groups and
    // could reach files a normal user cannot. Folders the command uses must be open to uid 65534,
    // which is why the tests change their modes.
    command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return command;
}

// Counts newline characters, so an unfinished last line does not count: "a\nb" gives 1. A result
// of 1 for an error output means one complete line.
size_t lines_in(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// An unpacked copy of image A in dir/squashfs-root.
fs::path extract_image(const fs::path& dir) {
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    // Extraction writes into the current folder, hence the `cd` in a shell; folder and image are
    // passed as arguments, so no character in them needs quoting. It works once per `dir`, because
    // the runtime refuses an existing squashfs-root.
    const ProgramResult extracted =
        run_program({"sh", "-c", "cd \"$1\" && exec \"$2\" --appimage-extract", "sh", dir.string(), image.string()});
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. Callers
    // notice a failed extraction by the files they then miss.
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    return dir / "squashfs-root";
}

// The one id that the metainfo file, the desktop file under usr/share/applications and its icon
// must share. The checks build their file names from it, so a mismatch shows up as a missing file.
const std::string APP_ID = "invalid.velmoria.Velmoria";

}  // namespace

TEST(AppImageFile, TypeTwoLayoutOptionsAndAppDir) {
    TempDir dir;
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    const std::string bytes = read_file(image);
    // Guards the reads below: substr and memcpy need the whole ELF header to be there.
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x7f" "ELF"));
    // An AppImage carries its mark in the unused bytes of the ELF identification, from byte 8: the
    // letters A and I, then the type number, here 2.
    EXPECT_EQ(bytes.substr(8, 3), std::string("AI\x02", 3));
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    // The section header table is the last part of the runtime's ELF file, so its end is where the
    // appended image begins. With e_shoff 200000 and 30 entries of 64 bytes that is 200000 + 1920
    // = 201920. The runtime's own --appimage-offset must print the same number.
    const uint64_t offset = eh.e_shoff + uint64_t(eh.e_shentsize) * eh.e_shnum;
    EXPECT_EQ(bytes.substr(offset, 4), "hsqs");  // the squashfs image starts there

    const ProgramResult printed = run_program({image.string(), "--appimage-offset"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, std::to_string(offset) + "\n");
    const ProgramResult version = run_program({image.string(), "--appimage-version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "Velmoria " + VERSION_A + "\n");
    const ProgramResult help = run_program({image.string(), "--appimage-help"});
    EXPECT_EQ(help.status, 0);
    // The space after "--appimage-extract " matters: without it the search would also be satisfied
    // by "--appimage-extract-and-run".
    for (const char* option : {"--appimage-extract ", "--appimage-extract-and-run", "--appimage-mount",
                               "--appimage-offset", "--appimage-version", "--appimage-help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << help.out;

    const ProgramResult extracted =
        run_program({"sh", "-c", "cd \"$1\" && exec \"$2\" --appimage-extract", "sh", dir.path().string(), image.string()});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const fs::path root = dir / "squashfs-root";
    // A second extraction would mix its files with the first one's.
    const ProgramResult again =
        run_program({"sh", "-c", "cd \"$1\" && exec \"$2\" --appimage-extract", "sh", dir.path().string(), image.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("squashfs-root already exists"), std::string::npos) << again.err;
    for (const char* name : {"AppRun", "velmoria.desktop", "velmoria.png", ".DirIcon", "usr/bin/velmoria",
                             "usr/bin/velmoria-import", "usr/lib/libstdc++.so.6", "usr/lib/libSDL2-2.0.so.0",
                             "usr/share/velmoria/assets/fonts/JetBrainsMono-Regular.ttf"})
        EXPECT_TRUE(fs::is_regular_file(root / name)) << name;
    EXPECT_EQ(read_file(root / "velmoria.png"), read_file(fs::path(VELMORIA_SOURCE_DIR) / "assets/icon.png"));
    const ProgramResult valid = run_program({"desktop-file-validate", (root / "velmoria.desktop").string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;

    // AppStream: the component under the id of its desktop file, with this version and icon.
    const fs::path metainfo = root / ("usr/share/metainfo/" + APP_ID + ".metainfo.xml");
    const ProgramResult appstream = run_program({"appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(appstream.status, 0) << appstream.out << appstream.err;
    const std::string component = read_file(metainfo);
    const std::vector<std::string> parts{"<id>" + APP_ID + "</id>",
                                         "<launchable type=\"desktop-id\">" + APP_ID + ".desktop<",
                                         "<release version=\"" + VERSION_A + "\"",
                                         "<content_rating",
                                         "<project_license>",
                                         "<summary>A home for your games</summary>"};
    for (const std::string& part : parts)
        EXPECT_NE(component.find(part), std::string::npos) << part;
    const fs::path app_entry = root / ("usr/share/applications/" + APP_ID + ".desktop");
    EXPECT_EQ(run_program({"desktop-file-validate", app_entry.string()}).status, 0);
    EXPECT_NE(read_file(app_entry).find("\nIcon=" + APP_ID + "\n"), std::string::npos);
    EXPECT_EQ(read_file(root / ("usr/share/icons/hicolor/256x256/apps/" + APP_ID + ".png")),
              read_file(fs::path(VELMORIA_SOURCE_DIR) / "assets/icon.png"));

    // Every bundled library's notice: its Debian package's copyright file, as installed here.
    // Where the host's loader finds each one for the build's programs.
    std::map<std::string, std::string> host_path;
    const fs::path plain(VELMORIA_BINARY);
    for (const fs::path& program : {plain, plain.parent_path() / "velmoria-import"}) {
        // ldd prints "name => path (address)" for a library it found. Lines without an arrow, such
        // as the kernel's own library or the loader, either have too few words or fail the arrow
        // test and stay out of the map.
        std::istringstream lines(run_program({"ldd", program.string()}).out);
        std::string name, arrow, path;
        for (std::string line; std::getline(lines, line);)
            if (std::istringstream(line) >> name >> arrow >> path && arrow == "=>") host_path[name] = path;
    }
    size_t libraries = 0;
    for (const auto& e : fs::directory_iterator(root / "usr/lib")) {
        ++libraries;
        const std::string name = e.path().filename().string();
        // Stops before the lookups below, since operator[] would add an empty path for a name the
        // host's loader does not know.
        ASSERT_TRUE(host_path.count(name)) << name;
        std::string package;
        // dpkg knows a file by the path its package lists. The loader's path can differ from that
        // through links, of the folder or of the library file, so both the path as found and the
        // resolved one are tried.
        for (const fs::path& path : {fs::path(host_path[name]), fs::canonical(host_path[name])}) {
            const ProgramResult owner = run_program({"dpkg", "-S", path.string()});
            // dpkg -S prints "package:arch: path", or several owners separated by commas. Cutting
            // at the first ':' or ',' turns "libfoo1:amd64: /usr/lib/libfoo.so.1" into "libfoo1".
            if (owner.status == 0) package = owner.out.substr(0, owner.out.find_first_of(":,"));
            if (!package.empty()) break;
        }
        ASSERT_FALSE(package.empty()) << name;
        const fs::path copyright = root / "usr/share/doc" / package / "copyright";
        EXPECT_TRUE(fs::is_regular_file(copyright)) << name << " " << package;
        EXPECT_EQ(read_file(copyright), read_file("/usr/share/doc/" + package + "/copyright")) << package;
    }
    // Without a lower bound, an almost empty usr/lib would pass the loop above with nothing
    // checked.
    EXPECT_GT(libraries, 50u);
    EXPECT_TRUE(fs::is_regular_file(root / "usr/share/doc/fonts-jetbrains-mono/copyright"));

    // The programs find their libraries through RUNPATH; the host keeps its base system.
    for (const char* program : {"usr/bin/velmoria", "usr/bin/velmoria-import"}) {
        const ProgramResult dyn = run_program({"readelf", "-d", (root / program).string()});
        // $ORIGIN is the folder of the running executable, so from usr/bin the path leads to
        // usr/lib of the same tree, wherever it is mounted or unpacked.
        EXPECT_NE(dyn.out.find("Library runpath: [$ORIGIN/../lib]"), std::string::npos) << program << dyn.out;
    }
    // Libraries that must come from the host and so may not be bundled. The ".so" right after the
    // name keeps longer names apart: libz.so.1 matches, libzstd.so.1 does not.
    const std::regex host_only(
        R"(^(libc|libm|libpthread|libdl|ld-linux-x86-64|libGL|libGLX|libEGL|libOpenGL|libGLdispatch|libdrm|libgbm|libX11|libxcb|libwayland-client|libasound|libfontconfig|libfreetype|libexpat|libz)\.so.*)");
    for (const auto& e : fs::directory_iterator(root / "usr/lib"))
        EXPECT_FALSE(std::regex_match(e.path().filename().string(), host_only)) << e.path();
}

// The same program packs to the same bytes, wherever the packing's own files go: the
// images the tests use were packed from it by the test fixture.
TEST(AppImageFile, PackingTwiceGivesTheSameBytes) {
    TempDir dir;
    std::vector<std::string> sums;
    for (const char* run : {"one", "two"}) {
        fs::create_directories(dir / run);
        ProgramEnv env;
        // The two packings differ in their temporary folder and output path. If either found its
        // way into the image, the sums would differ.
        env.set["TMPDIR"] = (dir / run).string();
        const fs::path out = dir / run / "Velmoria.AppImage";
        const ProgramResult packed =
            run_program({"bash", (fs::path(VELMORIA_SOURCE_DIR) / "scripts/make-appimage").string(), "--build",
                         VELMORIA_BINARY_DIR, "--program", VELMORIA_TEST_PROGRAM_A, "--version", VERSION_A, "--out",
                         out.string()},
                        env, 240s);
        ASSERT_EQ(packed.status, 0) << packed.err;
        sums.push_back(file_sha256(out));
    }
    EXPECT_EQ(sums[0], sums[1]);
    // Equal sums from two packings in a row are not enough: this also compares with the image
    // packed earlier, at another time and place.
    EXPECT_EQ(sums[0], file_sha256(IMAGE_A));
}

TEST(AppImageRun, ExtractAndRunStartsTheProgramAndRemovesItsFolder) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    const ProgramEnv env = run_env(dir.path(), Mode::ExtractAndRun);
    write_settings(dir.path(), false);
    start_image(run, Mode::ExtractAndRun, env);
    // The program runs from the unpacked folder and knows the image it came from.
    ASSERT_EQ(entries_named(dir / "tmp", "velmoria-run-").size(), 1u);
    // The executable is tmp/velmoria-run-XXXX/usr/bin/velmoria, so taking the parent three times
    // gives the unpacked folder, which must be the single one found in tmp.
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(run.program) + "/exe");
    EXPECT_EQ(exe.parent_path().parent_path().parent_path(), entries_named(dir / "tmp", "velmoria-run-")[0]);
    EXPECT_NE(run.log_text().find("Velmoria " + VERSION_A), std::string::npos) << run.log_text();
    EXPECT_NE(run.log_text().find("running from the AppImage " + run.image.string() + ";"), std::string::npos)
        << run.log_text();
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-run-").empty());

    // The inventory report of the image's program lands in the data folder, not in the image.
    ProgramEnv inventory = env;
    // The variable is taken out so that the command-line option alone has to bring about the
    // unpacking.
    inventory.set.erase("APPIMAGE_EXTRACT_AND_RUN");
    const ProgramResult report = run_program({run.image.string(), "--appimage-extract-and-run", "--core-inventory"},
                                             inventory, 60s);
    EXPECT_EQ(report.status, 1) << report.err;  // no cores are installed
    EXPECT_TRUE(fs::is_regular_file(dir / "data/.dev/reports/core-inventory.md")) << report.err;
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-run-").empty());
}

TEST(AppImageRun, ASignalWhileUnpackingStillRemovesTheFolder) {
    TempDir dir;
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    const ProgramEnv env = run_env(dir.path(), Mode::ExtractAndRun);
    // The inventory ends the program by itself should the unpacking be done before the signal.
    const StartedProgram runtime = start_program({image.string(), "--core-inventory"}, env, (dir / "run.log").string());
    // The outcome is kept and asserted after the signal and the wait. Asserting here would leave
    // the test with the runtime still running. The folder's appearance is the sign that unpacking
    // has begun.
    const bool unpacking = wait_until([&] { return !entries_named(dir / "tmp", "velmoria-run-").empty(); }, 60s);
    ::kill(runtime.pid, SIGTERM);
    wait_program(runtime.pid, 60s);
    ASSERT_TRUE(unpacking) << read_file(dir / "run.log");
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-run-").empty()) << read_file(dir / "run.log");
}

TEST(AppImageRun, FuseMountsForRootAndTheRunningImageIsBusy) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    if (!fuse_usable()) GTEST_SKIP() << "FUSE needs root and /dev/fuse here";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    fs::permissions(dir / "apps", fs::perms(0755));
    const ProgramEnv env = run_env(dir.path(), Mode::Fuse);
    fs::permissions(dir / "tmp", fs::perms(01777));
    write_settings(dir.path(), false);
    start_image(run, Mode::Fuse, env);
    EXPECT_TRUE(fuse_mounted_below(dir / "tmp")) << read_file("/proc/mounts");
    EXPECT_NE(run.log_text().find("running from the AppImage " + run.image.string() + ";"), std::string::npos)
        << run.log_text();
    // A running image is busy: its file cannot be opened for writing.
    const int fd = ::open(run.image.c_str(), O_WRONLY | O_CLOEXEC);
    // Linux refuses to open a file for writing while it is being executed, even for root. An
    // update therefore cannot write into the running image and has to put a new file in its place.
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ETXTBSY);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    // Valid only after close_image: the runtime unmounts and removes its mount folder before it
    // ends.
    EXPECT_FALSE(fuse_mounted_below(dir / "tmp"));
    EXPECT_TRUE(entries_named(dir / "tmp", ".mount_velmoria-").empty());

}

// A normal user mounts through fusermount3 where /dev/fuse is open to all (Debian's udev
// rule); without /dev/fuse, or without fusermount3, one line names the way out. The test
// makes each case in a mount namespace of its own, whatever this machine's /dev/fuse is.
TEST(AppImageRun, ANormalUserMountsThroughFusermountOrIsToldWhatToDo) {
    if (!namespaces_usable()) GTEST_SKIP() << "needs root and mount namespaces";
    TempDir dir;
    // The image runs as uid 65534 here, so that user must be able to enter the folders on the way
    // to the image, to create a mount folder in tmp and to write the report into data.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    fs::permissions(dir / "apps", fs::perms(0755));
    ProgramEnv env = run_env(dir.path(), Mode::Fuse);
    fs::permissions(dir / "tmp", fs::perms(01777));
    fs::create_directories(dir / "data");
    fs::permissions(dir / "data", fs::perms(0777));
    fs::create_directories(dir / "node");
    env.set["NODE_DIR"] = (dir / "node").string();
    // Asked after NODE_DIR is set, since the trial mounts on that folder. A machine that refuses
    // device nodes skips the test instead of failing it.
    if (!open_fuse_usable(env)) GTEST_SKIP() << "no device node of our own for FUSE here";
    const std::vector<std::string> inventory = as_nobody({image.string(), "--core-inventory"});

    const ProgramResult mounted = in_namespace(OPEN_FUSE, inventory, env);
    EXPECT_EQ(mounted.status, 1) << mounted.err;  // the inventory ran: no cores are installed
    EXPECT_TRUE(fs::is_regular_file(dir / "data/.dev/reports/core-inventory.md")) << mounted.err;
    // The runtime begins its own messages with this prefix, so its absence shows the mount went
    // through without a complaint.
    EXPECT_EQ(mounted.err.find("velmoria-appimage:"), std::string::npos) << mounted.err;
    EXPECT_TRUE(entries_named(dir / "tmp", ".mount_velmoria-").empty());

    // An empty tmpfs over /dev takes the fuse node away. Status 127 then comes from the runtime,
    // while 1 would mean that the program had started and run its inventory.
    const ProgramResult no_device = in_namespace("mount -t tmpfs none /dev", inventory, env);
    EXPECT_EQ(no_device.status, 127);
    EXPECT_NE(no_device.err.find("--appimage-extract-and-run"), std::string::npos) << no_device.err;
    EXPECT_EQ(lines_in(no_device.err), 1u) << no_device.err;

    const ProgramResult no_fusermount = in_namespace(OPEN_FUSE + "\n" + HIDE_FUSERMOUNT, inventory, env);
    EXPECT_EQ(no_fusermount.status, 127);
    EXPECT_EQ(lines_in(no_fusermount.err), 1u) << no_fusermount.err;  // not libfuse's own line first
    EXPECT_NE(no_fusermount.err.find("fusermount3 is missing (install the package fuse3)"), std::string::npos)
        << no_fusermount.err;
    EXPECT_NE(no_fusermount.err.find("--appimage-extract-and-run"), std::string::npos) << no_fusermount.err;
    EXPECT_TRUE(entries_named(dir / "tmp", ".mount_velmoria-").empty());
}

// An unmount that fails at exit is tried once more, lazily, and a failure is said; here
// fusermount3 goes away while a normal user's image runs.
TEST(AppImageRun, AFailedUnmountAtExitIsReported) {
    if (!namespaces_usable()) GTEST_SKIP() << "needs root and mount namespaces";
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0777));
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    ProgramEnv env = run_env(dir.path(), Mode::Fuse);
    fs::permissions(dir / "tmp", fs::perms(01777));
    write_settings(dir.path(), false);
    // These folders and the settings file are made by root, but the program runs as uid 65534 and
    // must be able to read and rewrite them.
    for (const char* sub : {"data", "xdg"}) {
        fs::create_directories(dir / sub);
        fs::permissions(dir / sub, fs::perms(0777));
    }
    fs::permissions(dir / "data/settings.json", fs::perms(0666));
    fs::create_directories(dir / "node");
    env.set["NODE_DIR"] = (dir / "node").string();
    // The inherited home may be closed to uid 65534, so the run gets one it can enter.
    env.set["HOME"] = dir.path().string();
    if (!open_fuse_usable(env)) GTEST_SKIP() << "no device node of our own for FUSE here";
    // in_namespace waits for its command to end, but here the image must keep running while its
    // surroundings change, so the same command line goes to start_program. unshare, sh and setpriv
    // replace themselves by exec, so runtime.pid is the image's runtime in the end.
    std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                  "set -e\n" + OPEN_FUSE + "\nexec \"$@\"", "sh"};
    for (const std::string& arg : as_nobody({run.image.string()})) argv.push_back(arg);
    run.runtime = start_program(argv, env, run.log().string());
    const auto program = program_below(run.runtime.pid, 60s);
    ASSERT_TRUE(program) << run.log_text();
    run.program = *program;
    const auto window = wait_for_x_window(run.program, "Velmoria Beta", 60s);
    ASSERT_TRUE(window) << run.log_text();
    run.window = *window;
    const std::string runtime_pid = std::to_string(run.runtime.pid);
    // nsenter joins the mount namespace of the running image, so the helper disappears there and
    // not on the machine. The time matters: mounting at the start still needed fusermount3, and
    // closing the window below starts the unmount that is meant to fail.
    const ProgramResult hidden = run_program(
        {"nsenter", "--target", runtime_pid, "--mount", "mount", "--bind", "/dev/null", "/usr/bin/fusermount3"});
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    // A failed unmount is reported in the log but does not change the exit status. The mount left
    // behind goes with the private namespace.
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    const std::string log = run.log_text();
    EXPECT_NE(log.find("velmoria-appimage: cannot unmount " + (dir / "tmp").string() + "/.mount_velmoria-"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("fusermount3 -uz"), std::string::npos) << log;
}

TEST(AppImageRun, MountPrintsTheMountPointAndServesUntilInterrupted) {
    if (!fuse_usable()) GTEST_SKIP() << "FUSE needs root and /dev/fuse here";
    TempDir dir;
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    ProgramEnv env = run_env(dir.path(), Mode::Fuse);
    const fs::path out = dir / "out.txt";
    // The shell sends standard output to a file of its own, so the printed path is not mixed with
    // messages, and `exec` makes runtime.pid the image itself, so that SIGINT below reaches it.
    const StartedProgram runtime = start_program(
        {"sh", "-c", "exec \"$1\" --appimage-mount > \"$2\"", "sh", image.string(), out.string()}, env,
        (dir / "err.txt").string());
    KillOnExit guard{runtime.pid};
    std::string printed;
    // The file exists as soon as the shell opens it, and may still be empty. Waiting for the
    // newline ensures that the whole path has been written before it is used.
    ASSERT_TRUE(wait_until([&] { return fs::exists(out) && (printed = read_file(out)).ends_with("\n"); }, 60s));
    const fs::path mount(printed.substr(0, printed.size() - 1));
    EXPECT_EQ(mount.parent_path(), dir / "tmp");
    EXPECT_TRUE(fuse_mounted_below(dir / "tmp"));
    EXPECT_TRUE(fs::is_regular_file(mount / "AppRun"));
    EXPECT_EQ(read_file(mount / "velmoria.png"), read_file(fs::path(VELMORIA_SOURCE_DIR) / "assets/icon.png"));
    ::kill(runtime.pid, SIGINT);
    // An interrupt is the normal way to end this mode, so the status must be 0, not that of a
    // process ended by a signal.
    EXPECT_EQ(wait_program(runtime.pid, 30s), 0) << read_file(dir / "err.txt");
    EXPECT_FALSE(fuse_mounted_below(dir / "tmp"));
    EXPECT_FALSE(fs::exists(mount));
}

// A temporary folder mounted noexec cannot run what is unpacked there: the runtime takes
// $XDG_RUNTIME_DIR, else the cache folder, else says why.
TEST(AppImageRun, ANoexecTemporaryFolderIsPassedOver) {
    if (!namespaces_usable()) GTEST_SKIP() << "needs root and mount namespaces";
    TempDir dir;
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    ProgramEnv env = run_env(dir.path(), Mode::ExtractAndRun);
    // The runtime folder is made beforehand, the cache folder is not: the second case below also
    // checks that the cache folder gets created.
    fs::create_directories(dir / "run");
    env.set["XDG_RUNTIME_DIR"] = (dir / "run").string();
    env.set["XDG_CACHE_HOME"] = (dir / "cache").string();
    // Mounted inside the namespace of each command, so every call starts with a fresh noexec
    // folder and dir/tmp outside stays as it was.
    const std::string noexec_tmp = "mount -t tmpfs -o noexec,mode=1777 none \"$TMPDIR\"";
    const std::vector<std::string> inventory{image.string(), "--core-inventory"};

    const ProgramResult runtime_dir = in_namespace(noexec_tmp, inventory, env);
    EXPECT_EQ(runtime_dir.status, 1) << runtime_dir.err;  // the inventory ran
    // The unusable folder must be recognised before the program is started from it; a failed
    // attempt would leave this text in the output.
    EXPECT_EQ(runtime_dir.err.find("Permission denied"), std::string::npos) << runtime_dir.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "data/.dev/reports/core-inventory.md")) << runtime_dir.err;
    EXPECT_TRUE(entries_named(dir / "run", "velmoria-run-").empty());

    // Both steps are needed: erase drops the value set above, and the unset entry keeps one from
    // the tester's own session from coming through.
    env.unset.push_back("XDG_RUNTIME_DIR");
    env.set.erase("XDG_RUNTIME_DIR");
    const ProgramResult cache = in_namespace(noexec_tmp, inventory, env);
    EXPECT_EQ(cache.status, 1) << cache.err;
    EXPECT_TRUE(fs::is_directory(dir / "cache"));
    EXPECT_TRUE(entries_named(dir / "cache", "velmoria-run-").empty());

    // With no runtime folder, and the cache below the noexec mount, all three candidates are
    // exhausted and the message must appear.
    env.set["XDG_CACHE_HOME"] = (dir / "tmp" / "cache").string();  // noexec too
    const ProgramResult nowhere = in_namespace(noexec_tmp, inventory, env);
    EXPECT_EQ(nowhere.status, 127);
    EXPECT_EQ(lines_in(nowhere.err), 1u) << nowhere.err;
    EXPECT_NE(nowhere.err.find("does not allow running programs (mounted noexec?)"), std::string::npos) << nowhere.err;
}

TEST(AppImageRun, AppRunNamesEveryMissingLibraryInOneLine) {
    TempDir dir;
    const fs::path root = extract_image(dir.path());
    // Two libraries no host has, one needed by each program; the packing's table names the
    // package of one.
    const auto add_needed = [&](const char* library, const char* program) {
        return run_program({"patchelf", "--add-needed", library, (root / program).string()}).status;
    };
    // patchelf adds the name to the list of libraries the loader requires. Each program gets one,
    // so a check that looks at the main program alone would miss the second name.
    ASSERT_EQ(add_needed("libvelmoria-absent.so.1", "usr/bin/velmoria"), 0);
    ASSERT_EQ(add_needed("libasound-gone.so.2", "usr/bin/velmoria-import"), 0);
    const fs::path table = root / "usr/share/velmoria/host-libraries.tsv";
    const std::string rows = read_file(table);
    // Confirms the table's form, library, tab, package, newline, before a row of the same form is
    // appended.
    EXPECT_NE(rows.find("libasound.so.2\tlibasound2\n"), std::string::npos) << rows;
    write_file(table, rows + "libasound-gone.so.2\tlibasound2\n");
    // AppRun is started straight from the unpacked folder, without a runtime; Mode::Fuse merely
    // leaves APPIMAGE_EXTRACT_AND_RUN out of the environment.
    const ProgramResult run =
        run_program({(root / "AppRun").string(), "--core-inventory"}, run_env(dir.path(), Mode::Fuse));
    EXPECT_EQ(run.status, 127);
    // The whole output is compared, so a second line would fail too. libasound-gone stands first
    // although it was added last, and only the library that has a row in the table is given a
    // package.
    EXPECT_EQ(run.err,
              "velmoria-appimage: this system lacks libasound-gone.so.2 (package libasound2), libvelmoria-absent.so.1; "
              "install them, then start Velmoria again\n");
}

// After --appimage-extract, AppRun started by hand still finds the image's own files.
TEST(AppImageRun, UnpackedAppRunSetsAppdirAndFindsTheBundledFont) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    const fs::path root = extract_image(dir.path());
    write_settings(dir.path(), false);
    const fs::path log = dir / "run.log";
    const StartedProgram program =
        start_program({(root / "AppRun").string()}, run_env(dir.path(), Mode::Fuse), log.string());
    KillOnExit guard{program.pid};
    const auto window = wait_for_x_window(program.pid, "Velmoria Beta", 60s);
    ASSERT_TRUE(window) << read_file(log);
    // The path lies below the unpacked folder, so a font of the same name installed on the host
    // does not satisfy the check.
    const std::string font =
        "using bundled font: " + (root / "usr/share/velmoria/assets/fonts/JetBrainsMono-Regular.ttf").string();
    EXPECT_TRUE(wait_until([&] { return read_file(log).find(font) != std::string::npos; }, 30s)) << read_file(log);
    request_x_window_close(*window);
    EXPECT_EQ(wait_program(program.pid, 60s), 0) << read_file(log);
}

TEST(AppImageDesktop, AddWritesTheEntryAndUseThisCopyMovesIt) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    // A space, a percent sign, quotes and a dollar sign are the characters a desktop entry must
    // escape in its Exec line; this folder name brings them all into the path.
    const fs::path first = copy_image(IMAGE_A, dir / "odd 50% \"q\" $HOME", "Velmoria-x86_64.AppImage");
    const fs::path second = copy_image(IMAGE_A, dir / "second copy", "Velmoria-x86_64.AppImage");
    const fs::path entry = dir / "xdg/applications/velmoria.desktop";
    const fs::path icon = dir / "xdg/icons/hicolor/256x256/apps/velmoria.png";
    write_settings(dir.path(), false);
    const ProgramEnv env = run_env(dir.path(), Mode::ExtractAndRun);

    ImageRun run;
    run.dir = dir.path();
    run.image = first;
    start_image(run, Mode::ExtractAndRun, env);
    ASSERT_TRUE(run.click("button", "Settings", [&] { return shows(run.layout(), "label", "Desktop"); }))
        << run.log_text();
    ASSERT_TRUE(run.click("button", "Add", [&] { return fs::exists(entry); })) << read_file(run.layout());
    ASSERT_TRUE(wait_until([&] { return shows(run.layout(), "button", "Remove"); }, 10s)) << read_file(run.layout());
    const std::string text = read_file(entry);
    EXPECT_EQ(text, desktop_entry_text(first.string()));
    // A percent sign is doubled because a single one begins a field code. A quote or dollar gets a
    // backslash from the quoting rule, and that backslash is doubled by the string rule of the
    // file format. In the file, 50% "q" $HOME thus reads 50%% \\"q\\" \\$HOME.
    EXPECT_NE(text.find("Exec=\"" + (dir / "odd 50%% \\\\\"q\\\\\" \\\\$HOME").string() + "/Velmoria-x86_64.AppImage\"\n"),
              std::string::npos)
        << text;
    // TryExec is a plain path and not a command line, so neither quoting nor the doubled percent
    // sign applies.
    EXPECT_NE(text.find("TryExec=" + first.string() + "\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("X-Velmoria-AppImage=true\n")) << text;
    EXPECT_EQ(read_file(icon), read_file(fs::path(VELMORIA_SOURCE_DIR) / "assets/icon.png"));
    const ProgramResult valid = run_program({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    ASSERT_EQ(close_image(run), 0) << run.log_text();

    // A second copy sees the entry as its own program's (the marker line) but for the first
    // copy, and takes it over.
    ImageRun other;
    other.dir = dir.path();
    other.image = second;
    // The second run shares the folder of the first. Its old layout would still list widgets of
    // the closed window, and click would aim at them.
    fs::remove(other.layout());
    start_image(other, Mode::ExtractAndRun, env);
    ASSERT_TRUE(other.click("button", "Settings",
                            [&] { return shows(other.layout(), "label", "The menu starts another copy of Velmoria"); }))
        << read_file(other.layout());
    ASSERT_TRUE(other.click("button", "Use This Copy", [&] { return read_file(entry).find(second.string()) != std::string::npos; }))
        << read_file(other.layout());
    EXPECT_EQ(read_file(entry), desktop_entry_text(second.string()));
    ASSERT_EQ(close_image(other), 0) << other.log_text();
}

// The same image started again over the same data: no offer in the status bar.
void expect_next_start_offers_nothing(const ImageRun& run) {
    // The earlier run must be closed before this is called: both use the same data, log and layout
    // file. A new ImageRun is used because the old one still holds ids of processes that have
    // ended.
    ImageRun again;
    again.dir = run.dir;
    again.image = run.image;
    fs::remove(again.layout());
    start_image(again, Mode::ExtractAndRun, run_env(run.dir, Mode::ExtractAndRun));
    // Waits for a button that is there in any case. Without it, the missing offer below could
    // simply mean that nothing had been drawn yet.
    ASSERT_TRUE(wait_until([&] { return shows(again.layout(), "button", "Settings"); }, 30s));
    EXPECT_FALSE(shows(again.layout(), "button", "Add to Menu"));
    ASSERT_EQ(close_image(again), 0) << again.log_text();
}

// The status bar's offer: on a first run of an image the menu does not start, "Add to Menu"
// writes the entry and the offer goes.
TEST(AppImageDesktop, AFirstRunOffersTheEntryAndAddToMenuWritesIt) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    const fs::path entry = dir / "xdg/applications/velmoria.desktop";
    write_settings(dir.path(), false);
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    start_image(run, Mode::ExtractAndRun, run_env(dir.path(), Mode::ExtractAndRun));
    ASSERT_TRUE(wait_until([&] { return shows(run.layout(), "label", "Add Velmoria to your application menu?"); }, 30s))
        << read_file(run.layout());
    ASSERT_TRUE(run.click("button", "Add to Menu", [&] { return fs::exists(entry); })) << read_file(run.layout());
    EXPECT_EQ(read_file(entry), desktop_entry_text(run.image.string()));
    EXPECT_TRUE(wait_until([&] { return shows(run.layout(), "label", "Velmoria is in your application menu"); }, 10s))
        << read_file(run.layout());
    // The click is finished once the file exists; the confirmation awaited above shows that the
    // status bar has been redrawn, so the button's absence now means something.
    EXPECT_FALSE(shows(run.layout(), "button", "Add to Menu"));
    ASSERT_EQ(close_image(run), 0) << run.log_text();

    // The entry is there: the next start offers nothing.
    expect_next_start_offers_nothing(run);
}

TEST(AppImageDesktop, NotNowIsStoredAndTheNextStartDoesNotOffer) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    write_settings(dir.path(), false);
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    start_image(run, Mode::ExtractAndRun, run_env(dir.path(), Mode::ExtractAndRun));
    const fs::path settings = dir / "data/settings.json";
    // Waits for the answer in the file rather than on the screen, because the next start depends
    // on what was stored.
    ASSERT_TRUE(run.click("button", "Not Now", [&] {
        return read_file(settings).find("\"menu_entry_declined\": true") != std::string::npos;
    })) << read_file(run.layout()) << read_file(settings);
    EXPECT_TRUE(wait_until([&] { return !shows(run.layout(), "button", "Add to Menu"); }, 10s));
    // Storing the answer must keep the settings that were already in the file.
    EXPECT_NE(read_file(settings).find("\"legal_acknowledged\": true"), std::string::npos) << read_file(settings);
    ASSERT_EQ(close_image(run), 0) << run.log_text();
    EXPECT_FALSE(fs::exists(dir / "xdg/applications/velmoria.desktop"));

    expect_next_start_offers_nothing(run);
}

// The program of the build tree is no image, even with an image's $APPIMAGE inherited.
TEST(AppImageDesktop, ARunFromTheBuildTreeNeverOffers) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
    write_settings(dir.path(), false);
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    ProgramEnv env = run_env(dir.path(), Mode::Fuse);
    // run_env lists APPIMAGE among the variables to remove. Setting it here relies on `set`
    // winning over `unset` when the environment is built.
    env.set["APPIMAGE"] = image.string();
    const fs::path log = dir / "run.log";
    const StartedProgram program = start_program({VELMORIA_BINARY}, env, log.string());
    KillOnExit guard{program.pid};
    const auto window = wait_for_x_window(program.pid, "Velmoria Beta", 60s);
    ASSERT_TRUE(window) << read_file(log);
    // As in expect_next_start_offers_nothing, the layout must show a known button before the
    // absence of another proves anything.
    ASSERT_TRUE(wait_until([&] { return shows(dir / "layout.tsv", "button", "Settings"); }, 30s));
    EXPECT_FALSE(shows(dir / "layout.tsv", "button", "Add to Menu"));
    request_x_window_close(*window);
    EXPECT_EQ(wait_program(program.pid, 60s), 0) << read_file(log);
}

namespace {

// The feed and the installer as the downloads site serves them, reached through an HTTP
// proxy: the images' feed host does not exist, the test server answers in its place.
struct UpdateSite {
    HttpTestServer server;
    std::string file_name = "velmoria-" + VERSION_B + "-linux-x86_64.AppImage";
    // A client sends the full address in a request to a proxy, so the answers are registered under
    // whole URLs, not paths. file_url must stay below file_name, since members are initialised in
    // the order of their declaration.
    std::string feed_url = FEED_BASE + "/beta.json";
    std::string file_url = FEED_BASE + "/linux-x86_64/" + file_name;

    // release_tool's release object for `signed_file`, as the publisher signs it.
    std::string release_object(const fs::path& signed_file) {
        const ProgramResult signed_release =
            run_program({VELMORIA_RELEASE_TOOL, "sign", "--key", VELMORIA_TEST_UPDATE_KEY, "--installer",
                         signed_file.string(), "--version", VERSION_B, "--target", "linux-x86_64"});
        EXPECT_EQ(signed_release.status, 0) << signed_release.err;
        return signed_release.out;
    }
    void serve_feed(const std::string& release) {
        // The release object is put into the feed as raw JSON, without quoting: a release {...}
        // gives {"schema": 1, "builds": {"linux-x86_64": {...}}}. It must therefore be a complete
        // JSON value.
        server.add(feed_url, "{\"schema\": 1, \"builds\": {\"linux-x86_64\": " + release + "}}", "application/json");
    }
    void proxy_for(ProgramEnv& env) {
        // http_proxy is in run_env's unset list as well, so the value set here has to win over
        // that entry. Call this after run_env, which returns a new environment.
        env.set["http_proxy"] = server.base_url();
        env.set["no_proxy"] = "";
    }
};

// The update section's phase text, shown once the settings window is open.
std::optional<std::string> update_message(const fs::path& layout) {
    // Gives nothing until one of the two texts is in the layout, which lets callers use it as a
    // wait condition. If both were shown, the verification text would be reported.
    for (const char* text : {VERIFY.c_str(), "Download interrupted. Try again."})
        if (shows(layout, "label", text)) return std::string(text);
    return std::nullopt;
}

}  // namespace

TEST(AppImageUpdate, FindsDownloadsAndStagesBThenReplacesItselfAndRestartsAsB) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // The restarted image outlives image A's program: it becomes this process's child.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Mode mode = fuse_usable() ? Mode::Fuse : Mode::ExtractAndRun;
    TempDir dir;
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    UpdateSite site;
    site.serve_feed(site.release_object(IMAGE_B));
    // The server sends exactly the bytes that were signed. The refusal tests below break one of
    // these parts at a time.
    site.server.add(site.file_url, read_file(IMAGE_B));
    ProgramEnv env = run_env(dir.path(), mode);
    site.proxy_for(env);
    write_settings(dir.path(), true);

    start_image(run, mode, env);
    const std::string ready = "Velmoria " + VERSION_B + " is ready. Restart in Settings or install on quit.";
    // No click comes before this: automatic updates are on, so the program has to find, download
    // and check the new image by itself.
    ASSERT_TRUE(wait_until([&] { return shows(run.layout(), "label", ready); }, 120s))
        << run.log_text() << read_file(run.layout());
    EXPECT_EQ(read_file(run.image), read_file(IMAGE_A));  // staged, not yet installed
    ASSERT_TRUE(run.click("button", "Settings", [&] { return shows(run.layout(), "button", "Restart to update"); }));
    // Signal 0 sends nothing and only asks whether the process exists. It fails once the program
    // has ended and its runtime has collected it, which is the sign that the restart is under way.
    ASSERT_TRUE(run.click("button", "Restart to update", [&] { return kill(run.program, 0) != 0; }))
        << run.log_text();
    EXPECT_EQ(wait_program(run.runtime.pid, 60s), 0) << run.log_text();

    // Image A's file is now image B, put in place by a rename; B started and says so.
    EXPECT_EQ(file_sha256(run.image), file_sha256(IMAGE_B));
    EXPECT_TRUE(fs::status(run.image).permissions() == fs::perms(0755));
    EXPECT_TRUE(entries_named(dir / "apps", ".velmoria-").empty());
    // The line end after the version matters, since the version alone could also occur within a
    // longer line about the update. The log is still that of the first run, because the restarted
    // image inherits its output.
    ASSERT_TRUE(wait_until([&] { return run.log_text().find("Velmoria " + VERSION_B + "\n") != std::string::npos ||
                                        run.log_text().find("Velmoria " + VERSION_B + "\r") != std::string::npos; },
                           60s))
        << run.log_text();
    std::optional<pid_t> restarted;
    ASSERT_TRUE(wait_until(
        [&] {
            // The restarted runtime is found as a child of this process that itself has the
            // program as a child. Xvfb is a child of this process too, but has no such program
            // below it and is passed over.
            for (pid_t child : children_of(::getpid()))
                if (program_below(child, 0ms)) restarted = child;
            return restarted.has_value();
        },
        30s))
        << run.log_text();
    const auto program_b = program_below(*restarted, 10s);
    ASSERT_TRUE(program_b);
    const auto window_b = wait_for_x_window(*program_b, "Velmoria Beta", 60s);
    ASSERT_TRUE(window_b) << run.log_text();
    EXPECT_NE(run.log_text().find("running from the AppImage " + run.image.string() + ";"), std::string::npos);
    request_x_window_close(*window_b);
    // Waiting works because the restarted runtime has become a child of this process; waitpid
    // accepts no others.
    EXPECT_EQ(wait_program(*restarted, 60s), 0) << run.log_text();
}

namespace {

// Each value breaks one link between feed, signature and download, while the rest stays as in the
// successful update.
enum class BadRelease { WrongDigest, WrongSignature, TruncatedBody };

class AppImageRefusedUpdate : public ::testing::TestWithParam<BadRelease> {};

}  // namespace

TEST_P(AppImageRefusedUpdate, LeavesImageAByteForByte) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const Mode mode = fuse_usable() ? Mode::Fuse : Mode::ExtractAndRun;
    TempDir dir;
    ImageRun run;
    run.dir = dir.path();
    run.image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    // Taken before the program starts, so any change during the run or at its end shows up in the
    // comparison.
    const std::string before = file_sha256(run.image);
    const std::string b = read_file(IMAGE_B);
    UpdateSite site;
    switch (GetParam()) {
    case BadRelease::WrongDigest: {
        // Signed over a file of the same size with one byte changed.
        std::string other = b;
        // XOR with a value other than zero changes the byte whatever it was, and the length stays
        // the same. The signature is valid for this other file, so neither size nor signature
        // gives the mismatch away, only the digest of what was downloaded.
        other[other.size() / 2] = char(other[other.size() / 2] ^ 0x5a);
        write_file(dir / "other.AppImage", other);
        site.serve_feed(site.release_object(dir / "other.AppImage"));
        site.server.add(site.file_url, b);
        break;
    }
    case BadRelease::WrongSignature: {
        std::string release = site.release_object(IMAGE_B);
        // The match holds iterators into `release`, so the string may not change until the
        // position has been read. Group 1 is the first hex digit of the signature.
        const std::smatch m = [&] {
            std::smatch found;
            std::regex_search(release, found, std::regex("\"signature\": *\"([0-9a-f])"));
            return found;
        }();
        EXPECT_FALSE(m.empty()) << release;
        const size_t at = size_t(m.position(1));
        // Exchanges one hex digit for another, '0' for '1' and anything else for '0'. The
        // signature still reads as hex of the same length, so it has to be refused for its value,
        // not its form.
        release[at] = release[at] == '0' ? '1' : '0';
        site.serve_feed(release);
        site.server.add(site.file_url, b);
        break;
    }
    case BadRelease::TruncatedBody:
        site.serve_feed(site.release_object(IMAGE_B));
        // The feed and its signature are right here; the body is cut at half its length, b.size()
        // / 2.
        site.server.add_short(site.file_url, b, b.size() / 2);
        break;
    }
    ProgramEnv env = run_env(dir.path(), mode);
    site.proxy_for(env);
    write_settings(dir.path(), true);

    start_image(run, mode, env);
    // The settings window is opened first, because the text about the refused update appears in
    // its update section.
    ASSERT_TRUE(run.click("button", "Settings", [&] { return shows(run.layout(), "label", "Updates"); }));
    std::optional<std::string> message;
    ASSERT_TRUE(wait_until([&] { return (message = update_message(run.layout())).has_value(); }, 120s))
        << run.log_text() << read_file(run.layout());
    // A cut download may end in either of the two messages, so for that case it is enough that one
    // of them came.
    if (GetParam() != BadRelease::TruncatedBody) {
        EXPECT_EQ(*message, VERIFY);
    }
    EXPECT_FALSE(shows(run.layout(), "button", "Restart to update"));
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    // Compared after closing, because a staged update can also be installed on quit: a refused one
    // must not slip in at that point either.
    EXPECT_EQ(file_sha256(run.image), before);
    EXPECT_TRUE(entries_named(dir / "apps", ".velmoria-").empty());
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-update").empty());
}

INSTANTIATE_TEST_SUITE_P(Releases, AppImageRefusedUpdate,
                         ::testing::Values(BadRelease::WrongDigest, BadRelease::WrongSignature,
                                           BadRelease::TruncatedBody),
                         [](const auto& info) {
                             // Gives the cases readable names, for example
                             // Releases/AppImageRefusedUpdate.LeavesImageAByteForByte/WrongDigest.
                             // googletest wants these names unique and made of letters, digits and
                             // underscores, so a new BadRelease value needs its own case here.
                             switch (info.param) {
                             case BadRelease::WrongDigest: return std::string("WrongDigest");
                             case BadRelease::WrongSignature: return std::string("WrongSignature");
                             case BadRelease::TruncatedBody: return std::string("TruncatedBody");
                             }
                             return std::string("Unknown");
                         });
