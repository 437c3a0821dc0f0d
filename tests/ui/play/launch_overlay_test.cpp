// The launch overlay in headless frames: its texts, the card's place, the progress
// segment's swing, the three ways to cancel and the dark colours in a light program.
#include "ui/play/launch_overlay.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui/headless.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using rom_manager::System;
using ui::testing::HeadlessUi;

namespace {

// The default title has its article after a comma, a " - " and bracketed tags, so a test can see
// it rewritten for display.
rom_manager::RomEntry game(std::string title = "Legend of Zelda, The - Link's Awakening (USA) [!]",
                           System system = System::GameBoy) {
    rom_manager::RomEntry g;
    g.id = "5eed";
    g.title = std::move(title);
    g.path = "/games/zelda.gb";
    g.system = system;
    return g;
}

// A headless window together with the input it reads. frame.input points at this object's own
// input member, so an Overlay must not be copied or moved.
struct Overlay {
    HeadlessUi ui;
    FrameInput input;
    ViewportFrame frame;
    explicit Overlay(ImVec2 size = ImVec2(784, 600)) : ui(true, size) {
        frame.input = &input;
        frame.inner_size = size;
    }
    // Runs one whole ImGui frame and returns whether the overlay asked to cancel. Keys and the
    // close request are cleared afterwards, so a test sets them again before each run that needs
    // them. The input is assigned in place, which keeps frame.input valid.
    bool run(const rom_manager::RomEntry& g) {
        ImGui::NewFrame();
        const bool cancel = show_launch_overlay(g, frame);
        ImGui::Render();
        input = FrameInput{};
        frame.close_requested = false;
        return cancel;
    }
    // The top-left corner of the first quad drawn in a colour.
    std::optional<ImVec2> corner_of(ImU32 color) {
        // Reads the last run's draw data. The colour must match exactly, alpha included; the
        // topmost vertex wins, then the leftmost: of (5, 2), (3, 2) and (1, 4) it picks (3, 2). An
        // empty result means the colour was not drawn.
        ImDrawData* dd = ImGui::GetDrawData();
        std::optional<ImVec2> best;
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == color && (!best || v.pos.y < best->y || (v.pos.y == best->y && v.pos.x < best->x)))
                    best = v.pos;
        return best;
    }
};

}  // namespace

// The values fit (height - 208) / 2 with a floor of 8: 600 gives 196 and 240 gives 16, while 208
// gives 0 and 150 gives -29, which are both raised to 8.
TEST(LaunchOverlay, CardSitsInTheMiddleButNeverAbove8) {
    EXPECT_FLOAT_EQ(launch_card_top_space(150), 8);
    EXPECT_FLOAT_EQ(launch_card_top_space(600), 196);
    EXPECT_FLOAT_EQ(launch_card_top_space(208), 8);
    EXPECT_FLOAT_EQ(launch_card_top_space(240), 16);
}

// The points fit 75 + 75 * sin(3t): at pi / 6 the sine is 1, at pi / 2 it is -1, and at 2 * pi / 3
// it is back at 0.
TEST(LaunchOverlay, SegmentSwingsAcrossTheFreePartOfTheTrack) {
    EXPECT_NEAR(launch_segment_offset(0), 75, 1e-4);
    EXPECT_NEAR(launch_segment_offset(std::numbers::pi / 6), 150, 1e-4);  // right end
    EXPECT_NEAR(launch_segment_offset(std::numbers::pi / 2), 0, 1e-4);    // left end
    EXPECT_NEAR(launch_segment_offset(2 * std::numbers::pi / 3), 75, 1e-4);  // one swing
}

TEST(LaunchOverlay, ShowsSystemTitleLoadingAndTheButton) {
    Overlay o;
    EXPECT_FALSE(o.run(game()));
    EXPECT_NE(access_find(AccessRole::Label, "Game Boy"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "The Legend of Zelda: Link's Awakening"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "Loading…"), nullptr);
    const AccessNode* button = access_find(AccessRole::Button, "Cancel  ·  Esc");
    ASSERT_NE(button, nullptr);
    // Everything is centred across the window.
    EXPECT_NEAR(button->centre().x, 392, 1.0);
    const AccessNode* loading = access_find(AccessRole::Label, "Loading…");
    EXPECT_NEAR(loading->centre().x, 392, 1.0);
}

TEST(LaunchOverlay, UnknownSystemAndALongTitleOnOneLine) {
    Overlay o(ImVec2(440, 360));
    o.run(game(std::string(120, 'W') + " (Europe)", System::Unknown));
    EXPECT_NE(access_find(AccessRole::Label, "Unknown"), nullptr);
    const AccessNode* title = nullptr;
    // The name is matched by its start because the overlay cuts it at a length that depends on the
    // font.
    for (const AccessNode& n : access_nodes())
        if (n.role == AccessRole::Label && n.name.starts_with("WWW")) title = &n;
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->name.ends_with("…")) << title->name;
    EXPECT_LE(title->max.x - title->min.x, 440);
    EXPECT_LT(title->max.y - title->min.y, 40);  // one line at 26 pt
}

TEST(LaunchOverlay, MarkTrackAndSegmentInPlace) {
    Overlay o;  // 784 × 600: top space 196
    const auto g = game();
    o.run(g);
    const auto red = o.corner_of(IM_COL32(0xFF, 0x6B, 0x5E, 255));
    const auto green = o.corner_of(IM_COL32(0x8F, 0xD4, 0x6A, 255));
    const auto blue = o.corner_of(IM_COL32(0x7F, 0xA8, 0xFF, 255));
    ASSERT_TRUE(red && green && blue);
    // (784 - 33) / 2 is 375.5, floored to 375, so the three marks start at x 375, 387 and 399.
    const float left = std::floor((784 - 33) / 2.0f);
    EXPECT_FLOAT_EQ(red->x, left);
    EXPECT_FLOAT_EQ(red->y, 196);
    EXPECT_FLOAT_EQ(green->x, left + 12);
    EXPECT_FLOAT_EQ(blue->x, left + 24);
    // The track in the border colour, 200 wide and centred; the segment in the game's accent.
    const auto track = o.corner_of(im_color(DARK_PALETTE.border));
    ASSERT_TRUE(track);
    // 292 is (784 - 200) / 2. The topmost vertex of a rounded corner lies a little inside the left
    // edge, hence the tolerance.
    EXPECT_NEAR(track->x, 292, 2.0);  // its rounded corner
    const Rgba accent = game_accent_color(g);
    EXPECT_TRUE(o.ui.has_vertex_color(IM_COL32(accent.r, accent.g, accent.b, 255)));
}

TEST(LaunchOverlay, EscapeInAnyFormTheCloseButtonAndTheButtonCancel) {
    Overlay o;
    const auto g = game();
    EXPECT_FALSE(o.run(g));
    const struct {
        uint16_t mods;
        bool repeat;
    } escapes[] = {{0, false}, {KMOD_LSHIFT, false}, {0, true}};
    // run empties the input, so each Escape is judged in a frame of its own.
    for (const auto& e : escapes) {
        o.input.keys.push_back(KeyPress{41, SDLK_ESCAPE, e.mods, e.repeat, false});
        EXPECT_TRUE(o.run(g)) << e.mods << " " << e.repeat;
    }
    // Return must not cancel, and this frame also shows that the last Escape left nothing behind.
    o.input.keys.push_back(KeyPress{40, SDLK_RETURN, 0, false, false});
    EXPECT_FALSE(o.run(g));
    o.frame.close_requested = true;
    EXPECT_TRUE(o.run(g));

    const AccessNode* button = access_find(AccessRole::Button, "Cancel  ·  Esc");
    ASSERT_NE(button, nullptr);
    const ImVec2 at = button->centre();
    bool cancelled = false;
    // Hover, press and release get a frame each, because ImGui works out a click from frame to
    // frame. The results are or-ed since the test does not fix which frame reports the cancel.
    o.ui.mouse(at);
    cancelled |= o.run(g);
    o.ui.mouse(at, true);
    cancelled |= o.run(g);
    o.ui.mouse(at, false);
    cancelled |= o.run(g);
    EXPECT_TRUE(cancelled);
}

TEST(LaunchOverlay, DarkEvenWhenTheProgramIsLight) {
    Overlay o;
    DARK_THEME = false;
    o.run(game());
    EXPECT_FALSE(DARK_THEME);
    // The flag is global, so it is put back for other tests. The checks below read the frame
    // already drawn and name their palettes directly, so this does not affect them.
    DARK_THEME = true;
    EXPECT_TRUE(o.ui.has_vertex_color(im_color(DARK_PALETTE.background)));
    EXPECT_TRUE(o.ui.has_vertex_color(im_color(DARK_PALETTE.text_secondary)));
    EXPECT_FALSE(o.ui.has_vertex_color(im_color(LIGHT_PALETTE.background)));
}
