// The include check of the build, run on small trees of its own: the window's rooms hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace {

using velmoria::test_support::run_program;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

// The layers list only grows and nothing resets it, so a fresh Tree is needed for each case.
struct Tree {
    TempDir dir{"velmoria-includes"};

    // `files`: path below src/ and the header it includes ("" for none); every .cpp is of the ui layer.
    void add(const std::string& rel, const std::string& include) {
        // A file without an include still gets a newline, so it exists on disk and can be found by
        // the check.
        write_file(dir / "src" / rel, include.empty() ? "\n" : "#include \"" + include + "\"\n");
        if (rel.ends_with(".cpp")) layers += "ui " + (dir / "src" / rel).string() + "\n";
    }
    velmoria::test_support::ProgramResult check() {
        // The list is written here and not in add(), so check() has to come after the last add().
        write_file(dir / "layers.txt", layers);
        return run_program({"python3", VELMORIA_SOURCE_DIR "/scripts/check-includes", (dir / "layers.txt").string(),
                            (dir / "src").string()});
    }
    std::string layers;
};

struct RoomCase {
    const char* from;
    const char* includes;
    // Otherwise a piece of text that must appear in the program's `out`.
    const char* complaint;  // nullptr: the tree passes
};

TEST(IncludeCheck, TheWindowsRoomsIncludeOnlyDownwards) {
    const std::vector<RoomCase> cases = {
        {"ui/library/grid.cpp", "ui/toolkit/theme.hpp", nullptr},
        {"ui/toolkit/theme.cpp", "ui/access/accessibility.hpp", nullptr},
        {"ui/dialogs/licenses.cpp", "ui/library/grid.hpp", nullptr},
        {"ui/play/pause_menu.cpp", "ui/library/grid.hpp", nullptr},
        {"ui/toolkit/theme.cpp", "ui/library/grid.hpp", "a header of ui/library/ above ui/toolkit/"},
        {"ui/access/accessibility.cpp", "ui/toolkit/theme.hpp", "a header of ui/toolkit/ above ui/access/"},
        {"ui/library/grid.cpp", "ui/play/pause_menu.hpp", "a header of ui/play/ above ui/library/"},
        {"ui/dialogs/licenses.cpp", "ui/play/pause_menu.hpp", "ui/dialogs/ and ui/play/ stand side by side"},
        {"ui/play/pause_menu.cpp", "ui/dialogs/licenses.hpp", "ui/play/ and ui/dialogs/ stand side by side"},
        {"ui/loose.cpp", "", "src/ui/loose.cpp: outside the rooms of src/ui/"},
        {"ui/other/thing.cpp", "", "src/ui/other/thing.cpp: outside the rooms of src/ui/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.includes);
        Tree tree;
        for (const char* header : {"ui/access/accessibility.hpp", "ui/toolkit/theme.hpp", "ui/library/grid.hpp",
                                   "ui/dialogs/licenses.hpp", "ui/play/pause_menu.hpp"}) {
            tree.add(header, "");
            std::string source = header;
            // Swaps the last three characters: "ui/library/grid.hpp" has 19, so position 16
            // onwards turns from "hpp" into "cpp". The source then includes its own header, which
            // stays within one room.
            tree.add(source.replace(source.size() - 3, 3, "cpp"), header);
        }
        // Added on top of the five pairs. For a `from` such as ui/library/grid.cpp the path is
        // written again with the include under test, and it stands twice in the layers list.
        tree.add(c.from, c.includes);
        const auto result = tree.check();
        if (!c.complaint) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
        } else {
            // Python also exits with 1 on an uncaught exception, so the status alone would not
            // tell a reported include from a crashed script; the text search below does.
            EXPECT_EQ(result.status, 1) << result.out << result.err;
            EXPECT_NE(result.out.find(c.complaint), std::string::npos) << result.out;
        }
    }
}

}  // namespace
