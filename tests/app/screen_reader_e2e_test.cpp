// The built program heard through Debian's screen reader: Orca, headless, on a private
// session bus with the accessibility bus and registry. What Orca would say is its debug
// output's "SPEECH OUTPUT:" lines; the window is driven with keys alone, as a blind user
// drives it, and each step waits for what Orca says about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/accessibility_bus.hpp"
#include "fixtures/test_roms.hpp"
#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Speech off (what it would say is still logged), no braille or sound, the desktop layout
// (the keypad's Enter is "where am I").
constexpr const char* ORCA_SETTINGS = R"({
  "general": {"enableSpeech": false, "enableBraille": false, "enableSound": false, "enableKeyEcho": false,
              "keyboardLayout": 1, "orcaModifierKeys": ["Insert", "KP_Insert"],
              "profile": ["Default", "default"], "activeProfile": ["Default", "default"],
              "startingProfile": ["Default", "default"]},
  "profiles": {"default": {"profile": ["Default", "default"]}},
  "pronunciations": {},
  "keybindings": {}
})";

// A file as written so far (nothing before it was made).
std::string typescript_text(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec) ? read_file(file) : std::string();
}

bool viewable(const std::string& window) {
    const ProgramResult r = run_program({"xwininfo", "-id", window}, {}, 10s);
    return r.out.find("IsViewable") != std::string::npos;
}

std::string single_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class ScreenReader {
public:
    ScreenReader(const TempDir& dir, const AccessibilityBus& bus) : typescript_(dir / "orca.typescript") {
        const fs::path prefs = dir / "orca";
        write_file(prefs / "user-settings.conf", ORCA_SETTINGS);
        ProgramEnv env = bus.bus_env();
        env.set["HOME"] = (dir / "home").string();
        env.set["XDG_CONFIG_HOME"] = (dir / "home" / ".config").string();
        env.set["XDG_DATA_HOME"] = (dir / "home" / ".local" / "share").string();
        // Orca's debug file is block-buffered unless it is a terminal: `script` gives it one
        // and writes what it prints to the typescript as it comes.
        const std::string orca = "orca --replace --user-prefs " + single_quoted(prefs.string()) +
                                 " --debug-file /dev/stdout";
        orca_ = start_program({"script", "-q", "-f", "-c", orca, typescript_.string()}, env, "/dev/null");
        ready_ = wait_until([&] { return typescript_text(typescript_).find("Startup complete") != std::string::npos; },
                            90s);
    }
    ~ScreenReader() { Stopped{orca_.pid}; }

    bool ready() const { return ready_; }

    // What Orca said so far, one utterance a line.
    std::vector<std::string> spoken() const {
        std::vector<std::string> out;
        const std::string log = typescript_text(typescript_);
        static constexpr std::string_view MARK = "SPEECH OUTPUT: '";
        for (size_t at = log.find(MARK); at != std::string::npos; at = log.find(MARK, at + 1)) {
            const size_t start = at + MARK.size();
            size_t end = log.find('\n', start);
            if (end == std::string::npos) break;  // not written whole yet
            std::string line = log.substr(start, end - start);
            while (!line.empty() && line.back() == '\r') line.pop_back();
            // The utterance ends at its closing quote, before the voice settings.
            const size_t brace = line.rfind("'{");
            const size_t quote = brace != std::string::npos ? brace : line.rfind('\'');
            out.push_back(line.substr(0, quote == std::string::npos ? line.size() : quote));
        }
        return out;
    }

    // Waits for an utterance holding `text` among those after the first `from`; the count
    // of utterances up to and with it.
    std::optional<size_t> hear(std::string_view text, size_t from = 0, std::chrono::milliseconds limit = 60s) const {
        std::optional<size_t> found;
        wait_until(
            [&] {
                const std::vector<std::string> lines = spoken();
                for (size_t i = from; i < lines.size(); ++i)
                    if (lines[i].find(text) != std::string::npos) {
                        found = i + 1;
                        return true;
                    }
                return false;
            },
            limit);
        return found;
    }

    size_t count() const { return spoken().size(); }

    std::string transcript() const {
        std::string out;
        for (const std::string& l : spoken()) out += "  " + l + "\n";
        return out;
    }

private:
    fs::path typescript_;
    StartedProgram orca_;
    bool ready_ = false;
};

// A session with Orca listening before the program starts, as on a desktop with the
// screen reader on.
struct HeardSession {
    TempDir dir;
    std::optional<AccessibilityBus> bus;
    std::optional<ScreenReader> orca;
    StartedProgram app;
    std::optional<KillOnExit> guard;
    std::string window;

    bool start(std::vector<std::string> args) {
        bus.emplace(dir, true);
        orca.emplace(dir, *bus);
        if (!orca->ready()) return false;
        app = start_app(dir, *bus, std::move(args));
        guard.emplace(app.pid);  // in place: a moved-from guard would end the program
        const auto found = wait_for_x_window(app.pid, "Velmoria Beta", 60s);
        if (!found) return false;
        window = *found;
        xdotool({"windowraise", window});
        xdotool({"windowfocus", "--sync", window});
        return true;
    }

    void press(const std::string& key) const { xdotool({"key", "--window", window, key}); }

    // Presses `key` until Orca says `text`, at most `times` times; each press waits for
    // Orca to say something. The count of utterances up to the one that held it.
    std::optional<size_t> press_until(const std::string& key, std::string_view text, int times) const {
        for (int i = 0; i < times; ++i) {
            const size_t before = orca->count();
            press(key);
            if (auto at = orca->hear(text, before, 15s)) return at;
        }
        return std::nullopt;
    }

    std::string why() const {
        if (!orca) return "";
        std::string out = "Orca said:\n" + orca->transcript();
        for (const char* log : {"app.log", "registry.log"}) out += "--- " + std::string(log) + "\n" + typescript_text(dir / log);
        if (!orca->ready()) out += "--- orca's output\n" + typescript_text(dir / "orca.typescript");
        return out;
    }

    void stop() {
        kill(app.pid, SIGTERM);
        EXPECT_EQ(wait_program(app.pid, 30s), 0) << read_file(dir / "app.log");
    }
};

}  // namespace

TEST(ScreenReader, TheLegalNoticeIsHeardWholeAndAcceptedByKeys) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    HeardSession s;
    ASSERT_TRUE(s.start({})) << s.why();

    // The dialog opens as its title and its text, then its first control.
    const auto opened = s.orca->hear(
        "Legal notice dialog Only use ROMs and BIOS files you are legally entitled to use. Velmoria does not ship "
        "copyrighted system firmware or game images.");
    ASSERT_TRUE(opened) << s.why();
    EXPECT_NE(s.orca->spoken()[*opened - 1].find("Cover art is optional and off."), std::string::npos) << s.why();
    ASSERT_TRUE(s.orca->hear("Terms of use link", *opened)) << s.why();

    // Tab reaches Accept, and Enter takes it.
    ASSERT_TRUE(s.press_until("Tab", "Accept and Continue push button", 6)) << s.why();
    s.press("Return");
    EXPECT_TRUE(wait_until(
        [&] {
            return typescript_text(s.dir / "data" / "settings.json").find("\"legal_acknowledged\": true") !=
                   std::string::npos;
        },
        20s))
        << s.why();
    s.stop();
}

TEST(ScreenReader, TheClassifyDialogANoticeACardAndASettingsSwitchAreHeard) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    HeardSession s;
    write_file(s.dir / "data" / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path folder = s.dir / "Mystery";
    for (const char* name : {"alpha.dat", "beta.dat", "gamma.dat"}) write_file(folder / name, std::string("?? ") + name);
    ASSERT_TRUE(s.start({folder.string()})) << s.why();

    // The notice of the files that are not games, and the dialog's question with its choice.
    EXPECT_TRUE(s.orca->hear("notification 3 files are not game files.")) << s.why();
    const auto asked = s.orca->hear(
        "What kind of games are these? dialog Velmoria could not auto-detect \"Mystery\" (3 files).");
    ASSERT_TRUE(asked) << s.why();
    ASSERT_TRUE(s.orca->hear("(suggested) push button", *asked)) << s.why();
    ASSERT_TRUE(s.press_until("Tab", "NES push button", 20)) << s.why();
    const size_t chosen = s.orca->count();
    s.press("Return");
    ASSERT_TRUE(s.orca->hear("notification Imported 3 games.", chosen)) << s.why();
    const auto said = [&](std::string_view line) {
        const std::vector<std::string> lines = s.orca->spoken();
        return std::count(lines.begin(), lines.end(), line);
    };

    // The grid: a card, then "where am I" on it.
    const auto card = s.press_until("Right", "beta.", 3);
    ASSERT_TRUE(card) << s.why();
    s.press("KP_Enter");
    const auto where = s.orca->hear("2 of 3", *card);
    ASSERT_TRUE(where) << s.why();
    const std::vector<std::string> lines = s.orca->spoken();
    EXPECT_NE(std::find(lines.begin() + long(*card), lines.end(), "list item."), lines.end()) << s.why();
    EXPECT_NE(std::find(lines.begin() + long(*card), lines.end(), "NES \u00b7 Not supported."), lines.end()) << s.why();

    // Each notice was said once.
    EXPECT_EQ(said("notification 3 files are not game files."), 1) << s.why();
    EXPECT_EQ(said("notification Imported 3 games."), 1) << s.why();

    // Settings by keys, a switch reached by Tab and flipped.
    const size_t before = s.orca->count();
    s.press("ctrl+comma");
    const auto settings = s.orca->hear("Settings dialog", before);
    ASSERT_TRUE(settings) << s.why();
    ASSERT_TRUE(s.press_until("Tab", "check box not checked", 6)) << s.why();
    const size_t reached = s.orca->count();
    s.press("space");
    EXPECT_TRUE(s.orca->hear("checked", reached)) << s.why();
    s.stop();
}

TEST(ScreenReader, ThePauseMenuIsHeardAsItsSelectionMovesAndTheLibraryAgainAfterIt) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path core = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
    ASSERT_TRUE(fs::exists(core)) << "scripts/install-deps installs libretro-gambatte";
    HeardSession s;
    fs::create_directories(s.dir / "root" / "bios");
    fs::create_directories(s.dir / "root" / "cores");
    fs::create_symlink(core, s.dir / "root" / "cores" / "gambatte_libretro.so");
    write_file(s.dir / "data" / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path game = s.dir / "Pocket Quest (USA).gb";
    write_file(game, game_boy_rom());
    ASSERT_TRUE(s.start({game.string()})) << s.why();

    const auto card = s.orca->hear("Pocket Quest.");
    ASSERT_TRUE(card) << s.why();
    s.press("Return");
    const auto playing = s.orca->hear("Pocket Quest \u2014 Velmoria Beta frame", *card);
    ASSERT_TRUE(playing) << s.why();
    const auto play_window = wait_for_x_window(s.app.pid, "Pocket Quest \u2014 Velmoria Beta", 30s);
    ASSERT_TRUE(play_window) << s.why();
    const std::string main_window = s.window;
    s.window = *play_window;
    xdotool({"windowfocus", "--sync", s.window});

    // The menu's items as the selection moves, and what a choice did.
    const auto paused = s.press_until("Escape", "Resume.", 3);
    ASSERT_TRUE(paused) << s.why();
    s.press("Down");
    const auto save = s.orca->hear("Save resume point.", *paused);
    ASSERT_TRUE(save) << s.why();
    s.press("Return");
    ASSERT_TRUE(s.orca->hear("Resume point saved", *save)) << s.why();
    const size_t saved = s.orca->count();
    s.press("Up");
    const auto up = s.orca->hear("Resume.", saved);
    ASSERT_TRUE(up) << s.why();
    s.press("Up");
    const auto exit = s.orca->hear("Exit to library.", *up);
    ASSERT_TRUE(exit) << s.why();

    // Back in the library (the desktop gives its window the keyboard), the card is said again.
    s.press("Return");
    ASSERT_TRUE(wait_until([&] { return !viewable(*play_window); }, 30s)) << s.why();
    s.window = main_window;
    const size_t left = s.orca->count();
    xdotool({"windowfocus", "--sync", s.window});
    EXPECT_TRUE(s.orca->hear("Pocket Quest.", left)) << s.why();
    s.stop();
}
