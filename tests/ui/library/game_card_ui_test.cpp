// The game card in headless frames: the actions its clicks return, its badge and hover
// text, the meta row, the favourite mark, the focus outline, covers, scrolling to an
// off-screen card and the context menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "ui/headless.hpp"
#include "rom_manager/title.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/library/game_card.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::cores::UnsupportedReason;
using velmoria::rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

using Actions = std::vector<LibraryAction>;

// Fixture that draws one card per frame from its own fields. The closure from `body()` reads them
// when it runs, so a test changes a field, draws again and sees the effect. What the card returns
// is gathered in `all` until `take()` empties it, and the two counters tell how often the card
// asked for its readiness and its cover.
class GameCard : public ::testing::Test {
protected:
    void SetUp() override {
        DARK_THEME = true;
        game.id = "g-42";
        game.title = "Super Mario Bros. (USA)";
        game.path = "/nowhere/smb.nes";
        game.system = System::Nes;
        library.roms.push_back(game);
        // The source callbacks capture `this` and answer from the fixture's fields, so a test can
        // change the readiness, availability or cover between two frames without installing new
        // callbacks.
        sources.readiness = [this](std::span<const std::filesystem::path>, const velmoria::rom_manager::RomEntry&) {
            ++readiness_asked;
            return readiness;
        };
        sources.availability = [this](const velmoria::rom_manager::RomEntry&) { return availability; };
        sources.cover = [this](const velmoria::rom_manager::RomEntry&) {
            ++covers_asked;
            return cover;
        };
    }
    // The theme is a global, so a test that ended in the light theme would otherwise hand it on to
    // the next one.
    void TearDown() override { DARK_THEME = true; }

    // One card at the window's cursor; `before` lays out anything above it.
    std::function<void()> body(const std::function<void()>& before = {}) {
        // `before` is captured by copy because the default argument is a temporary that is gone
        // once `body()` returns. `this` is captured as a plain pointer, so the closure must not
        // outlive the fixture.
        return [this, before] {
            if (before) before();
            // The input is put together anew on each call, which is how changed fields reach the
            // card even through a closure made earlier.
            game_card(GameCardInput{library, game, grid_index, width, sources, focused_id, focus_area,
                                    focus_grid_index, scroll_to, focus_ring},
                      frame_actions);
            // Appending and then clearing lets actions from several frames add up in `all` in the
            // order they came, without any being counted twice.
            all.insert(all.end(), frame_actions.begin(), frame_actions.end());
            frame_actions.clear();
        };
    }
    Actions take() {
        Actions out;
        // The swap hands over the gathered actions and leaves `all` empty, so two calls in a row
        // give the actions and then nothing.
        out.swap(all);
        return out;
    }
    const AccessNode& card_node() {
        // The card's button is named by the display title and not by the raw one: "Super Mario
        // Bros. (USA)" is found as "Super Mario Bros.".
        const AccessNode* n = access_find(AccessRole::Button, velmoria::rom_manager::display_title(game.title));
        EXPECT_NE(n, nullptr);
        // The function returns a reference, so a failed lookup needs an object that outlives the
        // call. Tests that draw more frames keep a copy of the node, or only its centre, and not
        // the reference.
        static AccessNode none;
        return n ? *n : none;
    }
    // Two clicks in quick succession; returns the actions of each release frame.
    std::pair<Actions, Actions> double_click(ImVec2 at, const std::function<void()>& b) {
        // The pointer first rests on the card for one frame with the button up, so the press that
        // follows lands on something already hovered. The actions of that frame are dropped.
        ui.mouse(at);
        ui.frame(b);
        take();
        // Press and release each get a frame of their own, because ImGui works out clicks from the
        // change in button state between frames.
        ui.mouse(at, true);
        ui.frame(b);
        ui.mouse(at, false);
        ui.frame(b);
        Actions first = take();
        ui.mouse(at, true);
        ui.frame(b);
        ui.mouse(at, false);
        ui.frame(b);
        // Holds what both frames of the second click returned, so a launch shows up here whether
        // it comes with the press or with the release.
        Actions second = take();
        // Let the double-click window pass before the next test step.
        for (int i = 0; i < 30; ++i) ui.frame(b);
        // Drops whatever the idle frames returned, so the next step starts with an empty list.
        take();
        return {first, second};
    }

    HeadlessUi ui{true, ImVec2(800, 700)};
    velmoria::rom_manager::RomEntry game;
    velmoria::rom_manager::Library library;
    CardSources sources;
    GameReadiness readiness = GameReadiness::Ready;
    CoreAvailability availability;
    TextureHandle cover;
    int readiness_asked = 0, covers_asked = 0;
    // Differs from `focus_grid_index`, and the focus area starts on the dock, so the card is
    // unfocused until a test says otherwise. The expected click actions below repeat this 3.
    uint64_t grid_index = 3;
    float width = 160;
    std::optional<std::string> focused_id;
    FocusArea focus_area = FocusArea::DockPrimary;
    uint64_t focus_grid_index = 0;
    bool scroll_to = false;
    bool focus_ring = false;
    Actions frame_actions, all;
};

// A click reports the game's id first and its grid position second. The comparison is between
// vectors, so this order is part of what the tests require.
const Actions FOCUS = {LibraryAction::focus("g-42"), LibraryAction::focus_index(3)};
// The second click of a pair repeats the two focus actions and puts the launch after them.
const Actions FOCUS_AND_LAUNCH = {LibraryAction::focus("g-42"), LibraryAction::focus_index(3),
                                  LibraryAction::launch("g-42")};

}  // namespace

TEST_F(GameCard, ReadyGameFocusesOnClickAndLaunchesOnDoubleClick) {
    auto b = body();
    ui.frame(b);
    const AccessNode card = card_node();
    EXPECT_FLOAT_EQ(card.max.x - card.min.x, 160);
    // The art is 160 / 0.8 = 200 high, which leaves 66 for the text below it.
    EXPECT_FLOAT_EQ(card.max.y - card.min.y, 266);
    EXPECT_NE(access_find(AccessRole::Label, "NES"), nullptr);
    EXPECT_EQ(access_find(AccessRole::Label, "Needs BIOS"), nullptr);

    ui.mouse(card.centre());
    ui.frame(b);
    // A ready game has no badge and so no hover text.
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
    // This is the name ImGui gives its first tooltip window. The window stays in ImGui's list
    // after it was last shown, so finding it proves nothing by itself and `Active` has to be
    // checked too.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(!tip || !tip->Active);

    const auto [first, second] = double_click(card.centre(), b);
    EXPECT_EQ(first, FOCUS);
    EXPECT_EQ(second, FOCUS_AND_LAUNCH);
    // A press released off the card is no click.
    ui.mouse(card.centre(), true);
    // This frame lets the card see the press. The move to the window's corner and the release then
    // arrive together in the next one.
    ui.frame(b);
    ui.mouse(ImVec2(790, 690), false);
    ui.frame(b);
    EXPECT_TRUE(take().empty());
}

TEST_F(GameCard, DiscsMissingShowsItsBadgeAndStillLaunches) {
    readiness = GameReadiness::DiscsMissing;
    auto b = body();
    ui.frame(b);
    const AccessNode card = card_node();
    ASSERT_NE(access_find(AccessRole::Label, "Discs missing"), nullptr);
    ui.mouse(card.centre());
    // Two frames, because a tooltip window has to measure its content on the frame it appears.
    ui.frame(b);
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "Some discs of this set are missing."), nullptr);
    // Missing discs are only a warning: the actions are the same as for a ready game.
    const auto [first, second] = double_click(card.centre(), b);
    EXPECT_EQ(first, FOCUS);
    EXPECT_EQ(second, FOCUS_AND_LAUNCH);
}

TEST_F(GameCard, GamesThatCannotStartOnlyTakeFocus) {
    // For these three states the second click must give exactly what the first gave, two focus
    // actions and no launch.
    for (GameReadiness r : {GameReadiness::FileMissing, GameReadiness::NeedsBios, GameReadiness::NeedsSupport}) {
        readiness = r;
        auto b = body();
        ui.frame(b);
        // `centre()` returns a point by value, so it stays usable while `double_click` draws
        // further frames. The card is looked up again in each pass.
        const auto [first, second] = double_click(card_node().centre(), b);
        EXPECT_EQ(first, FOCUS) << int(r);
        EXPECT_EQ(second, FOCUS) << int(r);
    }
}

TEST_F(GameCard, OnlyOnOtherPlatformsNamesThemInBadgeAndTooltip) {
    game.system = System::Dreamcast;
    readiness = GameReadiness::NeedsSupport;
    // The platform text goes unchanged into both the badge and the longer hover sentence, so each
    // lookup below has to contain it word for word.
    availability = UnsupportedReason{UnsupportedReason::Kind::OnlyOn, "Windows and MacOS"};
    // Wider than the fixture's 160, to give the long badge more room beside the system name.
    width = 300;
    auto b = body();
    ui.frame(b);
    ASSERT_NE(access_find(AccessRole::Label, "Only on Windows and MacOS"), nullptr);
    ui.mouse(card_node().centre());
    ui.frame(b);
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "Velmoria plays Dreamcast games only on Windows and MacOS for now."),
              nullptr);
}

TEST_F(GameCard, KeyboardActivationFocuses) {
    // ImGui ignores the keyboard for navigation unless this flag is set, and Enter would then do
    // nothing.
    ui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    auto b = body();
    ui.frame(b);
    // The first frame had to be drawn before this, since the card's id is read from its node.
    // Focus is set directly, which avoids stepping to the card with keys.
    ImGui::SetFocusID(card_node().id, ImGui::FindWindowByName("headless"));
    // ImGui activates the focused item by key only while its navigation highlight is on, and the
    // highlight is off until the keyboard has been used.
    GImGui->NavDisableHighlight = false;
    ui.frame(b);
    // Discards what gaining the focus may have returned, so that only the key press is judged.
    take();
    ui.key(velmoria::ui::testing::KEY_ENTER, true);
    ui.frame(b);
    ui.key(velmoria::ui::testing::KEY_ENTER, false);
    ui.frame(b);
    EXPECT_EQ(take(), FOCUS);  // a key is no double click: no launch
}

TEST_F(GameCard, TitleSizeAndMetaRowFollowTheWidth) {
    // Short enough for one row, so the height of the title's rectangle equals the font size.
    game.title = "Tetris";
    auto b = body();
    // The two sides of the limit: at 280 the title is still 15 high, and from just above it 17.
    for (float w : {280.0f, 281.0f}) {
        width = w;
        ui.frame(b);
        const AccessNode* name = access_find(AccessRole::Label, "NES");
        ASSERT_NE(name, nullptr);
        const AccessNode* title = access_find(AccessRole::Label, "Tetris");
        ASSERT_NE(title, nullptr);
        const float size = w > 280 ? 17 : 15;
        // The art is 4:5, so its height is the width divided by 0.8: 280 gives 350 and 281 gives
        // 351.25.
        const float art_bottom = card_node().min.y + w / 0.8f;
        EXPECT_FLOAT_EQ(title->min.y, art_bottom + 10);
        EXPECT_FLOAT_EQ(title->max.y - title->min.y, size) << w;
        // The system name sits 3 below the title. Measured from the bottom of the art that is 10 +
        // 15 + 3 = 28 at width 280, and 10 + 17 + 3 = 30 at 281.
        EXPECT_FLOAT_EQ(name->min.y, art_bottom + 10 + size + 3) << w;
    }
    // Two rows at most, cut with an ellipsis.
    game.title = "A Very Long Title That Needs Far More Than Two Rows On A Narrow Card";
    width = 120;
    ui.frame(b);
    // The node keeps the full title even where the drawn text is cut, so the lookup uses the uncut
    // string.
    const AccessNode* title = access_find(AccessRole::Label, game.title);
    ASSERT_NE(title, nullptr);
    // Two rows of 15, the title size for cards up to 280 wide.
    EXPECT_FLOAT_EQ(title->max.y - title->min.y, 30);
}

TEST_F(GameCard, LongSystemNamesGiveWayToTheShortName) {
    game.system = System::Psp;
    // Measures with the size and font family the meta row is expected to use, so the limits follow
    // the loaded font instead of fixed numbers.
    auto width_of = [&](std::string_view s) { return text_size(PROPORTIONAL_FAMILY, 12, s).x; };
    const float n = width_of("PlayStation Portable");
    // The separating dot and its spaces take up room as well, so they are measured together with
    // the badge text.
    const float badge = width_of(" \xC2\xB7 Needs BIOS");
    auto b = body();

    readiness = GameReadiness::NeedsBios;
    // Rounding outward and adding one keeps clear of the exact limit. If name and badge took 150.4
    // together, 152 would have to fit and 149, tried below, would not.
    width = std::ceil(n + badge) + 1;
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "PlayStation Portable"), nullptr);
    width = std::floor(n + badge) - 1;
    ui.frame(b);
    EXPECT_EQ(access_find(AccessRole::Label, "PlayStation Portable"), nullptr);
    const AccessNode* short_name = access_find(AccessRole::Label, "PSP");
    ASSERT_NE(short_name, nullptr);
    const AccessNode* badge_node = access_find(AccessRole::Label, "Needs BIOS");
    ASSERT_NE(badge_node, nullptr);
    // The badge's rectangle starts right at the end of the name although its label leaves out the
    // dot, so the rectangle covers the separator as well.
    EXPECT_FLOAT_EQ(badge_node->min.x, short_name->max.x);  // the badge follows the name directly

    // Without a badge the full name is used whenever it fits.
    readiness = GameReadiness::Ready;
    // No extra pixel this time: with no badge only the name counts, and a width that just holds it
    // is enough.
    width = std::ceil(n);
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "PlayStation Portable"), nullptr);

    // The same rule for a game without a known system, where the short form is a question mark.
    game.system = System::Unknown;
    width = std::floor(width_of("Unknown")) - 1;
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "?"), nullptr);
    width = std::ceil(width_of("Unknown"));
    ui.frame(b);
    EXPECT_NE(access_find(AccessRole::Label, "Unknown"), nullptr);
}

TEST_F(GameCard, FavouriteMarkForFavouritesOnly) {
    auto b = body();
    ui.frame(b);
    EXPECT_EQ(access_find(AccessRole::Label, "Favorite"), nullptr);
    library.favorites = {"G-42"};  // ids compare exactly
    ui.frame(b);
    EXPECT_EQ(access_find(AccessRole::Label, "Favorite"), nullptr);
    // The game is second in the list, so the lookup has to go past the first entry.
    library.favorites = {"other", "g-42"};
    ui.frame(b);
    const AccessNode* mark = access_find(AccessRole::Label, "Favorite");
    ASSERT_NE(mark, nullptr);
    const AccessNode card = card_node();
    // The mark's centre is 19 in from the right edge and 19 down from the top. On a card 160 wide
    // that is 141 across.
    EXPECT_FLOAT_EQ(mark->centre().x, card.max.x - 19);
    EXPECT_FLOAT_EQ(mark->centre().y, card.min.y + 19);
    EXPECT_TRUE(ui.has_vertex_color(im_color(rgb_hex(0x1C1C1E))));
}

namespace {

// The leftmost vertex drawn right of x = 50 (the window's own frame lies left of it).
float leftmost_vertex() {
    // Stays at FLT_MAX when there is no draw data or nothing lies right of 50. A check for "at
    // least" then holds, while a check for "near" fails.
    float x = FLT_MAX;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
        for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
            if (v.pos.x > 50) x = std::min(x, v.pos.x);
    return x;
}

}  // namespace

TEST_F(GameCard, FocusOutlineGrowsOutsideTheArt) {
    // Starting the card at x = 100 leaves room on its left, so an outline reaching past the art
    // still lies beyond the 50 that `leftmost_vertex` skips.
    auto b = body([] { ImGui::SetCursorScreenPos(ImVec2(100, 50)); });
    // Keeps the pointer off the card, since hovering draws an outline too.
    ui.mouse(ImVec2(-100, -100));
    ui.frame(b);
    // One pixel of slack, because anti-aliased edges spread slightly past the shape.
    EXPECT_GE(leftmost_vertex(), 99);
    // Grid focus on this card's position: after 0.12 s the 3-point outline stands 3 points off.
    focus_area = FocusArea::Grid;
    // Equals the fixture's `grid_index`. Both the area and the position have to match before the
    // card counts as focused.
    focus_grid_index = 3;
    for (int i = 0; i < 12; ++i) ui.frame(b);
    EXPECT_NEAR(leftmost_vertex(), 100 - 6, 1);
    // Focus elsewhere: it fades.
    focus_grid_index = 4;
    for (int i = 0; i < 12; ++i) ui.frame(b);
    EXPECT_GE(leftmost_vertex(), 99);
    // The focused id alone also highlights.
    focused_id = "g-42";
    // `focus_grid_index` is still 4 here, so the outline can come only from the id.
    for (int i = 0; i < 12; ++i) ui.frame(b);
    EXPECT_NEAR(leftmost_vertex(), 100 - 6, 1);
}

TEST_F(GameCard, CoverTextureFillsTheArt) {
    // 400 by 500 has the same 0.8 shape as the art, so the picture covers it without a change of
    // proportions.
    cover = TextureHandle{77, 400, 500};
    auto b = body();
    ui.frame(b);
    // One visible card drawn in one frame asks for its cover exactly once.
    EXPECT_EQ(covers_asked, 1);
    const AccessNode card = card_node();
    const AccessNode* image = access_find(AccessRole::Image, "Super Mario Bros.");
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->min.y, card.min.y);
    EXPECT_FLOAT_EQ(image->max.y, card.min.y + 200);
    // An accessibility node alone would not prove that the picture is painted, so the draw
    // commands are searched for the cover's own texture.
    bool drawn = false;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
        for (const ImDrawCmd& cmd : dd->CmdLists[i]->CmdBuffer) drawn = drawn || cmd.TextureId == cover.im_id();
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(ui.has_vertex_color(im_color(rgb_hex(0x252528))));  // the art background behind it

    // No cover: the placeholder tile in the game's accent colour.
    cover = {};
    ui.frame(b);
    // The image node exists only while there is a cover. The placeholder does not announce itself
    // as an image.
    EXPECT_EQ(access_find(AccessRole::Image, "Super Mario Bros."), nullptr);
    EXPECT_TRUE(ui.has_vertex_color(im_color(rgb_hex(0xFF6B5E))));
}

TEST_F(GameCard, ScrolledToWhileOffScreenItOnlyScrolls) {
    auto b = [&] {
        // The view is 300 high and has 2000 of empty space on either side of the card, so the card
        // starts out of sight and can be scrolled fully into view with room around it.
        ImGui::BeginChild("grid", ImVec2(400, 300), false);
        ImGui::Dummy(ImVec2(10, 2000));
        // Makes the closure and runs it at once, inside the child window, so the card is laid out
        // and clipped there.
        body()();
        ImGui::Dummy(ImVec2(10, 2000));
        ImGui::EndChild();
    };
    ui.frame(b);
    // A card outside the view only takes up its space: no readiness or cover is asked for and no
    // button is announced. This spares a long list the work for hidden cards.
    EXPECT_EQ(readiness_asked, 0);
    EXPECT_EQ(covers_asked, 0);
    EXPECT_EQ(access_find(AccessRole::Button, "Super Mario Bros."), nullptr);
    scroll_to = true;
    ui.frame(b);
    // ImGui applies a requested scroll on the next frame, so the card is still hidden in the frame
    // that asks and must stay as cheap as before.
    EXPECT_EQ(readiness_asked, 0);
    EXPECT_EQ(covers_asked, 0);
    scroll_to = false;
    ui.frame(b);
    ImGuiWindow* child = nullptr;
    // ImGui builds a child window's name from its parent's name and an id, so the window is found
    // by the part of the name that is known.
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("grid") != std::string_view::npos) child = w;
    ASSERT_NE(child, nullptr);
    // The card, with room around it, is now in view.
    const float card_top = 2000 + 3, card_bottom = card_top + 266;
    // The space above ends at 2000 and item spacing adds 3, so the card spans 2003 to 2269. The
    // two checks put the scroll position between 1974 and 2003.
    EXPECT_GT(child->Scroll.y + 300, card_bottom + 5);
    EXPECT_LT(child->Scroll.y, card_top);
    // Exactly one request in total, made by the one frame in which the card was visible.
    EXPECT_EQ(readiness_asked, 1);
    EXPECT_NE(access_find(AccessRole::Button, "Super Mario Bros."), nullptr);
}

TEST_F(GameCard, ContextMenuItemsReturnTheirActions) {
    auto b = body();
    ui.frame(b);
    const ImVec2 at = card_node().centre();
    const struct {
        const char* label;
        LibraryAction action;
    } items[] = {
        {"Edit\xE2\x80\xA6", LibraryAction::edit("g-42")},
        {"Reload Artwork", LibraryAction::reload_artwork("g-42")},
        {"Delete\xE2\x80\xA6", LibraryAction::remove("g-42")},
    };
    for (const auto& item : items) {
        // Button 1 is the right mouse button in ImGui. The menu is opened again for each item
        // because choosing one closes it.
        ui.click(at, b, 1);
        ui.frame(b);
        const AccessNode* node = access_find(AccessRole::Button, item.label);
        ASSERT_NE(node, nullptr) << item.label;
        EXPECT_TRUE(take().empty()) << "a secondary click only opens the menu";
        // The centre is worked out before the click draws its frames, so the node itself is not
        // needed afterwards.
        ui.click(node->centre(), b);
        EXPECT_EQ(take(), Actions{item.action}) << item.label;
        // One more frame without the menu, so the lookup below no longer sees the items of the
        // frame that was clicked.
        ui.frame(b);
        EXPECT_EQ(access_find(AccessRole::Button, item.label), nullptr) << "the menu closed";
    }
    // The separator takes 6 points between "Reload Artwork" and "Delete…".
    ui.click(at, b, 1);
    ui.frame(b);
    const AccessNode* edit = access_find(AccessRole::Button, "Edit\xE2\x80\xA6");
    const AccessNode* reload = access_find(AccessRole::Button, "Reload Artwork");
    const AccessNode* remove = access_find(AccessRole::Button, "Delete\xE2\x80\xA6");
    // All three nodes come from the same frame, which makes their distances comparable.
    ASSERT_TRUE(edit && reload && remove);
    // Item rectangles meet; the separator adds its 6 points and one more item spacing (3).
    EXPECT_NEAR((remove->min.y - reload->max.y) - (reload->min.y - edit->max.y), 6 + 3, 1);
    EXPECT_TRUE(ui.has_vertex_color(im_color(rgb_hex(0xF0706A))));
}

TEST_F(GameCard, HoverOutlineAndBadgeColoursFollowTheTheme) {
    readiness = GameReadiness::NeedsBios;
    auto b = body([] { ImGui::SetCursorScreenPos(ImVec2(100, 50)); });
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        // The expected table is chosen here by hand, so the test fails if the card keeps the
        // colours of the other theme.
        const CardColors& c = dark ? DARK_CARD_COLORS : LIGHT_CARD_COLORS;
        // The previous pass left the pointer on the card, so it is moved away before the resting
        // state is checked.
        ui.mouse(ImVec2(-100, -100));
        ui.frame(b);
        EXPECT_TRUE(ui.has_vertex_color(im_color(c.badge))) << dark;
        EXPECT_TRUE(ui.has_vertex_color(im_color(c.muted))) << "system name";
        EXPECT_TRUE(ui.has_vertex_color(im_color(c.text))) << "title";
        // Tighter than the 99 used for the focus outline, because the hover outline starts at 99
        // and would slip through that check.
        EXPECT_GE(leftmost_vertex(), 99.5f) << "no outline at rest";
        // Hovered: a 1-point outline just outside the art.
        ui.mouse(ImVec2(180, 150));
        // The pointer at (180, 150) is inside the art, which spans 100 to 260 across and 50 to 250
        // down. The second frame lets the hover settle.
        ui.frame(b);
        ui.frame(b);
        EXPECT_NEAR(leftmost_vertex(), 99, 0.6f) << dark;
    }
}

// The focus keys or a pad moved onto the card shows as the focus ring around the whole
// card, clear of the selection outline; the selection a click makes shows no ring.
TEST_F(GameCard, FocusRingOnlyForTheFocusKeysMoved) {
    for (bool dark : {false, true}) {
        DARK_THEME = dark;
        const ImU32 ring = im_color(focus_ring_color(dark));
        // Selection by id alone draws the selection outline, so the first check shows that the
        // outline does not use the ring's colour.
        focused_id = game.id;  // selected, as a click leaves it
        focus_ring = false;
        ui.frame(body());
        EXPECT_FALSE(ui.has_vertex_color(ring)) << dark;
        focus_ring = true;
        ui.frame(body());
        EXPECT_TRUE(ui.has_vertex_color(ring)) << dark;
        // Outside the card's rectangle, beyond the selection outline.
        const AccessNode& card = card_node();
        // Starts at the card's edge, so if no ring vertex lies further left, the value stays there
        // and the last check fails.
        float left = card.min.x;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
                if (v.col == ring) left = std::min(left, v.pos.x);
        EXPECT_LE(left, card.min.x - CARD_FOCUS_RING_GAP) << dark;
    }
}
