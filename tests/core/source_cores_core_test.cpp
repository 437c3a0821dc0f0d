// Cores built from their source archives play cartridges made here, through the
// launch: a held button reaches the game, its picture comes out, and its battery save
// is written and taken back on the next launch.
#include <gtest/gtest.h>

#include <atomic>

#include "battery.hpp"
#include "core/launch.hpp"
#include "support/source_cores.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"

using namespace velmoria;
using namespace velmoria::core;
using velmoria::rom_manager::System;
using velmoria::test_support::source_core_library;
using velmoria::test_support::source_core_missing;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// Each mask is 1 shifted by the libretro joypad id of the button: B is id 0, A is id 8.
constexpr uint16_t RETRO_B = 1u << 0;
constexpr uint16_t RETRO_A = 1u << 8;

// One game on one core; the core sits in the game's own cores folder under `installed_as`.
struct Game {
    TempDir dir{"velmoria-source-core"};
    LaunchRequest request;
    std::atomic<bool> cancel{false};
    // The core is linked in under `installed_as`, and the request asks for that same name, so a
    // test can load one library under different names. Of the request's folders only `cores` is
    // created explicitly here; the bios folder is merely named and gets no file.
    Game(const fs::path& library, const std::string& installed_as, System system, const std::string& file,
         const std::string& rom) {
        fs::create_directories(dir / "cores");
        fs::create_symlink(library, dir / "cores" / (installed_as + ".so"));
        request.game.id = "src1";
        request.game.title = "Counter Test";
        request.game.system = system;
        request.game.path = dir / "roms" / file;
        request.cores_folder = dir / "cores";
        request.bios_folder = dir / "bios";
        request.saves_folder = dir / "saves";
        request.resume_store = ResumeStore{dir.path(), dir / "states"};
        request.core_name = installed_as;
        // Bit 0 stands for player 1; the four-player test adds player 3 as bit 16. The masks given
        // to `play` use the same layout.
        request.pad_mask = 0x01;
        write_file(request.game.path, rom);
    }
    // The request and its folders outlive a launch, so calling this again on the same Game finds
    // the saves the earlier launch left behind.
    LaunchResult launch() { return launch_session(request, nullptr, cancel); }
    // Builds the save job from the running core and writes it out at once. The outcome must still
    // hold its core, since it is dereferenced here.
    Status<std::string> save(const LaunchOutcome& o) {
        return persist_save_job(build_save_job(SaveRequest{request.game, request.resume_store, o.save_name, false}, *o.core));
    }
};

std::string error_text(const LaunchResult& r) { return r.ok() ? std::string("(launched)") : launch_error_text(r.error()); }

// The snapshot is applied once, before the loop, so the same buttons stay held through all
// `frames`. Releasing them takes another call with zeros.
void play(libretro::LoadedCore& core, uint32_t connected, std::array<uint16_t, 4> buttons, int frames) {
    libretro::InputSnapshot input;
    input.connected = connected;
    for (size_t p = 0; p < 4; ++p) input.ports[p].buttons = buttons[p];
    libretro::apply_input_snapshot(core, input);
    for (int f = 0; f < frames; ++f) libretro::run_core_frame(core);
}

// Reads the game's 16-bit counter, low byte first, from memory region 0, libretro's id for save
// RAM: bytes E8 03 give 0xE8 + 0x300 = 1000. A missing or too short region gives ~0u, which no
// 16-bit count can equal.
unsigned counter(libretro::LoadedCore& core) {
    auto region = libretro::core_memory_region(core, 0);
    if (!region || region->size < 2) return ~0u;
    return region->data[0] | (region->data[1] << 8);
}

struct Rgb {
    unsigned r, g, b;
};
// Pixels lie row by row with no gap between rows, red in the lowest byte. A 256x240 frame is
// sampled at 120 * 256 + 128 = 30848. The size_t brace makes the product size_t, and `at` throws
// rather than reading outside the picture.
Rgb centre_pixel(const libretro::FrameSnapshot& frame) {
    const uint32_t p = frame.pixels.at(size_t{frame.height / 2} * frame.width + frame.width / 2);
    return {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
}
// Compares the channels with each other instead of with one exact colour, so differing palettes
// can pass. (200, 40, 30) is red; (200, 110, 30) is not, because 2 * 110 exceeds 200.
bool is_red(Rgb c) { return c.r >= 96 && c.r > 2 * c.g && c.r > 2 * c.b; }
// Green must lead both other channels by more than 32: (60, 100, 60) passes, (80, 100, 40) fails.
// No pixel can satisfy both this and is_red.
bool is_green(Rgb c) { return c.g >= 64 && c.g > c.r + 32 && c.g > c.b + 32; }

struct CounterCase {
    const char* core;
    System system;
    const char* file;
    // A function rather than the bytes, so the cartridge is built when the test body calls it, not
    // while the parameters are being registered.
    std::string (*rom)();
    uint16_t button;
    const char* save_file;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CounterCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const CounterCase& c, std::ostream* os) { *os << c.core; }

}  // namespace

class SourceCoreCounter : public ::testing::TestWithParam<CounterCase> {};

TEST_P(SourceCoreCounter, HeldButtonCountsIntoBatterySaveThatTheNextLaunchTakesBack) {
    const CounterCase& c = GetParam();
    const auto library = source_core_library(c.core);
    if (!library) GTEST_SKIP() << source_core_missing(c.core);
    Game g(*library, c.core, c.system, c.file, c.rom());
    // Declared outside the block because the second launch is compared with it after the first
    // core is gone.
    unsigned held = 0;
    {
        // The block bounds the life of the first launch's result, so the second launch below
        // starts from what was written to disk and not beside a core that is still held.
        auto r = g.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        auto& core = *r->core;
        const unsigned start = counter(core);
        ASSERT_NE(start, ~0u) << "no save RAM";
        play(core, 0x01, {c.button, 0, 0, 0}, 60);
        held = counter(core);
        // The mask keeps the difference right when the 16-bit counter wraps: from 0xFFF0 to 0x002A
        // is 0x3A, or 58 counts.
        const unsigned counted = (held - start) & 0xFFFF;
        // Sixty held frames give at most one count each. The lower bound leaves five frames for
        // the game to start reading the pad; the upper one catches counting more than once a
        // frame.
        EXPECT_GE(counted, 55u);
        EXPECT_LE(counted, 60u);
        const Rgb colour = centre_pixel(libretro::snapshot_frame(core));
        EXPECT_TRUE(is_red(colour)) << colour.r << "," << colour.g << "," << colour.b;
        play(core, 0x01, {0, 0, 0, 0}, 20);
        EXPECT_EQ(counter(core), held) << "released, the counter stays";
        auto saved = g.save(*r);
        ASSERT_TRUE(saved.ok()) << saved.error();
        // The save lands in a folder named after the game id, in a file named after the core.
        ASSERT_TRUE(fs::is_regular_file(g.dir / "saves" / "src1" / c.save_file));
    }
    auto again = g.launch();
    ASSERT_TRUE(again.ok()) << error_text(again);
    auto& core = *again->core;
    // Read before any frame has run, so the value can only come from what the launch loaded, not
    // from new counting.
    EXPECT_EQ(counter(core), held) << "the save came back";
    play(core, 0x01, {c.button, 0, 0, 0}, 30);
    EXPECT_GE((counter(core) - held) & 0xFFFF, 25u);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, SourceCoreCounter,
    ::testing::Values(
        CounterCase{"fceumm_libretro", System::Nes, "counter.nes", test_support::nes_counter_rom, RETRO_A, "fceumm.srm"},
        CounterCase{"gearsystem_libretro", System::Sms, "counter.sms", test_support::sms_counter_rom, RETRO_B,
                    "gearsystem.srm"}),
    [](const ::testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.core); });

// bsnes shows the frontend no memory: it reads and writes "<save folder>/<game>.srm"
// itself, at load and at unload, in the save folder the launch gives it.
TEST(SourceCores, BsnesKeepsItsOwnSaveInTheSavesFolder) {
    const auto library = source_core_library("bsnes_libretro");
    if (!library) GTEST_SKIP() << source_core_missing("bsnes_libretro");
    Game g(*library, "bsnes_libretro", System::Snes, "counter.sfc", test_support::snes_counter_rom());
    const fs::path srm = g.dir / "saves" / "counter.srm";
    // Reads the file afresh on each call. The casts to unsigned char matter where char is signed:
    // 0xE8 would otherwise widen to a negative number and spoil the upper bits of the result.
    auto file_counter = [&] {
        const std::string bytes = test_support::read_file(srm);
        return bytes.size() < 2 ? ~0u : static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
    };
    // Seeding the file with 1000 proves that the core loads it: a game that ignored it would count
    // from elsewhere and miss the range checked below.
    std::string before(2048, '\0');
    before[0] = '\xE8';  // 1000
    before[1] = '\x03';
    write_file(srm, before);
    {
        auto r = g.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        auto& core = *r->core;
        // With no region to read, `counter` would only return ~0u here, so this test takes its
        // counts from the file instead.
        EXPECT_FALSE(libretro::core_memory_region(core, 0));
        play(core, 0x01, {RETRO_A, 0, 0, 0}, 60);
        play(core, 0x01, {0, 0, 0, 0}, 20);
        const Rgb colour = centre_pixel(libretro::snapshot_frame(core));
        EXPECT_TRUE(is_red(colour)) << colour.r << "," << colour.g << "," << colour.b;
        // This runs while the core is still loaded, before it writes its own file at unload. The
        // file must therefore still hold the seeded bytes.
        auto saved = g.save(*r);
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(test_support::read_file(srm), before) << "the program leaves the core's file alone";
    }
    // Has to come after the block, whose end unloads the core and makes it write. The seeded 1000
    // plus 55 to 60 counted frames gives 1055 to 1060.
    const unsigned first = file_counter();
    EXPECT_GE(first, 1055u);
    EXPECT_LE(first, 1060u);
    {
        auto r = g.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        play(*r->core, 0x01, {RETRO_A, 0, 0, 0}, 30);
    }
    EXPECT_GE(file_counter(), first + 25);
}

// The Fceumm profile sets player 3's port to the gamepad subclass when player 3 has a
// pad, which turns on the core's four-player adapter: the game then reads player 3's
// buttons and the adapter's signature after player 1's eight bits. Loaded under another
// name the same library gets no port calls, and the game reads no adapter.
TEST(SourceCores, FceummPortCallsConnectPlayerThreeThroughTheFourPlayerAdapter) {
    const auto library = source_core_library("fceumm_libretro");
    if (!library) GTEST_SKIP() << source_core_missing("fceumm_libretro");
    struct Case {
        const char* installed_as;
        // The two expected bytes are what the game stores after its two counter bytes. With the
        // adapter, player 3 holding only B gives 0x02; without it both read 0xFF.
        uint8_t player3;
        uint8_t signature;
    };
    for (const Case& c : {Case{"fceumm_libretro", 0x02, 0x08}, Case{"plain_nes_libretro", 0xFF, 0xFF}}) {
        SCOPED_TRACE(c.installed_as);
        // Each case gets a Game with its own temporary folder, so no save from the first case
        // reaches the second.
        Game g(*library, c.installed_as, System::Nes, "four.nes", test_support::nes_counter_rom());
        g.request.pad_mask = 0x00010001;  // players 1 and 3
        auto r = g.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        auto& core = *r->core;
        play(core, 0x00010001, {RETRO_A, 0, RETRO_B, 0}, 10);  // player 3 holds B (NES bit 1)
        auto region = libretro::core_memory_region(core, 0);
        ASSERT_TRUE(region);
        EXPECT_EQ(region->data[2], c.player3);
        EXPECT_EQ(region->data[3], c.signature);
        EXPECT_GE(counter(core), 1u) << "player 1 is read either way";
    }
}

// The 2600 keeps nothing: the fire button turns the picture from red to green.
TEST(SourceCores, Stella2600FireButtonChangesThePicture) {
    const auto library = source_core_library("stella2023_libretro");
    if (!library) GTEST_SKIP() << source_core_missing("stella2023_libretro");
    Game g(*library, "stella2023_libretro", System::Atari2600, "colour.a26", test_support::atari2600_rom());
    auto r = g.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    auto& core = *r->core;
    // Runs some frames with nothing held first, so the red picture is on screen before the button
    // is tried.
    play(core, 0x01, {0, 0, 0, 0}, 10);
    Rgb colour = centre_pixel(libretro::snapshot_frame(core));
    EXPECT_TRUE(is_red(colour)) << colour.r << "," << colour.g << "," << colour.b;
    play(core, 0x01, {RETRO_B, 0, 0, 0}, 10);
    colour = centre_pixel(libretro::snapshot_frame(core));
    EXPECT_TRUE(is_green(colour)) << colour.r << "," << colour.g << "," << colour.b;
    play(core, 0x01, {0, 0, 0, 0}, 10);
    colour = centre_pixel(libretro::snapshot_frame(core));
    EXPECT_TRUE(is_red(colour)) << colour.r << "," << colour.g << "," << colour.b;
}

namespace {

struct NoBiosCase {
    const char* core;
    System system;
    const char* file;
    std::string rom;
    double row;  // where the picture is sampled, as a share of its height
};

void draws_red_without_bios(const fs::path& library, const NoBiosCase& c) {
    Game g(library, c.core, c.system, c.file, c.rom);
    // Written for both systems, though only the PlayStation cue sheet refers to it; it must lie
    // beside the cue under this exact name.
    write_file(g.dir / "roms" / "disc.bin", test_support::playstation_disc());
    auto r = g.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    // is_empty throws for a path that does not exist, so this also needs the launch to have left a
    // bios folder in place.
    EXPECT_TRUE(fs::is_empty(g.request.bios_folder));
    play(*r->core, 0x01, {0, 0, 0, 0}, 30);
    const auto frame = libretro::snapshot_frame(*r->core);
    ASSERT_GT(frame.width, 0u);
    // The row is scaled as a double and cut to a whole line before it is multiplied by the width;
    // otherwise the sample could land in the wrong column.
    const uint32_t p = frame.pixels.at(size_t(frame.height * c.row) * frame.width + frame.width / 2);
    const Rgb colour{p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
    EXPECT_TRUE(is_red(colour)) << colour.r << "," << colour.g << "," << colour.b << " in " << frame.width << "x"
                                << frame.height;
}

}  // namespace

// PlayStation and DS games of our own run without any BIOS file: pcsx_rearmed boots the
// disc with its own BIOS code, melonDS with its free BIOS, and both draw the red screen.
TEST(SourceCores, PlayStationDiscDrawsWithoutBiosFiles) {
    const auto library = source_core_library("pcsx_rearmed_libretro");
    if (!library) GTEST_SKIP() << source_core_missing("pcsx_rearmed_libretro");
    draws_red_without_bios(*library, {"pcsx_rearmed_libretro", System::PlayStation, "disc.cue",
                                      test_support::playstation_cue("disc.bin"), 0.5});
}

TEST(SourceCores, NintendoDsCartridgeDrawsWithoutBiosFiles) {
    const auto library = source_core_library("melonds_libretro");
    if (!library) GTEST_SKIP() << source_core_missing("melonds_libretro");
    draws_red_without_bios(*library, {"melonds_libretro", System::NintendoDs, "red.nds", test_support::nds_rom(), 0.25});
}
