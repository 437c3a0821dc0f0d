/*
 * Checks how raw titles are split into a base and its trailing tags, and how the shown title and
 * the sort key are derived from them.
 */
#include "rom_manager/title.hpp"

#include <gtest/gtest.h>

using namespace velmoria::rom_manager;

TEST(Titles, SplitTags) {
    auto t = split_title_tags("  Game Name (USA) (Rev 1) [!] ");
    EXPECT_EQ(t.base, "Game Name");
    ASSERT_EQ(t.tags.size(), 3u);
    EXPECT_EQ(t.tags[0], "USA");
    EXPECT_EQ(t.tags[1], "Rev 1");
    EXPECT_EQ(t.tags[2], "!");
    // A title that is nothing but a tag stays whole, so the base does not end up empty.
    EXPECT_EQ(split_title_tags("(USA)").base, "(USA)");
    EXPECT_TRUE(split_title_tags("(USA)").tags.empty());
    EXPECT_EQ(split_title_tags("Game ( Europe )").tags.at(0), "Europe");
    EXPECT_EQ(split_title_tags("Game Europe)").base, "Game Europe)");
}

TEST(Titles, DisplayAndSortKeys) {
    struct Case {
        std::string_view title, shown, key;
    };
    // In the first case the tag is dropped, the article moves to the front and " - " becomes ": ";
    // the key then loses the article and is lower-cased. Tags count only at the end, a trailing
    // article must be capitalised, and one leading article is removed, so "The The" sorts as
    // "the".
    const Case cases[] = {
        {"Great Quest, The - Second Journey (USA)", "The Great Quest: Second Journey", "great quest: second journey"},
        {"The Legend", "The Legend", "legend"},
        {"Legend, The", "The Legend", "legend"},
        {"An Apple", "An Apple", "apple"},
        {"A Boy", "A Boy", "boy"},
        {"Anchor", "Anchor", "anchor"},
        {"Apple, An", "An Apple", "apple"},
        {"(USA)", "(USA)", "(usa)"},
        {"Game [b1] (USA)", "Game", "game"},
        {"Game (USA) extra", "Game (USA) extra", "game (usa) extra"},
        {"Legend, the", "Legend, the", "legend, the"},
        {"Trailing -  Dash ", "Trailing: Dash", "trailing: dash"},
        {"The The", "The The", "the"},
        // Full case mapping: a final sigma, and a dotted capital I that lower-cases to two characters.
        {"ΟΔΟΣ ΣΟΦΙΑΣ", "ΟΔΟΣ ΣΟΦΙΑΣ", "οδος σοφιας"},
        {"İstanbul", "İstanbul", "i\xCC\x87stanbul"},
        {"STRASSE\xC2\xA0(DE)", "STRASSE", "strasse"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_title(c.title), c.shown) << c.title;
        EXPECT_EQ(title_sort_key(c.title), c.key) << c.title;
    }
    EXPECT_EQ(fix_trailing_article("  Quest, A "), "A Quest");
}
