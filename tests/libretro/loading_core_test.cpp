// Loading, driving and tearing down our probe cores.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "libretro/probe_session.hpp"

namespace velmoria::libretro {
namespace {

using test::install_core;
using test::read_trace;
using test_support::ScopedEnv;
using test_support::TempDir;

// Members are built in declaration order: `cores`, `trace` and `game` derive from `dir`, and
// `trace_env` takes its pointer from `trace`, so none may move above what it uses. GoogleTest
// builds a new fixture for each test, which gives each one its own folder and trace file.
struct Probe : ::testing::Test {
    TempDir dir{"velmoria-libretro"};
    fs::path cores = dir / "cores";
    fs::path trace = dir / "trace.txt";
    fs::path game = dir / "game.bin";
    ScopedEnv trace_env{"PROBE_TRACE", trace.c_str()};

    // These 1000 bytes are the `size=1000` that the load lines in the trace are compared with.
    void SetUp() override { test_support::write_file(game, std::string(1000, '\x11')); }
    std::vector<std::string> lines() { return read_trace(trace); }
    // Reads the trace file again on each call, so it sees what the core has written up to now. The
    // whole line must match, not a part of it.
    bool traced(const std::string& line) {
        auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // Gives `l.size()` when the line is absent, so callers check the index with ASSERT_LT before
    // they use it.
    size_t index_of(const std::vector<std::string>& l, const std::string& line) {
        return static_cast<size_t>(std::find(l.begin(), l.end(), line) - l.begin());
    }
};

TEST_F(Probe, CandidateNamesInOrder) {
    // The core is installed as `libfoo.so` and asked for as `foo`; with no `foo.so` in the folder,
    // the search goes on to this later candidate.
    install_core("probe_libretro.so", cores, "libfoo.so");
    auto core = open_core_library("foo", cores);
    ASSERT_TRUE(core) << core_error_text(core.error());
    EXPECT_EQ(core.value()->library_path, cores / "libfoo.so");
    EXPECT_EQ(core.value()->library_name, "Probe");
    // The last three bytes are U+FFFD in UTF-8, the replacement character that stands for bytes
    // that could not be decoded.
    EXPECT_EQ(core.value()->library_version, "1.0 \xEF\xBF\xBD");

    // A folder named like the first candidate is taken, and fails to load.
    fs::create_directories(cores / "foo.so");
    // `libfoo.so` is still there and would load, so this failure shows that the search stops at
    // the first name that exists.
    auto folder = open_core_library("foo", cores);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, CoreErrorKind::LoadFailed);
    const std::string text = core_error_text(folder.error());
    // Only the start is compared, because the rest is the dynamic loader's own text and differs
    // between systems.
    EXPECT_TRUE(text.starts_with("failed to load core `" + (cores / "foo.so").string() + "`: dlopen failed: "))
        << text;

    auto missing = open_core_library("bar", cores);
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_text(missing.error()), "core not found for `bar` — looked in " + cores.string());
}

TEST_F(Probe, MissingSymbolsInTheFixedOrderAndTheLibraryIsFreed) {
    install_core("probe_no_run_libretro.so", cores, "norun_libretro.so");
    install_core("probe_no_deinit_run_libretro.so", cores, "nodeinit_libretro.so");
    // The missing symbol is found before the core is called at all: the trace has `unloaded`, but
    // no `retro_api_version`.
    auto no_run = open_core_library("norun", cores);
    ASSERT_FALSE(no_run);
    EXPECT_EQ(core_error_text(no_run.error()),
              "core `" + (cores / "norun_libretro.so").string() + "` is missing symbol `retro_run`");
    EXPECT_TRUE(traced("unloaded"));
    EXPECT_FALSE(traced("retro_api_version"));
    // Only one symbol is reported for a library, the first one missing in the fixed order; here
    // that is `retro_deinit`.
    auto both = open_core_library("nodeinit", cores);
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().detail, "retro_deinit");
}

TEST_F(Probe, ApiVersionTwoIsRefused) {
    install_core("probe_api2_libretro.so", cores, "v2_libretro.so");
    auto core = open_core_library("v2", cores);
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error().kind, CoreErrorKind::ApiVersion);
    EXPECT_EQ(core_error_text(core.error()),
              "core `" + (cores / "v2_libretro.so").string() + "` returned libretro API version 2, expected 1");
    // The full trace shows that a wrong version ends the opening at once: `retro_get_system_info`,
    // which follows in a normal opening, is not called.
    EXPECT_EQ(lines(), (std::vector<std::string>{"retro_api_version", "unloaded"}));
}

TEST_F(Probe, YabauseNeedsItsPortEntryPoint) {
    // The file name decides here: under the yabause name the missing port entry point is an error,
    // and the same file loads under another name below.
    install_core("probe_no_ports_libretro.so", cores, "yabause_libretro.so");
    auto refused = open_core_library("yabause_libretro", cores);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CoreErrorKind::LoadFailed);
    EXPECT_NE(core_error_text(refused.error()).find(": dlsym failed: "), std::string::npos);

    // The same exports under another name load fine.
    install_core("probe_no_ports_libretro.so", cores, "other_libretro.so");
    EXPECT_TRUE(open_core_library("other_libretro", cores));

    install_core("probe_libretro.so", cores, "yabause_libretro.so");
    // Drops the lines of the two openings above, so that the index found below belongs to this
    // core.
    fs::remove(trace);
    auto core = open_core_library("yabause_libretro", cores);
    ASSERT_TRUE(core);
    register_callbacks_and_init(*core.value());
    auto l = lines();
    const size_t init = index_of(l, "retro_init");
    // If `retro_init` is absent, `init` equals `l.size()` and this stops the test before `l[init +
    // 1]` reads past the end.
    ASSERT_LT(init + 1, l.size());
    EXPECT_EQ(l[init + 1], "retro_set_controller_port_device 0 1");
    EXPECT_EQ(core.value()->controller_profile, ControllerProfile::Yabause);
}

TEST_F(Probe, SessionOnItsOwnThreadWithOptionsAndTeardownOrder) {
    install_core("probe_libretro.so", cores, "pcsx_rearmed_libretro.so");
    // Written by the session thread and read after `join()`, which orders the two accesses, so a
    // plain variable is enough.
    long owner = 0;
    // The session is local to this lambda, so it is also torn down on this thread, before `join()`
    // returns. A failed ASSERT in here leaves only the lambda; the checks after the join still
    // run.
    std::thread([&] {
        owner = test::this_thread_id();
        test::SessionOptions opts;
        opts.forced_options = {{"probe_forced", "x"}};
        // Each port has one byte in the mask: bits 0, 8 and 16 connect ports 0, 1 and 2, and the
        // zero top byte leaves port 3 empty.
        opts.pad_mask = 0x00010101;  // three pads
        auto core = test::start_session("pcsx_rearmed_libretro", cores, game, opts);
        ASSERT_TRUE(core) << core_error_text(core.error());
        LoadedCore& c = *core.value();
        EXPECT_EQ(c.options.at("probe_forced").view(), "x");
        // This option and the multitap one below are not in `forced_options`; their values are in
        // place without the test asking for them.
        EXPECT_EQ(c.options.at("probe_speed").view(), "fast");
        EXPECT_EQ(c.options.at("pcsx_rearmed_multitap").view(), "port 1");
        EXPECT_EQ(*c.game_path, game.string());
        ASSERT_TRUE(c.game_data);
        EXPECT_EQ(c.game_data->size(), 1000u);
        InputSnapshot pressed;
        pressed.connected = 0x00010101;
        pressed.ports[0].buttons = 1;
        apply_input_snapshot(c, pressed);
        run_core_frame(c);
        EXPECT_EQ(c.frame_counter, 1u);
        EXPECT_EQ(c.audio.shared->samples.get().size(), 0u);  // audio not configured: dropped
    }).join();

    std::vector<long> tids;
    // Read after the join, so the lines of the teardown are included and their thread ids are
    // checked too.
    auto l = read_trace(trace, &tids);
    for (long tid : tids) EXPECT_EQ(tid, owner);
    EXPECT_TRUE(std::find(l.begin(), l.end(), "input b=1") != l.end());
    EXPECT_TRUE(std::find(l.begin(), l.end(), "var probe_speed=fast") != l.end());
    EXPECT_TRUE(std::find(l.begin(), l.end(), "retro_load_game path=" + game.string() + " size=1000 data=yes") !=
                l.end());
    // Every port once after the load: players 1 to 3 joypads, player 4 none.
    const size_t load = index_of(l, "retro_load_game path=" + game.string() + " size=1000 data=yes");
    // The range below ends before `load + 5`, so `load + 4` must be a valid index. This also fails
    // when the load line is missing, since `load` is then `l.size()`.
    ASSERT_LT(load + 4, l.size());
    EXPECT_EQ(std::vector<std::string>(l.begin() + load + 1, l.begin() + load + 5),
              (std::vector<std::string>{"retro_set_controller_port_device 0 1", "retro_set_controller_port_device 1 1",
                                        "retro_set_controller_port_device 2 1",
                                        "retro_set_controller_port_device 3 0"}));
    // Going back three lines is possible because the check above has already shown at least five.
    // The order matters: the game is unloaded first, then the core is deinitialised, then the
    // library is closed.
    EXPECT_EQ(std::vector<std::string>(l.end() - 3, l.end()),
              (std::vector<std::string>{"retro_unload_game", "retro_deinit", "unloaded"}));
}

TEST_F(Probe, TeardownBeforeTheGameAndBeforeInit) {
    install_core("probe_libretro.so", cores, "probe_libretro.so");
    {
        auto core = open_core_library("probe", cores);
        ASSERT_TRUE(core);
        register_callbacks_and_init(*core.value());
        // The caller sets this flag once init has returned, as start_session does. Teardown then
        // includes `retro_deinit`, which the second half of this test shows to be absent without
        // it.
        core.value()->initialised = true;
        // No game: no memory, and the core is not asked.
        fs::remove(trace);
        EXPECT_FALSE(core_memory_region(*core.value(), RETRO_MEMORY_SAVE_RAM));
        // With the trace file removed, read_trace returns no lines unless the core has been called
        // since and written the file anew.
        EXPECT_TRUE(lines().empty());
    }
    // No `retro_unload_game` here, because no game was loaded.
    EXPECT_EQ(lines(), (std::vector<std::string>{"retro_deinit", "unloaded"}));
    fs::remove(trace);
    { ASSERT_TRUE(open_core_library("probe", cores)); }
    // The opened core above is a temporary that is destroyed within its own block. It was never
    // initialised, so the library is closed without `retro_deinit`.
    EXPECT_EQ(lines(), (std::vector<std::string>{"retro_api_version", "retro_get_system_info", "unloaded"}));
}

TEST_F(Probe, GameFileCases) {
    install_core("probe_libretro.so", cores, "probe_libretro.so");
    auto core = open_core_library("probe", cores);
    ASSERT_TRUE(core);
    LoadedCore& c = *core.value();
    register_callbacks_and_init(c);
    c.initialised = true;
    // One core serves all the cases below: a failed load must leave it fit for the next attempt,
    // up to the one that succeeds.
    auto missing = load_game_into_core(c, dir / "absent.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(core_error_text(missing.error()), "failed to load ROM `" + (dir / "absent.bin").string() +
                                                    "`: file does not exist");
    // A NUL byte is refused before the system sees the shorter path.
    const fs::path with_nul = (dir / "absent.bin").native() + '\0' + "/x.bin";
    auto nul = load_game_into_core(c, with_nul);
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().detail, "path contains interior NUL byte");
    // Larger than the machine's memory (sparse): an error, not an attempt to read it.
    const fs::path huge = dir / "huge.bin";
    test_support::write_file(huge, "");
    // The larger of 1 TiB and twice the physical memory. With 16 GiB of memory 1 TiB wins; with
    // 768 GiB the size becomes 1.5 TiB.
    const off_t huge_size = std::max<off_t>(off_t{1} << 40, 2 * static_cast<off_t>(::sysconf(_SC_PHYS_PAGES)) *
                                                                   ::sysconf(_SC_PAGESIZE));
    // The file system may not allow a file of this size; the case is then skipped rather than
    // failed.
    if (::truncate(huge.c_str(), huge_size) == 0) {
        auto too_large = load_game_into_core(c, huge);
        ASSERT_FALSE(too_large);
        EXPECT_EQ(too_large.error().detail, "the file is too large to read into memory");
    }
    {
        // The variable lives only in this block, so the load further down is no longer refused.
        ScopedEnv refuse("PROBE_REFUSE_GAME", "1");
        auto refused = load_game_into_core(c, game);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().detail.starts_with("retro_load_game returned false (no OpenGL context"));
    }
    // None of the four failures above may have set the flag, since core_memory_region and the
    // teardown depend on whether a game is loaded.
    EXPECT_FALSE(c.game_loaded);
    ASSERT_TRUE(load_game_into_core(c, game));
    EXPECT_TRUE(c.game_loaded);
    // The same request gave nothing without a game in the test before; now it gives the core's
    // 8192 bytes.
    auto region = core_memory_region(c, RETRO_MEMORY_SAVE_RAM);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->size, 8192u);
    EXPECT_EQ(region->data[0], 0x5A);
    // A region the core does not offer is empty even with a game loaded.
    EXPECT_FALSE(core_memory_region(c, RETRO_MEMORY_RTC));
}

TEST_F(Probe, NeedFullpathPassesThePathOnly) {
    ScopedEnv full("PROBE_NEED_FULLPATH", "1");
    install_core("probe_libretro.so", cores, "probe_libretro.so");
    auto core = test::start_session("probe", cores, game);
    ASSERT_TRUE(core);
    // The session keeps no copy of the file for such a core. The trace still shows the size of
    // 1000, with `data=no`.
    EXPECT_FALSE(core.value()->game_data);
    EXPECT_TRUE(traced("retro_load_game path=" + game.string() + " size=1000 data=no"));
}

// One row of the save state table: which core to install, an optional variable that changes its
// behaviour, and the expected outcome of each step.
struct StateCase {
    const char* core;
    const char* env_name;
    const char* env_value;
    // No value means that the step must succeed; otherwise it is the kind of error expected. The
    // same holds for `restore`.
    std::optional<CoreErrorKind> serialize;
    std::optional<CoreErrorKind> restore;
};

TEST_F(Probe, SaveStatesAndTheirRefusals) {
    const StateCase cases[] = {
        {"probe_libretro.so", nullptr, nullptr, std::nullopt, std::nullopt},
        {"probe_libretro.so", "PROBE_STATE_SIZE", "0", CoreErrorKind::SerializeFailed, std::nullopt},
        {"probe_libretro.so", "PROBE_SERIALIZE_FAIL", "1", CoreErrorKind::SerializeFailed, std::nullopt},
        // Writing past the announced size touches the guard behind the buffer.
        {"probe_libretro.so", "PROBE_SERIALIZE_OVERRUN", "64", CoreErrorKind::SerializeFailed, std::nullopt},
        {"probe_libretro.so", "PROBE_SERIALIZE_OVERRUN", "1", CoreErrorKind::SerializeFailed, std::nullopt},
        {"probe_libretro.so", "PROBE_UNSERIALIZE_FAIL", "1", std::nullopt, CoreErrorKind::RestoreFailed},
        {"probe_no_serialize_libretro.so", nullptr, nullptr, CoreErrorKind::StatesUnsupported, std::nullopt},
        {"probe_no_unserialize_libretro.so", nullptr, nullptr, std::nullopt, CoreErrorKind::StatesUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.core) + " " + (c.env_name ? c.env_name : ""));
        // Rows without a variable still need some name here; the null value leaves it unset.
        ScopedEnv env(c.env_name ? c.env_name : "PROBE_UNUSED", c.env_value);
        // Each row installs its core over the last one. The previous session ended with its loop
        // iteration, so the file is not replaced while that session holds it.
        install_core(c.core, cores, "mednafen_pce_fast_libretro.so");
        auto core = test::start_session("mednafen_pce_fast_libretro", cores, game);
        ASSERT_TRUE(core);
        LoadedCore& lc = *core.value();
        run_core_frame(lc);
        auto state = serialize_state(lc);
        if (c.serialize) {
            ASSERT_FALSE(state);
            EXPECT_EQ(state.error().kind, *c.serialize);
        } else {
            ASSERT_TRUE(state);
            EXPECT_EQ(state->size(), 16u);
        }
        // An empty state is refused first, whatever the core can do.
        auto empty = restore_state(lc, {});
        ASSERT_FALSE(empty);
        // The row without `retro_unserialize` shows the order: it gets RestoreFailed here, and
        // StatesUnsupported only for the 16 bytes below.
        EXPECT_EQ(empty.error().kind, CoreErrorKind::RestoreFailed);
        // Starting the session already sent the ports once. Without this the line looked for below
        // could be that earlier one.
        fs::remove(trace);
        auto restored = restore_state(lc, std::vector<uint8_t>(16, 1));
        if (c.restore) {
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error().kind, *c.restore);
        } else {
            ASSERT_TRUE(restored);
            // The port plan is sent again after a restore.
            EXPECT_TRUE(traced("retro_set_controller_port_device 0 1"));
        }
        EXPECT_TRUE(lc.initialised);  // still usable
    }
}

TEST_F(Probe, SaveStatesThroughThePerformanceInterface) {
    // A core that times its saves with the frontend's counters and never checks for them.
    ScopedEnv perf("PROBE_PERF", "1");
    install_core("probe_libretro.so", cores, "flycast_libretro.so");
    auto core = test::start_session("flycast_libretro", cores, game);
    ASSERT_TRUE(core);
    LoadedCore& lc = *core.value();
    run_core_frame(lc);
    auto state = serialize_state(lc);
    ASSERT_TRUE(state) << core_error_text(state.error());
    ASSERT_TRUE(restore_state(lc, *state));
    // The core writes these figures itself. `calls` goes from 1 here to 2 in the next line, so the
    // save and the restore count on the same counter, which must outlast a single call into the
    // core.
    EXPECT_TRUE(traced("retro_serialize: perf usec>0=1 ticks>0=1 sse2=1 registered=1 calls=1 total>=0=1"));
    EXPECT_TRUE(traced("retro_unserialize: perf usec>0=1 ticks>0=1 sse2=1 registered=1 calls=2 total>=0=1"));
}

TEST_F(Probe, SingleSamplesFeedTheBatchPath) {
    ScopedEnv single("PROBE_SINGLE_SAMPLE", "1");
    install_core("probe_libretro.so", cores, "probe_libretro.so");
    auto core = test::start_session("probe", cores, game);
    ASSERT_TRUE(core);
    LoadedCore& c = *core.value();
    // Must come before the frame: with audio not configured, samples are dropped, as the session
    // test above shows. 1000 leaves ample room for the six values.
    c.audio.shared->max_samples.store(1000);
    run_core_frame(c);
    // Three calls with one left and one right value each, stored in turn: 100 and -100 are the
    // first pair.
    EXPECT_EQ(c.audio.shared->samples.get(), (std::vector<int16_t>{100, -100, 200, -200, 300, -300}));
    c.mute_output = true;
    run_core_frame(c);
    // The muted frame adds nothing: six values remain instead of twelve, and the frame counter
    // below stays at 1 as well.
    EXPECT_EQ(c.audio.shared->samples.get().size(), 6u);
    EXPECT_EQ(c.frame_counter, 1u);
}

}  // namespace
}  // namespace velmoria::libretro
