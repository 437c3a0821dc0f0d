// The widget gallery under Xvfb: its light and dark screenshots show the palettes'
// colours where the widgets are (found through the accessibility record it writes).
//
// The gallery reads its own window back from GL rather than being grabbed from the X
// server: tests share one Xvfb screen without a window manager, and another test's
// window on top would show in an X grab.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/layout.hpp"
#include "support/run_program.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;
using namespace velmoria::test_support;
namespace fs = std::filesystem;

namespace {

bool has_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

using Node = LayoutNode;

struct Screenshot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    Rgba at(int x, int y) const {
        const unsigned char* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return Rgba{p[0], p[1], p[2], 255};
    }
};

std::optional<Screenshot> load_png(const fs::path& path) {
    int w = 0, h = 0, comp = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &comp, 4);
    if (!px) return std::nullopt;
    Screenshot s{w, h, std::vector<unsigned char>(px, px + size_t(w) * size_t(h) * 4)};
    stbi_image_free(px);
    return s;
}

std::string hex(Rgba c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

struct Shot {
    Screenshot image;
    std::vector<Node> nodes;

    const Node* find(std::string_view role, std::string_view name) const {
        for (const Node& n : nodes)
            if (n.role == role && n.name == name) return &n;
        return nullptr;
    }
};

// Runs the gallery in one theme; the screenshots stay in the build folder to look at.
std::optional<Shot> take(const std::string& theme, std::string& error) {
    const fs::path dir = fs::path(VELMORIA_BINARY_DIR) / "gallery";
    fs::create_directories(dir);
    const fs::path png = dir / ("gallery-" + theme + ".png"), layout = dir / ("gallery-" + theme + ".tsv");
    fs::remove(png);
    fs::remove(layout);
    ProgramEnv env;
    env.set["VELMORIA_THEME"] = theme;
    env.set["LIBGL_ALWAYS_SOFTWARE"] = "1";
    auto run = run_program({VELMORIA_WIDGET_GALLERY, "--screenshot", png.string(), "--layout", layout.string()}, env,
                           std::chrono::seconds(120));
    if (run.status != 0) {
        error = "gallery exited with " + std::to_string(run.status) + ": " + run.err;
        return std::nullopt;
    }
    auto image = load_png(png);
    if (!image) {
        error = "no screenshot at " + png.string();
        return std::nullopt;
    }
    return Shot{std::move(*image), read_layout(layout)};
}

}  // namespace

TEST(Gallery, ScreenshotsShowThePaletteColours) {
    if (!has_display()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Theme {
        const char* name;
        const ThemePalette* palette;
    };
    for (const Theme& theme : {Theme{"light", &LIGHT_PALETTE}, Theme{"dark", &DARK_PALETTE}}) {
        SCOPED_TRACE(theme.name);
        const ThemePalette& p = *theme.palette;
        std::string error;
        const auto shot = take(theme.name, error);
        ASSERT_TRUE(shot.has_value()) << error;
        const Screenshot& img = shot->image;
        ASSERT_EQ(img.width, 1100);
        ASSERT_EQ(img.height, 760);

        // Where a widget shows a colour: a point at (dx, dy) from its left edge and
        // vertical middle, or at a fraction of its size.
        struct Sample {
            const char* what;
            const char* role;
            const char* name;
            float fx, fy;  // fraction of the rectangle; fx > 1 means pixels from the left edge
            Rgba expected;
        };
        const Sample samples[] = {
            {"primary fill", "button", "Play", 6, 0.5f, p.text},
            {"secondary fill", "button", "Cancel", 6, 0.5f, p.raised},
            {"toggle off track", "checkbox", "Auto update", 31, 0.5f, toggle_off_color(p)},
            {"toggle on track", "checkbox", "Download cover art", 8, 0.5f, p.text},
            {"toggle knob", "checkbox", "Download cover art", 28, 0.5f, p.text_inverse},
            {"painted icon", "image", "icon Play 48", 0.5f, 0.5f, p.text},
            {"icon button at rest", "button", "icon button Play", 0.5f, 0.5f, p.text_secondary},
            {"window fill", "window", "card", 0.95f, 0.9f, p.raised},
            {"text field", "textfield", "Search games", 6, 0.5f, p.background},
        };
        for (const Sample& s : samples) {
            const Node* n = shot->find(s.role, s.name);
            ASSERT_NE(n, nullptr) << s.role << " " << s.name;
            const float x = s.fx > 1 ? n->x0 + s.fx : n->x0 + s.fx * (n->x1 - n->x0);
            const float y = n->y0 + s.fy * (n->y1 - n->y0);
            EXPECT_EQ(hex(img.at(int(x), int(y))), hex(s.expected)) << s.what << " at " << x << "," << y;
        }
        // The panel itself, away from everything on it.
        EXPECT_EQ(hex(img.at(img.width - 4, img.height - 4)), hex(p.background));
        EXPECT_EQ(hex(img.at(img.width - 4, 4)), hex(p.background));

        // The title's glyphs are drawn, their solid parts in the text colour.
        const Node* title = nullptr;
        for (const Node& n : shot->nodes)
            if (n.role == "label" && n.name.starts_with("Widget gallery")) title = &n;
        ASSERT_NE(title, nullptr);
        int ink = 0;
        bool solid = false;
        for (int y = int(title->y0); y < int(title->y1); ++y)
            for (int x = int(title->x0); x < int(title->x1); ++x) {
                const Rgba c = img.at(x, y);
                ink += c != p.background;
                solid |= c == p.text;
            }
        EXPECT_GT(ink, 200);
        EXPECT_TRUE(solid);
    }
}
