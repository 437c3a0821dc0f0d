// GL entry points: the frontend's table, the host lookup for cores, the vertex-attribute
// tracking wrappers and the direct-state-access shims.
#include "libretro/gl.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "common/log.hpp"
#include "common/text.hpp"
#include "libretro/loader.hpp"

namespace velmoria::libretro {

namespace {

// Finds OpenGL functions in the host library and hands them out in two ways. The frontend gets a
// fixed table, copied into each context by wrap_current_gl_context, which also publishes the
// context's version and extensions. Cores ask by name through hw_get_proc_address, which checks
// the name against those capabilities and returns the host function, a tracking wrapper or a shim
// built from older calls. A context should therefore be wrapped before a core looks names up. A
// generation counter tells the wrappers when their cached functions are stale, and the attribute
// tracking is kept separately for each thread.
auto& log() {
    static auto logger = velmoria::logger("velmoria::libretro::hw_render");
    return logger;
}

// ---------------------------------------------------------------- the host library

void* gl_library() {
    // The static initialiser runs once, even with several threads, and its failure is remembered
    // too: there is one attempt and at most one warning. The handle is never closed, so addresses
    // taken from it stay valid.
    static void* library = [] {
        ::dlerror();
        // RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded later;
        // callers get them through the handle.
        void* lib = ::dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            // Read once into a variable, because dlerror clears the message when it returns it.
            const char* text = ::dlerror();
            log()->warn("libGL.so.1 could not be loaded: {}", text != nullptr ? text : "no error reported");
        }
        return lib;
    }();
    return library;
}

// When set, this lookup replaces the library completely: a name it does not know is not searched
// for in libGL.
std::atomic<GlHostLookup> g_test_lookup{nullptr};
// Goes up when the capabilities or the test lookup change; wrapper_host compares it to decide
// whether to look its functions up again.
std::atomic<unsigned> g_host_generation{0};
// Guards g_caps, which a lookup reads while another context may be publishing its own
// capabilities.
std::mutex g_caps_mutex;
GlCapabilities g_caps;

// Gives the bare address without asking whether the context supports the function. The view is
// copied into a string for the test lookup, which needs a terminated C string. The library is
// tried with the plain name, then with a leading underscore.
void* raw_host_lookup(std::string_view name) {
    if (GlHostLookup fake = g_test_lookup.load()) return fake(std::string(name).c_str());
    void* lib = gl_library();
    if (lib == nullptr) return nullptr;
    if (auto found = get_core_symbol(lib, name)) return found.value();
    if (auto found = get_core_symbol(lib, "_" + std::string(name))) return found.value();
    return nullptr;
}

// A rule saying what a context must have before a name is handed out: at least version
// major.minor, or the extension. With prefix set, the rule covers every name that starts with
// name.
struct Gate {
    std::string_view name;
    bool prefix;
    int major;
    int minor;
    std::string_view extension;
};

// Entry points newer than the 3.x core the frontend needs, by the version or extension
// that provides them.
constexpr Gate GATES[] = {
    {"glTexStorage1D", false, 4, 2, "GL_ARB_texture_storage"},
    {"glTexStorage2D", false, 4, 2, "GL_ARB_texture_storage"},
    {"glTexStorage3D", false, 4, 2, "GL_ARB_texture_storage"},
    {"glTexStorage2DMultisample", false, 4, 3, "GL_ARB_texture_storage_multisample"},
    {"glTexStorage3DMultisample", false, 4, 3, "GL_ARB_texture_storage_multisample"},
    {"glBufferStorage", false, 4, 4, "GL_ARB_buffer_storage"},
    {"glMemoryBarrier", false, 4, 2, "GL_ARB_shader_image_load_store"},
    {"glInvalidate", true, 4, 3, "GL_ARB_invalidate_subdata"},
    {"glTextureBarrier", false, 4, 5, "GL_ARB_texture_barrier"},
    {"glMemoryBarrierByRegion", false, 4, 5, "GL_ARB_ES3_1_compatibility"},
    {"glCreateBuffers", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateTextures", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateFramebuffers", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateRenderbuffers", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateVertexArrays", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateSamplers", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateProgramPipelines", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateQueries", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glCreateTransformFeedbacks", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glGetNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glMapNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glUnmapNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glFlushMappedNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glCopyNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glClearNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glBlitNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glCheckNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glInvalidateNamed", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glTexture", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glGetTexture", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glCompressedTexture", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glCopyTexture", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glGetCompressedTexture", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glGenerateTextureMipmap", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glBindTextureUnit", false, 4, 5, "GL_ARB_direct_state_access"},
    {"glVertexArray", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glEnableVertexArray", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glDisableVertexArray", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glGetVertexArray", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glTransformFeedbackBuffer", true, 4, 5, "GL_ARB_direct_state_access"},
    {"glGetTransformFeedback", true, 4, 5, "GL_ARB_direct_state_access"},
};

// The gate that decides a name: the exact row, else the longest matching prefix row.
const Gate* gate_for(std::string_view name) {
    // An exact row returns at once, wherever it stands in the table, so glTextureBarrier gets its
    // own rule and not that of the glTexture prefix. Among prefixes the longest wins:
    // glInvalidateNamedFramebufferData falls under glInvalidateNamed (4.5), not glInvalidate
    // (4.3). Row order therefore does not matter.
    const Gate* best = nullptr;
    for (const Gate& g : GATES) {
        if (!g.prefix && name == g.name) return &g;
        if (g.prefix && name.starts_with(g.name) && (best == nullptr || g.name.size() > best->name.size()))
            best = &g;
    }
    return best;
}

}  // namespace

// Names without a gate count as provided. For glTexStorage2D (4.2), a 4.3 context passes by
// version and a 3.3 context passes only if it lists GL_ARB_texture_storage.
bool gl_name_provided(std::string_view name, const GlCapabilities& caps) {
    const Gate* gate = gate_for(name);
    if (gate == nullptr) return true;
    // The minor number counts only when the major numbers are equal, so a 5.0 context would pass a
    // 4.5 gate.
    if (caps.major > gate->major || (caps.major == gate->major && caps.minor >= gate->minor)) return true;
    return caps.extensions.contains(gate->extension);
}

// There is one set of capabilities for the process, so the context wrapped last decides what every
// later lookup may return.
void set_host_gl_capabilities(const GlCapabilities& caps) {
    std::lock_guard<std::mutex> lock(g_caps_mutex);
    g_caps = caps;
    // A function refused under the old capabilities may be allowed now, or the reverse, so the
    // wrappers' cache has to be refilled.
    g_host_generation.fetch_add(1);
}

void set_host_gl_lookup_for_tests(GlHostLookup lookup) {
    g_test_lookup.store(lookup);
    g_host_generation.fetch_add(1);
}

// Returns an address only if the library has the function and the current context supports it. The
// second test matters because a GL library can export functions that the context it created does
// not offer.
void* host_gl_proc_address(std::string_view name) {
    // A name with a NUL inside would be cut short as a C string and could resolve to a different
    // function.
    if (name.empty() || name.find('\0') != std::string_view::npos) return nullptr;
    void* address = raw_host_lookup(name);
    if (address == nullptr) return nullptr;
    // Locked only for the gate test, after the slower library search is done.
    std::lock_guard<std::mutex> lock(g_caps_mutex);
    return gl_name_provided(name, g_caps) ? address : nullptr;
}

// Tells whether the basic functions can be found, without needing a current context. It goes
// through host_gl_proc_address, so a test lookup decides the result as well.
bool host_gl_complete() {
    static constexpr std::string_view NEEDED[] = {"glGetError",    "glGenFramebuffers", "glBindFramebuffer",
                                                  "glGenTextures", "glBindTexture",     "glTexImage2D",
                                                  "glClear",       "glViewport",        "glGenBuffers",
                                                  "glBindBuffer"};
    return std::all_of(std::begin(NEEDED), std::end(NEEDED),
                       [](std::string_view name) { return host_gl_proc_address(name) != nullptr; });
}

// ---------------------------------------------------------------- the frontend's table

namespace {

// The frontend's functions with the outcome of loading them. They may be called only when missing
// is empty, because an entry that was not found is null.
struct FrontendTable {
    GlFunctions fn;
    std::string missing;  // the first entry the library lacks
};

// Loaded once per process; every later context uses the same library's entry points.
const FrontendTable& frontend_table() {
    static const FrontendTable table = [] {
        FrontendTable t;
        GlFunctions& fn = t.fn;
        // Looks straight into the library, past both the version gates and the test lookup.
        // Loading goes on after a failure, but only the first missing name is kept for the error
        // text. Without a library that name is glGetError.
        auto load = [&](auto& slot, const char* name) {
            void* lib = gl_library();
            void* address = nullptr;
            if (lib != nullptr) {
                if (auto found = get_core_symbol(lib, name)) address = found.value();
            }
            if (address == nullptr && t.missing.empty()) t.missing = name;
            // decltype(slot) is a reference type, so the reference is removed to get the function
            // pointer type for the cast.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
        };
// One name fills both the field and the symbol: GetError becomes fn.GetError and "glGetError", so
// the two cannot drift apart.
#define VELMORIA_GL(field) load(fn.field, "gl" #field)
        VELMORIA_GL(GetError);
        VELMORIA_GL(GetIntegerv);
        VELMORIA_GL(GetFloatv);
        VELMORIA_GL(GetBooleanv);
        VELMORIA_GL(GetString);
        VELMORIA_GL(GetStringi);
        VELMORIA_GL(IsEnabled);
        VELMORIA_GL(Enable);
        VELMORIA_GL(Disable);
        VELMORIA_GL(ActiveTexture);
        VELMORIA_GL(GenTextures);
        VELMORIA_GL(DeleteTextures);
        VELMORIA_GL(BindTexture);
        VELMORIA_GL(TexParameteri);
        VELMORIA_GL(TexImage2D);
        VELMORIA_GL(GenFramebuffers);
        VELMORIA_GL(DeleteFramebuffers);
        VELMORIA_GL(BindFramebuffer);
        VELMORIA_GL(FramebufferTexture2D);
        VELMORIA_GL(CheckFramebufferStatus);
        VELMORIA_GL(GenRenderbuffers);
        VELMORIA_GL(DeleteRenderbuffers);
        VELMORIA_GL(BindRenderbuffer);
        VELMORIA_GL(RenderbufferStorage);
        VELMORIA_GL(FramebufferRenderbuffer);
        VELMORIA_GL(BindVertexArray);
        VELMORIA_GL(BindBuffer);
        VELMORIA_GL(UseProgram);
        VELMORIA_GL(ColorMask);
        VELMORIA_GL(DepthMask);
        VELMORIA_GL(Viewport);
        VELMORIA_GL(Scissor);
        VELMORIA_GL(ClearColor);
        VELMORIA_GL(BlendFuncSeparate);
        VELMORIA_GL(BlendEquationSeparate);
        VELMORIA_GL(PixelStorei);
        VELMORIA_GL(ReadPixels);
#undef VELMORIA_GL
        return t;
    }();
    return table;
}

}  // namespace

// Needs a context current on the calling thread. It checks the table, the context and the version
// in that order, as each step relies on the one before, and publishes the capabilities only after
// all three have passed.
Result<GlHandle, std::string> wrap_current_gl_context() {
    const FrontendTable& table = frontend_table();
    // The calls below use the table without null checks, so an incomplete one has to be refused
    // first.
    if (!table.missing.empty()) return make_err("the OpenGL library lacks " + table.missing);
    auto ctx = std::make_shared<GlContext>();
    ctx->fn = table.fn;
    const GlFunctions& fn = ctx->fn;

    // GetString returns null when no context is current, which serves as the test for one.
    const auto* version = reinterpret_cast<const char*>(fn.GetString(GL_VERSION));
    if (version == nullptr) return make_err(std::string("no OpenGL context is current"));
    GlCapabilities& caps = ctx->caps;
    // Text after the two numbers is ignored: "4.6.0" gives 4 and 6. A string that does not start
    // with a number, such as "OpenGL ES 3.2", becomes 0.0 and is refused below.
    if (std::sscanf(version, "%d.%d", &caps.major, &caps.minor) != 2) caps.major = caps.minor = 0;
    if (caps.major < 3) return make_err(fmt::format("OpenGL 3.0 or later is needed, the context has {}", version));
    GLint count = 0;
    // The indexed extension query exists from OpenGL 3.0 on, so the version test has to come
    // first. Count stays 0 if the query fails.
    fn.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        if (const auto* ext = reinterpret_cast<const char*>(fn.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))))
            caps.extensions.emplace(ext);
    }
    // Clears errors left by earlier calls so that later checks do not see them. The limit of 64
    // ends the loop if the driver keeps reporting an error.
    for (int i = 0; i < 64 && fn.GetError() != GL_NO_ERROR; ++i) {
    }
    set_host_gl_capabilities(caps);
    return GlHandle(std::move(ctx));
}

// ---------------------------------------------------------------- tracking wrappers

namespace {

// Null when the host lacks the function or its gate is closed, so callers test the result before
// using it.
template <typename F>
F host_fn(const char* name) {
    return reinterpret_cast<F>(host_gl_proc_address(name));
}

// The wrappers' host functions, looked up once (again after a test changes the host).
struct WrapperHost {
    // Starts at the largest unsigned value while the global counter starts at 0, so the first call
    // finds a difference and fills the pointers.
    unsigned generation = ~0u;
    PFNGLGETINTEGERVPROC GetIntegerv = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
    PFNGLVERTEXATTRIBIPOINTERPROC VertexAttribIPointer = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays = nullptr;
};

// Refills the cache when the generation has changed. This mutex is held while host_fn takes
// g_caps_mutex; code holding g_caps_mutex must not call this function, or the two locks could
// deadlock.
const WrapperHost& wrapper_host() {
    static std::mutex mutex;
    static WrapperHost host;
    std::lock_guard<std::mutex> lock(mutex);
    // Read before the lookups: if the host changes while they run, the stored number is already
    // old and the next call refills the cache.
    const unsigned generation = g_host_generation.load();
    if (host.generation != generation) {
        host.generation = generation;
        host.GetIntegerv = host_fn<PFNGLGETINTEGERVPROC>("glGetIntegerv");
        host.EnableVertexAttribArray = host_fn<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
        host.DisableVertexAttribArray = host_fn<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray");
        host.VertexAttribPointer = host_fn<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
        host.VertexAttribIPointer = host_fn<PFNGLVERTEXATTRIBIPOINTERPROC>("glVertexAttribIPointer");
        host.DeleteVertexArrays = host_fn<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
    }
    return host;
}

struct PairHash {
    size_t operator()(const std::pair<uint32_t, uint32_t>& p) const noexcept {
        // Packs both halves into one 64-bit value without overlap: array 2 with index 3 becomes
        // 0x200000003. The first half is widened before the shift, since shifting a 32-bit value
        // by 32 is undefined.
        return std::hash<uint64_t>()((uint64_t{p.first} << 32) | p.second);
    }
};
using PairSet = std::unordered_set<std::pair<uint32_t, uint32_t>, PairHash>;

// Both sets hold pairs of vertex array and attribute index. pointer_set has the attributes that
// were given a pointer, held_back those whose enable call has not been passed on yet. A pair is
// never in both: setting the pointer moves it out of held_back, and only pairs without a pointer
// are held back.
struct AttribTracking {
    PairSet pointer_set;
    PairSet held_back;
};

AttribTracking& tracking() {
    // A GL context is current on one thread at a time, so each thread keeps its own sets and needs
    // no lock. What one thread records is not visible to another.
    thread_local AttribTracking t;
    return t;
}

// Reads a binding as an object name. A missing function, a failed query that writes nothing and a
// negative value all give 0, the name for "nothing bound".
uint32_t read_binding(PFNGLGETINTEGERVPROC get, GLenum pname) {
    if (get == nullptr) return 0;
    GLint value = 0;
    get(pname, &value);
    return value < 1 ? 0 : static_cast<uint32_t>(value);
}

// Asks GL every time, so vertex array binds made directly through the host function need no
// wrapper to be noticed.
uint32_t bound_vertex_array() { return read_binding(wrapper_host().GetIntegerv, GL_VERTEX_ARRAY_BINDING); }

}  // namespace

// Passes the enable call on only if the attribute already has a pointer; otherwise a draw could
// fetch from an address that was never set. For array 5, index 2, the call is remembered as {5, 2}
// and made when the pointer for index 2 is set while array 5 is bound.
void tracked_enable_vertex_attrib_array(GLuint index) {
    const auto& host = wrapper_host();
    const std::pair<uint32_t, uint32_t> key{bound_vertex_array(), index};
    AttribTracking& t = tracking();
    if (t.pointer_set.contains(key)) {
        if (host.EnableVertexAttribArray != nullptr) host.EnableVertexAttribArray(index);
        return;
    }
    t.held_back.insert(key);
    log()->debug("holding back attribute array {} of vertex array {}: no pointer yet", index, key.first);
}

void tracked_disable_vertex_attrib_array(GLuint index) {
    const auto& host = wrapper_host();
    // Cancels a waiting enable, or setting the pointer later would switch on an attribute the core
    // has turned off. The pointer mark stays, so a later enable goes through at once.
    tracking().held_back.erase({bound_vertex_array(), index});
    if (host.DisableVertexAttribArray != nullptr) host.DisableVertexAttribArray(index);
}

// Must run with the same vertex array bound as the pointer call it follows, because the key is
// built from the current binding.
void release_held_attrib_arrays(GLuint index) {
    const std::pair<uint32_t, uint32_t> key{bound_vertex_array(), index};
    AttribTracking& t = tracking();
    t.pointer_set.insert(key);
    // erase returns 1 only if the enable was waiting, so it is made once and not repeated for each
    // new pointer.
    if (t.held_back.erase(key) != 0) {
        const auto& host = wrapper_host();
        if (host.EnableVertexAttribArray != nullptr) host.EnableVertexAttribArray(index);
    }
}

void tracked_vertex_attrib_pointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                   const void* pointer) {
    const auto& host = wrapper_host();
    // Without the host function no pointer is set, so the attribute must not be marked as having
    // one.
    if (host.VertexAttribPointer == nullptr) return;
    // The pointer goes in before the release, so the attribute is never enabled without it.
    host.VertexAttribPointer(index, size, type, normalized, stride, pointer);
    release_held_attrib_arrays(index);
}

// The integer form has no normalized argument but counts as a pointer in the same way, and shares
// the same sets.
void tracked_vertex_attrib_ipointer(GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer) {
    const auto& host = wrapper_host();
    if (host.VertexAttribIPointer == nullptr) return;
    host.VertexAttribIPointer(index, size, type, stride, pointer);
    release_held_attrib_arrays(index);
}

void tracked_delete_vertex_arrays(GLsizei count, const GLuint* arrays) {
    // Also protects the range below: arrays + count is valid only for a real array and a positive
    // count.
    if (arrays != nullptr && count > 0) {
        std::unordered_set<uint32_t> gone(arrays, arrays + count);
        AttribTracking& t = tracking();
        // GL may give a deleted name out again. Without this, a new vertex array with the same
        // number would seem to have pointers already, and its enable calls would pass too early.
        std::erase_if(t.pointer_set, [&](const auto& p) { return gone.contains(p.first); });
        std::erase_if(t.held_back, [&](const auto& p) { return gone.contains(p.first); });
    }
    const auto& host = wrapper_host();
    // Called with the original arguments even when they are unusable, so GL itself can report the
    // error.
    if (host.DeleteVertexArrays != nullptr) host.DeleteVertexArrays(count, arrays);
}

// Forgets all pairs of the calling thread only. Vertex array names belong to a context, so old
// marks would be wrong for another one.
void clear_attrib_tracking() {
    tracking().pointer_set.clear();
    tracking().held_back.clear();
}

// Like attrib_held_back, this only reads the calling thread's sets and makes no GL call.
bool attrib_pointer_set(uint32_t vertex_array, uint32_t index) {
    return tracking().pointer_set.contains({vertex_array, index});
}
bool attrib_held_back(uint32_t vertex_array, uint32_t index) {
    return tracking().held_back.contains({vertex_array, index});
}

// ---------------------------------------------------------------- shims

namespace {

// Looks glGetIntegerv up on each call instead of using the wrappers' cache.
uint32_t binding(GLenum pname) { return read_binding(host_fn<PFNGLGETINTEGERVPROC>("glGetIntegerv"), pname); }

// Binds `object` with `bind` for the body, then puts the remembered binding back.
template <typename Bind, typename Body>
auto with_bound(Bind bind, GLenum target, GLenum binding_name, GLuint object, Body body) {
    const uint32_t previous = binding(binding_name);
    bind(target, object);
    // A void result cannot be stored in a variable, so that case has its own branch.
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        bind(target, previous);
    } else {
        // Kept until the old binding is back, then returned.
        auto result = body();
        bind(target, previous);
        return result;
    }
}

// glGenBuffers only reserves names, and the object comes into being at its first bind. Cores
// expect glCreateBuffers to return finished objects, so each one is bound once.
void APIENTRY shim_create_buffers(GLsizei n, GLuint* ids) {
    auto gen = host_fn<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bind = host_fn<PFNGLBINDBUFFERPROC>("glBindBuffer");
    if (gen == nullptr || bind == nullptr) return;
    gen(n, ids);
    // GL has already seen the arguments in gen and can report a bad count; there is nothing to
    // bind.
    if (ids == nullptr || n < 1) return;
    // Read before the loop, which replaces the binding n times.
    const uint32_t previous = binding(GL_ARRAY_BUFFER_BINDING);
    for (GLsizei i = 0; i < n; ++i) bind(GL_ARRAY_BUFFER, ids[i]);
    bind(GL_ARRAY_BUFFER, previous);
}

// The first bind also fixes a texture's target, so the target the core asked for is used.
void APIENTRY shim_create_textures(GLenum target, GLsizei n, GLuint* ids) {
    auto gen = host_fn<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bind = host_fn<PFNGLBINDTEXTUREPROC>("glBindTexture");
    if (gen == nullptr || bind == nullptr) return;
    gen(n, ids);
    if (ids == nullptr || n < 1) return;
    GLenum binding_name = 0;
    if (target == GL_TEXTURE_2D) binding_name = GL_TEXTURE_BINDING_2D;
    if (target == GL_TEXTURE_2D_MULTISAMPLE) binding_name = GL_TEXTURE_BINDING_2D_MULTISAMPLE;
    // For any other target the names are generated but not bound, because no query is known here
    // to put the old binding back.
    if (binding_name == 0) return;
    const uint32_t previous = binding(binding_name);
    for (GLsizei i = 0; i < n; ++i) bind(target, ids[i]);
    bind(target, previous);
}

// Has no target parameter; textures made this way are always 2D.
void APIENTRY shim_create_texture(GLsizei n, GLuint* ids) { shim_create_textures(GL_TEXTURE_2D, n, ids); }

void APIENTRY shim_create_framebuffers(GLsizei n, GLuint* ids) {
    auto gen = host_fn<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bind = host_fn<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    if (gen == nullptr || bind == nullptr) return;
    gen(n, ids);
    if (ids == nullptr || n < 1) return;
    // GL_FRAMEBUFFER binds for drawing and reading at once. The core may have different
    // framebuffers in the two places, so both are saved and restored separately.
    const uint32_t draw = binding(GL_DRAW_FRAMEBUFFER_BINDING), read = binding(GL_READ_FRAMEBUFFER_BINDING);
    for (GLsizei i = 0; i < n; ++i) bind(GL_FRAMEBUFFER, ids[i]);
    bind(GL_DRAW_FRAMEBUFFER, draw);
    bind(GL_READ_FRAMEBUFFER, read);
}

void APIENTRY shim_create_renderbuffers(GLsizei n, GLuint* ids) {
    auto gen = host_fn<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    auto bind = host_fn<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    if (gen == nullptr || bind == nullptr) return;
    gen(n, ids);
    if (ids == nullptr || n < 1) return;
    const uint32_t previous = binding(GL_RENDERBUFFER_BINDING);
    for (GLsizei i = 0; i < n; ++i) bind(GL_RENDERBUFFER, ids[i]);
    bind(GL_RENDERBUFFER, previous);
}

void APIENTRY shim_create_vertex_arrays(GLsizei n, GLuint* ids) {
    auto gen = host_fn<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bind = host_fn<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    if (gen == nullptr || bind == nullptr) return;
    gen(n, ids);
    if (ids == nullptr || n < 1) return;
    const uint32_t previous = binding(GL_VERTEX_ARRAY_BINDING);
    // Binding a vertex array takes no target, which is why with_bound does not fit here. The loop
    // ends with the core's own array bound again, so the attribute tracking keeps its key.
    for (GLsizei i = 0; i < n; ++i) bind(ids[i]);
    bind(previous);
}

// The buffer bound to GL_ARRAY_BUFFER for `body`, then the previous one again.
template <typename Body>
auto with_array_buffer(GLuint buffer, Body body) -> decltype(body()) {
    auto bind = host_fn<PFNGLBINDBUFFERPROC>("glBindBuffer");
    if (bind == nullptr) return decltype(body())();
    return with_bound(bind, GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, buffer, body);
}

// The data function is checked before any rebinding, so a missing one leaves the GL state
// untouched.
void APIENTRY shim_named_buffer_data(GLuint buffer, GLsizeiptr size, const void* data, GLenum usage) {
    auto buffer_data = host_fn<PFNGLBUFFERDATAPROC>("glBufferData");
    if (buffer_data == nullptr) return;
    with_array_buffer(buffer, [&] { buffer_data(GL_ARRAY_BUFFER, size, data, usage); });
}

void APIENTRY shim_named_buffer_sub_data(GLuint buffer, GLintptr offset, GLsizeiptr size, const void* data) {
    auto sub_data = host_fn<PFNGLBUFFERSUBDATAPROC>("glBufferSubData");
    if (sub_data == nullptr) return;
    with_array_buffer(buffer, [&] { sub_data(GL_ARRAY_BUFFER, offset, size, data); });
}

// Uses glBufferData, so the store is an ordinary resizable one. The flags have no counterpart
// there and are dropped; GL_DYNAMIC_DRAW is the usage hint for data that changes often.
void APIENTRY shim_named_buffer_storage(GLuint buffer, GLsizeiptr size, const void* data, GLbitfield) {
    auto buffer_data = host_fn<PFNGLBUFFERDATAPROC>("glBufferData");
    with_array_buffer(buffer, [&] {
        if (buffer_data != nullptr) buffer_data(GL_ARRAY_BUFFER, size, data, GL_DYNAMIC_DRAW);
    });
}

// Works on the buffer the core has bound to the target, so nothing has to be rebound.
void APIENTRY shim_buffer_storage(GLenum target, GLsizeiptr size, const void* data, GLbitfield) {
    if (auto buffer_data = host_fn<PFNGLBUFFERDATAPROC>("glBufferData")) buffer_data(target, size, data, GL_DYNAMIC_DRAW);
}

void* APIENTRY shim_map_named_buffer(GLuint buffer, GLenum access) {
    auto map = host_fn<PFNGLMAPBUFFERPROC>("glMapBuffer");
    if (map == nullptr) return nullptr;
    // A mapping belongs to the buffer and not to the binding, so the pointer stays usable after
    // the previous buffer is bound again.
    return with_array_buffer(buffer, [&] { return map(GL_ARRAY_BUFFER, access); });
}

// Prefers glMapBufferRange. The fallback maps the whole buffer and moves the pointer forward, so
// length is not used there and the mapping reaches beyond the requested range.
void* APIENTRY shim_map_named_buffer_range(GLuint buffer, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    if (auto map_range = host_fn<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange")) {
        return with_array_buffer(buffer, [&] { return map_range(GL_ARRAY_BUFFER, offset, length, access); });
    }
    auto map = host_fn<PFNGLMAPBUFFERPROC>("glMapBuffer");
    if (map == nullptr) return nullptr;
    const bool read = (access & GL_MAP_READ_BIT) != 0, write = (access & GL_MAP_WRITE_BIT) != 0;
    // Turns access bits into one of three modes: read and write gives GL_READ_WRITE, write alone
    // GL_WRITE_ONLY, anything else GL_READ_ONLY. Other bits are ignored.
    const GLenum mode = read && write ? GL_READ_WRITE : write ? GL_WRITE_ONLY : GL_READ_ONLY;
    void* mapped = with_array_buffer(buffer, [&] { return map(GL_ARRAY_BUFFER, mode); });
    // Null is tested before adding the offset, or a failed mapping at offset 256 would look like a
    // valid pointer.
    return mapped == nullptr ? nullptr : static_cast<char*>(mapped) + offset;
}

// Passes on GL's own answer, where GL_FALSE means the contents were lost while mapped and must be
// written again.
GLboolean APIENTRY shim_unmap_named_buffer(GLuint buffer) {
    auto unmap = host_fn<PFNGLUNMAPBUFFERPROC>("glUnmapBuffer");
    if (unmap == nullptr) return GL_FALSE;
    return with_array_buffer(buffer, [&] { return unmap(GL_ARRAY_BUFFER); });
}

// The texture bound to GL_TEXTURE_2D for `body`, then the previous one again.
template <typename Body>
void with_texture_2d(GLuint texture, Body body) {
    auto bind = host_fn<PFNGLBINDTEXTUREPROC>("glBindTexture");
    if (bind == nullptr) return;
    with_bound(bind, GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, texture, body);
}

// The four parameter shims have the same form: find the older function, then call it on
// GL_TEXTURE_2D while the named texture is bound.
void APIENTRY shim_texture_parameteri(GLuint texture, GLenum pname, GLint value) {
    auto f = host_fn<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    if (f != nullptr) with_texture_2d(texture, [&] { f(GL_TEXTURE_2D, pname, value); });
}
void APIENTRY shim_texture_parameterf(GLuint texture, GLenum pname, GLfloat value) {
    auto f = host_fn<PFNGLTEXPARAMETERFPROC>("glTexParameterf");
    if (f != nullptr) with_texture_2d(texture, [&] { f(GL_TEXTURE_2D, pname, value); });
}
void APIENTRY shim_texture_parameteriv(GLuint texture, GLenum pname, const GLint* value) {
    auto f = host_fn<PFNGLTEXPARAMETERIVPROC>("glTexParameteriv");
    if (f != nullptr) with_texture_2d(texture, [&] { f(GL_TEXTURE_2D, pname, value); });
}
void APIENTRY shim_texture_parameterfv(GLuint texture, GLenum pname, const GLfloat* value) {
    auto f = host_fn<PFNGLTEXPARAMETERFVPROC>("glTexParameterfv");
    if (f != nullptr) with_texture_2d(texture, [&] { f(GL_TEXTURE_2D, pname, value); });
}

// The pixels argument is passed on unchanged, so the core's unpack settings apply just as in a
// direct call.
void APIENTRY shim_texture_sub_image_2d(GLuint texture, GLint level, GLint x, GLint y, GLsizei width,
                                        GLsizei height, GLenum format, GLenum type, const void* pixels) {
    auto f = host_fn<PFNGLTEXSUBIMAGE2DPROC>("glTexSubImage2D");
    if (f != nullptr)
        with_texture_2d(texture, [&] { f(GL_TEXTURE_2D, level, x, y, width, height, format, type, pixels); });
}

void APIENTRY shim_texture_storage_2d(GLuint texture, GLsizei levels, GLenum internal_format, GLsizei width,
                                      GLsizei height) {
    // Real immutable storage is used when the host has it; the loop below is only for hosts
    // without it.
    if (auto storage = host_fn<PFNGLTEXSTORAGE2DPROC>("glTexStorage2D")) {
        with_texture_2d(texture, [&] { storage(GL_TEXTURE_2D, levels, internal_format, width, height); });
        return;
    }
    auto image = host_fn<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    if (image == nullptr) return;
    with_texture_2d(texture, [&] {
        // Sizes are raised to at least 1 and one level is always made, even for zero arguments.
        GLsizei w = std::max<GLsizei>(width, 1), h = std::max<GLsizei>(height, 1);
        for (GLsizei level = 0; level < std::max<GLsizei>(levels, 1); ++level) {
            // A null pointer allocates the level without uploading anything, so the format and
            // type describe no actual data.
            image(GL_TEXTURE_2D, level, static_cast<GLint>(internal_format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  nullptr);
            // Each level is half the one before, rounded down but never under 1: 8x2 with four
            // levels gives 8x2, 4x1, 2x1 and 1x1.
            w = std::max<GLsizei>(w / 2, 1);
            h = std::max<GLsizei>(h / 2, 1);
        }
    });
}

void APIENTRY shim_texture_storage_2d_multisample(GLuint texture, GLsizei samples, GLenum internal_format,
                                                  GLsizei width, GLsizei height, GLboolean fixed) {
    auto bind = host_fn<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto storage = host_fn<PFNGLTEXSTORAGE2DMULTISAMPLEPROC>("glTexStorage2DMultisample");
    if (bind == nullptr || storage == nullptr) return;
    // with_texture_2d is fixed to GL_TEXTURE_2D, so the multisample target is bound directly with
    // its matching query.
    with_bound(bind, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, texture, [&] {
        storage(GL_TEXTURE_2D_MULTISAMPLE, samples, internal_format, width, height, fixed);
    });
}

void APIENTRY shim_bind_texture_unit(GLuint unit, GLuint texture) {
    auto active = host_fn<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
    auto bind = host_fn<PFNGLBINDTEXTUREPROC>("glBindTexture");
    if (active == nullptr || bind == nullptr) return;
    auto get = host_fn<PFNGLGETINTEGERVPROC>("glGetIntegerv");
    GLint previous = 0;
    // Saved so that the core's later calls still go to the unit it had chosen.
    if (get != nullptr) get(GL_ACTIVE_TEXTURE, &previous);
    active(GL_TEXTURE0 + unit);
    // This binding stays, as it is the purpose of the call; only the active unit is put back.
    bind(GL_TEXTURE_2D, texture);
    if (get != nullptr && previous > 0) active(static_cast<GLenum>(previous));
}

void APIENTRY shim_named_framebuffer_texture(GLuint framebuffer, GLenum attachment, GLuint texture, GLint level) {
    auto bind = host_fn<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto attach = host_fn<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    if (bind == nullptr || attach == nullptr) return;
    // Both framebuffer bindings are saved, since the bind to GL_FRAMEBUFFER below replaces both.
    const uint32_t draw = binding(GL_DRAW_FRAMEBUFFER_BINDING), read = binding(GL_READ_FRAMEBUFFER_BINDING);
    bind(GL_FRAMEBUFFER, framebuffer);
    attach(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, level);
    bind(GL_DRAW_FRAMEBUFFER, draw);
    bind(GL_READ_FRAMEBUFFER, read);
}

// The layer plays no part: the texture is attached as a plain 2D one at the given level.
void APIENTRY shim_named_framebuffer_texture_layer(GLuint framebuffer, GLenum attachment, GLuint texture,
                                                   GLint level, GLint) {
    shim_named_framebuffer_texture(framebuffer, attachment, texture, level);
}

// Does nothing, for barrier and invalidate names in shim_table. An invalidate call only allows the
// driver to discard contents, so leaving it out does not change what is drawn.
void APIENTRY shim_ignore() {}

template <typename F>
retro_proc_address_t as_proc(F f) {
    return reinterpret_cast<retro_proc_address_t>(f);
}

// Built on first use and never changed afterwards, so it can be read without a lock. The keys are
// string literals, which keeps the views valid. Most singular names share the function of the
// plural one and take the same arguments; glCreateTexture has its own, without a target.
const std::unordered_map<std::string_view, retro_proc_address_t>& shim_table() {
    static const std::unordered_map<std::string_view, retro_proc_address_t> table = {
        {"glCreateBuffers", as_proc(shim_create_buffers)},
        {"glCreateBuffer", as_proc(shim_create_buffers)},
        {"glCreateTextures", as_proc(shim_create_textures)},
        {"glCreateTexture", as_proc(shim_create_texture)},
        {"glCreateFramebuffers", as_proc(shim_create_framebuffers)},
        {"glCreateFramebuffer", as_proc(shim_create_framebuffers)},
        {"glCreateRenderbuffers", as_proc(shim_create_renderbuffers)},
        {"glCreateRenderbuffer", as_proc(shim_create_renderbuffers)},
        {"glCreateVertexArrays", as_proc(shim_create_vertex_arrays)},
        {"glCreateVertexArray", as_proc(shim_create_vertex_arrays)},
        {"glNamedBufferData", as_proc(shim_named_buffer_data)},
        {"glNamedBufferSubData", as_proc(shim_named_buffer_sub_data)},
        {"glNamedBufferStorage", as_proc(shim_named_buffer_storage)},
        {"glBufferStorage", as_proc(shim_buffer_storage)},
        {"glMapNamedBuffer", as_proc(shim_map_named_buffer)},
        {"glMapNamedBufferRange", as_proc(shim_map_named_buffer_range)},
        {"glUnmapNamedBuffer", as_proc(shim_unmap_named_buffer)},
        {"glTextureParameteri", as_proc(shim_texture_parameteri)},
        {"glTextureParameterf", as_proc(shim_texture_parameterf)},
        {"glTextureParameteriv", as_proc(shim_texture_parameteriv)},
        {"glTextureParameterfv", as_proc(shim_texture_parameterfv)},
        {"glTextureSubImage2D", as_proc(shim_texture_sub_image_2d)},
        {"glTextureStorage2D", as_proc(shim_texture_storage_2d)},
        {"glTextureStorage2DMultisample", as_proc(shim_texture_storage_2d_multisample)},
        {"glBindTextureUnit", as_proc(shim_bind_texture_unit)},
        {"glNamedFramebufferTexture", as_proc(shim_named_framebuffer_texture)},
        {"glNamedFramebufferTextureLayer", as_proc(shim_named_framebuffer_texture_layer)},
        {"glMemoryBarrier", as_proc(shim_ignore)},
        {"glMemoryBarrierByRegion", as_proc(shim_ignore)},
        {"glTextureBarrier", as_proc(shim_ignore)},
        {"glInvalidateTexImage", as_proc(shim_ignore)},
        {"glInvalidateTexSubImage", as_proc(shim_ignore)},
        {"glInvalidateBufferData", as_proc(shim_ignore)},
        {"glInvalidateBufferSubData", as_proc(shim_ignore)},
        {"glInvalidateFramebuffer", as_proc(shim_ignore)},
        {"glInvalidateSubFramebuffer", as_proc(shim_ignore)},
    };
    return table;
}

// Affects logging only. Names ending in a vendor or extension suffix, or containing Debug or
// Palette, are left out of the log when unresolved; the core receives null either way.
bool quiet_unresolved(std::string_view name) {
    if (name.size() >= 3 && (name.ends_with("EXT") || name.ends_with("ARB") || name.ends_with("OES"))) return true;
    if (name.size() >= 2 && (name.ends_with("NV") || name.ends_with("HP"))) return true;
    return name.find("Debug") != std::string_view::npos || name.find("Palette") != std::string_view::npos;
}

}  // namespace

// Does not ask whether the host has the function itself; the caller has to try the host first.
retro_proc_address_t gl_shim_for(std::string_view name) {
    const auto& table = shim_table();
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

// The lookup given to cores. It tries the host function, then a shim, and gives null if neither
// exists. The core is C code on the other side of this call, so an exception, for example from a
// failed allocation, also becomes null.
retro_proc_address_t hw_get_proc_address(const char* symbol) noexcept {
    try {
        if (symbol == nullptr) return nullptr;
        const std::string_view name(symbol);
        // A name that the conversion changes is not valid UTF-8 and is refused, which also keeps
        // it out of the log.
        if (to_utf8_lossy(name) != name) return nullptr;
        // The wrappers are returned only when the host has the function behind them, so a core
        // never gets one that could do nothing.
        if (void* host = host_gl_proc_address(name)) {
            if (name == "glEnableVertexAttribArray") return as_proc(tracked_enable_vertex_attrib_array);
            if (name == "glDisableVertexAttribArray") return as_proc(tracked_disable_vertex_attrib_array);
            if (name == "glVertexAttribPointer") return as_proc(tracked_vertex_attrib_pointer);
            if (name == "glVertexAttribIPointer") return as_proc(tracked_vertex_attrib_ipointer);
            if (name == "glDeleteVertexArrays") return as_proc(tracked_delete_vertex_arrays);
            return reinterpret_cast<retro_proc_address_t>(host);
        }
        // Reached when the library lacks the name or its gate is closed. On a 3.3 context without
        // direct state access, glNamedBufferData comes from here even if the library exports it.
        if (auto shim = gl_shim_for(name)) return shim;
        if (!quiet_unresolved(name)) log()->debug("get_proc_address: unresolved GL symbol {}", name);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace velmoria::libretro
