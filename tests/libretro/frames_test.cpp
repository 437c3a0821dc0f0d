/*
 * Checks what happens around each emulated frame: pad connections turned into controller port
 * calls and core options, input queries answered from a snapshot, and video frames checked,
 * converted and copied out for display. Bare core records stand in for loaded ones, with a
 * recording function in place of the core's port call. Port planning works on the difference
 * between the connected mask held in the record and the one arriving with a snapshot, so the tests
 * lead up to a state step by step and clear the recorded calls in between. The last tests cover
 * the cell that names the current core, on which the callbacks depend.
 */
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "libretro/core.hpp"
#include "libretro/pixels.hpp"

namespace velmoria::libretro {
namespace {

// Port calls as pairs of port and device, in call order. The plain function pointer in the core's
// table can carry no state of its own, hence the global.
std::vector<std::pair<unsigned, unsigned>> g_port_calls;
void record_port(unsigned port, unsigned device) {
    // A core may call back into the host while its port is being set, so the core must be current
    // by then.
    EXPECT_NE(CURRENT_CORE.peek(), nullptr);
    g_port_calls.emplace_back(port, device);
}

// Sets one bit per pad, eight bits apart: pads(3) is 0x010101. Four is the largest usable count,
// since a fifth pad would shift a 32-bit value by 32.
constexpr uint32_t pads(int n) {
    uint32_t mask = 0;
    for (int k = 0; k < n; ++k) mask |= 1u << (8 * k);
    return mask;
}

InputSnapshot with_mask(uint32_t mask) {
    InputSnapshot s;
    s.connected = mask;
    return s;
}

struct Ports : ::testing::Test {
    LoadedCore core;
    void SetUp() override {
        // The list is global and would otherwise still hold the calls of the test before.
        g_port_calls.clear();
        core.api.set_controller_port_device = record_port;
    }
    std::string option(const std::string& key) {
        auto found = core.options.find(key);
        return found == core.options.end() ? std::string("(none)") : std::string(found->second.view());
    }
};

TEST_F(Ports, ProfilesByExactStem) {
    const std::pair<const char*, ControllerProfile> cases[] = {
        {"gearsystem_libretro", ControllerProfile::Gearsystem},
        {"flycast_libretro", ControllerProfile::FourPorts},
        {"stella2023_libretro", ControllerProfile::FourPorts},
        {"mupen64plus_next_libretro", ControllerProfile::FourPorts},
        {"mednafen_pce_fast_libretro", ControllerProfile::FourPorts},
        {"fceumm_libretro", ControllerProfile::Fceumm},
        {"Fceumm_libretro", ControllerProfile::Other},
        {"bsnes_libretro", ControllerProfile::Bsnes},
        {"bsnes_hd_beta_libretro", ControllerProfile::Other},
        {"pcsx_rearmed_libretro", ControllerProfile::PcsxRearmed},
        {"mednafen_saturn_libretro", ControllerProfile::MednafenSaturn},
        {"yabause_libretro", ControllerProfile::Yabause},
        {"nestopia_libretro", ControllerProfile::Other},
    };
    // The whole stem has to match, letter case included: "Fceumm_libretro" and
    // "bsnes_hd_beta_libretro" both end up as Other despite their likeness to known names.
    for (const auto& [stem, profile] : cases) EXPECT_EQ(controller_profile_for_core(stem), profile) << stem;
}

TEST_F(Ports, FullPlanAfterLoad) {
    core.controller_profile = ControllerProfile::Fceumm;
    core.input.connected = pads(3);
    // With no previous mask the whole plan is sent, not just the differences. For Fceumm with
    // three pads this covers all four ports, the unconnected port 3 too, and port 2 gets 513
    // instead of 1.
    apply_controller_ports(core, std::nullopt);
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 1}, {2, 513}, {3, 1}}));
    g_port_calls.clear();
    core.controller_profile = ControllerProfile::Gearsystem;
    apply_controller_ports(core, std::nullopt);
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 1}}));
    g_port_calls.clear();
    core.controller_profile = ControllerProfile::Other;
    apply_controller_ports(core, std::nullopt);
    EXPECT_TRUE(g_port_calls.empty());
}

TEST_F(Ports, PcsxRearmedThirdPadSetsMultitapAndPort) {
    core.controller_profile = ControllerProfile::PcsxRearmed;
    // Set by hand because no game is loaded here; port calls are held back until this is true.
    core.game_loaded = true;
    apply_input_snapshot(core, with_mask(pads(2)));
    // Going from no pads to two does not cross the multitap threshold, so the option is not even
    // created.
    EXPECT_EQ(option("pcsx_rearmed_multitap"), "(none)");
    g_port_calls.clear();
    apply_input_snapshot(core, with_mask(pads(3)));
    EXPECT_EQ(option("pcsx_rearmed_multitap"), "port 1");
    EXPECT_TRUE(core.options_changed);
    // Only the port whose pad changed is sent. The third pad sits on port 2, counting from zero,
    // and gets device 1 when it appears and 0 when it goes.
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{2, 1}}));
    g_port_calls.clear();
    core.options_changed = false;
    apply_input_snapshot(core, with_mask(pads(2)));
    EXPECT_EQ(option("pcsx_rearmed_multitap"), "disabled");
    EXPECT_TRUE(core.options_changed);
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{2, 0}}));
}

TEST_F(Ports, MaskChangesWithinTheSameMultitapStateSetNoOption) {
    core.controller_profile = ControllerProfile::Yabause;
    core.game_loaded = true;
    apply_input_snapshot(core, with_mask(pads(3)));
    EXPECT_EQ(option("yabause_multitap_port1"), "enabled");
    EXPECT_EQ(option("yabause_multitap_port2"), "enabled");
    core.options_changed = false;
    apply_input_snapshot(core, with_mask(pads(4)));
    // Three and four pads both need the multitap, so the option keeps its value and the core is
    // not told to read its options again.
    EXPECT_FALSE(core.options_changed);
}

TEST_F(Ports, BsnesAndGearsystemPlans) {
    core.controller_profile = ControllerProfile::Bsnes;
    core.game_loaded = true;
    apply_input_snapshot(core, with_mask(pads(1)));
    g_port_calls.clear();
    apply_input_snapshot(core, with_mask(pads(2)));
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{1, 1}}));
    g_port_calls.clear();
    apply_input_snapshot(core, with_mask(pads(3)));
    // The device for port 1 depends on the number of pads: 1 with two pads, 257 once a third one
    // joins. The change is sent to port 1, not to the port of the new pad.
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{1, 257}}));

    core.controller_profile = ControllerProfile::Gearsystem;
    g_port_calls.clear();
    // The Bsnes steps left three pads connected. Going back to two makes the next snapshot a real
    // change, so the empty list shows that this profile ignores a third pad.
    core.input.connected = pads(2);
    apply_input_snapshot(core, with_mask(pads(3)));
    EXPECT_TRUE(g_port_calls.empty());
}

TEST_F(Ports, FceummPortOneStaysAJoypad) {
    core.controller_profile = ControllerProfile::Fceumm;
    core.game_loaded = true;
    apply_input_snapshot(core, with_mask(pads(2)));
    // The second pad causes no call for this profile, and the third one sends port 2 alone without
    // repeating port 1.
    EXPECT_TRUE(g_port_calls.empty());
    apply_input_snapshot(core, with_mask(pads(3)));
    EXPECT_EQ(g_port_calls, (std::vector<std::pair<unsigned, unsigned>>{{2, 513}}));
}

TEST_F(Ports, BeforeTheGameLoadsOnlyOptionsChange) {
    core.controller_profile = ControllerProfile::MednafenSaturn;
    apply_input_snapshot(core, with_mask(pads(4)));
    // The option is set already at this stage, while the port call has to wait for a loaded game.
    EXPECT_EQ(option("beetle_saturn_multitap_port1"), "enabled");
    EXPECT_TRUE(g_port_calls.empty());
}

struct Input : ::testing::Test {
    LoadedCore core;
    // Input queries find their snapshot through the current core, as video frames do, so the scope
    // is needed here as well.
    int16_t ask(unsigned port, unsigned device, unsigned index, unsigned id) {
        CoreCallScope scope(core);
        return input_state_callback(port, device, index, id);
    }
};

TEST_F(Input, AnswersFromTheSnapshot) {
    InputSnapshot s;
    // The first four numbers are left x, left y, right x and right y, as the analog queries below
    // read them; the last holds one bit per button. Bits 0 and 15 are the two ends of the button
    // range, so an id of 16 must answer 0.
    s.ports[1] = PortState{-100, 200, 300, -400, (1u << 0) | (1u << 15)};
    apply_input_snapshot(core, s);
    EXPECT_EQ(ask(1, RETRO_DEVICE_JOYPAD, 0, 0), 1);
    EXPECT_EQ(ask(1, RETRO_DEVICE_JOYPAD, 0, 15), 1);
    EXPECT_EQ(ask(1, RETRO_DEVICE_JOYPAD, 0, 1), 0);
    EXPECT_EQ(ask(1, RETRO_DEVICE_JOYPAD, 0, 16), 0);
    // The query for all buttons in one mask is not supported and answers 0 even though two buttons
    // are held.
    EXPECT_EQ(ask(1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK), 0);
    EXPECT_EQ(ask(1, RETRO_DEVICE_ANALOG, 0, 0), -100);
    EXPECT_EQ(ask(1, RETRO_DEVICE_ANALOG, 0, 1), 200);
    EXPECT_EQ(ask(1, RETRO_DEVICE_ANALOG, 1, 0), 300);
    EXPECT_EQ(ask(1, RETRO_DEVICE_ANALOG, 1, 1), -400);
    EXPECT_EQ(ask(1, RETRO_DEVICE_ANALOG, 2, 0), 0);
    // The device number is compared whole. Its low byte is 1, the plain joypad, and matching on
    // that alone would report button 0 as held.
    EXPECT_EQ(ask(1, 257, 0, 0), 0);
    EXPECT_EQ(ask(4, RETRO_DEVICE_JOYPAD, 0, 0), 0);
    EXPECT_EQ(input_state_callback(1, RETRO_DEVICE_JOYPAD, 0, 0), 0);  // no current core
}

struct Video : ::testing::Test {
    LoadedCore core;
    void frame(const void* data, unsigned w, unsigned h, size_t pitch) {
        CoreCallScope scope(core);
        video_refresh_callback(data, w, h, pitch);
    }
};

TEST_F(Video, SoftwareFramesCountAndConvert) {
    core.pixel_format = RETRO_PIXEL_FORMAT_XRGB8888;
    // In memory an XRGB8888 pixel is blue, green, red and an unused byte on a little-endian
    // machine. The bytes 10 20 30 00 therefore become 30 20 10 FF, and the unused 99 of the second
    // pixel is also replaced by FF.
    const uint8_t px[2 * 4] = {0x10, 0x20, 0x30, 0x00, 0x01, 0x02, 0x03, 0x99};
    frame(px, 2, 1, 8);
    EXPECT_EQ(core.frame_counter, 1u);
    ASSERT_EQ(core.frame_pixels.size(), 2u);
    uint8_t out[8];
    // Copied out as bytes so that the check is on memory order and not on the integer value of a
    // pixel.
    std::memcpy(out, core.frame_pixels.data(), 8);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF, 3, 2, 1, 0xFF}));

    const auto before = core.frame_pixels;
    frame(nullptr, 2, 1, 8);   // duplicate
    frame(px, 0, 240, 8);      // zero-sized
    core.mute_output = true;
    frame(px, 2, 1, 8);        // muted
    core.mute_output = false;
    // None of the three frames may count or touch the picture: a counter that moved would announce
    // a new picture that does not exist.
    EXPECT_EQ(core.frame_counter, 1u);
    EXPECT_EQ(core.frame_pixels, before);
    video_refresh_callback(px, 2, 1, 8);  // no current core
    EXPECT_EQ(core.frame_counter, 1u);
}

TEST_F(Video, UnreadableFramesAreSkipped) {
    core.pixel_format = RETRO_PIXEL_FORMAT_RGB565;
    std::vector<uint8_t> px(64, 0xFF);
    // One row is 8 pixels of 2 bytes, 16 bytes in all. A pitch of 15 would make rows overlap and
    // is refused; 16 is the smallest that passes.
    frame(px.data(), 8, 2, 15);  // pitch below 8 x 2 bytes
    frame(px.data(), 8, 2, 16);
    EXPECT_EQ(core.frame_counter, 1u);
    EXPECT_TRUE(core.bad_frame_warned);
    // The hardware marker without accepted hardware rendering is not a pixel buffer.
    frame(RETRO_HW_FRAME_BUFFER_VALID, 8, 2, 16);
    // The marker is a special pointer value with no memory behind it, so reading from it would
    // crash.
    EXPECT_EQ(core.frame_counter, 1u);
}

// A frame over the announced size is refused before anything changes: the previous picture
// stays, whole. Small announcements are raised to a floor, large ones held to a cap.
TEST_F(Video, FramesLargerThanAnnouncedAreRefused) {
    core.pixel_format = RETRO_PIXEL_FORMAT_XRGB8888;
    // Both sides are below the floor, so the limit that applies is FRAME_SIDE_FLOOR and not 320 by
    // 240.
    core.max_frame_width = 320;
    core.max_frame_height = 240;
    // One row of four times the floor at 4 bytes a pixel, more than the widest frame read below,
    // which is twice the floor.
    const std::vector<uint8_t> px(4 * 4 * FRAME_SIDE_FLOOR, 0x11);
    frame(px.data(), 2, 1, 8);
    ASSERT_EQ(core.frame_counter, 1u);
    const auto picture = core.frame_pixels;
    struct Case {
        unsigned width, height;
        size_t pitch;
    };
    // None of these is read: the buffer holds only the small ones.
    const Case refused[] = {
        {FRAME_SIDE_FLOOR + 1, 1, 4 * (FRAME_SIDE_FLOOR + 1)},
        {1, FRAME_SIDE_FLOOR + 1, 4},
        {65536, 65536, 4 * 65536},
        {0xFFFFFFFFu, 0xFFFFFFFFu, SIZE_MAX},
    };
    for (const Case& c : refused) {
        // The last two rows also guard the arithmetic: 65536 times 65536 wraps to 0 in 32 bits,
        // and a height multiplied by SIZE_MAX wraps as well, so the sides have to be judged before
        // any product is trusted.
        frame(px.data(), c.width, c.height, c.pitch);
        EXPECT_EQ(core.frame_counter, 1u) << c.width << "x" << c.height;
        EXPECT_EQ(core.frame_width, 2u);
        EXPECT_EQ(core.frame_height, 1u);
        EXPECT_EQ(core.frame_pixels, picture);
    }
    EXPECT_TRUE(core.bad_frame_warned);
    frame(px.data(), FRAME_SIDE_FLOOR, 1, 4 * FRAME_SIDE_FLOOR);
    EXPECT_EQ(core.frame_counter, 2u);
    EXPECT_EQ(core.frame_pixels.size(), FRAME_SIDE_FLOOR);

    // An announced size above the floor counts, up to the cap.
    core.max_frame_width = FRAME_SIDE_FLOOR * 2;
    frame(px.data(), FRAME_SIDE_FLOOR * 2, 1, 4 * FRAME_SIDE_FLOOR * 2);
    EXPECT_EQ(core.frame_counter, 3u);
    core.max_frame_width = core.max_frame_height = 0xFFFFFFFFu;
    EXPECT_EQ(frame_side_limit(core.max_frame_width), FRAME_SIDE_CAP);
    // Even the largest possible announcement allows no side above the cap, so one pixel more is
    // refused.
    frame(px.data(), FRAME_SIDE_CAP + 1, 1, 4 * (FRAME_SIDE_CAP + 1));
    EXPECT_EQ(core.frame_counter, 3u);
}

TEST_F(Video, SnapshotDisplaySize) {
    core.frame_width = 256;
    core.frame_height = 224;
    core.frame_pixels.assign(256 * 224, 0xFF000000u);
    core.aspect_ratio = 4.0f / 3.0f;
    FrameSnapshot s = snapshot_frame(core);
    // The height is kept and the width follows the aspect ratio: 224 x 4/3 = 298.67.
    EXPECT_NEAR(s.display_width, 298.67f, 0.01f);
    EXPECT_EQ(s.display_height, 224.0f);
    EXPECT_EQ(s.pixels.size(), 256u * 224u);
    // A ratio that is zero, not a number or negative cannot be used, and the width falls back to
    // the pixel count.
    for (float aspect : {0.0f, std::nanf(""), -1.0f}) {
        core.aspect_ratio = aspect;
        s = snapshot_frame(core);
        EXPECT_EQ(s.display_width, 256.0f);
    }
    core.frame_width = core.frame_height = 0;
    core.frame_pixels.clear();
    core.aspect_ratio = 0.0f;
    s = snapshot_frame(core);
    // With no picture yet, both sizes must be plain zeros; a NaN from dividing zero by zero would
    // fail this comparison.
    EXPECT_EQ(s.display_width, 0.0f);
    EXPECT_EQ(s.display_height, 0.0f);
}

TEST(ContextCells, ScopeSetsAndEmpties) {
    LoadedCore core;
    EXPECT_EQ(CURRENT_CORE.peek(), nullptr);
    {
        CoreCallScope scope(core);
        EXPECT_EQ(CURRENT_CORE.peek(), &core);
        // The hardware cell stays empty because this core has no hardware rendering attached.
        EXPECT_EQ(CURRENT_HW_RENDER.peek(), nullptr);
    }
    EXPECT_EQ(CURRENT_CORE.peek(), nullptr);
}

TEST(ContextCellsDeathTest, EnteringACoreFromItsCallbackIsFatal) {
    // The borrow plays the part of a callback still using the core. A second scope would change
    // the cell underneath it, so the process ends instead. EXPECT_DEATH runs the block in a child
    // process, which leaves the cells of this one as they were.
    LoadedCore core;
    EXPECT_DEATH(
        {
            CoreCallScope outer(core);
            auto borrowed = CURRENT_CORE.borrow();
            CoreCallScope inner(core);
        },
        "CURRENT_CORE is in use");
}

}  // namespace
}  // namespace velmoria::libretro
