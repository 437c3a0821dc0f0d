/*
 * Checks the lookups a RomList keeps by id, content hash and path against plain walks over its
 * games, after a series of changes to a library. Keys are collected as the test runs, and after a
 * step the list is asked about all collected so far, so stale answers show up as well as lost
 * ones. The long test carries one library from step to step, so its indices and hashes rest on the
 * steps before, and moving a step changes what later ones must expect. A smaller test pins the
 * form of the key made from a path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "paths.hpp"
#include "rom_manager/library_ops.hpp"
#include "rom_manager/library.hpp"
#include "rom_manager/storage.hpp"
#include "support/temp_dir.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using velmoria::test_support::TempDir;
using velmoria::test_support::write_file;

namespace {

RomEntry game(std::string id, fs::path path, std::optional<std::string> hash = {}) {
    RomEntry e;
    e.id = std::move(id);
    // The parameter was moved from one line above, so the title has to copy the member.
    e.title = e.id;
    e.path = std::move(path);
    e.system = System::Nes;
    e.content_hash = std::move(hash);
    return e;
}

std::vector<size_t> as_vector(std::span<const size_t> s) { return {s.begin(), s.end()}; }

// Every key ever used in the test, so that keys a change took away are probed too.
struct Probes {
    std::set<std::string> ids, hashes;
    std::vector<fs::path> paths;
    void note(const RomList& games) {
        for (const RomEntry& g : games) {
            ids.insert(g.id);
            if (g.content_hash) hashes.insert(*g.content_hash);
            paths.push_back(g.path);
        }
    }
};

// The maps answer exactly what a walk over the games answers.
void expect_index_matches(const RomList& games, Probes& probes, const std::string& step) {
    SCOPED_TRACE(step);
    probes.note(games);
    for (const std::string& id : probes.ids) {
        std::vector<size_t> walk;
        for (size_t i = 0; i < games.size(); ++i)
            if (games[i].id == id) walk.push_back(i);
        // The vectors compare in order, so a lookup must give its indices ascending, not just the
        // right set.
        EXPECT_EQ(as_vector(games.with_id(id)), walk) << "id " << id;
        EXPECT_EQ(games.first_with_id(id), walk.empty() ? std::nullopt : std::optional<size_t>(walk.front()));
    }
    for (const std::string& hash : probes.hashes) {
        // An empty optional does not equal any string, so unhashed games stay out of this walk.
        std::vector<size_t> walk;
        for (size_t i = 0; i < games.size(); ++i)
            if (games[i].content_hash == hash) walk.push_back(i);
        EXPECT_EQ(as_vector(games.with_content_hash(hash)), walk) << "hash " << hash;
    }
    for (const fs::path& path : probes.paths) {
        std::vector<size_t> walk;
        for (size_t i = 0; i < games.size(); ++i)
            if (same_path_components(games[i].path, path)) walk.push_back(i);
        EXPECT_EQ(as_vector(games.with_path(path)), walk) << "path " << path;
    }
    std::vector<size_t> unhashed;
    for (size_t i = 0; i < games.size(); ++i)
        if (!games[i].content_hash) unhashed.push_back(i);
    EXPECT_EQ(as_vector(games.without_content_hash()), unhashed);
}

const std::atomic<bool> never{false};

}  // namespace

TEST(RomList, PathKeysCompareComponentByComponent) {
    EXPECT_EQ(path_index_key("/x//a.nes/"), path_index_key("/x/a.nes"));
    EXPECT_NE(path_index_key("/x/a.nes"), path_index_key("x/a.nes"));
    // Without an end mark after each component both would join to the same text, "/xab".
    EXPECT_NE(path_index_key("/xa/b"), path_index_key("/x/ab"));
    EXPECT_NE(path_index_key("/x/a.nes"), path_index_key("/x/A.nes"));
    // The key is the path's own components, each ended by a NUL.
    for (const char* text : {"", "/", "//", "///", "a", "/a", "//a//b/", "a/b/c", "///x/./y/../z", "/data/roms/ab/Game (USA).nes"}) {
        // "/x/a.nes" gives "/", "x" and "a.nes", each followed by a NUL. A trailing slash makes an
        // empty last part, which is skipped.
        std::string components;
        for (const fs::path& part : fs::path(text))
            if (!part.empty()) components += part.native() + '\0';
        EXPECT_EQ(path_index_key(text), components) << text;
    }
}

// Each way the games change keeps every lookup equal to a walk over the games.
TEST(RomList, EveryChangeKeepsTheLookupsCurrent) {
    TempDir dir;
    Probes probes;
    Library lib;
    // Two games share the id "a" on purpose: with_id must give 0 and 2, first_with_id 0.
    lib.roms = {game("a", dir / "a.nes", "h1"), game("b", dir / "b.nes"), game("a", dir / "a2.nes", "h2")};
    expect_index_matches(lib.roms, probes, "built from a list");

    // Shares "h1" with the first game, so that hash now leads to indices 0 and 3.
    lib.roms.push_back(game("c", dir / "c.nes", "h1"));
    expect_index_matches(lib.roms, probes, "push_back");

    lib.roms.update(1, [&](RomEntry& e) {
        e.id = "b2";
        e.path = dir / "sub" / "b.nes";
        e.content_hash = "h3";
    });
    expect_index_matches(lib.roms, probes, "update of id, path and hash");
    lib.roms.update(1, [](RomEntry& e) { e.content_hash.reset(); });
    expect_index_matches(lib.roms, probes, "update dropping the hash");

    upsert_entry(lib, game("new", dir / "new.nes", "h4"));
    expect_index_matches(lib.roms, probes, "upsert appending");
    // The trailing slash does not hide the match: the components equal those of "c.nes" at index
    // 3, so that game is replaced though the id differs.
    upsert_entry(lib, game("moved", dir / "c.nes/"));
    EXPECT_EQ(lib.roms[3].id, "moved");
    expect_index_matches(lib.roms, probes, "upsert replacing by path");
    // Id and path are new here; only "h2", held by index 2, ties this entry to a game.
    upsert_entry(lib, game("other", dir / "elsewhere.nes", "h2"));
    EXPECT_EQ(lib.roms[2].id, "other");
    expect_index_matches(lib.roms, probes, "upsert replacing by hash");

    relink_entry(lib.roms, "b2", dir / "relinked.nes", std::string("h5"));
    expect_index_matches(lib.roms, probes, "relink");

    // Fingerprints stored by the duplicate check are indexed too.
    write_file(dir / "plain.nes", "1234");
    lib.roms.push_back(game("plain", dir / "plain.nes"));
    const std::string plain_hash = fingerprint_game_files(dir / "plain.nes", nullptr, nullptr, never).value();
    EXPECT_TRUE(library_has_content_hash(lib.roms, plain_hash, 4, never));
    // The game was added without a hash, so finding it by one shows that the check wrote the
    // fingerprint back through the index.
    EXPECT_EQ(as_vector(lib.roms.with_content_hash(plain_hash)), std::vector<size_t>{lib.roms.size() - 1});
    expect_index_matches(lib.roms, probes, "fingerprint stored");

    lib.roms.erase(lib.roms.begin() + 1);
    expect_index_matches(lib.roms, probes, "erase moves later games up");

    const Library copy = lib;
    // The added game has no hash, so maps shared with the copy would show its index in the copy's
    // unhashed list.
    lib.roms.push_back(game("only-in-original", dir / "o.nes"));
    expect_index_matches(copy.roms, probes, "copy keeps its own maps");
    expect_index_matches(lib.roms, probes, "original after the copy changed");

    ASSERT_TRUE(save_library(lib, dir.path()));
    const Library loaded = load_library(dir.path()).value();
    EXPECT_EQ(loaded.roms.size(), lib.roms.size());
    expect_index_matches(loaded.roms, probes, "loaded from library.json");

    lib.roms.clear();
    expect_index_matches(lib.roms, probes, "clear");
}
