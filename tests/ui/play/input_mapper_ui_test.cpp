// The control mapper: the capture step over a fake gamepad service and synthetic key
// presses, its texts, and the panel's tabs and buttons in headless frames.
#include "ui/play/input_mapper.hpp"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "ui/headless.hpp"
#include "ui/play_fixture.hpp"
#include "support/fake_gamepads.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/play/pause_menu.hpp"
#include "ui/play/play_overlay.hpp"
#include "ui/play/play_window.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using input::PadControl;
using input::PadId;
using rom_manager::System;
using velmoria::ui::testing::HeadlessUi;

namespace {

using test_support::FakePad;

FakePad named(std::string name) {
    FakePad pad;
    pad.name = std::move(name);
    return pad;
}

// Opens with the mapper already running over a paused game, and each step() stands for one frame.
// keys_down says which keys are physically held, while the presses passed to step() are the events
// of that frame. They are set separately so that a test can hold a key without a new press.
struct Mapper : velmoria::ui::testing::PausedGame {
    // Filled in by fake_gamepads() and used to drive the service that play.gamepads now holds, so
    // it is good only while that service lives.
    test_support::FakeGamepadService* pads = nullptr;
    std::set<int32_t> keys_down;
    FrameInput input;

    explicit Mapper(System system = System::Nes, std::map<PadId, FakePad> initial = {}) {
        play.gamepads.emplace(test_support::fake_gamepads(std::move(initial), pads));
        // Points saving at the test's own directory, where the tests then check whether the file
        // was written.
        play.input_maps.path = dir / "input_maps.json";
        begin(system);
        run_pause_action(play, menu, overlay, PauseMenuItem::MapControls);
    }
    // Valid only while the mapper is open. Saving and cancelling both empty the optional, so tests
    // check overlay.mapper before calling this again.
    input::MapperSession& s() { return *overlay.mapper; }
    // The key list is replaced on each call, so step() without arguments is a frame with no new
    // presses.
    void step(std::vector<KeyPress> presses = {}) {
        input.keys = std::move(presses);
        mapper_capture_step(play, menu, overlay, input, [&](int32_t code) { return keys_down.count(code) > 0; });
    }
    // Opening the mapper or changing slot starts a few frames in which input is not bound. Tests
    // wait them out here before tapping, and the loop also ends if the mapper closes meanwhile.
    void settle() {
        while (overlay.mapper && s().settle_frames > 0) step();
    }
    // Press and release a key over two frames.
    void tap(int32_t code, uint16_t mods = 0) {
        // The key must count as held in the same frame as its press event, as it would on a real
        // keyboard.
        keys_down.insert(code);
        KeyPress k;
        k.keycode = code;
        k.mods = mods;
        step({k});
        keys_down.erase(code);
        // The press may have closed the mapper, by Escape or by the last step. Otherwise this
        // second frame lets it notice the release, so that the next tap is a new press.
        if (overlay.mapper) step();
    }
    // Changes only the state; the mapper notices at the next step(), and the button stays down
    // until it is released here.
    void hold(PadId pad, PadControl c, bool down) { pads->pads[pad].buttons[size_t(c)] = down; }
    void pad_tap(PadId pad, PadControl c) {
        hold(pad, c, true);
        step();
        hold(pad, c, false);
        if (overlay.mapper) step();
    }
    // Both the polled state and the event queue are changed so that they agree. Nothing reaches
    // the session before the next step().
    void unplug(PadId pad) {
        pads->pads[pad].connected = false;
        pads->events.push_back({pad, input::GamepadEvent::Kind::Disconnected});
    }
    // Starts from a fresh FakePad, so buttons held under the same id before do not carry over.
    void plug(PadId pad, std::string name) {
        pads->pads[pad] = FakePad{};
        pads->pads[pad].name = std::move(name);
        pads->events.push_back({pad, input::GamepadEvent::Kind::Connected});
    }
};

KeyPress key(int32_t code, uint16_t mods = 0, bool repeat = false) {
    KeyPress k;
    k.keycode = code;
    k.mods = mods;
    k.repeat = repeat;
    return k;
}

}  // namespace

TEST(InputMapper, KeyboardOnlyBindsEveryStepThenSaves) {
    Mapper m;
    // The Enter that chose "Map controls…" is still held while the mapper settles.
    m.keys_down.insert(SDLK_RETURN);
    // Only the first event is a fresh press; the other seven are repeats, as a keyboard sends for
    // a held key. Eight frames are enough to finish settling.
    for (int i = 0; i < 8; ++i) m.step({key(SDLK_RETURN, 0, i > 0)});
    EXPECT_EQ(m.s().settle_frames, 0);
    EXPECT_EQ(m.s().step_index[0], 0u);
    // Settling ends with the key still remembered as held, under the mapper's own name for it. It
    // cannot bind until it has been released.
    EXPECT_EQ(m.s().held_keys, (std::vector<std::string>{"Enter"}));
    m.step({key(SDLK_RETURN)});  // still held: not a new binding
    EXPECT_EQ(m.s().step_index[0], 0u);
    m.keys_down.clear();
    m.step();
    EXPECT_EQ(m.s().selected_slot, 0u);

    // F1 without pads keeps the keyboard; Shift+A and F2 bind nothing.
    m.tap(SDLK_F1);
    EXPECT_EQ(m.s().selected_slot, 0u);
    m.tap(SDLK_a, KMOD_LSHIFT);
    m.tap(SDLK_F2);
    EXPECT_EQ(m.s().step_index[0], 0u);

    // NES: Up, Down, Left, Right, B, A, Select, Start. Tab and Backspace bind on the keyboard.
    for (int32_t code : {SDLK_i, SDLK_k, SDLK_j, SDLK_l, SDLK_TAB, SDLK_BACKSPACE, SDLK_q}) m.tap(code);
    // The index counts from 0, so 7 is the eighth step, Start, while the text below shows 8.
    EXPECT_EQ(m.s().step_index[0], 7u);
    // Taps line up with steps: Tab is the fifth, which is B with button 0, and Backspace the
    // sixth, which is A with button 8.
    EXPECT_EQ(m.s().players[0].keyboard.at("Tab"), 0u);
    EXPECT_EQ(m.s().players[0].keyboard.at("Backspace"), 8u);
    // The escapes are the UTF-8 bytes of a middle dot. The space after them ends the hex escape,
    // which would otherwise take in following hex digits.
    EXPECT_EQ(mapper_step_text(m.s()), "Step 8/8 \xC2\xB7 Keyboard \xC2\xB7 P1");
    m.tap(SDLK_e);
    // The last step saves and closes at once.
    EXPECT_FALSE(m.overlay.mapper.has_value());
    EXPECT_EQ(m.menu.message, "Controls saved for " + std::string(rom_manager::system_display_name(System::Nes)));
    // E was tapped on the last step, Start, which is button 3. The session's maps reach
    // play.player_maps when they are saved.
    EXPECT_EQ(m.play.player_maps[0].keyboard.at("E"), 3u);
    EXPECT_TRUE(std::filesystem::exists(m.dir / "input_maps.json"));
}

TEST(InputMapper, EscapeCancelsAndBackStopsAtTheFirstStep) {
    Mapper m;
    m.settle();
    m.tap(SDLK_i);
    EXPECT_EQ(m.s().step_index[0], 1u);
    const auto before = m.play.player_maps;
    m.tap(SDLK_ESCAPE, KMOD_LSHIFT);  // with a modifier: ignored
    ASSERT_TRUE(m.overlay.mapper.has_value());
    m.tap(SDLK_ESCAPE);
    EXPECT_FALSE(m.overlay.mapper.has_value());
    EXPECT_EQ(m.menu.message, "Mapping cancelled");
    EXPECT_EQ(m.play.player_maps, before);
    EXPECT_FALSE(std::filesystem::exists(m.dir / "input_maps.json"));
}

TEST(InputMapper, OnePadIsSelectedAndFinishingItSavesAtOnce) {
    Mapper m(System::Nes, {{7, named("Pad Wireless Controller")}});
    m.step();
    // Slot 0 is the keyboard and slot 1 the first pad, whatever its PadId, here 7. step_index is
    // indexed by slot, but players, pad_names and pad_active by player, so slot 1 goes with
    // players[0].
    EXPECT_EQ(m.s().selected_slot, 1u);
    // Selecting the pad starts the settling again, so a button already held on it is not taken as
    // a binding.
    EXPECT_GE(m.s().settle_frames, 2);
    m.settle();
    // Tab skips (the default binding of Up goes), Backspace goes back but not below 0.
    m.tap(SDLK_BACKSPACE);
    EXPECT_EQ(m.s().step_index[1], 0u);
    m.tap(SDLK_TAB);
    EXPECT_EQ(m.s().step_index[1], 1u);
    // Button 4 is Up, the first step. Skipping removes what was bound there instead of leaving the
    // default.
    EXPECT_TRUE(input::bindings_for_button(m.s().players[0], input::InputDevice::Gamepad, 4).empty());
    m.tap(SDLK_BACKSPACE);
    EXPECT_EQ(m.s().step_index[1], 0u);
    m.tap(SDLK_a);  // letters do nothing on a pad slot
    EXPECT_EQ(m.s().step_index[1], 0u);
    // The keyboard part of the map is untouched, although player 1's keyboard and pad share one
    // map.
    EXPECT_EQ(m.s().players[0].keyboard, m.play.player_maps[0].keyboard);

    // A control held down is bound once; pad_active follows it.
    m.hold(7, PadControl::North, true);
    m.step();
    EXPECT_TRUE(m.s().pad_active[0]);
    // North went to Up, and the step moved from 0 to 1. The next frame, with the button still
    // down, must not bind it to Down as well.
    EXPECT_EQ(m.s().step_index[1], 1u);
    m.step();
    EXPECT_EQ(m.s().step_index[1], 1u);
    m.hold(7, PadControl::North, false);
    m.step();
    EXPECT_FALSE(m.s().pad_active[0]);
    // Six taps take the step from 1 to 7, leaving only Start to be bound.
    for (PadControl c : {PadControl::DPadDown, PadControl::DPadLeft, PadControl::DPadRight, PadControl::South,
                         PadControl::East, PadControl::Select})
        m.pad_tap(7, c);
    ASSERT_TRUE(m.overlay.mapper.has_value());
    // The last step ends with Start still held: the menu does not take it as a choice.
    m.hold(7, PadControl::Start, true);
    m.step();
    EXPECT_FALSE(m.overlay.mapper.has_value());
    EXPECT_EQ(pause_menu_pad_nav(m.menu, m.play.gamepads->any_pad_buttons(), false), PauseMenuItem::None);
    m.hold(7, PadControl::Start, false);
    // Letting go of the button is not a choice either.
    EXPECT_EQ(pause_menu_pad_nav(m.menu, m.play.gamepads->any_pad_buttons(), false), PauseMenuItem::None);
    EXPECT_EQ(m.play.player_maps[0].gamepad.at("North"), 4u);
    EXPECT_EQ(m.play.player_maps[0].gamepad.at("Start"), 3u);
}

TEST(InputMapper, TwoPadsWaitForSaveAndFollowPlugging) {
    Mapper m(System::Nes, {{1, named("Left Pad")}, {2, named("Right Pad")}});
    m.step();
    EXPECT_EQ(m.s().selected_slot, 1u);
    EXPECT_TRUE(m.s().several_pads);
    m.settle();
    // Eight skips pass every NES step. With a single pad this would have saved and closed.
    for (int i = 0; i < 8; ++i) m.tap(SDLK_TAB);
    ASSERT_TRUE(m.overlay.mapper.has_value());  // waits for another slot, Save or Cancel
    // The index is now 8, one past the last step, but the text stops at 8/8. There is no current
    // step left, so the binding text is empty.
    EXPECT_EQ(mapper_step_text(m.s()), "Step 8/8 \xC2\xB7 Player 1");
    EXPECT_EQ(mapper_current_text(m.s()), "");

    // F1 walks the pads and comes back to the keyboard; each keeps its own step.
    m.tap(SDLK_F1);
    EXPECT_EQ(m.s().selected_slot, 2u);
    // Each change of slot settles anew, so it is waited out before the next F1.
    m.settle();
    m.tap(SDLK_F1);
    EXPECT_EQ(m.s().selected_slot, 0u);
    m.settle();
    m.tap(SDLK_F1);
    EXPECT_EQ(m.s().selected_slot, 1u);
    // Slot 1 is still finished after the tour through the other slots.
    EXPECT_EQ(m.s().step_index[1], 8u);

    // The selected pad unplugged: the first remaining pad takes over; then the keyboard.
    m.unplug(1);
    m.step();
    EXPECT_EQ(m.s().selected_slot, 2u);
    // The unplugged pad leaves its place empty, and the other pad keeps slot 2 instead of moving
    // up.
    EXPECT_FALSE(m.s().pad_names[0].has_value());
    m.unplug(2);
    m.step();
    EXPECT_EQ(m.s().selected_slot, 0u);
    // Progress belongs to the slot and outlives the pad that was in it.
    EXPECT_EQ(m.s().step_index[1], 8u);
    // A pad plugged in while none is connected takes the selection.
    m.plug(3, "New Pad");
    m.step();
    // The new pad has id 3 but takes the first free place, slot 1.
    EXPECT_EQ(m.s().selected_slot, 1u);
}

TEST(InputMapper, Texts) {
    input::MapperSession s = new_mapper_session(System::PlayStation, {});
    s.players[0] = input::default_input_map();
    s.step_index[0] = 2;
    EXPECT_EQ(mapper_step_text(s), "Step 3/14 \xC2\xB7 Keyboard \xC2\xB7 P1");
    // Both keys bound to the button of the third step, Left, are listed.
    EXPECT_EQ(mapper_current_text(s), "Current: A, ArrowLeft");
    s.players[0].keyboard.clear();
    EXPECT_EQ(mapper_current_text(s), "Not bound yet");
    s.step_index[0] = 8;  // L
    // A shoulder button with no binding is announced as optional, where a direction reads "Not
    // bound yet".
    EXPECT_EQ(mapper_current_text(s), "Optional \xE2\x80\x94 you can skip it");
    s.step_index[0] = 14;
    EXPECT_EQ(mapper_step_text(s), "Step 14/14 \xC2\xB7 Keyboard \xC2\xB7 P1");
    // The ending " Wireless Controller" is removed as often as it occurs. Its leading space is
    // part of the match, so the bare words in the next check stay whole, while the name made of
    // just that ending becomes empty.
    EXPECT_EQ(pad_tab_name("Xbox Wireless Controller Wireless Controller"), "Xbox");
    EXPECT_EQ(pad_tab_name("Wireless Controller"), "Wireless Controller");
    EXPECT_EQ(pad_tab_name(" Wireless Controller"), "");

    // Skip on a finished slot changes nothing.
    const auto maps = s.players;
    EXPECT_EQ(clear_step_binding(s), 0u);
    EXPECT_EQ(s.step_index[0], 14u);
    EXPECT_EQ(s.players, maps);
}

TEST(InputMapperPanel, TabsButtonsAndLayout) {
    Mapper m(System::Snes, {{4, named("Big Pad Wireless Controller")}, {5, named("Other")}});
    m.step();
    m.settle();
    HeadlessUi ui(true, ImVec2(800, 600));
    DARK_THEME = true;
    auto body = [&] {
        mapper_panel(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(800, 600), m.play, m.menu, m.overlay);
    };
    // Keeps the pointer off the panel, since a hovered pad tab is listed under its full name and
    // could not be found as "P1".
    ui.mouse(ImVec2(-100, -100));
    ui.frame(body);
    // Given the same rectangle as the panel drawn above, so its numbers can be compared with the
    // access nodes.
    const MapperPanelLayout l = mapper_panel_layout(ImVec2(0, 0), ImVec2(800, 600), m.s());
    EXPECT_FLOAT_EQ(l.max.x - l.min.x, 560);
    EXPECT_FLOAT_EQ(l.max.y - l.min.y, 500);
    EXPECT_EQ(l.tab_slots, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_FLOAT_EQ(l.diagram_max.y - l.diagram_min.y, 220);
    // In this layout the drawing is 2.15 times as wide as it is high: 2.15 * 220 = 473.
    EXPECT_FLOAT_EQ(l.diagram_max.x - l.diagram_min.x, 473);
    EXPECT_FLOAT_EQ(l.diagram_min.y, l.min.y + 166);
    const AccessNode* keyboard = access_find(AccessRole::Button, "Keyboard");
    ASSERT_NE(keyboard, nullptr);
    EXPECT_FLOAT_EQ(keyboard->min.y, l.min.y + 38);
    EXPECT_FLOAT_EQ(keyboard->max.y, l.min.y + 82);
    EXPECT_TRUE(ui.has_vertex_color(IM_COL32(0, 0, 0, 165)));
    EXPECT_TRUE(ui.has_vertex_color(im_color(scaled_linear(DARK_PALETTE.surface, 0.97))));

    // Clicking the keyboard tab selects it and settles; Skip advances, Back returns.
    ui.click(keyboard->centre(), body);
    EXPECT_EQ(m.s().selected_slot, 0u);
    EXPECT_GE(m.s().settle_frames, 2);
    // Nodes are looked up again for each click because the one before has drawn new frames. Skip
    // is clicked without waiting for the settling to end.
    ui.click(access_find(AccessRole::Button, "Skip")->centre(), body);
    EXPECT_EQ(m.s().step_index[0], 1u);
    EXPECT_TRUE(input::bindings_for_button(m.s().players[0], input::InputDevice::Keyboard, 4).empty());
    ui.click(access_find(AccessRole::Button, "Back")->centre(), body);
    // The first Back returns from step 1 to 0; the second finds nothing before it and stays there.
    ui.click(access_find(AccessRole::Button, "Back")->centre(), body);
    EXPECT_EQ(m.s().step_index[0], 0u);
    // The pad's tab: hovering names it in full.
    const AccessNode* p1 = access_find(AccessRole::Button, "P1");
    ASSERT_NE(p1, nullptr);
    ui.mouse(p1->centre());
    ui.frame(body);
    EXPECT_NE(access_find(AccessRole::Button, "Player 1 \xC2\xB7 Big Pad Wireless Controller"), nullptr);
    // Save closes with the maps written.
    ui.click(access_find(AccessRole::Button, "Save")->centre(), body);
    EXPECT_FALSE(m.overlay.mapper.has_value());
    EXPECT_EQ(m.menu.message, "Controls saved for " + std::string(rom_manager::system_display_name(System::Snes)));

    // A narrow area: the keyboard tab reads "Keys"; a low one has no room for the drawing.
    run_pause_action(m.play, m.menu, m.overlay, PauseMenuItem::MapControls);
    // Four names are put straight into the session, without pads behind them, so that five tabs
    // must share 300 points.
    m.s().pad_names = {std::string("a"), std::string("b"), std::string("c"), std::string("d")};
    ui.frame([&] {
        mapper_panel(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(300, 250), m.play, m.menu, m.overlay);
    });
    EXPECT_NE(access_find(AccessRole::Button, "Keys"), nullptr);
    const auto low = mapper_panel_layout(ImVec2(0, 0), ImVec2(300, 250), m.s());
    // The layout gives the drawing no height, a case in which controller_diagram() adds no
    // vertices.
    EXPECT_FLOAT_EQ(low.diagram_max.y - low.diagram_min.y, 0);
    // body would lay the panel out for 800 by 600, where Cancel lies elsewhere, so the click has
    // to draw the same small area.
    ui.click(access_find(AccessRole::Button, "Cancel")->centre(), [&] {
        mapper_panel(ImGui::GetWindowDrawList(), ImVec2(0, 0), ImVec2(300, 250), m.play, m.menu, m.overlay);
    });
    EXPECT_FALSE(m.overlay.mapper.has_value());
    EXPECT_EQ(m.menu.message, "Mapping cancelled");
}

TEST(PlayOverlay, MapperMenuOrBanner) {
    Mapper m;
    HeadlessUi ui(true, ImVec2(800, 600));
    DARK_THEME = true;
    PauseMenuItem chosen = PauseMenuItem::None;
    PauseMenuItem clicked = PauseMenuItem::None;
    auto body = [&] {
        show_play_overlay(ImVec2(400, 300), TextureHandle{}, m.overlay, ImVec2(0, 0), ImVec2(800, 600), m.play, m.menu,
                          chosen);
        // A click is spread over several frames, and a later one may report None again, so the
        // choice is kept aside here.
        if (chosen != PauseMenuItem::None) clicked = chosen;
    };
    ui.mouse(ImVec2(-100, -100));
    ui.frame(body);
    EXPECT_NE(access_find(AccessRole::Button, "Save"), nullptr);  // the mapper
    // The game is paused too, but an open mapper takes the place of the menu.
    EXPECT_EQ(access_find(AccessRole::Button, "Resume"), nullptr);

    // Paused without a mapper: the menu, whose click comes back as the chosen item.
    m.overlay.mapper.reset();
    ui.frame(body);
    const AccessNode* restart = access_find(AccessRole::Button, "Restart");
    ASSERT_NE(restart, nullptr);
    ui.click(restart->centre(), body);
    EXPECT_EQ(clicked, PauseMenuItem::Restart);
    // The banner's clock has not started while the game was paused.
    EXPECT_FALSE(m.overlay.banner_started_at.has_value());

    // Running: the banner, shown from its first frame.
    m.play.resume_session();
    ui.mouse(ImVec2(-100, -100));
    ui.frame(body);
    EXPECT_EQ(access_find(AccessRole::Button, "Resume"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "Quest"), nullptr);
    EXPECT_TRUE(m.overlay.banner_started_at.has_value());
    // This black differs in alpha from the mapper's shade, 170 against 165, so finding it points
    // to the banner. The last check uses it again to show that the banner is gone.
    EXPECT_TRUE(ui.has_vertex_color(IM_COL32(0, 0, 0, 170)));
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.text_secondary)));
    // No game: nothing drawn.
    m.play.stop_session();
    ui.frame(body);
    EXPECT_FALSE(ui.has_vertex_color(IM_COL32(0, 0, 0, 170)));
}

TEST(PlayOverlay, BannerTiming) {
    PlayOverlayState o;
    // The first call starts the clock, so asking whether the banner is wanted also changes the
    // state.
    EXPECT_TRUE(banner_wanted(o, 100.0, false));
    EXPECT_EQ(o.banner_started_at, 100.0);
    EXPECT_TRUE(banner_wanted(o, 102.9, false));
    // The banner lasts three seconds with the end excluded: 2.9 after the start it shows, at
    // exactly 3.0 it does not.
    EXPECT_FALSE(banner_wanted(o, 103.0, false));
    // Passing true shows the banner again and restarts the clock at 110, so 112.5 is still within
    // the three seconds and 113.0 is not.
    EXPECT_TRUE(banner_wanted(o, 110.0, true));
    EXPECT_TRUE(banner_wanted(o, 112.5, false));
    EXPECT_FALSE(banner_wanted(o, 113.0, false));
}

TEST(PlayOverlay, PlayWindowHooksRunTheMapperWhileItIsOpen) {
    Mapper m;
    HeadlessUi ui;
    FrameInput input;
    auto hooks = play_state_hooks(m.play, m.menu, m.overlay, &input);
    ASSERT_TRUE(static_cast<bool>(hooks.mapper_step));
    for (int i = 0; i < 8; ++i) hooks.mapper_step();  // settling
    // The hooks were given a pointer to input, so they see this press although they were built
    // before it.
    input.keys = {key(SDLK_ESCAPE)};
    hooks.mapper_step();
    EXPECT_FALSE(m.overlay.mapper.has_value());
    EXPECT_EQ(m.menu.message, "Mapping cancelled");
    // Whether mapper_step exists is decided when the hooks are built. Hooks made earlier keep
    // their function after the mapper closes, so they have to be built afresh to follow the state.
    EXPECT_FALSE(static_cast<bool>(play_state_hooks(m.play, m.menu, m.overlay, &input).mapper_step));
}
