/*
 * Checks the table of per-core rules: no core has two records, lookup is by exact, case-sensitive
 * name, and an unknown name gets one shared fallback record. The choice of N64 plugins goes by a
 * part of the name instead.
 */
#include "cores/core_rules.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmoria::cores {
namespace {

// A second record of one core would never be read: the first one wins.
TEST(CoreRules, EachCoreOnce) {
    std::set<std::string_view> seen;
    for (const CoreRules& rules : CORE_RULES) EXPECT_TRUE(seen.insert(rules.core).second) << rules.core;
}

TEST(CoreRules, ExactNamesOnly) {
    EXPECT_EQ(core_rules("yabause_libretro").save_tag, "yabause");
    // Comparing addresses proves that the shared fallback itself came back, not a record that
    // merely looks like it.
    EXPECT_EQ(&core_rules("Yabause_libretro"), &NO_SPECIAL_RULES);
    EXPECT_EQ(&core_rules("yabause"), &NO_SPECIAL_RULES);
    EXPECT_TRUE(core_rules("gambatte_libretro").forced_options.empty());
}

TEST(CoreRules, N64PluginsForTheWholeFamily) {
    // The last name shows that the match may start in the middle of the name.
    for (const char* core : {"mupen64plus_next_libretro", "mupen64plus_libretro", "my_mupen64plus"})
        EXPECT_TRUE(picks_n64_plugins(core)) << core;
    for (const char* core : {"parallel_n64_libretro", "Mupen64Plus_libretro"}) EXPECT_FALSE(picks_n64_plugins(core)) << core;
}

}  // namespace
}  // namespace velmoria::cores
