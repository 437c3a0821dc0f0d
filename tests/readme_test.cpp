// The README's folder and file names are the ones the program uses.
#include <gtest/gtest.h>

#include <string>

#include "cores/choice.hpp"
#include "paths.hpp"
#include "rom_manager/storage.hpp"
#include "support/temp_dir.hpp"

namespace velmoria {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Loaded during static initialisation from the source tree, so the tests find the same text
// whatever directory they are started in.
const std::string README = test_support::read_file(fs::path(VELMORIA_SOURCE_DIR) / "README.md");

// The backticks are part of the search: a name in plain prose does not count, nor does `roms/x`
// when "roms" is asked for.
bool names(const std::string& text) { return README.find("`" + text + "`") != std::string::npos; }

TEST(Readme, NamesTheFoldersAndFilesAsTheProgramDoes) {
    TempDir dir("velmoria-readme");
    // Both variables must be replaced before roaming_data_dir() is called below, or the paths
    // would depend on the account that runs the tests.
    ScopedEnv home("HOME", dir.path().c_str());
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "share").c_str());
    const fs::path default_data = *roaming_data_dir() / "velmoria" / "data";
    const fs::path other_data = dir / "elsewhere";
    // The import folder: in the home folder for the default data folder, else inside it.
    const fs::path default_inbox = rom_manager::inbox_dir(default_data);
    // The temporary directory plays the home folder, so the path relative to it, with "~/" in
    // front, is what a reader of the README sees.
    EXPECT_TRUE(names("~/" + fs::relative(default_inbox, dir.path()).string())) << default_inbox;
    EXPECT_TRUE(names(rom_manager::inbox_dir(other_data).lexically_relative(other_data).string()));
    for (const char* folder : {"roms", "imports", "states", "saves", "covers", "artwork-cache"})
        EXPECT_TRUE(names(folder)) << folder;
    // Either spelling of the library file is enough: the first candidate for the longer name or
    // the second for the bare one.
    EXPECT_TRUE(names(cores::core_library_candidates("", "<name>_libretro")[0].string()) ||
                names(cores::core_library_candidates("", "<name>")[1].string()));
}

TEST(Readme, SaysWhatIsFollowedWhileRunningAndWhereTheDesktopSectionShows) {
    // The search is literal, so rewording the sentence or wrapping it over two lines in the README
    // fails the test.
    EXPECT_NE(README.find("only the portal's changes are followed"), std::string::npos);
    EXPECT_NE(README.find("When the program runs from an AppImage, Settings has a \"Desktop\" section"),
              std::string::npos);
}

}  // namespace
}  // namespace velmoria
