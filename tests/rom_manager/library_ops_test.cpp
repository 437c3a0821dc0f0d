/*
 * Checks the operations on an in-memory Library: toggling favorites, inserting or replacing
 * entries, filtering and sorting, and finding games again whose files are gone. The game helper
 * builds entries and ids turns index lists into readable ids. Most tests need no files; the last
 * one creates real ones, because missing files, sizes and fingerprints depend on the disk. Steps
 * within a test build on each other, since the same library is changed along the way, so their
 * order matters.
 */
#include "rom_manager/library_ops.hpp"

#include <gtest/gtest.h>

#include "rom_manager/storage.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

// Without a path the entry gets one made from its id, so that two entries never match by path by
// accident. The system is always Nes; a test that needs another one updates the entry afterwards.
RomEntry game(std::string id, std::string title, fs::path path = {}, std::optional<uint64_t> played = {},
              std::optional<std::string> hash = {}) {
    RomEntry e;
    e.id = std::move(id);
    e.title = std::move(title);
    e.path = path.empty() ? fs::path("/nowhere") / e.id : std::move(path);
    e.system = System::Nes;
    e.last_played = played;
    e.content_hash = std::move(hash);
    return e;
}

// Sorting yields positions in lib.roms, not entries; mapping them to ids makes a failed comparison
// readable.
std::vector<std::string> ids(const Library& lib, const std::vector<size_t>& order) {
    std::vector<std::string> out;
    for (size_t i : order) out.push_back(lib.roms[i].id);
    return out;
}

// The stop flag for the hashing calls, never set, so they run to their end.
const std::atomic<bool> never{false};

}  // namespace

TEST(LibraryOps, Favorites) {
    Library lib;
    lib.favorites = {"a", "b", "a"};
    // One toggle removes only the first of the two "a" entries, so a name listed twice is still a
    // favorite afterwards. Toggling "c" twice below adds it and takes it away again.
    toggle_favorite(lib, "a");
    EXPECT_EQ(lib.favorites, (std::vector<std::string>{"b", "a"}));
    toggle_favorite(lib, "c");
    toggle_favorite(lib, "c");
    EXPECT_EQ(lib.favorites, (std::vector<std::string>{"b", "a"}));
}

TEST(LibraryOps, Upsert) {
    Library lib;
    lib.roms = {game("a", "A", "/x/a.nes", 100, "h1"), game("b", "B", "/x/b.nes", 200)};
    // Same path, other id: replaced in place, id included; the old last play stays.
    upsert_entry(lib, game("b2", "B2", "/x//b.nes/"));
    // The doubled and trailing slashes in /x//b.nes/ did not stop it from matching /x/b.nes; a
    // plain string comparison would have appended a third entry.
    ASSERT_EQ(lib.roms.size(), 2u);
    EXPECT_EQ(lib.roms[1].id, "b2");
    EXPECT_EQ(lib.roms[1].last_played, 200u);
    // No hash over one with a hash keeps it; multi_disc follows the new entry.
    lib.roms.update(0, [](RomEntry& e) { e.multi_disc = MultiDiscInfo{2, {1}}; });
    // This match is by id, as the path differs.
    upsert_entry(lib, game("a", "A again", "/y/a.nes"));
    EXPECT_EQ(lib.roms[0].content_hash, "h1");
    EXPECT_EQ(lib.roms[0].title, "A again");
    EXPECT_FALSE(lib.roms[0].multi_disc);
    // Same fingerprint, other id and path.
    upsert_entry(lib, game("z", "Z", "/z.nes", 5, "h1"));
    // The match works only because the hash "h1" survived the previous replacement. The new entry
    // brings its own last play, 5, which wins over the old 100.
    EXPECT_EQ(lib.roms[0].id, "z");
    EXPECT_EQ(lib.roms[0].last_played, 5u);
    // Nothing matches: appended.
    upsert_entry(lib, game("n", "N", "/n.nes"));
    EXPECT_EQ(lib.roms.size(), 3u);
    EXPECT_EQ(lib.roms[2].id, "n");
}

TEST(LibraryOps, FilteredSortedOrder) {
    Library lib;
    // Played games come first, latest play leading: 900, then the two at 50 ordered by title. The
    // others follow by title without regard to case, or "apple" would land after "Beta".
    lib.roms = {
        game("0", "Zelda"),          game("1", "Legend, The", {}, 50),
        game("2", "Apple", {}, 50),  game("3", "An Apple"),
        game("4", "apple"),          game("5", "Metroid", {}, 900),
        game("6", "Beta (USA)"),     game("7", "Mega Quest - Part, The"),
    };
    lib.roms.update(6, [](RomEntry& e) { e.system = System::Snes; });
    // No game has the id "9"; such a favorite is simply not listed.
    lib.favorites = {"6", "0", "9"};
    EXPECT_EQ(ids(lib, filtered_sorted_indices(lib, {})),
              (std::vector<std::string>{"5", "2", "1", "3", "4", "6", "7", "0"}));
    // The search text is trimmed and case is ignored. Matches keep the usual order, so the played
    // "Apple" leads.
    EXPECT_EQ(ids(lib, filtered_sorted_indices(lib, {"  APPLE ", false, {}})),
              (std::vector<std::string>{"2", "3", "4"}));
    // No-break and ideographic spaces are white space too: they hide nothing.
    EXPECT_EQ(filtered_sorted_indices(lib, {"\u00a0\u3000", false, {}}).size(), lib.roms.size());
    EXPECT_EQ(ids(lib, filtered_sorted_indices(lib, {"\u00a0apple\u2003", false, {}})),
              (std::vector<std::string>{"2", "3", "4"}));
    // Found through the display title only.
    EXPECT_EQ(ids(lib, filtered_sorted_indices(lib, {"quest: the", false, {}})), (std::vector<std::string>{"7"}));
    EXPECT_EQ(ids(lib, filtered_sorted_indices(lib, {"", true, {}})), (std::vector<std::string>{"6", "0"}));
    EXPECT_EQ(ids(lib, filtered_sorted_indices(lib, {"", false, System::Snes})), (std::vector<std::string>{"6"}));
    // The filters are combined: of the favorites 6 and 0, only 0 is still a Nes game.
    EXPECT_TRUE(filtered_sorted_indices(lib, {"", true, System::Nes}).size() == 1);
    EXPECT_TRUE(compare_library_entries(lib.roms, 3, 4));
    EXPECT_FALSE(compare_library_entries(lib.roms, 4, 3));
    // An entry must not come before itself, as the standard sorting algorithms require of a
    // comparison.
    EXPECT_FALSE(compare_library_entries(lib.roms, 4, 4));
}

TEST(LibraryOps, MissingRelinkAndContentHash) {
    // Sizes matter here: the first two files hold 10 bytes each, the third 5.
    TempDir dir;
    write_file(dir / "here.nes", "same bytes");
    write_file(dir / "other.nes", "diff bytes");
    write_file(dir / "short.nes", "short");
    RomList games = {
        game("gone", "G", dir / "gone.nes", {}, "h-gone"),
        game("gone2", "G2", dir / "gone2.nes"),
        game("here", "H", dir / "here.nes"),
        game("other", "O", dir / "other.nes"),
        game("short", "S", dir / "short.nes"),
    };
    // The hash finds the entry although the id is unknown.
    EXPECT_EQ(find_missing_entry_id(games, "x", std::string("h-gone")), "gone");
    // gone2 has no stored hash to contradict the given one, so its id is enough.
    EXPECT_EQ(find_missing_entry_id(games, "gone2", std::string("h-new")), "gone2");
    EXPECT_EQ(find_missing_entry_id(games, "gone", std::nullopt), "gone");
    EXPECT_FALSE(find_missing_entry_id(games, "here", std::nullopt));
    // Here the id fits but the stored hash is "h-gone": differing hashes mean another game, and
    // the id does not override that.
    EXPECT_FALSE(find_missing_entry_id(games, "gone", std::string("h-new")));
    // A file that cannot be examined (here a link loop) is not missing.
    fs::create_symlink(dir / "loop.nes", dir / "loop.nes");
    const RomList looped = {game("loop", "L", dir / "loop.nes")};
    EXPECT_FALSE(find_missing_entry_id(looped, "loop", std::nullopt));

    // Relinking without a hash keeps the stored one; a given hash replaces it, as the next call
    // shows.
    relink_entry(games, "gone", dir / "here.nes", std::nullopt);
    EXPECT_EQ(games[0].path, dir / "here.nes");
    EXPECT_EQ(games[0].content_hash, "h-gone");
    relink_entry(games, "gone", dir / "here.nes", std::string("h2"));
    EXPECT_EQ(games[0].content_hash, "h2");

    const std::string wanted = fingerprint_game_files(dir / "here.nes", nullptr, nullptr, never).value();
    // No file here is 0 bytes long, so this hit comes from the hash already stored on the first
    // entry.
    EXPECT_TRUE(library_has_content_hash(games, "h2", 0, never));
    EXPECT_TRUE(library_has_content_hash(games, wanted, 10, never));
    // Every same-sized game got its fingerprint; the shorter one was not hashed.
    EXPECT_EQ(games[2].content_hash, wanted);
    EXPECT_TRUE(games[3].content_hash.has_value());
    EXPECT_FALSE(games[4].content_hash.has_value());
    // The size 5 would make short.nes a candidate, but the flag is already set: the search gives
    // up and leaves the entry without a hash.
    EXPECT_FALSE(library_has_content_hash(games, std::string(64, '0'), 5, std::atomic<bool>{true}));
    EXPECT_FALSE(games[4].content_hash.has_value());
}
