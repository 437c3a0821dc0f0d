#pragma once
// A hidden SDL window with a 3.3 core OpenGL context for the whole test program, wrapped
// as the application's context (tests of the gl label run under Xvfb with Mesa).
#include <SDL.h>
#include <gtest/gtest.h>

#include "libretro/gl.hpp"

namespace velmoria::test_support {

class GlWindow : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        auto wrapped = libretro::wrap_current_gl_context();
        ASSERT_TRUE(wrapped) << wrapped.error();
        gl = wrapped.value();
    }
    void TearDown() override {
        gl.reset();
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    static inline libretro::GlHandle gl;

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

}  // namespace velmoria::test_support
