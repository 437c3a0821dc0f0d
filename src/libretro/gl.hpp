#pragma once
// OpenGL for cores: the frontend's function table (the context the UI thread owns) and
// the host lookup that answers a core's get_proc_address.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <GL/glcorearb.h>

#include "common/result.hpp"
#include "libretro/api.hpp"

namespace velmoria::libretro {

// The GL functions the frontend itself calls around cores, loaded once per process.
// Every entry must be present before a context is handed to a launch.
struct GlFunctions {
    PFNGLGETERRORPROC GetError = nullptr;
    PFNGLGETINTEGERVPROC GetIntegerv = nullptr;
    PFNGLGETFLOATVPROC GetFloatv = nullptr;
    PFNGLGETBOOLEANVPROC GetBooleanv = nullptr;
    PFNGLGETSTRINGPROC GetString = nullptr;
    PFNGLGETSTRINGIPROC GetStringi = nullptr;
    PFNGLISENABLEDPROC IsEnabled = nullptr;
    PFNGLENABLEPROC Enable = nullptr;
    PFNGLDISABLEPROC Disable = nullptr;
    PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
    PFNGLGENTEXTURESPROC GenTextures = nullptr;
    PFNGLDELETETEXTURESPROC DeleteTextures = nullptr;
    PFNGLBINDTEXTUREPROC BindTexture = nullptr;
    PFNGLTEXPARAMETERIPROC TexParameteri = nullptr;
    PFNGLTEXIMAGE2DPROC TexImage2D = nullptr;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
    PFNGLGENRENDERBUFFERSPROC GenRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC DeleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC BindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC RenderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC FramebufferRenderbuffer = nullptr;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray = nullptr;
    PFNGLBINDBUFFERPROC BindBuffer = nullptr;
    PFNGLUSEPROGRAMPROC UseProgram = nullptr;
    PFNGLCOLORMASKPROC ColorMask = nullptr;
    PFNGLDEPTHMASKPROC DepthMask = nullptr;
    PFNGLVIEWPORTPROC Viewport = nullptr;
    PFNGLSCISSORPROC Scissor = nullptr;
    PFNGLCLEARCOLORPROC ClearColor = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate = nullptr;
    PFNGLBLENDEQUATIONSEPARATEPROC BlendEquationSeparate = nullptr;
    PFNGLPIXELSTOREIPROC PixelStorei = nullptr;
    PFNGLREADPIXELSPROC ReadPixels = nullptr;
};

// The version and extensions of the context that decide which newer entry points count
// as present (GLX hands back an address for any name, so an address alone proves nothing).
struct GlCapabilities {
    int major = 0;
    int minor = 0;
    std::set<std::string, std::less<>> extensions;
};

// The frontend's OpenGL context: shared by reference count between the UI renderer and
// the core's HwRender, used only on the UI thread with the context current.
struct GlContext {
    GlFunctions fn;
    GlCapabilities caps;
};
using GlHandle = std::shared_ptr<GlContext>;

// Wraps the context current on this thread: loads the table (once), checks every entry
// and reads the capabilities. A missing entry is an error, so the caller runs without an
// OpenGL context from the start instead of failing in the middle of a game.
Result<GlHandle, std::string> wrap_current_gl_context();

// Whether a name that the library exports is provided by a context with these capabilities.
bool gl_name_provided(std::string_view name, const GlCapabilities& caps);

// --- The host lookup used for cores.

// The host's entry point for a GL name: dlsym on "libGL.so.1", then the name with a leading
// "_", gated by the capabilities of the last wrapped context; null when missing.
void* host_gl_proc_address(std::string_view name);
// The ten entry points hardware rendering cannot do without are all present.
bool host_gl_complete();
// The core's get_proc_address: host functions, tracking wrappers and the shims.
retro_proc_address_t hw_get_proc_address(const char* symbol) noexcept;

// Tests replace the host lookup (a recording fake); null restores the real one.
using GlHostLookup = void* (*)(const char* name);
void set_host_gl_lookup_for_tests(GlHostLookup lookup);
// Tests set the capabilities the gate uses without a real context.
void set_host_gl_capabilities(const GlCapabilities& caps);

// --- Vertex-attribute tracking (one record per thread).

void tracked_enable_vertex_attrib_array(GLuint index);
void tracked_disable_vertex_attrib_array(GLuint index);
void tracked_vertex_attrib_pointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                   const void* pointer);
void tracked_vertex_attrib_ipointer(GLuint index, GLint size, GLenum type, GLsizei stride, const void* pointer);
void tracked_delete_vertex_arrays(GLsizei count, const GLuint* arrays);
void release_held_attrib_arrays(GLuint index);
// Empties both sets of this thread's tracking (a new or destroyed core context).
void clear_attrib_tracking();
// Test view of this thread's tracking.
bool attrib_pointer_set(uint32_t vertex_array, uint32_t index);
bool attrib_held_back(uint32_t vertex_array, uint32_t index);

// The shim served for a name the host lacks, or null.
retro_proc_address_t gl_shim_for(std::string_view name);

}  // namespace velmoria::libretro
