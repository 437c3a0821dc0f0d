/*
 * Runs launch_session() against a probe core whose settings and counters the tests reach directly,
 * and checks the result, the core's teardown and the files left on disk. A Session builds a
 * temporary data folder, resets the probe and fills in a request. A test then changes settings or
 * files, launches, and compares. Cancelling goes through a global flag that a hook raises when the
 * probe reports a chosen event. Flag, hook and probe state are shared by the whole process, so a
 * test arranges them after building its Session.
 */
#include "core/launch.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "battery.hpp"
#include "fixtures/cores/launch_probe.hpp"
#include "libretro/hw_render.hpp"
#include "paths.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::core;
using velmoria::test_support::read_file;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// Library name without ".so". The save files drop the "_libretro" ending as well, which gives
// launch_probe.srm and launch_probe.resume.
const char* const PROBE = "launch_probe_libretro";

// The test holds its own reference on the probe library, so its counters outlive a
// launch's teardown.
struct Probe {
    void* handle = nullptr;
    ProbeConfig* config = nullptr;
    ProbeCounters* counters = nullptr;
    probe_set_hook_t set_hook = nullptr;
    Probe() {
        handle = dlopen(VELMORIA_TEST_CORE_DIR "/launch_probe_libretro.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        // Reset first, because settings and counts from an earlier test would otherwise carry over
        // into this one.
        reinterpret_cast<probe_reset_t>(dlsym(handle, "probe_reset"))();
        // Config and counters are pointers into the library's own storage, so they are valid while
        // the handle is open.
        config = reinterpret_cast<probe_config_t>(dlsym(handle, "probe_config"))();
        counters = reinterpret_cast<probe_counters_t>(dlsym(handle, "probe_counters"))();
        set_hook = reinterpret_cast<probe_set_hook_t>(dlsym(handle, "probe_set_hook"));
    }
    ~Probe() {
        // The library can stay mapped after the close, so the hook is removed explicitly and no
        // later event calls into a finished test.
        set_hook(nullptr);
        dlclose(handle);
    }
};

// Sets the cancel flag when the probe reports the n-th event of a name.
std::atomic<bool> g_cancel{false};
// Null switches the hook off, whatever the count says.
const char* g_cancel_event = nullptr;
int g_cancel_count = 0;
void cancel_hook(const char* event) {
    // The count falls on matching events alone and the flag is raised when it reaches exactly
    // zero. With "run" and 2, the first run leaves 1 and the second leaves 0 and cancels. Further
    // events go below zero and do nothing.
    if (g_cancel_event && std::strcmp(event, g_cancel_event) == 0 && --g_cancel_count == 0) g_cancel = true;
}

// A launch result is declared after its Session in the tests, so the core is destroyed while the
// probe handle and the folder still exist.
struct Session {
    TempDir dir;
    Probe probe;
    LaunchRequest request;
    Session() {
        request.game.id = "0a1b2c";
        request.game.title = "Quest, The (USA)";
        request.game.path = dir / "roms" / "quest.bin";
        request.game.system = rom_manager::System::GameBoy;
        request.cores_folder = VELMORIA_TEST_CORE_DIR;
        request.bios_folder = dir / "bios";
        request.saves_folder = dir / "saves";
        request.resume_store = ResumeStore{dir.path(), dir / "states"};
        request.core_name = PROBE;
        request.pad_mask = 0x0101;
        write_file(request.game.path, std::string(1024, '\x5a'));
        // Undoes what the previous test left behind. A test that wants a cancel must therefore set
        // it after this constructor, or the setting is lost.
        g_cancel = false;
        g_cancel_event = nullptr;
        probe.set_hook(&cancel_hook);
    }
    LaunchResult launch() { return launch_session(request, nullptr, g_cancel); }
    fs::path srm() const { return dir / "saves" / "0a1b2c" / "launch_probe.srm"; }
    fs::path resume_file() const { return dir / "states" / "0a1b2c" / "launch_probe.resume"; }
    // A folder that does not exist gives an error code and an end iterator, so it counts as empty.
    // Checks for "no files" hold whether or not the launch made the folder.
    std::vector<fs::path> files_under(const fs::path& root) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file()) out.push_back(it->path());
        // Directory order is not defined, so the list is sorted to be the same on each run.
        std::sort(out.begin(), out.end());
        return out;
    }
};

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive writer opens a file but does not make the folders above it.
    fs::create_directories(path.parent_path());
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        // The size belongs to the header, so it has to be set before the header is written and the
        // data follows.
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    // Closing writes the zip's central directory, without which the file could not be listed.
    archive_write_close(a);
    archive_write_free(a);
}

// The probe under another core's name, for the rules that go by the name.
void probe_as(Session& s, const std::string& core_name) {
    // The link leads to the same library file, and the loader recognises it as the one already
    // open. Config and counters therefore stay shared with the Session's probe, even though the
    // launch sees another name.
    fs::create_directories(s.dir / "cores");
    fs::create_symlink(fs::path(VELMORIA_TEST_CORE_DIR) / "launch_probe_libretro.so",
                       s.dir / "cores" / (core_name + ".so"));
    s.request.cores_folder = s.dir / "cores";
    s.request.core_name = core_name;
}

// A successful result has no error to read, so that case gets a text of its own.
std::string error_text(const LaunchResult& r) { return r.ok() ? std::string("(launched)") : launch_error_text(r.error()); }

}  // namespace

TEST(LaunchSession, StartsSoftwareCoreWithoutGlContext) {
    Session s;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    const std::string lib = std::string(VELMORIA_TEST_CORE_DIR) + "/launch_probe_libretro.so";
    // The status shows the title as the request gives it, while notices and save errors use "The
    // Quest".
    EXPECT_EQ(r->status, "Running Launch Probe 1.2 (" + lib + ") — Quest, The (USA)");
    EXPECT_EQ(r->core_version, "1.2");
    EXPECT_EQ(r->save_name, PROBE);
    EXPECT_EQ(r->fps, 60.0);
    EXPECT_EQ(r->pad_mask, 0x0101u);
    EXPECT_FALSE(r->resumed);
    EXPECT_TRUE(r->supports_states);
    EXPECT_FALSE(r->notice.has_value());
    EXPECT_EQ(r->first_frame.width, 16u);
    EXPECT_EQ(r->first_frame.height, 8u);
    // A fresh start needs a single frame for its first picture.
    EXPECT_EQ(s.probe.counters->run, 1);
    EXPECT_TRUE(s.probe.counters->loaded_data);
    EXPECT_EQ(s.probe.counters->loaded_size, 1024u);
    EXPECT_TRUE(fs::is_directory(s.dir / "bios"));
    // The save RAM slot knows the fresh memory; the clock slot has none.
    ASSERT_EQ(r->core->save_slots.size(), 2u);
    EXPECT_EQ(r->core->save_slots[0].path, s.srm());
    // The copy of the empty memory is taken at launch. Later save jobs compare against it, so
    // memory that the game has not touched causes no write.
    EXPECT_EQ(r->core->save_slots[0].last_written, std::vector<uint8_t>(8192, 0));
    EXPECT_FALSE(r->core->save_slots[1].last_written.has_value());
    EXPECT_EQ(r->core->save_slots[1].path, s.dir / "saves" / "0a1b2c" / "launch_probe.rtc");
    // The dummy driver opens.
    EXPECT_NE(r->core->audio.stream, nullptr);
    // The rate comes from the core's own audio settings, not from the device.
    EXPECT_EQ(r->core->audio.shared->core_rate.load(), 32000u);
    EXPECT_EQ(r->core->audio.shared->max_samples.load(), 9600u);
    // Destroying the core is what unloads the game, so the counters are checked after this and not
    // before.
    r->core.reset();
    EXPECT_EQ(s.probe.counters->unload, 1);
    EXPECT_EQ(s.probe.counters->live, 0);
    // Starting and stopping a game without touching its save RAM creates no save file.
    EXPECT_TRUE(s.files_under(s.dir / "saves").empty());
}

TEST(LaunchSession, FullPathCoreGetsSizeWithoutData) {
    Session s;
    // A libretro core with this setting opens the game by its path, so the launch passes the size
    // without loading the contents.
    s.probe.config->need_fullpath = true;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    EXPECT_FALSE(s.probe.counters->loaded_data);
    EXPECT_EQ(s.probe.counters->loaded_size, 1024u);
    EXPECT_FALSE(r->core->game_data.has_value());
}

// Raises the flag at one stage of the launch after another. Whatever was built by then must be
// gone, and the player's files must be as they were.
TEST(LaunchSession, CancelAtEveryPointLeavesNothing) {
    struct Case {
        const char* name;
        const char* event;  // nullptr: set before the call
        int count;
        bool resume_point;
    };
    // The run counts refer to the four warm-up frames of a resumed launch: 2 raises the flag in
    // the middle of them, and 4 in the last one, which leaves just the check after the loop to
    // notice it.
    const Case cases[] = {
        {"at the call", nullptr, 0, false},
        {"after retro_init", "init", 1, false},
        {"after the first framebuffer", "av_info", 1, false},
        {"after the resume point", "unserialize", 1, true},
        {"before a warm-up frame", "run", 2, true},
        {"after the warm-up", "run", 4, true},
    };
    for (const Case& c : cases) {
        Session s;
        if (c.resume_point) {
            // The version must equal the one the probe reports, or the point would be set aside
            // before it reached the core.
            ASSERT_TRUE(s.request.resume_store.write_resume_point(s.request.game, PROBE, "1.2", {1, 2, 3, 4}).ok());
            s.request.resume = true;
        }
        // Kept to show that a cancelled launch neither uses up nor rewrites the resume point.
        const std::string resume_before = c.resume_point ? read_file(s.resume_file()) : "";
        if (c.event) {
            g_cancel_event = c.event;
            g_cancel_count = c.count;
        } else {
            g_cancel = true;
        }
        auto r = s.launch();
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(launch_error_text(r.error()), "Launch cancelled") << c.name;
        EXPECT_EQ(s.probe.counters->live, 0) << c.name;
        // Comparing the two counts fits both situations: 0 and 0 when the cancel came before the
        // game was loaded, 1 and 1 when it came later.
        EXPECT_EQ(s.probe.counters->load, s.probe.counters->unload) << c.name;
        EXPECT_TRUE(s.files_under(s.dir / "saves").empty()) << c.name;
        if (c.resume_point) {
            EXPECT_EQ(read_file(s.resume_file()), resume_before) << c.name;
        }
        if (!c.event) {
            // With the flag already set, the launch stops before it starts the core or makes the
            // BIOS folder.
            EXPECT_EQ(s.probe.counters->init, 0);
            EXPECT_FALSE(fs::exists(s.dir / "bios"));
        }
    }
}

// Each case breaks one step. The error must name that step, and the teardown must match how far
// the launch had come.
TEST(LaunchSession, FailingStepsTearDownWhatTheyBuilt) {
    struct Case {
        const char* name;
        void (*arrange)(Session&);
        std::string expected;  // "{game}" stands for the game path
        // True when retro_load_game had succeeded. A game that was not loaded must not be
        // unloaded, so this decides the expected unload count.
        bool loaded;
    };
    // An unreadable save is made by putting a folder where the file belongs, which opens but
    // cannot be read. A first_picture_run of 0 means that the probe does not deliver a picture.
    const Case cases[] = {
        {"core missing", [](Session& s) { s.request.core_name = "absent_libretro"; },
         "core not found for `absent_libretro` — looked in " + std::string(VELMORIA_TEST_CORE_DIR), false},
        {"game missing", [](Session& s) { fs::remove(s.request.game.path); },
         "failed to load ROM `{game}`: file does not exist", false},
        {"core refuses the game", [](Session& s) { s.probe.config->load_result = false; },
         "failed to load ROM `{game}`: retro_load_game returned false", false},
        {"save unreadable", [](Session& s) { fs::create_directories(s.srm()); },
         "could not read the game's save {srm}: Is a directory", true},
        {"no picture", [](Session& s) { s.probe.config->first_picture_run = 0; },
         "The emulator did not produce a picture.", true},
    };
    for (const Case& c : cases) {
        Session s;
        c.arrange(s);
        auto r = s.launch();
        ASSERT_FALSE(r.ok()) << c.name;
        std::string expected = c.expected;
        // The paths are known only once the Session has made its folder, so they are filled in
        // here. The lengths 6 and 5 are those of "{game}" and "{srm}".
        if (auto at = expected.find("{game}"); at != std::string::npos) expected.replace(at, 6, s.request.game.path.string());
        if (auto at = expected.find("{srm}"); at != std::string::npos) expected.replace(at, 5, s.srm().string());
        // Compares the beginning alone, so a message may go on after the expected part.
        EXPECT_EQ(launch_error_text(r.error()).substr(0, expected.size()), expected) << c.name;
        EXPECT_EQ(s.probe.counters->live, 0) << c.name;
        EXPECT_EQ(s.probe.counters->unload, c.loaded ? 1 : 0) << c.name;
    }
    Session s;
    s.probe.config->first_picture_run = 0;
    EXPECT_FALSE(s.launch().ok());
    // A core that does not draw is given a limited number of frames. After 181 runs the launch
    // gives up instead of waiting for ever.
    EXPECT_EQ(s.probe.counters->run, 181);
}

// A core may refuse a game by throwing out of retro_load_game: that is its refusal, its
// text goes to the log as the core's error line, and the core is torn down.
TEST(LaunchSession, AnExceptionOutOfLoadGameIsTheCoresRefusal) {
    {
        Session s;
        s.probe.config->load_throws = true;
        ::testing::internal::CaptureStderr();
        auto r = s.launch();
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, LaunchError::Kind::Core);
        EXPECT_EQ(r.error().core.kind, libretro::CoreErrorKind::RomLoad);
        EXPECT_NE(log.find("[core:E] the probe refuses this game\n"), std::string::npos) << log;
        EXPECT_EQ(s.probe.counters->live, 0);
        // The game did not load, so the core is shut down without an unload call.
        EXPECT_EQ(s.probe.counters->unload, 0);
        EXPECT_TRUE(s.files_under(s.dir / "saves").empty());
    }
    // Threads the core may have left running (as Beetle PSX's disc reader does) must never
    // meet unmapped code: the library stays loaded after its session and the test's handle.
    void* still = dlopen(VELMORIA_TEST_CORE_DIR "/launch_probe_libretro.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // With RTLD_NOLOAD the call opens nothing new: it returns a handle if the library is still
    // mapped and null if not. A successful call adds a reference, which the next line gives back.
    EXPECT_NE(still, nullptr);
    if (still) dlclose(still);
}

TEST(LaunchSession, ResumesFromResumePointWithFourWarmUpFrames) {
    Session s;
    ASSERT_TRUE(s.request.resume_store.write_resume_point(s.request.game, PROBE, "1.2", {9, 8, 7, 6}).ok());
    s.request.resume = true;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    EXPECT_TRUE(r->resumed);
    // Four runs in total: the warm-up frames also provide the first picture, so no extra frame is
    // run for it.
    EXPECT_EQ(s.probe.counters->run, 4);
    // The core must receive the stored bytes unchanged and without the file's own header.
    EXPECT_EQ(s.probe.counters->restored, (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_TRUE(r->status.ends_with(" — Quest, The (USA) · resumed")) << r->status;
    EXPECT_FALSE(r->notice.has_value());

    // Without the request the resume point is left alone.
    r->core.reset();
    // A second Session resets the shared probe, so its counters start again from zero.
    Session plain;
    auto again = plain.launch();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->resumed);
    EXPECT_EQ(plain.probe.counters->unserialize, 0);
}

// A resume point that cannot be used must not stop the game from starting. The file is renamed and
// not deleted, and the player is told why.
TEST(LaunchSession, UnusableResumePointIsSetAsideWithNotice) {
    struct Case {
        const char* name;
        void (*arrange)(Session&);
        const char* reason;
    };
    // The cases fail at different depths: the first in reading the file, the second in comparing
    // versions, and the third inside the core, after the file itself was accepted.
    const Case cases[] = {
        {"damaged", [](Session& s) { write_file(s.resume_file(), "QUORVANTA RESUME\1\0\0\0{"); }, "the file is damaged"},
        {"other version",
         [](Session& s) { ASSERT_TRUE(s.request.resume_store.write_resume_point(s.request.game, PROBE, "1.1", {1}).ok()); },
         "it was made by version 1.1 of the emulator core"},
        {"refused by the core",
         [](Session& s) {
             s.probe.config->unserialize_result = false;
             ASSERT_TRUE(s.request.resume_store.write_resume_point(s.request.game, PROBE, "1.2", {1}).ok());
         },
         "failed to restore core state"},
    };
    for (const Case& c : cases) {
        Session s;
        c.arrange(s);
        s.request.resume = true;
        auto r = s.launch();
        ASSERT_TRUE(r.ok()) << c.name << ": " << error_text(r);
        EXPECT_FALSE(r->resumed) << c.name;
        // For the notice "Quest, The (USA)" becomes "The Quest": the article moves to the front
        // and the region is dropped.
        EXPECT_EQ(r->notice.value_or(""), "The Quest started from the beginning. Its resume point could not be used: " +
                                               std::string(c.reason) + ".")
            << c.name;
        EXPECT_FALSE(fs::exists(s.resume_file())) << c.name;
        bool set_aside = false;
        // The end of the new name is not fixed, so the file is looked for by its beginning.
        for (const auto& f : s.files_under(s.dir / "states"))
            set_aside |= f.filename().string().starts_with("launch_probe.resume.unused-");
        EXPECT_TRUE(set_aside) << c.name;
        // After the failed restore the launch is an ordinary fresh one, with one frame and not
        // four.
        EXPECT_EQ(s.probe.counters->run, 1) << c.name;
    }
}

TEST(LaunchSession, FailingSetAsideFailsTheLaunch) {
    // A save name so long that the backup name cannot exist in the folder.
    Session s;
    // File names may have 255 bytes. The library takes 236 + 9 + 3 = 248 and the resume file 236 +
    // 7 = 243, so both can exist. The name for setting aside needs 251 up to and including
    // ".unused-", which leaves 4 for the rest and is not enough.
    probe_as(s, std::string(236, 'p') + "_libretro");
    s.request.resume = true;
    const fs::path resume = s.dir / "states" / "0a1b2c" / (std::string(236, 'p') + ".resume");
    write_file(resume, "damaged");
    auto r = s.launch();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(launch_error_text(r.error()).rfind("Could not preserve the previous resume point: ", 0), 0u)
        << launch_error_text(r.error());
    // If the old file cannot be kept under another name, it stays where it is with its contents
    // unchanged, and the launch fails instead of going on.
    EXPECT_EQ(read_file(resume), "damaged");
    EXPECT_EQ(s.probe.counters->live, 0);
    // The game was already loaded when the renaming failed, so it has to be unloaded once.
    EXPECT_EQ(s.probe.counters->unload, 1);
}

TEST(LaunchSession, LongerSaveFileIsLoadedInPartAndBackedUpOnFirstWrite) {
    Session s;
    // Four times the probe's 8192 bytes of save RAM. The different first byte shows that loading
    // begins at the start of the file.
    std::string file(32768, '\x11');
    file[0] = '\x22';
    write_file(s.srm(), file);
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    auto& core = *r->core;
    ASSERT_EQ(core.save_slots.size(), 2u);
    // The next write would shorten the file to 8192 bytes and lose the other 24576, so the slot
    // remembers that the old file must be kept first.
    EXPECT_TRUE(core.save_slots[0].backup_pending);
    // This points at the core's own memory, so writing through it has the effect of the game
    // changing its save.
    auto region = libretro::core_memory_region(core, 0);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->data[0], 0x22);
    EXPECT_EQ(region->data[8191], 0x11);

    // The last field is false, so the job is asked for the save files without a state.
    SaveRequest request{s.request.game, s.request.resume_store, r->save_name, false};
    EXPECT_TRUE(build_save_job(request, core).files.empty()) << "unchanged memory is never written";
    region->data[5] = 0x33;
    // One changed byte is enough for the region to count as changed and be written whole.
    SaveJob job = build_save_job(request, core);
    ASSERT_EQ(job.files.size(), 1u);
    EXPECT_TRUE(job.files[0].keep_backup);
    EXPECT_EQ(job.title, "The Quest");
    ASSERT_TRUE(persist_save_job(job).ok());
    EXPECT_EQ(read_file(s.srm()).size(), 8192u);
    // The backup must be equal to the whole old file, including the part that did not fit into the
    // core's memory.
    bool kept = false;
    for (const auto& f : s.files_under(s.dir / "saves"))
        if (f.filename().string().starts_with("launch_probe.srm.old-")) kept = read_file(f) == file;
    EXPECT_TRUE(kept);
    // A second change, because without one the next job would have no file in it to check.
    region->data[6] = 0x44;
    SaveJob second = build_save_job(request, core);
    ASSERT_EQ(second.files.size(), 1u);
    EXPECT_FALSE(second.files[0].keep_backup) << "one backup per session";
}

// A fake audio service records the rate at which the launch opens its stream, so the choice can be
// checked without a sound device.
TEST(LaunchSession, AudioRateChoiceAndZeroRate) {
    struct FakeStream : audio::OutputStream {
        Status<std::string> play() override { return ok_unit(); }
    };
    struct FakeDevice : audio::OutputDevice {
        // Points to the counter in the service, which has to outlive the device. The tests declare
        // the service before the launch result for that reason.
        uint32_t* opened;
        explicit FakeDevice(uint32_t* o) : opened(o) {}
        std::string name() const override { return "fake"; }
        Result<std::vector<audio::OutputConfigRange>, std::string> supported_output_configs() override {
            // Two fixed rates in stereo float, with nothing in between, so the launch has to
            // choose one of them.
            return std::vector<audio::OutputConfigRange>{{2, audio::SampleFormat::F32, 44100, 44100},
                                                         {2, audio::SampleFormat::F32, 48000, 48000}};
        }
        Result<std::unique_ptr<audio::OutputStream>, std::string> build_output_stream(
            uint16_t, uint32_t rate, audio::OutputDataCallback, audio::OutputErrorCallback) override {
            *opened = rate;
            return std::unique_ptr<audio::OutputStream>(std::make_unique<FakeStream>());
        }
    };
    struct FakeService : audio::AudioService {
        uint32_t opened = 0;
        std::unique_ptr<audio::OutputDevice> default_output_device() override {
            return std::make_unique<FakeDevice>(&opened);
        }
    };
    // 44100 is offered exactly and is taken as it is. 32040.5 is not offered, and the stream is
    // opened at 48000.
    for (auto [rate, device] : {std::pair{32040.5, 48000u}, std::pair{44100.0, 44100u}}) {
        Session s;
        s.probe.config->sample_rate = rate;
        FakeService service;
        auto r = launch_session(s.request, nullptr, g_cancel, service);
        ASSERT_TRUE(r.ok()) << error_text(r);
        EXPECT_EQ(service.opened, device);
        EXPECT_EQ(r->core->audio.shared->device_rate.load(), device);
    }
    Session s;
    // A core may report no sound at all. The launch must then succeed without opening a stream.
    s.probe.config->sample_rate = 0.0;
    FakeService service;
    auto r = launch_session(s.request, nullptr, g_cancel, service);
    ASSERT_TRUE(r.ok());
    // Still the starting value, so build_output_stream() was not called.
    EXPECT_EQ(service.opened, 0u);
    EXPECT_EQ(r->core->audio.shared->max_samples.load(), 0u);
    libretro::run_core_frame(*r->core);
    // The frame was run, but with a limit of zero samples the buffer stays empty.
    EXPECT_TRUE(r->core->audio.shared->samples.get().empty());
}

TEST(LaunchSession, MutedFramesDeliverNoSound) {
    Session s;
    auto r = s.launch();
    ASSERT_TRUE(r.ok());
    auto& core = *r->core;
    stop_audio(core.audio);  // no consumer: what the frames deliver stays in the buffer
    core.audio.shared->core_rate.store(32000);
    // The muted frame comes first, while the buffer is still empty, so a single leaked sample
    // would be seen.
    core.mute_output = true;
    libretro::run_core_frame(core);
    EXPECT_TRUE(core.audio.shared->samples.get().empty());
    core.mute_output = false;
    libretro::run_core_frame(core);
    // At 32000 samples a second and 60 frames a second one frame has 533 sample pairs, rounded
    // down. Two channels make 1066 values.
    EXPECT_EQ(core.audio.shared->samples.get().size(), 2u * 533);
}

TEST(LaunchSession, DiskDriverReceivesTheCoreSound) {
    Session s;
    const fs::path out = s.dir / "audio.raw";
    // SDL's disk driver writes the sound to a file instead of playing it. The variables have to be
    // set before the launch opens the device.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", out.c_str());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    s.probe.config->sample_rate = 48000.0;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    ASSERT_NE(r->core->audio.stream, nullptr);
    for (int i = 0; i < 10; ++i) libretro::run_core_frame(*r->core);
    // Waits until the audio thread has emptied the buffer, for at most 2000 times 5 ms, which is
    // 10 seconds, so a stuck stream fails the test and does not hang it.
    for (int i = 0; i < 2000 && !r->core->audio.shared->samples.get().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Closes the stream before the file is read, so that the driver writes nothing more to it.
    r->core.reset();
    const std::string bytes = read_file(out);
    const float* f = reinterpret_cast<const float*>(bytes.data());
    size_t tone = 0;
    // A 16-bit sample of 12000 becomes about 0.3662 as a float. The tolerance of 0.0001 is roughly
    // three 16-bit steps, enough for rounding but far from silence. Each match adds 1.
    for (size_t i = 0; i < bytes.size() / sizeof(float); ++i) tone += std::abs(f[i] - 12000.0f / 32767.0f) < 1e-4f;
    // The bound is 5330 samples. It is a minimum and not an exact count, so silence in the file
    // does not matter.
    EXPECT_GT(tone, 2u * 533 * 5);
}

TEST(LaunchRules, TaggedCoresGetPerGameSaveFolders) {
    TempDir dir;
    // The id becomes a folder name, so separators, spaces, dots and the empty string are refused.
    // Refusing the dot also rules out "..", which would lead out of the saves folder.
    for (const char* bad : {"a/b", "a b", "", "..", "a.b"}) {
        auto r = ensure_save_folder(dir / "saves", bad, "yabause");
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(launch_error_text(r.error()), "Invalid game save folder.");
    }
    // The id is checked before anything is created, so the refused ones leave no folder behind.
    EXPECT_FALSE(fs::exists(dir / "saves"));
    auto ok = ensure_save_folder(dir / "saves", "Ab-9_", "yabause");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, dir / "saves" / "Ab-9_" / "yabause");
    EXPECT_TRUE(fs::is_directory(*ok));
    // A plain file where the saves folder should be, so making a folder below it has to fail.
    write_file(dir / "blocked", "");
    auto blocked = ensure_save_folder(dir / "blocked", "id", "yabause");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(launch_error_text(blocked.error()).rfind("Cannot create the save folder: ", 0), 0u);

    auto yabause = core_launch_rules("yabause_libretro", dir.path(), dir.path());
    ASSERT_TRUE(yabause.ok());
    // The tag is the core's name without "_libretro". It names the folder that the core gets for
    // each game.
    EXPECT_EQ(yabause->save_tag.value_or(""), "yabause");
    EXPECT_EQ(yabause->options, (std::vector<std::pair<std::string, std::string>>{{"yabause_force_hle_bios", "enabled"}}));
    auto hle = core_launch_rules("geolith_hle_libretro", dir.path(), dir.path());
    EXPECT_EQ(hle->save_tag.value_or(""), "geolith_hle");
    EXPECT_EQ(hle->options.size(), 2u);
    auto plain = core_launch_rules("gambatte_libretro", dir.path(), dir.path());
    // A core without a tag gets no folder of its own and keeps its full name as the save name.
    EXPECT_FALSE(plain->save_tag.has_value());
    EXPECT_EQ(plain->save_name, "gambatte_libretro");
    EXPECT_TRUE(plain->options.empty());
}

TEST(LaunchErrors, Texts) {
    EXPECT_EQ(launch_error_text(LaunchError::no_core(rom_manager::System::GameBoy)),
              "no libretro core configured for Game Boy");
    EXPECT_EQ(launch_error_text(neogeo_bios_missing_error()),
              "BIOS required: a complete neogeo.zip or aes.zip — Check the contents of the MVS or AES BIOS archive.");
    EXPECT_EQ(launch_error_text(LaunchError::wrong_system("/g/a.gb", rom_manager::System::GameBoy)), "/g/a.gb: Game Boy");
    EXPECT_EQ(launch_error_text(LaunchError::save_failed("Could not save X: full")), "Could not save X: full");
    // The flag is set already, so the check must return the error that a cancelled launch shows.
    std::atomic<bool> flag{true};
    EXPECT_EQ(launch_error_text(check_launch_cancelled(flag).error()), "Launch cancelled");
}

TEST(LaunchSession, FailedBackupIsRetriedByTheNextJob) {
    // The backup name of this save file is longer than a file name may be.
    Session s;
    // The library name has 240 + 9 + 3 = 252 bytes and the save file 244, both within the limit of
    // 255. The backup needs 249 up to and including ".old-", which leaves 6 for the rest, so
    // making it fails.
    const std::string stem(240, 'q');
    probe_as(s, stem + "_libretro");
    const fs::path srm = s.dir / "saves" / "0a1b2c" / (stem + ".srm");
    write_file(srm, std::string(32768, 'u'));
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    auto& core = *r->core;
    SaveRequest request{s.request.game, s.request.resume_store, r->save_name, false};
    // One byte differs from the loaded file, which is enough to bring the slot into the job.
    libretro::core_memory_region(core, 0)->data[0] = 1;
    SaveJob first = build_save_job(request, core);
    ASSERT_EQ(first.files.size(), 1u);
    EXPECT_TRUE(first.files[0].keep_backup);
    auto failed = persist_save_job(first);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Could not save The Quest: File name too long");
    // The backup is made before the save is written, so when it fails the old file is still
    // complete.
    EXPECT_EQ(read_file(srm), std::string(32768, 'u'));
    // Nothing changed since, yet the next job writes again and still keeps the old file first.
    SaveJob second = build_save_job(request, core);
    ASSERT_EQ(second.files.size(), 1u);
    // After a successful backup the next job no longer asks for one. After a failed one it must
    // ask again, or the old file would be overwritten without a copy.
    EXPECT_TRUE(second.files[0].keep_backup);
    EXPECT_FALSE(persist_save_job(second).ok());
    EXPECT_EQ(read_file(srm), std::string(32768, 'u'));
}

TEST(LaunchSession, NeoGeoCoreTakesSystemTypeAndRegionFromTheBiosArchive) {
    Session s;
    // This name makes the launch look for a BIOS archive before it starts the core.
    probe_as(s, "geolith_libretro");
    {
        auto r = s.launch();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(launch_error_text(r.error()),
                  "BIOS required: a complete neogeo.zip or aes.zip — Check the contents of the MVS or AES BIOS archive.");
        // The missing archive is noticed before the core is started.
        EXPECT_EQ(s.probe.counters->init, 0);
    }
    // Two entries with the expected names and a few bytes of content are enough for the launch to
    // accept the archive.
    write_zip(s.dir / "bios" / "aes.zip", {{"000-lo.lo", "lo"}, {"neo-po.bin", "po"}});
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    // The save name follows the system type and not the core's name, and the save file below uses
    // it too.
    EXPECT_EQ(r->save_name, "geolith_aes");
    EXPECT_EQ(r->core->options.at("geolith_system_type").view(), "aes");
    EXPECT_EQ(r->core->options.at("geolith_region").view(), "jp");
    EXPECT_EQ(r->core->save_slots[0].path.filename(), "geolith_aes.srm");
    EXPECT_FALSE(r->core->options_changed);

    // Not installed: no BIOS check, the library is simply not found.
    Session missing;
    // An empty place to look for cores. The error must then be about the core and not about the
    // BIOS, although the BIOS is missing as well.
    missing.request.cores_folder = missing.dir / "nothing";
    missing.request.core_name = "geolith_libretro";
    auto absent = missing.launch();
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().kind, LaunchError::Kind::Core);
    EXPECT_EQ(absent.error().core.kind, libretro::CoreErrorKind::NotFound);
}

TEST(LaunchSession, DreamcastDiscNeedsAllItsTracks) {
    Session s;
    s.request.game.system = rom_manager::System::Dreamcast;
    // The capital letters in the ending show that the disc check does not depend on case.
    s.request.game.path = s.dir / "roms" / "disc.GDI";
    // The disc file lists one track, track01.bin, which is not written here, so the set is
    // incomplete.
    write_file(s.request.game.path, "1\n1 0 4 2352 track01.bin 0\n");
    auto r = s.launch();
    ASSERT_FALSE(r.ok());
    const std::string text = launch_error_text(r.error());
    EXPECT_TRUE(text.starts_with("Cannot open the Dreamcast disc: ")) << text;
    EXPECT_TRUE(text.ends_with(". Add the GDI and its tracks together.")) << text;
    // The disc is checked before the core starts, so the player gets this text and not the core's
    // own refusal.
    EXPECT_EQ(s.probe.counters->init, 0);
}


TEST(LaunchSession, YabauseGetsItsPerGameSaveFolderAndJoypad) {
    Session s;
    probe_as(s, "yabause_libretro");
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    // The core writes its own files into a folder for this one game, so two games cannot overwrite
    // each other's.
    EXPECT_EQ(s.probe.counters->save_directory, (s.dir / "saves" / "0a1b2c" / "yabause").string());
    EXPECT_TRUE(fs::is_directory(s.dir / "saves" / "0a1b2c" / "yabause"));
    EXPECT_EQ(s.probe.counters->port0_device, libretro::RETRO_DEVICE_JOYPAD);
    EXPECT_EQ(r->core->options.at("yabause_force_hle_bios").view(), "enabled");
    EXPECT_EQ(r->save_name, "yabause_libretro");
    // The save file written by the launcher lies beside that folder and not inside it.
    EXPECT_EQ(r->core->save_slots[0].path, s.dir / "saves" / "0a1b2c" / "yabause.srm");

    // Any other core saves into the saves folder itself.
    Session plain;
    // The result is a temporary, so this core is destroyed at the end of the line. The counters
    // remain readable through the Session's probe.
    ASSERT_TRUE(plain.launch().ok());
    EXPECT_EQ(plain.probe.counters->save_directory, (plain.dir / "saves").string());
}

TEST(LaunchSession, Mupen64PlusWithoutGlGetsPluginsAndMutedFrameBeforeRestore) {
    Session s;
    probe_as(s, "mupen64plus_next_libretro");
    ASSERT_TRUE(s.request.resume_store.write_resume_point(s.request.game, "mupen64plus_next_libretro", "1.2", {5}).ok());
    s.request.resume = true;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    // The launch has no GL context, so the expected plugins are those chosen for false.
    const auto [rdp, rsp] = libretro::choose_n64_plugins(false);
    EXPECT_EQ(r->core->options.at("mupen64plus-rdp-plugin").view(), rdp);
    EXPECT_EQ(r->core->options.at("mupen64plus-rsp-plugin").view(), rsp);
    EXPECT_TRUE(s.probe.counters->update_at_first_run);
    EXPECT_TRUE(r->resumed);
    // The core had run exactly once when the state was handed to it. Restoring straight after
    // loading would give 0 here.
    EXPECT_EQ(s.probe.counters->run_at_unserialize, 1) << "one muted frame before the state";
    // The muted frame and the four warm-up frames after the restore.
    EXPECT_EQ(s.probe.counters->run, 5);
    // Muting must end with that first frame, or the resumed game would stay silent.
    EXPECT_FALSE(r->core->mute_output);
}

TEST(LaunchSession, ForcedPluginsOnlyWhenTheCoreOffersThem) {
    // A core build without the software plugins: forcing them would start no plugin at all.
    struct Case {
        const char* rdp_env;
        const char* rdp, * rsp;
    } cases[] = {{"soft", "gliden64", "hle"}, {"gliden", "gliden64", "hle"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rdp_env);
        // Set before the launch, which reads it, and put back at the end of each pass.
        ScopedEnv rdp("VELMORIA_N64_RDP", c.rdp_env);
        Session s;
        probe_as(s, "mupen64plus_next_libretro");
        // Makes the probe declare its plugin options, so the launch can see which values this core
        // really offers.
        s.probe.config->declares_n64_plugins = true;
        auto r = s.launch();
        ASSERT_TRUE(r.ok()) << error_text(r);
        // Read from the probe, so it shows what reached the core. The last check looks at the
        // launcher's own table, and the two must agree.
        EXPECT_EQ(s.probe.counters->rdp_plugin, c.rdp);
        EXPECT_EQ(s.probe.counters->rsp_plugin, c.rsp);
        EXPECT_EQ(r->core->options.at("mupen64plus-rdp-plugin").view(), c.rdp);
    }
}

TEST(LaunchSession, CancelWhileWaitingForThePicture) {
    Session s;
    s.probe.config->first_picture_run = 0;
    g_cancel_event = "run";
    // Well below the 181 runs after which the launch would give up by itself, so the cancel is
    // what ends it.
    g_cancel_count = 50;
    auto r = s.launch();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(launch_error_text(r.error()), "Launch cancelled");
    // Exactly 50, so the flag is looked at after every frame of the wait and no further frame is
    // run.
    EXPECT_EQ(s.probe.counters->run, 50);
    EXPECT_EQ(s.probe.counters->live, 0);
}
