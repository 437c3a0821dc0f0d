// The built program under Xvfb, driven as a user would: a folder of files it cannot
// identify, named on the command line, is classified in the dialog; its games show in the
// grid; one is renamed from the dock with the keyboard alone. A termination signal then
// ends the program although the collection can no longer be written.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/x11.hpp"

using namespace velmoria::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Widget = LayoutNode;

// One key at a time, each given a frame of its own.
void press(const std::string& window, const std::string& key) {
    xdotool({"key", "--window", window, key});
    std::this_thread::sleep_for(300ms);
}

}  // namespace

TEST(ClassifySession, AFolderOnTheCommandLineIsClassifiedThenAGameIsRenamedByKeyboard) {
    if (!has_x_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path layout = dir / "layout.tsv";
    write_file(data / "settings.json", "{\"legal_acknowledged\": true}");
    const fs::path folder = dir / "Mystery";
    for (const char* name : {"alpha.dat", "beta.dat", "gamma.dat"}) write_file(folder / name, std::string("?? ") + name);

    const ProgramEnv env = windowed_program_env(data, dir / "root", layout);
    auto app = start_program({VELMORIA_BINARY, folder.string()}, env, (dir / "app.log").string());
    KillOnExit guard{app.pid};
    const auto found = wait_for_x_window(app.pid, "Velmoria Beta", 30s);
    ASSERT_TRUE(found) << read_file(dir / "app.log");
    const std::string window = *found;

    // The import finds nothing it knows and asks.
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "What kind of games are these?"); }, 30s))
        << read_file(dir / "app.log");
    EXPECT_TRUE(shows(layout, "label", "Velmoria could not auto-detect \"Mystery\" (3 files)."));
    std::optional<Widget> nes;
    ASSERT_TRUE(wait_until([&] { return (nes = find_widget(layout, "button", "NES")).has_value(); }, 10s));
    std::this_thread::sleep_for(300ms);  // the card has found its place
    nes = find_widget(layout, "button", "NES");
    ASSERT_TRUE(nes);
    const std::string x = std::to_string(int((nes->x0 + nes->x1) / 2)), y = std::to_string(int((nes->y0 + nes->y1) / 2));
    // Tests share one screen without a window manager: the window comes to the top first.
    xdotool({"windowraise", window});
    xdotool({"mousemove", "--window", window, x, y});
    std::this_thread::sleep_for(300ms);
    xdotool({"mousedown", "1"});
    std::this_thread::sleep_for(200ms);
    xdotool({"mouseup", "1"});
    xdotool({"mousemove", "--window", window, "5", "5"});

    // Its files are games of that system, in the grid and in the collection.
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "3 games"); }, 30s)) << read_file(dir / "app.log");
    EXPECT_FALSE(shows(layout, "label", "What kind of games are these?"));
    for (const char* title : {"alpha", "beta", "gamma"}) EXPECT_TRUE(shows(layout, "button", title)) << title;
    const std::string saved = read_file(data / "library.json");
    EXPECT_NE(saved.find("\"gamma\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Nes\""), std::string::npos) << saved;

    // The keyboard alone: into the dock, onto Edit, open the dialog, type a name, save.
    xdotool({"windowfocus", "--sync", window});
    press(window, "Down");
    press(window, "Left");
    press(window, "Return");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "Edit game"); }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(shows(layout, "label", "Edit game")) << "the press that opened the dialog did not close it";
    xdotool({"type", "--window", window, "--delay", "40", "Renamed Quest"});
    std::this_thread::sleep_for(300ms);
    press(window, "Return");
    ASSERT_TRUE(wait_until([&] { return read_file(data / "library.json").find("Renamed Quest") != std::string::npos; },
                           10s))
        << read_file(data / "library.json");
    EXPECT_TRUE(wait_until([&] { return shows(layout, "button", "Renamed Quest"); }, 10s));
    EXPECT_FALSE(shows(layout, "label", "Edit game"));

    // The collection can no longer be written; the next edit fails to save and a close
    // would be refused, but a termination signal still ends the program.
    fs::remove(data / "library.json");
    fs::create_directories(data / "library.json" / "in the way");
    press(window, "Return");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "Edit game"); }, 10s));
    std::this_thread::sleep_for(300ms);
    xdotool({"type", "--window", window, "--delay", "40", "Unsaved"});
    std::this_thread::sleep_for(300ms);
    press(window, "Return");
    ASSERT_TRUE(wait_until([&] { return shows(layout, "label", "Could not save library: Is a directory"); }, 10s))
        << read_file(layout);
    kill(app.pid, SIGTERM);
    EXPECT_EQ(wait_program(app.pid, 20s), 0) << read_file(dir / "app.log");
    EXPECT_NE(read_file(dir / "app.log").find("ending without saving the collection"), std::string::npos)
        << read_file(dir / "app.log");
}
