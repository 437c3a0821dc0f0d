// The font chain: the fonts folder, the monospace file, system families and the order
// in which merged fonts win a code point.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <imgui_internal.h>

#include "ui/headless.hpp"
#include "support/temp_dir.hpp"
#include "ui/toolkit/app_window.hpp"
#include "ui/toolkit/font_data.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/paint.hpp"

using namespace velmoria::ui;
using velmoria::test_support::ScopedEnv;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;
using velmoria::ui::testing::HeadlessUi;
using velmoria::ui::testing::LogCapture;

namespace {

// The tests need these two files installed on the machine. The bytes of the first also stand in
// for a bundled font and for a face with another family name.
const char* JETBRAINS = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string file_bytes(const char* path) { return velmoria::test_support::read_file(path); }

// The cap height per em a font file declares (OS/2 table), read with FreeType.
float cap_height_per_em(const FontData& data) {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // Stays 0 whenever FreeType, the face or the glyph fails to load, which callers can detect
    // because a real capital has a height above zero.
    float ratio = 0;
    if (FT_Init_FreeType(&lib) != 0) return 0;
    // FreeType reads the memory in place and does not copy it, so data.bytes must stay alive until
    // FT_Done_Face. Index 0 picks the first face of the file.
    if (FT_New_Memory_Face(lib, data.bytes, FT_Long(data.size), 0, &face) == 0) {
        // The outline of 'H' itself: a pixel face's OS/2 cap height need not match its glyphs.
        if (FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE) == 0) {
            FT_BBox box;
            // FT_LOAD_NO_SCALE keeps the outline in font units, so dividing by units_per_EM gives
            // a ratio independent of size: an H 1400 units tall in a 2000-unit em gives 0.7. The
            // control box equals the true bounds for an outline of straight lines.
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            ratio = float(box.yMax - box.yMin) / float(face->units_per_EM);
        }
        // The face is released only where it was opened, and before the library that owns it.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return ratio;
}

// Every character of `text` has a drawn glyph of its own in `font`.
void expect_real_glyphs(ImFont* font, std::string_view text, const std::string& where) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        // Moves on by at least one byte even if the decoder reports none, so malformed text cannot
        // keep the loop running forever.
        p += std::max(1, ImTextCharFromUtf8(&c, p, end));
        // A space has an advance but nothing to draw, so it would fail the visibility check below.
        if (c == ' ') continue;
        const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(c));
        EXPECT_NE(g, nullptr) << where << ": U+" << std::hex << c;
        // EXPECT_NE does not stop the function. Skipping here avoids a null dereference and still
        // checks the remaining characters.
        if (!g) continue;
        EXPECT_NE(g, font->FallbackGlyph) << where << ": U+" << std::hex << c;
        EXPECT_TRUE(g->Visible && g->X1 > g->X0) << where << ": U+" << std::hex << c;
    }
}

}  // namespace

// The first non-empty variable decides alone. VELMORIA_ROOT wins when both folders exist, still
// blocks QUORVANTA_ROOT when its own folder is missing, and counts as unset when empty.
TEST(FontsFolder, RootVariableChain) {
    TempDir with("fonts-with"), without("fonts-without"), other("fonts-other");
    std::filesystem::create_directories(with / "assets/fonts");
    std::filesystem::create_directories(other / "assets/fonts");
    {
        ScopedEnv v("VELMORIA_ROOT", with.path().c_str());
        ScopedEnv q("QUORVANTA_ROOT", other.path().c_str());
        EXPECT_EQ(fonts_folder(), with / "assets/fonts");
    }
    {
        // Set but without the folder: QUORVANTA_ROOT is not consulted.
        ScopedEnv v("VELMORIA_ROOT", without.path().c_str());
        ScopedEnv q("QUORVANTA_ROOT", other.path().c_str());
        // Only the other root's folder is ruled out; what fonts_folder() returns instead is left
        // open.
        EXPECT_NE(fonts_folder(), other / "assets/fonts");
    }
    {
        ScopedEnv v("VELMORIA_ROOT", "");
        ScopedEnv q("QUORVANTA_ROOT", other.path().c_str());
        EXPECT_EQ(fonts_folder(), other / "assets/fonts");
    }
}

TEST(FontsFolder, BundledMonospaceFontIsUsedAndLogged) {
    TempDir root("fonts-root");
    const auto font = root / "assets/fonts/JetBrainsMono-Regular.ttf";
    write_file(font, file_bytes(JETBRAINS));
    // The name contains the font's name but the extension is wrong, so this file must not be
    // picked up as the monospace font.
    write_file(root / "assets/fonts/README-jetbrainsmono.txt", "not a font");
    ScopedEnv v("VELMORIA_ROOT", root.path().c_str());
    // The capture has to exist before font_setup runs, since the message is logged during that
    // call.
    LogCapture log("velmoria::ui::fonts");
    STRONG_FAMILY.reset_for_tests();
    // An empty database leaves no system faces to choose from, so "ui-mono" can only have come
    // from the folder.
    FontDefinitions defs = font_setup(SystemFontDb{});
    EXPECT_TRUE(log.contains("using bundled font: " + font.string()));
    // Must come before the operator[] below, which would insert an empty entry for a missing key
    // instead of failing.
    ASSERT_TRUE(defs.font_data.count("ui-mono"));
    EXPECT_EQ(defs.font_data["ui-mono"].size, file_bytes(JETBRAINS).size());
    // Order in the list is priority: the found font draws first, and the toolkit's default stays
    // last for characters it lacks.
    EXPECT_EQ(defs.families[MONOSPACE_FAMILY].front(), "ui-mono");
    EXPECT_EQ(defs.families[MONOSPACE_FAMILY].back(), TOOLKIT_DEFAULT_FONT);
}

TEST(FontsFolder, FolderWithoutTheFontFallsThroughToTheSystem) {
    TempDir root("fonts-empty");
    // The bytes are those of a usable TrueType font, so it is the .woff2 extension alone that
    // disqualifies the file.
    write_file(root / "assets/fonts/jetbrains_mono.woff2", file_bytes(JETBRAINS));
    ScopedEnv v("VELMORIA_ROOT", root.path().c_str());
    SystemFontDb db;
    // The family name and the file need not agree: the face is found as "Consolas" but loads the
    // JetBrains file, so the test does not need Consolas installed.
    db.faces.push_back(SystemFace{{"Consolas"}, JETBRAINS, 0, 400, 100, 0});
    LogCapture log("velmoria::ui::fonts");
    FontDefinitions defs = font_setup(db);
    EXPECT_FALSE(log.contains("using bundled font"));
    EXPECT_TRUE(log.contains("using platform font: Consolas"));
    EXPECT_TRUE(defs.font_data.count("ui-mono"));

    // Nothing anywhere: the monospace family keeps only the toolkit's font.
    FontDefinitions bare = font_setup(SystemFontDb{});
    EXPECT_FALSE(bare.font_data.count("ui-mono"));
    EXPECT_EQ(bare.families[MONOSPACE_FAMILY], std::vector<std::string>{TOOLKIT_DEFAULT_FONT});
}

// Case, spaces, hyphens and underscores do not matter, but the letters must run in order and the
// extension must be .ttf or .otf. "JetBrains Mono Bold.OTF" passes, "Mono-JetBrains.ttf" does not,
// and "uimonospace.ttf" shows that more letters may follow directly.
TEST(FontsFolder, FileNamesThatQualify) {
    // The last name is written as two literals because a hex escape takes as many hex digits as
    // follow, so the "b" of "brains" would join \xff. The byte itself is not valid UTF-8.
    const std::pair<const char*, bool> rows[] = {
        {"JetBrainsMono-Regular.ttf", true}, {"JetBrains Mono Bold.OTF", true}, {"ui_mono.ttf", true},
        {"jetbrains-mono.otf", true},        {"jetbrains_mono.woff2", false},   {"README-jetbrainsmono.txt", false},
        {"Mono-JetBrains.ttf", false},       {"uimonospace.ttf", true},         {"jet\xff" "brainsmono.ttf", false},
    };
    for (auto [name, ok] : rows) EXPECT_EQ(is_mono_font_name(name), ok) << name;
}

TEST(FontsFolder, LargeAndUnreadableFilesAreSkipped) {
    TempDir root("fonts-large");
    const auto big = root / "a-jetbrainsmono.ttf";
    {
        int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the file sets its size without writing data, so the test stays cheap. One byte
        // over the limit is the smallest size that must be refused.
        ASSERT_EQ(::ftruncate(fd, off_t(MAX_FONT_FILE_BYTES) + 1), 0);
        ::close(fd);
    }
    EXPECT_FALSE(read_font_file(big).has_value());
    std::filesystem::create_directories(root / "JetBrainsMono-Dir.ttf");
    // At this point the folder holds an oversized file and a directory with a font's name; neither
    // may be returned.
    EXPECT_FALSE(find_folder_mono_font(root.path()).has_value());
    // The search does not parse the contents, so placeholder bytes are enough for this file to be
    // found.
    write_file(root / "JetBrainsMono-Regular.ttf", "font bytes");
    auto found = find_folder_mono_font(root.path());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path.filename(), "JetBrainsMono-Regular.ttf");
}

// The wanted face is upright, weight 400 and width 100. Fields after the path are the face index,
// weight, width and style, and the paths do not exist because matching looks only at the records.
TEST(SystemFonts, ExactFamilyAndCssWeight) {
    SystemFontDb db;
    db.faces = {
        SystemFace{{"Test Sans"}, "/nonexistent/bold", 0, 700, 100, 0},
        SystemFace{{"Test Sans"}, "/nonexistent/light", 1, 300, 100, 0},
        SystemFace{{"Test Sans"}, "/nonexistent/medium", 2, 500, 100, 0},
        SystemFace{{"Test Sans"}, "/nonexistent/italic", 3, 400, 100, 2},
        SystemFace{{"Other", "Alias Sans"}, "/nonexistent/alias", 0, 400, 100, 0},
        SystemFace{{"Wide Sans"}, "/nonexistent/wide", 0, 400, 125, 0},
        SystemFace{{"Wide Sans"}, "/nonexistent/condensed", 1, 400, 75, 0},
    };
    // The upright 500 beats the italic 400: style is settled before weight, and 500 is the first
    // substitute CSS tries for 400.
    EXPECT_EQ(match_face(db, "Test Sans")->path, "/nonexistent/medium");
    EXPECT_EQ(match_face(db, "test sans"), nullptr);  // case-sensitive
    // A face answers to each of its names, here the second in the list.
    EXPECT_EQ(match_face(db, "Alias Sans")->path, "/nonexistent/alias");
    // Both widths are 25 away from 100, and the narrower one is preferred.
    EXPECT_EQ(match_face(db, "Wide Sans")->path, "/nonexistent/condensed");
    // Removes the medium face. With 400 and 500 gone among the upright faces, lighter weights are
    // tried before heavier ones, so 300 wins over 700.
    db.faces.erase(db.faces.begin() + 2);
    EXPECT_EQ(match_face(db, "Test Sans")->path, "/nonexistent/light");
    // Index 1 is the light face, still in its original place because the earlier erase came after
    // it. Bold is now the only upright face and still wins over the italic at exactly 400.
    db.faces.erase(db.faces.begin() + 1);
    EXPECT_EQ(match_face(db, "Test Sans")->path, "/nonexistent/bold");

    // A face whose file cannot be read counts as not found; the next name is tried.
    db.faces.push_back(SystemFace{{"Real Sans"}, DEJAVU, 0, 400, 100, 0});
    // "Test Sans" still matches the bold record, but its file does not exist, so loading has to
    // move on to the second name.
    const std::string_view names[] = {"Test Sans", "Real Sans"};
    LogCapture log("velmoria::ui::fonts");
    auto loaded = load_system_font(db, names);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->family, "Real Sans");
    EXPECT_TRUE(log.contains("using platform font: Real Sans"));
    const std::string_view none[] = {"Missing"};
    EXPECT_FALSE(load_system_font(db, none).has_value());
}

// Reads the machine's real fontconfig setup, so the DejaVu fonts must be installed. Only the file
// name is searched for, as the folder can differ; including ".ttf" tells DejaVuSans.ttf from
// DejaVuSansMono.ttf.
TEST(SystemFonts, FontconfigKnowsTheDebianFamilies) {
    SystemFontDb db = build_system_font_db();
    const SystemFace* dejavu = match_face(db, "DejaVu Sans");
    ASSERT_NE(dejavu, nullptr);
    EXPECT_NE(dejavu->path.find("DejaVuSans.ttf"), std::string::npos) << dejavu->path;
    const SystemFace* mono = match_face(db, "DejaVu Sans Mono");
    ASSERT_NE(mono, nullptr);
    EXPECT_NE(mono->path.find("DejaVuSansMono.ttf"), std::string::npos) << mono->path;
}

TEST(Families, RegisterFontCopiesTheBase) {
    FontDefinitions d = default_font_definitions();
    d.families[PROPORTIONAL_FAMILY] = {"ui-sans", "ui-symbol"};
    // The new family is its own name followed by the base's list as it stands at this moment, so
    // the base has to be complete before fonts are registered on it.
    register_font(d, "ui-strong", PROPORTIONAL_FAMILY);
    EXPECT_EQ(d.families["ui-strong"], (std::vector<std::string>{"ui-strong", "ui-sans", "ui-symbol"}));
    // The base may itself be a registered family; its whole list is copied, giving a flat chain of
    // four names.
    register_font(d, "arcade-display", "ui-strong");
    EXPECT_EQ(d.families["arcade-display"],
              (std::vector<std::string>{"arcade-display", "ui-strong", "ui-sans", "ui-symbol"}));
    // An unknown base is not an error: the family simply has no fallbacks.
    register_font(d, "lonely", "no-such-family");
    EXPECT_EQ(d.families["lonely"], std::vector<std::string>{"lonely"});
    // Later changes to the base do not reach the copy.
    d.families[PROPORTIONAL_FAMILY].push_back("late");
    EXPECT_EQ(d.families["ui-strong"].size(), 3u);
}

TEST(Families, SetOnceGlobals) {
    FamilyCell cell;
    EXPECT_FALSE(cell.get().has_value());
    EXPECT_TRUE(cell.set("ui-strong"));
    // The first value stays. A second set() reports false and changes nothing, which is why tests
    // that run the font setup reset the global cells first.
    EXPECT_FALSE(cell.set("other"));
    EXPECT_EQ(cell.get(), std::optional<std::string>("ui-strong"));
}

TEST(Baking, MergeOrderDecidesWhichFontWins) {
    // The first font of a family that has a code point draws it.
    auto advance_of = [](std::vector<std::string> order, ImWchar c) {
        // Each call gets its own HeadlessUi and installs its own fonts, so the two orders are
        // compared without sharing an atlas.
        HeadlessUi ui(false);
        FontDefinitions d;
        const std::string mono = file_bytes(JETBRAINS);
        d.font_data["mono"] = FontData::from_bytes(std::vector<unsigned char>(mono.begin(), mono.end()), 0);
        d.font_data["ui-sans"] = builtin_sans_font();
        d.families[PROPORTIONAL_FAMILY] = order;
        install_fonts(d, ui.io());
        ImFont* f = font_for(PROPORTIONAL_FAMILY, 13);
        EXPECT_NE(f, nullptr);
        // Dividing by the advance of 'M' cancels the baked size and leaves only the shape of the
        // font: 1.0 for a monospace font, well below 0.5 for a proportional one. The 0 for a
        // missing font follows a failure already recorded above.
        return f ? f->FindGlyphNoFallback(c)->AdvanceX / f->FindGlyphNoFallback('M')->AdvanceX : 0.f;
    };
    EXPECT_FLOAT_EQ(advance_of({"mono", "ui-sans"}, 'i'), 1.0f);  // monospace: 'i' as wide as 'M'
    EXPECT_LT(advance_of({"ui-sans", "mono"}, 'i'), 0.5f);
}

TEST(Baking, SymbolsComeFromTheSymbolFontAfterInter) {
    HeadlessUi ui(false);
    SystemFontDb db;
    // The only system face offered, so the "ui-symbol" entry expected below has to come from
    // DejaVu Sans.
    db.faces.push_back(SystemFace{{"DejaVu Sans"}, DEJAVU, 0, 400, 100, 0});
    STRONG_FAMILY.reset_for_tests();
    FontDefinitions defs = font_setup(db);
    EXPECT_EQ(defs.families[PROPORTIONAL_FAMILY], (std::vector<std::string>{"ui-sans", "ui-symbol"}));
    EXPECT_EQ(defs.families["ui-strong"], (std::vector<std::string>{"ui-strong", "ui-sans", "ui-symbol"}));
    EXPECT_EQ(STRONG_FAMILY.get(), std::optional<std::string>("ui-strong"));
    // The display family is set only in builds that contain the display font, so both kinds of
    // build pass.
    EXPECT_EQ(DISPLAY_FAMILY.get().has_value(), display_font_built_in());
    install_fonts(std::move(defs), ui.io());
    for (float size : {13.5f, 15.5f, 30.0f}) {
        ImFont* f = font_for(PROPORTIONAL_FAMILY, size);
        ASSERT_NE(f, nullptr);
        // Equality means the font was baked for exactly this size and is drawn without scaling.
        EXPECT_FLOAT_EQ(font_px(f, size), f->FontSize);
        for (ImWchar c : {ImWchar(0x2665), ImWchar(0x2661), ImWchar(0x2715), ImWchar(0x25CB), ImWchar(0x25A1),
                          ImWchar(0x25B3), ImWchar(0x2026), ImWchar(0x2014), ImWchar(0x00E9), ImWchar(0x0151)})
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << std::hex << c << " at " << size;
    }
    EXPECT_TRUE(family_loaded("ui-strong"));
    EXPECT_FALSE(family_loaded("no-such"));
    // An unknown family falls back to the proportional fonts; sizes round up to a baked one.
    EXPECT_EQ(font_for("no-such", 15.5f), font_for(PROPORTIONAL_FAMILY, 15.5f));
    // No font is baked at 15.2, so the request gets the one for 15.5, which the next line confirms
    // through its pixel size.
    ImFont* near = font_for(PROPORTIONAL_FAMILY, 15.2f);
    EXPECT_FLOAT_EQ(font_px(near, 15.5f), near->FontSize);
    ImFont* title = font_for("ui-strong", 19);
    EXPECT_FLOAT_EQ(font_px(title, 19), title->FontSize);
    EXPECT_EQ(ui.io().FontDefault, font_for(PROPORTIONAL_FAMILY, 15.5f));
}

// A size missing from the baked set would not fail visibly: font_for would return the next larger
// font and the text would be scaled down. Comparing font_px with FontSize catches that, so a new
// text size in the interface belongs in these rows as well.
TEST(Baking, EveryNamedTextSizeIsBaked) {
    HeadlessUi ui(false);
    STRONG_FAMILY.reset_for_tests();
    install_fonts(font_setup(SystemFontDb{}), ui.io());
    struct Row {
        const char* family;
        std::vector<float> sizes;
    };
    const Row rows[] = {
        {PROPORTIONAL_FAMILY, {10, 11, 12, 12.5f, 13, 13.5f, 14, 14.5f, 15, 15.5f, 16, 17, 18, 19, 20, 30}},
        {"ui-strong", {13, 14, 14.5f, 15.5f, 19, 22, 26, 33, 44}},
        {MONOSPACE_FAMILY, {13}},
    };
    for (const Row& r : rows)
        for (float size : r.sizes) {
            ImFont* f = font_for(r.family, size);
            ASSERT_NE(f, nullptr) << r.family;
            EXPECT_FLOAT_EQ(font_px(f, size), f->FontSize) << r.family << " " << size;
        }
    if (display_font_built_in()) {
        for (float size : {13.0f, 22.0f, 33.0f, 44.0f}) {
            ImFont* f = font_for("arcade-display", size);
            EXPECT_FLOAT_EQ(font_px(f, size), f->FontSize) << size;
        }
    }
    // Placeholder titles take any size from 10 to 17: the next baked size up, scaled.
    ImFont* between = font_for("ui-strong", 13.44f);
    EXPECT_FLOAT_EQ(font_px(between, 13.5f), between->FontSize);
}

TEST(Baking, StockWidgetsDrawBodyText) {
    HeadlessUi ui(false);
    STRONG_FAMILY.reset_for_tests();
    setup_fonts_and_theme(ui.io());
    // Stops the test here if no default font was set, since the next lines dereference it.
    ASSERT_NE(ui.io().FontDefault, nullptr);
    EXPECT_FLOAT_EQ(font_px(ui.io().FontDefault, 15.5f), ui.io().FontDefault->FontSize);
    EXPECT_EQ(ui.io().FontDefault, font_for(PROPORTIONAL_FAMILY, 15.5f));
    DARK_THEME = true;
}

// The sizes are em sizes: a capital's height is the size times the font's own cap height
// per em, for the onboarding heading, a dialog title and body text.
TEST(Baking, CapHeightIsTheEmSizeTimesTheFontsCapRatio) {
    HeadlessUi ui(false);
    STRONG_FAMILY.reset_for_tests();
    DISPLAY_FAMILY.reset_for_tests();
    install_fonts(font_setup(SystemFontDb{}), ui.io());
    struct Row {
        const char* family;
        // The same built-in file that leads the family, so FreeType's measurement is an
        // independent check on the glyphs in the atlas.
        FontData data;
        float size;
    };
    std::vector<Row> rows{{"ui-strong", builtin_strong_font(), 19}, {PROPORTIONAL_FAMILY, builtin_sans_font(), 15.5f}};
    if (display_font_built_in()) rows.insert(rows.begin(), {"arcade-display", builtin_display_font(), 44});
    for (const Row& r : rows) {
        const float cap = cap_height_per_em(r.data);
        // Also catches the 0 that cap_height_per_em returns on failure, which would make the
        // expected height meaningless.
        ASSERT_GT(cap, 0.5f) << r.family;
        ImFont* f = font_for(r.family, r.size);
        ASSERT_NE(f, nullptr);
        const ImFontGlyph* h = f->FindGlyphNoFallback('H');
        ASSERT_NE(h, nullptr);
        // Glyph corners are stored for the baked FontSize, so the height is scaled by the ratio at
        // which text of this size is drawn.
        const float drawn = (h->Y1 - h->Y0) * font_px(f, r.size) / f->FontSize;
        // One pixel of tolerance covers the rounding of the rasterised glyph box. At size 19 a cap
        // ratio of 0.7 would expect 13.3 pixels.
        EXPECT_NEAR(drawn, r.size * cap, 1.0f) << r.family << " at " << r.size;
        // The line is taller than the em, so rows of text keep their spacing.
        EXPECT_GT(text_size(r.family, r.size, "Hg").y, r.size);
    }
}

// Titles are the user's text: characters of other scripts come from the loaded fonts
// when they have them (Inter has Greek and Cyrillic) and else from a system font that
// fontconfig finds, once the frame that shows them asks for them.
TEST(Baking, TitlesInJapaneseGreekAndCyrillicGetRealGlyphs) {
    HeadlessUi ui(false);
    STRONG_FAMILY.reset_for_tests();
    DISPLAY_FAMILY.reset_for_tests();
    // Uses the real system fonts, so the Japanese title needs an installed font with those
    // characters.
    install_fonts(font_setup(build_system_font_db()), ui.io());
    const std::string titles[] = {"\u30C9\u30E9\u30B4\u30F3\u30AF\u30A8\u30B9\u30C8 \u4F1D\u8AAC",
                                  "\u0396\u03AD\u03C3\u03C4\u03B7 \u039F\u03B4\u03CD\u03C3\u03C3\u03B5\u03B9\u03B1",
                                  "\u0422\u0451\u043C\u043D\u0430\u044F \u0411\u0430\u0448\u043D\u044F"};
    // Shows that the character is absent from the freshly built atlas; otherwise the rebuild below
    // would prove nothing.
    EXPECT_EQ(font_for("ui-strong", 14)->FindGlyphNoFallback(0x30C9), nullptr);
    // A card title goes through the title wrapper; the frame after it is drawn has them.
    ui.frame([&] {
        // Only the side effect matters: laying out a title notes the characters that the loaded
        // fonts lack.
        for (const std::string& t : titles) wrap_rows(font_for("ui-strong", 14), 14, t, 400, 2);
    });
    EXPECT_TRUE(glyphs_pending());
    // Runs between frames, because ImGui locks the atlas while a frame is being built. The checks
    // below call font_for again instead of keeping font pointers from before the rebuild.
    ASSERT_TRUE(rebuild_fonts_for_new_glyphs(ui.io()));
    EXPECT_FALSE(glyphs_pending());
    EXPECT_FALSE(rebuild_fonts_for_new_glyphs(ui.io()));  // nothing new: no rebuild
    for (const char* family : {PROPORTIONAL_FAMILY, "ui-strong"})
        for (float size : {12.0f, 14.0f, 19.0f})
            for (const std::string& t : titles)
                expect_real_glyphs(font_for(family, size), t, std::string(family) + " " + std::to_string(size));
    if (display_font_built_in()) expect_real_glyphs(font_for("arcade-display", 22), titles[0], "display");
    // Laying out the same title again must ask for nothing, or the fonts would be rebuilt after
    // each frame that shows it.
    ui.frame([&] { wrap_rows(font_for("ui-strong", 14), 14, titles[0], 400, 2); });
    EXPECT_FALSE(glyphs_pending());
}

// The atlas grows by a bounded number of characters; the rest stay the replacement box.
TEST(Baking, ExtraCharactersAreBounded) {
    HeadlessUi ui(false);
    STRONG_FAMILY.reset_for_tests();
    DISPLAY_FAMILY.reset_for_tests();
    install_fonts(font_setup(build_system_font_db()), ui.io());
    std::string many;
    const unsigned first = 0x4E00;
    // Asks for 50 more characters than the limit, all from one contiguous block, so the cut-off
    // can be found by position.
    for (unsigned c = first; c < first + MAX_EXTRA_GLYPHS + 50; ++c) {
        // Four bytes for the longest UTF-8 sequence plus the terminating zero, which the append
        // below relies on.
        char buf[5] = {};
        ImTextCharToUtf8(buf, c);
        many += buf;
    }
    request_glyphs(many);
    ASSERT_TRUE(rebuild_fonts_for_new_glyphs(ui.io()));
    ImFont* f = font_for(PROPORTIONAL_FAMILY, 15.5f);
    EXPECT_NE(f->FindGlyphNoFallback(ImWchar(first)), nullptr);
    // Ten past the limit but well within the 50 extra characters, so this one was requested and
    // then dropped.
    EXPECT_EQ(f->FindGlyphNoFallback(ImWchar(first + MAX_EXTRA_GLYPHS + 10)), nullptr);
    EXPECT_LE(ui.io().Fonts->TexWidth * ui.io().Fonts->TexHeight, 8192 * 8192);
    // The dropped characters are still missing, but asking for them again must not start another
    // rebuild, which could never supply them.
    request_glyphs(many);
    EXPECT_FALSE(rebuild_fonts_for_new_glyphs(ui.io()));
}
