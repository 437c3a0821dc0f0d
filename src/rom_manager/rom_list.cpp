/*
 * Keeps a list of library entries together with indexes from id, path and content hash to
 * positions in the list. Each index holds its positions in ascending order, and entries without a
 * hash have a list of their own. Appending only indexes the new position, while erasing shifts
 * later entries and so rebuilds everything. Index keys are derived from an entry's present fields,
 * so an entry must be unindexed before they change and indexed again afterwards.
 */
#include <algorithm>

#include "rom_manager/library.hpp"

namespace velmoria::rom_manager {

// "/a//b/" and "/a/b" both give "/", "a" and "b", each followed by a NUL. The empty path gives an
// empty key, and "." or ".." is kept as written, not resolved.
std::string path_index_key(const fs::path& path) {
    // Each non-empty component followed by a NUL, which no component holds.
    // Split by hand: walking fs::path's components makes a path object of each.
    const std::string& text = path.native();
    std::string key;
    // Room for the two NULs that can exceed the text: the one after the root and the one after the
    // last component.
    key.reserve(text.size() + 2);
    size_t at = 0;
    if (!text.empty() && text.front() == '/') {
        at = text.find_first_not_of('/');
        // A path of separators alone is its own one component, as fs::path has it.
        key.append(at == std::string::npos ? std::string_view(text) : std::string_view("/"));
        key += '\0';
    }
    while (at < text.size()) {
        size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        key.append(text, at, end - at);
        key += '\0';
        at = text.find_first_not_of('/', end);
    }
    return key;
}

namespace {

// Appending is the quick case, as rebuild and push_back hand out rising positions. The position
// must not be in the list yet, since a second copy would be inserted too.
void insert_sorted(std::vector<size_t>& positions, size_t i) {
    if (positions.empty() || positions.back() < i) positions.push_back(i);
    else positions.insert(std::lower_bound(positions.begin(), positions.end(), i), i);
}

template <typename Map>
void remove_position(Map& map, const std::string& key, size_t i) {
    auto it = map.find(key);
    if (it == map.end()) return;
    auto& positions = it->second;
    auto at = std::lower_bound(positions.begin(), positions.end(), i);
    if (at != positions.end() && *at == i) positions.erase(at);
    // A key whose last position goes is dropped, so the map holds no empty lists.
    if (positions.empty()) map.erase(it);
}

}  // namespace

RomList::RomList(std::vector<RomEntry> entries) : entries_(std::move(entries)) { rebuild(); }

RomList::RomList(std::initializer_list<RomEntry> entries) : entries_(entries) { rebuild(); }

void RomList::push_back(RomEntry entry) {
    entries_.push_back(std::move(entry));
    index(entries_.size() - 1);
}

void RomList::clear() {
    entries_.clear();
    rebuild();
}

void RomList::erase(const_iterator at) {
    entries_.erase(at);
    rebuild();
}

void RomList::index(size_t i) {
    const RomEntry& e = entries_[i];
    insert_sorted(by_id_[e.id], i);
    insert_sorted(by_path_[path_index_key(e.path)], i);
    if (e.content_hash) insert_sorted(by_hash_[*e.content_hash], i);
    else insert_sorted(unhashed_, i);
}

// Must run while the entry still has the values it was indexed under; with a changed id, path or
// hash the old position would not be found and would stay behind.
void RomList::unindex(size_t i) {
    const RomEntry& e = entries_[i];
    remove_position(by_id_, e.id, i);
    remove_position(by_path_, path_index_key(e.path), i);
    if (e.content_hash) {
        remove_position(by_hash_, *e.content_hash, i);
    } else {
        auto at = std::lower_bound(unhashed_.begin(), unhashed_.end(), i);
        if (at != unhashed_.end() && *at == i) unhashed_.erase(at);
    }
}

void RomList::rebuild() {
    by_id_.clear();
    by_path_.clear();
    by_hash_.clear();
    unhashed_.clear();
    by_id_.reserve(entries_.size());
    by_path_.reserve(entries_.size());
    by_hash_.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) index(i);
}

// The span points into the index and holds only until the list is next changed; an unknown key
// gives an empty one.
std::span<const size_t> RomList::lookup(const Map& map, std::string_view key) {
    auto it = map.find(key);
    if (it == map.end()) return {};
    return it->second;
}

std::span<const size_t> RomList::with_id(std::string_view id) const { return lookup(by_id_, id); }

std::span<const size_t> RomList::with_path(const fs::path& path) const {
    return lookup(by_path_, path_index_key(path));
}

std::span<const size_t> RomList::with_content_hash(std::string_view hash) const { return lookup(by_hash_, hash); }

std::optional<size_t> RomList::first_with_id(std::string_view id) const {
    const auto positions = with_id(id);
    if (positions.empty()) return std::nullopt;
    // Positions are sorted, so the front is the earliest entry with this id.
    return positions.front();
}

}  // namespace velmoria::rom_manager
