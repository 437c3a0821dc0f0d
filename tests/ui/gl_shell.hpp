#pragma once
// The native shell as the program opens it, with fonts and theme set up, for tests that
// run under Xvfb.
#include <memory>
#include <string>

#include <imgui.h>

#include "common/result.hpp"
#include "ui/toolkit/app_window.hpp"

namespace velmoria::ui::testing {

inline Result<std::unique_ptr<NativeShell>, std::string> open_themed_shell() {
    auto opened = NativeShell::open(WindowOptions{"Velmoria Beta", "velmoria", 1180, 760, 900, 600, {}});
    if (!opened) return make_err(opened.error());
    std::unique_ptr<NativeShell> shell = std::move(opened.value());
    ImGui::SetCurrentContext(shell->imgui(WindowId::Main));
    setup_fonts_and_theme(ImGui::GetIO());
    return shell;
}

}  // namespace velmoria::ui::testing
