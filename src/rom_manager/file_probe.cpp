/*
 * Reads bounded slices of files and matches names on disk whose letter case may differ. The
 * lookups build on one another: find_name_ignoring_case searches a single folder, and both the
 * sibling search and the sheet-name resolver go through it. No state is kept between calls. A
 * lookup that fails gives an empty result or false, while read_file_prefix passes the I/O error
 * on.
 */
#include "rom_manager/file_probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "common/text.hpp"
#include "common/unique_fd.hpp"

namespace velmoria::rom_manager {

IoResult<std::string> read_file_prefix(const fs::path& path, size_t limit, uint64_t offset) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return make_err(last_io_error());
    // Size the buffer from the file, not the limit: limits can be tens of MiB.
    struct stat st {};
    size_t want = limit;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        const uint64_t left = static_cast<uint64_t>(st.st_size) > offset ? st.st_size - offset : 0;
        // The extra byte leaves room for the read that returns 0 at the end, so a file that keeps
        // its size needs no buffer growth: 100 bytes under a limit of 1000 gives a 101-byte
        // buffer. An offset at or past the end yields an empty string, not an error.
        want = static_cast<size_t>(std::min<uint64_t>(limit, left + 1));
    } else {
        want = std::min<size_t>(limit, 65536);
    }
    std::string bytes(want, '\0');
    size_t held = 0;
    while (held < limit) {
        // Growth is needed only when more bytes arrive than fstat led us to expect; the size
        // doubles but never passes the limit.
        if (held == bytes.size()) bytes.resize(std::min(limit, std::max<size_t>(bytes.size() * 2, 4096)));
        const ssize_t got = ::pread(fd.get(), bytes.data() + held, bytes.size() - held,
                                    static_cast<off_t>(offset + held));
        if (got < 0) {
            if (errno == EINTR) continue;
            return make_err(last_io_error());
        }
        if (got == 0) break;
        held += static_cast<size_t>(got);
    }
    bytes.resize(held);
    return bytes;
}

bool is_valid_utf8(std::string_view text) { return to_utf8_lossy(text) == text; }

std::optional<std::string> file_extension_bytes(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "..") return std::nullopt;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<std::string> lower_extension(const fs::path& path) {
    auto ext = file_extension_bytes(path);
    if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
    return ascii_lower(*ext);
}

bool is_regular_file_path(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

std::optional<fs::path> find_name_ignoring_case(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::path exact = folder / fs::path(std::string(name));
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // exact match.
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
    std::optional<std::string> best;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().native();
        // Directory order is arbitrary, so the smallest name in byte order wins and the answer
        // stays the same between runs: "GAME.bin" is chosen over "Game.bin".
        if (iequals_ascii(entry, name) && (!best || entry < *best)) best = entry;
    }
    if (!best) return std::nullopt;
    return folder / *best;
}

std::optional<fs::path> find_path_ignoring_case(const fs::path& path) {
    if (!path.has_filename()) return std::nullopt;
    return find_name_ignoring_case(path.parent_path(), path.filename().native());
}

std::optional<fs::path> find_sibling_file(const fs::path& path, std::string_view extension) {
    if (!path.has_filename()) return std::nullopt;
    fs::path sibling = path;
    sibling.replace_extension(fs::path(std::string(extension)));
    auto found = find_path_ignoring_case(sibling);
    if (found && is_regular_file_path(*found)) return found;
    return std::nullopt;
}

fs::path resolve_relative_name(const fs::path& folder, std::string_view name) {
    fs::path current = folder;
    bool found = true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty()) {
            std::optional<fs::path> next;
            if (found) next = find_name_ignoring_case(current, part);
            if (next) {
                current = *next;
            } else {
                // After one part is missing, the later parts are appended without looking at the
                // disk. Empty parts were skipped above, so a leading separator does not make the
                // result absolute.
                found = false;
                current /= fs::path(std::string(part));
            }
        }
        start = end + 1;
    }
    return current;
}

// Compares the paths as written, without resolving links or "..". Whole components must match, so
// "/a/bc" is not within "/a/b".
bool path_is_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing separator shows up as an empty last component.
        if (r->empty() && std::next(r) == root.end()) return true;
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace velmoria::rom_manager
