// Real cores from Debian with ROMs made here.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "libretro/probe_session.hpp"
#include "fixtures/test_roms.hpp"

namespace velmoria::libretro {
namespace {

using test_support::game_boy_rom;
using test_support::nes_rom;
using test_support::TempDir;

// The libretro video callback has no user-data argument, so the pitch travels from recording_video
// to the test body through a global.
size_t g_last_pitch = 0;
// Between the core and the host's callback: the pitch the core passes.
void recording_video(const void* data, unsigned width, unsigned height, size_t pitch) {
    // A null pointer repeats the previous picture, so its pitch is left out and the last real
    // frame's value stays.
    if (data != nullptr) g_last_pitch = pitch;
    video_refresh_callback(data, width, height, pitch);
}

struct RealCase {
    const char* core;
    const char* file;
    std::string (*rom)();
    uint32_t width;
    uint32_t height;
    uint8_t format;
    // Bytes per row as the core passes them, padding included: 160 RGB565 pixels need 320 bytes
    // but the first core passes 512, while 256 XRGB8888 pixels fill their 1024 exactly.
    size_t pitch;
    std::vector<std::pair<std::string, std::string>> forced;
};

TEST(DebianCores, FramesBecomeRgbaAndStatesRoundTrip) {
    const RealCase cases[] = {
        {"gambatte_libretro", "game.gb", [] { return game_boy_rom(); }, 160, 144, RETRO_PIXEL_FORMAT_RGB565, 512},
        // Unmasked overscan: the whole 240 lines.
        {"nestopia_libretro", "game.nes", nes_rom, 256, 240, RETRO_PIXEL_FORMAT_XRGB8888, 1024,
         {{"nestopia_overscan_v", "disabled"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        TempDir dir("velmoria-real-core");
        const fs::path game = dir / c.file;
        test_support::write_file(game, c.rom());
        test::SessionOptions opts;
        opts.folders = dir.path();
        opts.forced_options = c.forced;
        auto started = test::start_session(c.core, VELMORIA_DEBIAN_CORE_DIR, game, opts);
        ASSERT_TRUE(started) << core_error_text(started.error());
        LoadedCore& core = *started.value();
        {
            // The callback is swapped after loading, with the core made current for the call, and
            // before the frames whose pitch is checked.
            CoreCallScope scope(core);
            core.api.set_video_refresh(recording_video);
        }
        g_last_pitch = 0;
        for (int i = 0; i < 5; ++i) run_core_frame(core);
        EXPECT_EQ(g_last_pitch, c.pitch);
        // Five runs need not give five counts, because a repeated picture does not raise the
        // counter.
        EXPECT_GE(core.frame_counter, 1u);
        EXPECT_EQ(core.pixel_format, c.format);
        EXPECT_EQ(core.frame_width, c.width);
        EXPECT_EQ(core.frame_height, c.height);
        FrameSnapshot frame = snapshot_frame(core);
        ASSERT_EQ(frame.pixels.size(), size_t{c.width} * c.height);
        EXPECT_TRUE(std::all_of(frame.pixels.begin(), frame.pixels.end(),
                                [](uint32_t p) { return (p >> 24) == 0xFF; }));
        EXPECT_GT(frame.display_width, 0.0f);

        auto state = serialize_state(core);
        ASSERT_TRUE(state) << core_error_text(state.error());
        EXPECT_FALSE(state->empty());
        // The extra frame moves the core past the saved point, so the restore has something to
        // undo. The frame run after it must still be counted, exactly once.
        run_core_frame(core);
        ASSERT_TRUE(restore_state(core, *state));
        const uint64_t before = core.frame_counter;
        run_core_frame(core);
        EXPECT_EQ(core.frame_counter, before + 1);
    }
}

}  // namespace
}  // namespace velmoria::libretro
