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
const std::string VERIFY = "Could not verify the update. Your app is unchanged.";

enum class Mode { ExtractAndRun, Fuse };

// FUSE needs /dev/fuse, which on these machines only root may open.
bool fuse_usable() { return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0; }

std::string file_sha256(const fs::path& p) { return sha256_hex(read_file(p)); }

// A copy of an image in `dir`, executable, as a download the user made runnable.
fs::path copy_image(const fs::path& image, const fs::path& dir, const std::string& name) {
    fs::create_directories(dir);
    const fs::path to = dir / name;
    fs::copy_file(image, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms(0755));
    return to;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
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
    wait_until(
        [&] {
            for (pid_t child : children_of(runtime)) {
                std::error_code ec;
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
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "+extension", "GLX",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) {
            name_ = ":" + number;
            ::setenv("DISPLAY", name_.c_str(), 1);
        }
    }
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
    fs::path image;
    fs::path dir;  // the run's own files
    StartedProgram runtime;
    pid_t program = -1;
    std::string window;

    ImageRun() = default;
    ImageRun(const ImageRun&) = delete;
    // A failed check leaves nothing running: the program first (the runtime then unmounts
    // and removes its folder), then the runtime. Only while the runtime has not been waited
    // for are both ids still theirs (it waits for the program before it ends).
    ~ImageRun() {
        int status = 0;
        if (runtime.pid <= 0 || ::waitpid(runtime.pid, &status, WNOHANG) != 0) return;
        if (program > 0) ::kill(program, SIGKILL);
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
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::optional<LayoutNode> w;
            // Rows below the settings window's visible part show once it is scrolled.
            for (int scroll = 0; !w && scroll < 8; ++scroll) {
                if (wait_until([&] { return (w = find_widget(layout(), role, name)).has_value(); }, 3s)) break;
                if (auto settings = find_widget(layout(), "window", "settings")) {
                    xdotool({"mousemove", "--window", window, std::to_string(int((settings->x0 + settings->x1) / 2)),
                             std::to_string(int((settings->y0 + settings->y1) / 2))});
                    xdotool({"click", "--repeat", "3", "5"});
                }
            }
            if (!w) return false;
            std::this_thread::sleep_for(300ms);  // the widget has found its place
            w = find_widget(layout(), role, name);
            if (!w) continue;
            const std::string x = std::to_string(int((w->x0 + w->x1) / 2)), y = std::to_string(int((w->y0 + w->y1) / 2));
            xdotool({"windowraise", window});
            xdotool({"mousemove", "--window", window, x, y});
            std::this_thread::sleep_for(300ms);
            xdotool({"mousedown", "1"});
            std::this_thread::sleep_for(150ms);
            xdotool({"mouseup", "1"});
            xdotool({"mousemove", "--window", window, "5", "5"});
            if (wait_until(done, 10s)) return true;
        }
        return false;
    }
};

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
    env.unset = {"APPIMAGE", "APPDIR", "ARGV0", "VELMORIA_ROOT", "QUORVANTA_ROOT", "http_proxy", "HTTP_PROXY",
                 "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    if (mode == Mode::Fuse) env.unset.push_back("APPIMAGE_EXTRACT_AND_RUN");
    fs::create_directories(dir / "tmp");
    return env;
}

// Starts the image and waits for the program's main window.
void start_image(ImageRun& run, Mode mode, const ProgramEnv& env) {
    run.runtime = start_program({run.image.string()}, env, run.log().string());
    const auto program = program_below(run.runtime.pid, 60s);
    ASSERT_TRUE(program) << run.log_text();
    run.program = *program;
    const auto window = wait_for_x_window(run.program, "Velmoria Beta", 60s);
    ASSERT_TRUE(window) << run.log_text();
    run.window = *window;
}

int close_image(ImageRun& run) {
    request_x_window_close(run.window);
    return wait_program(run.runtime.pid, 60s);
}

std::vector<fs::path> entries_named(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

bool fuse_mounted_below(const fs::path& dir) {
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line))
        if (line.find(" " + dir.string() + "/") != std::string::npos && line.find("fuse") != std::string::npos)
            return true;
    return false;
}

void write_settings(const fs::path& dir, bool automatic_updates) {
    write_file(dir / "data" / "settings.json", std::string("{\"legal_acknowledged\": true, \"automatic_updates\": ") +
                                                   (automatic_updates ? "true" : "false") + "}");
}

}  // namespace

TEST(AppImageFile, TypeTwoLayoutOptionsAndAppDir) {
    TempDir dir;
    const fs::path image = copy_image(IMAGE_A, dir / "apps", "Velmoria-x86_64.AppImage");
    const std::string bytes = read_file(image);
    ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x7f" "ELF"));
    EXPECT_EQ(bytes.substr(8, 3), std::string("AI\x02", 3));
    Elf64_Ehdr eh;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    const uint64_t offset = eh.e_shoff + uint64_t(eh.e_shentsize) * eh.e_shnum;
    EXPECT_EQ(bytes.substr(offset, 4), "hsqs");  // the squashfs image starts there

    const ProgramResult printed = run_program({image.string(), "--appimage-offset"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, std::to_string(offset) + "\n");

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

    // The programs find their libraries through RUNPATH; the host keeps its base system.
    for (const char* program : {"usr/bin/velmoria", "usr/bin/velmoria-import"}) {
        const ProgramResult dyn = run_program({"readelf", "-d", (root / program).string()});
        EXPECT_NE(dyn.out.find("Library runpath: [$ORIGIN/../lib]"), std::string::npos) << program << dyn.out;
    }
    const std::regex host_only(
        R"(^(libc|libm|libpthread|libdl|ld-linux-x86-64|libGL|libGLX|libEGL|libOpenGL|libGLdispatch|libdrm|libgbm|libX11|libxcb|libwayland-client|libasound|libfontconfig|libfreetype|libexpat|libz)\.so.*)");
    for (const auto& e : fs::directory_iterator(root / "usr/lib"))
        EXPECT_FALSE(std::regex_match(e.path().filename().string(), host_only)) << e.path();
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
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(run.program) + "/exe");
    EXPECT_EQ(exe.parent_path().parent_path().parent_path(), entries_named(dir / "tmp", "velmoria-run-")[0]);
    EXPECT_NE(run.log_text().find("Velmoria " + VERSION_A), std::string::npos) << run.log_text();
    EXPECT_NE(run.log_text().find("running from the AppImage " + run.image.string() + ";"), std::string::npos)
        << run.log_text();
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-run-").empty());

    // The inventory report of the image's program lands in the data folder, not in the image.
    ProgramEnv inventory = env;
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
    const bool unpacking = wait_until([&] { return !entries_named(dir / "tmp", "velmoria-run-").empty(); }, 60s);
    ::kill(runtime.pid, SIGTERM);
    wait_program(runtime.pid, 60s);
    ASSERT_TRUE(unpacking) << read_file(dir / "run.log");
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-run-").empty()) << read_file(dir / "run.log");
}

TEST(AppImageRun, FuseMountsForRootAndNamesExtractAndRunOtherwise) {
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
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ETXTBSY);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    EXPECT_FALSE(fuse_mounted_below(dir / "tmp"));
    EXPECT_TRUE(entries_named(dir / "tmp", ".mount_velmoria-").empty());

    // Another user may not open /dev/fuse here: one line that names the way out.
    const ProgramResult refused = run_program(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", run.image.string(), "--core-inventory"}, env);
    EXPECT_EQ(refused.status, 127);
    EXPECT_NE(refused.err.find("--appimage-extract-and-run"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

TEST(AppImageDesktop, AddWritesTheEntryAndUseThisCopyMovesIt) {
    const PrivateDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    TempDir dir;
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
    EXPECT_NE(text.find("Exec=\"" + (dir / "odd 50%% \\\\\"q\\\\\" \\\\$HOME").string() + "/Velmoria-x86_64.AppImage\"\n"),
              std::string::npos)
        << text;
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

namespace {

// The feed and the installer as the downloads site serves them, reached through an HTTP
// proxy: the images' feed host does not exist, the test server answers in its place.
struct UpdateSite {
    HttpTestServer server;
    std::string file_name = "velmoria-" + VERSION_B + "-linux-x86_64.AppImage";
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
        server.add(feed_url, "{\"schema\": 1, \"builds\": {\"linux-x86_64\": " + release + "}}", "application/json");
    }
    void proxy_for(ProgramEnv& env) {
        env.set["http_proxy"] = server.base_url();
        env.set["no_proxy"] = "";
    }
};

// The update section's phase text, shown once the settings window is open.
std::optional<std::string> update_message(const fs::path& layout) {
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
    site.server.add(site.file_url, read_file(IMAGE_B));
    ProgramEnv env = run_env(dir.path(), mode);
    site.proxy_for(env);
    write_settings(dir.path(), true);

    start_image(run, mode, env);
    const std::string ready = "Velmoria " + VERSION_B + " is ready. Restart in Settings or install on quit.";
    ASSERT_TRUE(wait_until([&] { return shows(run.layout(), "label", ready); }, 120s))
        << run.log_text() << read_file(run.layout());
    EXPECT_EQ(read_file(run.image), read_file(IMAGE_A));  // staged, not yet installed
    ASSERT_TRUE(run.click("button", "Settings", [&] { return shows(run.layout(), "button", "Restart to update"); }));
    ASSERT_TRUE(run.click("button", "Restart to update", [&] { return kill(run.program, 0) != 0; }))
        << run.log_text();
    EXPECT_EQ(wait_program(run.runtime.pid, 60s), 0) << run.log_text();

    // Image A's file is now image B, put in place by a rename; B started and says so.
    EXPECT_EQ(file_sha256(run.image), file_sha256(IMAGE_B));
    EXPECT_TRUE(fs::status(run.image).permissions() == fs::perms(0755));
    EXPECT_TRUE(entries_named(dir / "apps", ".velmoria-").empty());
    ASSERT_TRUE(wait_until([&] { return run.log_text().find("Velmoria " + VERSION_B + "\n") != std::string::npos ||
                                        run.log_text().find("Velmoria " + VERSION_B + "\r") != std::string::npos; },
                           60s))
        << run.log_text();
    std::optional<pid_t> restarted;
    ASSERT_TRUE(wait_until(
        [&] {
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
    EXPECT_EQ(wait_program(*restarted, 60s), 0) << run.log_text();
}

namespace {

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
    const std::string before = file_sha256(run.image);
    const std::string b = read_file(IMAGE_B);
    UpdateSite site;
    switch (GetParam()) {
    case BadRelease::WrongDigest: {
        // Signed over a file of the same size with one byte changed.
        std::string other = b;
        other[other.size() / 2] = char(other[other.size() / 2] ^ 0x5a);
        write_file(dir / "other.AppImage", other);
        site.serve_feed(site.release_object(dir / "other.AppImage"));
        site.server.add(site.file_url, b);
        break;
    }
    case BadRelease::WrongSignature: {
        std::string release = site.release_object(IMAGE_B);
        const std::smatch m = [&] {
            std::smatch found;
            std::regex_search(release, found, std::regex("\"signature\": *\"([0-9a-f])"));
            return found;
        }();
        EXPECT_FALSE(m.empty()) << release;
        const size_t at = size_t(m.position(1));
        release[at] = release[at] == '0' ? '1' : '0';
        site.serve_feed(release);
        site.server.add(site.file_url, b);
        break;
    }
    case BadRelease::TruncatedBody:
        site.serve_feed(site.release_object(IMAGE_B));
        site.server.add_short(site.file_url, b, b.size() / 2);
        break;
    }
    ProgramEnv env = run_env(dir.path(), mode);
    site.proxy_for(env);
    write_settings(dir.path(), true);

    start_image(run, mode, env);
    ASSERT_TRUE(run.click("button", "Settings", [&] { return shows(run.layout(), "label", "Updates"); }));
    std::optional<std::string> message;
    ASSERT_TRUE(wait_until([&] { return (message = update_message(run.layout())).has_value(); }, 120s))
        << run.log_text() << read_file(run.layout());
    if (GetParam() != BadRelease::TruncatedBody) {
        EXPECT_EQ(*message, VERIFY);
    }
    EXPECT_FALSE(shows(run.layout(), "button", "Restart to update"));
    EXPECT_EQ(close_image(run), 0) << run.log_text();
    EXPECT_EQ(file_sha256(run.image), before);
    EXPECT_TRUE(entries_named(dir / "apps", ".velmoria-").empty());
    EXPECT_TRUE(entries_named(dir / "tmp", "velmoria-update").empty());
}

INSTANTIATE_TEST_SUITE_P(Releases, AppImageRefusedUpdate,
                         ::testing::Values(BadRelease::WrongDigest, BadRelease::WrongSignature,
                                           BadRelease::TruncatedBody),
                         [](const auto& info) {
                             switch (info.param) {
                             case BadRelease::WrongDigest: return std::string("WrongDigest");
                             case BadRelease::WrongSignature: return std::string("WrongSignature");
                             case BadRelease::TruncatedBody: return std::string("TruncatedBody");
                             }
                             return std::string("Unknown");
                         });
