/*
 * Draws ImGui frames with OpenGL and hands them back as pixel arrays that tests can sample or
 * count. A Renderer owns its ImGui context, framebuffer and renderbuffer but borrows its OpenGL
 * functions from GlWindow::gl, which must therefore be set up before a Renderer is built and
 * outlive it. Both draw() and frame() go through the same path: make the context current, run the
 * caller's code, render, read back. The Pixels returned own their data and stay valid after the
 * Renderer is gone.
 */
#pragma once
// ImGui frames drawn by the real OpenGL renderer into an offscreen framebuffer and read
// back, for pixel checks under Xvfb. The test program adds the GlWindow environment.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "support/gl_window.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/colors.hpp"
#include "ui/toolkit/fonts.hpp"

namespace velmoria::ui::testing {

using velmoria::test_support::GlWindow;

constexpr Rgba BACKDROP{255, 0, 255, 255};

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first
    // Four bytes per pixel, row by row: with width 4, at(1, 2) starts at byte (2 * 4 + 1) * 4 =
    // 36. The caller keeps x and y inside the image.
    Rgba at(int x, int y) const {
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    }
    // x1 and y1 are excluded, so (0, 0, 2, 3) looks at 6 pixels. A match is exact, with no
    // tolerance for blended edges.
    int count(Rgba c, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) == c;
        return n;
    }
};

// An ImGui context whose frames are rendered at `ppp` physical pixels per point into a
// framebuffer of its own.
class Renderer {
public:
    Renderer(int width, int height, float ppp) : width_(width), height_(height), ppp_(ppp) {
        ctx_ = ImGui::CreateContext();
        // CreateContext leaves an already current context in place, so the new one has to be
        // selected explicitly.
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, window state is neither loaded nor saved between runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(float(width), float(height));
        io.DisplayFramebufferScale = ImVec2(ppp, ppp);
        io.DeltaTime = 1.0f / 60;
        install_fonts(font_setup(SystemFontDb{}), io);
        ImGui_ImplOpenGL3_Init("#version 330");
        const auto& fn = GlWindow::gl->fn;
        // Fractions are cut off: 101 points at 1.5 give 151 pixels.
        fb_w_ = int(width * ppp);
        fb_h_ = int(height * ppp);
        fn.GenRenderbuffers(1, &rb_);
        fn.BindRenderbuffer(GL_RENDERBUFFER, rb_);
        fn.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, fb_w_, fb_h_);
        fn.GenFramebuffers(1, &fbo_);
        fn.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        fn.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
        EXPECT_EQ(fn.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    ~Renderer() {
        const auto& fn = GlWindow::gl->fn;
        fn.BindFramebuffer(GL_FRAMEBUFFER, 0);
        fn.DeleteFramebuffers(1, &fbo_);
        fn.DeleteRenderbuffers(1, &rb_);
        // The OpenGL backend keeps its state in the current context, and the font atlas is reached
        // through it too, so both are released before DestroyContext.
        ImGui::SetCurrentContext(ctx_);
        ImGui_ImplOpenGL3_Shutdown();
        access_forget_context(ctx_);
        forget_fonts(ImGui::GetIO().Fonts);
        ImGui::DestroyContext(ctx_);
    }

    // One frame painting on the foreground draw list.
    Pixels draw(const std::function<void(ImDrawList*)>& paint) {
        return frame([&] { paint(ImGui::GetForegroundDrawList()); });
    }
    // One frame: `body` runs between NewFrame and Render.
    Pixels frame(const std::function<void()>& body) {
        const auto& fn = GlWindow::gl->fn;
        // Another Renderer may have been used since the last frame.
        ImGui::SetCurrentContext(ctx_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        body();
        ImGui::Render();
        fn.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
        fn.Viewport(0, 0, fb_w_, fb_h_);
        fn.ClearColor(BACKDROP.r / 255.f, BACKDROP.g / 255.f, BACKDROP.b / 255.f, 1);
        auto clear = reinterpret_cast<PFNGLCLEARPROC>(SDL_GL_GetProcAddress("glClear"));
        clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        Pixels px{fb_w_, fb_h_, std::vector<uint8_t>(size_t(fb_w_) * size_t(fb_h_) * 4)};
        std::vector<uint8_t> raw(px.rgba.size());
        fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
        fn.ReadPixels(0, 0, fb_w_, fb_h_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        const size_t stride = size_t(fb_w_) * 4;
        // OpenGL returns the bottom row first. With 3 rows, row 0 of the result is copied from row
        // 2 of raw.
        for (int y = 0; y < fb_h_; ++y)
            std::copy_n(&raw[size_t(fb_h_ - 1 - y) * stride], stride, &px.rgba[size_t(y) * stride]);
        return px;
    }

private:
    int width_, height_;
    float ppp_;
    int fb_w_ = 0, fb_h_ = 0;
    ImGuiContext* ctx_ = nullptr;
    GLuint fbo_ = 0, rb_ = 0;
};

}  // namespace velmoria::ui::testing
