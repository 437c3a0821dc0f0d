// The library panel drawn by the real OpenGL renderer in both themes: the panel's
// background, the dock frame's surface fill, the system chips' colour squares and the
// onboarding tiles. VELMORIA_SHOT_DIR, when set, receives each frame as a PNG.
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "ui/offscreen.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/library/library.hpp"
#include "ui/library/onboarding.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using namespace velmoria::ui::testing;
using velmoria::rom_manager::Library;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;

namespace {

// Registered while globals are initialised, so it is in place before the tests start. GoogleTest
// takes ownership of the environment and deletes it, so nothing here may. The variable exists only
// to make the call happen.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlWindow);

// Renderer, panel window and expected positions all use this size, so they change together.
constexpr int W = 1000, H = 720;

// Does nothing unless the variable is set. Pixels go out as four bytes each in rows of `width * 4`
// without padding.
void keep_shot(const Pixels& px, const std::string& name) {
    const char* dir = std::getenv("VELMORIA_SHOT_DIR");
    if (!dir) return;
    const std::string path = (std::filesystem::path(dir) / (name + ".png")).string();
    stbi_write_png(path.c_str(), px.width, px.height, 4, px.rgba.data(), px.width * 4);
}

// A dock that draws nothing, so its frame's fill shows everywhere.
DockHooks empty_dock() {
    // Reports no action and no buttons, so the panel has nothing to pass on from the dock.
    return DockHooks{[](const DockInput&) { return DOCK_NONE; }, [](GameReadiness) { return uint8_t(0); }};
}

// Fixture that draws the whole panel into pixels from its own fields. With no games added, the
// panel shows the onboarding instead of the collection.
class PanelPixels : public ::testing::Test {
protected:
    void SetUp() override {
        sources.readiness = [](auto, const auto&) { return GameReadiness::Ready; };
        sources.availability = [](const auto&) { return CoreAvailability{}; };
    }
    // The theme is global and the loops end on the light one, so it is set back for the next test.
    void TearDown() override { DARK_THEME = true; }

    void add(System system, std::string title) {
        RomEntry g;
        // The id comes from the current size, so it stays unique as long as games are only added.
        g.id = "g" + std::to_string(library.roms.size());
        g.title = std::move(title);
        g.system = system;
        library.roms.push_back(g);
    }
    Pixels draw(Renderer& r) {
        Pixels px;
        // Draws three frames and keeps the last, so that layout depending on an earlier frame's
        // measurements has settled.
        for (int i = 0; i < 3; ++i)
            px = r.frame([&] {
                // Read inside the frame, so the window's background follows the theme set just
                // before `draw`.
                const ThemePalette& p = current_palette();
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::PushStyleColor(ImGuiCol_WindowBg, im_color(p.background));
                ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 24));
                ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                // `Begin` has already used the padding and the colour, so both are popped at once
                // and do not reach the windows the panel opens inside.
                ImGui::PopStyleVar();
                ImGui::PopStyleColor();
                LibraryPanelView view{true, library, search, false, std::nullopt, 1.0f, focused, focus,
                                      focus_search, nullptr, files_hovering, sources, empty_dock(), {}};
                show_library_panel(view, actions);
                ImGui::End();
            });
        return px;
    }

    Library library;
    std::string search;
    std::optional<std::string> focused;
    LibraryFocus focus;
    bool focus_search = false, files_hovering = false;
    CardSources sources;
    std::vector<LibraryAction> actions;
};

}  // namespace

TEST_F(PanelPixels, CollectionWithDockInBothThemes) {
    add(System::Nes, "Super Mario Bros. (USA)");
    add(System::PlayStation, "Ridge Racer (Europe)");
    add(System::MegaDrive, "Sonic the Hedgehog (USA, Europe)");
    // At scale 1 one layout unit is one pixel, so positions can be used directly as pixel
    // coordinates.
    Renderer r(W, H, 1);
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        const ThemePalette& p = current_palette();
        const Pixels px = draw(r);
        keep_shot(px, dark ? "library_dark" : "library_light");
        // The point lies within the 24 pixel padding, where nothing covers the window's
        // background.
        EXPECT_EQ(px.at(5, 5), p.background);
        // The dock frame: 84 high, 20 below the collection, at the panel's bottom margin.
        const int dock_mid_y = H - 24 - 42;
        // The middle of the dock frame: 720 - 24 - 42 = 654, where 42 is half of its height of 84.
        EXPECT_EQ(px.at(W / 2, dock_mid_y), p.surface) << dark;
        // Only 3 pixels in from the frame's left edge, so the fill has to reach the side and not
        // just the centre.
        EXPECT_EQ(px.at(24 + 3, dock_mid_y), p.surface) << dark;
        // A chip's 9 x 9 colour square shows in full.
        EXPECT_GE(px.count(system_accent_color(System::PlayStation), 0, 0, W, 80), 81) << dark;
        // 9 x 9 is 81 pixels. The count covers only the top 80 rows, where the chips are, and more
        // than 81 is allowed because the colour may appear elsewhere in that strip.
        EXPECT_GE(px.count(system_accent_color(System::MegaDrive), 0, 0, W, 80), 81) << dark;
    }
}

TEST_F(PanelPixels, OnboardingTilesInBothThemes) {
    Renderer r(W, H, 1);
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        // Files hover over the window only in the light pass, so the tiles are checked both with
        // and without a drag.
        files_hovering = !dark;
        const Pixels px = draw(r);
        keep_shot(px, dark ? "onboarding_dark" : "onboarding_light");
        // A few stray pixels are not enough: each tile's colour has to fill a clearly visible
        // area.
        for (const OnboardingTile& tile : ONBOARDING_TILES) EXPECT_GT(px.count(tile.color, 0, 0, W, H), 2000) << dark;
    }
}
