// Hardware rendering on a real Mesa context (under Xvfb).
#include <algorithm>
#include <tuple>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "libretro/probe_session.hpp"
#include "support/gl_window.hpp"

namespace velmoria::libretro {
namespace {

using test_support::GlWindow;
using test_support::ScopedEnv;
using test_support::TempDir;

// Runs the hardware-render path against one GL context that the tests share. Parameterised
// sessions load a probe core and check its pixels and callback trace, while bare-record tests
// drive the environment commands, the framebuffer and teardown directly. GL state outlives a test,
// so tests put the default bindings back, and several verify that the code under test did so.
// googletest owns the environment registered here and sets it up before the first test, so
// GlWindow::gl must not be read earlier.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlWindow);

// Starting from -1 keeps a rejected query from passing as binding 0, since GL writes nothing to v
// on an error.
GLint get_int(GLenum pname) {
    GLint v = -1;
    GlWindow::gl->fn.GetIntegerv(pname, &v);
    return v;
}

// These are GL's initial values: no objects bound, framebuffer 0 for both drawing and reading,
// blending and scissoring off, and 4-byte row alignment. A core's leftovers in any of them would
// show up here.
void expect_frontend_defaults() {
    const GlFunctions& fn = GlWindow::gl->fn;
    EXPECT_EQ(get_int(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(get_int(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(get_int(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(get_int(GL_READ_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(get_int(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_FALSE(fn.IsEnabled(GL_BLEND));
    EXPECT_FALSE(fn.IsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(get_int(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(get_int(GL_PACK_ALIGNMENT), 4);
}

TEST(RealMesa, FunctionPresenceRule) {
    const GlCapabilities& caps = GlWindow::gl->caps;
    EXPECT_GE(caps.major, 3);
    EXPECT_TRUE(host_gl_complete());
    EXPECT_NE(host_gl_proc_address("glGenBuffers"), nullptr);
    // GLX would hand back an address for this; the library does not export it.
    EXPECT_EQ(host_gl_proc_address("glVelmoriaNotAFunction"), nullptr);
    // Direct state access became core in GL 4.5, so 4.4 needs the extension while 4.5 or any 5.x
    // does not.
    const bool dsa = caps.major > 4 || (caps.major == 4 && caps.minor >= 5) ||
                     caps.extensions.contains("GL_ARB_direct_state_access");
    EXPECT_EQ(host_gl_proc_address("glCreateBuffers") != nullptr, dsa);
    // Either the host's function or the shim: a core always gets one.
    EXPECT_NE(hw_get_proc_address("glCreateBuffers"), nullptr);
    // The shim is returned exactly when the host lacks the function; a host that has it must not
    // be shadowed.
    EXPECT_EQ(hw_get_proc_address("glCreateBuffers") == gl_shim_for("glCreateBuffers"), !dsa);
    // No core call is in progress here, so there is no core whose framebuffer could be returned.
    EXPECT_EQ(hw_get_current_framebuffer(), 0u);
}

struct HwCase {
    bool depth;
    bool stencil;
    bool bottom_left;
};

// Members initialise in declaration order, so dir must precede the paths built from it, and trace
// must precede trace_env, which takes its c_str(). The TEST_F tests on this fixture run without a
// parameter and must not call GetParam().
struct HwProbe : ::testing::TestWithParam<HwCase> {
    TempDir dir{"velmoria-hw"};
    fs::path cores = dir / "cores";
    fs::path trace = dir / "trace.txt";
    fs::path game = dir / "game.bin";
    ScopedEnv trace_env{"PROBE_TRACE", trace.c_str()};
    ScopedEnv hw_env{"PROBE_HW", "1"};
    ScopedEnv width{"PROBE_WIDTH", "64"};
    ScopedEnv height{"PROBE_HEIGHT", "32"};
    void SetUp() override {
        test_support::write_file(game, "x");
        test::install_core("probe_libretro.so", cores, "probe_libretro.so");
    }
};

// Queries whatever is bound to GL_FRAMEBUFFER, so the caller binds the framebuffer of interest
// first. GL_NONE means nothing is attached at that point.
GLint attachment_type(GLenum attachment) {
    auto query = reinterpret_cast<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>(
        host_gl_proc_address("glGetFramebufferAttachmentParameteriv"));
    GLint type = -1;
    query(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    return type;
}

TEST_P(HwProbe, ColoursAttachmentsStateAndTeardown) {
    const HwCase c = GetParam();
    // The probe takes its options from environment variables, so they have to be in place before
    // start_session.
    ScopedEnv depth("PROBE_HW_DEPTH", c.depth ? "1" : "0");
    ScopedEnv stencil("PROBE_HW_STENCIL", c.stencil ? "1" : "0");
    ScopedEnv origin("PROBE_HW_BOTTOM_LEFT", c.bottom_left ? "1" : "0");
    test::SessionOptions opts;
    opts.gl = GlWindow::gl;
    {
        auto started = test::start_session("probe", cores, game, opts);
        ASSERT_TRUE(started) << core_error_text(started.error());
        LoadedCore& core = *started.value();
        HwRender& hw = *core.hw_render;
        ASSERT_TRUE(hw.enabled);
        // The framebuffer is larger than the probe's 64x32 frames, so a snapshot covers only part
        // of it.
        EXPECT_EQ(hw.width, 640u);
        EXPECT_EQ(hw.height, 480u);
        // start_session has already run the core's context_reset, so nothing is left pending for
        // the first frame.
        EXPECT_FALSE(hw.context_reset_pending);
        // context_reset left its own bindings: they are not the frontend's.
        expect_frontend_defaults();

        // Attachments as asked.
        const GlFunctions& fn = GlWindow::gl->fn;
        fn.BindFramebuffer(GL_FRAMEBUFFER, hw.framebuffer);
        // The condition groups as (depth || stencil): a request for stencil alone still gets a
        // depth attachment, as the {false, true, true} case shows.
        EXPECT_EQ(attachment_type(GL_DEPTH_ATTACHMENT), c.depth || c.stencil ? GL_RENDERBUFFER : GL_NONE);
        EXPECT_EQ(attachment_type(GL_STENCIL_ATTACHMENT), c.stencil ? GL_RENDERBUFFER : GL_NONE);
        // Puts back the binding this test changed, so the next defaults check judges only
        // run_core_frame.
        fn.BindFramebuffer(GL_FRAMEBUFFER, 0);

        run_core_frame(core);
        expect_frontend_defaults();
        ASSERT_EQ(core.frame_counter, 1u);
        FrameSnapshot frame = snapshot_frame(core);
        ASSERT_EQ(frame.width, 64u);
        ASSERT_EQ(frame.height, 32u);
        // The core cleared GL's bottom rows blue and its top rows red.
        const uint32_t red = 0xFF0000FFu, blue = 0xFFFF0000u;
        // Pixels hold red in the low byte, and the snapshot's first row is the top of the image.
        // With a bottom-left origin GL's top rows come first, giving red; otherwise GL's row 0 is
        // the image's top, giving blue.
        const uint32_t top = c.bottom_left ? red : blue, bottom = c.bottom_left ? blue : red;
        EXPECT_EQ(frame.pixels.front(), top);
        // Index 15 * 64 + 63 = 1023 is the last pixel of the upper 16 rows and 16 * 64 = 1024 the
        // first of the lower ones, so the colour change must fall exactly between them.
        EXPECT_EQ(frame.pixels[15 * 64 + 63], top);
        EXPECT_EQ(frame.pixels[16 * 64], bottom);
        EXPECT_EQ(frame.pixels.back(), bottom);

        // A second frame finds its framebuffer in place.
        const uint32_t fbo = hw.framebuffer;
        run_core_frame(core);
        EXPECT_EQ(hw.framebuffer, fbo);
        EXPECT_EQ(core.frame_counter, 2u);
    }
    // The session ended with the block above, so the trace now includes its teardown.
    auto l = test::read_trace(trace);
    EXPECT_EQ(std::count(l.begin(), l.end(), "context_reset"), 1);
    EXPECT_EQ(std::count(l.begin(), l.end(), "context_destroy"), 1);
    const auto destroy = std::find(l.begin(), l.end(), "context_destroy");
    const auto deinit = std::find(l.begin(), l.end(), "retro_deinit");
    // The core has to release its GL objects while it is still initialised.
    EXPECT_LT(destroy, deinit);
    expect_frontend_defaults();
}

// Each origin is paired with two attachment sets, and the last case is the one asking for stencil
// without depth.
INSTANTIATE_TEST_SUITE_P(Cases, HwProbe,
                         ::testing::Values(HwCase{false, false, false}, HwCase{true, false, true},
                                           HwCase{true, true, false}, HwCase{false, true, true}));

TEST_F(HwProbe, LargerFramesGrowTheFramebufferSmallerOnesKeepIt) {
    test::SessionOptions opts;
    opts.gl = GlWindow::gl;
    auto started = test::start_session("probe", cores, game, opts);
    ASSERT_TRUE(started);
    LoadedCore& core = *started.value();
    {
        // Lasts for one frame; the next run_core_frame sees the fixture's width of 64 again.
        ScopedEnv wide("PROBE_WIDTH", "700");
        run_core_frame(core);
    }
    EXPECT_EQ(core.hw_render->width, 700u);
    // Each dimension grows on its own: 700 exceeds 640, while a frame height of 32 leaves 480
    // alone.
    EXPECT_EQ(core.hw_render->height, 480u);
    EXPECT_EQ(core.frame_width, 700u);
    run_core_frame(core);
    EXPECT_EQ(core.hw_render->width, 700u);
    // The frame's size follows the core even though the framebuffer stays at 700, so readers must
    // use frame_width rather than the framebuffer's width.
    EXPECT_EQ(core.frame_width, 64u);
    EXPECT_EQ(snapshot_frame(core).pixels.front(), 0xFFFF0000u);
}

TEST_F(HwProbe, UnsupportedContextTypeIsRefused) {
    // In libretro's context type enum, 6 is Vulkan.
    ScopedEnv vulkan("PROBE_HW_TYPE", "6");
    test::SessionOptions opts;
    opts.gl = GlWindow::gl;
    auto started = test::start_session("probe", cores, game, opts);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().detail.ends_with("(core requested HW render but it was not accepted)"));
    // The trace survives the failed start and shows that the core itself was told of the refusal.
    auto l = test::read_trace(trace);
    EXPECT_NE(std::find(l.begin(), l.end(), "hw accepted=0"), l.end());
}

// The element buffer binding belongs to the bound vertex array, not to the context. Restoring a
// snapshot must therefore switch arrays before binding the element buffer; in the other order, the
// zero would be written into vao and wipe its binding.
TEST(RealMesaState, RestoreWithVertexArrayZeroKeepsTheElementBinding) {
    const GlContext& gl = *GlWindow::gl;
    auto gen_buffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(host_gl_proc_address("glGenBuffers"));
    auto gen_arrays = reinterpret_cast<PFNGLGENVERTEXARRAYSPROC>(host_gl_proc_address("glGenVertexArrays"));
    GLuint vao = 0, buffer = 0;
    gen_arrays(1, &vao);
    gen_buffers(1, &buffer);
    gl.fn.BindVertexArray(vao);
    gl.fn.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    GlStateSnapshot s = capture_gl_state(gl);
    EXPECT_EQ(s.vertex_array, vao);
    EXPECT_EQ(s.element_array_buffer, buffer);
    s.vertex_array = 0;
    s.element_array_buffer = 0;
    // Makes vao current when the restore starts, which is the situation where a wrong order would
    // do damage.
    gl.fn.BindVertexArray(vao);
    restore_gl_state(s, gl);
    gl.fn.BindVertexArray(vao);
    EXPECT_EQ(get_int(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
    reset_gl_state(gl);
}


// The libretro callbacks carry no user pointer, so the counts live in globals, which the fixture
// zeroes before each test.
int g_resets = 0;
int g_destroys = 0;
void count_reset() { ++g_resets; }
void count_destroy() { ++g_destroys; }

// A core record with no library and the real context: the environment commands and the
// framebuffer on their own.
struct GlBare : ::testing::Test {
    LoadedCore core;
    void SetUp() override {
        g_resets = g_destroys = 0;
        core.hw_render = std::make_unique<HwRender>(GlWindow::gl);
    }
    // environment_callback has no core parameter; the scope tells it which core is calling.
    bool env(unsigned cmd, void* data) {
        CoreCallScope scope(core);
        return environment_callback(cmd, data);
    }
    // Zero initialisation leaves the two function pointers that the frontend fills in null, so
    // finding them set later proves that the command wrote them.
    retro_hw_render_callback request(unsigned type, bool depth, bool stencil) {
        retro_hw_render_callback cb{};
        cb.context_type = type;
        cb.context_reset = count_reset;
        cb.context_destroy = count_destroy;
        cb.depth = depth;
        cb.stencil = stencil;
        return cb;
    }
};

TEST_F(GlBare, SetHwRenderAcceptsOpenGlWithoutResetting) {
    unsigned preferred = 0;
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER, &preferred));
    EXPECT_EQ(preferred, RETRO_HW_CONTEXT_OPENGL_CORE);

    retro_hw_render_callback vulkan = request(RETRO_HW_CONTEXT_VULKAN, false, false);
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_SET_HW_RENDER, &vulkan));
    EXPECT_FALSE(core.hw_render->enabled);

    retro_hw_render_callback cb = request(RETRO_HW_CONTEXT_OPENGL_CORE, true, false);
    ASSERT_TRUE(env(RETRO_ENVIRONMENT_SET_HW_RENDER, &cb));
    const HwRender& hw = *core.hw_render;
    // Accepting the request creates the framebuffer but only marks the reset as pending, so the
    // core is not called back from inside its own request.
    EXPECT_EQ(g_resets, 0);
    EXPECT_TRUE(hw.enabled);
    EXPECT_TRUE(hw.context_reset_pending);
    EXPECT_TRUE(hw.depth);
    EXPECT_FALSE(hw.stencil);
    EXPECT_NE(hw.framebuffer, 0u);
    EXPECT_EQ(hw.width, 640u);
    EXPECT_EQ(hw.height, 480u);
    EXPECT_EQ(cb.get_current_framebuffer, &hw_get_current_framebuffer);
    EXPECT_EQ(cb.get_proc_address, &hw_get_proc_address);
    {
        // The callback takes no argument either, so its answer depends on the active scope: this
        // core's framebuffer inside, 0 outside.
        CoreCallScope scope(core);
        EXPECT_EQ(cb.get_current_framebuffer(), hw.framebuffer);
    }
    EXPECT_EQ(hw_get_current_framebuffer(), 0u);

    // Asked again with stencil: new attachments at the same size.
    cb.stencil = true;
    ASSERT_TRUE(env(RETRO_ENVIRONMENT_SET_HW_RENDER, &cb));
    GlWindow::gl->fn.BindFramebuffer(GL_FRAMEBUFFER, hw.framebuffer);
    EXPECT_EQ(attachment_type(GL_STENCIL_ATTACHMENT), GL_RENDERBUFFER);
    GlWindow::gl->fn.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Resizing to the current size keeps all three objects, while any other size, even a smaller one,
// replaces them. The rule that small frames do not shrink the framebuffer is thus applied outside
// resize_core_framebuffer.
TEST_F(GlBare, ResizeKeepsOrRenewsEveryObject) {
    HwRender& hw = *core.hw_render;
    hw.depth = true;
    ASSERT_TRUE(resize_core_framebuffer(hw, 320, 240));
    const uint32_t fbo = hw.framebuffer, texture = hw.color_texture, depth = hw.depth_renderbuffer;
    ASSERT_NE(depth, 0u);
    ASSERT_TRUE(resize_core_framebuffer(hw, 320, 240));
    EXPECT_EQ(std::tie(hw.framebuffer, hw.color_texture, hw.depth_renderbuffer), std::tie(fbo, texture, depth));
    ASSERT_TRUE(resize_core_framebuffer(hw, 256, 224));
    EXPECT_EQ(std::tie(hw.width, hw.height), std::make_tuple(256u, 224u));
    // GL may reissue a deleted name, so differing names are assured only if the new objects are
    // generated while the old ones still exist.
    EXPECT_NE(hw.framebuffer, fbo);
    EXPECT_NE(hw.color_texture, texture);
    EXPECT_NE(hw.depth_renderbuffer, depth);
    expect_frontend_defaults();
}

TEST_F(GlBare, DestroyingTwiceCallsTheCoreOnce) {
    retro_hw_render_callback cb = request(RETRO_HW_CONTEXT_OPENGL, false, true);
    ASSERT_TRUE(env(RETRO_ENVIRONMENT_SET_HW_RENDER, &cb));
    HwRender& hw = *core.hw_render;
    invoke_context_reset(hw);
    EXPECT_EQ(g_resets, 1);
    EXPECT_FALSE(hw.context_reset_pending);
    destroy_hw_render(hw);
    // The first call cleared the object names, the size and enabled, so repeating it must neither
    // reach the core nor delete anything again.
    destroy_hw_render(hw);
    EXPECT_EQ(g_destroys, 1);
    EXPECT_EQ(std::tie(hw.framebuffer, hw.color_texture, hw.depth_renderbuffer, hw.width, hw.height),
              std::make_tuple(0u, 0u, 0u, 0u, 0u));
    EXPECT_FALSE(hw.enabled);
    core.hw_render.reset();  // the record's own release destroys once more
    EXPECT_EQ(g_destroys, 1);
    expect_frontend_defaults();
}

TEST_F(GlBare, HandOverLineOnlyOnceAndOnlyWithDebugLogging) {
    HwRender& hw = *core.hw_render;
    auto logger = velmoria::logger("velmoria::libretro::hw_render");
    // The logger outlives this test, so its level and sinks are put back afterwards.
    const auto saved = logger->level();
    // Room for 16 messages lets a repeated line show up as a second entry instead of overwriting
    // the first.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(sink);
    // Handing over consumes the saved state, so each round captures a fresh one; the reset then
    // returns the context to the frontend's defaults.
    auto hand_over = [&] {
        hw.core_gl_state = capture_gl_state(*GlWindow::gl);
        hand_gl_to_core(hw);
        EXPECT_FALSE(hw.core_gl_state);
        reset_gl_state(*GlWindow::gl);
    };
    logger->set_level(spdlog::level::info);
    hand_over();
    // A hand-over at info level must not use up the single line, or enabling debug later would
    // show nothing.
    EXPECT_FALSE(hw.handover_logged);
    logger->set_level(spdlog::level::debug);
    hand_over();
    hand_over();
    // Removed before the assertions, because a failing ASSERT returns early and would leave the
    // sink attached.
    logger->sinks().pop_back();
    logger->set_level(saved);
    EXPECT_TRUE(hw.handover_logged);
    const auto lines = sink->last_raw();
    ASSERT_EQ(lines.size(), 1u);
    // The payload is a view with a length and need not end in a null character.
    EXPECT_EQ(std::string(lines[0].payload.data(), lines[0].payload.size()),
              "handing the GL context back to the core: array buffer none -> none, vertex array none -> none, "
              "program none -> none");
}

// A recognised name wins over gl_usable and is matched regardless of case: "GLideN64" gets
// gliden64 even without GL. An unrecognised name such as "vulkan" behaves like an unset variable,
// and gl_usable decides.
TEST(RealMesaPlugins, N64PluginChoice) {
    const struct {
        const char* variable;
        bool gl_usable;
        std::pair<std::string, std::string> plugins;
    } cases[] = {
        {"Soft", true, {"angrylion", "cxd4"}},
        {"ANGRYLION", true, {"angrylion", "cxd4"}},
        {"GLideN64", false, {"gliden64", "hle"}},
        {"gliden", false, {"gliden64", "hle"}},
        {"vulkan", true, {"gliden64", "hle"}},
        {"vulkan", false, {"angrylion", "cxd4"}},
        {nullptr, true, {"gliden64", "hle"}},
        {nullptr, false, {"angrylion", "cxd4"}},
    };
    for (const auto& c : cases) {
        // A null variable stands for VELMORIA_N64_RDP being unset.
        ScopedEnv env("VELMORIA_N64_RDP", c.variable);
        EXPECT_EQ(choose_n64_plugins(c.gl_usable), c.plugins) << (c.variable ? c.variable : "(unset)") << c.gl_usable;
    }
}

}  // namespace
}  // namespace velmoria::libretro
