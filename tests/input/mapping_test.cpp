/*
 * Checks the controller mapping from its JSON file to the moment a mapping session is saved. The
 * first tests fix the file format and its reading rules; the next cover how a player's map is
 * built from file entries and defaults, how bindings are replaced, and the label and key name
 * tables. The last group loads a file, edits a session and calls finish_input_mapping, then
 * compares the disk, the kept file and the maps in force. Those three must agree after a save and
 * stay as they were after a failed one.
 */
#include "input/mapping.hpp"

#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using namespace velmoria;
using namespace velmoria::input;
using velmoria::test_support::TempDir;
using velmoria::test_support::read_file;
using velmoria::test_support::run_unprivileged;
using velmoria::test_support::write_file;

TEST(InputMapsFileFormat, WrittenByteForByte) {
    InputMapsFile file;
    // The first half is the keyboard and the second the gamepad.
    file.systems["NeoGeo"] = SystemInputMap{{{"ArrowDown", 5}, {"Z", 0}}, {{"South", 0}}};
    // An empty half is still written, as {}, so both names appear for each system.
    file.systems["Nes:P2"] = SystemInputMap{{}, {{"East", 20}}};
    EXPECT_EQ(serialize_input_maps(file),
              "{\n"
              "  \"version\": 1,\n"
              "  \"systems\": {\n"
              "    \"NeoGeo\": {\n"
              "      \"keyboard\": {\n"
              "        \"ArrowDown\": 5,\n"
              "        \"Z\": 0\n"
              "      },\n"
              "      \"gamepad\": {\n"
              "        \"South\": 0\n"
              "      }\n"
              "    },\n"
              "    \"Nes:P2\": {\n"
              "      \"keyboard\": {},\n"
              "      \"gamepad\": {\n"
              "        \"East\": 20\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}");
    // There is no newline at the end of the file, and an empty system list stays on one line.
    EXPECT_EQ(serialize_input_maps(InputMapsFile{}), "{\n  \"version\": 1,\n  \"systems\": {}\n}");
    auto back = parse_input_maps(serialize_input_maps(file));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, file);
}

TEST(InputMapsFileFormat, ReadingRules) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Unknown fields are skipped, and an array is read as the fields in order: version, then
    // systems, and inside a system the keyboard first. A repeated key inside a map is allowed, but
    // a repeated field such as version or keyboard is an error. Ids must be whole numbers that fit
    // 32 bits without a sign, so -1 and 4294967296, one past the largest, both fail. A byte order
    // mark is refused too.
    const Case cases[] = {
        {"{}", true},
        {R"({"version": 7, "comment": "x", "systems": {"Snes:P2": {"gamepad": {"South": 1}}}})", true},
        {R"([1, {"Nes": [{"Z": 0}]}])", true},
        {R"({"systems": {"Nes": {"keyboard": {"Z": 0, "Z": 8}}, "Nes": {"keyboard": {"X": 1}}}})", true},
        {R"({"version": 1, "version": 1})", false},
        {R"({"systems": {"Nes": {"keyboard": {}, "keyboard": {}}}})", false},
        {R"({"systems": {"Nes": {"keyboard": {"Z": -1}}}})", false},
        {R"({"systems": {"Nes": {"keyboard": {"Z": 4294967296}}}})", false},
        {R"({"systems": {"Nes": {"keyboard": {"Z": "0"}}}})", false},
        {R"({"version": "1"})", false},
        {"not json", false},
        {"\xEF\xBB\xBF{}", false},
    };
    for (const auto& c : cases) {
        auto r = parse_input_maps(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : " -> " + r.error().text());
    }
    // The later "Nes" replaces the earlier one whole: Z is gone and X = 1 is all that remains,
    // with no merging of the two.
    auto dup = parse_input_maps(R"({"systems": {"Nes": {"keyboard": {"Z": 0, "Z": 8}}, "Snes": {}, "Nes": {"keyboard": {"X": 1}}}})");
    ASSERT_TRUE(dup.ok());
    EXPECT_EQ(dup->systems.at("Nes").keyboard, (BindingMap{{"X", 1}}));
    // Just the first field is given; the missing systems do not make it an error.
    auto arr = parse_input_maps(R"([3])");
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(arr->version, 3u);
}

TEST(PlayerMaps, HalvesReplaceDefaultsOnlyWhenNotEmpty) {
    auto file = parse_input_maps(R"({"systems": {"Snes:P2": {"keyboard": {}, "gamepad": {"South": 9}},
                                                 "Nes:P1": {"keyboard": {"J": 0}}, "Nes": {"keyboard": {"K": 20}}}})");
    ASSERT_TRUE(file.ok());
    const SystemInputMap p2 = player_input_map(*file, rom_manager::System::Snes, 2);
    // A half that is not empty replaces the whole default half, so South is the sole binding left.
    EXPECT_EQ(p2.gamepad, (BindingMap{{"South", 9}}));
    // The entry has an empty keyboard, which means the defaults apply and not a player without
    // keys.
    EXPECT_EQ(p2.keyboard, default_input_map().keyboard);
    // Player 1's key never carries ":P1".
    const SystemInputMap nes1 = player_input_map(*file, rom_manager::System::Nes, 1);
    // K comes from the plain "Nes" entry; the J under "Nes:P1" is passed over.
    EXPECT_EQ(nes1.keyboard, (BindingMap{{"K", 20}}));
    EXPECT_EQ(nes1.gamepad, default_input_map().gamepad);
    EXPECT_EQ(input_entry_key(rom_manager::System::NeoGeo, 3), "NeoGeo:P3");
}

TEST(Binding, ReplacesByIdThenByName) {
    BindingMap kb = default_input_map().keyboard;
    // By default both Z and Space press button 0. Binding J to 0 removes them both, so a button
    // ends with one key.
    bind_key(kb, "J", 0);
    EXPECT_EQ(kb.count("Z"), 0u);
    EXPECT_EQ(kb.count("Space"), 0u);
    EXPECT_EQ(bindings_for_button({kb, {}}, InputDevice::Keyboard, 0), (std::vector<std::string>{"J"}));
    // J can have one button at a time: it leaves 0, which is now without a key, and pushes X off
    // 8.
    bind_key(kb, "J", 8);
    EXPECT_EQ(kb.count("X"), 0u);
    EXPECT_TRUE(bindings_for_button({kb, {}}, InputDevice::Keyboard, 0).empty());
    EXPECT_EQ(bindings_for_button({kb, {}}, InputDevice::Keyboard, 8), (std::vector<std::string>{"J"}));
    SystemInputMap map = default_input_map();
    bind_pad_control(map, "North", 4);
    EXPECT_EQ(bindings_for_button(map, InputDevice::Gamepad, 4), (std::vector<std::string>{"North"}));
}

TEST(Labels, TablesAndSteps) {
    using rom_manager::System;
    EXPECT_EQ(retropad_button_label(System::NeoGeo, 2), "Select / Coin");
    // An id outside the label table falls back to a general word.
    EXPECT_EQ(retropad_button_label(System::NeoGeo, 16), "Button");
    EXPECT_EQ(retropad_button_label(System::Psp, 0), "\u2715 Cross");
    EXPECT_EQ(retropad_button_label(System::SegaSaturn, 13), "C");
    EXPECT_EQ(retropad_button_label(System::Nes, 9), "X (top)");
    // The directions 4 to 7 come first, then the buttons this system has. The order is the order
    // of the questions, so it is compared and not just the set.
    EXPECT_EQ(mapping_steps(System::Atari2600), (std::vector<uint32_t>{4, 5, 6, 7, 0, 2, 3}));
    EXPECT_EQ(mapping_steps(System::GameBoyAdvance), (std::vector<uint32_t>{4, 5, 6, 7, 0, 8, 10, 11, 2, 3}));
    // A system with no list of its own is asked for all 14 steps.
    EXPECT_EQ(mapping_steps(System::Unknown).size(), 14u);
    EXPECT_EQ(mapping_steps(System::Sms), (std::vector<uint32_t>{4, 5, 6, 7, 0, 8, 3}));
}

TEST(KeyNames, ExactlyFiftyFiveKeys) {
    int named = 0;
    // The printable and control keys lie below 0x80, but SDL's arrow codes are built from
    // scancodes and lie far above. They are checked apart and added as 4, so this loop must find
    // 51.
    for (int32_t code = 0; code < 0x80; ++code)
        if (key_name(code)) ++named;
    for (int32_t code : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT}) EXPECT_TRUE(key_name(code));
    EXPECT_EQ(named + 4, 55);
    EXPECT_EQ(key_name(SDLK_RETURN), "Enter");
    EXPECT_EQ(key_name(SDLK_LEFTBRACKET), "OpenBracket");
    EXPECT_EQ(key_name(SDLK_7), "Num7");
    EXPECT_EQ(key_name(SDLK_q), "Q");
    // SDLK_KP_ENTER has its own code and must not pass for "Enter".
    for (int32_t code : {SDLK_F1, SDLK_INSERT, SDLK_DELETE, SDLK_HOME, SDLK_PAGEUP, SDLK_BACKQUOTE, SDLK_PLUS,
                         SDLK_COLON, SDLK_KP_ENTER})
        EXPECT_FALSE(key_name(code)) << code;
    EXPECT_EQ(key_code_for_name("Space"), SDLK_SPACE);
    EXPECT_FALSE(key_code_for_name("F1"));
}

TEST(LoadInputMaps, MissingDamagedAndUnreadable) {
    TempDir dir;
    auto missing = load_input_maps(dir.path());
    EXPECT_EQ(missing.file, InputMapsFile{});
    // A missing file is the normal first start, so saving stays allowed.
    EXPECT_FALSE(missing.save_blocked);
    EXPECT_EQ(missing.path, dir / "input_maps.json");

    // Valid JSON in outline, but the repeated version field makes it fail to parse.
    write_file(dir / "input_maps.json", R"({"version": 1, "version": 2})");
    auto damaged = load_input_maps(dir.path());
    EXPECT_EQ(damaged.file, InputMapsFile{});
    EXPECT_FALSE(damaged.save_blocked);
    // The damaged file has been moved aside under another name, which frees the path; this is why
    // saving is not blocked.
    EXPECT_FALSE(std::filesystem::exists(dir / "input_maps.json"));
    size_t backups = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("input_maps.json.damaged-", 0) == 0) ++backups;
    EXPECT_EQ(backups, 1u);

    // A folder in the file's place cannot be read: it must never be saved over.
    TempDir other;
    std::filesystem::create_directories(other / "input_maps.json");
    auto unreadable = load_input_maps(other.path());
    EXPECT_TRUE(unreadable.save_blocked);
}

namespace {
// Wrapped in an optional because finish_input_mapping takes the session by that type and empties
// it when the mapping ends.
std::optional<MapperSession> session_with(rom_manager::System system, const std::array<SystemInputMap, 4>& players) {
    return MapperSession{system, players};
}
}  // namespace

TEST(FinishMapping, SavesChangedPlayersOnly) {
    TempDir dir;
    auto kept = load_input_maps(dir.path());
    // This entry exists in memory alone, so finding it on disk later shows that the whole kept
    // file is written and not just the edits.
    kept.file.systems["Snes"] = SystemInputMap{{{"K", 0}}, {}};
    std::array<SystemInputMap, 4> in_force;
    // Index k holds player k + 1, so the edit to index 2 below must appear under "Snes:P3".
    for (int k = 0; k < 4; ++k) in_force[k] = player_input_map(kept.file, rom_manager::System::Snes, k + 1);
    // The copy taken before editing lets the save find changed players by comparing it with
    // in_force.
    auto edited = in_force;
    bind_key(edited[2].keyboard, "J", 0);
    std::string status;
    auto mapper = session_with(rom_manager::System::Snes, edited);
    finish_input_mapping(kept, in_force, status, mapper, false);
    EXPECT_FALSE(mapper);
    EXPECT_EQ(status, "Controls saved for SNES");
    EXPECT_EQ(in_force[2], edited[2]);
    auto disk = parse_input_maps(read_file(dir / "input_maps.json"));
    ASSERT_TRUE(disk.ok());
    // "Snes" and "Snes:P3" are expected; players 2 and 4 were not changed and must get no entry.
    EXPECT_EQ(disk->systems.size(), 2u);
    EXPECT_EQ(disk->systems.at("Snes:P3"), edited[2]);
    EXPECT_EQ(disk->systems.at("Snes"), (SystemInputMap{{{"K", 0}}, {}}));
    EXPECT_EQ(kept.file, *disk);

    // The first finish emptied the optional, so cancelling needs a new session.
    mapper = session_with(rom_manager::System::Snes, edited);
    finish_input_mapping(kept, in_force, status, mapper, true);
    EXPECT_EQ(status, "Mapping cancelled");
    EXPECT_FALSE(mapper);
}

TEST(FinishMapping, NoEditsStillWritesFile) {
    TempDir dir;
    auto kept = load_input_maps(dir.path());
    std::array<SystemInputMap, 4> in_force;
    in_force.fill(default_input_map());
    std::string status;
    auto mapper = session_with(rom_manager::System::Nes, in_force);
    finish_input_mapping(kept, in_force, status, mapper, false);
    EXPECT_EQ(status, "Controls saved for " + std::string(rom_manager::system_display_name(rom_manager::System::Nes)));
    // The unchanged defaults are not written out as entries; the file just holds an empty system
    // list.
    EXPECT_EQ(read_file(dir / "input_maps.json"), "{\n  \"version\": 1,\n  \"systems\": {}\n}");
}

TEST(FinishMapping, FailedWriteChangesNothing) {
    TempDir dir;
    std::filesystem::create_directories(dir / "ro");
    // Loaded while the folder is still empty, so the load sees a missing file. The obstacle comes
    // afterwards, so that the failure happens in the write and not in the load.
    auto kept = load_input_maps(dir / "ro");
    // The target's name is taken by a folder: the rename fails.
    std::filesystem::create_directories(dir / "ro/input_maps.json");
    // Makes sure the save is really tried instead of being turned away at once by the block.
    kept.save_blocked.reset();
    std::array<SystemInputMap, 4> in_force;
    in_force.fill(default_input_map());
    auto edited = in_force;
    bind_key(edited[0].keyboard, "J", 0);
    std::string status;
    auto mapper = session_with(rom_manager::System::Nes, edited);
    finish_input_mapping(kept, in_force, status, mapper, false);
    EXPECT_EQ(status.rfind("Could not save controls: ", 0), 0u) << status;
    // The edited map must not come into force when it could not be stored, and the kept file gains
    // no entry either.
    EXPECT_EQ(in_force[0], default_input_map());
    EXPECT_TRUE(kept.file.systems.empty());
}

// Runs as any user, root included: a folder in the file's place is a read error, not "no file".
TEST(FinishMapping, FolderInThePlaceOfTheFileIsNeverSavedOver) {
    TempDir dir;
    std::filesystem::create_directory(dir / "input_maps.json");
    // The file inside lets the end of the test prove that the folder was neither replaced nor
    // emptied.
    write_file(dir / "input_maps.json" / "keep", "x");
    auto kept = load_input_maps(dir.path());
    ASSERT_TRUE(kept.save_blocked);
    std::array<SystemInputMap, 4> in_force;
    in_force.fill(default_input_map());
    std::string status;
    auto mapper = session_with(rom_manager::System::Nes, in_force);
    finish_input_mapping(kept, in_force, status, mapper, false);
    EXPECT_EQ(status.rfind("Could not save controls: ", 0), 0u) << status;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "input_maps.json"));
    EXPECT_EQ(read_file(dir / "input_maps.json" / "keep"), "x");
}

TEST(FinishMapping, UnreadableFileIsNeverSavedOver) {
    TempDir dir;
    const std::string text = R"({"systems": {"Nes": {"keyboard": {"Q": 0}}}})";
    write_file(dir / "input_maps.json", text);
    // Mode 0 takes away all access, but root ignores mode bits, so the checks below have to run
    // without root's rights.
    chmod((dir / "input_maps.json").c_str(), 0);
    run_unprivileged({dir.path()}, [&](velmoria::test_support::Checks& check) {
        auto kept = load_input_maps(dir.path());
        // Going on without the block could write over the file, so the steps stop here.
        if (!check.expect(kept.save_blocked.has_value(), "an unreadable file must block saving")) return;
        std::array<SystemInputMap, 4> in_force;
        in_force.fill(default_input_map());
        std::string status;
        auto mapper = session_with(rom_manager::System::Nes, in_force);
        finish_input_mapping(kept, in_force, status, mapper, false);
        // The reason given when loading failed must reach the user in the status text.
        check.expect_eq(status, std::string("Could not save controls: Permission denied"));
        // Read access is given back so that the content can be compared with the original text.
        chmod((dir / "input_maps.json").c_str(), 0644);
        check.expect_eq(read_file(dir / "input_maps.json"), text);
    });
}
