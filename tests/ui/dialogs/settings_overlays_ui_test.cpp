// Which of the settings window, the about box and the licences viewer shows, and how
// their buttons and close requests move between them.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "ui/dialogs/licenses.hpp"
#include "ui/toolkit/modal_card.hpp"
#include "ui/dialogs/settings_window.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;
using velmoria::ui::testing::KEY_ESCAPE;

namespace {

// Drives the settings window, the about box and the licences viewer together in headless frames
// and checks which one is on screen as their open flags change. Overlays owns the flags and lends
// their addresses to show_settings_overlays on each frame, and some of them to SettingsHost as
// well. A test sets a flag or clicks a button, draws another frame, and then asks shows(), because
// visibility is read from the last frame drawn. The final test varies the display height and
// measures the scroll areas inside the windows.
struct Overlays {
    HeadlessUi ui{true, ImVec2(1000, 2000)};  // every section fits
    bool settings_open = true, about_open = false, licenses_open = false, legal = false, restart = false;
    float zoom = 2.0f;
    updates::UpdateState state = updates::make_update_state(false, updates::UpdateClock::time_point{});
    SettingsHost host;
    std::optional<std::chrono::milliseconds> repaint;

    Overlays() {
        // The host keeps pointers into this same object, so an Overlays has to stay where it was
        // built; the deleted copy operations of its HeadlessUi member rule out copying it.
        host.update_state = &state;
        host.settings_open = &settings_open;
        host.about_open = &about_open;
        host.restart_after_update = &restart;
        host.write_email = [] {};
    }
    void frame() {
        ui.frame([&] {
            // The view is built inside the callback from the current state, so a change a test
            // makes between two frames shows in the next one.
            repaint = show_settings_overlays({&settings_open, &about_open, &licenses_open, &legal},
                                             [&] {
                                                 SettingsView v;
                                                 v.collection_zoom = &zoom;
                                                 v.updates = updates_view(state);
                                                 return v;
                                             },
                                             host);
        });
    }
    bool shows(std::string_view window) {
        // ImGui keeps a window's record after the code stops submitting it, so a pointer alone
        // proves nothing; Active tells whether the last frame drew it.
        const ImGuiWindow* w = modal_card_window(window);
        return w && w->Active;
    }
    void click(std::string_view name) {
        // The lookup reads the nodes of the last drawn frame, so two frames run first to let an
        // overlay that has just opened appear and settle.
        frame();
        frame();
        const AccessNode* b = access_find(AccessRole::Button, name);
        // A failed ASSERT returns from this helper alone; the calling test carries on and reports
        // its own failures too.
        ASSERT_NE(b, nullptr) << name;
        const ImVec2 c = b->centre();
        ui.mouse(c);
        frame();
        ui.mouse(c, true);
        frame();
        ui.mouse(c, false);
        frame();
        ui.mouse(ImVec2(-100, -100));
    }
    void escape() {
        // Press and release get a frame each, so that a later call is seen as a new key press.
        ui.key(KEY_ESCAPE, true);
        frame();
        ui.key(KEY_ESCAPE, false);
        frame();
    }
};

}  // namespace

TEST(SettingsOverlays, AboutAndLicencesTakeTheWindowsPlace) {
    Overlays o;
    o.frame();
    EXPECT_TRUE(o.shows("settings"));
    EXPECT_FLOAT_EQ(o.zoom, 1.35f);  // clamped before drawing
    EXPECT_EQ(o.repaint, SETTINGS_REPAINT);

    o.click("About");
    EXPECT_TRUE(o.about_open);
    // The about box covers the settings window without clearing its flag, which is how closing the
    // box can lead back to it.
    EXPECT_TRUE(o.settings_open);
    o.frame();
    EXPECT_FALSE(o.shows("settings"));
    EXPECT_TRUE(o.shows("about"));
    EXPECT_EQ(o.repaint, std::nullopt);
    for (const char* text : {"Velmoria Beta", "Version 0.1.0-beta.8", "A calm home for the games you own.",
                             "Games run on libretro cores, each under its own license.",
                             "Velmoria does not include ROMs or BIOS files."})
        EXPECT_NE(access_find(AccessRole::Label, text), nullptr) << text;
    // Only the fonts this build draws with are credited.
    EXPECT_EQ(access_find(AccessRole::Label, "Type: Inter and Pixelify Sans, SIL Open Font License 1.1.") != nullptr,
              display_font_built_in());
    // This condition is the reverse of the one above, so exactly one of the two font credits is
    // expected, whichever way display_font_built_in() answers.
    EXPECT_EQ(access_find(AccessRole::Label, "Type: Inter, SIL Open Font License 1.1.") != nullptr,
              !display_font_built_in());

    o.click("Licenses");
    EXPECT_TRUE(o.licenses_open);
    o.frame();
    EXPECT_TRUE(o.shows("third_party_licenses"));
    EXPECT_FALSE(o.shows("about"));
    EXPECT_FALSE(o.shows("settings"));
    EXPECT_NE(access_find(AccessRole::Label, "Third-party licenses"), nullptr);
    EXPECT_NE(access_find(AccessRole::Label, "Velmoria: third-party licenses"), nullptr);
    // Only the rows on screen are laid out.
    size_t rows = 0;
    for (const AccessNode& n : access_nodes()) rows += n.role == AccessRole::Label;
    EXPECT_LT(rows, 80u);
    // Together with the limit of 80 labels this shows that most lines are skipped: a viewer that
    // laid out all of its 300 or more lines would break that limit.
    EXPECT_GT(license_lines().size(), 300u);

    // Escape in the viewer goes back to the about box, Done there to the settings window.
    o.escape();
    EXPECT_FALSE(o.licenses_open);
    EXPECT_TRUE(o.about_open);
    o.frame();
    EXPECT_TRUE(o.shows("about"));
    o.click("Licenses");
    // Both windows have a Done button. The first click closes the viewer, and the frames drawn at
    // the start of the next click put the about box's own Done in the node list.
    o.click("Done");
    EXPECT_FALSE(o.licenses_open);
    o.click("Done");
    EXPECT_FALSE(o.about_open);
    EXPECT_TRUE(o.settings_open);
    o.frame();
    EXPECT_TRUE(o.shows("settings"));
}

TEST(SettingsOverlays, LegalNoticeHidesTheAboutBox) {
    Overlays o;
    o.settings_open = true;
    o.about_open = true;
    o.click("Legal Notice");
    EXPECT_TRUE(o.legal);
    o.frame();
    EXPECT_FALSE(o.shows("about"));
    EXPECT_FALSE(o.shows("settings"));
    o.legal = false;  // the legal notice closed
    o.frame();
    EXPECT_TRUE(o.shows("about"));
    // A close request of the settings window wins over a section's action.
    o.about_open = false;
    o.frame();
    EXPECT_TRUE(o.shows("settings"));
    o.frame();
    o.escape();
    EXPECT_FALSE(o.settings_open);
}

namespace {

const ImGuiWindow* child_named(std::string_view part) {
    // ImGui builds a child window's name from its parent's name, its own and an id, so this
    // searches for a part of the name. Children left over from earlier frames are passed over, and
    // the result is null when none matches.
    for (const ImGuiWindow* w : GImGui->Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->Active && std::string_view(w->Name).find(part) != std::string_view::npos)
            return w;
    return nullptr;
}

}  // namespace

TEST(SettingsOverlays, ScrollAreaHeightsFollowTheWindowHeight) {
    struct Case {
        float window_h;
        float settings_max;  // max(h - 200, 160)
        float licenses_h;    // clamp(h - 190, 160, 560)
    };
    // At 300 both differences, 100 and 110, are raised to 160. At 600 they are used as they are,
    // 400 and 410. At 1000 the settings limit is 800, while the viewer's 810 is cut to 560.
    for (const Case& c : {Case{300, 160, 160}, Case{600, 400, 410}, Case{1000, 800, 560}}) {
        Overlays o;
        o.ui.io().DisplaySize = ImVec2(1200, c.window_h);
        o.frame();
        // ImGui takes a window's content size from the frame before, so the first frame cannot yet
        // give the list its final height.
        o.frame();
        const ImGuiWindow* sections = child_named("settings_sections");
        ASSERT_NE(sections, nullptr);
        // The limit is a maximum: sections shorter than it keep their own height.
        EXPECT_FLOAT_EQ(sections->Size.y, std::min(c.settings_max, sections->ContentSize.y)) << c.window_h;
        EXPECT_FLOAT_EQ(sections->Size.x, 560);
        o.settings_open = false;
        o.about_open = true;
        o.licenses_open = true;
        o.frame();
        o.frame();
        const ImGuiWindow* text = child_named("license_text");
        ASSERT_NE(text, nullptr);
        EXPECT_FLOAT_EQ(text->Size.y, c.licenses_h) << c.window_h;
        // The about flag was set along with the viewer's, so clearing this one is enough to bring
        // the box up.
        o.licenses_open = false;
        o.frame();
        o.frame();
        const ImGuiWindow* about = modal_card_window("about");
        ASSERT_NE(about, nullptr);
        EXPECT_FLOAT_EQ(about->ContentSize.x, ABOUT_WIDTH);
    }
}
