/*
 * Checks that a desktop entry for the application menu is built, placed and written as it should
 * be. The first tests compare text alone: the whole entry, and the escaping of paths in its two
 * command keys. The next sets environment variables and compares the paths derived from them. The
 * AddMenuEntry fixture then writes real files below a temporary folder, through a writer passed in
 * as a function. Its tests read the returned notice together with what is on disk, since a refused
 * path or a failed icon write must leave no entry behind.
 */
#include "platform/desktop_entry.hpp"

#include <gtest/gtest.h>

#include "paths.hpp"
#include "support/temp_dir.hpp"

namespace velmoria {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The whole text is compared, so key order, quoting and the final newline are fixed too. The same
// path stands in double quotes in Exec and bare in TryExec.
TEST(DesktopEntry, ExactText) {
    EXPECT_EQ(desktop_entry_text("/home/ann/Apps/Velmoria.AppImage"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Velmoria Beta\n"
              "Comment=A home for your games\n"
              "Exec=\"/home/ann/Apps/Velmoria.AppImage\"\n"
              "TryExec=/home/ann/Apps/Velmoria.AppImage\n"
              "Icon=velmoria\n"
              "Terminal=false\n"
              "Categories=Game;Emulator;\n"
              "X-Velmoria-AppImage=true\n");
}

// Exec is escaped in layers: quoting puts a backslash before a dollar sign, double quote, backtick
// or backslash, then every backslash is doubled for the file format, and a percent sign is doubled
// so that it is not read as a field code. TryExec is a plain string, so only its backslashes are
// doubled. For A$b, Exec holds two backslashes before the dollar sign and TryExec holds none.
TEST(DesktopEntry, ExecAndTryExecEscaping) {
    struct Case {
        std::string path, exec, try_exec;
    };
    const Case cases[] = {
        {"/apps/A$b.AppImage", "\"/apps/A\\\\$b.AppImage\"", "/apps/A$b.AppImage"},
        {"/apps/100%.AppImage", "\"/apps/100%%.AppImage\"", "/apps/100%.AppImage"},
        {"/apps/say \"hi\".AppImage", "\"/apps/say \\\\\"hi\\\\\".AppImage\"", "/apps/say \"hi\".AppImage"},
        // An inserted backslash and the path's own are both doubled: 1 becomes 4.
        {"/apps/back\\slash", "\"/apps/back\\\\\\\\slash\"", "/apps/back\\\\slash"},
        {"/apps/`tick`", "\"/apps/\\\\`tick\\\\`\"", "/apps/`tick`"},
        {"/apps/with space/%f.AppImage", "\"/apps/with space/%%f.AppImage\"", "/apps/with space/%f.AppImage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktop_exec_value(c.path), c.exec);
        EXPECT_EQ(desktop_try_exec_value(c.path), c.try_exec);
    }
}

// No paths come back when APPIMAGE is absent or relative, or when there is no data folder. The
// inner blocks end each variable's setting before the next one is made.
TEST(MenuEntryPaths, OnlyForAnAbsoluteAppImageBelowTheDataHome) {
    {
        ScopedEnv image("APPIMAGE", nullptr);
        EXPECT_EQ(menu_entry_paths_for_run(roaming_data_dir()), std::nullopt);
    }
    {
        ScopedEnv image("APPIMAGE", "relative/Velmoria.AppImage");
        EXPECT_EQ(menu_entry_paths_for_run(roaming_data_dir()), std::nullopt);
    }
    // Stays set to the end of the test, so from here on only the data folder decides the result.
    ScopedEnv image("APPIMAGE", "/opt/Velmoria.AppImage");
    EXPECT_EQ(menu_entry_paths_for_run(std::nullopt), std::nullopt);
    {
        ScopedEnv share("XDG_DATA_HOME", "/data/share");
        EXPECT_EQ(menu_entry_paths_for_run(roaming_data_dir()),
                  (MenuEntryPaths{"/data/share/applications/velmoria.desktop",
                                  "/data/share/icons/hicolor/256x256/apps/velmoria.png", "/opt/Velmoria.AppImage"}));
    }
    // Without XDG_DATA_HOME the data folder falls back to .local/share below HOME.
    ScopedEnv share("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(menu_entry_paths_for_run(roaming_data_dir())->entry_file,
              fs::path("/home/ann/.local/share/applications/velmoria.desktop"));
}

class AddMenuEntry : public ::testing::Test {
protected:
    // Both files lie in a share folder that does not exist yet, so a successful add has to create
    // the parent folders as well.
    MenuEntryPaths paths_for(const std::string& image) {
        return {dir / "share/applications/velmoria.desktop", dir / "share/icons/velmoria.png", image};
    }
    TempDir dir;
    // Goes to the real file system, so the failures in the tests below come from the disk and not
    // from a fake writer.
    const MenuFileWriter write = [](const fs::path& path, std::string_view bytes) { return write_atomic(path, bytes); };
    // Both lengths are given because the second part starts with a zero byte: without its length
    // it would end there and add nothing. The icon is 8 + 5 = 13 bytes, and a copy that stopped at
    // the zero byte would show up as 8.
    const std::string icon = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0icon", 5);
};

TEST_F(AddMenuEntry, WritesIconAndEntry) {
    const auto paths = paths_for("/opt/My Apps/Velmoria.AppImage");
    auto notice = add_menu_entry(paths, icon, write);
    EXPECT_EQ(notice, (MenuEntryNotice{true, "Velmoria is in your application menu"}));
    EXPECT_EQ(read_file(paths.icon_file), icon);
    const std::string entry = read_file(paths.entry_file);
    EXPECT_EQ(entry, desktop_entry_text("/opt/My Apps/Velmoria.AppImage"));
    EXPECT_TRUE(entry.ends_with("X-Velmoria-AppImage=true\n"));
}

// An empty result means there is nothing to tell the user, unlike a notice whose success is false.
TEST_F(AddMenuEntry, WithoutPathsDoesNothing) {
    EXPECT_EQ(add_menu_entry(std::nullopt, icon, write), std::nullopt);
}

// The entry is a text file of one key per line, so a line break in the path would end the Exec
// line early. Both kinds of break get the same reason.
TEST_F(AddMenuEntry, RefusedPathsWriteNoEntry) {
    struct Case {
        std::string image, reason;
    };
    const Case cases[] = {
        {"/opt/bad\xff.AppImage", "the AppImage's path is not valid UTF-8"},
        {"/opt/two\nlines.AppImage", "the AppImage's path contains a line break"},
        {"/opt/cr\r.AppImage", "the AppImage's path contains a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case uses the same entry file, so one written by an earlier case would also fail
        // the later checks.
        const auto paths = paths_for(c.image);
        auto notice = add_menu_entry(paths, icon, write);
        EXPECT_EQ(notice, (MenuEntryNotice{false, "Could not add Velmoria to the application menu: " + c.reason}));
        EXPECT_FALSE(fs::exists(paths.entry_file));
    }
}

TEST_F(AddMenuEntry, AFailedIconWriteWritesNoEntry) {
    // A file where the icon's folder should be makes the icon write fail.
    write_file(dir / "share/icons", "a file, not a folder");
    const auto paths = paths_for("/opt/Velmoria.AppImage");
    auto notice = add_menu_entry(paths, icon, write);
    // Stops the test here if no notice came, since the lines below read through it.
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->success);
    EXPECT_TRUE(notice->text.starts_with("Could not add Velmoria to the application menu: ")) << notice->text;
    // The rest of the text depends on the system's error, so the test asks only that something
    // follows the fixed prefix.
    EXPECT_GT(notice->text.size(), std::string("Could not add Velmoria to the application menu: ").size());
    EXPECT_FALSE(fs::exists(paths.entry_file));
}

// A file cannot take the place of a folder, so the entry write fails after the icon's path gave no
// trouble. The inner folder must survive: a failed write may not clear what stands in its way.
TEST_F(AddMenuEntry, AFailedEntryWriteIsReported) {
    fs::create_directories(dir / "share/applications/velmoria.desktop/inside");  // a folder in its place
    const auto paths = paths_for("/opt/Velmoria.AppImage");
    auto notice = add_menu_entry(paths, icon, write);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->success);
    EXPECT_TRUE(fs::is_directory(dir / "share/applications/velmoria.desktop/inside"));
}

}  // namespace
}  // namespace velmoria
