// The collection's rules without drawing: grid geometry from the width and the cover
// size, the systems that get chips, where the chips go, the scroll request, the count
// text and the empty-state line.
#include <gtest/gtest.h>

#include "ui/library/collection_header.hpp"
#include "ui/library/grid.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::Library;
using velmoria::rom_manager::LibraryFilter;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;

namespace {

// Builds one game per entry and keeps repeats, with ids g0, g1 and so on in the order given. The
// titles are all the same, so a test can depend only on the systems.
Library library_of(std::initializer_list<System> systems) {
    Library lib;
    int n = 0;
    for (System s : systems) {
        RomEntry g;
        g.id = "g" + std::to_string(n++);
        g.title = "Game";
        g.system = s;
        lib.roms.push_back(g);
    }
    return lib;
}

// Lets a case name just the parts it needs. The defaults leave the favourites and system filters
// off, so `filter("x")` is a plain search.
LibraryFilter filter(std::string q, bool favorites = false, std::optional<System> system = std::nullopt) {
    return LibraryFilter{std::move(q), favorites, system};
}

}  // namespace

// Checks how many columns fit and how wide each card becomes, then that the zoom handed back is
// the limited one and not the one asked for.
TEST(GridGeometry, ColumnsAndCardWidthFollowTheZoom) {
    struct Case {
        float width, zoom;
        uint64_t columns;
        float card;
    };
    // The cards share what the gaps leave over. With 20 between columns, six cards of 150 and five
    // gaps fill 1000, as do three of 320 and two gaps. Eight columns leave 860, or 107.5 each,
    // which is cut to 107.
    const Case cases[] = {
        {1000, 0.67f, 6, 150}, {1000, 1.35f, 3, 320}, {1000, 0.5f, 8, 107},
        // Out-of-range zooms behave as the nearest end.
        {1000, 2.0f, 3, 320}, {1000, 0.1f, 8, 107},
        // Narrower than one card: one column, never below 1 px.
        {60, 1.0f, 1, 60}, {0.5f, 1.0f, 1, 1}, {-40, 1.0f, 1, 1},
    };
    for (const Case& c : cases) {
        const GridGeometry g = grid_geometry(c.width, c.zoom);
        EXPECT_EQ(g.columns, c.columns) << c.width << " at " << c.zoom;
        EXPECT_FLOAT_EQ(g.card_width, c.card) << c.width << " at " << c.zoom;
    }
    // The result carries the zoom actually used, limited to the range 0.5 to 1.35.
    EXPECT_FLOAT_EQ(grid_geometry(1000, 2.0f).zoom, 1.35f);
    EXPECT_FLOAT_EQ(grid_geometry(1000, 0.1f).zoom, 0.5f);
}

TEST(GridChips, PresentSystemsAreInTableOrderWithoutUnknown) {
    // The entries are out of order, with one system twice and one unknown, so sorting, removing
    // repeats and leaving out the unknown are tested together.
    const Library lib = library_of({System::PlayStation, System::Nes, System::Unknown, System::Nes, System::Snes});
    EXPECT_EQ(present_systems(lib), (std::vector<System>{System::Nes, System::Snes, System::PlayStation}));
    // A library with only unknown systems gives an empty list, and so no chips.
    EXPECT_TRUE(present_systems(library_of({System::Unknown, System::Unknown})).empty());
}

TEST(GridChips, ChipsFitBesideTheHeaderFromTheirWidth) {
    // The limit itself still fits: for four systems 786 is enough and one pixel less is not.
    EXPECT_TRUE(chips_fit_beside_header(4, 786));
    EXPECT_FALSE(chips_fit_beside_header(4, 785));
    // Without systems no chip shows at all.
    EXPECT_FALSE(chips_fit_beside_header(0, 5000));
}

TEST(GridScroll, RequestIsTakenAndOnlyCountsInTheGrid) {
    LibraryFocus focus;
    focus.area = FocusArea::Grid;
    focus.grid_index = 7;
    focus.scroll_request = true;
    // Taking the target also clears the request, so a single request scrolls once and the view
    // does not jump back on every later frame.
    ScrollTarget t = take_scroll_target(focus);
    EXPECT_TRUE(t.set);
    EXPECT_EQ(t.grid_index, 7u);
    EXPECT_FALSE(focus.scroll_request);
    // A second call finds no request left, although the area and position have not changed.
    EXPECT_FALSE(take_scroll_target(focus).set);

    // With the focus on the dock the request gives no target but is still used up. If it were
    // kept, it would cause a late scroll once the focus came back to the grid.
    focus.area = FocusArea::DockSecondary;
    focus.scroll_request = true;
    t = take_scroll_target(focus);
    EXPECT_FALSE(t.set);
    EXPECT_FALSE(focus.scroll_request);
}

TEST(CollectionHeaderText, CountTextAgreesWithTheFilter) {
    struct Case {
        size_t shown, total;
        LibraryFilter f;
        const char* text;
    };
    // With no filter the text is the plain total, and with favourites alone it counts favourites.
    // A search or a system turns it into "shown of total", where the noun follows the total: "0 of
    // 1 game". A search of nothing but spaces counts as no filter, and that includes the no-break
    // and thin space.
    const Case cases[] = {
        {1, 1, filter(""), "1 game"},
        {12, 12, filter(""), "12 games"},
        {1, 9, filter("", true), "1 favorite"},
        {0, 9, filter("", true), "0 favorites"},
        {0, 1, filter("", false, System::Snes), "0 of 1 game"},
        {2, 40, filter("zel", true), "2 of 40 games"},
        {3, 3, filter("   "), "3 games"},
        {1, 5, filter(" mario "), "1 of 5 games"},
        {4, 4, filter("\u00a0\u2009"), "4 games"},
    };
    for (const Case& c : cases) EXPECT_EQ(collection_count_text(c.shown, c.total, c.f), c.text);
}

TEST(CollectionHeaderText, SystemChipTooltips) {
    // Systems whose chip has a full name to show on hover.
    const std::pair<System, const char*> with_tip[] = {
        {System::GameBoy, "Game Boy"}, {System::GameBoyAdvance, "Game Boy Advance"},
        {System::MegaDrive, "Mega Drive / Genesis"}, {System::Sms, "Master System"},
        {System::GameGear, "Game Gear"}, {System::PlayStation, "PlayStation"},
        {System::Nintendo64, "Nintendo 64"}, {System::GameCube, "GameCube"},
        {System::NintendoDs, "Nintendo DS"}, {System::Psp, "PlayStation Portable"},
        {System::PcEngine, "PC Engine"}, {System::NeoGeo, "Neo Geo"}, {System::Atari2600, "Atari 2600"},
        {System::Dreamcast, "Dreamcast"}, {System::SegaSaturn, "Sega Saturn"}};
    for (const auto& [s, tip] : with_tip) EXPECT_EQ(system_chip_tooltip(s), std::optional<std::string_view>(tip));
    // These have no hover text, and the answer is an empty optional and not an empty string.
    for (System s : {System::Nes, System::Snes, System::Wii, System::Unknown})
        EXPECT_EQ(system_chip_tooltip(s), std::nullopt);
}

TEST(GridEmptyState, LineFollowsTheActiveFilters) {
    // Spaces and tabs alone are no search, so they must not make the filter count as active.
    EXPECT_FALSE(filter_active(filter("  \t")));
    EXPECT_TRUE(filter_active(filter("", true)));
    EXPECT_TRUE(filter_active(filter("", false, System::Nes)));
    EXPECT_TRUE(filter_active(filter("x")));
    // Unicode spaces are trimmed as well, here the no-break and the ideographic space.
    EXPECT_FALSE(filter_active(filter("\u00a0\u3000")));

    // Favourites combined with a search or a system get the general sentence, since no single
    // filter explains the empty list.
    EXPECT_EQ(empty_state_text(filter("zelda", true)), "No games match the current filters.");
    EXPECT_EQ(empty_state_text(filter("", true, System::Nes)), "No games match the current filters.");
    // The search is blank after trimming, so only the favourites filter counts and the line
    // explains how to mark a game.
    EXPECT_EQ(empty_state_text(filter(" ", true)), "No favorites yet. Mark a game with \xE2\x99\xA5 in the dock below.");
    // The search is quoted back trimmed and in lower case, not as it was typed.
    EXPECT_EQ(empty_state_text(filter("  Zelda ")), "No games match \"zelda\".");
    EXPECT_EQ(empty_state_text(filter("\u00a0Zelda\u00a0")), "No games match \"zelda\".");
    // A search within one system, without favourites, has its own wording that names both.
    EXPECT_EQ(empty_state_text(filter("Zelda", false, System::MegaDrive)),
              "No Mega Drive / Genesis games match \"zelda\".");
    // With the system as the only filter, the line names it in full and speaks of the collection
    // instead of a search.
    EXPECT_EQ(empty_state_text(filter("", false, System::PlayStation)), "No PlayStation games in your collection.");
    EXPECT_EQ(empty_state_text(filter("", false, System::Unknown)), "No Unknown games in your collection.");
}
