#pragma once
// The main window's real frames without a display: the shell's stages run over an
// application object as the window would run them, driven by clicks and keys.
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frame.hpp"
#include "app/play.hpp"
#include "fixtures/library_fixture.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/headless.hpp"
#include "ui/toolkit/modal_windows.hpp"

namespace velmoria::test_support {

class ShellFrames : public LibraryFixture {
protected:
    ui::testing::HeadlessUi ui{true, ImVec2(1180, 760)};
    app::FrameHooks hooks = app::window_hooks();
    std::function<void()> before_draw;  // runs after the toolkit's new frame, before the stages

    void SetUp() override {
        LibraryFixture::SetUp();
        ui::setup_theme();
        ui::DARK_THEME = true;
        ui::use_imgui_style(true);
        ui.mouse(ImVec2(-100, -100));
    }

    // One frame with these key presses, given both to the frame's key log and to the toolkit.
    void frame(std::vector<int> keys = {}, std::vector<fs::path> dropped = {}) {
        std::vector<ui::KeyPress> presses;
        for (int key : keys) presses.push_back(ui::KeyPress{0, key, 0, false, false});
        frame_with(std::move(presses), std::move(dropped));
    }
    // One press of `key` with modifiers (KMOD_SHIFT, KMOD_ALT, KMOD_CTRL).
    void press(int key, uint16_t mods = 0) { frame_with({ui::KeyPress{0, key, mods, false, false}}); }
    void frame_with(std::vector<ui::KeyPress> keys, std::vector<fs::path> dropped = {}) {
        ui::FrameInput input;
        input.keys = keys;
        for (fs::path& p : dropped) input.dropped_files.push_back(p.string());
        const bool enter =
            std::any_of(keys.begin(), keys.end(), [](const ui::KeyPress& k) { return k.keycode == SDLK_RETURN; });
        ui.key(ui::testing::KEY_ENTER, enter);
        ui::use_dialog_navigation();  // as the window shell does
        ImGui::NewFrame();
        if (before_draw) before_draw();
        app::run_frame(*s, hooks, &input);
        ImGui::Render();
        ui.key(ui::testing::KEY_ENTER, false);
    }

    const ui::AccessNode* find(ui::AccessRole role, std::string_view name) { return ui::access_find(role, name); }

    // Hover, press and release over the button (the dock's buttons also name their game:
    // "Play Quiet Harbor"), then the pointer goes away.
    void click(std::string_view button) {
        const ui::AccessNode* node = find(ui::AccessRole::Button, button);
        for (const ui::AccessNode& n : ui::access_nodes())
            if (!node && n.role == ui::AccessRole::Button && n.name.starts_with(std::string(button) + " ")) node = &n;
        ASSERT_NE(node, nullptr) << button;
        click_at(node->centre());
    }
    void click_at(ImVec2 at) {
        for (bool down : {false, true, false}) {
            ui.mouse(at, down);
            frame();
        }
        ui.mouse(ImVec2(-100, -100));
        frame();
    }

    // Frames, as the shell runs them, while `busy` holds (a minute at most).
    void frames_while(const std::function<bool()>& busy) {
        for (int i = 0; i < 60000 && busy(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Frames until the import queue is empty.
    void finish_imports() {
        frames_while([this] { return s->import_running(); });
        ASSERT_FALSE(s->import_running());
    }

    fs::path unknown_folder(const std::string& name, int files) {
        const fs::path folder = root / "dropped" / name;
        for (int i = 0; i < files; ++i)
            write_file(folder / ("part" + std::to_string(i) + ".dat"), name + " bytes " + std::to_string(i));
        return folder;
    }
};

}  // namespace velmoria::test_support
