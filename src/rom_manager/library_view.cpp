/*
 * Caches the filtered, sorted game list so that repeated calls and typing in the search box avoid
 * redoing the work. A change of library rebuilds the full screen order once; filters then pick
 * from that order, so results need no new sort. Searches scan one joined text of all titles, and a
 * lengthened query looks only at the previous hits. position_of answers from the list left by the
 * last indices call, so indices must run first with the same library.
 */
#include "rom_manager/library_view.hpp"

#include <string.h>

#include <algorithm>
#include <array>

#include "common/text.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::rom_manager {

namespace {

// As library_filter_matches reads the search text.
std::string search_needle(const LibraryFilter& filter) { return ascii_lower(trim_unicode_ws(filter.search_text)); }

}  // namespace

std::vector<System> present_systems(const Library& library) {
    // One flag for each value a uint8_t can hold, so no cast system can index outside the array.
    // The result follows ALL_SYSTEMS, not the order of the games.
    std::array<bool, 256> seen{};
    for (const RomEntry& g : library.roms) seen[uint8_t(g.system)] = true;
    std::vector<System> out;
    for (System system : ALL_SYSTEMS)
        if (system_info(system) && seen[uint8_t(system)]) out.push_back(system);
    return out;
}

const std::vector<size_t>& LibraryView::indices(const Library& library, uint64_t generation,
                                                const LibraryFilter& filter) {
    // Addresses and sizes reveal only some changes. An edit in place, such as a new title, leaves
    // them equal, so the caller must pass a different generation for it to be noticed.
    const LibraryKey key{&library,          generation, library.roms.data(), library.roms.size(),
                         library.favorites.data(), library.favorites.size()};
    if (key_ == key && filter_ == filter) return indices_;
    ++recomputations_;
    // The remembered position refers to the list about to be replaced.
    found_.reset();
    if (key_ != key) {
        rebuild_library(library);
        key_ = key;
        // Dropping the old filter also rules out narrowing below, since the stored hit positions
        // belong to the previous order.
        filter_.reset();
    }
    // After "ma", the query "mar" can narrow: a text without "ma" cannot contain "mar". Going back
    // to "ma" needs a full search.
    std::string needle = search_needle(filter);
    // A longer query with the same other filters keeps a subset of the games it kept.
    const bool narrowing = filter_ && !needle_.empty() && filter_->favorites_only == filter.favorites_only &&
                           filter_->system_filter == filter.system_filter &&
                           needle.find(needle_) != std::string::npos;
    if (needle.find('\0') != std::string::npos) {
        // Could span two of the search texts: the plain test, game by game.
        indices_.clear();
        for (size_t game : order_)
            if (library_filter_matches(filter, library.favorites, library.roms[game])) indices_.push_back(game);
        needle.clear();  // nothing to narrow from
    } else if (needle.empty()) {
        indices_.clear();
        hit_positions_.clear();
        for (size_t game : order_)
            if (matches_fixed(library, filter, game)) indices_.push_back(game);
    } else {
        // Built on the first real search after a library change. The closing offset leaves the
        // starts non-empty even for no games, so the text is not built twice.
        if (search_starts_.empty()) build_search_text(library);
        if (narrowing) search_within(library, filter, needle);
        else search_all(library, filter, needle);
    }
    // Stored only now because the narrowing test compares with the previous filter and needle.
    filter_ = filter;
    needle_ = std::move(needle);
    return indices_;
}

std::optional<size_t> LibraryView::position_of(const Library& library, std::string_view id) {
    if (found_ && found_->first == id) return found_->second;
    std::optional<size_t> at;
    for (size_t i = 0; i < indices_.size(); ++i)
        if (library.roms[indices_[i]].id == id) {
            at = i;
            break;
        }
    // A failed lookup is remembered as well, so asking again for an absent id does not repeat the
    // scan.
    found_.emplace(std::string(id), at);
    return at;
}

void LibraryView::rebuild_library(const Library& library) {
    order_ = filtered_sorted_indices(library, LibraryFilter{});
    systems_ = rom_manager::present_systems(library);
    search_text_.clear();
    search_starts_.clear();
    favorites_.reset();
}

void LibraryView::build_search_text(const Library& library) {
    search_starts_.reserve(order_.size() + 1);
    for (size_t game : order_) {
        search_starts_.push_back(search_text_.size());
        const std::string& title = library.roms[game].title;
        const std::string lower = ascii_lower(title);
        const std::string display = ascii_lower(display_title(title));
        search_text_ += lower;
        // A query never holds a NUL, so no match spans two texts.
        if (lower.find(display) == std::string::npos) {
            search_text_ += '\0';
            search_text_ += display;
        }
        search_text_ += '\0';
    }
    // The extra entry marks the end of the last game, so position + 1 is valid for every game.
    // Texts "abc" and "de" without separate display titles give starts 0, 4 and 7.
    search_starts_.push_back(search_text_.size());
}

bool LibraryView::matches_fixed(const Library& library, const LibraryFilter& filter, size_t game) {
    const RomEntry& g = library.roms[game];
    if (filter.system_filter && *filter.system_filter != g.system) return false;
    if (!filter.favorites_only) return true;
    // The set is made on first use and kept until the library key changes, replacing a walk
    // through the favourites for each game.
    if (!favorites_) favorites_.emplace(library.favorites.begin(), library.favorites.end());
    return favorites_->contains(g.id);
}

void LibraryView::search_all(const Library& library, const LibraryFilter& filter, std::string_view needle) {
    indices_.clear();
    hit_positions_.clear();
    const char* text = search_text_.data();
    const size_t end = search_text_.size();
    size_t at = 0, position = 0;
    while (at < end) {
        const void* hit = ::memmem(text + at, end - at, needle.data(), needle.size());
        if (!hit) break;
        const size_t offset = size_t(static_cast<const char*>(hit) - text);
        // Finds the game that owns the hit: with starts 0, 4, 7 and a hit at 5, upper_bound stops
        // at index 2, and one less is game 1. Starting from the current position is enough because
        // hits only move forward.
        position = size_t(std::upper_bound(search_starts_.begin() + position, search_starts_.end(), offset) -
                          search_starts_.begin()) - 1;
        if (matches_fixed(library, filter, order_[position])) {
            indices_.push_back(order_[position]);
            hit_positions_.push_back(position);
        }
        ++position;
        // Jumps to the next game's text, so a title with several hits is listed once. After the
        // last game this is the end of the text and the loop stops.
        at = search_starts_[position];
    }
}

void LibraryView::search_within(const Library& library, const LibraryFilter& filter, std::string_view needle) {
    std::vector<size_t> kept, kept_positions;
    for (size_t position : hit_positions_) {
        const size_t from = search_starts_[position], to = search_starts_[position + 1];
        if (!::memmem(search_text_.data() + from, to - from, needle.data(), needle.size())) continue;
        if (!matches_fixed(library, filter, order_[position])) continue;
        kept.push_back(order_[position]);
        kept_positions.push_back(position);
    }
    // Replaced only after the loop, which is still reading the old hit positions. These ascend, so
    // the kept games stay in screen order.
    indices_ = std::move(kept);
    hit_positions_ = std::move(kept_positions);
}

}  // namespace velmoria::rom_manager
