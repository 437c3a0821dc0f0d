// The core-facing GL lookup against a recording fake host.
#include <functional>
#include <map>
#include <type_traits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "libretro/core.hpp"
#include "libretro/gl.hpp"

namespace velmoria::libretro {
namespace {

// Calls reaching the fake host, one line each, in order. Tests compare the whole list, so an extra
// call fails just as a missing one does.
std::vector<std::string> g_calls;
// What the fake host has bound, by the name used to query it. Shims that put a binding back can
// only do so if queries answer with the latest bind.
std::map<GLenum, GLint> g_bindings;
// Names the fake host denies having, which lets a test remove a function at any moment.
std::set<std::string> g_missing;
// Starts at 1, since 0 is GL's name for no object.
GLuint g_next_id = 1;
char g_mapped[64];

// Joins the name and the arguments with spaces, so a bind of buffer 1 is logged as "glBindBuffer
// 34962 1". GL constants appear as decimal numbers in the expected lists for this reason.
template <typename... A>
void rec(const char* name, A... args) {
    std::string line = name;
    ((line += " " + fmt::format("{}", args)), ...);
    g_calls.push_back(line);
}

// Not logged, so the state queries made by a shim do not show up in the expected lists. A binding
// not set so far reads as 0.
void APIENTRY f_get_integerv(GLenum pname, GLint* out) { *out = g_bindings.count(pname) ? g_bindings[pname] : 0; }
// Serves every glGen name, hence the neutral "gen" in the log. Ids are handed out in sequence and
// can be predicted from g_next_id.
void APIENTRY f_gen(GLsizei n, GLuint* ids) {
    for (GLsizei i = 0; i < n; ++i) ids[i] = g_next_id++;
    rec("gen", n);
}
void APIENTRY f_bind_buffer(GLenum target, GLuint id) {
    rec("glBindBuffer", target, id);
    // Only this target has its binding tracked; binds to other buffer targets are logged and
    // nothing more.
    if (target == GL_ARRAY_BUFFER) g_bindings[GL_ARRAY_BUFFER_BINDING] = static_cast<GLint>(id);
}
void APIENTRY f_buffer_data(GLenum target, GLsizeiptr size, const void*, GLenum usage) {
    rec("glBufferData", target, size, usage);
}
void APIENTRY f_bind_texture(GLenum target, GLuint id) {
    rec("glBindTexture", target, id);
    // As with buffers, one target is tracked: a texture bound to another target leaves the 2D
    // binding alone.
    if (target == GL_TEXTURE_2D) g_bindings[GL_TEXTURE_BINDING_2D] = static_cast<GLint>(id);
}
void APIENTRY f_tex_image_2d(GLenum, GLint level, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void*) {
    rec("glTexImage2D", level, w, h);
}
void* APIENTRY f_map_buffer(GLenum target, GLenum access) {
    rec("glMapBuffer", target, access);
    // Hands out the start of the array as the whole mapped buffer, so an offset added by a caller
    // can be seen in its result.
    return g_mapped;
}
void APIENTRY f_active_texture(GLenum unit) {
    rec("glActiveTexture", unit);
    g_bindings[GL_ACTIVE_TEXTURE] = static_cast<GLint>(unit);
}
void APIENTRY f_bind_vertex_array(GLuint id) {
    rec("glBindVertexArray", id);
    g_bindings[GL_VERTEX_ARRAY_BINDING] = static_cast<GLint>(id);
}
void APIENTRY f_enable_attrib(GLuint index) { rec("glEnableVertexAttribArray", index); }
void APIENTRY f_disable_attrib(GLuint index) { rec("glDisableVertexAttribArray", index); }
void APIENTRY f_attrib_pointer(GLuint index, GLint, GLenum, GLboolean, GLsizei, const void*) {
    rec("glVertexAttribPointer", index);
}
void APIENTRY f_delete_vertex_arrays(GLsizei n, const GLuint*) { rec("glDeleteVertexArrays", n); }
void APIENTRY f_create_buffers(GLsizei, GLuint*) { rec("host glCreateBuffers"); }
void APIENTRY f_bind_framebuffer(GLenum target, GLuint id) {
    rec("glBindFramebuffer", target, id);
    // GL_FRAMEBUFFER sets both the draw and the read binding, while the two narrower targets set
    // one each. A shim that binds through it therefore has two bindings to put back.
    if (target != GL_READ_FRAMEBUFFER) g_bindings[GL_DRAW_FRAMEBUFFER_BINDING] = static_cast<GLint>(id);
    if (target != GL_DRAW_FRAMEBUFFER) g_bindings[GL_READ_FRAMEBUFFER_BINDING] = static_cast<GLint>(id);
}
void APIENTRY f_bind_renderbuffer(GLenum target, GLuint id) {
    rec("glBindRenderbuffer", target, id);
    g_bindings[GL_RENDERBUFFER_BINDING] = static_cast<GLint>(id);
}
void APIENTRY f_framebuffer_texture_2d(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                       GLint level) {
    rec("glFramebufferTexture2D", target, attachment, textarget, texture, level);
}
void APIENTRY f_tex_parameteri(GLenum target, GLenum pname, GLint value) {
    rec("glTexParameteri", target, pname, value);
}
void APIENTRY f_tex_parameterfv(GLenum target, GLenum pname, const GLfloat* value) {
    // Logs the first value alone; the pointer is read on the spot because the caller's array need
    // not outlive the call.
    rec("glTexParameterfv", target, pname, value[0]);
}
void APIENTRY f_tex_sub_image_2d(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum,
                                 GLenum, const void*) {
    rec("glTexSubImage2D", target, level, x, y, w, h);
}
void APIENTRY f_buffer_sub_data(GLenum target, GLintptr offset, GLsizeiptr size, const void*) {
    rec("glBufferSubData", target, offset, size);
}
// This and the two functions below leave no log line. They are here because the completeness check
// asks for their names.
GLenum APIENTRY f_get_error() { return GL_NO_ERROR; }
void APIENTRY f_clear(GLbitfield) {}
void APIENTRY f_viewport(GLint, GLint, GLsizei, GLsizei) {}
GLboolean APIENTRY f_unmap_buffer(GLenum target) {
    rec("glUnmapBuffer", target);
    return GL_TRUE;
}

// Stands in for the host's symbol lookup. The missing set is asked first, on each call, so it
// overrides the table even for names that were found before.
void* fake_lookup(const char* name) {
    if (g_missing.count(name)) return nullptr;
    static const std::map<std::string, void*> table = {
        {"glGetIntegerv", reinterpret_cast<void*>(f_get_integerv)},
        {"glGenBuffers", reinterpret_cast<void*>(f_gen)},
        {"glGenTextures", reinterpret_cast<void*>(f_gen)},
        {"glGenVertexArrays", reinterpret_cast<void*>(f_gen)},
        {"glGenFramebuffers", reinterpret_cast<void*>(f_gen)},
        {"glGenRenderbuffers", reinterpret_cast<void*>(f_gen)},
        {"glBindFramebuffer", reinterpret_cast<void*>(f_bind_framebuffer)},
        {"glBindRenderbuffer", reinterpret_cast<void*>(f_bind_renderbuffer)},
        {"glFramebufferTexture2D", reinterpret_cast<void*>(f_framebuffer_texture_2d)},
        {"glTexParameteri", reinterpret_cast<void*>(f_tex_parameteri)},
        {"glTexParameterfv", reinterpret_cast<void*>(f_tex_parameterfv)},
        {"glTexSubImage2D", reinterpret_cast<void*>(f_tex_sub_image_2d)},
        {"glBufferSubData", reinterpret_cast<void*>(f_buffer_sub_data)},
        {"glUnmapBuffer", reinterpret_cast<void*>(f_unmap_buffer)},
        {"glGetError", reinterpret_cast<void*>(f_get_error)},
        {"glClear", reinterpret_cast<void*>(f_clear)},
        {"glViewport", reinterpret_cast<void*>(f_viewport)},
        {"glBindBuffer", reinterpret_cast<void*>(f_bind_buffer)},
        {"glBufferData", reinterpret_cast<void*>(f_buffer_data)},
        {"glBindTexture", reinterpret_cast<void*>(f_bind_texture)},
        {"glTexImage2D", reinterpret_cast<void*>(f_tex_image_2d)},
        {"glMapBuffer", reinterpret_cast<void*>(f_map_buffer)},
        {"glActiveTexture", reinterpret_cast<void*>(f_active_texture)},
        {"glBindVertexArray", reinterpret_cast<void*>(f_bind_vertex_array)},
        {"glEnableVertexAttribArray", reinterpret_cast<void*>(f_enable_attrib)},
        {"glDisableVertexAttribArray", reinterpret_cast<void*>(f_disable_attrib)},
        {"glVertexAttribPointer", reinterpret_cast<void*>(f_attrib_pointer)},
        {"glDeleteVertexArrays", reinterpret_cast<void*>(f_delete_vertex_arrays)},
        // Exported but only provided from 4.5: the gate must hide it on a 3.3 context.
        {"glCreateBuffers", reinterpret_cast<void*>(f_create_buffers)},
    };
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

// Fetches a function the way a core does and gives it its real type. A name that is not served
// yields a null pointer, which must not be called.
template <typename F>
F proc(const char* name) {
    return reinterpret_cast<F>(hw_get_proc_address(name));
}

struct FakeHost : ::testing::Test {
    // The lookup, the capabilities and the attribute tracking are global, so each test begins by
    // setting them afresh. Version 3.3 without extensions is chosen as the context, and names that
    // came later are then answered by shims.
    void SetUp() override {
        g_calls.clear();
        g_bindings.clear();
        g_missing.clear();
        g_next_id = 1;
        set_host_gl_lookup_for_tests(fake_lookup);
        set_host_gl_capabilities(GlCapabilities{3, 3, {}});
        clear_attrib_tracking();
    }
    void TearDown() override {
        // Takes the fake lookup away and empties the capabilities, so that neither carries over
        // into tests outside this fixture.
        set_host_gl_lookup_for_tests(nullptr);
        set_host_gl_capabilities(GlCapabilities{});
    }
};

TEST_F(FakeHost, RoutingOfNames) {
    // A plain name yields the host's own pointer with nothing in between, whereas the attribute
    // functions are replaced by tracking versions.
    EXPECT_EQ(hw_get_proc_address("glGenBuffers"), reinterpret_cast<retro_proc_address_t>(f_gen));
    EXPECT_EQ(hw_get_proc_address("glVertexAttribPointer"),
              reinterpret_cast<retro_proc_address_t>(tracked_vertex_attrib_pointer));
    // The fake host does export this name, so finding a symbol is not enough: the version gate
    // decides, and at 3.3 the shim is served.
    EXPECT_EQ(hw_get_proc_address("glCreateBuffers"), gl_shim_for("glCreateBuffers"));
    EXPECT_NE(gl_shim_for("glCreateBuffers"), nullptr);
    // Names with neither a host function nor a shim give null, as do a null name and one that is
    // not valid UTF-8.
    EXPECT_EQ(hw_get_proc_address("glFooNV"), nullptr);
    EXPECT_EQ(hw_get_proc_address("glFoo"), nullptr);
    EXPECT_EQ(hw_get_proc_address(nullptr), nullptr);
    EXPECT_EQ(hw_get_proc_address("gl\xff"), nullptr);
    // With a 4.5 context the host's own glCreateBuffers is served.
    set_host_gl_capabilities(GlCapabilities{4, 5, {}});
    EXPECT_EQ(hw_get_proc_address("glCreateBuffers"), reinterpret_cast<retro_proc_address_t>(f_create_buffers));
}

TEST_F(FakeHost, PresenceGate) {
    // Each row asks whether a context of the given version, with at most one extension, provides
    // the name. The rows come in pairs around the version that introduced a function:
    // glTexStorage2D is absent at 4.1 and present at 4.2, or earlier through its extension.
    const struct {
        const char* name;
        int major, minor;
        const char* ext;
        bool provided;
    } cases[] = {
        {"glGenBuffers", 3, 0, nullptr, true},
        {"glCreateProgram", 3, 0, nullptr, true},
        {"glCreateBuffers", 4, 4, nullptr, false},
        {"glCreateBuffers", 4, 4, "GL_ARB_direct_state_access", true},
        {"glCreateBuffers", 4, 5, nullptr, true},
        {"glNamedBufferData", 4, 1, nullptr, false},
        {"glTextureStorage2D", 4, 4, nullptr, false},
        {"glBindTextureUnit", 5, 0, nullptr, true},
        {"glTexStorage2D", 4, 1, nullptr, false},
        {"glTexStorage2D", 4, 2, nullptr, true},
        {"glTexStorage2D", 3, 3, "GL_ARB_texture_storage", true},
        {"glBufferStorage", 4, 3, nullptr, false},
        {"glBufferStorage", 4, 4, nullptr, true},
        {"glBufferStorage", 3, 3, "GL_ARB_buffer_storage", true},
        {"glTexImage2D", 3, 0, nullptr, true},
    };
    for (const auto& c : cases) {
        // The major number has to be compared first: 5.0 provides a function from 4.5 although its
        // minor number is lower.
        GlCapabilities caps{c.major, c.minor, {}};
        if (c.ext) caps.extensions.insert(c.ext);
        EXPECT_EQ(gl_name_provided(c.name, caps), c.provided) << c.name << " " << c.major << "." << c.minor;
    }
}

TEST_F(FakeHost, AttributeEnablesWaitForTheirPointer) {
    // These are the tracking versions, fetched as a core would. They hold an enable back until the
    // attribute has a pointer, and keep that state per vertex array and index.
    auto enable = proc<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto disable = proc<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray");
    auto pointer = proc<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto del = proc<PFNGLDELETEVERTEXARRAYSPROC>("glDeleteVertexArrays");
    // Puts vertex array 5 in place as the bound one, so everything below is filed under 5.
    g_bindings[GL_VERTEX_ARRAY_BINDING] = 5;

    enable(2);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(attrib_held_back(5, 2));
    pointer(2, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The order counts: the pointer goes to the host first, and the waiting enable follows it
    // directly.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"glVertexAttribPointer 2", "glEnableVertexAttribArray 2"}));

    // Pointer already set: the enable passes at once.
    g_calls.clear();
    enable(2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"glEnableVertexAttribArray 2"}));

    // A disable between cancels the held-back enable.
    g_calls.clear();
    enable(3);
    disable(3);
    pointer(3, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The disable itself still reaches the host. The pointer call that comes after it no longer
    // brings an enable with it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"glDisableVertexAttribArray 3", "glVertexAttribPointer 3"}));

    // Deleting the vertex array forgets its pointers: the next enable is held again.
    g_calls.clear();
    const GLuint arrays[] = {5};
    del(1, arrays);
    // Object names can be used again after deletion, and a new array under the old number must not
    // inherit pointers it never got.
    EXPECT_FALSE(attrib_pointer_set(5, 2));
    enable(2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"glDeleteVertexArrays 1"}));
    // The fake host leaves 5 bound after the deletion, which is why the new enable is again found
    // under array 5.
    EXPECT_TRUE(attrib_held_back(5, 2));
}

TEST_F(FakeHost, CreateShimsMakeObjectsAndKeepBindings) {
    // A binding the core made earlier, which the shims have to put back after using the same
    // target.
    g_bindings[GL_ARRAY_BUFFER_BINDING] = 9;
    GLuint ids[2] = {};
    proc<PFNGLCREATEBUFFERSPROC>("glCreateBuffers")(2, ids);
    // Generating only reserves names; a buffer comes into being when it is first bound. The shim
    // therefore binds both new ids in turn, and then 9 again.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"gen 2", "glBindBuffer 34962 1", "glBindBuffer 34962 2",
                                                 "glBindBuffer 34962 9"}));
    g_calls.clear();
    proc<PFNGLCREATETEXTURESPROC>("glCreateTextures")(GL_TEXTURE_CUBE_MAP, 1, ids);
    // For a cube map only the name is generated and no bind is logged, so there is no binding to
    // put back either.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"gen 1"}));
    g_calls.clear();
    proc<PFNGLNAMEDBUFFERDATAPROC>("glNamedBufferData")(4, 16, nullptr, GL_STATIC_DRAW);
    // The classic functions work on the bound buffer, so the named form becomes three steps: bind
    // 4, edit, bind 9 again.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"glBindBuffer 34962 4", "glBufferData 34962 16 35044",
                                                 "glBindBuffer 34962 9"}));
    // Without its classic function a shim does nothing.
    g_missing.insert("glBufferData");
    g_calls.clear();
    proc<PFNGLNAMEDBUFFERDATAPROC>("glNamedBufferData")(4, 16, nullptr, GL_STATIC_DRAW);
    // Even the bind is left out, so the classic function is looked for before any state is
    // touched.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(FakeHost, MapRangeFallsBackToMapBuffer) {
    // The fake host has no glMapBufferRange, which sends the shim to the older call that maps the
    // whole buffer.
    auto map_range = proc<PFNGLMAPNAMEDBUFFERRANGEPROC>("glMapNamedBufferRange");
    void* p = map_range(3, 8, 4, GL_MAP_WRITE_BIT);
    // The old call knows no offset, so the shim adds it to the returned pointer: the range from
    // byte 8 starts at g_mapped + 8.
    EXPECT_EQ(p, g_mapped + 8);
    // Entry 0 is the bind and entry 1 the mapping. The access bits become one of the older access
    // values: write alone gives GL_WRITE_ONLY, write and read together give GL_READ_WRITE.
    EXPECT_EQ(g_calls[1], fmt::format("glMapBuffer {} {}", GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    g_calls.clear();
    map_range(3, 0, 4, GL_MAP_WRITE_BIT | GL_MAP_READ_BIT);
    EXPECT_EQ(g_calls[1], fmt::format("glMapBuffer {} {}", GL_ARRAY_BUFFER, GL_READ_WRITE));
}

TEST_F(FakeHost, TextureStorageWithoutTexStorage) {
    g_bindings[GL_TEXTURE_BINDING_2D] = 7;
    proc<PFNGLTEXTURESTORAGE2DPROC>("glTextureStorage2D")(3, 3, GL_RGBA8, 256, 64);
    // The host offers no glTexStorage2D, so each of the three levels is allocated by its own call,
    // with the sides halved each time: 256x64, 128x32, 64x16.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"glBindTexture 3553 3", "glTexImage2D 0 256 64",
                                                 "glTexImage2D 1 128 32", "glTexImage2D 2 64 16",
                                                 "glBindTexture 3553 7"}));
}

TEST_F(FakeHost, BindTextureUnitAndNoOps) {
    g_bindings[GL_ACTIVE_TEXTURE] = GL_TEXTURE0 + 1;
    proc<PFNGLBINDTEXTUREUNITPROC>("glBindTextureUnit")(3, 11);
    // The texture is bound while unit 3 is active, then unit 1 becomes active again. The texture
    // bind is not undone, because leaving 11 on unit 3 is the purpose of the call.
    EXPECT_EQ(g_calls, (std::vector<std::string>{fmt::format("glActiveTexture {}", GL_TEXTURE0 + 3),
                                                 "glBindTexture 3553 11",
                                                 fmt::format("glActiveTexture {}", GL_TEXTURE0 + 1)}));
    g_calls.clear();
    // These names still yield callable functions, so a core that calls them without a check
    // carries on. Nothing reaches the host.
    proc<PFNGLMEMORYBARRIERPROC>("glMemoryBarrier")(0);
    proc<PFNGLINVALIDATEFRAMEBUFFERPROC>("glInvalidateFramebuffer")(GL_FRAMEBUFFER, 0, nullptr);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(FakeHost, EveryShimBindsEditsAndPutsTheBindingBack) {
    // Every binding gets a different number, so a shim that puts back the wrong one is noticed.
    // Draw and read framebuffers differ too, which forces two separate restores.
    g_bindings[GL_ARRAY_BUFFER_BINDING] = 9;
    g_bindings[GL_TEXTURE_BINDING_2D] = 7;
    g_bindings[GL_DRAW_FRAMEBUFFER_BINDING] = 3;
    g_bindings[GL_READ_FRAMEBUFFER_BINDING] = 4;
    g_bindings[GL_RENDERBUFFER_BINDING] = 6;
    g_bindings[GL_VERTEX_ARRAY_BINDING] = 8;
    GLuint ids[2] = {};
    const GLfloat border[4] = {0.5f, 0, 0, 0};
    // Each row names a shim, calls it with its real signature and lists the host calls expected.
    // Rows that edit by object name bind, edit and bind back. glBufferStorage works on the buffer
    // the caller has bound already, so its row has no binds.
    const struct {
        const char* name;
        std::function<void(retro_proc_address_t)> call;
        std::vector<std::string> calls;
    } cases[] = {
        {"glCreateFramebuffers",
         [&](auto f) { reinterpret_cast<PFNGLCREATEFRAMEBUFFERSPROC>(f)(1, ids); },
         {"gen 1", "glBindFramebuffer 36160 1", "glBindFramebuffer 36009 3", "glBindFramebuffer 36008 4"}},
        {"glCreateRenderbuffer",
         [&](auto f) { reinterpret_cast<PFNGLCREATERENDERBUFFERSPROC>(f)(1, ids); },
         {"gen 1", "glBindRenderbuffer 36161 1", "glBindRenderbuffer 36161 6"}},
        {"glCreateVertexArrays",
         [&](auto f) { reinterpret_cast<PFNGLCREATEVERTEXARRAYSPROC>(f)(2, ids); },
         {"gen 2", "glBindVertexArray 1", "glBindVertexArray 2", "glBindVertexArray 8"}},
        {"glCreateTexture",
         [&](auto f) { reinterpret_cast<void(APIENTRY*)(GLsizei, GLuint*)>(f)(1, ids); },
         {"gen 1", "glBindTexture 3553 1", "glBindTexture 3553 7"}},
        {"glNamedBufferSubData",
         [&](auto f) { reinterpret_cast<PFNGLNAMEDBUFFERSUBDATAPROC>(f)(5, 4, 12, nullptr); },
         {"glBindBuffer 34962 5", "glBufferSubData 34962 4 12", "glBindBuffer 34962 9"}},
        {"glNamedBufferStorage",
         [&](auto f) { reinterpret_cast<PFNGLNAMEDBUFFERSTORAGEPROC>(f)(5, 32, nullptr, GL_MAP_WRITE_BIT); },
         {"glBindBuffer 34962 5", "glBufferData 34962 32 35048", "glBindBuffer 34962 9"}},
        {"glBufferStorage",
         [&](auto f) { reinterpret_cast<PFNGLBUFFERSTORAGEPROC>(f)(GL_UNIFORM_BUFFER, 64, nullptr, 0); },
         {"glBufferData 35345 64 35048"}},
        {"glMapNamedBuffer",
         [&](auto f) { EXPECT_EQ(reinterpret_cast<PFNGLMAPNAMEDBUFFERPROC>(f)(5, GL_READ_ONLY), g_mapped); },
         {"glBindBuffer 34962 5", "glMapBuffer 34962 35000", "glBindBuffer 34962 9"}},
        {"glUnmapNamedBuffer",
         [&](auto f) { EXPECT_EQ(reinterpret_cast<PFNGLUNMAPNAMEDBUFFERPROC>(f)(5), GL_TRUE); },
         {"glBindBuffer 34962 5", "glUnmapBuffer 34962", "glBindBuffer 34962 9"}},
        {"glTextureParameteri",
         [&](auto f) { reinterpret_cast<PFNGLTEXTUREPARAMETERIPROC>(f)(2, GL_TEXTURE_MIN_FILTER, GL_NEAREST); },
         {"glBindTexture 3553 2", "glTexParameteri 3553 10241 9728", "glBindTexture 3553 7"}},
        {"glTextureParameterfv",
         [&](auto f) { reinterpret_cast<PFNGLTEXTUREPARAMETERFVPROC>(f)(2, GL_TEXTURE_BORDER_COLOR, border); },
         {"glBindTexture 3553 2", "glTexParameterfv 3553 4100 0.5", "glBindTexture 3553 7"}},
        {"glTextureSubImage2D",
         [&](auto f) {
             // The offset 1, 2 and the size 3, 4 must arrive unchanged and in that order, which is
             // why the four values differ.
             reinterpret_cast<PFNGLTEXTURESUBIMAGE2DPROC>(f)(2, 0, 1, 2, 3, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
         },
         {"glBindTexture 3553 2", "glTexSubImage2D 3553 0 1 2 3 4", "glBindTexture 3553 7"}},
        {"glNamedFramebufferTextureLayer",
         [&](auto f) {
             // The classic 2D call takes a texture and a level but no layer, so the 9 does not
             // appear in the expected line.
             reinterpret_cast<PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC>(f)(5, GL_COLOR_ATTACHMENT0, 2, 0, 9);
         },
         {"glBindFramebuffer 36160 5", "glFramebufferTexture2D 36160 36064 3553 2 0", "glBindFramebuffer 36009 3",
          "glBindFramebuffer 36008 4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        // Restarting the ids lets each row count its new objects from 1, whatever the rows before
        // it created.
        g_next_id = 1;
        retro_proc_address_t shim = hw_get_proc_address(c.name);
        ASSERT_EQ(shim, gl_shim_for(c.name));
        // Needed next to the comparison above, which would also hold if both lookups gave null.
        ASSERT_NE(shim, nullptr);
        c.call(shim);
        EXPECT_EQ(g_calls, c.calls);
        // Read from the fake host's state and not from the log, so a binding that was changed and
        // not put back is caught even if the row's list was written to match.
        EXPECT_EQ(g_bindings[GL_ARRAY_BUFFER_BINDING], 9);
        EXPECT_EQ(g_bindings[GL_TEXTURE_BINDING_2D], 7);
        EXPECT_EQ(g_bindings[GL_DRAW_FRAMEBUFFER_BINDING], 3);
        EXPECT_EQ(g_bindings[GL_READ_FRAMEBUFFER_BINDING], 4);
        EXPECT_EQ(g_bindings[GL_RENDERBUFFER_BINDING], 6);
        EXPECT_EQ(g_bindings[GL_VERTEX_ARRAY_BINDING], 8);
    }
    // The multisample shim needs a function this host lacks: nothing happens.
    g_calls.clear();
    // The shim itself is served, as the lookup cannot tell what it will need; it finds the
    // function missing when it is called and then leaves the bindings alone.
    reinterpret_cast<PFNGLTEXTURESTORAGE2DMULTISAMPLEPROC>(hw_get_proc_address("glTextureStorage2DMultisample"))(
        2, 4, GL_RGBA8, 16, 16, GL_TRUE);
    EXPECT_TRUE(g_calls.empty());
}

// A frontend table of functions that do nothing (answering 0), for the framebuffer steps
// without a real context.
template <typename>
struct Noop;
// Matches any GL function pointer type and takes the return and argument types from it, so one
// template covers the whole table.
template <typename R, typename... A>
struct Noop<R(APIENTRY*)(A...)> {
    // A function with a result answers zero, and a void one just returns. Output arguments are not
    // written, so the caller's memory stays as it was.
    static R APIENTRY f(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Makes the generating functions hand out 0. Despite the name it covers framebuffers and
// renderbuffers as well, since all three share f_frontend_gen.
bool g_refuse_textures = false;
void APIENTRY f_frontend_gen(GLsizei n, GLuint* ids) {
    for (GLsizei i = 0; i < n; ++i) ids[i] = g_refuse_textures ? 0 : g_next_id++;
}

// Builds the context of the host's own renderer, separate from the lookup the core uses. The table
// entries have to be filled because calling a null one would crash.
GlHandle fake_frontend() {
    auto gl = std::make_shared<GlContext>();
    GlFunctions& fn = gl->fn;
// Takes the type from the field itself, so each entry gets a function with exactly its signature
// and needs no cast.
#define VELMORIA_NOOP(field) fn.field = Noop<decltype(fn.field)>::f
    VELMORIA_NOOP(GetError);
    VELMORIA_NOOP(GetIntegerv);
    VELMORIA_NOOP(GetFloatv);
    VELMORIA_NOOP(GetBooleanv);
    VELMORIA_NOOP(IsEnabled);
    VELMORIA_NOOP(Enable);
    VELMORIA_NOOP(Disable);
    VELMORIA_NOOP(ActiveTexture);
    VELMORIA_NOOP(DeleteTextures);
    VELMORIA_NOOP(BindTexture);
    VELMORIA_NOOP(TexParameteri);
    VELMORIA_NOOP(TexImage2D);
    VELMORIA_NOOP(DeleteFramebuffers);
    VELMORIA_NOOP(BindFramebuffer);
    VELMORIA_NOOP(FramebufferTexture2D);
    VELMORIA_NOOP(DeleteRenderbuffers);
    VELMORIA_NOOP(BindRenderbuffer);
    VELMORIA_NOOP(RenderbufferStorage);
    VELMORIA_NOOP(FramebufferRenderbuffer);
    VELMORIA_NOOP(BindVertexArray);
    VELMORIA_NOOP(BindBuffer);
    VELMORIA_NOOP(UseProgram);
    VELMORIA_NOOP(ColorMask);
    VELMORIA_NOOP(DepthMask);
    VELMORIA_NOOP(Viewport);
    VELMORIA_NOOP(Scissor);
    VELMORIA_NOOP(ClearColor);
    VELMORIA_NOOP(BlendFuncSeparate);
    VELMORIA_NOOP(BlendEquationSeparate);
    VELMORIA_NOOP(PixelStorei);
    VELMORIA_NOOP(ReadPixels);
#undef VELMORIA_NOOP
    // A do-nothing version would leave the ids unwritten, and these tests need real numbers or an
    // explicit 0.
    fn.GenTextures = f_frontend_gen;
    fn.GenFramebuffers = f_frontend_gen;
    fn.GenRenderbuffers = f_frontend_gen;
    // The do-nothing answer of 0 is not GL_FRAMEBUFFER_COMPLETE, and every framebuffer would then
    // count as broken.
    fn.CheckFramebufferStatus = [](GLenum) -> GLenum { return GL_FRAMEBUFFER_COMPLETE; };
    return gl;
}

TEST_F(FakeHost, ObjectsGlRefusesNeverAbortTheGame) {
    g_refuse_textures = true;
    LoadedCore core;
    core.hw_render = std::make_unique<HwRender>(fake_frontend());
    // Opens the scope for the request alone, so the checks that follow look at the record with no
    // core current.
    auto env = [&](retro_hw_render_callback* cb) {
        CoreCallScope scope(core);
        return environment_callback(RETRO_ENVIRONMENT_SET_HW_RENDER, cb);
    };
    retro_hw_render_callback cb{};
    cb.context_type = RETRO_HW_CONTEXT_OPENGL_CORE;
    // The plus turns the lambda into a plain function pointer. Being non-null, it shows later
    // whether a request was stored or dropped.
    cb.context_reset = +[] {};
    // A host without one of the ten names offers no hardware rendering at all.
    g_missing = {"glClear"};
    unsigned preferred = 0;
    {
        CoreCallScope scope(core);
        // Asking for the preferred context must fail too, or the core would go on to request one
        // that cannot work.
        EXPECT_FALSE(environment_callback(RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER, &preferred));
    }
    EXPECT_FALSE(env(&cb));
    g_missing.clear();
    // No colour texture: the request is refused and the core can go on in software.
    EXPECT_FALSE(env(&cb));
    // Nothing of the refused request may remain: a stored reset function or framebuffer would look
    // like hardware rendering that is ready for use.
    EXPECT_FALSE(core.hw_render->enabled);
    EXPECT_EQ(core.hw_render->context_reset, nullptr);
    EXPECT_EQ(core.hw_render->framebuffer, 0u);

    g_refuse_textures = false;
    ASSERT_TRUE(env(&cb));
    EXPECT_EQ(core.hw_render->width, 640u);
    // A later request GL refuses leaves the accepted one in place.
    g_refuse_textures = true;
    retro_hw_render_callback again = cb;
    // Asking for a stencil makes this request differ from the accepted one, so the check on the
    // stencil flag below shows whether any of it was taken over.
    again.stencil = true;
    EXPECT_FALSE(env(&again));
    EXPECT_TRUE(core.hw_render->enabled);
    EXPECT_FALSE(core.hw_render->stencil);
    EXPECT_NE(core.hw_render->context_reset, nullptr);

    // A frame larger than the framebuffer that cannot grow is skipped; one that fits is read.
    auto frame = [&](unsigned w, unsigned h) {
        CoreCallScope scope(core);
        // The marker says that the picture is in the framebuffer, so there is no row length to
        // give and a pitch of 0 is accepted.
        video_refresh_callback(RETRO_HW_FRAME_BUFFER_VALID, w, h, 0);
    };
    const uint32_t fbo = core.hw_render->framebuffer;
    // A width of 700 does not fit in 640, so the framebuffer would have to grow, and new objects
    // are still being refused at this point.
    frame(700, 480);
    EXPECT_EQ(core.frame_counter, 0u);
    EXPECT_EQ(core.hw_render->framebuffer, fbo);  // the core keeps drawing into its own
    EXPECT_EQ(core.hw_render->width, 640u);
    // This frame fits into 640 without growing, so the refusal does not matter and the core goes
    // on as before.
    frame(64, 32);
    EXPECT_EQ(core.frame_counter, 1u);
    EXPECT_EQ(std::tie(core.frame_width, core.frame_height), std::make_tuple(64u, 32u));
    ASSERT_EQ(core.frame_pixels.size(), 64u * 32u);
    // The fake ReadPixels writes nothing, so the colour stays zero; the opaque alpha is put in by
    // the host.
    EXPECT_EQ(core.frame_pixels[0], 0xFF000000u);
    // SetUp does not reset this flag, so it is cleared here for the tests that run afterwards.
    g_refuse_textures = false;
}

TEST_F(FakeHost, CompletenessNeedsTheTenNames) {
    // The full table passes first, so each failure below comes from the one name removed.
    EXPECT_TRUE(host_gl_complete());
    for (const char* name : {"glGetError", "glGenFramebuffers", "glBindFramebuffer", "glGenTextures", "glBindTexture",
                             "glTexImage2D", "glClear", "glViewport", "glGenBuffers", "glBindBuffer"}) {
        // Assigning replaces the set, which brings the previous name back and leaves exactly one
        // missing in each round.
        g_missing = {name};
        EXPECT_FALSE(host_gl_complete()) << name;
    }
    g_missing.clear();
    // A host that finds no function at all must be reported as incomplete as well. TearDown takes
    // this lookup away again.
    set_host_gl_lookup_for_tests(+[](const char*) -> void* { return nullptr; });
    EXPECT_FALSE(host_gl_complete());
}

}  // namespace
}  // namespace velmoria::libretro
