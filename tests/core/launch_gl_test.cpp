// The launch with the application's OpenGL context (under Xvfb with Mesa).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>

#include "core/launch.hpp"
#include "fixtures/cores/launch_probe.hpp"
#include "support/gl_window.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::core;
using velmoria::test_support::GlWindow;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// GoogleTest takes ownership of the GlWindow, so g_env must not be deleted. Registering it from a
// static initializer puts it in place before the tests run, which global environments require.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlWindow);

// Opens the same library that the launch loads as its core. The dynamic loader counts references,
// so this handle keeps the library and its counters mapped after the launched core is gone, and a
// test can still read them.
struct Probe {
    void* handle = dlopen(VELMORIA_TEST_CORE_DIR "/launch_probe_libretro.so", RTLD_NOW | RTLD_LOCAL);
    ProbeConfig* config;
    ProbeCounters* counters;
    Probe() {
        reinterpret_cast<probe_reset_t>(dlsym(handle, "probe_reset"))();
        config = reinterpret_cast<probe_config_t>(dlsym(handle, "probe_config"))();
        counters = reinterpret_cast<probe_counters_t>(dlsym(handle, "probe_counters"))();
    }
    ~Probe() { dlclose(handle); }
};

// A test sets probe.config before calling launch(), and declares its LaunchResult after the
// Session. Reverse destruction then releases the core before the probe's handle and the temporary
// folder.
struct Session {
    TempDir dir;
    Probe probe;
    LaunchRequest request;
    std::atomic<bool> cancel{false};
    Session() {
        request.game.id = "g1";
        request.game.title = "Quest";
        request.game.path = dir / "roms" / "quest.bin";
        request.cores_folder = VELMORIA_TEST_CORE_DIR;
        request.bios_folder = dir / "bios";
        request.saves_folder = dir / "saves";
        request.resume_store = ResumeStore{dir.path(), dir / "states"};
        request.core_name = "launch_probe_libretro";
        write_file(request.game.path, "rom");
    }
    LaunchResult launch() { return launch_session(request, GlWindow::gl, cancel); }
};

// error() may be read only on a failed result, hence the check first.
std::string error_text(const LaunchResult& r) { return r.ok() ? std::string("(launched)") : launch_error_text(r.error()); }

}  // namespace

TEST(LaunchWithGl, HardwareCoreGetsFramebufferAndOneContextReset) {
    Session s;
    s.probe.config->hw_render = true;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    ASSERT_TRUE(s.probe.counters->hw_accepted);
    // A reference into the core, so it dangles once r->core is reset. Checks on hw come before
    // that; the counters live in the library and stay readable.
    const libretro::HwRender& hw = *r->core->hw_render;
    EXPECT_TRUE(hw.enabled);
    EXPECT_EQ(s.probe.counters->context_reset, 1);
    EXPECT_FALSE(hw.context_reset_pending);
    EXPECT_EQ(hw.width, 640u);
    EXPECT_EQ(hw.height, 480u);
    EXPECT_NE(hw.framebuffer, 0u);
    EXPECT_EQ(s.probe.counters->framebuffer, hw.framebuffer);
    EXPECT_GT(r->core->frame_counter, 0u);
    r->core.reset();
    EXPECT_EQ(s.probe.counters->context_destroy, 1);
    EXPECT_EQ(s.probe.counters->live, 0);
}

TEST(LaunchWithGl, SoftwareCoreRunsWithContextPresentButUnused) {
    Session s;
    auto r = s.launch();
    ASSERT_TRUE(r.ok()) << error_text(r);
    // The hw_render object exists even for a software core; enabled tells the two cases apart.
    ASSERT_NE(r->core->hw_render, nullptr);
    EXPECT_FALSE(r->core->hw_render->enabled);
    EXPECT_EQ(r->first_frame.width, 16u);
}

TEST(LaunchWithGl, RefusedHardwareRequestExplainsTheFailedLoad) {
    Session s;
    s.probe.config->hw_render = true;
    s.probe.config->hw_context = 6;  // Vulkan
    // The load itself fails here, and the refused context is added to the message as its likely
    // reason.
    s.probe.config->load_result = false;
    auto r = s.launch();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(launch_error_text(r.error()).ends_with(
        "retro_load_game returned false (core requested HW render but it was not accepted)"))
        << launch_error_text(r.error());
    EXPECT_EQ(s.probe.counters->live, 0);
}
