#pragma once
// Reads the widget layout a program writes (role, name, checked state and rectangle per
// line, tab-separated), for tests that find widgets in a running window, and starts the
// program so that it writes one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace velmoria::test_support {

struct LayoutNode {
    std::string role, name, checked;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool focused = false;  // holds the keyboard focus
};

inline std::vector<LayoutNode> read_layout(const std::filesystem::path& path) {
    std::vector<LayoutNode> nodes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LayoutNode n;
        if (!std::getline(fields, n.role, '\t') || !std::getline(fields, n.name, '\t') ||
            !std::getline(fields, n.checked, '\t') || !(fields >> n.x0 >> n.y0 >> n.x1 >> n.y1))
            continue;
        std::string focus;
        n.focused = (fields >> focus) && focus == "focused";
        nodes.push_back(n);
    }
    return nodes;
}

// The first widget of this role and name in the layout file, if it shows.
inline std::optional<LayoutNode> find_widget(const std::filesystem::path& layout, const std::string& role,
                                             const std::string& name) {
    for (const LayoutNode& w : read_layout(layout))
        if (w.role == role && w.name == name) return w;
    return std::nullopt;
}

// Runs xdotool with these arguments; the test fails when it does.
inline void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const ProgramResult r = run_program(args);
    EXPECT_EQ(r.status, 0) << r.err;
}

// What the built program needs to run in its window under Xvfb with its collection in
// `data`, its resource folders below `root` and its widgets written to `layout`.
inline ProgramEnv windowed_program_env(const std::filesystem::path& data, const std::filesystem::path& root,
                                       const std::filesystem::path& layout) {
    ProgramEnv env;
    env.set["VELMORIA_DATA_DIR"] = data.string();
    env.set["VELMORIA_ROOT"] = root.string();
    env.set["VELMORIA_ACCESS_LAYOUT"] = layout.string();
    env.set["LIBGL_ALWAYS_SOFTWARE"] = "1";
    env.set["SDL_AUDIODRIVER"] = "dummy";
    return env;
}

// The widget that holds the keyboard focus, if one does.
inline std::optional<LayoutNode> focused_widget(const std::filesystem::path& layout) {
    for (const LayoutNode& w : read_layout(layout))
        if (w.focused) return w;
    return std::nullopt;
}

inline bool shows(const std::filesystem::path& layout, const std::string& role, const std::string& name) {
    return find_widget(layout, role, name).has_value();
}

}  // namespace velmoria::test_support
