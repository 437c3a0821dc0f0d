// The collection area in headless frames: the header's chips beside the count or on a
// row of their own, the actions chip clicks return, the search box, the grid's card
// positions, the scroll request and the empty state's "Clear filters".
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/headless.hpp"
#include "ui/library/card_colors.hpp"
#include "ui/library/collection_header.hpp"
#include "ui/library/grid.hpp"
#include "ui/toolkit/screen_text.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::rom_manager::Library;
using velmoria::rom_manager::LibraryFilter;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

using Actions = std::vector<LibraryAction>;
const LibraryAction TOGGLE_FAVORITES = LibraryAction::plain(LibraryActionKind::ToggleFavoritesOnly);
const LibraryAction REFRESH = LibraryAction::plain(LibraryActionKind::Refresh);

// Holds the state an application would keep between frames and feeds it to the view. Returned
// actions are only collected, never applied, so a test that wants a filter active sets it by hand.
class Collection : public ::testing::Test {
protected:
    // The theme is a global that outlives a test, so it is set here and restored in TearDown. The
    // two sources are stubs that answer without looking at files or cores.
    void SetUp() override {
        DARK_THEME = true;
        sources.readiness = [](std::span<const std::filesystem::path>, const RomEntry&) {
            return GameReadiness::Ready;
        };
        sources.availability = [](const RomEntry&) { return CoreAvailability{}; };
    }
    void TearDown() override { DARK_THEME = true; }

    // Ids and titles come from the current library size, so repeated calls go on counting: the
    // first game is "Game 0", and 30 calls with one system end at "Game 29".
    void add_games(std::initializer_list<System> systems) {
        for (System s : systems) {
            RomEntry g;
            g.id = "g" + std::to_string(library.roms.size());
            g.title = "Game " + std::to_string(library.roms.size());
            g.system = s;
            library.roms.push_back(g);
        }
        show_all();
    }
    // Stands for a filter that lets everything through. A test can empty the list afterwards to
    // get a filter without hits, the library staying full.
    void show_all() {
        indices.clear();
        for (size_t i = 0; i < library.roms.size(); ++i) indices.push_back(i);
    }

    // The collection in a region `size` big at (0, 0).
    std::function<void()> body() {
        // The function reads the members when a frame runs, not when it is made, so a test can
        // change region, filter or focus between frames and keep using the same one.
        return [this] {
            ImGui::SetCursorScreenPos(ImVec2(0, 0));
            // ImGui reads the window padding in BeginChild. It is pushed for that call alone, so
            // that content starts at exactly (0, 0) while windows inside get their usual padding.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("region", region, false, ImGuiWindowFlags_NoScrollbar);
            ImGui::PopStyleVar();
            // The filter sees the text as it was before this frame, so a typed letter reaches it
            // one frame later.
            filter.search_text = search_text;
            columns = show_collection(CollectionInput{library, indices, sources, focused_id, focus, zoom, filter,
                                                      search_text, focus_search},
                                      frame_actions);
            ImGui::EndChild();
            // A click spans more than one frame, so the actions of each are gathered here until
            // take() is called. Clearing the frame's list keeps them from being counted twice.
            all.insert(all.end(), frame_actions.begin(), frame_actions.end());
            frame_actions.clear();
        };
    }
    // Hands over what has gathered and leaves the list empty, so each check sees only the actions
    // since the last call.
    Actions take() {
        Actions out;
        out.swap(all);
        return out;
    }
    const AccessNode& node(AccessRole role, std::string_view name) {
        const AccessNode* n = access_find(role, name);
        EXPECT_NE(n, nullptr) << name;
        static AccessNode none;
        return n ? *n : none;
    }
    // ImGui builds a child window's name from its parent's name and an id, so only a part of it
    // can be searched for. The window exists once a frame has drawn it.
    ImGuiWindow* scroll_window() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("collection_scroll") != std::string_view::npos) return w;
        return nullptr;
    }

    // The screen is larger than the region, which leaves room to park the mouse at (1100, 880)
    // where it hovers nothing.
    HeadlessUi ui{true, ImVec2(1200, 900)};
    // 786 is the narrowest width at which the five-system header of the first test fits on one
    // row.
    ImVec2 region{786, 800};
    Library library;
    std::vector<size_t> indices;
    CardSources sources;
    std::optional<std::string> focused_id;
    LibraryFocus focus;
    float zoom = 1;
    LibraryFilter filter;
    std::string search_text;
    bool focus_search = false;
    uint64_t columns = 0;
    Actions frame_actions, all;
};

}  // namespace

TEST_F(Collection, ChipsShareTheHeaderWhenWideEnoughElseGetTheirOwnRow) {
    add_games({System::Nes, System::GameBoy, System::MegaDrive, System::PlayStation, System::Unknown});
    auto b = body();
    ui.frame(b);
    const AccessNode all_chip = node(AccessRole::Button, "All");
    EXPECT_FLOAT_EQ(all_chip.min.x, 0);
    EXPECT_FLOAT_EQ(all_chip.min.y, 0);
    EXPECT_FLOAT_EQ(all_chip.max.y - all_chip.min.y, 34);
    // The count sits 6 px left of the 176-px search box at the right edge.
    const AccessNode count = node(AccessRole::Label, "5 games");
    const AccessNode search = node(AccessRole::TextField, SEARCH_HINT);
    EXPECT_FLOAT_EQ(search.max.x, 786);
    EXPECT_FLOAT_EQ(search.max.x - search.min.x, 176);
    // With the search box from 610 to 786, the count has to end at 604.
    EXPECT_FLOAT_EQ(count.max.x, search.min.x - 6);
    // Chips stand 16 px apart; a system chip has its colour square.
    const AccessNode fav = node(AccessRole::Button, "Favorites");
    EXPECT_FLOAT_EQ(fav.min.x, all_chip.max.x + 16);
    // The unknown system gets no chip, even when other systems do.
    EXPECT_EQ(access_find(AccessRole::Button, "?"), nullptr);
    EXPECT_NE(access_find(AccessRole::Button, "PS1"), nullptr);
    EXPECT_TRUE(ui.has_vertex_color(im_color(system_accent_color(System::PlayStation))));

    // One pixel less and the chips no longer fit beside the count. They move below the 34 px
    // header with a gap of 4, and the count takes the left edge.
    region.x = 785;
    ui.frame(b);
    const AccessNode moved = node(AccessRole::Button, "All");
    EXPECT_FLOAT_EQ(moved.min.x, 0);
    EXPECT_FLOAT_EQ(moved.min.y, 34 + 4);
    EXPECT_FLOAT_EQ(node(AccessRole::Label, "5 games").min.x, 0);
}

TEST_F(Collection, OnlyUnknownGamesShowNoChips) {
    add_games({System::Unknown, System::Unknown});
    ui.frame(body());
    EXPECT_EQ(access_find(AccessRole::Button, "All"), nullptr);
    EXPECT_EQ(access_find(AccessRole::Button, "Favorites"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "2 games"), nullptr);
}

TEST_F(Collection, ChipClicksReturnFilterActions) {
    add_games({System::Nes, System::GameBoy, System::PlayStation});
    auto b = body();
    // The first frame lays the chip out so that its position is known. Parking the mouse
    // afterwards keeps a hover from leaking into the next step.
    auto click = [&](std::string_view chip) {
        ui.frame(b);
        ui.click(node(AccessRole::Button, chip).centre(), b);
        ui.mouse(ImVec2(1100, 880));
        return take();
    };
    // With no filter active "All" has nothing to undo and stays silent.
    EXPECT_TRUE(click("All").empty());
    EXPECT_EQ(click("Favorites"), Actions{TOGGLE_FAVORITES});
    EXPECT_EQ(click("PS1"), Actions{LibraryAction::set_system_filter(uint8_t(System::PlayStation))});

    filter.favorites_only = true;
    filter.system_filter = System::PlayStation;
    // Favorites can only be toggled, so the toggle is sent because the filter is on. Sent while it
    // is off, it would switch the filter on.
    EXPECT_EQ(click("All"), (Actions{LibraryAction::set_system_filter(ALL_SYSTEMS), TOGGLE_FAVORITES}));
    // The selected system chip does nothing; the chips never touch the search text.
    EXPECT_TRUE(click("PS1").empty());
    EXPECT_EQ(click("GB"), Actions{LibraryAction::set_system_filter(uint8_t(System::GameBoy))});
    EXPECT_TRUE(search_text.empty());
    ui.frame(b);
    const AccessNode ps1 = node(AccessRole::Button, "PS1");
    EXPECT_EQ(ps1.checked, std::optional<bool>(true));
    EXPECT_EQ(node(AccessRole::Button, "All").checked, std::optional<bool>(false));
}

TEST_F(Collection, ChipTooltipsNameTheSystemUnlessTheShortNameIsIt) {
    add_games({System::Nes, System::GameBoy});
    auto b = body();
    ui.frame(b);
    ui.mouse(node(AccessRole::Button, "NES").centre());
    ui.frame(b);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    EXPECT_EQ(access_find(AccessRole::Label, "Nintendo Entertainment System"), nullptr);
    // This is ImGui's own name for its first tooltip window. The window may exist from an earlier
    // frame, so its absence or its Active flag decides.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(!tip || !tip->Active);
    ui.mouse(node(AccessRole::Button, "GB").centre());
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "Game Boy"), nullptr);
}

TEST_F(Collection, ChipTextColoursShowTheSelectionInBothThemes) {
    add_games({System::Nes});
    auto b = body();
    // The mouse is kept off the chips so that hovering cannot change their colours.
    ui.mouse(ImVec2(1100, 880));
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        const ThemePalette& p = current_palette();
        // "All" is selected (text colour); the others are not (secondary text).
        ui.frame(b);
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text))) << dark;
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_secondary))) << dark;
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_muted))) << dark;  // the count
    }
}

TEST_F(Collection, SearchBoxTakesTheFocusOnceAndTypingAsksForRefresh) {
    add_games({System::Nes});
    auto b = body();
    ui.frame(b);
    // The flag is a request for one frame: the view clears it as it passes the focus on.
    focus_search = true;
    ui.frame(b);
    EXPECT_FALSE(focus_search);
    // ImGui carries out a keyboard focus request on the following frame, so the box becomes active
    // only now.
    ui.frame(b);
    EXPECT_NE(GImGui->ActiveId, 0u);
    const ImGuiID focused = GImGui->ActiveId;
    ui.io().AddInputCharacter('z');
    ui.frame(b);
    EXPECT_EQ(search_text, "z");
    // The view changes the text itself and asks for a refresh so that its owner filters again.
    EXPECT_EQ(take(), Actions{REFRESH});

    // Clicking elsewhere takes the focus away and it is not taken back.
    ui.click(ImVec2(400, 600), b);
    ui.frame(b);
    EXPECT_NE(GImGui->ActiveId, focused);
    ui.io().AddInputCharacter('q');
    ui.frame(b);
    EXPECT_EQ(search_text, "z");
    // Drops whatever the click and the frames after it returned.
    take();

    ui.mouse(node(AccessRole::TextField, SEARCH_HINT).centre());
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, SEARCH_TOOLTIP), nullptr);
}

TEST_F(Collection, CardsStandTwentyPixelsApart) {
    add_games({System::Nes, System::Nes, System::Nes, System::Nes, System::Nes});
    region = ImVec2(800, 800);
    auto b = body();
    ui.frame(b);
    const float bar = ImGui::GetStyle().ScrollbarSize;
    // The scrollbar's width is taken off before the columns are worked out.
    const GridGeometry g = grid_geometry(800 - bar, zoom);
    EXPECT_EQ(columns, g.columns);
    const AccessNode first = node(AccessRole::Button, "Game 0");
    const AccessNode second = node(AccessRole::Button, "Game 1");
    EXPECT_FLOAT_EQ(first.max.x - first.min.x, g.card_width);
    EXPECT_FLOAT_EQ(second.min.x - first.max.x, 20);
    // Grid starts 20 px below the scroll area, which starts 8 px below the header.
    EXPECT_FLOAT_EQ(first.min.y, 34 + 8 + 20);
    // The card whose index equals the column count opens the second row. This needs at most four
    // columns, as there are five games.
    const AccessNode below = node(AccessRole::Button, "Game " + std::to_string(g.columns));
    EXPECT_FLOAT_EQ(below.min.x, first.min.x);
    EXPECT_FLOAT_EQ(below.min.y - first.max.y, 20);
}

TEST_F(Collection, ScrollRequestScrollsOnlyWhenTheGridHasTheFocus) {
    for (int i = 0; i < 30; ++i) add_games({System::Snes});
    region = ImVec2(800, 500);
    auto b = body();
    ui.frame(b);
    focus.area = FocusArea::DockPrimary;
    focus.grid_index = 29;
    focus.scroll_request = true;
    // The first frame handles the request and the second shows its effect, since ImGui applies a
    // new scroll position when the window next begins.
    ui.frame(b);
    ui.frame(b);
    // With the focus in the dock the request is dropped, not kept, so the grid cannot jump later
    // when it regains the focus.
    EXPECT_FALSE(focus.scroll_request);
    ASSERT_NE(scroll_window(), nullptr);
    EXPECT_FLOAT_EQ(scroll_window()->Scroll.y, 0);

    focus.area = FocusArea::Grid;
    focus.scroll_request = true;
    ui.frame(b);
    ui.frame(b);
    EXPECT_FALSE(focus.scroll_request);
    EXPECT_GT(scroll_window()->Scroll.y, 0);
}

TEST_F(Collection, OnlyCardsInViewAreLaidOut) {
    for (int i = 0; i < 400; ++i) add_games({System::Snes});
    region = ImVec2(800, 500);
    auto b = body();
    ui.frame(b);
    ui.frame(b);
    const AccessNode* first = access_find(AccessRole::Button, "Game 0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(access_find(AccessRole::Button, "Game 399"), nullptr);
    // The content still reaches the last row, and a request scrolls to a card far below.
    const GridGeometry g = grid_geometry(800 - ImGui::GetStyle().ScrollbarSize, zoom);
    // Rounds up to whole rows: with 3 columns (400 + 2) / 3 = 134, where plain division would lose
    // the last row.
    const float rows = float((400 + g.columns - 1) / g.columns);
    // Skipped cards still count towards the content height, one 20 px gap on top and one below
    // each row. Without it the scroll range would end at the cards in view.
    EXPECT_FLOAT_EQ(scroll_window()->ContentSize.y, 20 + rows * (card_height(g.card_width) + 20));
    focus.area = FocusArea::Grid;
    focus.grid_index = 399;
    focus.scroll_request = true;
    ui.frame(b);
    ui.frame(b);
    EXPECT_EQ(access_find(AccessRole::Button, "Game 0"), nullptr);
    const AccessNode* last = access_find(AccessRole::Button, "Game 399");
    ASSERT_NE(last, nullptr);
    // The scroll area runs from 42 to 500, so a bottom edge of at most 492 means the whole last
    // card is visible.
    EXPECT_LE(last->max.y, 34 + 8 + 450);
}

TEST_F(Collection, EmptyStateClearsEveryFilter) {
    add_games({System::Nes, System::Snes});
    // The library keeps its two games while none passes, which is how "0 of 2 games" comes about.
    indices.clear();
    auto b = body();
    // No filter active: nothing is drawn.
    ui.frame(b);
    EXPECT_EQ(access_find(AccessRole::Button, "Clear filters"), nullptr);

    // The message shows the text trimmed and in lower case.
    search_text = "  Zelda ";
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "No games match \"zelda\"."), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "0 of 2 games"), nullptr);
    ui.click(node(AccessRole::Button, "Clear filters").centre(), b);
    // Favorites are off, so no toggle is sent. The text is cleared by the view itself, which is
    // why a refresh goes with it.
    EXPECT_EQ(take(), (Actions{LibraryAction::set_system_filter(ALL_SYSTEMS), REFRESH}));
    EXPECT_TRUE(search_text.empty());

    filter.favorites_only = true;
    ui.frame(b);
    const AccessNode line = node(AccessRole::Label, "No favorites yet. Mark a game with \xE2\x99\xA5 in the dock below.");
    const AccessNode button = node(AccessRole::Button, "Clear filters");
    EXPECT_FLOAT_EQ(line.min.y, 34 + 8 + 28);
    EXPECT_FLOAT_EQ(button.min.y, line.max.y + 10);
    ui.click(button.centre(), b);
    // This time the search is already empty, so no refresh is sent, and the toggle is there
    // because favorites are on. The system filter is reset in both cases.
    EXPECT_EQ(take(), (Actions{LibraryAction::set_system_filter(ALL_SYSTEMS), TOGGLE_FAVORITES}));
}

TEST_F(Collection, ChipIsItsLabelWideAndThirtyFourHigh) {
    Response plain, square;
    // The chips are drawn alone here, without the collection, to measure the bare widget.
    ui.frame([&] {
        plain = filter_chip("Favorites", false, std::nullopt);
        square = filter_chip("GBA", true, system_accent_color(System::GameBoyAdvance));
    });
    const float favorites = measure_text(std::nullopt, CHIP_TEXT_SIZE, "Favorites").extent.x;
    // A selected chip uses the strong font, so its label must be measured in that family. The
    // colour square adds 16 px to the width, and both chips have 2 px extra.
    const float gba = measure_text(STRONG_FAMILY.get(), CHIP_TEXT_SIZE, "GBA").extent.x;
    EXPECT_FLOAT_EQ(plain.max.x - plain.min.x, favorites + 2);
    EXPECT_FLOAT_EQ(square.max.x - square.min.x, gba + 16 + 2);
    EXPECT_FLOAT_EQ(square.max.y - square.min.y, 34);
    EXPECT_EQ(node(AccessRole::Button, "GBA").checked, std::optional<bool>(true));
    EXPECT_EQ(node(AccessRole::Button, "Favorites").checked, std::optional<bool>(false));
}
