// The settings window in headless frames: its texts, the row layout, the actions that
// clicks return and the palette colours of both themes.
#include <gtest/gtest.h>

#include "ui/headless.hpp"
#include "artwork.hpp"
#include "ui/toolkit/hyperlink.hpp"
#include "ui/dialogs/settings_sections.hpp"
#include "ui/dialogs/settings_window.hpp"

using namespace velmoria;
using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

// Draws the settings sections, and then the whole window, in headless frames and checks what they
// show and what they report. A section does not carry out a click itself: it fills in a
// SettingsChoice for the frame in which the click takes effect, which is why the tests start each
// frame with a fresh one. The cover size is the exception, since the slider writes the caller's
// zoom directly. Texts and positions come from the accessibility nodes of the last frame, colours
// from its draw list. DARK_THEME is shared by all tests, so the fixture sets it to dark before and
// after each one.
class SettingsUi : public ::testing::Test {
protected:
    void SetUp() override { DARK_THEME = true; }
    void TearDown() override { DARK_THEME = true; }
};

const AccessNode* label_node(std::string_view text) { return access_find(AccessRole::Label, text); }
const AccessNode* button(std::string_view text) { return access_find(AccessRole::Button, text); }

// Draws `body` for two frames (row widths settle) and clicks the named button.
SettingsChoice click_button(HeadlessUi& ui, std::string_view name, const std::function<SettingsChoice()>& body,
                            int nth = 0) {
    // Every frame overwrites this, so the caller gets the choice of the release frame, the one in
    // which a button fires. An action reported on the press alone would be lost, so close requests
    // by key or backdrop are tested without this helper.
    SettingsChoice last;
    auto frame = [&] { last = body(); };
    // Moves the pointer off everything, so that the position left by an earlier call does not
    // hover a control while the layout settles.
    ui.mouse(ImVec2(-100, -100));
    ui.frame(frame);
    ui.frame(frame);
    const AccessNode* hit = nullptr;
    // Counts just the buttons with the wanted name, in node order, because the tests before the
    // increment short-circuit. With nth = 1 the first "Open" raises seen to 1 and the second one
    // is taken.
    int seen = 0;
    for (const AccessNode& n : access_nodes())
        if (n.role == AccessRole::Button && n.name == name && seen++ == nth) hit = &n;
    // ASSERT_NE needs a function returning void, so this records the failure and the next line
    // leaves with an empty choice before the null pointer is used.
    EXPECT_NE(hit, nullptr) << name;
    if (!hit) return {};
    // The position is copied out now, because the frames below produce new nodes and hit must not
    // be used after them.
    const ImVec2 c = hit->centre();
    ui.mouse(c);
    ui.frame(frame);
    ui.mouse(c, true);
    ui.frame(frame);
    ui.mouse(c, false);
    ui.frame(frame);
    return last;
}

}  // namespace

TEST_F(SettingsUi, RowLayoutLeavesRoomForTheControlFromTheSecondFrame) {
    HeadlessUi ui(true);
    SettingsRowLayout with, without;
    Response control;
    auto body = [&] {
        // Without the zero vertical spacing the second row would not start exactly where the first
        // one ends, as checked further down.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));  // as inside a section card
        with = settings_row("Data folder", "Your collection, covers and resume points",
                            [&] { control = secondary_button("Open"); });
        without = settings_row("Control mapping", std::nullopt);
        ImGui::PopStyleVar();
    };
    ui.frame(body);
    const float avail = with.max.x - with.min.x;
    EXPECT_FLOAT_EQ(with.text_width, avail);  // nothing remembered yet
    ui.frame(body);
    const float k = control.max.x - control.min.x;
    // The control's width is known from the previous frame, and 16 is the gap beside it. With 500
    // available and a button 60 wide, the text would get 424.
    EXPECT_FLOAT_EQ(with.text_width, avail - k - 16);
    EXPECT_FLOAT_EQ(control.max.x, with.max.x);  // the control ends at the right edge
    // Vertically centred in a row of max(T, 34) + 20.
    const float row_h = with.max.y - with.min.y;
    // The smallest row is 34 + 20 = 54. Title and description together may exceed 34, hence a
    // lower bound here and an exact 54 for the row with a title alone.
    EXPECT_GE(row_h, 54);
    // The tolerance leaves room for a control placed half a pixel off centre.
    EXPECT_NEAR((control.min.y + control.max.y) / 2, (with.min.y + with.max.y) / 2, 0.51f);
    EXPECT_FLOAT_EQ(without.max.y - without.min.y, 54);  // one 15-pt line is below 34
    EXPECT_FLOAT_EQ(without.text_width, avail);
    EXPECT_FLOAT_EQ(without.min.y, with.max.y);  // no gap between rows
    // Title and description: the description starts 2 below the title.
    const AccessNode* t = label_node("Data folder");
    const AccessNode* d = label_node("Your collection, covers and resume points");
    ASSERT_TRUE(t && d);
    EXPECT_FLOAT_EQ(d->min.y, t->max.y + 2);
    EXPECT_FLOAT_EQ(t->min.x, with.min.x);
}

TEST_F(SettingsUi, UpdateStatusTexts) {
    struct Case {
        UpdatesView view;
        std::string want;
    };
    using K = updates::UpdatePhaseKind;
    const std::string host = "downloads.velmoria.invalid";
    // The percentage is rounded down, so 999 of 1000 gives 99%. Once the two counts are equal the
    // text changes to verifying, and 100% is not shown.
    const Case cases[] = {
        {{K::Idle}, "Check " + host + " for a newer version."},
        {{K::Checking}, "Checking " + host + "\u2026"},
        {{K::Downloading, 999, 1000}, "Downloading update\u2026 99%"},
        {{K::Downloading, 1000, 1000}, "Verifying update\u2026"},
        {{K::Staged, 0, 0, "0.1.0-beta.9"}, "0.1.0-beta.9 ready. Installs on quit."},
        {{K::Message, 0, 0, "", "No newer version is available."}, "No newer version is available."},
    };
    for (const Case& c : cases) EXPECT_EQ(update_status_text(c.view), c.want);
    EXPECT_EQ(update_row_title(), "Velmoria 0.1.0-beta.8");
}

TEST_F(SettingsUi, UpdatesSectionButtonsByPhase) {
    HeadlessUi ui(true);
    using K = updates::UpdatePhaseKind;
    UpdatesView view{K::Idle};
    // The lambda reads view by reference, so assigning a new phase below is enough to change what
    // the next click_button call draws.
    auto body = [&] {
        SettingsChoice c;
        updates_section(view, c);
        return c;
    };
    EXPECT_EQ(click_button(ui, "Check for update", body).action, SettingsAction::CheckForUpdate);
    view.phase = K::Checking;
    EXPECT_EQ(click_button(ui, "Check for update", body).action, SettingsAction::None);  // shown, disabled
    view.phase = K::Message;
    view.message = "No newer version is available.";
    EXPECT_EQ(click_button(ui, "Check for update", body).action, SettingsAction::CheckForUpdate);
    EXPECT_NE(label_node("No newer version is available."), nullptr);
    view = UpdatesView{K::Downloading, 10, 1000};
    // During a download the restart button is already there to be found, but clicking it reports
    // nothing; Cancel works both here and once the update is staged.
    EXPECT_EQ(click_button(ui, "Restart to update", body).action, SettingsAction::None);
    EXPECT_EQ(click_button(ui, "Cancel", body).action, SettingsAction::CancelUpdate);
    view = UpdatesView{K::Staged, 0, 0, "0.1.0-beta.9"};
    EXPECT_EQ(click_button(ui, "Restart to update", body).action, SettingsAction::RestartToUpdate);
    EXPECT_EQ(click_button(ui, "Cancel", body).action, SettingsAction::CancelUpdate);
    // Restart is the rightmost control, Cancel to its left.
    EXPECT_LT(button("Cancel")->max.x, button("Restart to update")->min.x);

    // The switch reports the flipped value and leaves `automatic` to the dispatcher.
    view = UpdatesView{K::Idle};
    SettingsChoice c;
    auto frame = [&] {
        c = {};
        updates_section(view, c);
    };
    ui.frame(frame);
    const ImVec2 at = access_find(AccessRole::CheckBox, "Auto update")->centre();
    ui.mouse(at);
    ui.frame(frame);
    ui.mouse(at, true);
    ui.frame(frame);
    ui.mouse(at, false);
    ui.frame(frame);
    // The view says false, so the click asks for true. c still holds the release frame's result,
    // as no frame has run since.
    EXPECT_EQ(c, (SettingsChoice{SettingsAction::SetAutoUpdate, true}));
    EXPECT_FALSE(view.automatic);
    ui.frame(frame);
    // The switch is drawn from the view, which nobody has updated here, so the next frame shows it
    // off again.
    EXPECT_EQ(access_find(AccessRole::CheckBox, "Auto update")->checked, false);  // springs back
}

TEST_F(SettingsUi, LibraryAboutAndDesktopRows) {
    HeadlessUi ui(true);
    auto library = [&] {
        SettingsChoice c;
        library_section(c);
        return c;
    };
    // The two folder buttons share the name "Open", so position tells them apart: 0 is the data
    // folder's, 1 the import folder's. Changing the order of the rows changes what these indices
    // mean.
    EXPECT_EQ(click_button(ui, "Open", library, 0).action, SettingsAction::OpenDataFolder);
    EXPECT_EQ(click_button(ui, "Open", library, 1).action, SettingsAction::OpenImportFolder);
    EXPECT_EQ(click_button(ui, "Remove all\u2026", library).action, SettingsAction::RemoveAll);
    for (const char* text : {"Data folder", "Your collection, covers and resume points", "Import folder",
                             "Files you put here show up at the bottom of the window", "Remove all games",
                             "Clear the library, game copies and saves. Originals stay in place."})
        EXPECT_NE(label_node(text), nullptr) << text;

    auto about = [&] {
        SettingsChoice c;
        about_section(c);
        return c;
    };
    EXPECT_EQ(click_button(ui, "About", about).action, SettingsAction::OpenAbout);
    EXPECT_EQ(click_button(ui, "Write E-mail", about).action, SettingsAction::WriteEmail);
    EXPECT_NE(label_node("Velmoria Beta"), nullptr);
    EXPECT_NE(label_node("Version 0.1.0-beta.8"), nullptr);
    EXPECT_NE(label_node("An e-mail with your version and cores, for you to send"), nullptr);

    struct Case {
        MenuEntryState state;
        const char* button;
        SettingsAction action;
    };
    // Just the entry that belongs to this copy can be removed. The other four states all lead to
    // AddMenuEntry and differ in the label: "Add" when the entry is missing or stale, "Use This
    // Copy" when it is another copy's or foreign.
    for (const Case& c : {Case{MenuEntryState::Missing, "Add", SettingsAction::AddMenuEntry},
                          Case{MenuEntryState::ThisCopy, "Remove", SettingsAction::RemoveMenuEntry},
                          Case{MenuEntryState::OtherCopy, "Use This Copy", SettingsAction::AddMenuEntry},
                          Case{MenuEntryState::Stale, "Add", SettingsAction::AddMenuEntry},
                          Case{MenuEntryState::Foreign, "Use This Copy", SettingsAction::AddMenuEntry}}) {
        auto desktop = [&] {
            SettingsChoice ch;
            desktop_section(c.state, ch);
            return ch;
        };
        EXPECT_EQ(click_button(ui, c.button, desktop).action, c.action) << c.button;
        EXPECT_NE(label_node("Application menu"), nullptr);
    }
}

TEST_F(SettingsUi, SectionsInOrderDesktopOnlyWithAnEntryState) {
    HeadlessUi ui(true, ImVec2(800, 2400));
    float zoom = 0.67f;
    SettingsView view;
    view.collection_zoom = &zoom;
    // Lists the headings found, in the expected order, each with its vertical position, for
    // example "Library@412". Looking for labels keeps the About button from being taken for the
    // About heading.
    auto headings = [&] {
        std::vector<std::string> out;
        for (const char* h : {"Updates", "Appearance", "Library", "Desktop", "Artwork", "Systems", "Controls", "About"})
            if (const AccessNode* n = label_node(h)) out.push_back(h + std::string("@") + std::to_string(int(n->min.y)));
        return out;
    };
    ui.frame([&] {
        SettingsChoice c;
        settings_sections(view, c);
    });
    auto shown = headings();
    // The view has no menu entry state yet, so the Desktop section is left out and seven of the
    // eight names remain.
    EXPECT_EQ(shown.size(), 7u);
    EXPECT_EQ(label_node("Desktop"), nullptr);
    view.menu_entry = MenuEntryState::Missing;
    ui.frame([&] {
        SettingsChoice c;
        settings_sections(view, c);
    });
    shown = headings();
    ASSERT_EQ(shown.size(), 8u);
    // Starting at -1 lets a first heading at y = 0 pass. As the names are in the expected order,
    // strictly growing positions prove that the sections are drawn in that order.
    int last = -1;
    for (const std::string& s : shown) {
        const int y = std::stoi(s.substr(s.find('@') + 1));
        EXPECT_GT(y, last) << s;
        last = y;
    }
}

TEST_F(SettingsUi, SectionColoursInBothThemes) {
    HeadlessUi ui(true);
    for (bool dark : {true, false}) {
        // The palette is picked through this flag, so it has to change before the palette is
        // fetched and the frame is drawn.
        DARK_THEME = dark;
        const ThemePalette& p = current_palette();
        ui.frame([] {
            settings_section("Library", [] {
                SettingsChoice c;
                library_section(c);
            });
        });
        // These checks search the whole frame for a colour, so they show that it is used
        // somewhere, not which element uses it.
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_secondary))) << "heading";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.surface))) << "card";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text))) << "title";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_muted))) << "description";
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.border))) << "divider";
    }
}

TEST_F(SettingsUi, CoreRows) {
    cores::CoreCatalog catalog;
    cores::CoreEntry mgba;
    mgba.core = "mgba_libretro";
    mgba.name = "mGBA";
    mgba.license = "MPL-2.0";
    mgba.license_url = "https://example.invalid/mgba/LICENSE";
    // This path is relative; the Source link puts the catalog's mirror and a slash in front of it,
    // as the opened address below confirms.
    mgba.source_archive.file = "sources/mgba.tar.gz";
    catalog.cores.push_back(mgba);
    catalog.mirror = "https://mirror.invalid/cores";

    const CoreRowText ours = core_row_text({"mgba_libretro", false}, catalog);
    EXPECT_EQ(ours.title, "mGBA");
    EXPECT_NE(ours.catalog_entry, nullptr);
    // mgba plays the Game Boy Advance (default) and the Game Boy (alternative), in table order.
    EXPECT_NE(ours.description.find(" \u00B7 Installed by Velmoria"), std::string::npos);
    // The flag marks the file as user-supplied. A known core keeps its catalog title and the part
    // of the description before the first separator; what changes is the origin after it.
    const CoreRowText altered = core_row_text({"mgba_libretro", true}, catalog);
    EXPECT_EQ(altered.title, "mGBA");
    EXPECT_EQ(altered.description.substr(0, altered.description.find(" \u00B7 ")),
              ours.description.substr(0, ours.description.find(" \u00B7 ")));
    EXPECT_NE(altered.description.find(" \u00B7 User-supplied"), std::string::npos);
    // A core the catalog does not know falls back to its file name as title, and its description
    // is the origin alone, with no separator.
    const CoreRowText stranger = core_row_text({"homebrew_libretro", true}, catalog);
    EXPECT_EQ(stranger.title, "homebrew_libretro");
    EXPECT_EQ(stranger.description, "User-supplied");

    HeadlessUi ui(true, ImVec2(800, 900));
    std::vector<std::string> opened;
    auto saved_opener = link_opener();
    // link_opener() hands out a reference to the opener in use, so assigning to it swaps in a
    // recorder and the click on a link ends up in opened.
    link_opener() = [&](const std::string& url) { opened.push_back(url); };
    const std::vector<cores::InstalledCore> files{{"homebrew_libretro", true}, {"mgba_libretro", false}};
    SettingsChoice c;
    auto body = [&] {
        c = {};
        show_cores_and_bios_settings(files, c, catalog);
    };
    ui.frame(body);
    ui.frame(body);
    ASSERT_NE(access_find(AccessRole::Link, "Source"), nullptr);
    ASSERT_NE(access_find(AccessRole::Link, "MPL-2.0"), nullptr);
    EXPECT_LT(access_find(AccessRole::Link, "MPL-2.0")->max.x, access_find(AccessRole::Link, "Source")->min.x);
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.accent)));  // the user-supplied line
    ui.click(access_find(AccessRole::Link, "Source")->centre(), body);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://mirror.invalid/cores/sources/mgba.tar.gz");
    link_opener() = saved_opener;
    // Reads the frames drawn for the two installed cores: the placeholder row must be absent while
    // there is something to list.
    EXPECT_EQ(label_node("No cores installed yet"), nullptr);

    auto empty = [&] {
        SettingsChoice ch;
        show_cores_and_bios_settings({}, ch, catalog);
        return ch;
    };
    // With no cores to list, the same function still offers both folders, the cores folder's
    // button first and the BIOS folder's second.
    EXPECT_EQ(click_button(ui, "Open", empty, 0).action, SettingsAction::OpenCoresFolder);
    EXPECT_EQ(click_button(ui, "Open", empty, 1).action, SettingsAction::OpenBiosFolder);
    for (const char* text : {"No cores installed yet", "A system's core is installed when you first need it",
                             "Cores folder", "Cores you add here yourself are marked user-supplied", "BIOS folder",
                             "Velmoria never includes BIOS files"})
        EXPECT_NE(label_node(text), nullptr) << text;
}

TEST_F(SettingsUi, ControlsRowsKeepTheirSlotNumbers) {
    HeadlessUi ui(true);
    std::array<std::optional<std::string>, 4> pads{};
    auto body = [&] { controls_section(pads); };
    ui.frame(body);
    EXPECT_NE(label_node("Control mapping"), nullptr);
    EXPECT_NE(label_node("Pause a game and choose Map controls to customize each player."), nullptr);
    // None of the four slots holds a value yet, so there are no player rows, while the mapping
    // hint is shown regardless.
    EXPECT_EQ(label_node("Player 1"), nullptr);
    pads[0] = "Xbox Controller";
    // Slot 1 stays unset while slot 2 gets a value. The row is numbered index + 1, so it must read
    // Player 3 and not move up to Player 2.
    pads[2] = "";
    ui.frame(body);
    EXPECT_NE(label_node("Player 1"), nullptr);
    EXPECT_NE(label_node("Xbox Controller"), nullptr);
    EXPECT_EQ(label_node("Player 2"), nullptr);
    const AccessNode* three = label_node("Player 3");
    ASSERT_NE(three, nullptr);
}

TEST_F(SettingsUi, WindowDoneAndCloseRequests) {
    HeadlessUi ui(true, ImVec2(900, 700));
    float zoom = 0.67f;
    SettingsView view;
    view.collection_zoom = &zoom;
    auto body = [&] { return show_settings_window(view); };
    EXPECT_EQ(click_button(ui, "Done", body).action, SettingsAction::Close);
    EXPECT_NE(access_find(AccessRole::Label, "Settings"), nullptr);

    // Escape is a close request.
    SettingsChoice c;
    // Keeps the choice of every single frame, because a close request is reported on the press and
    // click_button would return the release frame's result.
    auto frame = [&] { c = show_settings_window(view); };
    ui.frame(frame);
    ui.key(velmoria::ui::testing::KEY_ESCAPE, true);
    ui.frame(frame);
    ui.key(velmoria::ui::testing::KEY_ESCAPE, false);
    EXPECT_EQ(c.action, SettingsAction::Close);  // the card holds a scroll area
    // Draws the frame in which the key is up again; the request must not be repeated, or one press
    // could close more than one window.
    ui.frame(frame);
    EXPECT_EQ(c.action, SettingsAction::None);
    // A click on the backdrop, too.
    ui.mouse(ImVec2(5, 5));
    // The corner at (5, 5) lies outside the card. The pointer hovers there for a frame before the
    // press, and the press frame itself already reports Close.
    ui.frame(frame);
    ui.mouse(ImVec2(5, 5), true);
    ui.frame(frame);
    EXPECT_EQ(c.action, SettingsAction::Close);
    ui.mouse(ImVec2(5, 5), false);
}

TEST_F(SettingsUi, CoverSizeSliderSavesWhenTheDragEnds) {
    HeadlessUi ui(true);
    float zoom = 0.67f;
    SettingsChoice c;
    int saves = 0;
    auto body = [&] {
        c = {};
        appearance_section(zoom, c);
        // Adds one for each frame that asks for a save, so a request repeated over several frames
        // would show up as a higher count.
        saves += c.action == SettingsAction::SaveCoverSize;
    };
    ui.frame(body);
    ui.frame(body);
    const AccessNode* s = access_find(AccessRole::Other, "Cover size");
    ASSERT_NE(s, nullptr);
    const float y = s->centre().y;
    // A zoom of 0.67 is (0.67 - 0.5) / (1.35 - 0.5) = 0.2 of the way along the range. The press
    // has to land on the handle there, since a press on the bare rail saves at once.
    ui.mouse(ImVec2(s->min.x + 40, y));
    ui.frame(body);
    ui.mouse(ImVec2(s->min.x + 40, y), true);
    ui.frame(body);
    ui.mouse(ImVec2(s->max.x - 20, y), true);
    ui.frame(body);
    EXPECT_EQ(saves, 0);  // dragging alone saves nothing
    const float mid = zoom;
    EXPECT_GT(mid, 0.67f);
    // The pointer is now 300 past the slider's end with the button still down: the drag goes on
    // outside the slider and the value stops at its upper limit.
    ui.mouse(ImVec2(s->max.x + 300, y), true);
    ui.frame(body);
    EXPECT_FLOAT_EQ(zoom, 1.35f);  // clamped
    ui.mouse(ImVec2(s->max.x + 300, y), false);
    ui.frame(body);
    EXPECT_EQ(saves, 1);
    // One more frame after the release shows that the save is asked for once and not for as long
    // as the slider is idle.
    ui.frame(body);
    EXPECT_EQ(saves, 1);
    // The rail left of the handle in the text colour, the rest in the border colour.
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.text)));
    EXPECT_TRUE(ui.has_vertex_color(im_color(DARK_PALETTE.border)));
    // A value set from outside is corrected as well: drawing the slider without any input raises
    // 0.1 to the lower limit.
    zoom = 0.1f;
    ui.frame(body);
    EXPECT_FLOAT_EQ(zoom, 0.5f);
}

TEST_F(SettingsUi, ArtworkSwitchReportsTheNewValue) {
    HeadlessUi ui(true);
    SettingsChoice c;
    auto body = [&] {
        c = {};
        artwork_section(false, c);
    };
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(label_node(ARTWORK_DESCRIPTION), nullptr);
    const ImVec2 at = access_find(AccessRole::CheckBox, "Download cover art")->centre();
    ui.mouse(at);
    ui.frame(body);
    ui.mouse(at, true);
    ui.frame(body);
    ui.mouse(at, false);
    ui.frame(body);
    // The section was drawn with the switch off, so the choice carries true, the value wanted and
    // not the one shown.
    EXPECT_EQ(c, (SettingsChoice{SettingsAction::SetCoverArt, true}));
}

TEST_F(SettingsUi, ARailClickSavesAtOnceAndTheArtworkRowNamesTheCoverHost) {
    HeadlessUi ui(true);
    float zoom = 0.67f;
    int saves = 0;
    auto body = [&] {
        SettingsChoice c;
        appearance_section(zoom, c);
        saves += c.action == SettingsAction::SaveCoverSize;
    };
    ui.frame(body);
    ui.frame(body);
    const AccessNode* s = access_find(AccessRole::Other, "Cover size");
    ASSERT_NE(s, nullptr);
    // The value jumps to the press and is saved in that frame, not when the button is let go.
    const ImVec2 at(s->max.x - 10, s->centre().y);
    ui.mouse(at);
    ui.frame(body);
    ui.mouse(at, true);
    ui.frame(body);
    EXPECT_GT(zoom, 1.2f);
    EXPECT_EQ(saves, 1);
    // The frames with the button held, and the release after them, must not add a second save to
    // the one made on the press.
    for (int i = 0; i < 3; ++i) ui.frame(body);  // held still
    ui.mouse(at, false);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(saves, 1);

    const std::string host = std::string(artwork::THUMBNAIL_SERVER_BASE).substr(std::string("https://").size());
    EXPECT_NE(std::string(ARTWORK_DESCRIPTION).find("to " + host + " and GitHub"), std::string::npos);
}

TEST_F(SettingsUi, DisabledButtonsAreGreyedAndCoreColoursFollowTheTheme) {
    HeadlessUi ui(true);
    const std::vector<cores::InstalledCore> files{{"homebrew_libretro", true}, {"other_libretro", false}};
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        const ThemePalette& p = current_palette();
        ui.frame([] { check_for_update_button(false); });
        EXPECT_TRUE(ui.has_vertex_color(im_color(disabled_veil(p))));
        // A separate frame for the enabled button is needed, because the colour search covers all
        // that the last frame drew; one veil in it would hide the difference.
        ui.frame([] { check_for_update_button(true); });
        EXPECT_FALSE(ui.has_vertex_color(im_color(disabled_veil(p))));
        ui.frame([&] {
            SettingsChoice c;
            show_cores_and_bios_settings(files, c);
        });
        // The user-supplied core in the list brings in the accent colour. Testing under both
        // palettes catches a colour fixed to one theme.
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.accent)));
        EXPECT_TRUE(ui.has_vertex_color(im_color(p.text_muted)));
    }
}
