/*
 * Lists the core libraries in a folder and tells the catalog's own builds from those the user
 * supplied. Each directory entry passes a name filter first; only a core the catalog knows is then
 * hashed and compared with its builds. Digests are kept in one process-wide cache, so an unchanged
 * file is not hashed again at the next listing.
 */
#include "cores/installed.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/sha256.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "cores/choice.hpp"

namespace velmoria::cores {

namespace {

struct CachedDigest {
    uint64_t size = 0;
    std::optional<fs::file_time_type> modified;
    std::string digest;
};

// CORE_HASH_CACHE: keyed by full path (std::filesystem compares paths component by component).
struct CoreHashCache {
    // Guards `entries`; it is held for lookups and inserts, not while a file is hashed.
    std::mutex mutex;
    std::map<fs::path, CachedDigest> entries;
};

CoreHashCache& core_hash_cache() {
    static CoreHashCache cache;
    return cache;
}

struct FileStamp {
    uint64_t size;
    std::optional<fs::file_time_type> modified;
};

std::optional<FileStamp> file_stamp(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    auto modified = fs::last_write_time(path, ec);
    // An unreadable time still gives a stamp. Two stamps without a time compare equal there, so
    // the size alone decides.
    return FileStamp{size, ec ? std::nullopt : std::optional(modified)};
}

// The stamp has to be taken before the hashing. If the file changes meanwhile, the digest is
// stored under the old stamp, and a later call with a new stamp hashes again.
std::optional<std::string> cached_library_digest(const fs::path& path, const FileStamp& stamp) {
    auto& cache = core_hash_cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(path);
        if (it != cache.entries.end() && it->second.size == stamp.size && it->second.modified == stamp.modified)
            return it->second.digest;
    }
    // Hashed without the lock: two threads may both hash one file; the later insert wins.
    auto digest = file_sha256_hex(path);
    // A failure is not cached, so the next call tries again.
    if (!digest) return std::nullopt;
    std::lock_guard lock(cache.mutex);
    cache.entries[path] = CachedDigest{stamp.size, stamp.modified, *digest};
    return *digest;
}

std::optional<InstalledCore> installed_core_of(const fs::directory_entry& entry, const CoreCatalog& catalog) {
    std::error_code ec;
    const fs::path path = entry.path();
    // Follows symbolic links, so a link to a library file counts as one.
    if (!fs::is_regular_file(path, ec) || ec) return std::nullopt;
    const std::string name = path.filename().native();
    // The last dot splits the name: "a.b_libretro.so" has the stem "a.b_libretro". A name such as
    // ".so" has no stem and is refused.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    const std::string stem = name.substr(0, dot);
    if (extension != LIBRARY_EXTENSION || to_utf8_lossy(name) != name) return std::nullopt;
    if (stem.find("libretro") == std::string::npos || stem[0] == '.') return std::nullopt;

    // Starts as user-supplied and stays so on each early return below: a core unknown to the
    // catalog, or one whose file cannot be examined or hashed, is not taken for a catalog build.
    InstalledCore core{stem, true};
    const CoreEntry* catalog_entry = find_catalog_core(stem, catalog);
    if (!catalog_entry) return core;
    auto stamp = file_stamp(path);
    if (!stamp) return core;
    auto digest = cached_library_digest(path, *stamp);
    if (!digest) return core;
    // One build with the same digest is enough to make this false.
    core.user_supplied = std::none_of(catalog_entry->builds.begin(), catalog_entry->builds.end(),
                                      [&](const Build& b) { return b.library_sha256 == *digest; });
    return core;
}

}  // namespace

std::optional<InstalledCore> next_installed_core(fs::directory_iterator& listing, const CoreCatalog& catalog) {
    std::error_code ec;
    while (listing != fs::directory_iterator()) {
        auto core = installed_core_of(*listing, catalog);
        // Moves on before returning, so the next call continues after this entry. An error ends
        // the listing, but a core already found is still returned.
        listing.increment(ec);
        if (ec) listing = fs::directory_iterator();
        if (core) return core;
    }
    return std::nullopt;
}

std::vector<InstalledCore> list_installed_cores(const fs::path& cores_dir, const CoreCatalog& catalog) {
    std::error_code ec;
    fs::directory_iterator listing(cores_dir, ec);
    std::vector<InstalledCore> out;
    if (ec) return out;
    while (auto core = next_installed_core(listing, catalog)) out.push_back(std::move(*core));
    // Directory order is unspecified; sorting gives the same list each time. Names compare by
    // byte, so capitals come before small letters.
    std::stable_sort(out.begin(), out.end(), [](const InstalledCore& a, const InstalledCore& b) { return a.name < b.name; });
    return out;
}

IoResult<std::string> file_sha256_hex(const fs::path& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return make_err(last_io_error());
    Sha256 digest;
    if (!digest.ok())
        return make_err(io_error(IoErrorKind::OutOfMemory, "could not start a SHA-256 digest"));
    // Reads in blocks, so a large library is not held in memory whole.
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) return make_err(last_io_error());  // EINTR included: a read failure is not retried
        if (n == 0) break;
        digest.update(buffer.data(), static_cast<size_t>(n));
    }
    return digest.final_hex();
}

}  // namespace velmoria::cores
