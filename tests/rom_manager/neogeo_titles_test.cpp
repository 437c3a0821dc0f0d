/*
 * Checks the Neo Geo title table and the text rules built around it. The table is compared with a
 * full list of set names kept here, so a row added, removed or moved must be changed in both
 * places. Lookup trims and lowers a name, finds its row and returns the title with serial groups
 * removed, or falls back to a name made from the input. The remaining tests cover chip suffixes,
 * BIOS names and ZIP names, mostly as tables of input and expected output in which each row stands
 * for one rule.
 */
#include "rom_manager/neogeo_titles.hpp"

#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace velmoria::rom_manager {
namespace {

// Every set name, in the order the table must hold them.
constexpr std::string_view kSetNames = R"(
19yy 19yyo 2020bb 2020bba 2020bbcd 2020bbh 3countb 3countba abyssali adkw alpham2 alpham2p amazoneo 
androdun aodk aof aof2 aof2a aof2bh aof2bhs aof3 aof3bh aof3k aofbr b2b b2b2 badapple bakatono 
bangbead bangbedp bdudes bjourney bjourneyh blazstar blazstarcm blueandr bonusstage bpanicdx 
breakers breakrev breakrevbh brkrevext brkrevjq bstars bstars2 bstarsh burningf burningfh burningfp 
burningfpa burningfpb cakefght captainbarrel cnbe cnbe2018 cndi cphd crswd2bl crswd2blp crsword 
ct2k3sa ct2k3sp cthd2003 cthd2k3a ctomaday cyberlip cyborgforce diggerma doubldsp doubled1 doubledp 
doubledr doubledrbh doubledt dragonsh ducki dwi dwia eightman fatfursp fatfurspa fatfury1 fatfury2 
fatfury2a fatfury3 fatfury3a fbfrenzy ffurspbs ffurspbt ffury1bs ffury2es ffury3bs ffury3eh 
fightfev fightfeva flapchck flipshot froman2b froman2bp fswords galaxyfg galaxyfg03 ganryu garou 
garoubl garoubs garouh garouha garoujq garoup ghostbi ghostlop gladmort gladmortcm goalx3 
goldnaxeng gowcaiet gowcaizr gpilots gpilotsh gpilotsp gururin halozero hypernoid inthehunt 
ironclad ironclado irrmaze janshin jockeygp jockeygpa joyjoy jurl kabukijq kabukikl kabukiklb 
karnovng karnovr karnovre kf10thep kf10thuo kf10thup kf2k1bh kf2k1pkz kf2k1pla kf2k1pls kf2k1ult 
kf2k2mix kf2k2mp kf2k2mp2 kf2k2mp3 kf2k2mpl kf2k2p17 kf2k2pl kf2k2pla kf2k2plb kf2k2plc kf2k2plh 
kf2k2pls kf2k2ps2re kf2k3bl kf2k3bla kf2k3pl kf2k3ps2 kf2k3upl kf2k4pls kf2k5uni kizuna knightsch 
kof10th kof2000 kof2000bc kof2000n kof2000t kof2001 kof2001h kof2002 kof2002b kof2002m kof2002t 
kof2003 kof2003h kof2003t kof2k1bs kof2k1fd kof2k1rp kof2k1ru kof2k2br kof2k2fd kof2k2jq kof2k2ly 
kof2k2omg kof2k2omg8 kof2k2omg9 kof2k2omg9b kof2k2ru kof2k2ts kof2k3br kof2k3fd kof2k4se kof2kfd 
kof2kpls kof2kps2 kof2ksp kof2kxxx kof94 kof94br kof94bs kof94nr2 kof94rz kof94te kof94tea kof95 
kof95a kof95b kof95bs kof95h kof95jq kof95sp kof95sr3 kof95t kof96 kof96a kof96ep kof96h kof96pls 
kof96r kof96rp kof96rss kof97 kof97ae230625 kof97bs kof97bt kof97cb kof97cbt kof97ce kof97cn 
kof97eb kof97evf kof97h kof97inv kof97k kof97m kof97oro kof97pla kof97plc kof97plh kof97pls kof97pm 
kof97ps kof97rc kof97rm kof97sp kof97st kof97ts kof97ubp kof97xt kof98 kof98a kof98bc2nd kof98bsc 
kof98cp kof98eck kof98h kof98k kof98ka kof98pfe kof98plc kof98rat kof98ult kof99 kof99ae kof99cb 
kof99e kof99fd kof99h kof99jh kof99jq kof99k kof99ka kof99p kof99pls kof99rp kof99sk kof99sr kog 
kogplus kotm kotm2 kotm2a kotm2p kotmh lans2004 lastbd2b lastbd2e lastbd2i lastbd2p lastbd2t 
lastblad lastblada lastbladh lastbld2 lastbldi lastbldp lastblsp lasthope lastsold lbowling 
legendos lhcdb looptris looptrsp lresort lresortp ltorb magdrop2 magdrop3 magdrop3bh magdrop3te 
maglord maglordacfh maglordfacfh maglordh mahretsu marukodq matrim matrimbl midnight miexchng 
minasan moshougi ms21v2 ms31v2 ms3dbpls ms41v2 ms4plus ms51v2 ms5esr ms5plus ms5plush ms5sgf mslug 
mslug1v2 mslug2 mslug2ct mslug2dd mslug2dg mslug2eg mslug2fm mslug2p mslug2r mslug2t mslug2unity 
mslug3 mslug3a mslug3b6 mslug3c mslug3cq mslug3cqi mslug3cqt mslug3cqz mslug3dd mslug3eb mslug3fd 
mslug3g mslug3gw mslug3h mslug3i mslug3ki mslug3lw mslug3ps mslug3sc mslug3sd mslug3se mslug3unity 
mslug3v mslug3x mslug3zh mslug4 mslug4a mslug4ar mslug4c mslug4cqi mslug4dd mslug4dg mslug4fd 
mslug4h mslug4ki mslug4lq mslug4lw mslug4q mslug4unity mslug5 mslug5ae mslug5ar mslug5b mslug5b2 
mslug5bs mslug5c mslug5cqi mslug5db mslug5dd mslug5dg mslug5es mslug5ex mslug5f mslug5fd mslug5h 
mslug5ki mslug5mg mslug5nd mslug5sc mslug5sg mslug5unity mslug5w mslug5x mslug5zh mslugdg mslugdyf2 
mslugfc1 mslugfc2 mslugfs mslugqy mslugunity mslugx mslugx2r mslugxc1 mslugxc2 mslugxcq mslugxcqi 
mslugxdd mslugxdg mslugxeb mslugxif mslugxlb mslugxsc mslugxsv mslugxunity mslugxxb mslugxxr 
msqyfc1 msx1v2 msx2r1v2 msx2reb msxsrf mutnat nam1975 nblktiger ncombat ncombath ncommand neo2048 
neo2500 neo3ddmo neobombe neocdz neocstlv neocup98 neodemo neodrift neogalag neogalaga neomrdo 
neopang neopong neoponga neoprimo neotet neothndr neotris neoww2 ng_mv1 ng_mv2f ng_mv4f ngcdtdd0 
ngem2k ngfrog ngftdemo ngmontst ninjamas ninjamasha nitd nitdbl nsmb overtop panicbom pbobbl2n 
pbobblen pbobblenb pgoal pnyaa pnyaaa popbounc preisle2 proneon pspikes2 pulstar pulstara puzzldpr 
puzzledp quizdai2 quizdais quizdaisk quizkof quizkofk ragnagrd rallych rbff1 rbff1a rbff1k rbff1ka 
rbff2 rbff2bs rbff2h rbff2k rbffspbs rbffspec rbffspeck rickdangdx ridhero ridheroh roboarmy 
roboarmya robocopi rotd rotdbr rotddh rotdh s1945p samsh2jq samsh2sp samsh3bs samsh4bs samsh4sp 
samsh5bs samsh5fd samsh5fe samsh5pf samsh5sp samsh5sph samsh5spho samsho samsho2 samsho2k samsho2ka 
samsho2t samsho3 samsho3en samsho3h samsho4 samsho4k samsho5 samsho5a samsho5b samsho5h samsho5x 
samshoa samshobs samshoh santaball savagere savagereb savagerp sbp sdodgeb sdodgebh sengk3fd 
sengk3fs sengok3i sengoku sengoku2 sengoku2rb sengoku3 sengoku3a sengoku3s sengokuh sgz shinobing 
shocktr2 shocktro shocktroa socbrawl socbrawlh sonicwi2 sonicwi3 spidermi spinmast ss5spfd ssho2emb 
ssideki ssideki2 ssideki3 ssideki4 stakwin stakwin2 strhoop superspy svc svcboot svcfd svcplus 
svcplusa svcsplse svcsplus teot test240p timesup timesupd tmnti tmntia tophuntr tophuntrh totc 
tpgolf trally turfmast turfmastsc twinspri twsoc96 viewpoin viewpoinp violentv vliner vliner53 
vliner54 vliner6e vliner7e wakuw7jq wakuwak7 wakuwak7bh wh1 wh1h wh1ha wh2 wh2es wh2h wh2j wh2ja 
wh2jes whp whpjq wjammers wjammlmpl wrldrc32 xenocrisis yoyoshkn zedblade zintrckb zintrckbp 
zintrkcd zupapa )";

TEST(NeoGeoTitles, TableHoldsExactlyTheListedSetNamesSortedAndUnique) {
    std::istringstream in{std::string(kSetNames)};
    // Reading through a stream splits on any whitespace, so the line breaks in the list above mean
    // nothing and it can be wrapped freely. The empty braces are the end-of-stream iterator.
    std::vector<std::string> expected{std::istream_iterator<std::string>(in), {}};
    ASSERT_EQ(expected.size(), 651u);
    // Both sizes are asserted before the loop, which indexes the two lists with the same i.
    ASSERT_EQ(NEOGEO_TITLES.size(), 651u);
    std::set<std::string_view> seen;
    for (size_t i = 0; i < NEOGEO_TITLES.size(); ++i) {
        const NeoGeoTitle& row = NEOGEO_TITLES[i];
        EXPECT_EQ(row.set_name, expected[i]) << i;
        EXPECT_TRUE(seen.insert(row.set_name).second) << row.set_name;
        if (i) {
            // Names are ordered by plain character comparison, digits before letters, so 3countba
            // is followed by abyssali. Strictly less also rules out two equal neighbours.
            EXPECT_LT(NEOGEO_TITLES[i - 1].set_name, row.set_name);
        }
        // The bounds are the real extremes of the list: "aof" has 3 characters and "captainbarrel"
        // has 13. A longer new name needs the limit below raised.
        EXPECT_GE(row.set_name.size(), 3u);
        EXPECT_LE(row.set_name.size(), 13u);
        EXPECT_FALSE(row.title.empty()) << row.set_name;
        EXPECT_LE(row.title.size(), 133u) << row.set_name;
        // Titles hold printable ASCII only, from space up to the tilde used in serial ranges. An
        // accented letter would fail here, one byte at a time.
        for (char c : row.title) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << row.set_name;
    }
    // With 651 rows, index 325 is the exact middle, with 325 rows on either side.
    EXPECT_EQ(NEOGEO_TITLES[325].set_name, "matrim");
}

TEST(NeoGeoTitles, TellingRowsAreStoredAndReturnedAsListed) {
    // "stored" is the text in the table and "returned" is what lookup gives after cleaning. For
    // mslug they are equal because there is no serial group to drop.
    struct Row {
        std::string_view set, stored, returned;
    };
    // The serial group goes from 3countb and aof2a but stays for aodk, whose ADM and ADH numbers
    // are not treated as serials, and for pbobblen, where NGM-083 comes after other text in the
    // brackets.
    const Row rows[] = {
        {"19yy", "19YY (Neo CD conversion, ADK World)", "19YY (Neo CD conversion, ADK World)"},
        {"19yyo", "19YY (Neo CD conversion, ADK World)(Original release)",
         "19YY (Neo CD conversion, ADK World)(Original release)"},
        {"3countb", "3 Count Bout / Fire Suplex (NGM-043 ~ NGH-043)", "3 Count Bout / Fire Suplex"},
        {"aodk", "Aggressors of Dark Kombat / Tsuukai GANGAN Koushinkyoku (ADM-008 ~ ADH-008)",
         "Aggressors of Dark Kombat / Tsuukai GANGAN Koushinkyoku (ADM-008 ~ ADH-008)"},
        {"aof2a", "Art of Fighting 2 / Ryuuko no Ken 2 (NGH-056)", "Art of Fighting 2 / Ryuuko no Ken 2"},
        {"kof98",
         "The King of Fighters '98 - The Slugfest / King of Fighters '98 - Dream Match Never Ends (NGM-2420)",
         "The King of Fighters '98 - The Slugfest / King of Fighters '98 - Dream Match Never Ends"},
        {"matrim", "Matrimelee / Shin Gouketsuji Ichizoku Toukon (NGM-2660 ~ NGH-2660)",
         "Matrimelee / Shin Gouketsuji Ichizoku Toukon"},
        {"mslug", "Metal Slug - Super Vehicle-001", "Metal Slug - Super Vehicle-001"},
        {"pbobblen", "Puzzle Bobble / Bust-A-Move (Neo-Geo, NGM-083)",
         "Puzzle Bobble / Bust-A-Move (Neo-Geo, NGM-083)"},
        {"zupapa", "Zupapa!", "Zupapa!"},
    };
    EXPECT_EQ(NEOGEO_TITLES.front().set_name, "19yy");
    EXPECT_EQ(NEOGEO_TITLES.back().set_name, "zupapa");
    for (const Row& r : rows) {
        // A plain linear search, so the stored title is read without relying on the lookup that is
        // tested a few lines later.
        const auto it = std::find_if(NEOGEO_TITLES.begin(), NEOGEO_TITLES.end(),
                                     [&](const NeoGeoTitle& t) { return t.set_name == r.set; });
        // Has to stop the test, since the iterator is dereferenced next.
        ASSERT_NE(it, NEOGEO_TITLES.end()) << r.set;
        EXPECT_EQ(it->title, r.stored);
        const NeoGeoSetName got = lookup_neogeo_title(r.set);
        EXPECT_EQ(got.set_name, r.set);
        // The title is the telling check: for an unknown name lookup hands back the name itself as
        // the title, so only a real match can produce the listed text.
        EXPECT_EQ(got.title, r.returned);
    }
}

TEST(NeoGeoTitles, EveryRowIsFoundByItsSetName) {
    for (const NeoGeoTitle& row : NEOGEO_TITLES) EXPECT_EQ(lookup_neogeo_title(row.set_name).set_name, row.set_name);
}

TEST(NeoGeoChips, Classification) {
    // An empty suffix means the name is not a chip.
    struct Case {
        std::string_view name;
        std::optional<std::string_view> suffix;
    };
    // A suffix counts as the extension or, failing that, at the end of the stem after a separator,
    // with one letter allowed behind it. So 262-c1-08-e0.c1 is decided by its extension and
    // xxx-p1a.bin by its stem. p10 fails because a digit follows p1, c1c2 because more than one
    // character follows c1, and plain v4 because no separator comes before it. Folders are ignored
    // with either kind of slash.
    const Case cases[] = {
        {"201-P1.P1", "p1"},
        {"kof98_p1.rom", "p1"},
        {"KOF98.P1.BIN", "p1"},
        {"242-p2sp.p2", "p2"},
        {"c1.c1", "c1"},
        {"262-c1-08-e0.c1", "c1"},
        {"xxx-p1a.bin", "p1"},
        {"xxx-p10.bin", std::nullopt},
        {"kf2k3_c1c2.rom", std::nullopt},
        {"000-lo.lo", std::nullopt},
        {"readme.txt", std::nullopt},
        {"sets/mslug/201-c2.c2", "c2"},
        {"sets\\mslug\\201-m1.bin", "m1"},
        {"x-sp1.bin", "sp1"},
        {"a_c3p1.bin", std::nullopt},
        {"a-c3-p1.bin", "p1"},
        {"a-c3x-p1y", "p1"},
        {".p1", "p1"},           // no extension; the stem ends with ".p1"
        {".v4", "v4"},
        {"v4", std::nullopt},
        {"ep2", std::nullopt},
        {"", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = classify_arcade_chip(c.name);
        EXPECT_EQ(got, c.suffix) << c.name;
        // Pointers are compared, not text: the returned view must not refer to the name passed in,
        // so that it stays valid after that name is gone.
        if (got) {
            // The table's own constant text.
            EXPECT_TRUE(std::any_of(ARCADE_CHIP_SUFFIXES.begin(), ARCADE_CHIP_SUFFIXES.end(),
                                    [&](std::string_view s) { return s.data() == got->data(); }))
                << c.name;
        }
    }
}

TEST(NeoGeoChips, BiosChipsAndArchiveNames) {
    struct Case {
        std::string_view name;
        bool chip, archive;
    };
    // The two questions are independent. neogeo.zip is both a BIOS chip name and a BIOS archive
    // name, while aes.zip is only an archive name. "neo-geo" counts anywhere in the name, as in
    // mvs-neo-geo.bin, but neogeo2.zip matches neither rule.
    const Case cases[] = {
        {"sp-s2.sp1", true, false},     {"SM1.SM1", true, false},         {"sfix.sfix", true, false},
        {"uni-bios_4_0.rom", true, false}, {"japan-j3.bin", true, false}, {"vs-bios.rom", true, false},
        {"neogeo.zip", true, true},     {"neo-geo.rom", true, false},     {"AES.ZIP", false, true},
        {"aes.zip", false, true},       {"neogeo2.zip", false, false},    {"000-lo.lo", false, false},
        {"sp1.jipan.1024", true, false}, {"asia-s3.rom", true, false},    {"NEOGEO.ZIP", true, true},
        {"201-p1.p1", false, false},    {"sp", false, false},             {"", false, false},
        {"mvs-neo-geo.bin", true, false}, {"eo-geo.rom", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_neogeo_bios_chip(c.name), c.chip) << c.name;
        // The folder put in front shows that only the last part of the path is judged, even though
        // the folder itself is called "bios". Joining an empty name gives "/x/bios/", which has no
        // file name and so is no archive.
        EXPECT_EQ(is_neogeo_bios_archive_name(std::filesystem::path("/x/bios") / std::string(c.name)), c.archive && !c.name.empty())
            << c.name;
    }
    // A root path and a path ending in a slash both have an empty file name, so the neogeo.zip
    // before the slash does not count.
    EXPECT_FALSE(is_neogeo_bios_archive_name(std::filesystem::path("/")));
    EXPECT_FALSE(is_neogeo_bios_archive_name(std::filesystem::path("/x/neogeo.zip/")));
    // The byte 0xFF never occurs in valid UTF-8, and such a name is simply not an archive name.
    EXPECT_FALSE(is_neogeo_bios_archive_name(std::filesystem::path("/x/neogeo\xff.zip")));
}

TEST(NeoGeoTitles, LookupEdgeCases) {
    struct Case {
        std::string_view name, set, title;
    };
    // Trimming covers Unicode spaces too: the second row has an ideographic space in front and a
    // no-break space behind. An unknown name keeps its spelling as the title, while its set name
    // is lowered and each run of other characters becomes one underscore, so "Metal Slug X
    // (loose)" gives metal_slug_x_loose. With nothing usable left the set name is "game", but
    // "!!!" still keeps its title. An extension is not removed, so kof98.zip is not found in the
    // table.
    const Case cases[] = {
        {"  MSLUG \t", "mslug", "Metal Slug - Super Vehicle-001"},
        {"\xE3\x80\x80mslug\xC2\xA0", "mslug", "Metal Slug - Super Vehicle-001"},
        {"mygame", "mygame", "mygame"},
        {"MyGame", "mygame", "MyGame"},
        {"Metal Slug X (loose)", "metal_slug_x_loose", "Metal Slug X (loose)"},
        {"mslug_loose", "mslug_loose", "mslug_loose"},
        {"", "game", "Neo Geo Game"},
        {" \t \n", "game", "Neo Geo Game"},
        {"!!!", "game", "!!!"},
        {"kof98.zip", "kof98_zip", "kof98.zip"},
        {"KOF98", "kof98", "The King of Fighters '98 - The Slugfest / King of Fighters '98 - Dream Match Never Ends"},
    };
    for (const Case& c : cases) {
        const NeoGeoSetName got = lookup_neogeo_title(c.name);
        EXPECT_EQ(got.set_name, c.set) << c.name;
        EXPECT_EQ(got.title, c.title) << c.name;
    }
}

TEST(NeoGeoTitles, CleaningDropsSerialGroupsOnly) {
    struct Case {
        std::string_view stored, shown;
    };
    // In the second row the spaces on both sides of the removed group shrink to one. The third
    // group goes although it starts with other text, as it holds both an NGM and an NGH number. An
    // unclosed bracket is left alone, and with nested brackets only the inner group is cut, giving
    // "Game ( x)". Loose dashes and spaces are trimmed from both ends, but the slash between two
    // titles stays.
    const Case cases[] = {
        {"(NGM-001)", "(NGM-001)"},  // nothing would be left
        {"Game (ngh-01) (Set 1)", "Game (Set 1)"},
        {"Game (x NGM-1 y NGH-2 z)", "Game"},
        {"Game (NGM-1", "Game (NGM-1"},
        {"Game ((NGM-1) x)", "Game ( x)"},
        {" - Game /  Two - ", "Game / Two"},
        {"Game (ADM-008 ~ ADH-008)", "Game (ADM-008 ~ ADH-008)"},
    };
    // The cleaning function is called directly, so these strings need no row in the table.
    for (const Case& c : cases) EXPECT_EQ(clean_neogeo_title(c.stored), c.shown) << c.stored;
}

TEST(NeoGeoTitles, ZipNames) {
    struct Case {
        std::string_view set, zip;
    };
    // Runs of other characters become one underscore and none is left at either end: "-a--b-"
    // gives a_b. The accented letter is two bytes in UTF-8 yet yields a single underscore. A name
    // with nothing usable falls back to game.zip, so the result is never just an extension.
    const Case cases[] = {
        {"Metal Slug X", "metal_slug_x.zip"}, {"-a--b-", "a_b.zip"}, {"!!!", "game.zip"},
        {"", "game.zip"},                    {"kof98", "kof98.zip"}, {"ng_mv1", "ng_mv1.zip"},
        {"Pok\xC3\xA9mon", "pok_mon.zip"},  {"__x__", "x.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(arcade_zip_name(c.set), c.zip) << c.set;
}

}  // namespace
}  // namespace velmoria::rom_manager
