// The dock's texts without frames: title cut, tag labels, relative times, download sizes,
// the status line by case, the primary button and the focusable buttons.
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "rom_manager/disc_set.hpp"
#include "ui/library/dock.hpp"
#include "ui/toolkit/theme.hpp"

using namespace velmoria::ui;
using velmoria::cores::UnsupportedReason;
using velmoria::rom_manager::MultiDiscInfo;
using velmoria::rom_manager::RomEntry;
using velmoria::rom_manager::System;

namespace {

// A minimal entry: fixed id, title and system. last_played and multi_disc keep their defaults, so
// a test that needs a played game or a disc set fills them in itself.
RomEntry game(System system, std::string title = "Game") {
    RomEntry g;
    g.id = "g1";
    g.title = std::move(title);
    g.system = system;
    return g;
}

// The install state comes last here, although dock_status_text takes it second, so that a test
// which only varies the facts can leave it out.
std::string status(const RomEntry& g, DockReadiness r, const DockFacts& f = {}, DockInstallState i = {}) {
    return dock_status_text(g, i, r, f);
}

// Facts in which a build is on offer. Its presence alone turns the primary button for NeedsSupport
// into "Install Support", and its size in bytes feeds the status line: 12'345'678 reads "12.3 MB".
DockFacts with_build(std::string name, uint64_t size) {
    DockFacts f;
    f.build = DockFacts::CatalogBuild{std::move(name), size};
    return f;
}

}  // namespace

TEST(DockText, TitleOf48CharactersIsWholeAnd49IsCut) {
    const std::string t48(48, 'a'), t49(49, 'b');
    EXPECT_EQ(dock_title_text(t48), t48);
    // The ellipsis counts toward the limit: 47 characters plus the ellipsis make 48, so a cut
    // title is no longer than the longest whole one.
    EXPECT_EQ(dock_title_text(t49), std::string(47, 'b') + "\u2026");
    // Characters, not bytes.
    std::string e48;
    // This character takes two bytes in UTF-8, so 48 of them are 96 bytes. A limit counted in
    // bytes would cut a title that fits.
    for (int i = 0; i < 48; ++i) e48 += "\u00E9";
    EXPECT_EQ(dock_title_text(e48), e48);
    // substr counts bytes, so 47 characters are 47 * 2 = 94 bytes. The added "x" is the 49th
    // character and forces the cut.
    EXPECT_EQ(dock_title_text(e48 + "x"), e48.substr(0, 47 * 2) + "\u2026");
    // Tags are not part of the shown title.
    EXPECT_EQ(dock_title_text("Great Quest, The (USA)"), "The Great Quest");
}

TEST(DockText, ShortenCharsKeepsCharacterBoundaries) {
    EXPECT_EQ(velmoria::shorten_chars("", 40), "");
    EXPECT_EQ(velmoria::shorten_chars(std::string(40, 'x'), 40), std::string(40, 'x'));
    EXPECT_EQ(velmoria::shorten_chars(std::string(41, 'x'), 40), std::string(39, 'x') + "\u2026");
    // Each of these characters takes three bytes. A limit of 2 leaves room for one of them and the
    // ellipsis, and the cut must not split the three bytes of the second.
    EXPECT_EQ(velmoria::shorten_chars("\u65E5\u672C\u8A9E", 2), "\u65E5\u2026");
}

// The rows fix order as well as spelling. A region is shown before a disc but not when it follows
// one, a second region tag is passed over, and a disc tag needs its number. Matching respects
// case, so "usa" and "disc 2" give nothing, while "USA,Europe" gains a space after its comma.
// Language lists and revisions give no label.
TEST(DockText, TagLabels) {
    struct Case {
        const char* title;
        std::vector<std::string> labels;
    } cases[] = {
        {"Game (USA) (Disc 2)", {"USA", "Disc 2"}},
        {"Game (Disc 1) (USA)", {"Disc 1"}},
        {"Game (USA,Europe)", {"USA, Europe"}},
        {"Game (USA, Japan) (Rev 1)", {"USA, Japan"}},
        {"Game (En,Fr,De)", {}},
        {"Game (usa)", {}},
        {"Game (USA) (Europe)", {"USA"}},
        {"Game (Disc)", {}},
        {"Game (disc 2)", {}},
        {"Game", {}},
    };
    // All rows share this one assertion, so the title is printed to tell which row failed.
    for (const Case& c : cases) EXPECT_EQ(dock_tag_labels(c.title), c.labels) << c.title;
}

TEST(DockText, RelativeTimes) {
    const int64_t now = 1'000'000;
    struct Case {
        // Seconds since the last launch. The rows sit on both sides of each step: 59 and 60, 3599
        // and 3600, 86399 and 86400, 172799 and 172800. Values round down, so 90 s is "1m ago",
        // and "yesterday" means 24 to 48 hours of elapsed time, not a calendar day.
        int64_t ago;
        const char* text;
    } cases[] = {{0, "just now"},      {59, "just now"},    {60, "1m ago"},         {90, "1m ago"},
                 {3599, "59m ago"},    {3600, "1h ago"},    {86399, "23h ago"},     {86400, "yesterday"},
                 {25 * 3600, "yesterday"}, {172799, "yesterday"}, {172800, "2d ago"}, {50 * 3600, "2d ago"}};
    // The largest ago is 50 * 3600 = 180'000, well below now, so the difference is positive before
    // it becomes unsigned.
    for (const Case& c : cases) EXPECT_EQ(relative_time_text(now, uint64_t(now - c.ago)), c.text) << c.ago;
    // A clock behind the last launch, or before 1970, counts as no time at all.
    EXPECT_EQ(relative_time_text(now, now + 500), "just now");
    // The current time is signed and the launch time unsigned. Taken as unsigned, -5 would be an
    // enormous time and give a huge number of days.
    EXPECT_EQ(relative_time_text(-5, 0), "just now");
}

TEST(DockText, DownloadSizes) {
    // 40'000 bytes are 0.04 MB and would round to 0.0, so the text has a floor of 0.1 MB, which
    // holds for zero bytes too. A megabyte is 1'000'000 bytes here.
    EXPECT_EQ(download_size_text(40'000), "0.1 MB");
    EXPECT_EQ(download_size_text(0), "0.1 MB");
    EXPECT_EQ(download_size_text(12'345'678), "12.3 MB");
    EXPECT_EQ(download_size_text(2'000'000), "2.0 MB");
}

TEST(DockText, StatusByCase) {
    const RomEntry nes = game(System::Nes);
    EXPECT_EQ(status(nes, DockReadiness::Ready), "Core file found");
    // A running install replaces the text about missing support. The progress of 0.4 does not
    // appear in this line; the button shows the percentage.
    EXPECT_EQ(status(nes, DockReadiness::NeedsSupport, {}, {true, 0.4f}), "Installing support\u2026");
    EXPECT_EQ(status(nes, DockReadiness::FileMissing), "Game file not found \u00B7 add it again to bring this game back");
    EXPECT_EQ(status(nes, DockReadiness::NeedsBios), "Add a NES BIOS file to play");
    // Neo Geo names the exact archives instead of using the general sentence with the system's
    // short name.
    EXPECT_EQ(status(game(System::NeoGeo), DockReadiness::NeedsBios),
              "Add neogeo.zip (MVS) or aes.zip (AES) to the BIOS folder");
    EXPECT_EQ(status(game(System::PlayStation), DockReadiness::Ready), "Optional BIOS can improve compatibility");
    EXPECT_EQ(status(game(System::Wii), DockReadiness::OpensInDolphinApp),
              "Opens in Dolphin \u00B7 in-app Wii isn\u2019t stable here yet");

    RomEntry played = nes;
    played.last_played = 1000;
    DockFacts f;
    // 1090 - 1000 is 90 seconds, which rounds down to one minute. A known last launch takes the
    // place of "Core file found".
    f.now = 1090;
    EXPECT_EQ(status(played, DockReadiness::Ready, f), "Last played 1m ago");
}

TEST(DockText, DiscSets) {
    RomEntry g = game(System::PlayStation);
    // multi_disc is still unset, so the general sentence stands in for the text of the set.
    EXPECT_EQ(status(g, DockReadiness::DiscsMissing), "Multi-disc set incomplete");
    g.multi_disc = MultiDiscInfo{3, {1, 3}};
    const std::string set_text = velmoria::rom_manager::multi_disc_status_text(*g.multi_disc);
    // The expected text comes from the program's own function, so an empty result would let the
    // comparisons below pass without showing anything.
    ASSERT_FALSE(set_text.empty());
    EXPECT_EQ(status(g, DockReadiness::DiscsMissing), set_text);
    // A ready set shows its own text before the PlayStation hint.
    EXPECT_EQ(status(g, DockReadiness::Ready), set_text);
}

TEST(DockText, NeedsSupport) {
    RomEntry g = game(System::Dreamcast);
    DockFacts f;
    // With no build on offer, the reason decides the text, and for OnlyOn its string goes into the
    // sentence as it stands.
    f.availability = UnsupportedReason{UnsupportedReason::Kind::OnlyOn, "MacOS and Linux"};
    EXPECT_EQ(status(g, DockReadiness::NeedsSupport, f), "Only on MacOS and Linux for now");
    f.availability = UnsupportedReason{UnsupportedReason::Kind::NotSupported, ""};
    EXPECT_EQ(status(g, DockReadiness::NeedsSupport, f), "Not supported yet");
    // Having no reason at all reads the same as NotSupported.
    f.availability.reset();
    EXPECT_EQ(status(g, DockReadiness::NeedsSupport, f), "Not supported yet");
    // This default core has a text of its own, even with no reason set.
    f.default_core = "fbneo_libretro";
    EXPECT_EQ(status(g, DockReadiness::NeedsSupport, f), "User-supplied FBNeo needed for arcade sets");

    EXPECT_EQ(status(game(System::Snes), DockReadiness::NeedsSupport, with_build("Snes9x", 12'345'678)),
              "Support not installed \u00B7 12.3 MB download");
    DockFacts saturn = with_build("Beetle Saturn", 40'000);
    EXPECT_EQ(status(game(System::SegaSaturn), DockReadiness::NeedsSupport, saturn),
              "Support not installed \u00B7 0.1 MB download");
    // A firmware-free core changes the line for the same build and size. The name shown is still
    // that of the build, Beetle Saturn, not the one in hle_core.
    saturn.hle_core = "yabause_libretro";
    EXPECT_EQ(status(game(System::SegaSaturn), DockReadiness::NeedsSupport, saturn),
              "Experimental Beetle Saturn \u00B7 No BIOS needed \u00B7 0.1 MB download");
}

TEST(DockText, ReadyWithFirmwareFreeCore) {
    DockFacts f;
    // Naming the core is not enough: the text changes only once hle_core_installed is set as well.
    // The name shown then comes from hle_core, unlike in the install line.
    f.hle_core = "yabause_libretro";
    RomEntry saturn = game(System::SegaSaturn);
    EXPECT_EQ(status(saturn, DockReadiness::Ready, f), "Core file found");  // not installed
    f.hle_core_installed = true;
    EXPECT_EQ(status(saturn, DockReadiness::Ready, f), "Experimental Yabause \u00B7 Separate saves");
    f.hle_core = "geolith_libretro";
    EXPECT_EQ(status(game(System::NeoGeo), DockReadiness::Ready, f), "Experimental Neo Geo AES (US) \u00B7 Separate saves");
    // Only those two systems have that form.
    EXPECT_EQ(status(game(System::Nes), DockReadiness::Ready, f), "Core file found");
}

TEST(DockText, StatusColour) {
    for (bool dark : {true, false}) {
        ScopedTheme theme(dark);
        // dock_status_color takes no theme argument, so its result must follow the current theme,
        // and the expected palette is picked by the same flag.
        const ThemePalette& p = dark ? DARK_PALETTE : LIGHT_PALETTE;
        EXPECT_EQ(dock_status_color(DockReadiness::Ready), p.text_muted);
        for (DockReadiness r : {DockReadiness::DiscsMissing, DockReadiness::FileMissing, DockReadiness::NeedsBios,
                                DockReadiness::NeedsSupport})
            EXPECT_EQ(dock_status_color(r), p.accent);
    }
}

TEST(DockButtons, PrimaryByReadiness) {
    RomEntry g = game(System::Nes);
    // Only the presence of the build matters for the button, so its size of 1 is arbitrary.
    const DockFacts none, build = with_build("Nestopia", 1);
    // Folds the optional button into one string, such as "Play/0", with "none" for no button. The
    // number pins the values of DockAction, so reordering the enum fails here too.
    auto primary = [&](DockReadiness r, const DockFacts& f) {
        auto p = dock_primary(g, r, f);
        return p ? p->label + "/" + std::to_string(int(p->action)) : std::string("none");
    };
    EXPECT_EQ(primary(DockReadiness::Ready, none), "Play/0");
    // An incomplete set can still be started; only its status text differs.
    EXPECT_EQ(primary(DockReadiness::DiscsMissing, none), "Play/0");
    EXPECT_EQ(primary(DockReadiness::FileMissing, none), "none");
    EXPECT_EQ(primary(DockReadiness::NeedsBios, none), "Open BIOS Folder/4");
    EXPECT_EQ(primary(DockReadiness::NeedsSupport, build), "Install Support/5");
    EXPECT_EQ(primary(DockReadiness::NeedsSupport, none), "Open Cores Folder/6");
    EXPECT_EQ(primary(DockReadiness::OpensInDolphinApp, none), "Play on Dolphin/1");
    // A recorded launch changes the label alone; the action stays 0.
    g.last_played = 5;
    EXPECT_EQ(primary(DockReadiness::Ready, none), "Resume/0");
}

TEST(DockButtons, FocusableButtons) {
    using velmoria::cores::GameReadiness;
    // Edit stands before Favorite, and the order is part of the comparison. The primary button is
    // not in this list. Favorite drops out in the states where the game cannot be started.
    const std::vector<DockAction> both{DockAction::Edit, DockAction::Favorite}, edit{DockAction::Edit};
    EXPECT_EQ(dock_focus_buttons(GameReadiness::Ready), both);
    EXPECT_EQ(dock_focus_buttons(GameReadiness::DiscsMissing), both);
    EXPECT_EQ(dock_focus_buttons(GameReadiness::FileMissing), edit);
    EXPECT_EQ(dock_focus_buttons(GameReadiness::NeedsBios), edit);
    EXPECT_EQ(dock_focus_buttons(GameReadiness::NeedsSupport), edit);
    EXPECT_EQ(dock_focus_buttons(DockReadiness::OpensInDolphinApp), both);
}
