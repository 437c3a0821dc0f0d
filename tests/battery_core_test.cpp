// Battery saves with the real Game Boy and Game Boy Advance cores.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <sstream>

#include "battery.hpp"
#include "core/launch.hpp"
#include "common/log.hpp"
#include "support/temp_dir.hpp"
#include "fixtures/test_roms.hpp"

using namespace velmoria;
using namespace velmoria::core;
using velmoria::test_support::game_boy_rom;
using velmoria::test_support::read_file;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// A cartridge whose first instructions write one byte of cartridge SRAM, then loop.
std::string game_boy_advance_rom() {
    std::string rom(0x400, '\0');
    auto word = [&](size_t at, uint32_t v) {
        // Lowest byte first, as the processor reads it: 0xEA00002E is stored as 2E 00 00 EA.
        for (int b = 0; b < 4; ++b) rom[at + b] = static_cast<char>(v >> (8 * b));
    };
    // Jumps over the header. The offset counts words from two instructions ahead: 8 + 0x2E × 4 =
    // 0xC0.
    word(0x00, 0xEA00002E);  // b 0xC0
    const char title[] = "VELMORIATEST";
    // Leaves out the terminating zero, so exactly 12 bytes are written.
    std::memcpy(&rom[0xA0], title, sizeof title - 1);
    rom[0xB2] = '\x96';
    uint8_t check = 0;
    // The header checksum covers 0xA0 to 0xBC and wraps at 8 bits, so the title and the byte at
    // 0xB2 must be in place before this loop.
    for (int i = 0xA0; i <= 0xBC; ++i) check = static_cast<uint8_t>(check - static_cast<uint8_t>(rom[i]));
    rom[0xBD] = static_cast<char>(check - 0x19);
    word(0xC0, 0xE3A0040E);  // mov r0, #0x0E000000
    word(0xC4, 0xE3A01042);  // mov r1, #0x42
    word(0xC8, 0xE5C01000);  // strb r1, [r0]
    word(0xCC, 0xEAFFFFFE);  // b .
    return rom;
}

// Collects the battery logger's warnings while it lives. Member order matters: sink is built from
// text, and old from log.
struct Captured {
    std::ostringstream text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
    std::shared_ptr<spdlog::logger> log = logger("velmoria::battery");
    spdlog::level::level_enum old = log->level();
    Captured() {
        log->sinks().push_back(sink);
        log->set_level(spdlog::level::warn);
    }
    // Runs before the members go, so the logger never keeps a sink whose text is gone. It removes
    // the last sink, so nothing else may add one in the meantime without taking it off again.
    ~Captured() {
        log->sinks().pop_back();
        log->set_level(old);
    }
};

// A launch request whose game, saves and states all lie in one temporary folder. Files can be put
// there before launch() to play the part of earlier saves.
struct Game {
    TempDir dir;
    LaunchRequest request;
    std::atomic<bool> cancel{false};
    Game(const std::string& core, const std::string& file, const std::string& rom) {
        request.game.id = "g1";
        request.game.title = "Battery Test";
        request.game.path = dir / "roms" / file;
        request.cores_folder = VELMORIA_DEBIAN_CORE_DIR;
        request.bios_folder = dir / "bios";
        request.saves_folder = dir / "saves";
        request.resume_store = ResumeStore{dir.path(), dir / "states"};
        request.core_name = core;
        write_file(request.game.path, rom);
    }
    LaunchResult launch() { return launch_session(request, nullptr, cancel); }
    fs::path save(const char* name) const { return dir / "saves" / "g1" / name; }
    // Uses the save name the launch returned. With state set, the job also carries a resume point.
    SaveRequest save_request(const LaunchOutcome& o, bool state) const {
        return SaveRequest{request.game, request.resume_store, o.save_name, state};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // A game that never saved has no folder. The error code turns that into an empty list
        // instead of an exception.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "saves" / "g1", ec)) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Asks for the error only when there is one, so it can be used in any assertion message.
std::string error_text(const LaunchResult& r) { return r.ok() ? std::string("(launched)") : launch_error_text(r.error()); }

}  // namespace

TEST(BatteryGambatte, LongerSaveIsTakenInPartAndKeptBeforeTheFirstChangedWrite) {
    Game g("gambatte_libretro", "battery.gb", game_boy_rom(0x03, 0x02));
    std::string srm(32768, '\x5C');
    // A first byte unlike the rest shows that the file was loaded from its start.
    srm[0] = '\x01';
    write_file(g.save("gambatte.srm"), srm);
    // Must exist before the launch, since the warning is logged while the save is loaded.
    Captured log;
    auto r = g.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    EXPECT_NE(log.text.str().find(g.save("gambatte.srm").string() + ": the core took 8192 of 32768 bytes"), std::string::npos)
        << log.text.str();
    auto& core = *r->core;
    // The core has room for only 8192 bytes, so writing its memory back would lose the other
    // 24576. The flag asks for the old file to be moved aside first.
    ASSERT_TRUE(core.save_slots[0].backup_pending);
    auto region = libretro::core_memory_region(core, 0);
    ASSERT_TRUE(region);
    ASSERT_EQ(region->size, 8192u);
    EXPECT_EQ(region->data[0], 0x01);

    // Unchanged: nothing is written, however often.
    for (int i = 0; i < 3; ++i) {
        for (int f = 0; f < 5; ++f) libretro::run_core_frame(core);
        SaveJob job = build_save_job(g.save_request(*r, false), core);
        // The job compares save memory with what was loaded, not with the longer file, so the
        // difference in length alone causes no write.
        EXPECT_TRUE(job.files.empty());
        ASSERT_TRUE(persist_save_job(job).ok());
    }
    EXPECT_EQ(read_file(g.save("gambatte.srm")), srm);

    // The region points into the core's live memory, so this change is what the next job sees.
    region->data[1] = 0x77;  // the game writes its save memory
    SaveJob job = build_save_job(g.save_request(*r, false), core);
    ASSERT_EQ(job.files.size(), 1u);
    ASSERT_TRUE(persist_save_job(job).ok());
    const auto names = g.names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "gambatte.srm");
    EXPECT_TRUE(names[1].starts_with("gambatte.srm.old-")) << names[1];
    // The backup is the whole user file, including the part the core never took.
    EXPECT_EQ(read_file(g.save(names[1].c_str())), srm);
    const std::string written = read_file(g.save("gambatte.srm"));
    ASSERT_EQ(written.size(), 8192u);
    EXPECT_EQ(written[0], '\x01');
    EXPECT_EQ(written[1], '\x77');
    EXPECT_EQ(written[2], '\x5C');
}

// A missing save file isn't a reason to write one: memory still as it was at launch gives an empty
// job and no save folder.
TEST(BatteryGambatte, NewGameWritesNothingUntilItsMemoryChanges) {
    Game g("gambatte_libretro", "battery.gb", game_boy_rom(0x03, 0x02));
    auto r = g.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    auto& core = *r->core;
    for (int f = 0; f < 10; ++f) libretro::run_core_frame(core);
    EXPECT_TRUE(build_save_job(g.save_request(*r, false), core).files.empty());
    EXPECT_TRUE(g.names().empty());
}

TEST(BatteryGambatte, FailingSaveRamWriteStillWritesClockAndResumePoint) {
    Game g("gambatte_libretro", "clock.gb", game_boy_rom(0x10, 0x02));  // MBC3 with timer
    auto r = g.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    auto& core = *r->core;
    ASSERT_TRUE(libretro::core_memory_region(core, 1)) << "the core has clock memory";
    libretro::core_memory_region(core, 0)->data[0] = 0x42;
    // A folder with something in it can't be replaced by a file, so writing the save RAM fails.
    // It's made after the launch so that loading isn't affected.
    write_file(g.save("gambatte.srm") / "occupied", "");
    SaveJob job = build_save_job(g.save_request(*r, true), core);
    ASSERT_EQ(job.files.size(), 2u) << "changed save RAM and a clock with no file yet";
    ASSERT_TRUE(job.state.has_value());
    auto result = persist_save_job(job);
    // One failure makes the whole result an error, yet the clock and the resume point below must
    // still reach the disk.
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("Could not save Battery Test: ")) << result.error();
    EXPECT_TRUE(fs::is_regular_file(g.save("gambatte.rtc")));
    EXPECT_TRUE(fs::is_regular_file(g.dir / "states" / "g1" / "gambatte.resume"));

    // The resume point brings the game back with four warm-up frames.
    r->core.reset();
    // Clears the blocked path so the next launch finds no save file there.
    fs::remove_all(g.save("gambatte.srm"));
    g.request.resume = true;
    auto again = g.launch();
    ASSERT_TRUE(again.ok()) << error_text(again);
    EXPECT_TRUE(again->resumed);
    EXPECT_TRUE(again->status.ends_with(" · resumed"));
}

TEST(BatteryMgba, SaveComesOutRightWhenTheRegionShrinksAfterLoad) {
    {
        Game g("mgba_libretro", "battery.gba", game_boy_advance_rom());
        auto r = g.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        auto& core = *r->core;
        ASSERT_TRUE(core.save_slots[0].last_written.has_value());
        // At load the core offers 128 KiB, as it doesn't yet know the cartridge's save type. The
        // ROM's write to SRAM settles it, and the region is 32 KiB from then on.
        EXPECT_EQ(core.save_slots[0].last_written->size(), 131072u);
        for (int f = 0; f < 10; ++f) libretro::run_core_frame(core);
        auto region = libretro::core_memory_region(core, 0);
        ASSERT_TRUE(region);
        EXPECT_EQ(region->size, 32768u);
        // The job must take the region's present size. Using the size from load would read past
        // the 32 KiB or write a file four times too long.
        ASSERT_TRUE(persist_save_job(build_save_job(g.save_request(*r, false), core)).ok());
        const std::string written = read_file(g.save("mgba.srm"));
        ASSERT_EQ(written.size(), 32768u);
        // The byte the ROM itself stored, so the core really ran its code.
        EXPECT_EQ(written[0], '\x42');
        EXPECT_EQ(g.names(), std::vector<std::string>{"mgba.srm"});
    }
    {
        // A 32 KiB save from before fits the larger region at load and comes back whole.
        Game g("mgba_libretro", "battery.gba", game_boy_advance_rom());
        std::string srm(32768, '\x11');
        write_file(g.save("mgba.srm"), srm);
        auto r = g.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        auto& core = *r->core;
        // All 32768 bytes fit into the 131072 offered, so nothing would be lost and no backup is
        // due.
        EXPECT_FALSE(core.save_slots[0].backup_pending);
        for (int f = 0; f < 10; ++f) libretro::run_core_frame(core);
        ASSERT_TRUE(persist_save_job(build_save_job(g.save_request(*r, false), core)).ok());
        const std::string written = read_file(g.save("mgba.srm"));
        ASSERT_EQ(written.size(), 32768u);
        EXPECT_EQ(written[0], '\x42');
        // Only the first byte was changed by the game, and the rest of the old save must survive
        // the change of size.
        EXPECT_EQ(written.substr(1), srm.substr(1));
        EXPECT_EQ(g.names(), std::vector<std::string>{"mgba.srm"});
    }
}
