// The themed widgets in headless frames: clicks through io.MousePos/io.MouseDown,
// keyboard activation, accessibility nodes and the colours they draw.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/headless.hpp"
#include "ui/toolkit/animation.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/paint.hpp"
#include "ui/toolkit/widgets.hpp"

using namespace velmoria::ui;
using velmoria::ui::testing::HeadlessUi;

namespace {

// Packs a palette colour the way ImGui stores it in vertices, so the two can be compared exactly.
ImU32 col(Rgba c) { return im_color(c); }

// DARK_THEME is a global that tests change. Setting it to dark before and after each test keeps a
// light theme from leaking into the next one, even when an assertion ends the test early.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override { DARK_THEME = true; }
    void TearDown() override { DARK_THEME = true; }
};

}  // namespace

TEST_F(Widgets, ButtonsClickAndAreNamed) {
    HeadlessUi ui(true);
    Response primary, secondary;
    int primary_clicks = 0, secondary_clicks = 0;
    // Runs once per frame. Adding the clicked flags up over all frames shows that a click is
    // reported in exactly one of them.
    auto body = [&] {
        primary = primary_button("Add games");
        secondary = secondary_button("Open folder", 180);
        primary_clicks += primary.clicked;
        secondary_clicks += secondary.clicked;
    };
    ui.frame(body);
    const AccessNode* p = access_find(AccessRole::Button, "Add games");
    const AccessNode* s = access_find(AccessRole::Button, "Open folder");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(s, nullptr);
    // Lower bounds: a primary button is at least 36 high and a secondary one at least 32. The 180
    // given to the secondary button is its minimum width.
    EXPECT_GE(primary.max.y - primary.min.y, 36);
    EXPECT_GE(secondary.max.y - secondary.min.y, 32);
    EXPECT_GE(secondary.max.x - secondary.min.x, 180);

    ui.click(s->centre(), body);
    EXPECT_EQ(secondary_clicks, 1);
    EXPECT_EQ(primary_clicks, 0);
    ui.click(access_find(AccessRole::Button, "Add games")->centre(), body);
    EXPECT_EQ(primary_clicks, 1);
    // A press that is released outside the button is no click.
    ui.mouse(p->centre(), true);
    ui.frame(body);
    // The release lands away from both buttons, so the count stays at the 1 left by the earlier
    // click.
    ui.mouse(ImVec2(700, 500), false);
    ui.frame(body);
    EXPECT_EQ(primary_clicks, 1);
}

TEST_F(Widgets, ButtonColoursFollowThePalette) {
    HeadlessUi ui(true);
    for (bool dark : {true, false}) {
        DARK_THEME = dark;
        const ThemePalette& pal = current_palette();
        // Puts the pointer outside the display, so no button takes its hover colours.
        ui.mouse(ImVec2(-100, -100));
        // The colour checks look at the vertices of the latest frame. Each button is therefore
        // drawn alone in its own frame, or one could supply a colour that the other lacks.
        ui.frame([] { primary_button("Play"); });
        // The primary button is inverted: it is filled with the text colour and labelled with the
        // inverse one.
        EXPECT_TRUE(ui.has_vertex_color(col(pal.text))) << "primary fill";
        EXPECT_TRUE(ui.has_vertex_color(col(pal.text_inverse))) << "primary label";
        EXPECT_TRUE(ui.has_vertex_color(col(pal.border))) << "resting border";
        ui.frame([] { secondary_button("Cancel"); });
        EXPECT_TRUE(ui.has_vertex_color(col(pal.raised)));
        EXPECT_TRUE(ui.has_vertex_color(col(pal.border)));
    }
    // Hovered: the half-transparent text_secondary border, frame grown by 1.
    DARK_THEME = false;
    Response r;
    // The first frame only yields the button's rectangle. The pointer then moves to its centre,
    // and the next frame sees it hovered.
    ui.frame([&] { r = primary_button("Play"); });
    ui.mouse(ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2));
    ui.frame([&] { r = primary_button("Play"); });
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(ui.has_vertex_color(im_color(scaled_linear(LIGHT_PALETTE.text_secondary, 0.5))));
    // In a forced dark scope the secondary button is dark whatever the theme.
    {
        // The override lasts until the end of the block, so the frame has to be drawn inside it.
        // The checks below can come later because they read the vertices already drawn, and the
        // last one confirms that the light theme is back.
        ScopedTheme forced(true);
        ui.frame([] { secondary_button("Resume"); });
    }
    EXPECT_TRUE(ui.has_vertex_color(col(DARK_PALETTE.raised)));
    EXPECT_TRUE(ui.has_vertex_color(col(DARK_PALETTE.border)));
    EXPECT_FALSE(DARK_THEME);
}

TEST_F(Widgets, ToggleSwitchFlipsOnPrimaryClickAndKeys) {
    HeadlessUi ui(false);
    // ImGui handles keyboard focus and activation only with this flag set.
    ui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    bool on = false;
    Response r;
    int changes = 0;
    auto body = [&] {
        r = toggle_switch(on, "Auto update");
        changes += r.changed;
    };
    ui.frame(body);
    EXPECT_FLOAT_EQ(r.max.x - r.min.x, 40);
    EXPECT_FLOAT_EQ(r.max.y - r.min.y, 24);
    const AccessNode* n = access_find(AccessRole::CheckBox, "Auto update");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->checked, false);
    const ImVec2 c = n->centre();

    ui.click(c, body, 1);  // secondary button: nothing
    EXPECT_FALSE(on);
    ui.click(c, body);
    EXPECT_TRUE(on);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(access_find(AccessRole::CheckBox, "Auto update")->checked, true);

    // Keyboard focus, then Space: one flip per press, none while held.
    ui.mouse(ImVec2(-100, -100));
    ui.frame(body);
    // Focus is given directly through ImGui's internals, using the id from the last response and
    // the harness's window. ImGui hides the focus highlight after mouse use, so the flag below
    // brings it back.
    ImGui::SetFocusID(r.id, ImGui::FindWindowByName("headless"));
    GImGui->NavDisableHighlight = false;
    ui.frame(body);
    EXPECT_TRUE(r.has_focus);
    ui.key(velmoria::ui::testing::KEY_SPACE, true);
    // The press flips the switch from on to off. The two further frames hold the key down, and a
    // repeat would show up as another flip.
    ui.frame(body);
    EXPECT_FALSE(on);
    ui.frame(body);
    ui.frame(body);
    EXPECT_FALSE(on);
    // The release gets a frame of its own, so Space is up before Enter is pressed.
    ui.key(velmoria::ui::testing::KEY_SPACE, false);
    ui.frame(body);
    ui.key(velmoria::ui::testing::KEY_ENTER, true);
    ui.frame(body);
    ui.key(velmoria::ui::testing::KEY_ENTER, false);
    ui.frame(body);
    EXPECT_TRUE(on);
    // One change each from the click, Space and Enter; the secondary click and the held frames add
    // none.
    EXPECT_EQ(changes, 3);
}

TEST_F(Widgets, ToggleTrackAndKnobFollowTheAnimation) {
    HeadlessUi ui(false);
    bool on = false;
    Response r;
    auto body = [&] { r = toggle_switch(on, "Download cover art"); };
    ui.mouse(ImVec2(-100, -100));
    // The first frame settles the animation at off, so the change below starts from 0.
    ui.frame(body);
    EXPECT_TRUE(ui.has_vertex_color(col(toggle_off_color(DARK_PALETTE))));
    on = true;
    // Halfway through the eased animation the track is the channel-wise middle; the
    // eased value 0.5 comes before half the animation time.
    const float x_half = 1.0f - std::cbrt(0.5f);
    // The easing is 1 - (1 - x)^3. For 0.5 the cube root of 0.5 is about 0.794, so x is about
    // 0.206 of the animation time.
    EXPECT_LT(x_half, 0.5f);
    // The animation advances by the frame's DeltaTime, so this one frame lands on the halfway
    // value.
    ui.io().DeltaTime = x_half * animation_time();
    ui.frame(body);
    const ImU32 mid = col(toggle_track_color(DARK_PALETTE, 0.5f));
    EXPECT_TRUE(ui.has_vertex_color(mid));
    // A whole animation time is more than what remains, so this frame reaches the end: the track
    // has the text colour and the knob the inverse one.
    ui.io().DeltaTime = animation_time();
    ui.frame(body);
    EXPECT_TRUE(ui.has_vertex_color(col(DARK_PALETTE.text)));
    EXPECT_TRUE(ui.has_vertex_color(col(DARK_PALETTE.text_inverse)));
}

TEST_F(Widgets, IconButtonDiscAndColour) {
    HeadlessUi ui(false);
    ui.io().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Differs from the palette's text colour, so the checks can tell the caller's colour from the
    // hover colour.
    const Rgba given = DARK_PALETTE.text_muted;
    Response r;
    auto body = [&] { r = icon_button(IconId::Close, 24, given); };
    ui.mouse(ImVec2(-100, -100));
    ui.frame(body);
    EXPECT_FLOAT_EQ(r.max.x - r.min.x, 24);
    const ImU32 disc = im_color(icon_button_disc_color(DARK_PALETTE));
    // At rest the icon stands alone; the disc appears only with focus or hover.
    EXPECT_FALSE(ui.has_vertex_color(disc));
    EXPECT_TRUE(ui.has_vertex_color(col(given)));

    // Focused, not hovered: disc, caller's colour.
    ImGui::SetFocusID(r.id, ImGui::FindWindowByName("headless"));
    GImGui->NavDisableHighlight = false;
    ui.frame(body);
    EXPECT_TRUE(r.has_focus);
    EXPECT_TRUE(ui.has_vertex_color(disc));
    EXPECT_TRUE(ui.has_vertex_color(col(given)));
    // Focus alone must not recolour the icon.
    EXPECT_FALSE(ui.has_vertex_color(col(DARK_PALETTE.text)));

    // Hovered: the icon turns `text`.
    ui.mouse(ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2));
    ui.frame(body);
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(ui.has_vertex_color(col(DARK_PALETTE.text)));

    int clicks = 0;
    // The button has no caption, and its hover text becomes its accessible name, as the lookup of
    // "Dismiss" below shows.
    ui.click(ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2), [&] {
        body();
        hover_text(r, "Dismiss");
        clicks += r.clicked;
    });
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(access_find(AccessRole::Button, "Dismiss"), nullptr);
}

TEST_F(Widgets, FocusOutlineFadesInOverItsTime) {
    HeadlessUi ui(false);
    Response r;
    bool focused = false;
    auto body = [&] {
        r = secondary_button("Details");
        paint_focus_outline(r, focused);
    };
    ui.frame(body);
    // The outline adds shapes to the frame, so the number of vertices tells whether it is drawn at
    // all, however faint it is.
    const size_t resting = ui.vertex_colors().size();
    focused = true;
    ui.io().DeltaTime = FOCUS_OUTLINE_TIME / 2;
    ui.frame(body);
    EXPECT_GT(ui.vertex_colors().size(), resting);
    focused = false;
    // A full fade time takes the outline from half strength to nothing. The equal count then shows
    // that no invisible shapes are left behind.
    ui.io().DeltaTime = FOCUS_OUTLINE_TIME;
    ui.frame(body);
    EXPECT_EQ(ui.vertex_colors().size(), resting);
}

TEST_F(Widgets, TitleTextUsesTheStrongFamily) {
    HeadlessUi ui(true);
    ASSERT_TRUE(STRONG_FAMILY.get().has_value());
    RichText t = title_text("Settings");
    EXPECT_FLOAT_EQ(t.size, 19);
    EXPECT_EQ(t.family, std::optional<std::string>("ui-strong"));
    EXPECT_EQ(t.color, DARK_PALETTE.text);
    ui.frame([&] { label(t); });
    const AccessNode* n = access_find(AccessRole::Label, "Settings");
    ASSERT_NE(n, nullptr);
    // The node's height comes from the font's line metrics and not from the size alone, hence the
    // tolerance.
    EXPECT_NEAR(n->max.y - n->min.y, 19, 4);
}

TEST_F(Widgets, PanelIsSquareBorderlessAndPanelFilled) {
    HeadlessUi ui(false);
    ImGuiWindow* window = nullptr;
    ui.frame([&] {
        ImGui::End();  // leave the harness's own window for a panel of the whole display
        begin_panel("library", ImVec2(0, 0), ImVec2(800, 600));
        // Taken between begin and end, while the panel is the current window. ImGui keeps its
        // windows as long as the context lives, so the pointer can still be read after the frame.
        window = ImGui::GetCurrentWindow();
        secondary_button("Add Games");
        end_panel();
        // Opens the harness's window again, so that the End() the harness calls has its Begin().
        ImGui::Begin("headless");
    });
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->WindowRounding, 0);
    EXPECT_EQ(window->WindowBorderSize, 0);
    EXPECT_EQ(window->Size.x, 800);
    // Dark: the panel colour #1C1C1E, not the window fill #2C2C2F.
    EXPECT_TRUE(ui.has_vertex_color(col(DARK_PALETTE.background)));
}

namespace {

// One recorded drawing call. The width is the stroke for lines, rings and polylines, the radius
// for dots and 0 for filled triangles.
struct Mark {
    char kind;  // l line, d dot, r ring, t triangle, p polyline
    float width;
    size_t points;
};

// Stands in for a real painter and records the calls in order. Entry i of marks and entry i of
// colours belong to the same call; positions and a ring's radius are dropped.
class RecordingPainter final : public Painter {
public:
    std::vector<Mark> marks;
    std::vector<Rgba> colours;
    void line(ImVec2, ImVec2, float w, Rgba c) override { add('l', w, 2, c); }
    void circle_filled(ImVec2, float r, Rgba c) override { add('d', r, 1, c); }
    void circle(ImVec2, float, float w, Rgba c) override { add('r', w, 1, c); }
    void convex_filled(std::span<const ImVec2> p, Rgba c) override { add('t', 0, p.size(), c); }
    void polyline(std::span<const ImVec2> p, float w, Rgba c) override { add('p', w, p.size(), c); }

private:
    void add(char k, float w, size_t n, Rgba c) {
        marks.push_back({k, w, n});
        colours.push_back(c);
    }
};

// Joins the kinds into one string: a single segment gives "ldd", a polyline of three points
// "dddp".
std::string kinds(const RecordingPainter& p) {
    std::string s;
    for (const Mark& m : p.marks) s += m.kind;
    return s;
}

}  // namespace

TEST(Icons, MarksOfEveryIcon) {
    // Segments paint their line then two end dots; polylines a dot per point first.
    const std::pair<IconId, const char*> rows[] = {
        {IconId::Play, "t"},
        {IconId::Pause, "ldd" "ldd"},
        {IconId::Check, "dddp"},
        {IconId::Close, "lddldd"},
        {IconId::Warning, "ddddp" "ldd" "d"},
        {IconId::Search, "r" "d" "ldd"},
        {IconId::Folder, "dddddddp"},
        {IconId::Disc, "rd"},
        {IconId::Document, "dddddp" "ldd" "ldd"},
        {IconId::Gamepad, "dddddp" "ldd" "ldd" "dd"},
        {IconId::Load, "ldd" "dddp" "ddddp"},
        {IconId::Restart, "ddddddddddddddddddddddddd" "p" "t"},
        {IconId::Save, "ddddddp" "ldd" "ldd" "ddddp"},
        {IconId::Trash, "ldd" "ldd" "ldd" "ldd" "ddddp" "ldd" "ldd"},
        {IconId::Settings, "r" "lddlddlddlddlddlddlddldd"},
    };
    // An icon added without a row here fails at once and does not go unchecked.
    ASSERT_EQ(std::size(rows), size_t(ICON_COUNT));
    for (auto [icon, expected] : rows) {
        RecordingPainter p;
        paint_icon(p, ImVec2(0, 0), ImVec2(20, 20), icon, LIGHT_PALETTE.text);
        EXPECT_EQ(kinds(p), expected) << icon_name(icon);
    }
    RecordingPainter search;
    // The highlight colour comes from the current palette and not from the colour passed in. The
    // light theme here and a dark palette colour as the argument make the two distinguishable.
    DARK_THEME = false;
    paint_icon(search, ImVec2(0, 0), ImVec2(20, 20), IconId::Search, DARK_PALETTE.danger);
    EXPECT_EQ(search.colours[1], LIGHT_PALETTE.raised);  // the highlight cut into the ring
    // All widths scale with the 2.0 stroke of a 20 pixel icon: the highlight dot has radius 1.8,
    // the handle is 3.0 wide, and its end dots have radius 1.5, half the handle's width, which
    // rounds its ends.
    EXPECT_FLOAT_EQ(search.marks[1].width, 0.9f * 2.0f);
    EXPECT_FLOAT_EQ(search.marks[2].width, 1.5f * 2.0f);  // handle
    EXPECT_FLOAT_EQ(search.marks[3].width, 0.75f * 2.0f);
    // This test has no fixture to restore the global, so it does so itself.
    DARK_THEME = true;

    // Stroke widths: 10 px -> 1.2, 20 px -> 2.0, 30 px and more -> 3.0.
    for (auto [size, w] : {std::pair{10.0f, 1.2f}, {20.0f, 2.0f}, {30.0f, 3.0f}, {48.0f, 3.0f}}) {
        RecordingPainter p;
        paint_icon(p, ImVec2(0, 0), ImVec2(size, size), IconId::Check, LIGHT_PALETTE.text);
        // The polyline comes last and a dot first, and the dot's radius is half the stroke. Sizes
        // 20 and 30 give a tenth of the side, while 10 gives 1.2 and not 1.0, and 48 gives 3.0 and
        // not 4.8.
        EXPECT_FLOAT_EQ(p.marks.back().width, w) << size;
        EXPECT_FLOAT_EQ(p.marks.front().width, w / 2) << size;
    }
}

TEST(Text, RowsEndInAnEllipsis) {
    HeadlessUi ui(true);
    ImFont* f = font_for(PROPORTIONAL_FAMILY, 15.5f);
    ASSERT_NE(f, nullptr);
    const std::string text = "The Legend of a Very Long Game Title That Never Seems To End At All";
    const float width = 120;
    auto one = wrap_rows(f, 15.5f, text, width, 1);
    ASSERT_EQ(one.size(), 1u);
    // These bytes are the ellipsis character in UTF-8.
    EXPECT_TRUE(one[0].ends_with("\xE2\x80\xA6"));
    auto two = wrap_rows(f, 15.5f, text, width, 2);
    ASSERT_EQ(two.size(), 2u);
    // Only the last permitted row is shortened; the one before it simply wraps.
    EXPECT_FALSE(two[0].ends_with("\xE2\x80\xA6"));
    EXPECT_TRUE(two[1].ends_with("\xE2\x80\xA6"));
    // The row is measured with its ellipsis, so the mark has to fit into the width too.
    for (const auto& row : two) EXPECT_LE(f->CalcTextSizeA(15.5f, FLT_MAX, 0, row.c_str()).x, width) << row;
    auto all = wrap_rows(f, 15.5f, "Short", width, 2);
    // Text that fits gives one row and no ellipsis, even when two rows are allowed.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], "Short");
    // A multi-byte character is never cut in half.
    auto narrow = wrap_rows(f, 15.5f, "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", 40, 1);
    ASSERT_EQ(narrow.size(), 1u);
    // Each letter takes two bytes, so n whole letters and the ellipsis make 2n + 3, an odd number.
    // Half a letter would make it even.
    EXPECT_EQ(narrow[0].size() % 2, 1u);  // pairs of bytes plus the 3-byte ellipsis
}

TEST(Paint, ShadowLayers) {
    HeadlessUi ui(false);
    ui.frame([] {
        paint_shadow(ImGui::GetWindowDrawList(), ImVec2(100, 100), ImVec2(300, 200), 14,
                     Shadow{ImVec2(0, 6), 18, 0, PremulRgba{0, 0, 0, 75}});
    });
    int layers = 0;
    // The mask keeps the colour channels, so this picks black vertices with an alpha of exactly 9,
    // far below the 75 of the shadow's own colour. It counts vertices and not layers, so the test
    // only asks for more than none.
    for (ImU32 c : ui.vertex_colors())
        if ((c & IM_COL32(255, 255, 255, 0)) == 0 && (c >> IM_COL32_A_SHIFT) == 9) ++layers;
    EXPECT_GT(layers, 0);
}
