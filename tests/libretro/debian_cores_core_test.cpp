// Real cores from Debian with ROMs made here.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "libretro/probe_session.hpp"

namespace velmoria::libretro {
namespace {

using test_support::TempDir;

// 32 KiB, cartridge type 0 (ROM only), valid logo and header checksum; the entry point
// jumps to a loop at 0x150.
std::string game_boy_rom() {
    std::string rom(32 * 1024, '\0');
    const unsigned char entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const unsigned char logo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                                    0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                                    0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                                    0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};
    std::copy(std::begin(logo), std::end(logo), rom.begin() + 0x104);
    const std::string title = "VELMORIA";
    std::copy(title.begin(), title.end(), rom.begin() + 0x134);
    unsigned char sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<unsigned char>(sum - static_cast<unsigned char>(rom[i]) - 1);
    rom[0x14D] = static_cast<char>(sum);
    rom[0x150] = static_cast<char>(0x18);  // JR -2
    rom[0x151] = static_cast<char>(0xFE);
    return rom;
}

// iNES NROM: 16 KiB PRG whose reset vector points at JMP $C000, 8 KiB CHR.
std::string nes_rom() {
    std::string rom = std::string("NES\x1A", 4) + std::string(1, '\x01') + std::string(1, '\x01') +
                      std::string(10, '\0');
    std::string prg(16 * 1024, '\0');
    prg[0] = static_cast<char>(0x4C);
    prg[1] = static_cast<char>(0x00);
    prg[2] = static_cast<char>(0xC0);
    for (size_t v : {0x3FFA, 0x3FFC, 0x3FFE}) {
        prg[v] = static_cast<char>(0x00);
        prg[v + 1] = static_cast<char>(0xC0);
    }
    return rom + prg + std::string(8 * 1024, '\0');
}

size_t g_last_pitch = 0;
// Between the core and the host's callback: the pitch the core passes.
void recording_video(const void* data, unsigned width, unsigned height, size_t pitch) {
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
    size_t pitch;
    std::vector<std::pair<std::string, std::string>> forced;
};

TEST(DebianCores, FramesBecomeRgbaAndStatesRoundTrip) {
    const RealCase cases[] = {
        {"gambatte_libretro", "game.gb", game_boy_rom, 160, 144, RETRO_PIXEL_FORMAT_RGB565, 512},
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
            CoreCallScope scope(core);
            core.api.set_video_refresh(recording_video);
        }
        g_last_pitch = 0;
        for (int i = 0; i < 5; ++i) run_core_frame(core);
        EXPECT_EQ(g_last_pitch, c.pitch);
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
        run_core_frame(core);
        ASSERT_TRUE(restore_state(core, *state));
        const uint64_t before = core.frame_counter;
        run_core_frame(core);
        EXPECT_EQ(core.frame_counter, before + 1);
    }
}

}  // namespace
}  // namespace velmoria::libretro
