#pragma once
// The library screen's list kept between frames: the filtered, sorted positions are
// rebuilt only when the library or the filter changes, so a frame that changes neither
// costs nothing proportional to the collection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rom_manager/library_ops.hpp"
#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

// Systems with at least one game, in table order; never Unknown.
std::vector<System> present_systems(const Library& library);

class LibraryView {
public:
    // The games the filter lets through in library-screen order, as filtered_sorted_indices.
    // `generation` changes whenever the library's games, titles, systems, launches or
    // favourites change; a new size or storage of its lists also counts as a change.
    const std::vector<size_t>& indices(const Library& library, uint64_t generation, const LibraryFilter& filter);
    // For the library of the last `indices` call.
    const std::vector<System>& present_systems() const { return systems_; }
    // The first position in the last list holding the game with this id.
    std::optional<size_t> position_of(const Library& library, std::string_view id);
    // How many times the list was rebuilt.
    uint64_t recomputations() const { return recomputations_; }

private:
    struct LibraryKey {
        const Library* library = nullptr;
        uint64_t generation = 0;
        const RomEntry* roms = nullptr;
        size_t rom_count = 0;
        const std::string* favorites = nullptr;
        size_t favorite_count = 0;
        bool operator==(const LibraryKey&) const = default;
    };
    void rebuild_library(const Library& library);
    void build_search_text(const Library& library);
    bool matches_fixed(const Library& library, const LibraryFilter& filter, size_t game);
    void search_all(const Library& library, const LibraryFilter& filter, std::string_view needle);
    void search_within(const Library& library, const LibraryFilter& filter, std::string_view needle);

    std::optional<LibraryKey> key_;
    std::vector<size_t> order_;  // every game, in library-screen order
    std::vector<System> systems_;
    // Lower-cased titles (and display titles they do not contain), each ended by a NUL, in
    // `order_`; built on the first search.
    std::string search_text_;
    std::vector<size_t> search_starts_;  // per position in order_, and one past the end
    std::optional<std::unordered_set<std::string_view>> favorites_;

    std::optional<LibraryFilter> filter_;
    std::string needle_;
    std::vector<size_t> indices_;
    std::vector<size_t> hit_positions_;  // positions in order_ of indices_, when searching
    std::optional<std::pair<std::string, std::optional<size_t>>> found_;
    uint64_t recomputations_ = 0;
};

}  // namespace velmoria::rom_manager
