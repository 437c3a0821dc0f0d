#pragma once
// ImGui frames without a renderer or window: the font atlas is built, input is set
// directly on ImGuiIO, and a test reads responses, accessibility nodes and draw lists.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "common/log.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/theme.hpp"

namespace velmoria::ui::testing {

inline constexpr int KEY_SPACE = 44, KEY_ENTER = 40, KEY_TAB = 43, KEY_ESCAPE = 41;

class HeadlessUi {
public:
    explicit HeadlessUi(bool with_fonts = false, ImVec2 size = ImVec2(800, 600)) {
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Space] = KEY_SPACE;
        io.KeyMap[ImGuiKey_Enter] = KEY_ENTER;
        io.KeyMap[ImGuiKey_KeyPadEnter] = 88;
        io.KeyMap[ImGuiKey_Tab] = KEY_TAB;
        io.KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;
        if (with_fonts) install_fonts(font_setup(SystemFontDb{}), io);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessUi() {
        access_forget_context(ctx_);
        ImGui::SetCurrentContext(ctx_);
        forget_fonts(ImGui::GetIO().Fonts);
        ImGui::DestroyContext(ctx_);
    }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }

    // One frame with a full-window panel holding `body`.
    void frame(const std::function<void()>& body) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io().DisplaySize);
        ImGui::Begin("headless", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        body();
        ImGui::End();
        ImGui::Render();
    }

    void mouse(ImVec2 pos, bool down = false, int button = 0) {
        io().MousePos = pos;
        for (bool& d : io().MouseDown) d = false;
        io().MouseDown[button] = down;
    }
    void key(int index, bool down) { io().KeysDown[index] = down; }

    // Hover, press and release `button` over `pos` in three frames.
    void click(ImVec2 pos, const std::function<void()>& body, int button = 0) {
        mouse(pos);
        frame(body);
        mouse(pos, true, button);
        frame(body);
        mouse(pos, false);
        frame(body);
    }

    // Draw-list vertex colours (straight, as ImGui blends them).
    std::vector<ImU32> vertex_colors() const {
        std::vector<ImU32> out;
        ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) out.push_back(v.col);
        return out;
    }
    bool has_vertex_color(ImU32 c) const {
        for (ImU32 v : vertex_colors())
            if (v == c) return true;
        return false;
    }

private:
    ImGuiContext* ctx_;
};

// The press and release of a click over `at`, one frame each after a hover frame, then a
// frame with the pointer away; returns the last result of `frame` other than `none`.
template <class Frame, class Result>
Result click_result(HeadlessUi& ui, ImVec2 at, Frame frame, Result none) {
    Result got = none;
    for (bool down : {false, true, false}) {
        ui.mouse(at, down);
        if (Result r = frame(); r != none) got = r;
    }
    ui.mouse(ImVec2(-100, -100));
    frame();
    return got;
}

// The program's themed style in the dark theme for a test, dark again afterwards.
class ThemedTest : public ::testing::Test {
protected:
    void SetUp() override {
        setup_theme();
        DARK_THEME = true;
        use_imgui_style(true);
    }
    void TearDown() override { DARK_THEME = true; }
};

// Collects what a logger writes at info level and above for the scope.
class LogCapture {
public:
    explicit LogCapture(const std::string& target)
        : logger_(velmoria::logger(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        saved_level_ = logger_->level();
        logger_->sinks().push_back(sink_);
        logger_->set_level(spdlog::level::info);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(saved_level_);
    }
    std::vector<std::string> lines() { return sink_->last_formatted(); }
    bool contains(const std::string& text) {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    spdlog::level::level_enum saved_level_;
};

}  // namespace velmoria::ui::testing
