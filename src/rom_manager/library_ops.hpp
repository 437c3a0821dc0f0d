#pragma once
// Operations on the collection as a whole: adding or replacing games, re-linking moved
// files, duplicate content, favourites, and the order the library screen shows.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

struct LibraryFilter {
    std::string search_text;
    bool favorites_only = false;
    std::optional<System> system_filter;  // none shows every system
    bool operator==(const LibraryFilter&) const = default;
};

// Favourites, system, then the trimmed search text (ASCII case ignored) in the stored
// title or in its display title.
bool library_filter_matches(const LibraryFilter& filter, const std::vector<std::string>& favorites,
                            const RomEntry& game);

// Removes the id's first occurrence, or appends it.
void toggle_favorite(Library& library, std::string_view id);
// The first game whose file is missing and that matches the hash (or, without one, the id).
std::optional<std::string> find_missing_entry_id(const RomList& games, std::string_view id,
                                                 const std::optional<std::string>& content_hash);
void relink_entry(RomList& games, std::string_view id, const fs::path& path,
                  const std::optional<std::string>& content_hash);
// Replaces the first game with the same id, path or fingerprint, keeping its place and
// its last play and fingerprint when the new entry has none; else appends.
void upsert_entry(Library& library, RomEntry entry);

// Whether content with this fingerprint is already in the collection. Games without a
// fingerprint whose own file has exactly `size` bytes are fingerprinted (and keep it).
// May hash for a long time: call it off the UI thread with the import's cancel flag;
// once the flag is set no further game is hashed.
bool library_has_content_hash(RomList& games, std::string_view content_hash, uint64_t size,
                              const std::atomic<bool>& cancel);

// Indices of the games the filter lets through, in library-screen order.
std::vector<size_t> filtered_sorted_indices(const Library& library, const LibraryFilter& filter);
// Launched first, newest launch first, then title sort key, then index.
bool compare_library_entries(const std::vector<RomEntry>& games, size_t i, size_t j);

}  // namespace velmoria::rom_manager
