/*
 * Filters, orders and edits the game collection without keeping state of its own: it works on the
 * Library or RomList passed in. Edits to games go through RomList's push_back and update, so the
 * id, path and fingerprint lookups used here keep describing the list. Lookups yield positions in
 * ascending library order, which the "first game" rules below depend on. Re-linking takes two
 * steps: find_missing_entry_id names a game whose file is gone, then relink_entry gives that id
 * its new path. The list for display is built by filtering first and then sorting indices, leaving
 * the games where they are.
 */
#include "rom_manager/library_ops.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "common/log.hpp"
#include "common/text.hpp"
#include "paths.hpp"
#include "rom_manager/storage.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::rom_manager {

bool library_filter_matches(const LibraryFilter& filter, const std::vector<std::string>& favorites,
                            const RomEntry& game) {
    if (filter.favorites_only && std::find(favorites.begin(), favorites.end(), game.id) == favorites.end())
        return false;
    if (filter.system_filter && *filter.system_filter != game.system) return false;
    // Text made only of whitespace trims to nothing and so matches like an empty search.
    // Lower-casing covers ASCII alone, so accented letters must match in case.
    const std::string_view query = trim_unicode_ws(filter.search_text);
    if (query.empty()) return true;
    const std::string needle = ascii_lower(query);
    if (ascii_lower(game.title).find(needle) != std::string::npos) return true;
    return ascii_lower(display_title(game.title)).find(needle) != std::string::npos;
}

void toggle_favorite(Library& library, std::string_view id) {
    auto& f = library.favorites;
    auto it = std::find(f.begin(), f.end(), id);
    if (it != f.end()) f.erase(it);
    else f.emplace_back(id);
}

namespace {

// Only a file that is not there is missing: one that cannot be examined right now
// (permissions, a link loop) is not re-linked elsewhere.
bool file_missing(const fs::path& p) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing too. ENOTDIR means that
    // a parent in the path is no longer a folder.
    return ::stat(p.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

std::optional<std::string> find_missing_entry_id(const RomList& games, std::string_view id,
                                                 const std::optional<std::string>& content_hash) {
    // A game with a fingerprint matches on it, one without on its id: only games with the
    // id or the fingerprint can match, taken in library order.
    const std::span<const size_t> by_id = games.with_id(id);
    const std::span<const size_t> by_hash =
        content_hash ? games.with_content_hash(*content_hash) : std::span<const size_t>{};
    std::vector<size_t> candidates;
    // set_union needs both inputs sorted, which ascending positions are, and yields a position
    // found in both just once: ids at {1, 4} and hashes at {4, 6} give {1, 4, 6}.
    std::set_union(by_id.begin(), by_id.end(), by_hash.begin(), by_hash.end(), std::back_inserter(candidates));
    for (size_t i : candidates) {
        const RomEntry& g = games[i];
        // When both sides have a fingerprint it alone decides, so a game with the same id but
        // other content is passed over. If either side lacks one, the id decides.
        const bool matches = content_hash && g.content_hash ? *g.content_hash == *content_hash : g.id == id;
        if (matches && file_missing(g.path)) return g.id;
    }
    return std::nullopt;
}

void relink_entry(RomList& games, std::string_view id, const fs::path& path,
                  const std::optional<std::string>& content_hash) {
    const auto at = games.first_with_id(id);
    if (!at) return;
    // Path and fingerprint are index keys, so they are changed inside update, which re-indexes the
    // game afterwards. Without a new fingerprint the old one stays.
    games.update(*at, [&](RomEntry& g) {
        g.path = path;
        if (content_hash) g.content_hash = content_hash;
    });
}

namespace {

std::optional<size_t> upsert_target(const RomList& games, const RomEntry& entry) {
    // The first game, in library order, with the same id, path or fingerprint.
    std::optional<size_t> first;
    auto consider = [&](std::span<const size_t> positions) {
        // Positions ascend, so the front is the earliest match of its kind. An id match at 5 and a
        // path match at 2 give 2: the place in the list decides, not the kind of match.
        if (!positions.empty() && (!first || positions.front() < *first)) first = positions.front();
    };
    consider(games.with_id(entry.id));
    consider(games.with_path(entry.path));
    if (entry.content_hash) consider(games.with_content_hash(*entry.content_hash));
    return first;
}

}  // namespace

void upsert_entry(Library& library, RomEntry entry) {
    const auto at = upsert_target(library.roms, entry);
    if (!at) {
        library.roms.push_back(std::move(entry));
        return;
    }
    library.roms.update(*at, [&](RomEntry& g) {
        g.id = std::move(entry.id);
        g.title = std::move(entry.title);
        g.path = std::move(entry.path);
        g.system = entry.system;
        // Unlike the last play and the fingerprint, disc information is replaced even when the new
        // entry has none.
        g.multi_disc = std::move(entry.multi_disc);
        if (entry.last_played) g.last_played = entry.last_played;
        if (entry.content_hash) g.content_hash = std::move(entry.content_hash);
    });
}

bool library_has_content_hash(RomList& games, std::string_view content_hash, uint64_t size,
                              const std::atomic<bool>& cancel) {
    if (!games.with_content_hash(content_hash).empty()) return true;
    bool found = false;
    // Fingerprinting a game takes it off the list of games without one: walk a copy.
    const std::vector<size_t> unhashed(games.without_content_hash().begin(), games.without_content_hash().end());
    for (size_t i : unhashed) {
        if (cancel.load(std::memory_order_relaxed)) break;
        const fs::path& path = games[i].path;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;
        const auto file_size = fs::file_size(path, ec);
        // Equal content has equal size, so this cheap test spares hashing files that could not
        // match.
        if (ec || file_size != size) continue;
        auto fp = fingerprint_game_files(path, nullptr, no_fingerprint_progress, cancel);
        if (!fp) {
            // Cancelling ends the walk with the answer so far, so false may then mean "not found
            // yet". After another error the game stays without a fingerprint and is tried again on
            // a later call.
            if (fp.error().is_cancelled()) break;
            logger("velmoria::rom_manager")
                ->debug("could not fingerprint library ROM {}: {}", path_text(path), fp.error().message);
            continue;
        }
        // The comparison must come before the next line moves the fingerprint away. A match does
        // not end the loop: the remaining games of this size get their fingerprints too.
        if (*fp == content_hash) found = true;
        games.update(i, [&](RomEntry& g) { g.content_hash = std::move(*fp); });
    }
    return found;
}

namespace {

// The order of compare_library_entries, given the titles' sort keys.
bool entry_before(const RomEntry& a, const std::string& key_a, size_t i, const RomEntry& b,
                  const std::string& key_b, size_t j) {
    // Launched games come before those never launched; among launched ones a time of 200 comes
    // before 100. The index as last resort means that two different games never tie.
    if (a.last_played.has_value() != b.last_played.has_value()) return a.last_played.has_value();
    if (a.last_played && *a.last_played != *b.last_played) return *a.last_played > *b.last_played;
    if (key_a != key_b) return key_a < key_b;  // std::string compares bytes as unsigned
    return i < j;
}

}  // namespace

bool compare_library_entries(const std::vector<RomEntry>& games, size_t i, size_t j) {
    return entry_before(games[i], title_sort_key(games[i].title), i, games[j], title_sort_key(games[j].title), j);
}

std::vector<size_t> filtered_sorted_indices(const Library& library, const LibraryFilter& filter) {
    std::vector<size_t> out;
    for (size_t i = 0; i < library.roms.size(); ++i)
        if (library_filter_matches(filter, library.favorites, library.roms[i])) out.push_back(i);
    // The sort keys are computed once per game rather than per comparison; the order is the same.
    std::vector<std::string> keys(library.roms.size());
    // Keys sit at the game's library position, not its place in the result, so the comparison can
    // use i and j directly. Games filtered out keep an empty key that is never read.
    for (size_t i : out) keys[i] = title_sort_key(library.roms[i].title);
    std::stable_sort(out.begin(), out.end(), [&](size_t i, size_t j) {
        return entry_before(library.roms[i], keys[i], i, library.roms[j], keys[j], j);
    });
    return out;
}

}  // namespace velmoria::rom_manager
