// The modal card drawn by the real OpenGL renderer: the backdrop darkens the window by
// its theme's alpha, the card is filled with the raised colour, and its shadow falls
// below it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/offscreen.hpp"
#include "ui/dialogs/error_dialogs.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using namespace velmoria::ui::testing;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlWindow);

bool near(Rgba a, Rgba b, int tol = 2) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// The clear colour under black at `alpha`.
Rgba darkened(uint8_t alpha) {
    auto ch = [alpha](uint8_t c) { return uint8_t((c * (255 - alpha) + 127) / 255); };
    return Rgba{ch(BACKDROP.r), ch(BACKDROP.g), ch(BACKDROP.b), 255};
}

}  // namespace

TEST(ModalCardPixels, BackdropCardAndShadowInBothThemes) {
    const LaunchErrorView view{"Could not start Tetris", "The game file is missing.", "ENOENT", std::nullopt};
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        Renderer r(640, 480, 1);
        Pixels px;
        for (int i = 0; i < 3; ++i) px = r.frame([&] { launch_error_frame(view); });
        ImGuiWindow* card = modal_card_window(LAUNCH_ERROR_MODAL);
        ASSERT_NE(card, nullptr);
        const int x0 = int(card->Pos.x), y0 = int(card->Pos.y);
        const int x1 = int(card->Pos.x + card->Size.x), y1 = int(card->Pos.y + card->Size.y);
        const Rgba plain = darkened(dark ? MODAL_BACKDROP_ALPHA_DARK : MODAL_BACKDROP_ALPHA_LIGHT);
        EXPECT_TRUE(near(px.at(4, 4), plain)) << int(px.at(4, 4).r) << " dark " << dark;
        const Rgba raised = (dark ? DARK_PALETTE : LIGHT_PALETTE).raised;
        EXPECT_TRUE(near(px.at(x0 + 8, y0 + 8), raised)) << int(px.at(x0 + 8, y0 + 8).r) << " dark " << dark;
        // Under the card's bottom edge the shadow darkens the backdrop further.
        const Rgba below = px.at((x0 + x1) / 2, std::min(y1 + 6, px.height - 1));
        EXPECT_LT(below.r, plain.r - 4) << int(below.r) << " dark " << dark;
    }
}
