/*
 * Checks how the host answers a core's environment commands, its log calls and its C strings,
 * without loading a library. Most tests send a command through a fixture that makes a bare core
 * record current for the length of the call, then look at the answer, at the data written back and
 * at the record itself. Option values arrive by three routes: set by the host, forced by the host,
 * or declared by the core; the tests fix which one wins. What one command stores stays in the
 * record for the next, so the order of calls inside a test matters.
 */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libretro/core.hpp"
#include "support/temp_dir.hpp"

namespace velmoria::libretro {
namespace {

// A core record with no library: enough for the callbacks, which only need the context.
struct Bare : ::testing::Test {
    LoadedCore core;
    // The callback takes no core argument and finds its core through the current-core cell, so the
    // scope has to be open around it. Calling environment_callback directly is how a test gets the
    // case with no current core.
    bool env(unsigned cmd, void* data) {
        CoreCallScope scope(core);
        return environment_callback(cmd, data);
    }
    // Gives "(none)" for a key with no entry, so a missing option and one holding some other text
    // cannot be confused.
    std::string option(const std::string& key) {
        auto found = core.options.find(key);
        return found == core.options.end() ? std::string("(none)") : std::string(found->second.view());
    }
};

TEST_F(Bare, NoCurrentCoreAnswersFalse) {
    bool dupe = false;
    EXPECT_FALSE(environment_callback(RETRO_ENVIRONMENT_GET_CAN_DUPE, &dupe));
    EXPECT_FALSE(dupe);
}

TEST_F(Bare, PlainCommandsAsTabled) {
    core.system_directory = *CString::from("/bios");
    core.save_directory = *CString::from("/saves");
    bool flag = false;
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_CAN_DUPE, &flag));
    EXPECT_TRUE(flag);
    const char* dir = nullptr;
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &dir));
    // Compares addresses, not text: the core is handed the record's own string, so the pointer
    // depends on that string staying in place.
    EXPECT_EQ(dir, core.system_directory.c_str());
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &dir));
    EXPECT_STREQ(dir, "/saves");
    unsigned version = 0;
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version));
    EXPECT_EQ(version, 1u);
    retro_log_callback log{};
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log));
    EXPECT_EQ(log.log, &core_log_callback);

    // Answered true whatever the data.
    for (unsigned cmd : {11u, 18u, 35u, 55u, 65580u}) EXPECT_TRUE(env(cmd, nullptr)) << cmd;
    // A null data pointer answers false for the commands that write.
    for (unsigned cmd : {3u, 9u, 10u, 16u, 17u, 27u, 28u, 31u, 52u, 53u, 54u, 56u, 14u, 15u})
        EXPECT_FALSE(env(cmd, nullptr)) << cmd;
    // Everything else is unhandled.
    for (unsigned cmd : {0u, 1u, 2u, 4u, 6u, 7u, 8u, 12u, 13u, 19u, 21u, 22u, 23u, 30u, 32u, 36u, 38u, 39u, 51u,
                         57u, 58u, 65581u, 65579u, 51u | 0x10000u, 36u | 0x10000u}) {
        // A real, zeroed buffer rules out the null check as the reason for the false answer. The
        // list also holds the direct neighbours of 65580 and two numbers with bit 16 added, so a
        // loose match on the number would show up.
        uint64_t scratch[64] = {};
        EXPECT_FALSE(env(cmd, scratch)) << cmd;
    }
}

TEST_F(Bare, PixelFormatAndGeometry) {
    unsigned format = 2;
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format));
    EXPECT_EQ(core.pixel_format, 2);
    format = 3;
    // A refused format must leave the accepted one in force, since later frames are decoded by it.
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format));
    EXPECT_EQ(core.pixel_format, 2);

    core.aspect_ratio = 1.5f;
    // Null geometry is answered true but changes nothing, so the ratio of 1.5 survives.
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_GEOMETRY, nullptr));
    EXPECT_EQ(core.aspect_ratio, 1.5f);
    retro_game_geometry g{320, 240, 640, 480, 4.0f / 3.0f};
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_GEOMETRY, &g));
    EXPECT_FLOAT_EQ(core.aspect_ratio, 4.0f / 3.0f);
}

TEST_F(Bare, HardwareRenderingWithoutAContext) {
    retro_hw_render_callback cb{};
    cb.context_type = RETRO_HW_CONTEXT_OPENGL_CORE;
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_SET_HW_RENDER, &cb));
    // A refusal leaves the caller's data as it was: the framebuffer pointer is still null here,
    // and the preferred value below keeps its 99.
    EXPECT_EQ(cb.get_current_framebuffer, nullptr);
    unsigned preferred = 99;
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_GET_PREFERRED_HW_RENDER, &preferred));
    EXPECT_EQ(preferred, 99u);
}

TEST_F(Bare, SetVariablesTakesTheFirstNonEmptyChoice) {
    // The choices are the text after the semicolon, split at each bar and trimmed. "Speed ;  |
    // auto |x" gives an empty piece, then "auto", which wins. Without a semicolon the whole text
    // is one choice, and when no piece has text, no option is stored. The last row needs trimming
    // of non-ASCII spaces too.
    const std::pair<const char*, const char*> cases[] = {
        {"Frame skip; disabled|enabled", "disabled"},
        {"Speed ;  | auto |x", "auto"},
        {"no separator", "no separator"},
        {"Label; | ", "(none)"},
        {"Wide;\xC2\xA0\xE3\x80\x80 spaced\xE2\x80\x82|b", "spaced"},
    };
    int n = 0;
    for (const auto& [text, expected] : cases) {
        // A fresh key for each row, because a key that is already present would keep the value of
        // an earlier row.
        const std::string key = "key" + std::to_string(n++);
        retro_variable vars[] = {{key.c_str(), text}, {nullptr, nullptr}};
        EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_VARIABLES, vars));
        EXPECT_EQ(option(key), expected) << text;
    }
    // Keys already present keep their value; a null value is skipped.
    set_core_option(core, "forced", "mine");
    retro_variable again[] = {{"forced", "Forced; core|x"}, {"key0", "X; other"}, {"nullvalue", nullptr},
                              {nullptr, nullptr}};
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_VARIABLES, again));
    EXPECT_EQ(option("forced"), "mine");
    EXPECT_EQ(option("key0"), "disabled");
    EXPECT_EQ(option("nullvalue"), "(none)");
    // Neither declaring options nor setting one directly marks the options as changed.
    EXPECT_FALSE(core.options_changed);
}

TEST_F(Bare, ForcedValuesOnlyWhenTheCoreOffersThem) {
    // A forced value wins only if the declaration lists it: "b" is in "a | b" and replaces the
    // first choice, while "soft" is not listed and gives way to "gliden64". With definitions,
    // "zzz" gives way to the default "q".
    force_core_option(core, "offered", "b");
    force_core_option(core, "not_offered", "soft");
    force_core_option(core, "defined", "y");
    force_core_option(core, "not_defined", "zzz");
    force_core_option(core, "never_declared", "x");
    // Nothing forced reaches the core before it says which values it takes.
    retro_variable early{"offered", "stale"};
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_GET_VARIABLE, &early));
    // The value pointer is cleared along with the false answer, so the core cannot go on with what
    // was in the field before.
    EXPECT_EQ(early.value, nullptr);

    retro_variable vars[] = {{"offered", "O; a | b"}, {"not_offered", "N; gliden64|parallel"}, {nullptr, nullptr}};
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_VARIABLES, vars));
    std::vector<retro_core_option_definition> defs(3);
    // Zeroed memory supplies the null entries that end each value list, and the third definition,
    // with its null key, ends the list of definitions.
    std::memset(defs.data(), 0, defs.size() * sizeof defs[0]);
    defs[0].key = "defined";
    defs[0].values[0] = {"x", nullptr};
    defs[0].values[1] = {"y", nullptr};
    defs[0].default_value = "x";
    defs[1].key = "not_defined";
    defs[1].values[0] = {"p", nullptr};
    defs[1].values[1] = {"q", nullptr};
    defs[1].default_value = "q";
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, defs.data()));

    const std::pair<const char*, const char*> seen[] = {
        {"offered", "b"}, {"not_offered", "gliden64"}, {"defined", "y"}, {"not_defined", "q"}, {"never_declared", nullptr}};
    for (const auto& [key, value] : seen) {
        retro_variable var{key, nullptr};
        // The table's null stands for both a false answer and a null value; EXPECT_STREQ counts
        // two null pointers as equal. Options from both declaring commands are looked up, so the
        // second must not remove those of the first.
        EXPECT_EQ(env(RETRO_ENVIRONMENT_GET_VARIABLE, &var), value != nullptr) << key;
        EXPECT_STREQ(var.value, value) << key;
    }
}

TEST_F(Bare, GetVariableAndUpdateFlag) {
    set_core_option(core, "a", "one");
    retro_variable var{"a", nullptr};
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_VARIABLE, &var));
    EXPECT_STREQ(var.value, "one");
    const char* held = var.value;
    // Replaced while the core may still hold the old pointer: it stays readable.
    set_core_option(core, "a", "two");
    EXPECT_STREQ(held, "one");
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_VARIABLE, &var));
    EXPECT_STREQ(var.value, "two");

    retro_variable missing{"b", "stale"};
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_GET_VARIABLE, &missing));
    EXPECT_EQ(missing.value, nullptr);
    retro_variable no_key{nullptr, "stale"};
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_GET_VARIABLE, &no_key));
    // With no key there is nothing to look up and the value is left alone, unlike an unknown key,
    // whose value becomes null.
    EXPECT_STREQ(no_key.value, "stale");

    // A value holding a NUL is dropped and the old one stays.
    set_core_option(core, "a", std::string_view("x\0y", 3));
    // The view above is given its length of 3, since a plain literal would end at the NUL and
    // arrive as a valid "x".
    EXPECT_EQ(option("a"), "two");

    core.options_changed = true;
    bool changed = false;
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, nullptr));
    // A query with nowhere to write must not use up the pending change.
    EXPECT_TRUE(core.options_changed);
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed));
    EXPECT_TRUE(changed);
    // The return value says that the command is handled, the bool says whether something changed.
    // Reading clears the flag, so the second query is still answered true but reports false.
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed));
    EXPECT_FALSE(changed);
}

TEST_F(Bare, OptionDefinitionsVersionOne) {
    std::vector<retro_core_option_definition> defs(5);
    std::memset(defs.data(), 0, defs.size() * sizeof defs[0]);
    defs[0].key = "with_default";
    defs[0].values[0] = {"first", nullptr};
    // The default is taken although "second" is not among the listed values; an empty default
    // falls back to the first value that has text.
    defs[0].default_value = "second";
    defs[1].key = "empty_default";
    defs[1].values[0] = {"", nullptr};
    defs[1].values[1] = {"picked", nullptr};
    defs[1].default_value = "";
    defs[2].key = "nothing";
    defs[2].values[0] = {"", nullptr};
    defs[3].key = "full";
    for (auto& v : defs[3].values) v = {"", nullptr};
    // No null entry ends this list, and the one usable value sits in the last of the 128 slots, so
    // the scan must reach index 127 and stop there by count.
    defs[3].values[127] = {"last", nullptr};
    // defs[4] ends the list.
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, defs.data()));
    EXPECT_EQ(option("with_default"), "second");
    EXPECT_EQ(option("empty_default"), "picked");
    EXPECT_EQ(option("nothing"), "(none)");
    EXPECT_EQ(option("full"), "last");

    retro_core_options_intl intl{nullptr, defs.data()};
    // The US list is required: with it null the command is refused, even though the local list is
    // filled.
    EXPECT_FALSE(env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl));
    // Existing keys keep their values, so without this the check below would pass on entries left
    // by the earlier command.
    core.options.clear();
    intl.us = defs.data();
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl));
    EXPECT_EQ(option("with_default"), "second");
}

TEST_F(Bare, OptionValuesAreReadAtMost128Slots) {
    // Two definitions back to back: the first fills all 128 slots with empty values and
    // has no terminator; reading past them would reach the second's "wrong".
    std::vector<retro_core_option_definition> defs(3);
    std::memset(defs.data(), 0, defs.size() * sizeof defs[0]);
    defs[0].key = "a";
    // Empty strings are not null, so no slot ends the scan early; with no default either, the key
    // ends up without an option.
    for (auto& v : defs[0].values) v = {"", nullptr};
    defs[0].default_value = nullptr;
    defs[1].key = "wrong";
    EXPECT_TRUE(env(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, defs.data()));
    EXPECT_EQ(option("a"), "(none)");
}

// Points file descriptor 2 at a file while the body runs, then puts it back and returns what was
// written. Working on the descriptor catches output whichever stream object it goes through.
std::string capture_stderr(const std::function<void()>& body) {
    test_support::TempDir dir;
    const auto path = dir / "stderr";
    // Text still buffered from before must go to the real stderr, not into the capture.
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* f = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(f), 2);
    body();
    // Flushed before descriptor 2 is put back, or buffered text from the body would miss the file.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    return test_support::read_file(path);
}

TEST(CoreLog, LevelLetterAndPrintfFormatting) {
    const std::string out = capture_stderr([] {
        core_log_callback(RETRO_LOG_DEBUG, "d %d\n", 1);
        core_log_callback(RETRO_LOG_INFO, "i %s", "two");
        core_log_callback(RETRO_LOG_WARN, "w");
        core_log_callback(RETRO_LOG_ERROR, "e %04x|", 0xab);
        core_log_callback(7, "seven");
        core_log_callback(RETRO_LOG_ERROR, nullptr);
    });
    // A level outside the four known ones is logged as "I", a null format prints nothing at all,
    // and no newline is added, so messages without one run together.
    EXPECT_EQ(out, "[core:D] d 1\n[core:I] i two[core:W] w[core:E] e 00ab|[core:I] seven");
}

TEST(CStringLossy, NullAndInvalidUtf8) {
    EXPECT_EQ(c_string_lossy(nullptr), "");
    EXPECT_EQ(c_string_lossy("abc"), "abc");
    // The byte 0xFF cannot occur in UTF-8 and is replaced by the three bytes of U+FFFD; the valid
    // text before it is kept.
    EXPECT_EQ(c_string_lossy("a\xff"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmoria::libretro
