/*
 * Checks how controllers are given player slots and how their sticks and buttons become libretro
 * port state. Most tests drive GamepadInput through a fake service: they change its pads, queue
 * events, poll, and then read slots or ports. The last test runs the same path through SDL with
 * virtual pads. Polling for events leaves gaps in the slots, whereas poll_player_slots closes
 * them, so the order of these calls decides what a test sees.
 */
#include "input/gamepad.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <map>

#include "input/gamepad_sdl.hpp"
#include "support/virtual_pad.hpp"
#include "support/fake_gamepads.hpp"

using namespace velmoria;
using namespace velmoria::input;

namespace {

using test_support::FakePad;
using FakeService = test_support::FakeGamepadService;

struct Rig {
    // Filled in through the second argument of fake_gamepads while input is being built. Rig does
    // not delete it, and tests use it to change pads and events behind input's back.
    FakeService* service = nullptr;
    std::unique_ptr<GamepadInput> input;
    explicit Rig(std::map<PadId, FakePad> initial = {}) {
        input = std::make_unique<GamepadInput>(test_support::fake_gamepads(std::move(initial), service));
    }
};

// Turns a button id into its mask in PortState::buttons: bit(4) is 0x10.
constexpr uint16_t bit(int id) { return static_cast<uint16_t>(1u << id); }

}  // namespace

TEST(Gamepads, NoBackendReportsNothing) {
    // The factory itself fails, so each query has to give an empty or zero answer instead of
    // reaching for a service.
    GamepadInput input([]() -> Result<std::unique_ptr<GamepadService>, std::string> {
        return make_err(std::string("no controller service"));
    });
    EXPECT_EQ(input.poll_player_slots(), 0u);
    for (auto& n : input.gamepad_names()) EXPECT_FALSE(n);
    EXPECT_EQ(input.read_pad_port(0, default_input_map().gamepad), libretro::PortState{});
    EXPECT_EQ(input.any_pad_buttons(), 0);
}

TEST(Gamepads, SeatingAndCompaction) {
    Rig rig({{7, FakePad{}}});
    EXPECT_EQ(rig.input->slots()[0], 7);  // connected before start-up, no event needed
    rig.service->pads[8] = FakePad{};
    rig.service->pads[9] = FakePad{};
    // Pad 8 is announced twice but must take a single slot.
    rig.service->events = {{8, GamepadEvent::Kind::Connected}, {9, GamepadEvent::Kind::Connected},
                           {8, GamepadEvent::Kind::Connected}};
    rig.input->poll_gamepads();
    EXPECT_EQ(rig.input->slots(), (PlayerSlots{7, 8, 9, std::nullopt}));
    // The pad goes away before its event is queued, as with a real unplugged device.
    rig.service->pads.erase(8);
    rig.service->events = {{8, GamepadEvent::Kind::Disconnected}};
    rig.input->poll_gamepads();
    // During play nobody moves.
    EXPECT_EQ(rig.input->slots(), (PlayerSlots{7, std::nullopt, 9, std::nullopt}));
    EXPECT_EQ(rig.input->gamepad_names()[2], "Pad 9");
    // This call moves pad 9 from the third slot to the second, closing the gap that poll_gamepads
    // left.
    EXPECT_EQ(rig.input->poll_player_slots(), 0x0101u);
    EXPECT_EQ(rig.input->slots(), (PlayerSlots{7, 9, std::nullopt, std::nullopt}));
}

TEST(Gamepads, FifthPadWaitsForAFreeSlot) {
    Rig rig({{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}});
    EXPECT_EQ(rig.input->slots(), (PlayerSlots{1, 2, 3, 4}));
    // The pad drops out with no event yet: its name must already read as empty, while the slot is
    // handed on after the Disconnected event below.
    rig.service->pads[2].connected = false;
    EXPECT_FALSE(rig.input->gamepad_names()[1]);  // no longer connected: reads as empty
    rig.service->events = {{2, GamepadEvent::Kind::Disconnected}};
    rig.input->poll_gamepads();
    // The waiting pad 5 takes the freed second slot, and pads 1, 3 and 4 keep their places.
    EXPECT_EQ(rig.input->slots(), (PlayerSlots{1, 5, 3, 4}));
}

TEST(Gamepads, ReadPadPortTable) {
    // sx, sy and dpad_y are raw axis values with up positive. want lists left x, left y, two
    // further values that stay 0 here, and the button mask.
    struct Case {
        const char* what;
        float sx, sy, dpad_y;
        std::vector<PadControl> pressed;
        BindingMap map;
        libretro::PortState want;
    };
    const BindingMap defaults = default_input_map().gamepad;
    // At 0.45 the value is scaled, 0.45 * 32767 = 14745.15, stored as 14745, and no direction is
    // pressed. At 0.46 it jumps to 32767 and also sets bit 7. When a button bound to a direction
    // competes with the stick, the larger magnitude wins: DPadLeft's -32767 beats a stick at 0.3.
    // In a tie the stick's value stays, yet both direction bits are set.
    const Case cases[] = {
        {"threshold is strict", 0.45f, 0.0f, 0.0f, {}, defaults, {14745, 0, 0, 0, 0}},
        {"past threshold deflects fully", 0.46f, 0.0f, 0.0f, {}, defaults, {32767, 0, 0, 0, bit(7)}},
        {"stick up is libretro minus", 0.0f, 1.0f, 0.0f, {}, defaults, {0, -32767, 0, 0, bit(4)}},
        {"stick down", 0.0f, -0.5f, 0.0f, {}, defaults, {0, 32767, 0, 0, bit(5)}},
        {"dpad left wins over weak stick", 0.3f, 0.0f, 0.0f, {PadControl::DPadLeft}, defaults,
         {-32767, 0, 0, 0, bit(6)}},
        {"equal magnitude keeps the analog value", 1.0f, 0.0f, 0.0f, {PadControl::South}, {{"South", 6}},
         {32767, 0, 0, 0, static_cast<uint16_t>(bit(6) | bit(7))}},
        {"ids of 16 and more press nothing", 0.0f, 0.0f, 0.0f, {PadControl::South, PadControl::East},
         {{"South", 16}, {"East", 8}}, {0, 0, 0, 0, bit(8)}},
        {"a control the map lacks", 0.0f, 0.0f, 0.0f, {PadControl::North}, {{"South", 0}}, {0, 0, 0, 0, 0}},
        {"empty map: directions from the stick only", 0.0f, 0.0f, 0.0f, {PadControl::Start}, {}, {0, 0, 0, 0, 0}},
        {"dpad through its axis", 0.0f, 0.0f, 1.0f, {}, defaults, {0, -32767, 0, 0, bit(4)}},
    };
    for (const auto& c : cases) {
        FakePad pad;
        pad.axes[PadAxis::LeftX] = c.sx;
        pad.axes[PadAxis::LeftY] = c.sy;
        pad.axes[PadAxis::DPadY] = c.dpad_y;
        for (auto p : c.pressed) pad.buttons[static_cast<size_t>(p)] = true;
        // A new rig for each case keeps state from one row out of the next.
        Rig rig({{1, pad}});
        EXPECT_EQ(rig.input->read_pad_port(0, c.map), c.want) << c.what;
    }
    FakePad dpad_only;
    dpad_only.axes[PadAxis::DPadY] = 1.0f;
    // Just past the 0.45 threshold, so the negative X axis counts as DPadLeft though no button is
    // set.
    dpad_only.axes[PadAxis::DPadX] = -0.46f;
    Rig rig({{1, dpad_only}});
    EXPECT_EQ(rig.input->pressed_control_names(0), (std::vector<std::string_view>{"DPadUp", "DPadLeft"}));
    // No binding map is passed here; the D-pad directions still come out as bits 4 and 6.
    EXPECT_EQ(rig.input->any_pad_buttons(), bit(4) | bit(6));
    EXPECT_TRUE(rig.input->pressed_control_names(1).empty());
}

using test_support::attach_virtual_pad;
using test_support::device_index_of;

TEST(SdlGamepads, VirtualPadsSeatCompactAndRead) {
    ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Attached before GamepadInput exists, so Pad A must be found at start-up and not through an
    // event in a later poll.
    ASSERT_GE(attach_virtual_pad("Pad A"), 0) << SDL_GetError();
    {
        // The inner block destroys input, and the service it uses, before the clean-up below shuts
        // SDL down.
        GamepadInput input(sdl_gamepad_service_factory());
        ASSERT_TRUE(input.has_backend());
        ASSERT_TRUE(input.slots()[0]);
        // The ids are copied because the slots change later, and the final checks need to know
        // which pad moved.
        const PadId a = *input.slots()[0];
        EXPECT_EQ(input.gamepad_names()[0], "Pad A");

        ASSERT_GE(attach_virtual_pad("Pad B"), 0);
        ASSERT_GE(attach_virtual_pad("Pad C"), 0);
        input.poll_gamepads();
        ASSERT_TRUE(input.slots()[1] && input.slots()[2]);
        const PadId b = *input.slots()[1];
        const PadId c = *input.slots()[2];
        EXPECT_EQ(input.gamepad_names()[2], "Pad C");

        // Press South on C and push its stick up: SDL's Y is down-positive, ours up-positive.
        SDL_Joystick* js_c = SDL_JoystickFromInstanceID(c);
        ASSERT_NE(js_c, nullptr);
        SDL_JoystickSetVirtualButton(js_c, 0, SDL_PRESSED);
        SDL_JoystickSetVirtualAxis(js_c, 1, -32767);
        // Values set on a virtual joystick reach its readable state with SDL's next update, so a
        // poll has to come before the read.
        input.poll_gamepads();
        const auto port = input.read_pad_port(2, default_input_map().gamepad);
        EXPECT_EQ(port.buttons, bit(0) | bit(4));
        // The sign flips twice: SDL's -32767 is up, which is positive for the service, and
        // libretro again writes up as negative.
        EXPECT_EQ(port.left_y, -32767);

        // SDL detaches by device index, not by the instance id kept in b, so the id must be
        // translated first.
        ASSERT_EQ(SDL_JoystickDetachVirtual(device_index_of(b)), 0);
        input.poll_gamepads();
        EXPECT_EQ(input.slots(), (PlayerSlots{a, std::nullopt, c, std::nullopt}));
        EXPECT_EQ(input.poll_player_slots(), 0x0101u);
        EXPECT_EQ(input.slots(), (PlayerSlots{a, c, std::nullopt, std::nullopt}));
    }
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    // The loop above detaches index 0 each time because the remaining devices move down after
    // every removal.
    SDL_Quit();
}
