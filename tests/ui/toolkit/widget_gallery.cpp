// Widget gallery: every themed widget, icon and text style on one panel, in the theme
// "VELMORIA_THEME" picks. With --screenshot it draws a few still frames (the pointer
// ignored), writes the last one as a PNG and where each widget lies, and exits.
//
//   widget_gallery [--screenshot FILE.png] [--layout FILE.tsv]
#include <SDL.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ui/access/access_layout.hpp"
#include "ui/access/accessibility.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;

namespace {

// The card in update() sits at fixed coordinates up to (1060, 700), so a window smaller than that
// would cut it off in the screenshot.
constexpr int WIDTH = 1100, HEIGHT = 760;
// Frames drawn before the screenshot: the first lays windows out, the rest are still.
constexpr uint64_t SCREENSHOT_FRAME = 3;

const char* const SAMPLE_TEXT =
    "Games run on libretro cores, loaded only when you play. Covers come from public thumbnail "
    "collections once you allow it; everything else stays on this computer.";

// The toggles, the check box and the search text live in fields because the widgets are described
// anew in each frame and keep their values here between frames.
class Gallery : public App {
public:
    void update() override {
        // Set before current_palette(), which picks the dark or light palette by this flag. The
        // other order would paint a frame in the previous theme's colours.
        DARK_THEME = theme_state().resolved_dark();
        const ThemePalette& p = current_palette();

        begin_panel("gallery", ImVec2(0, 0), ImGui::GetIO().DisplaySize, ImVec2(24, 20));

        label(title_text(DARK_THEME ? "Widget gallery — dark" : "Widget gallery — light"));

        // Buttons; the last one shows the focus outline.
        primary_button("Play");
        ImGui::SameLine();
        secondary_button("Cancel");
        ImGui::SameLine();
        secondary_button("Wide", 180);
        ImGui::SameLine();
        // The response is kept because the outline is painted around the button's rectangle after
        // the button itself. Passing true shows the outline without giving the button real
        // keyboard focus.
        const Response focused = primary_button("Focused");
        paint_focus_outline(focused, true);

        // Toggle switches, off and on.
        toggle_switch(auto_update_, "Auto update");
        ImGui::SameLine(0, 24);
        toggle_switch(cover_art_, "Download cover art");

        // Icon buttons, then the icons painted at two sizes.
        for (int i = 0; i < ICON_COUNT; ++i) {
            // Joins each icon to the one before it. The first is skipped, so every row starts on a
            // new line.
            if (i) ImGui::SameLine(0, 6);
            const IconId icon = IconId(i);
            const Response r = icon_button(icon, 32, p.text_secondary);
            // An icon button has no caption, so it gets a name here that tells it apart in the
            // layout file.
            access_set_name(r.id, std::string("icon button ") + icon_name(icon));
        }
        for (float side : {24.0f, 48.0f}) {
            for (int i = 0; i < ICON_COUNT; ++i) {
                if (i) ImGui::SameLine(0, 14);
                const IconId icon = IconId(i);
                // Painting into the draw list does not move ImGui's cursor. The dummy item
                // reserves the square, and its rectangle then says where to paint.
                ImGui::Dummy(ImVec2(side, side));
                const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
                paint_icon(ImGui::GetWindowDrawList(), min, max, icon, p.text);
                // A painted icon is no widget, so its node is recorded by hand. The side is part
                // of the name, which keeps the 24 and 48 pixel rows apart.
                access_record(AccessRole::Image, std::string("icon ") + icon_name(icon) + " " +
                                                     std::to_string(int(side)),
                              std::nullopt, min, max);
            }
        }

        // Text styles and families.
        label(RichText{"Heading 30", 30, std::nullopt, p.text});
        label(RichText{"Body 15.5: Ärger, œuvre, naïve — “quotes” …", 15.5f, std::nullopt, p.text});
        label(RichText{"Small 13.5 secondary · symbols ♥ ♡ ✕ ○ □ △", 13.5f, std::nullopt, p.text_secondary});
        label(RichText{"Strong 15.5 muted", 15.5f, STRONG_FAMILY.get(), p.text_muted});
        // Falls back to the strong family when no display family is set, so the line is drawn
        // either way.
        label(RichText{"Build your arcade.", 33, DISPLAY_FAMILY.get() ? DISPLAY_FAMILY.get() : STRONG_FAMILY.get(),
                       p.text});
        label(RichText{"Monospace 13: MIT License, Copyright (c) 0123456789", 13, std::string(MONOSPACE_FAMILY),
                       p.text_secondary});
        {
            ImFont* font = font_for(PROPORTIONAL_FAMILY, 15.5f);
            wrapped_text(SAMPLE_TEXT, 420, 2, font, 15.5f, p.text);
        }
        label(RichText{"Accent", 14, std::nullopt, p.accent});
        ImGui::SameLine();
        label(RichText{"Danger", 14, std::nullopt, p.danger});
        ImGui::SameLine();
        label(RichText{"Success", 14, std::nullopt, p.success});

        // A window-like card with its shadow, holding stock widgets in the toolkit's visuals.
        const ImVec2 card_min(660, 420), card_max(1060, 700);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const Visuals& v = current_visuals();
        // Shadow, fill and border go into one draw list, where later shapes cover earlier ones, so
        // this order matters.
        paint_window_shadow(dl, card_min, card_max);
        dl->AddRectFilled(card_min, card_max, im_color(v.window_fill), v.window_rounding);
        dl->AddRect(card_min, card_max, im_color(v.window_stroke.color), v.window_rounding, 0, v.window_stroke.width);
        access_record(AccessRole::Window, "card", std::nullopt, card_min, card_max);
        // The card is only painted and is no ImGui window, so the cursor has to be moved into it
        // by hand, here to (680, 440). The group then makes that x the left edge of the following
        // lines; without it the second widget would jump back to the panel's margin.
        ImGui::SetCursorScreenPos(ImVec2(card_min.x + 20, card_min.y + 20));
        ImGui::BeginGroup();
        ImGui::TextUnformatted("Stock widgets");
        ImGui::Button("Stock button");
        // Refers to the last item submitted, so each such call must directly follow its widget.
        access_record_last_item(AccessRole::Button, "Stock button");
        ImGui::SetNextItemWidth(300);
        // The part after ## is only an id and is not shown; the hint appears while the text is
        // empty. The 64 byte buffer includes the terminating zero, which leaves 63 bytes of text.
        ImGui::InputTextWithHint("##search", "Search games", search_, sizeof search_);
        access_record_last_item(AccessRole::TextField, "Search games");
        ImGui::Checkbox("Favourites only", &favourites_);
        access_record_last_item(AccessRole::CheckBox, "Favourites only", favourites_);
        ImGui::EndGroup();

        end_panel();
    }

private:
    // One switch starts off and the other on, so a single picture shows both states.
    bool auto_update_ = false;
    bool cover_art_ = true;
    bool favourites_ = true;
    char search_[64] = "";
};

// Replaces the file with the recorded accessibility nodes as text. Flushing before the test brings
// out late write errors, and a file that could not be opened gives false as well.
bool write_layout(const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    out << access_layout_text(access_nodes());
    return bool(out.flush());
}

// Returns the exit code for main: 0 when the files asked for were written, 1 otherwise.
int screenshot(NativeShell& shell, Gallery& gallery, const std::string& png, const std::string& layout) {
    // A pointer that happens to rest on a widget would otherwise put its hover colours into the
    // picture.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouse;
    shell.set_capture(true);
    // Counts by the shell's frame serial and not by passes of the loop, because a pass may end
    // without a new frame.
    while (shell.frame_serial() < SCREENSHOT_FRAME) {
        // The gallery never asks for a repaint itself, so each pass asks for the next frame.
        request_repaint();
        if (!shell.wait_and_dispatch(&gallery)) return 1;
        shell.run_frame(&gallery);
    }
    const int w = shell.captured_width(), h = shell.captured_height();
    // The pixels are four bytes each in rows without padding, hence the stride of w * 4. The empty
    // test comes first, so the writer never gets a picture without data.
    if (shell.captured().empty() || !stbi_write_png(png.c_str(), w, h, 4, shell.captured().data(), w * 4)) {
        std::fprintf(stderr, "could not write %s\n", png.c_str());
        return 1;
    }
    // The layout is optional. When only this step fails, the PNG already written stays on disk.
    if (!layout.empty() && !write_layout(layout)) {
        std::fprintf(stderr, "could not write %s\n", layout.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Exits with 2 for a wrong command line, 1 when the window cannot open or the screenshot fails,
// and 0 otherwise.
int main(int argc, char** argv) {
    std::string png, layout;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag counts only with a value after it, so a final "--screenshot" ends in the usage
        // message. The value is consumed by ++i and is not read as a flag.
        if (arg == "--screenshot" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--layout" && i + 1 < argc) {
            layout = argv[++i];
        } else {
            std::fprintf(stderr, "usage: widget_gallery [--screenshot FILE.png] [--layout FILE.tsv]\n");
            return 2;
        }
    }
    install_terminate_handler();
    auto opened = NativeShell::open(WindowOptions{"Velmoria widget gallery", "velmoria", WIDTH, HEIGHT, WIDTH,
                                                  HEIGHT, {}});
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    std::unique_ptr<NativeShell> shell = std::move(opened.value());
    // ImGui::GetIO() on the next line reads the current context, so the main window's context must
    // be current first.
    ImGui::SetCurrentContext(shell->imgui(WindowId::Main));
    setup_fonts_and_theme(ImGui::GetIO());
    Gallery gallery;
    // Only this branch uses the layout path; without --screenshot the gallery opens as a normal
    // window.
    if (!png.empty()) return screenshot(*shell, gallery, png, layout);
    while (shell->wait_and_dispatch(&gallery)) shell->run_frame(&gallery);
    return 0;
}
