// The built program under Xvfb, driven by keys alone (no pointer event at all): the legal
// notice is accepted, onboarding's first button and the top bar's Add Games open the file
// picker (a stand-in on PATH), Settings opens and is walked down to its last row and a switch
// flipped, a filter chip narrows the grid, Favorite is set through the dock, and the edit
// dialog's Cancel by Enter leaves the collection as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "fixtures/test_roms.hpp"
#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class KeysOnly {
public:
    KeysOnly(std::string window, fs::path layout) : window_(std::move(window)), layout_(std::move(layout)) {}

    // Where the keyboard focus is, as "role name" of every focused widget.
    std::string focus() const {
        std::string out;
        for (const LayoutNode& n : read_layout(layout_))
            if (n.focused) out += n.role + " " + n.name + "\n";
        return out;
    }
    bool focused(const std::string& role, const std::string& name) const {
        for (const LayoutNode& n : read_layout(layout_))
            if (n.focused && n.role == role && n.name == name) return true;
        return false;
    }
    // One key; then the frames it caused have run (the focus moved, or a moment passed).
    void press(const std::string& key) const {
        const std::string before = focus();
        xdotool({"key", "--window", window_, key});
        (void)wait_until([&] { return focus() != before; }, 1500ms);
        std::this_thread::sleep_for(100ms);
    }
    // Presses `key` until the widget has the focus, at most `limit` times.
    bool press_until(const std::string& key, const std::string& role, const std::string& name, int limit) const {
        for (int i = 0; i < limit && !focused(role, name); ++i) press(key);
        return focused(role, name);
    }

private:
    std::string window_;
    fs::path layout_;
};

}  // namespace

TEST(KeyboardOnly, EveryPartOfTheWindowIsReachedAndUsedWithKeysAlone) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path debian_core = fs::path(VELMORIA_DEBIAN_CORE_DIR) / "gambatte_libretro.so";
    ASSERT_TRUE(fs::exists(debian_core)) << "libretro-gambatte is part of the test dependencies";
    TempDir dir;
    const fs::path data = dir / "data", root = dir / "root", layout = dir / "layout.tsv";
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    fs::create_symlink(debian_core, root / "cores" / "gambatte_libretro.so");
    const fs::path nes = dir / "roms" / "Alpha Quest.nes", gb = dir / "roms" / "Beta Quest (USA).gb";
    write_file(nes, nes_rom());
    write_file(gb, game_boy_rom());

    // The file picker's stand-in notes each call; the first chooses both games.
    const fs::path bin = dir / "bin", calls = dir / "picker_calls";
    write_file(bin / "zenity", "#!/bin/sh\n[ -e '" + calls.string() + "' ] || printf '%s\\n%s\\n' '" + nes.string() +
                                   "' '" + gb.string() + "'\necho called >> '" + calls.string() + "'\n");
    ::chmod((bin / "zenity").c_str(), 0755);
    const auto picker_calls = [&] {
        const std::string text = fs::exists(calls) ? read_file(calls) : "";
        return std::count(text.begin(), text.end(), '\n');
    };

    ProgramEnv env = windowed_program_env(data, root, layout);
    env.set["PATH"] = bin.string() + ":/usr/bin:/bin";
    auto app = start_program({VELMORIA_BINARY}, env, (dir / "app.log").string());
    KillOnExit guard{app.pid};
    const auto window = wait_for_x_window(app.pid, "Velmoria Beta", 30s);
    ASSERT_TRUE(window) << read_file(dir / "app.log");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "button", "Accept and Continue"); }, 30s))
        << read_file(dir / "app.log");
    std::this_thread::sleep_for(300ms);
    // Tests share one screen without a window manager: the window takes the keyboard first.
    xdotool({"windowraise", *window});
    xdotool({"windowfocus", "--sync", *window});
    const KeysOnly keys(*window, layout);

    // The legal notice.
    ASSERT_TRUE(keys.press_until("Tab", "button", "Accept and Continue", 8)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return !shows(layout, "button", "Accept and Continue"); }, 10s)) << keys.focus();

    // Onboarding: F6 to its part, its tiles and then its first button.
    ASSERT_TRUE(keys.press_until("F6", "image", "NES", 4)) << keys.focus();
    ASSERT_TRUE(keys.press_until("Tab", "button", "Add Games", 5)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return picker_calls() == 1; }, 10s)) << "the file picker did not open";
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "2 games"); }, 30s)) << read_file(dir / "app.log");

    // The top bar's Add Games.
    ASSERT_TRUE(keys.press_until("F6", "button", "Add Games (Ctrl+O)", 8)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return picker_calls() == 2; }, 10s)) << "the file picker did not open again";

    // Settings: open, down to the last row, a switch flipped, closed.
    ASSERT_TRUE(keys.press_until("Tab", "button", "Settings", 3)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "window", "settings"); }, 10s));
    ASSERT_TRUE(keys.press_until("Tab", "button", "Write E-mail", 30)) << keys.focus();
    ASSERT_TRUE(keys.press_until("Tab", "checkbox", "Download cover art", 20)) << keys.focus();
    keys.press("space");
    ASSERT_TRUE(wait_until([&] { return read_file(data / "settings.json").find("\"cover_art_opt_in\": true") !=
                                        std::string::npos; },
                           10s))
        << read_file(data / "settings.json");
    keys.press("Escape");
    ASSERT_TRUE(wait_until([&] { return !shows(layout, "window", "settings"); }, 10s));
    EXPECT_TRUE(wait_until([&] { return keys.focused("button", "Settings"); }, 5s)) << keys.focus();

    // A filter chip: the grid shows that system only.
    ASSERT_TRUE(keys.press_until("F6", "button", "All", 8)) << keys.focus();
    ASSERT_TRUE(keys.press_until("Right", "button", "GB", 6)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "1 of 2 games"); }, 10s)) << keys.focus();
    EXPECT_TRUE(shows(layout, "button", "Beta Quest"));
    EXPECT_FALSE(shows(layout, "button", "Alpha Quest"));

    // Favorite through the dock (Play and Edit are heard with their game).
    ASSERT_TRUE(keys.press_until("F6", "button", "Play Beta Quest", 8)) << keys.focus();
    ASSERT_TRUE(keys.press_until("Left", "button", "\u2661  Favorite", 3)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return read_file(data / "library.json").find("\"favorites\": [\n    \"") !=
                                        std::string::npos; },
                           10s))
        << read_file(data / "library.json");

    // The edit dialog's Cancel by Enter changes nothing.
    ASSERT_TRUE(keys.press_until("Right", "button", "Edit Beta Quest", 3)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "Edit game"); }, 10s));
    const std::string before = read_file(data / "library.json");
    ASSERT_TRUE(keys.press_until("Tab", "button", "Cancel", 6)) << keys.focus();
    keys.press("Return");
    ASSERT_TRUE(wait_until([&] { return !shows(layout, "label", "Edit game"); }, 10s)) << keys.focus();
    // The focus back on Edit comes after the frame that would have saved.
    EXPECT_TRUE(wait_until([&] { return keys.focused("button", "Edit Beta Quest"); }, 5s)) << keys.focus();
    EXPECT_EQ(read_file(data / "library.json"), before);
}
