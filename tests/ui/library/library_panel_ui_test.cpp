// The library panel: the focus record reconciled with the filtered list, onboarding for
// an empty collection, the collection's height above the dock, the dock's install state
// and its action appended after the grid's.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/library/library.hpp"
#include "ui/library/onboarding.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::cores::CoreInstallTask;
using velmoria::rom_manager::Library;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

using Actions = std::vector<LibraryAction>;

// Makes n games with ids g0, g1 and so on, titles "Game 0", "Game 1" and so on, and one shared
// system. A search by number or a system filter therefore has a predictable result.
std::vector<RomEntry> games(size_t n) {
    std::vector<RomEntry> out;
    for (size_t i = 0; i < n; ++i) {
        RomEntry g;
        g.id = "g" + std::to_string(i);
        g.title = "Game " + std::to_string(i);
        g.system = System::Nes;
        out.push_back(g);
    }
    return out;
}

}  // namespace

TEST(SyncLibraryFocus, FirstGamesMoveTheFocusToTheFirstCard) {
    const auto roms = games(3);
    // The filtered list holds positions in `roms`, not games. Here it lets everything through.
    const std::vector<size_t> all{0, 1, 2};
    LibraryFocus focus;
    // Zero columns must come back as at least one, as checked below.
    focus.columns = 0;
    const RomEntry* g = sync_library_focus(roms, all, std::nullopt, focus);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->id, "g0");
    EXPECT_EQ(focus.area, FocusArea::Grid);
    EXPECT_EQ(focus.grid_index, 0u);
    EXPECT_EQ(focus.count, 3u);
    EXPECT_EQ(focus.columns, 1u);
    // Placing the focus on the first card asks for no scroll.
    EXPECT_FALSE(focus.scroll_request);
}

TEST(SyncLibraryFocus, RememberedGameWinsWhileItPassesTheFilter) {
    const auto roms = games(4);
    const std::optional<std::string> remembered = "g2";
    LibraryFocus focus;
    // An area and a count from an earlier frame, so the rule for the first games to appear does
    // not apply here.
    focus.area = FocusArea::Grid;
    focus.count = 4;
    focus.grid_index = 0;
    const std::vector<size_t> all{0, 1, 2, 3};
    // The remembered g2 is third in the list, so the position moves from 0 to 2 and the grid is
    // asked to scroll there.
    EXPECT_EQ(sync_library_focus(roms, all, remembered, focus)->id, "g2");
    EXPECT_EQ(focus.grid_index, 2u);
    EXPECT_EQ(focus.selected, 2u);
    EXPECT_TRUE(focus.scroll_request);

    // Filtered out: the first game of the list, the remembered id untouched.
    focus.scroll_request = false;
    // The order of this list is what counts: index 3 comes first, so g3 is the fallback and its
    // grid position is 0.
    const std::vector<size_t> some{3, 1};
    EXPECT_EQ(sync_library_focus(roms, some, remembered, focus)->id, "g3");
    EXPECT_EQ(focus.grid_index, 0u);
    EXPECT_EQ(*remembered, "g2");
    // Back again when the filter clears.
    EXPECT_EQ(sync_library_focus(roms, all, remembered, focus)->id, "g2");
    EXPECT_EQ(focus.grid_index, 2u);
}

TEST(SyncLibraryFocus, IndicesArePulledBackIntoRange) {
    const auto roms = games(5);
    LibraryFocus focus;
    focus.area = FocusArea::Grid;
    focus.count = 5;
    focus.grid_index = 4;
    focus.selected = 4;
    const std::vector<size_t> shorter{0, 1};
    // The card beyond the end moves to the last one, where the remembered game is.
    sync_library_focus(roms, shorter, std::string("g1"), focus);
    // Position 4 no longer exists in a list of two. The remembered g1 is at position 1, which is
    // also the last card.
    EXPECT_EQ(focus.grid_index, 1u);
    EXPECT_EQ(focus.selected, 1u);

    focus.area = FocusArea::DockSecondary;
    // An index of 2 with a button count of 2 is one past the last button, and the focus goes back
    // to the primary one.
    focus.dock_index = 2;
    focus.dock_button_count = 2;
    sync_library_focus(roms, shorter, std::nullopt, focus);
    EXPECT_EQ(focus.area, FocusArea::DockPrimary);

    focus.area = FocusArea::Grid;
    // With nothing left to show there is no game to return. The focus cannot stay in the grid, and
    // the count and selection drop to 0.
    EXPECT_EQ(sync_library_focus(roms, {}, std::nullopt, focus), nullptr);
    EXPECT_EQ(focus.area, FocusArea::DockPrimary);
    EXPECT_EQ(focus.count, 0u);
    EXPECT_EQ(focus.selected, 0u);
}

TEST(LibraryPanelLayout, CollectionHeightLeavesRoomForTheDock) {
    // 104 is the dock's height of 84 plus the 20 above it. Without a dock only the 20 is taken
    // off.
    EXPECT_FLOAT_EQ(collection_region_height(700, true), 700 - 104);
    EXPECT_FLOAT_EQ(collection_region_height(700, false), 700 - 20);
    // 250 - 104 would leave 146, which is raised to the minimum of 180.
    EXPECT_FLOAT_EQ(collection_region_height(250, true), 180);
}

// The dock answers with a small number, and this fixes the action behind each. 0 and 1 both
// launch, 4 and 6 open a folder and carry no game id, and `DOCK_NONE` gives no action at all.
TEST(LibraryPanelDock, DockActionsBecomeLibraryActions) {
    EXPECT_EQ(dock_library_action(0, "a"), LibraryAction::launch("a"));
    EXPECT_EQ(dock_library_action(1, "a"), LibraryAction::launch("a"));
    EXPECT_EQ(dock_library_action(2, "a"), LibraryAction::with_game(LibraryActionKind::ToggleFavorite, "a"));
    EXPECT_EQ(dock_library_action(3, "a"), LibraryAction::edit("a"));
    EXPECT_EQ(dock_library_action(4, "a"), LibraryAction::plain(LibraryActionKind::OpenBiosFolder));
    EXPECT_EQ(dock_library_action(5, "a"), LibraryAction::with_game(LibraryActionKind::InstallSupport, "a"));
    EXPECT_EQ(dock_library_action(6, "a"), LibraryAction::plain(LibraryActionKind::OpenCoresFolder));
    EXPECT_EQ(dock_library_action(DOCK_NONE, "a"), std::nullopt);
}

namespace {

class LibraryPanel : public ::testing::Test {
protected:
    void SetUp() override {
        DARK_THEME = true;
        sources.readiness = [this](std::span<const std::filesystem::path>, const RomEntry&) { return readiness; };
        sources.availability = [](const RomEntry&) { return CoreAvailability{}; };
    }
    void TearDown() override { DARK_THEME = true; }

    std::function<void()> body() {
        return [this] {
            // With the panel at the origin, screen positions equal positions inside it, so the
            // expected margins need no offset.
            ImGui::SetCursorScreenPos(ImVec2(0, 0));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::BeginChild("panel", ImVec2(900, 700), false, ImGuiWindowFlags_NoScrollbar);
            // Popped right after `BeginChild` has used it, so the zero padding does not reach
            // windows opened inside the panel.
            ImGui::PopStyleVar();
            DockHooks dock;
            dock.show = [this](const DockInput& in) {
                ++dock_shown;
                last_dock_game = in.game.id;
                last_install = in.install;
                // Returned on every frame for as long as it is set, so a test has to drop the
                // actions of the frames it does not judge.
                return dock_result;
            };
            dock.focus_button_count = [](GameReadiness) { return uint8_t(2); };
            // The view is built anew for each frame. An install is passed as a pointer, null when
            // there is none, and an empty `DockHooks` makes the panel draw the real dock.
            LibraryPanelView view{legal, library, search_text, favorites_only, system_filter, 1.0f, focused_id,
                                  focus, focus_search, install ? &*install : nullptr, files_hovering, sources,
                                  real_dock ? DockHooks{} : dock,
                                  [](const RomEntry&) { return true; }};
            // Only the test of the kept list hands one over. The others leave the view's default
            // in place.
            if (keep_list) view.library_view = &kept;
            view.library_generation = generation;
            show_library_panel(view, all);
            ImGui::EndChild();
        };
    }
    Actions take() {
        Actions out;
        out.swap(all);
        return out;
    }

    HeadlessUi ui{true, ImVec2(1000, 800)};
    bool legal = true;
    Library library;
    std::string search_text;
    bool favorites_only = false;
    std::optional<System> system_filter;
    std::optional<std::string> focused_id;
    LibraryFocus focus;
    bool focus_search = false;
    std::optional<CoreInstallTask> install;
    bool files_hovering = false;
    CardSources sources;
    GameReadiness readiness = GameReadiness::Ready;
    bool real_dock = false;
    uint8_t dock_result = DOCK_NONE;
    int dock_shown = 0;
    std::string last_dock_game;
    DockInstallState last_install;
    Actions all;
    bool keep_list = false;
    velmoria::rom_manager::LibraryView kept;
    uint64_t generation = 1;
};

}  // namespace

TEST_F(LibraryPanel, NothingBeforeTheLegalNotice) {
    library.roms = velmoria::rom_manager::RomList(games(2));
    legal = false;
    focus.area = FocusArea::Grid;
    // Out of range for two games on purpose. If the focus were reconciled here, it would change
    // and the comparison with the copy would fail.
    focus.grid_index = 7;
    const LibraryFocus before = focus;
    ui.frame(body());
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(focus, before);
    EXPECT_EQ(dock_shown, 0);
    EXPECT_EQ(access_find(AccessRole::TextField, "Search\xE2\x80\xA6"), nullptr);
}

TEST_F(LibraryPanel, EmptyCollectionShowsOnboarding) {
    focus.area = FocusArea::Grid;
    // Leftovers from a collection that had games, so the test can see them reset.
    focus.columns = 4;
    focus.count = 3;
    auto b = body();
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, ONBOARDING_HEADING), nullptr);
    EXPECT_EQ(focus.area, FocusArea::DockPrimary);
    EXPECT_EQ(focus.columns, 1u);
    EXPECT_EQ(focus.count, 0u);
    EXPECT_EQ(dock_shown, 0);
    ui.frame(b);
    // The centre is taken from the frame just drawn, before the click draws more.
    ui.click(access_find(AccessRole::Button, "Add Games")->centre(), b);
    EXPECT_EQ(take(), Actions{LibraryAction::plain(LibraryActionKind::AddGames)});
}

TEST_F(LibraryPanel, FiltersHidingEveryGameDrawNoDock) {
    library.roms = velmoria::rom_manager::RomList(games(3));
    // All the games belong to another system, so the collection has games but the list is empty.
    // The header and the button to clear the filters must still appear.
    system_filter = System::Snes;
    focus.area = FocusArea::Grid;
    ui.frame(body());
    EXPECT_EQ(dock_shown, 0);
    EXPECT_EQ(focus.count, 0u);
    EXPECT_EQ(focus.area, FocusArea::DockPrimary);
    EXPECT_NE(access_find(AccessRole::Button, "Clear filters"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "0 of 3 games"), nullptr);
}

TEST_F(LibraryPanel, SearchIsTrimmedAndFocusFollowsTheFirstMatch) {
    library.roms = velmoria::rom_manager::RomList(games(2));
    library.roms.update(1, [](RomEntry& e) { e.title = "Legend of Zelda, The (USA)"; });
    // After trimming, the raw title "Legend of Zelda, The (USA)" still does not contain this text.
    // It matches only with the article moved to the front and without regard to case.
    search_text = "  the legend ";
    ui.frame(body());
    EXPECT_NE(access_find(AccessRole::Label, "1 of 2 games"), nullptr);
    // The dock shows the first match even though no game is remembered.
    EXPECT_EQ(last_dock_game, "g1");
    EXPECT_EQ(focus.count, 1u);
    // The number comes from the dock hook and is stored for later focus moves.
    EXPECT_EQ(focus.dock_button_count, 2u);
    EXPECT_GE(focus.columns, 1u);
}

TEST_F(LibraryPanel, DockActionFollowsTheGridsAndSeesTheInstall) {
    library.roms = velmoria::rom_manager::RomList(games(2));
    readiness = GameReadiness::NeedsSupport;
    install.emplace();
    install->system = System::Nes;
    install->total = 200;
    // 50 of 200 gives the dock a progress of 0.25.
    install->progress = std::make_shared<std::atomic<uint64_t>>(50);
    auto b = body();
    ui.frame(b);
    EXPECT_TRUE(last_install.installing);
    EXPECT_FLOAT_EQ(last_install.progress, 0.25f);
    take();

    // 5 is the dock's answer for installing support. It now comes with every frame, including
    // those that only move or press the mouse.
    dock_result = 5;
    const AccessNode* card = access_find(AccessRole::Button, "Game 1");
    ASSERT_NE(card, nullptr);
    const ImVec2 at = card->centre();
    ui.mouse(at);
    ui.frame(b);
    ui.mouse(at, true);
    ui.frame(b);
    // Drops the dock's answers from the hover and press frames, so that only the release frame is
    // compared.
    take();
    ui.mouse(at, false);
    ui.frame(b);
    // The grid's actions come first and the dock's last. The dock still acts on g0: the click on
    // g1 only returns actions, and nothing here applies them before the dock is drawn.
    EXPECT_EQ(take(), (Actions{LibraryAction::focus("g1"), LibraryAction::focus_index(1),
                               LibraryAction::with_game(LibraryActionKind::InstallSupport, "g0")}));

    // Another system's install is not this game's.
    install->system = System::Snes;
    ui.frame(b);
    EXPECT_FALSE(last_install.installing);
    EXPECT_FLOAT_EQ(last_install.progress, 0);
}

TEST_F(LibraryPanel, WithoutHooksTheDockModuleDrawsTheDock) {
    library.roms = velmoria::rom_manager::RomList(games(2));
    // A game that was played before gets a button starting with "Resume", and only g0 has such a
    // time. The button found below therefore belongs to g0.
    library.roms.update(0, [](RomEntry& e) { e.last_played = 1700000000; });
    real_dock = true;
    auto b = body();
    ui.frame(b);
    ui.frame(b);
    take();
    // The dock's primary button names its game.
    const AccessNode* resume = nullptr;
    for (const AccessNode& n : access_nodes())
        if (n.role == AccessRole::Button && n.name.starts_with("Resume ")) resume = &n;
    ASSERT_NE(resume, nullptr);
    // The dock sits in its frame below the collection, inside the 18/13 px margins.
    EXPECT_GE(resume->min.y, collection_region_height(700, true) + DOCK_GAP + DOCK_MARGIN_Y);
    // The button must also end before the right margin of the 900 wide panel.
    EXPECT_LE(resume->max.x, 900 - DOCK_MARGIN_X);
    ui.click(resume->centre(), b);
    EXPECT_EQ(take(), Actions{LibraryAction::launch("g0")});
    EXPECT_GT(focus.dock_button_count, 0u);
}

TEST_F(LibraryPanel, AKeptListIsRebuiltOnlyWhenTheFilterOrTheLibraryChanges) {
    library.roms = velmoria::rom_manager::RomList(games(30));
    keep_list = true;
    auto b = body();
    // Five frames with the same filter and library must build the list just once.
    for (int i = 0; i < 5; ++i) ui.frame(b);
    EXPECT_EQ(kept.recomputations(), 1u);
    EXPECT_NE(access_find(AccessRole::Label, "30 games"), nullptr);

    // Matches "Game 2" and "Game 20" to "Game 29", which makes 11. Two frames are drawn but only
    // one more rebuild is allowed.
    search_text = "game 2";
    ui.frame(b);
    ui.frame(b);
    EXPECT_EQ(kept.recomputations(), 2u);
    EXPECT_NE(access_find(AccessRole::Label, "11 of 30 games"), nullptr);

    library.roms.update(0, [](velmoria::rom_manager::RomEntry& g) { g.title = "Game 2000"; });
    // The changed title alone is not enough for the kept list. Raising the generation tells it
    // that the library has changed and that it must be rebuilt although the filter is the same.
    ++generation;
    ui.frame(b);
    ui.frame(b);
    EXPECT_EQ(kept.recomputations(), 3u);
    // "Game 0" is now "Game 2000" and matches as well, so the 11 become 12.
    EXPECT_NE(access_find(AccessRole::Label, "12 of 30 games"), nullptr);
}
