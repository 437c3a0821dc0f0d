#include "rom_manager/library_ops.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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
    return ::stat(p.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

std::optional<std::string> find_missing_entry_id(const std::vector<RomEntry>& games, std::string_view id,
                                                 const std::optional<std::string>& content_hash) {
    for (const RomEntry& g : games) {
        bool matches;
        if (content_hash && g.content_hash) matches = *g.content_hash == *content_hash;
        else matches = g.id == id;
        if (matches && file_missing(g.path)) return g.id;
    }
    return std::nullopt;
}

void relink_entry(std::vector<RomEntry>& games, std::string_view id, const fs::path& path,
                  const std::optional<std::string>& content_hash) {
    for (RomEntry& g : games) {
        if (g.id != id) continue;
        g.path = path;
        if (content_hash) g.content_hash = content_hash;
        return;
    }
}

void upsert_entry(Library& library, RomEntry entry) {
    for (RomEntry& g : library.roms) {
        const bool same = g.id == entry.id || same_path_components(g.path, entry.path) ||
                          (g.content_hash && entry.content_hash && *g.content_hash == *entry.content_hash);
        if (!same) continue;
        g.id = std::move(entry.id);
        g.title = std::move(entry.title);
        g.path = std::move(entry.path);
        g.system = entry.system;
        g.multi_disc = std::move(entry.multi_disc);
        if (entry.last_played) g.last_played = entry.last_played;
        if (entry.content_hash) g.content_hash = std::move(entry.content_hash);
        return;
    }
    library.roms.push_back(std::move(entry));
}

bool library_has_content_hash(std::vector<RomEntry>& games, std::string_view content_hash, uint64_t size,
                              const std::atomic<bool>& cancel) {
    for (const RomEntry& g : games)
        if (g.content_hash && *g.content_hash == content_hash) return true;
    bool found = false;
    for (RomEntry& g : games) {
        if (g.content_hash) continue;
        if (cancel.load(std::memory_order_relaxed)) break;
        std::error_code ec;
        if (!fs::is_regular_file(g.path, ec)) continue;
        const auto file_size = fs::file_size(g.path, ec);
        if (ec || file_size != size) continue;
        auto fp = fingerprint_game_files(g.path, nullptr, no_fingerprint_progress, cancel);
        if (!fp) {
            if (fp.error().is_cancelled()) break;
            logger("velmoria::rom_manager")
                ->debug("could not fingerprint library ROM {}: {}", path_text(g.path), fp.error().message);
            continue;
        }
        if (*fp == content_hash) found = true;
        g.content_hash = std::move(*fp);
    }
    return found;
}

namespace {

// The order of compare_library_entries, given the titles' sort keys.
bool entry_before(const RomEntry& a, const std::string& key_a, size_t i, const RomEntry& b,
                  const std::string& key_b, size_t j) {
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
    for (size_t i : out) keys[i] = title_sort_key(library.roms[i].title);
    std::stable_sort(out.begin(), out.end(), [&](size_t i, size_t j) {
        return entry_before(library.roms[i], keys[i], i, library.roms[j], keys[j], j);
    });
    return out;
}

}  // namespace velmoria::rom_manager
