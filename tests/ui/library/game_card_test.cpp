// The card's tables: readiness badges and their hover texts, system names, sizes, where
// a cover goes, and how library actions read in logs.
#include <gtest/gtest.h>

#include "ui/library/game_card.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::cores::UnsupportedReason;
using velmoria::rom_manager::System;

namespace {

// An empty value means there is no reason against installing a core.
CoreAvailability available() { return std::nullopt; }

}  // namespace

TEST(CardBadge, OnePerReadiness) {
    int asked = 0;
    // card_badge receives a function rather than a value, so the count shows whether the
    // availability was looked up at all.
    auto ask = [&] {
        ++asked;
        return available();
    };
    EXPECT_EQ(card_badge(GameReadiness::Ready, System::Nes, ask), std::nullopt);
    EXPECT_EQ(card_badge(GameReadiness::DiscsMissing, System::PlayStation, ask),
              (CardBadge{"Discs missing", "Some discs of this set are missing."}));
    EXPECT_EQ(card_badge(GameReadiness::FileMissing, System::Snes, ask),
              (CardBadge{"File missing", "The game file cannot be found. Add it again to bring this game back."}));
    // The hover text carries the system's name, while the badge itself stays general.
    EXPECT_EQ(card_badge(GameReadiness::NeedsBios, System::PlayStation, ask),
              (CardBadge{"Needs BIOS", "Add a PlayStation BIOS file to play. Velmoria never ships BIOS files."}));
    // Only a game that needs support asks the catalog.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(card_badge(GameReadiness::NeedsSupport, System::Snes, ask),
              (CardBadge{"Needs support", "SNES support is not installed yet."}));
    // One badge that needs the answer costs exactly one lookup.
    EXPECT_EQ(asked, 1);
}

TEST(CardBadge, WhyNoCoreCanBeInstalled) {
    // One row for each kind of reason. Only OnlyOn uses the string, and it appears in both the
    // badge and the hover text.
    const struct {
        UnsupportedReason reason;
        CardBadge badge;
    } cases[] = {
        {{UnsupportedReason::Kind::OnlyOn, "Windows and MacOS"},
         {"Only on Windows and MacOS", "Velmoria plays Dreamcast games only on Windows and MacOS for now."}},
        {{UnsupportedReason::Kind::ManualSetup, {}},
         {"Manual setup", "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here."}},
        {{UnsupportedReason::Kind::NotSupported, {}},
         {"Not supported", "Velmoria does not support Dreamcast games yet."}},
    };
    for (const auto& c : cases) {
        // The system is Dreamcast in each row, yet ManualSetup speaks of arcade sets: that text
        // follows from the reason alone, while the other two name the system.
        const auto badge = card_badge(GameReadiness::NeedsSupport, System::Dreamcast,
                                      [&] { return CoreAvailability(c.reason); });
        EXPECT_EQ(badge, c.badge) << c.badge.text;
    }
    EXPECT_EQ(card_badge(GameReadiness::NeedsBios, System::Unknown, available)->hover,
              "Add a Unknown BIOS file to play. Velmoria never ships BIOS files.");
}

TEST(CardSystemNames, DisplayAndShortNames) {
    EXPECT_EQ(card_system_name(System::Unknown), "Unknown");
    EXPECT_EQ(card_system_short_name(System::Unknown), "?");
    // The expected names come from the table itself, so a system added there is covered without a
    // change here.
    for (const auto& row : velmoria::rom_manager::SYSTEMS) {
        EXPECT_EQ(card_system_name(row.system), row.name);
        EXPECT_EQ(card_system_short_name(row.system), row.short_name);
    }
}

TEST(CardGeometry, SizesFromTheWidth) {
    // The art is 5/4 as high as it is wide: 160 * 1.25 = 200. The whole card is 266 high at this
    // width, which leaves 66 below the art.
    EXPECT_FLOAT_EQ(card_art_height(160), 200);
    EXPECT_FLOAT_EQ(card_height(160), 266);
    EXPECT_FLOAT_EQ(card_title_size(280), 15);
    // The title size is a step, not a scale: 280 still gives 15, the next unit gives 17, and a
    // width of 1 goes no lower than 15.
    EXPECT_FLOAT_EQ(card_title_size(281), 17);
    EXPECT_FLOAT_EQ(card_title_size(1), 15);
}

TEST(CardColors, FixedPerTheme) {
    // card_colors takes no argument and reads this global, so it must be set before each group of
    // checks.
    DARK_THEME = true;
    EXPECT_EQ(card_colors().art_background, rgb_hex(0x252528));
    EXPECT_EQ(card_colors().favorite_disc, rgb_hex(0x1C1C1E));
    EXPECT_EQ(card_colors().text, rgb_hex(0xF5F5F7));
    EXPECT_EQ(card_colors().muted, rgb_hex(0x8E8E93));
    EXPECT_EQ(card_colors().badge, rgb_hex(0xE6A545));
    EXPECT_EQ(card_colors().danger, rgb_hex(0xF0706A));
    DARK_THEME = false;
    EXPECT_EQ(card_colors().art_background, rgb_hex(0xF2F2F4));
    EXPECT_EQ(card_colors().favorite_disc, rgb_hex(0xFFFFFF));
    EXPECT_EQ(card_colors().text, rgb_hex(0x1D1D1F));
    EXPECT_EQ(card_colors().muted, rgb_hex(0x6E6E73));
    EXPECT_EQ(card_colors().badge, rgb_hex(0x9A5B00));
    EXPECT_EQ(card_colors().danger, rgb_hex(0xC9342B));
    // Later tests in the same process see this global too, so it goes back to dark.
    DARK_THEME = true;
}

TEST(PlaceCover, NearPortraitCoversFillCropped) {
    // The art does not start at zero, so a placement that forgets to add the corner's offset
    // fails.
    const ImVec2 a0(10, 20), a1(170, 220);  // 160 x 200: 4:5
    // Exactly 4:5: the whole texture over the whole art.
    CoverPlacement p = place_cover(a0, a1, ImVec2(400, 500));
    EXPECT_FLOAT_EQ(p.min.x, 10);
    EXPECT_FLOAT_EQ(p.max.y, 220);
    EXPECT_FLOAT_EQ(p.uv0.x, 0);
    EXPECT_FLOAT_EQ(p.uv1.y, 1);
    // Nearly 8% wider: the sides are cut.
    p = place_cover(a0, a1, ImVec2(431, 500));
    EXPECT_FLOAT_EQ(p.min.x, 10);
    EXPECT_FLOAT_EQ(p.max.x, 170);
    // 431/500 is 0.862, and 0.862/0.8 = 1.0775 times the art's shape. Only 1/1.0775 of the width
    // fits, so u runs from about 0.036 to 0.964, the same cut on both sides.
    EXPECT_NEAR(p.uv0.x, 0.5f - 0.5f / 1.0775f, 1e-5);
    EXPECT_NEAR(p.uv1.x, 0.5f + 0.5f / 1.0775f, 1e-5);
    EXPECT_FLOAT_EQ(p.uv0.y, 0);
    EXPECT_FLOAT_EQ(p.uv1.y, 1);
    // Nearly 8% taller: top and bottom are cut.
    p = place_cover(a0, a1, ImVec2(369, 500));
    // 369/500 is 0.738, and 0.738/0.8 = 0.9225, so that share of the height stays visible: v runs
    // from about 0.039 to 0.961.
    EXPECT_NEAR(p.uv0.y, 0.5f - 0.5f * 0.9225f, 1e-5);
    EXPECT_NEAR(p.uv1.y, 0.5f + 0.5f * 0.9225f, 1e-5);
    EXPECT_FLOAT_EQ(p.uv0.x, 0);
}

TEST(PlaceCover, OtherCoversAreLetterboxedOnTheBottomEdge) {
    const ImVec2 a0(10, 20), a1(170, 220);
    // A square cover (ratio 1.25): full width, standing on the bottom edge.
    CoverPlacement p = place_cover(a0, a1, ImVec2(300, 300));
    EXPECT_FLOAT_EQ(p.min.x, 10);
    EXPECT_FLOAT_EQ(p.max.x, 170);
    EXPECT_FLOAT_EQ(p.max.y, 220);
    // At the full width of 160 a square cover is 160 high, which leaves 40 of the art free above
    // it.
    EXPECT_FLOAT_EQ(p.min.y, 220 - 160);
    EXPECT_FLOAT_EQ(p.uv0.x, 0);
    EXPECT_FLOAT_EQ(p.uv1.x, 1);
    // A tall cover (ratio 0.5): full height, centred.
    p = place_cover(a0, a1, ImVec2(100, 250));
    EXPECT_FLOAT_EQ(p.min.y, 20);
    EXPECT_FLOAT_EQ(p.max.y, 220);
    // The shape 100/250 = 0.4 at a height of 200 gives a width of 80. The remaining 80 is split
    // evenly, so the left edge is 10 + 40 = 50.
    EXPECT_FLOAT_EQ(p.max.x - p.min.x, 80);
    EXPECT_FLOAT_EQ(p.min.x, 50);
    // Just past the tolerance.
    p = place_cover(a0, a1, ImVec2(437, 500));
    // 437/500 is 1.0925 times the art's shape, so the cover is fitted to the width instead of
    // cropped. It is about 183 high and starts near y = 37, with its full width in use.
    EXPECT_GT(p.min.y, 20);
    EXPECT_FLOAT_EQ(p.uv0.x, 0);
}

TEST(LibraryActions, ReadInLogs) {
    EXPECT_EQ(describe(LibraryAction::launch("abc")), "Launch(abc)");
    EXPECT_EQ(describe(LibraryAction::focus_index(7)), "FocusIndex(7)");
    // The filter is logged as its raw number, so the value for all systems reads 255.
    EXPECT_EQ(describe(LibraryAction::set_system_filter(ALL_SYSTEMS)), "SetSystemFilter(255)");
    // An action without an argument is logged without parentheses.
    EXPECT_EQ(describe(LibraryAction::plain(LibraryActionKind::Refresh)), "Refresh");
    // The maker function is called remove, but the log shows the name Delete.
    EXPECT_EQ(describe(LibraryAction::remove("x")), "Delete(x)");
    // The numbers are pinned as well, so an enumerator inserted ahead of these two fails here.
    EXPECT_EQ(uint8_t(LibraryActionKind::Refresh), 14);
    EXPECT_EQ(uint8_t(LibraryActionKind::Edit), 6);
}
