// The library screen's kept list: the same games in the same order as a fresh
// filtered_sorted_indices for every filter, rebuilt only when the filter or the library
// changes.
#include "rom_manager/library_view.hpp"

#include <gtest/gtest.h>

using namespace velmoria;
using namespace velmoria::rom_manager;

namespace {

// A game without a played time counts as never played, which matters to the order: game 1, played
// at 50, comes ahead of the unplayed 0 and 8 in the zelda list expected below.
RomEntry game(std::string id, std::string title, System system = System::Nes, std::optional<uint64_t> played = {}) {
    RomEntry e;
    e.id = std::move(id);
    e.title = std::move(title);
    e.system = system;
    e.last_played = played;
    return e;
}

// Each id equals the game's position in roms, so an expected index can be read straight off the
// id. Three titles differ only in case or a leading article, and favourite "9" names no game in
// this library.
Library sample() {
    Library lib;
    lib.roms = {
        game("0", "Zelda"),
        game("1", "Legend of Zelda, The (USA)", System::Nes, 50),
        game("2", "Apple", System::Snes, 50),
        game("3", "An Apple"),
        game("4", "apple", System::Snes),
        game("5", "Metroid", System::Nes, 900),
        game("6", "Beta (USA)", System::Snes),
        game("7", "Mega Quest - Part, The"),
        game("8", "Zelda II"),
    };
    lib.favorites = {"6", "0", "9", "2"};
    return lib;
}

}  // namespace

TEST(LibraryView, EveryFilterGivesTheFreshList) {
    const Library lib = sample();
    // In this order, so narrowing, widening and switching the other filters all occur.
    const LibraryFilter filters[] = {
        {},
        {"z", false, {}},
        {"ze", false, {}},
        {"zelda", false, {}},
        {"zelda ii", false, {}},
        {"zelda", false, {}},
        {"the legend", false, {}},  // the display title only
        {"the legend o", false, {}},
        {"quest: the", false, {}},
        {"  APPLE ", false, {}},
        {"  APPLE ", false, System::Snes},
        {"apple", true, System::Snes},
        {"apple", true, {}},
        {"a", true, {}},
        {"ap", false, {}},
        {"   ", false, {}},
        {"", true, {}},
        {"", false, System::Snes},
        {"", true, System::Nes},
        {"nothing", false, {}},
        {"nothing at all", false, {}},
        {std::string("a\0b", 3), false, {}},
    };
    // One view serves every filter at generation 1, so anything carried over wrongly from one list
    // to the next would show. Going from "zelda" to "zelda ii" narrows the text, and the step back
    // must return the games the narrower list had dropped.
    LibraryView view;
    for (const LibraryFilter& f : filters)
        EXPECT_EQ(view.indices(lib, 1, f), filtered_sorted_indices(lib, f)) << '"' << f.search_text << '"';
}

TEST(LibraryView, RebuiltOnlyWhenTheFilterOrTheLibraryChanges) {
    Library lib = sample();
    LibraryView view;
    const LibraryFilter zelda{"zelda", false, {}};
    view.indices(lib, 1, zelda);
    view.indices(lib, 1, zelda);
    view.indices(lib, 1, LibraryFilter{"zelda", false, {}});
    // Three calls, one rebuild: the third passes a separate but equal filter, so filters are
    // compared by value.
    EXPECT_EQ(view.recomputations(), 1u);
    EXPECT_EQ(view.indices(lib, 1, {}).size(), lib.roms.size());
    EXPECT_EQ(view.recomputations(), 2u);

    // A changed title, told by the generation.
    lib.roms.update(5, [](RomEntry& g) { g.title = "Zelda Metroid"; });
    // The filter differs from the last call, so this is the third rebuild, yet game 5 stays out
    // although its title now contains "Zelda": titles are still matched as they stood at
    // generation 1. Passing 2 in the next call brings the new title in.
    EXPECT_EQ(view.indices(lib, 1, zelda), (std::vector<size_t>{1, 0, 8}));
    EXPECT_EQ(view.indices(lib, 2, zelda), filtered_sorted_indices(lib, zelda));
    EXPECT_EQ(view.recomputations(), 4u);
    // A new game or favourite counts even without a new generation.
    lib.roms.push_back(game("9", "Zelda III"));
    // The generation and the filter match the last call, so only the grown library can cause this
    // fifth rebuild.
    EXPECT_EQ(view.indices(lib, 2, zelda), filtered_sorted_indices(lib, zelda));
    toggle_favorite(lib, "8");
    EXPECT_EQ(view.indices(lib, 2, LibraryFilter{"", true, {}}), filtered_sorted_indices(lib, {"", true, {}}));
    EXPECT_EQ(view.recomputations(), 6u);
}

TEST(LibraryView, PositionsAndSystemsFollowTheList) {
    const Library lib = sample();
    LibraryView view;
    const std::vector<size_t>& list = view.indices(lib, 1, {"zelda", false, {}});
    ASSERT_EQ(list, (std::vector<size_t>{1, 0, 8}));
    EXPECT_EQ(view.position_of(lib, "8"), 2u);
    // Game 5 is in the library but not in the current list, so it has no position.
    EXPECT_EQ(view.position_of(lib, "5"), std::nullopt);
    view.indices(lib, 1, {});
    // Positions follow the latest list. Under the empty filter game 5 leads, its played time of
    // 900 being the highest.
    EXPECT_EQ(view.position_of(lib, "5"), 0u);
    EXPECT_EQ(view.present_systems(), (std::vector<System>{System::Nes, System::Snes}));
    EXPECT_EQ(present_systems(lib), view.present_systems());
}
