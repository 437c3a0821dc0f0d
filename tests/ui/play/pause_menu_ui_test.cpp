// The pause menu: keyboard, gamepad and pointer navigation, its help table, its layout
// and colours in headless frames, and what each item does to a play session.
#include "ui/play/pause_menu.hpp"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/play_fixture.hpp"
#include "ui/access/accessibility.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

using Item = PauseMenuItem;

KeyPress press(int keycode, uint16_t mods = 0, bool repeat = false) {
    KeyPress k;
    k.keycode = keycode;
    k.mods = mods;
    k.repeat = repeat;
    return k;
}

FrameInput keys(std::initializer_list<KeyPress> presses) {
    FrameInput in;
    in.keys = presses;
    return in;
}

constexpr uint16_t B = 1u << 0, START = 1u << 3, UP = 1u << 4, DOWN = 1u << 5, A = 1u << 8;

}  // namespace

TEST(PauseMenuItems, FiveOrSixWithLabelsAndIcons) {
    EXPECT_EQ(pause_menu_items(false), (std::vector<Item>{Item::Resume, Item::SaveResumePoint, Item::MapControls,
                                                          Item::Restart, Item::ExitToLibrary}));
    EXPECT_EQ(pause_menu_items(true).size(), 6u);
    EXPECT_EQ(pause_menu_items(true)[2], Item::LoadResumePoint);
    const struct {
        Item item;
        std::string_view label;
        IconId icon;
    } table[] = {
        {Item::Resume, "Resume", IconId::Play},
        {Item::SaveResumePoint, "Save resume point", IconId::Save},
        {Item::LoadResumePoint, "Load resume point", IconId::Load},
        {Item::MapControls, "Map controls\u2026", IconId::Gamepad},
        {Item::Restart, "Restart", IconId::Restart},
        {Item::ExitToLibrary, "Exit to library", IconId::Close},
    };
    for (const auto& row : table) {
        EXPECT_EQ(pause_item_label(row.item), row.label);
        EXPECT_EQ(pause_item_icon(row.item), row.icon) << row.label;
    }
}

TEST(PauseMenuKeyboard, MovesWrapsChoosesAndConsumes) {
    PauseMenuState menu;
    // Up from the first row wraps to the last; Up and W together move two rows.
    auto in = keys({press(SDLK_UP)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::None);
    EXPECT_EQ(menu.selected, 4u);
    EXPECT_TRUE(in.keys[0].consumed);
    in = keys({press(SDLK_UP), press(SDLK_w)});
    pause_menu_keyboard_nav(menu, in, false);
    EXPECT_EQ(menu.selected, 2u);
    // Several presses of one key in a frame move one row.
    in = keys({press(SDLK_DOWN), press(SDLK_DOWN, 0, true), press(SDLK_DOWN)});
    pause_menu_keyboard_nav(menu, in, false);
    EXPECT_EQ(menu.selected, 3u);
    EXPECT_TRUE(in.keys[2].consumed);
    in = keys({press(SDLK_s)});
    pause_menu_keyboard_nav(menu, in, false);
    in = keys({press(SDLK_DOWN)});
    pause_menu_keyboard_nav(menu, in, false);
    EXPECT_EQ(menu.selected, 0u);  // wrapped from the last row

    // Enter and Space choose the selected item; Shift is ignored, Ctrl is not.
    menu.selected = 3;
    in = keys({press(SDLK_RETURN)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::Restart);
    in = keys({press(SDLK_SPACE, KMOD_LSHIFT)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::Restart);
    in = keys({press(SDLK_RETURN, KMOD_LCTRL), press(SDLK_DOWN, KMOD_LGUI)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::None);
    EXPECT_EQ(menu.selected, 3u);
    EXPECT_FALSE(in.keys[0].consumed);

    // Escape with Enter in one frame resumes.
    in = keys({press(SDLK_RETURN), press(SDLK_ESCAPE)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::Resume);
    EXPECT_TRUE(in.keys[1].consumed);
    in = keys({press(SDLK_a)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::None);
    EXPECT_FALSE(in.keys[0].consumed);
}

TEST(PauseMenuKeyboard, SelectionIsClampedToTheList) {
    PauseMenuState menu;
    menu.selected = 5;  // "Exit to library" with a resume point
    auto in = keys({press(SDLK_RETURN)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, false), Item::ExitToLibrary);
    EXPECT_EQ(menu.selected, 4u);
    // With a resume point index 2 names "Load resume point".
    menu.selected = 2;
    in = keys({press(SDLK_RETURN)});
    EXPECT_EQ(pause_menu_keyboard_nav(menu, in, true), Item::LoadResumePoint);
}

TEST(PauseMenuPad, OnlyNewButtonsCount) {
    PauseMenuState menu;
    // A held from an earlier call does nothing; pressed again it resumes.
    menu.prev_pad_buttons = A;
    EXPECT_EQ(pause_menu_pad_nav(menu, A, false), Item::None);
    EXPECT_EQ(pause_menu_pad_nav(menu, 0, false), Item::None);
    EXPECT_EQ(pause_menu_pad_nav(menu, A, false), Item::Resume);
    EXPECT_EQ(menu.prev_pad_buttons, A);

    // Up and Down with wrap, Up first when both are new.
    EXPECT_EQ(pause_menu_pad_nav(menu, UP, false), Item::None);
    EXPECT_EQ(menu.selected, 4u);
    EXPECT_EQ(pause_menu_pad_nav(menu, UP, false), Item::None);  // held: no repeat
    EXPECT_EQ(menu.selected, 4u);
    pause_menu_pad_nav(menu, 0, false);
    pause_menu_pad_nav(menu, DOWN, false);
    EXPECT_EQ(menu.selected, 0u);
    pause_menu_pad_nav(menu, 0, false);
    pause_menu_pad_nav(menu, UP | DOWN, false);
    EXPECT_EQ(menu.selected, 0u);

    // B and Start choose the selected item; B held does not repeat; B wins over A.
    menu.selected = 1;
    EXPECT_EQ(pause_menu_pad_nav(menu, B, false), Item::SaveResumePoint);
    EXPECT_EQ(pause_menu_pad_nav(menu, B, false), Item::None);
    EXPECT_EQ(pause_menu_pad_nav(menu, B | START, false), Item::SaveResumePoint);
    EXPECT_EQ(pause_menu_pad_nav(menu, 0, false), Item::None);
    EXPECT_EQ(pause_menu_pad_nav(menu, A | B, false), Item::SaveResumePoint);
    EXPECT_EQ(menu.prev_pad_buttons, A | B);
}

TEST(PauseMenuHelp, RowsFromTheKeyboardMap) {
    // The default map: arrows and WASD, face buttons under their short labels.
    const auto rows = pause_help_rows(input::default_input_map(), System::Snes);
    const std::vector<ControlsHelpRow> expected{
        {"Move", "Arrows \xC2\xB7 WASD"}, {"B", "Space \xC2\xB7 Z"}, {"A", "X"},
        {"Y", "C"},   {"X", "V"},   {"L", "E"},   {"R", "R"},
        {"Select", "Backspace \xC2\xB7 Tab"}, {"Start", "Enter"}, {"Pause", "Esc"},
    };
    EXPECT_EQ(rows, expected);

    // Only ArrowUp and W bound to Up: no preset applies, byte order.
    input::SystemInputMap map;
    map.keyboard = {{"W", 4}, {"ArrowUp", 4}};
    EXPECT_EQ(pause_help_rows(map, System::Nes),
              (std::vector<ControlsHelpRow>{{"Move", "ArrowUp \xC2\xB7 W"}, {"Pause", "Esc"}}));

    // Several keys on one button share its row, in byte order.
    map.keyboard = {{"K", 0}, {"J", 8}};
    input::bind_key(map.keyboard, "Q", 4);
    map.keyboard["Q2"] = 5;
    map.keyboard["P"] = 0;
    auto r = pause_help_rows(map, System::Nes);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (ControlsHelpRow{"Move", "Q \xC2\xB7 Q2"}));
    EXPECT_EQ(r[1], (ControlsHelpRow{"B", "K \xC2\xB7 P"}));
    EXPECT_EQ(r[2], (ControlsHelpRow{"A", "J"}));
    EXPECT_EQ(bound_keys_for_buttons(map, {0, 8, 0}), (std::vector<std::string>{"K", "P", "J"}));

    // Nothing bound to a direction: no "Move" row; the Saturn's Z is L2.
    map.keyboard = {{"M", 12}};
    EXPECT_EQ(pause_help_rows(map, System::SegaSaturn),
              (std::vector<ControlsHelpRow>{{"Z", "M"}, {"Pause", "Esc"}}));
    // PlayStation labels have no bracket to cut.
    map.keyboard = {{"K", 0}};
    EXPECT_EQ(pause_help_rows(map, System::PlayStation)[0].label, "\u2715 Cross");
}

TEST(PauseMenuHelp, PresetNamesSortFirst) {
    std::vector<std::string> names{"Z", "WASD", "A", "Arrows", "ArrowUp"};
    std::stable_sort(names.begin(), names.end(), compare_preset_names);
    EXPECT_EQ(names, (std::vector<std::string>{"Arrows", "WASD", "A", "ArrowUp", "Z"}));
    EXPECT_FALSE(compare_preset_names("Arrows", "Arrows"));
}

TEST(PauseMenuLayout, FullAndCompact) {
    // Full: five items, ten help rows, no message.
    auto l = pause_menu_layout(ImVec2(0, 0), ImVec2(1000, 800), 5, 10, false);
    EXPECT_TRUE(l.show_help);
    EXPECT_FLOAT_EQ(l.row_height, 44);
    const float h = 58 + 5 * 44 + (16 * 10 + 24) + 16;
    EXPECT_FLOAT_EQ(l.card_max.y - l.card_min.y, h);
    EXPECT_FLOAT_EQ(l.card_max.x - l.card_min.x, 360);
    EXPECT_FLOAT_EQ(l.card_min.x, 320);
    EXPECT_FLOAT_EQ(l.card_min.y, 400 - h / 2);
    EXPECT_FLOAT_EQ(l.rows_top, l.card_min.y + 58);
    // A message adds its band.
    auto lm = pause_menu_layout(ImVec2(0, 0), ImVec2(1000, 800), 5, 10, true);
    EXPECT_FLOAT_EQ(lm.card_max.y - lm.card_min.y, h + 30);

    // Too low: no help, rows shrink but never below 30, card never above area - 16.
    auto c = pause_menu_layout(ImVec2(0, 0), ImVec2(300, 350), 6, 10, true);
    EXPECT_FALSE(c.show_help);
    EXPECT_FLOAT_EQ(c.row_height, std::clamp((334.0f - (30 + 58 + 16)) / 6, 30.0f, 44.0f));
    EXPECT_FLOAT_EQ(c.card_max.x - c.card_min.x, 284);
    auto tiny = pause_menu_layout(ImVec2(0, 0), ImVec2(300, 200), 6, 10, false);
    EXPECT_FLOAT_EQ(tiny.row_height, 30);
    EXPECT_FLOAT_EQ(tiny.card_max.y - tiny.card_min.y, 184);
}

TEST(PauseMenuDraw, PointerHoverSelectsAndClickChooses) {
    HeadlessUi ui(true, ImVec2(800, 700));
    DARK_THEME = true;
    PauseMenuState menu;
    Item clicked = Item::None;
    int clicks = 0;
    auto body = [&] {
        const Item got = show_pause_menu(menu, ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(800, 700), "Quest",
                                         false, input::default_input_map(), System::Snes);
        if (got != Item::None) {
            clicked = got;
            ++clicks;
        }
    };
    ui.mouse(ImVec2(-100, -100));
    ui.frame(body);
    const AccessNode* restart = access_find(AccessRole::Button, "Restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_FLOAT_EQ(restart->max.y - restart->min.y, 44);
    EXPECT_FLOAT_EQ(restart->max.x - restart->min.x, 360 - 32);
    EXPECT_EQ(access_find(AccessRole::Button, "Load resume point"), nullptr);

    // Hover alone selects; a click chooses once.
    ui.mouse(restart->centre());
    ui.frame(body);
    EXPECT_EQ(menu.selected, 3u);
    EXPECT_EQ(clicks, 0);
    ui.click(access_find(AccessRole::Button, "Map controls\u2026")->centre(), body);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clicked, Item::MapControls);
    EXPECT_EQ(menu.selected, 2u);
    // The secondary button chooses nothing.
    ui.click(access_find(AccessRole::Button, "Resume")->centre(), body, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(menu.selected, 0u);
}

TEST(PauseMenuDraw, ColoursOfTheCardRowsMessageAndHelp) {
    HeadlessUi ui(true, ImVec2(800, 700));
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        const ThemePalette& p = current_palette();
        PauseMenuState menu;
        menu.message = "Resume point saved";
        ui.mouse(ImVec2(-100, -100));
        ui.frame([&] {
            show_pause_menu(menu, ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(800, 700), "Quest", true,
                            input::default_input_map(), System::Nes);
        });
        EXPECT_TRUE(ui.has_vertex_color(IM_COL32(0, 0, 0, 150))) << "backdrop";
        EXPECT_TRUE(ui.has_vertex_color(im_color(scaled_linear(p.surface, 0.96)))) << "card";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.border))) << "card border";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.raised))) << "selected row";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text))) << "bar, title, selected label";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_secondary))) << "other rows, help keys";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.accent))) << "message";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_muted))) << "help labels";
        EXPECT_TRUE(ui.has_vertex_color(im_color(scaled_linear(p.border, 0.7)))) << "separator";
    }
    DARK_THEME = true;
    // Compact: no separator.
    PauseMenuState menu;
    ui.frame([&] {
        show_pause_menu(menu, ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(800, 300), "Quest", true,
                        input::default_input_map(), System::Nes);
    });
    EXPECT_FALSE(ui.has_vertex_color(im_color(scaled_linear(DARK_PALETTE.border, 0.7))));
    EXPECT_FALSE(ui.has_vertex_color(im_color(DARK_PALETTE.text_muted)));
}

// ---------------------------------------------------------------- actions

namespace {

struct Session : velmoria::ui::testing::PausedGame {
    bool run(Item item) { return run_pause_action(play, menu, overlay, item); }
};

}  // namespace

TEST(PauseMenuActions, EachItem) {
    Session s;
    // Without a game.
    EXPECT_FALSE(s.run(Item::SaveResumePoint));
    EXPECT_EQ(s.menu.message, "No game running");
    EXPECT_FALSE(s.run(Item::LoadResumePoint));
    EXPECT_EQ(s.menu.message, "No game running");
    EXPECT_FALSE(s.run(Item::MapControls));
    EXPECT_EQ(s.menu.message, "No system to map");
    EXPECT_FALSE(s.overlay.mapper.has_value());

    s.begin(System::Snes);
    s.play.player_maps[2].keyboard = {{"Q", 0}};
    EXPECT_FALSE(s.run(Item::SaveResumePoint));
    EXPECT_EQ(s.menu.message, "Save states not supported for this core");
    EXPECT_TRUE(s.play.session->paused);

    // Map controls: a new mapper over copies of the four maps; the game stays paused.
    s.overlay.mapper = input::MapperSession{System::Nes, {}};
    EXPECT_FALSE(s.run(Item::MapControls));
    ASSERT_TRUE(s.overlay.mapper.has_value());
    EXPECT_EQ(s.overlay.mapper->system, System::Snes);
    EXPECT_EQ(s.overlay.mapper->players, s.play.player_maps);
    EXPECT_EQ(s.overlay.mapper->steps, input::mapping_steps(System::Snes));
    EXPECT_EQ(s.overlay.mapper->settle_frames, 8);
    EXPECT_EQ(s.overlay.mapper->selected_slot, 0u);
    EXPECT_EQ(s.overlay.mapper->step_index, (std::array<size_t, 5>{}));
    EXPECT_TRUE(s.play.session->paused);

    EXPECT_FALSE(s.run(Item::Restart));
    EXPECT_TRUE(s.overlay.restart_requested);
    EXPECT_TRUE(s.play.session->paused);
    EXPECT_TRUE(s.run(Item::ExitToLibrary));

    // Resume (and an unknown id) runs the game again; the message stays.
    EXPECT_FALSE(s.run(Item::Resume));
    EXPECT_FALSE(s.play.session->paused);
    EXPECT_EQ(s.play.status, "Running");
    EXPECT_EQ(s.menu.message, "Save states not supported for this core");
    s.play.pause();
    EXPECT_FALSE(s.run(static_cast<Item>(42)));
    EXPECT_FALSE(s.play.session->paused);
}

TEST(PauseMenuActions, UnknownSystemHasNothingToMap) {
    Session s;
    s.begin(System::Unknown);
    EXPECT_FALSE(s.run(Item::MapControls));
    EXPECT_EQ(s.menu.message, "No system to map");
    EXPECT_FALSE(s.overlay.mapper.has_value());
}
