#pragma once
// The library records: the games (RomEntry, RomList), the Library and library.json.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/io_error.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

struct MultiDiscInfo {
    std::optional<uint32_t> total;  // discs in the set, when known
    std::vector<uint32_t> present;  // ascending, no repeats
    bool operator==(const MultiDiscInfo&) const = default;
};

struct RomEntry {
    std::string id;  // [A-Za-z0-9_-]+
    std::string title;
    fs::path path;  // always the full path in memory
    System system = System::Unknown;
    std::optional<uint64_t> last_played;  // Unix seconds
    std::optional<MultiDiscInfo> multi_disc;
    std::optional<std::string> content_hash;  // 64 lower-case hex digits
    bool operator==(const RomEntry&) const = default;
};

// The key under which a path is indexed: equal for two paths exactly when they are equal
// component by component (separators and a trailing separator do not matter).
std::string path_index_key(const fs::path& path);

// The library's games in library order, with maps from id, stored path and fingerprint to
// their positions. Every change goes through this type, so the maps always describe the
// list: the import and the launch find games without walking the whole collection.
class RomList {
public:
    using const_iterator = std::vector<RomEntry>::const_iterator;

    RomList() = default;
    explicit RomList(std::vector<RomEntry> entries);
    RomList(std::initializer_list<RomEntry> entries);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const RomEntry& operator[](size_t i) const { return entries_[i]; }
    const RomEntry& at(size_t i) const { return entries_.at(i); }
    const RomEntry& front() const { return entries_.front(); }
    const RomEntry& back() const { return entries_.back(); }
    const RomEntry* data() const { return entries_.data(); }
    const std::vector<RomEntry>& entries() const { return entries_; }
    operator const std::vector<RomEntry>&() const { return entries_; }  // NOLINT
    operator std::span<const RomEntry>() const { return entries_; }     // NOLINT

    void push_back(RomEntry entry);
    void reserve(size_t n) { entries_.reserve(n); }
    void clear();
    // Removes one game; later games move up one place.
    void erase(const_iterator at);
    // Changes game i in place through `change(RomEntry&)` and re-indexes it.
    template <typename F>
    void update(size_t i, F&& change) {
        unindex(i);
        struct Reindex {
            RomList& list;
            size_t i;
            ~Reindex() { list.index(i); }
        } reindex{*this, i};
        std::forward<F>(change)(entries_[i]);
    }

    // Positions in ascending (library) order; empty when none.
    std::span<const size_t> with_id(std::string_view id) const;
    std::span<const size_t> with_path(const fs::path& path) const;
    std::span<const size_t> with_content_hash(std::string_view hash) const;
    // The games that have no fingerprint yet.
    std::span<const size_t> without_content_hash() const { return unhashed_; }
    // The first game with the id, in library order.
    std::optional<size_t> first_with_id(std::string_view id) const;

    // The games alone: the maps follow from them.
    bool operator==(const RomList& other) const { return entries_ == other.entries_; }

private:
    using Positions = std::vector<size_t>;
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, Positions, KeyHash, std::equal_to<>>;

    void index(size_t i);
    void unindex(size_t i);
    void rebuild();
    static std::span<const size_t> lookup(const Map& map, std::string_view key);

    std::vector<RomEntry> entries_;
    Map by_id_;
    Map by_path_;
    Map by_hash_;
    Positions unhashed_;
};

struct Library {
    RomList roms;
    std::vector<fs::path> bios_files;
    std::vector<std::string> favorites;
    bool operator==(const Library&) const = default;
};

inline constexpr std::string_view LIBRARY_FILE = "library.json";

// Whether a game id is non-empty ASCII letters, digits, "-" and "_".
bool is_valid_game_id(std::string_view id);

// The text of library.json for the library (paths in their stored forms).
IoResult<std::string> library_json_text(const Library& library, const fs::path& data_dir);
// Writes "library.json" in the data folder through write_atomic.
IoStatus save_library(const Library& library, const fs::path& data_dir);
// Parses library.json bytes; paths come back resolved against the data folder.
IoResult<Library> parse_library(std::string_view bytes, const fs::path& data_dir);
// Reads "library.json" in the data folder; a missing file is kind NotFound.
IoResult<Library> load_library(const fs::path& data_dir);

// Whether this process may write what an import writes: the data folder (or, while it is
// missing, the folder it would be made in), its "roms" and "imports" folders and
// library.json, by their permissions for the effective user and by the mount.
bool collection_writable(const fs::path& data_dir);

// The stored form of a path: "roms/abc/game.nes" below the data folder, else the full path.
fs::path to_library_relative_path(const fs::path& data_dir, const fs::path& path);
// The full path of a stored value; absolute values of a moved data folder are re-rooted at
// their "roms", "bios" or "imports" part when that file exists here.
fs::path resolve_stored_path(const fs::path& data_dir, const fs::path& stored);

}  // namespace velmoria::rom_manager
