/*
 * Recognises ZIP, 7z and RAR archives and unpacks them through libarchive under limits on files,
 * bytes, ratio and free disk space. unpack_archive sums the sizes of the volumes, sets up an
 * ExtractionGuard and calls extract_archive, whose Extractor opens the volumes, adds up the
 * declared sizes of ZIP and 7z archives in a first pass, and then writes entry by entry. Entries
 * with an unusable name or type are skipped and noted, while a damaged archive or a passed limit
 * ends the run. The guard keeps its refusal text, by which unpack_archive tells a refusal from a
 * failure.
 */
#include "rom_manager/archives.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "rom_manager/zip_names.hpp"

namespace velmoria::rom_manager {

namespace {

constexpr size_t COPY_BUFFER_SIZE = 262144;
// Bytes between two progress reports within one file. A read brings at most 262144 bytes, so a
// report of this kind comes after two full reads at the earliest.
constexpr uint64_t REPORT_EVERY = 524288;
// Bytes written between two free-space queries, so that the file system is not asked for each
// block.
constexpr uint64_t FREE_SPACE_CHECK_EVERY = 67108864;
// Ends the search in find_rar_volumes however many matching files lie in the folder.
constexpr size_t MAX_RAR_VOLUMES = 4096;

// Clamps at the largest value instead of wrapping. Sizes come from archive headers, and a wrapped
// sum would look small and slip under a limit.
uint64_t add_sat(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Text counts as valid when the lossy conversion leaves it unchanged.
bool valid_utf8(std::string_view text) { return to_utf8_lossy(text) == text; }

auto log() { return logger("velmoria::rom_manager::archives"); }

}  // namespace

// ---- Extraction limits ----

std::optional<uint64_t> query_free_space(const fs::path& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, without those kept for root, and its unit
    // is f_frsize, not f_bsize.
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

ExtractionGuard::ExtractionGuard(const ExtractionLimits& limits_in, const fs::path& destination_in,
                                 uint64_t archive_size_in, FreeSpaceQuery free_space_in)
    : destination(destination_in), limits(limits_in), archive_size(archive_size_in),
      free_space(std::move(free_space_in)) {}

// The text is stored as well as returned, because the Extractor wraps the returned error as a
// plain extraction failure. The stored copy is what later marks the outcome as refused.
IoStatus ExtractionGuard::refuse(std::string text) {
    refusal = text;
    return make_err(io_error(IoErrorKind::Other, std::move(text)));
}

// With a limit of 3 the fourth call is refused. The Extractor calls this for each header it reads,
// folders and skipped entries included, so an archive of nothing but refused entries is bounded
// too.
IoStatus ExtractionGuard::count_extracted_file() {
    entry_count = add_sat(entry_count, 1);
    if (entry_count > limits.max_files) return refuse("it holds more than " + std::to_string(limits.max_files) + " files");
    return ok_unit();
}

// Judges a total without recording it, so it serves for declared sums ahead of the work as well as
// for bytes really unpacked.
IoStatus ExtractionGuard::check_unpacked_size(uint64_t total) {
    if (total > limits.max_unpacked_bytes)
        return refuse("it unpacks to more than " + format_byte_size(limits.max_unpacked_bytes));
    // The ratio counts only above the threshold, so small files that pack very well pass. The
    // division is whole: with an archive of 1000 bytes and a ratio of 100, a total of 99999 passes
    // and 100000 is refused. An archive size of 0 counts as 1 to keep the division defined.
    if (total > limits.ratio_threshold && total / std::max<uint64_t>(archive_size, 1) >= limits.max_ratio)
        return refuse("it unpacks to more than " + std::to_string(limits.max_ratio) + " times its own size");
    return ok_unit();
}

IoStatus ExtractionGuard::check_free_space(uint64_t needed) {
    if (!free_space) return ok_unit();
    std::optional<uint64_t> free = free_space(destination);
    if (!free) return ok_unit();  // a failed query never refuses
    // The reserve must remain after the needed bytes are written: for 300 bytes needed and a
    // reserve of 200, 500 free bytes are enough and 499 are not.
    if (*free < add_sat(needed, limits.free_space_reserve))
        return refuse("there is not enough free disk space (" + format_byte_size(*free) + " left)");
    return ok_unit();
}

// Must be called before the block is written, so that bytes beyond the limit do not reach the
// disk. A block refused for its size is not added to the count.
IoStatus ExtractionGuard::record_unpacked_bytes(uint64_t n) {
    if (auto st = check_unpacked_size(add_sat(unpacked_bytes, n)); !st) return st;
    unpacked_bytes = add_sat(unpacked_bytes, n);
    if (unpacked_bytes >= next_free_space_check) {
        // Nothing is asked for beyond the reserve here; this notices a disk that fills up during
        // the run, whoever fills it.
        if (auto st = check_free_space(0); !st) return st;
        next_free_space_check = add_sat(unpacked_bytes, FREE_SPACE_CHECK_EVERY);
    }
    return ok_unit();
}

// The unit is chosen before rounding, so 1048575 bytes read as "1024 KB". Only the largest unit
// has decimals: 1610612736 bytes read as "1.50 GB".
std::string format_byte_size(uint64_t n) {
    const double v = static_cast<double>(n);
    char buf[64];
    if (n < 1024ULL)
        std::snprintf(buf, sizeof buf, "%.0f B", v);
    else if (n < 1048576ULL)
        std::snprintf(buf, sizeof buf, "%.0f KB", v / 1024.0);
    else if (n < 1073741824ULL)
        std::snprintf(buf, sizeof buf, "%.0f MB", v / 1048576.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f GB", v / 1073741824.0);
    return buf;
}

// ---- Archive kinds ----

std::string_view archive_kind_name(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Zip: return "zip";
        case ArchiveKind::SevenZip: return "7z";
        case ArchiveKind::Rar: return "rar";
    }
    // Reached only by a value outside the enumeration.
    return "zip";
}

std::string_view archive_progress_label(ArchiveKind kind) {
    switch (kind) {
        case ArchiveKind::Zip: return "Unpacking zip";
        case ArchiveKind::SevenZip: return "Unpacking 7z";
        case ArchiveKind::Rar: return "Unpacking rar";
    }
    return "Unpacking zip";
}

namespace {

// One read of up to n bytes from the start of the file; -1 when it cannot be opened or read.
ssize_t read_head(const fs::path& path, unsigned char* buf, size_t n) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return -1;
    ssize_t got;
    do {
        got = ::read(fd.get(), buf, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

// Goes by the leading bytes alone. A file that cannot be read or has fewer than four bytes gives
// none, just like unknown content.
std::optional<ArchiveKind> sniff_archive_magic(const fs::path& path) {
    unsigned char b[8] = {};
    ssize_t n = read_head(path, b, sizeof b);
    if (n <= 3) return std::nullopt;
    if (b[0] == 0x50 && b[1] == 0x4B && (b[2] == 0x03 || b[2] == 0x05 || b[2] == 0x07)) return ArchiveKind::Zip;
    static const unsigned char SEVEN[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
    if (n >= 6 && std::memcmp(b, SEVEN, 6) == 0) return ArchiveKind::SevenZip;
    static const unsigned char RAR[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    // Six bytes are compared, but a seventh must exist: is_rar_signature looks at its value before
    // extraction.
    if (n >= 7 && std::memcmp(b, RAR, 6) == 0) return ArchiveKind::Rar;
    return std::nullopt;
}

// Gives the extension in lower case when it is one of the three known ones. "a.b.ZIP" gives "zip",
// while ".zip" gives none, because a leading dot starts a hidden name and not an extension.
std::optional<std::string> archive_kind_from_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    if (!valid_utf8(ext)) return std::nullopt;
    ext = ascii_lower(ext);
    if (ext == "zip" || ext == "7z" || ext == "rar") return ext;
    return std::nullopt;
}

// Content wins over the name: a 7z archive called "a.zip" is still opened as 7z. The extension
// decides only when the leading bytes match no known kind.
std::optional<ArchiveKind> detect_archive_kind(const fs::path& path) {
    if (auto kind = sniff_archive_magic(path)) return kind;
    auto ext = archive_kind_from_extension(path);
    if (!ext) return std::nullopt;
    if (*ext == "zip") return ArchiveKind::Zip;
    if (*ext == "7z") return ArchiveKind::SevenZip;
    return ArchiveKind::Rar;
}

// ---- Errors ----

UnpackError UnpackError::unsupported_format(fs::path archive) {
    return UnpackError{UnpackErrorKind::UnsupportedFormat, std::move(archive), {}};
}
UnpackError UnpackError::extract(fs::path archive, std::string message) {
    return UnpackError{UnpackErrorKind::Extract, std::move(archive), std::move(message)};
}
UnpackError UnpackError::refused(fs::path archive, std::string reason) {
    return UnpackError{UnpackErrorKind::Refused, std::move(archive), std::move(reason)};
}
UnpackError UnpackError::cancelled() { return UnpackError{UnpackErrorKind::Cancelled, {}, {}}; }

UnpackError unpack_error_from_io(const fs::path& archive, const IoError& error) {
    return UnpackError::extract(archive, error.text());
}

UnpackError unpack_error_for_path(fs::path archive, const IoError& error) {
    return UnpackError::extract(std::move(archive), error.text());
}

std::string fmt_unpack_error(const UnpackError& error) {
    switch (error.kind) {
        case UnpackErrorKind::UnsupportedFormat: return "unsupported archive format: " + path_text(error.path);
        case UnpackErrorKind::Extract: return "failed to extract " + path_text(error.path) + ": " + error.message;
        case UnpackErrorKind::Refused: {
            // Only the file name is shown; a path without one, such as one ending in a slash, is
            // shown whole.
            fs::path name = error.path.filename();
            std::string shown = name.empty() ? path_text(error.path) : path_text(name);
            return shown + " was not unpacked: " + error.message;
        }
        case UnpackErrorKind::Cancelled: return "the import was cancelled";
    }
    return {};
}

// A total of 0 means the size is unknown, so 2048 bytes done are shown as "2 KB" alone, and none
// done shows just the name. `done` is capped because an entry may hold more bytes than its header
// declared.
std::string format_progress_detail(std::string_view name, uint64_t done, uint64_t total) {
    std::string out(name);
    if (total != 0) {
        out += " \u00b7 " + format_byte_size(std::min(done, total)) + " / " + format_byte_size(total);
    } else if (done != 0) {
        out += " \u00b7 " + format_byte_size(done);
    }
    return out;
}

// ---- Entry names ----

namespace {

// Counted in bytes, not characters; this is the usual limit for one path component on Linux file
// systems.
constexpr size_t NAME_MAX_BYTES = 255;
// Longer tails after the last "." are no extension worth keeping whole.
constexpr size_t MAX_KEPT_EXTENSION = 32;

// The stem and the extension (with its "."); a name whose only "." leads has none.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
    // The dot counts towards the length, so at most 31 bytes may follow it in an extension that is
    // kept.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > MAX_KEPT_EXTENSION) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The first bytes of `text`, at most `room`, ending on a character boundary.
std::string_view cut_on_character(std::string_view text, size_t room) {
    if (text.size() <= room) return text;
    // Moves back while the byte at the cut is a UTF-8 continuation byte. With a two-byte character
    // at offsets 4 and 5 and room for 5 bytes, the cut goes from 5 to 4, and the character is
    // dropped whole instead of split.
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string joined_name(std::string_view stem, std::string_view suffix, std::string_view ext) {
    // Only the stem gives way; suffix and extension stay whole. " (2)" and ".bin" take 8 bytes and
    // leave 247 for the stem. The inner minimum keeps the subtraction from wrapping when the two
    // alone exceed the limit.
    const size_t room = NAME_MAX_BYTES - std::min(NAME_MAX_BYTES, suffix.size() + ext.size());
    return std::string(cut_on_character(stem, room)) + std::string(suffix) + std::string(ext);
}

}  // namespace

std::string fit_file_name(std::string_view name) {
    if (name.size() <= NAME_MAX_BYTES) return std::string(name);
    const auto [stem, ext] = split_extension(name);
    return joined_name(stem, {}, ext);
}

// The number goes before the extension so that the file keeps its type: "game.bin" with 2 becomes
// "game (2).bin".
std::string numbered_file_name(std::string_view name, uint64_t n) {
    const auto [stem, ext] = split_extension(name);
    return joined_name(stem, " (" + std::to_string(n) + ")", ext);
}

// Turns an entry name into a clean relative path, or gives none when it is absolute, climbs out or
// names nothing. It works on text alone and does not look at the disk.
std::optional<fs::path> safe_entry_path(std::string_view name, bool allow_inner_dotdot) {
    // A zero byte would end the name early in system calls, so the name checked here and the one
    // used there would differ.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string norm(name);
    // Backslashes count as separators from here on, so a ".." between them is found as a component
    // too.
    std::replace(norm.begin(), norm.end(), '\\', '/');
    if (norm.front() == '/') return std::nullopt;
    // A drive letter ("C:x", "C:/x") or any other colon prefix of the first component.
    size_t first_end = norm.find('/');
    std::string_view first = std::string_view(norm).substr(0, first_end);
    if (first.size() >= 2 && first[1] == ':' &&
        ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= norm.size()) {
        size_t end = norm.find('/', pos);
        if (end == std::string::npos) end = norm.size();
        std::string part = norm.substr(pos, end - pos);
        pos = end + 1;
        // Empty components come from doubled or trailing slashes: "a//./b/" is read as "a" and
        // "b".
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Where inner ".." is allowed, "a/../b" becomes "b"; "../b" and "a/../../b" are
            // refused, because no earlier component is left to take away.
            if (!allow_inner_dotdot || parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    // Names such as "./" or "a/.." leave nothing. Callers rely on a returned path having at least
    // one component.
    if (parts.empty()) return std::nullopt;
    fs::path out;
    for (auto& p : parts) out /= p;
    return out;
}

// ---- RAR volumes ----

namespace {

// Reads a number stored seven bits per byte, lowest bits first, where a set high bit means another
// byte follows: 0x85 0x01 is 5 + 128 = 133. It returns false when the data end early or when ten
// bytes in a row all announce another.
bool read_vint(const unsigned char* p, size_t n, size_t& pos, uint64_t& out) {
    out = 0;
    for (int shift = 0; shift < 64 && pos < n; shift += 7) {
        unsigned char b = p[pos++];
        out |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// What the main header says about a set: whether this file belongs to one, and whether its files
// are named like "x.part2.rar" or like "x.r00".
struct RarMainInfo {
    bool volume = false;
    bool new_numbering = false;
};

std::optional<RarMainInfo> read_rar_main_header(const fs::path& path) {
    unsigned char b[64] = {};
    ssize_t n = read_head(path, b, sizeof b);
    static const unsigned char SIG4[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    static const unsigned char SIG5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    if (n >= 12 && std::memcmp(b, SIG4, 7) == 0) {
        // Any other block in this place is no main header; find_rar_volumes then takes the file as
        // a single archive.
        if (b[9] != 0x73) return std::nullopt;
        // The flags are stored low byte first: the bytes 0x11 0x00 give 0x0011, which sets both
        // the volume and the numbering bit.
        unsigned flags = b[10] | (b[11] << 8);
        return RarMainInfo{(flags & 0x0001) != 0, (flags & 0x0010) != 0};
    }
    if (n >= 12 && std::memcmp(b, SIG5, 8) == 0) {
        size_t pos = 12;  // after the header CRC
        uint64_t size = 0, type = 0, flags = 0, v = 0;
        if (!read_vint(b, n, pos, size) || !read_vint(b, n, pos, type) || type != 1) return std::nullopt;
        if (!read_vint(b, n, pos, flags)) return std::nullopt;
        // Two optional fields sit before the archive flags, each present only when its bit is set.
        // Their values are not needed, but they must be stepped over to reach the flags.
        if ((flags & 0x1) && !read_vint(b, n, pos, v)) return std::nullopt;
        if ((flags & 0x2) && !read_vint(b, n, pos, v)) return std::nullopt;
        uint64_t archive_flags = 0;
        if (!read_vint(b, n, pos, archive_flags)) return std::nullopt;
        // Volumes of this format are taken as named in the ".partN.rar" way without a flag being
        // read for it.
        return RarMainInfo{(archive_flags & 0x1) != 0, true};
    }
    return std::nullopt;
}

// Stricter than sniff_archive_magic, as the seventh byte must also have one of the two values that
// read_rar_main_header handles.
bool is_rar_signature(const fs::path& path) {
    unsigned char b[7] = {};
    static const unsigned char SIG[6] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
    return read_head(path, b, sizeof b) == 7 && std::memcmp(b, SIG, 6) == 0 && (b[6] == 0x00 || b[6] == 0x01);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Works out the following volume's name from this one; whether such a file exists is for the
// caller to check. None means the name does not fit the scheme or the scheme has run out.
std::optional<fs::path> next_rar_volume_name(const fs::path& volume, bool new_numbering) {
    const std::string name = volume.filename().string();
    const std::string lower = ascii_lower(name);
    if (new_numbering) {
        if (!ends_with_ascii_ci(name, ".rar")) return std::nullopt;
        size_t end = name.size() - 4;  // digits end here
        size_t start = end;
        while (start > 0 && is_digit(name[start - 1])) --start;
        // There must be at least one digit, with ".part" right before it. The check for 5 comes
        // before the subtraction, which would wrap on a shorter name.
        if (start == end || start < 5 || lower.compare(start - 5, 5, ".part") != 0) return std::nullopt;
        // Nines turn to zero from the right, and when all were nines a 1 goes in front: "99"
        // becomes "00" and then "100".
        std::string digits = name.substr(start, end - start);
        // Increment keeping the width ("part09" -> "part10", "part9" -> "part10").
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
        return volume.parent_path() / (name.substr(0, start) + digits + name.substr(end));
    }
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return std::nullopt;
    std::string ext = lower.substr(dot + 1);
    // The case follows the first letter of the extension, so that "GAME.RAR" leads to "GAME.R00"
    // on a file system that tells cases apart.
    const bool upper = name[dot + 1] >= 'A' && name[dot + 1] <= 'Z';
    std::string next;
    if (ext == "rar") {
        next = "r00";
    } else if (ext[0] >= 'r' && ext[0] <= 'z' && is_digit(ext[1]) && is_digit(ext[2])) {
        int num = (ext[1] - '0') * 10 + (ext[2] - '0');
        char letter = ext[0];
        // The letter carries when the two digits run out: "r99" is followed by "s00", and after
        // "z99" there is no further name.
        if (num == 99) {
            if (letter == 'z') return std::nullopt;
            ++letter;
            num = 0;
        } else {
            ++num;
        }
        next = {letter, static_cast<char>('0' + num / 10), static_cast<char>('0' + num % 10)};
    } else {
        return std::nullopt;
    }
    if (upper) next[0] = static_cast<char>(next[0] - 'a' + 'A');
    return volume.parent_path() / (name.substr(0, dot + 1) + next);
}

// Follows the names on disk from `first` on, which is in the result even when it cannot be read.
// The list ends at the first name that is missing or not a regular file, so a volume behind a gap
// is not found.
std::vector<fs::path> find_rar_volumes(const fs::path& first) {
    std::vector<fs::path> volumes{first};
    auto info = read_rar_main_header(first);
    if (!info || !info->volume) return volumes;
    fs::path current = first;
    while (volumes.size() < MAX_RAR_VOLUMES) {
        auto next = next_rar_volume_name(current, info->new_numbering);
        struct stat st {};
        if (!next || ::stat(next->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) break;
        volumes.push_back(*next);
        current = *next;
    }
    return volumes;
}

// ---- Extraction ----

namespace {

// libarchive converts entry names through the thread's character set; under the C
// locale non-ASCII names come back empty, so the reader always runs under UTF-8.
class ScopedUtf8Locale {
public:
    ScopedUtf8Locale() {
        // Only the character type of this thread's locale changes, so number formats and other
        // threads are unaffected. When the locale cannot be made, the object does nothing.
        loc_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (loc_) old_ = ::uselocale(loc_);
    }
    ~ScopedUtf8Locale() {
        // The former locale goes back in before ours is freed, because a locale still in use must
        // not be freed.
        if (loc_) {
            ::uselocale(old_);
            ::freelocale(loc_);
        }
    }
    ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
    ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

private:
    locale_t loc_ = nullptr;
    locale_t old_ = nullptr;
};

struct ArchiveCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveCloser>;

std::string archive_text(struct archive* a) {
    // libarchive returns null when it has no text for the error; the result here is never empty.
    const char* s = archive_error_string(a);
    // Some of libarchive's texts end in a line feed; a notice is one line.
    const std::string_view text = s ? trim_ws(s) : std::string_view();
    return text.empty() ? std::string("unknown archive error") : std::string(text);
}

// Opens (creating when asked) each folder of `parts` below `root` without following links.
IoResult<UniqueFd> open_folder_chain(int root, const std::vector<std::string>& parts, size_t count) {
    // The walk starts on a duplicate, so that closing each folder on the way down does not close
    // the caller's root.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) return make_err(last_io_error());
    for (size_t i = 0; i < count; ++i) {
        const char* part = parts[i].c_str();
        // A name that exists already is fine, as an earlier entry may have made the folder. The
        // open below finds out whether it really is one.
        if (::mkdirat(current.get(), part, 0755) != 0 && errno != EEXIST) return make_err(last_io_error());
        // A plain file in this place fails with ENOTDIR, which the callers treat as a clash that
        // costs only the one entry.
        UniqueFd next(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return make_err(last_io_error());
        current = std::move(next);
    }
    return current;
}

// Each name cut to what a file name may hold.
std::vector<std::string> path_parts(const fs::path& rel) {
    std::vector<std::string> parts;
    // Cutting can make two long names equal; create_entry_file then gives the second a number.
    for (const auto& p : rel) parts.push_back(fit_file_name(p.native()));
    return parts;
}

std::string joined_parts(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// What a name that is taken already holds; none when it cannot be examined.
std::optional<bool> is_folder_at(int folder, const std::string& name) {
    struct stat st {};
    // Looks at a link itself and not at its target, so a link to a folder does not count as a
    // folder.
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
}

// Notes beyond these are only counted.
constexpr size_t MAX_ENTRY_NOTES = 20;

// RAR failures are told with the texts of the RAR library's result codes.
constexpr const char* RAR_OPEN_MISSING = "Could not open archive";
constexpr const char* RAR_NOT_RAR = "Not a RAR archive";
constexpr const char* RAR_ARCHIVE_HEADER = "Archive header damaged";
constexpr const char* RAR_FILE_HEADER = "File header damaged";
constexpr const char* RAR_CRC = "File CRC error";
constexpr const char* RAR_NEXT_VOLUME = "Could not open next volume";
constexpr const char* RAR_PASSWORD = "Password for encrypted archive not specified";
constexpr const char* RAR_UNKNOWN = "Unknown error";
constexpr const char* RAR_NO_MEMORY = "Not enough memory";

// The failures are told apart by words in libarchive's message. Leaving off the first letter of
// "ncrypt" makes no difference to a match, as case is ignored anyway.
bool contains_ci(std::string_view text, std::string_view what) {
    return ascii_lower(text).find(ascii_lower(what)) != std::string::npos;
}

// Serves one extraction: run() goes first, and hand_notes() comes last because it moves the notes
// out. It keeps references to the paths, the guard and the progress sink, all of which must
// outlive it.
class Extractor {
public:
    Extractor(ArchiveKind kind, const fs::path& archive, const fs::path& destination, ExtractionGuard& guard,
              const UnpackProgressSink& progress, const std::atomic<bool>* cancel)
        : kind_(kind), archive_(archive), destination_(destination), guard_(guard), progress_(progress),
          cancel_(cancel), label_(archive_progress_label(kind)) {}

    Status<UnpackError> run();

private:
    // A null flag means the run cannot be cancelled. Relaxed order is enough, since no other data
    // are handed over through the flag.
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    UnpackError fail(std::string message) const { return UnpackError::extract(archive_, std::move(message)); }
    UnpackError fail_io(const IoError& e) const { return unpack_error_from_io(archive_, e); }

    // A RAR failure text: the table's text, libarchive's own one logged.
    UnpackError rar_fail(const char* text, struct archive* a) const {
        // This compares pointers, not characters, so it holds only for callers that pass the named
        // constant itself.
        if (a && text == RAR_UNKNOWN) log()->debug("{}: {}", path_text(archive_), archive_text(a));
        return fail(text);
    }

    void report(const std::string& detail, std::optional<float> fraction) {
        if (progress_) progress_(label_, detail, fraction);
    }

    IoResult<ArchivePtr> open_reader(struct archive*& raw_error_holder);
    Status<UnpackError> declared_pass();
    Status<UnpackError> extract_entries();
    Status<UnpackError> extract_file(struct archive* a, struct archive_entry* entry, std::vector<std::string>& parts,
                                     const std::string& name, const std::string& display, uint64_t size,
                                     bool size_known, uint64_t index);
    float fraction(uint64_t index, uint64_t copied, uint64_t size, bool at_end) const;
    struct EntryName {
        std::string name;  // UTF-8, "/" or "\\" between components
        bool directory = false;
    };
    // The entry's name as text; none when it cannot be read.
    std::optional<EntryName> entry_name(struct archive_entry* entry) const;
    // Skips one entry while the run goes on. The reason is copied as the first refusal before it
    // is moved into the notes, and the entry is counted even when its note no longer fits.
    void refuse_entry(std::string reason) {
        if (!first_refusal_) first_refusal_ = reason;
        ++left_out_;
        note(std::move(reason));
    }
    void note(std::string text) {
        if (notes_.size() < MAX_ENTRY_NOTES)
            notes_.push_back(std::move(text));
        else
            ++notes_left_off_;
    }
    // An entry whose place a file or folder unpacked before it already takes.
    void leave_out_clash(const std::string& name) {
        // Counted as left out but not kept as a refusal, so a clash never becomes the reason in
        // all_refused.
        ++left_out_;
        note("the entry " + name + " was not unpacked: a file or folder unpacked before it takes its place");
    }
    // Opens the entry's file, never one written before: a taken name gets a number.
    IoResult<UniqueFd> create_entry_file(int parent, std::vector<std::string>& parts, const std::string& name,
                                         bool& clash);

    ArchiveKind kind_;
    const fs::path& archive_;
    const fs::path& destination_;
    ExtractionGuard& guard_;
    const UnpackProgressSink& progress_;
    const std::atomic<bool>* cancel_;
    std::string label_;

    std::vector<fs::path> volumes_;
    // When set, data that stop early are reported as a missing volume rather than as damage.
    bool rar_volume_set_ = false;
    UniqueFd dest_fd_;
    std::vector<char> buffer_;

    // Declared totals (ZIP, 7z) and progress state.
    uint64_t declared_total_ = 0;
    // Never 0, because fraction() divides by it.
    uint64_t entry_total_ = 1;
    uint64_t finished_bytes_ = 0;   // ZIP: declared sizes of finished entries; 7z: done bytes
    // Declared sizes of the entries begun so far, each counted as at least 1, for the progress
    // fraction.
    uint64_t started_declared_ = 0; // 7z
    uint64_t rar_extracted_ = 0;    // RAR: entries handled so far
    ZipNameCharset zip_charset_ = ZipNameCharset::Cp437;
    uint64_t files_written_ = 0;
    std::optional<std::string> first_refusal_;
    std::vector<std::string> notes_;
    uint64_t notes_left_off_ = 0;
    // For each path wanted more than once, the number to try next; a path seen for the first time
    // starts at 0.
    std::unordered_map<std::string, uint64_t> next_number_;
    uint64_t left_out_ = 0;

public:
    void hand_notes(UnpackOutcome& out) {
        // No file came out and an entry was refused: why the first one was.
        out.all_refused = files_written_ == 0 ? first_refusal_ : std::nullopt;
        out.entry_notes = std::move(notes_);
        if (notes_left_off_ != 0)
            out.entry_notes.push_back("and " + std::to_string(notes_left_off_) + " more entries were refused, " +
                                      "skipped or renamed");
        out.entries_left_out = left_out_;
    }
};

std::optional<Extractor::EntryName> Extractor::entry_name(struct archive_entry* entry) const {
    // Either sign is enough for a folder: the type in the header or a name that ends in a
    // separator.
    const bool folder_type = archive_entry_filetype(entry) == AE_IFDIR;
    if (kind_ == ArchiveKind::Zip) {
        const char* raw = archive_entry_pathname(entry);
        if (raw == nullptr) return std::nullopt;
        ZipEntryName decoded = decode_zip_entry_name(raw, zip_charset_);
        return EntryName{std::move(decoded.path), decoded.directory || folder_type};
    }
    // This conversion depends on the thread's locale, which extract_archive sets for the length of
    // the run.
    const char* name = archive_entry_pathname_utf8(entry);
    if (name == nullptr) return std::nullopt;
    const std::string_view n(name);
    return EntryName{std::string(n), folder_type || (!n.empty() && (n.back() == '/' || n.back() == '\\'))};
}

IoResult<ArchivePtr> Extractor::open_reader(struct archive*& raw) {
    ArchivePtr a(archive_read_new());
    raw = a.get();
    if (!a) return make_err(io_error(IoErrorKind::OutOfMemory, "Not enough memory"));
    switch (kind_) {
        case ArchiveKind::Zip:
            // Names come as stored: those without the UTF-8 flag are read here, in the code
            // page chosen for the whole archive (zip_names.hpp).
            archive_read_support_format_zip(a.get());
            break;
        case ArchiveKind::SevenZip: archive_read_support_format_7zip(a.get()); break;
        case ArchiveKind::Rar:
            archive_read_support_format_rar(a.get());
            archive_read_support_format_rar5(a.get());
            break;
    }
    std::vector<std::string> names;
    for (const auto& v : volumes_) names.push_back(v.string());
    // `names` is complete before a pointer is taken, because a vector that grows may move its
    // strings and leave earlier pointers stale. The null pointer ends the list for libarchive.
    std::vector<const char*> ptrs;
    for (const auto& n : names) ptrs.push_back(n.c_str());
    ptrs.push_back(nullptr);
    if (archive_read_open_filenames(a.get(), ptrs.data(), COPY_BUFFER_SIZE) != ARCHIVE_OK)
        return make_err(io_error(IoErrorKind::InvalidData, archive_text(a.get())));
    return a;
}

Status<UnpackError> Extractor::run() {
    // The archive file itself must open; its own error text is the message.
    {
        UniqueFd probe(::open(archive_.c_str(), O_RDONLY | O_CLOEXEC));
        if (probe.get() < 0) {
            if (kind_ == ArchiveKind::Rar) return make_err(fail(RAR_OPEN_MISSING));
            return make_err(fail_io(last_io_error()));
        }
    }
    if (kind_ == ArchiveKind::Rar) {
        // The kind may rest on the file extension alone, so the leading bytes are checked before
        // the reader is set up.
        if (!is_rar_signature(archive_)) return make_err(fail(RAR_NOT_RAR));
        volumes_ = find_rar_volumes(archive_);
        auto info = read_rar_main_header(archive_);
        rar_volume_set_ = info && info->volume;
    } else {
        volumes_ = {archive_};
    }
    ::mkdir(destination_.c_str(), 0755);
    // The result of mkdir is not looked at, since the folder may exist already; a real failure
    // shows up in this open. Only the last folder of the path is made, so its parent must exist.
    dest_fd_ = UniqueFd(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dest_fd_.get() < 0) return make_err(fail_io(last_io_error()));
    buffer_.assign(COPY_BUFFER_SIZE, 0);

    // RAR has no such pass; extract_file checks each of its entries just before writing it.
    if (kind_ != ArchiveKind::Rar) {
        if (auto st = declared_pass(); !st) return st;
    }
    if (auto st = extract_entries(); !st) return st;
    report("Done", 1.0f);
    return ok_unit();
}

// ZIP and 7z: sum the declared sizes and run the up-front checks before anything is written.
Status<UnpackError> Extractor::declared_pass() {
    // A libarchive reader runs forward only, so this pass has one of its own and extract_entries
    // opens another.
    struct archive* raw = nullptr;
    auto opened = open_reader(raw);
    if (!opened) return make_err(fail(opened.error().text()));
    struct archive* a = opened->get();
    uint64_t count = 0;
    struct archive_entry* entry = nullptr;
    // The name is copied because libarchive reuses the entry, and the text behind its pointers,
    // for the next header.
    struct Declared {
        std::string raw_name;
        bool folder_type;
        std::optional<uint64_t> size;
    };
    std::vector<Declared> declared;
    for (;;) {
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {
            // The extraction pass reports this entry's failure; the totals stop here.
            if (count == 0 && kind_ == ArchiveKind::SevenZip) return make_err(fail(archive_text(a)));
            break;
        }
        ++count;
        const char* raw = kind_ == ArchiveKind::Zip ? archive_entry_pathname(entry) : archive_entry_pathname_utf8(entry);
        std::optional<uint64_t> size;
        // An entry without a size adds nothing to the total. A negative size becomes 0 before the
        // cast, which would otherwise turn it into a huge number.
        if (archive_entry_size_is_set(entry))
            size = static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        declared.push_back({raw ? raw : "", archive_entry_filetype(entry) == AE_IFDIR, size});
    }
    // The code page of unflagged ZIP names is chosen over all of them before any is read.
    if (kind_ == ArchiveKind::Zip) {
        std::vector<std::string> names;
        for (const Declared& d : declared) names.push_back(d.raw_name);
        zip_charset_ = detect_zip_name_charset(names);
    }
    for (const Declared& d : declared) {
        // This is the folder rule of entry_name. A folder's declared size is never written, so
        // counting it would inflate the total.
        const bool dir = d.folder_type || (kind_ == ArchiveKind::Zip
                                               ? decode_zip_entry_name(d.raw_name, zip_charset_).directory
                                               : !d.raw_name.empty() && (d.raw_name.back() == '/' || d.raw_name.back() == '\\'));
        if (!dir && d.size) declared_total_ = add_sat(declared_total_, *d.size);
    }
    entry_total_ = std::max<uint64_t>(count, 1);
    // Bytes the guard has recorded already are included, so the limit also holds when one guard
    // serves several extractions.
    if (auto st = guard_.check_unpacked_size(add_sat(declared_total_, guard_.unpacked_bytes)); !st)
        return make_err(fail(st.error().text()));
    if (auto st = guard_.check_free_space(declared_total_); !st) return make_err(fail(st.error().text()));
    return ok_unit();
}

float Extractor::fraction(uint64_t index, uint64_t copied, uint64_t size, bool at_end) const {
    double f = 0;
    switch (kind_) {
        case ArchiveKind::Zip:
            // With declared sizes progress goes by bytes: 400 finished and 100 copied of 1000 give
            // 0.5. Without them it goes by entries: index 2 of 4 with half of the entry copied
            // gives 2.5 / 4 = 0.625.
            if (declared_total_ != 0)
                f = static_cast<double>(add_sat(finished_bytes_, copied)) / static_cast<double>(declared_total_);
            else if (size != 0)
                f = (static_cast<double>(index) + std::min(1.0, static_cast<double>(copied) / static_cast<double>(size))) /
                    static_cast<double>(entry_total_);
            else
                f = static_cast<double>(index) / static_cast<double>(entry_total_);
            break;
        case ArchiveKind::SevenZip: {
            uint64_t reach = add_sat(finished_bytes_, at_end ? std::max(copied, size) : size);
            // The divisor grows with the work when sizes were not declared up front. With a total
            // of 0, 300 bytes finished and begun before, and a current entry of 100, it is 400, so
            // 50 bytes copied give 0.875.
            uint64_t d = std::max({declared_total_, started_declared_, reach, uint64_t{1}});
            f = static_cast<double>(add_sat(finished_bytes_, copied)) / static_cast<double>(d);
            break;
        }
        case ArchiveKind::Rar:
            // No total is known for RAR, so the value creeps towards 1 with each entry: 0.5 at
            // first, 0.75 after two.
            return 1.0f - 1.0f / static_cast<float>(rar_extracted_ + 2);
    }
    // Stays below 1, which is reported only with "Done" at the end of run().
    return static_cast<float>(std::clamp(f, 0.0, 0.99));
}

Status<UnpackError> Extractor::extract_entries() {
    struct archive* raw = nullptr;
    auto opened = open_reader(raw);
    if (!opened) {
        if (kind_ != ArchiveKind::Rar) return make_err(fail(opened.error().text()));
        const std::string& t = opened.error().text();
        if (contains_ci(t, "ncrypt")) return make_err(fail(RAR_PASSWORD));
        if (contains_ci(t, "memory")) return make_err(fail(RAR_NO_MEMORY));
        log()->debug("{}: {}", path_text(archive_), t);
        return make_err(fail(RAR_ARCHIVE_HEADER));
    }
    struct archive* a = opened->get();
    struct archive_entry* entry = nullptr;
    // The index also moves on for skipped entries, since `continue` still runs the increment; it
    // thus matches entry_total_, which counts all headers.
    for (uint64_t index = 0;; ++index) {
        if (cancelled())
            return make_err(kind_ == ArchiveKind::Rar ? UnpackError::cancelled() : fail(cancelled_error().text()));
        // libarchive passes over unread data of the previous entry here, so a skipped entry needs
        // no reading.
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning here is a header that contradicts the archive's index (sizes, CRC) or a
        // name that cannot be read: the entry is not what was stored, as with a data warning.
        if (r != ARCHIVE_OK) {
            if (kind_ != ArchiveKind::Rar) return make_err(fail(archive_text(a)));
            std::string t = archive_text(a);
            if (contains_ci(t, "ncrypt") || contains_ci(t, "password")) return make_err(fail(RAR_PASSWORD));
            // The same message in a single archive means damage and is reported as a bad header
            // below.
            if (rar_volume_set_ && (contains_ci(t, "truncated") || contains_ci(t, "volume") || contains_ci(t, "eof")))
                return make_err(fail(RAR_NEXT_VOLUME));
            log()->debug("{}: {}", path_text(archive_), t);
            return make_err(fail(RAR_FILE_HEADER));
        }
        if (auto st = guard_.count_extracted_file(); !st) return make_err(fail(st.error().text()));

        const std::optional<EntryName> entry_text = entry_name(entry);
        if (!entry_text) {
            // A name that cannot be converted is not safe.
            refuse_entry("an entry name could not be read");
            continue;
        }
        const std::string& name = entry_text->name;
        // Links and devices are never made: a link could lead later entries outside.
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            refuse_entry("the entry " + name + " is a link");
            continue;
        }
        // A type of 0 means the header gave none; such an entry is unpacked like a regular file.
        if (type != AE_IFREG && type != AE_IFDIR && type != 0) {
            refuse_entry("the entry " + name + " is a device or other special file");
            continue;
        }
        // Only ZIP names may step back within their own path; a ".." in a 7z or RAR name refuses
        // the entry.
        auto rel = safe_entry_path(name, kind_ == ArchiveKind::Zip);
        if (!rel) {
            refuse_entry("the entry " + name + " is not a safe relative path");
            continue;
        }
        std::vector<std::string> parts = path_parts(*rel);
        const std::string& last = parts.back();
        // Progress text must be valid UTF-8. This is a copy, because extract_file may change the
        // last part to a numbered name.
        const std::string display = valid_utf8(last) ? last : (kind_ == ArchiveKind::SevenZip ? name : "file");
        const bool is_dir = entry_text->directory;
        if (is_dir) {
            auto dir = open_folder_chain(dest_fd_.get(), parts, parts.size());
            // A plain file stands where this folder or one above it should be. Only this entry is
            // lost; other errors, such as a full disk, end the run.
            if (!dir && dir.error().code == ENOTDIR) {
                leave_out_clash(name);
                continue;
            }
            if (!dir) return make_err(fail_io(dir.error()));
            if (kind_ == ArchiveKind::Rar) ++rar_extracted_;
            continue;
        }
        const bool size_known = archive_entry_size_is_set(entry) != 0;
        // An unknown size becomes 0 and is told from a real 0 by size_known, on which the
        // completeness check depends.
        const uint64_t size = size_known ? static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
        if (auto st = extract_file(a, entry, parts, name, display, size, size_known, index); !st) return st;
    }
    return ok_unit();
}

IoResult<UniqueFd> Extractor::create_entry_file(int parent, std::vector<std::string>& parts,
                                                const std::string& name, bool& clash) {
    // O_EXCL makes the check for an existing name and the creation one step. It also protects
    // files that lay in the destination before this run.
    constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const std::string wanted = parts.back();
    UniqueFd out(::openat(parent, wanted.c_str(), FLAGS, 0644));
    if (out.get() >= 0 || errno != EEXIST) {
        if (out.get() < 0) return make_err(last_io_error());
        return out;
    }
    // A name that cannot be examined counts as a folder, so the entry is left out instead of
    // numbered.
    if (is_folder_at(parent, wanted).value_or(true)) {
        // The result is then a success without an open file, so the caller must look at `clash`
        // before using it.
        clash = true;
        return out;
    }
    // Every entry is counted against the limit on files, so the numbers stay below it; the
    // next number of each name is kept, so that many entries of one name cost no more.
    uint64_t& next = next_number_[joined_parts(parts)];
    // Numbering starts at 2, as the file without a number is the first. For three entries "a.bin",
    // the second takes "a (2).bin" and stores 3, where the third begins. Names already taken on
    // disk are passed over, and when the numbers run out the entry counts as a clash.
    for (uint64_t n = std::max<uint64_t>(next, 2); n <= guard_.limits.max_files + 1; ++n) {
        const std::string numbered = numbered_file_name(wanted, n);
        out = UniqueFd(::openat(parent, numbered.c_str(), FLAGS, 0644));
        if (out.get() < 0 && errno == EEXIST) continue;
        if (out.get() < 0) return make_err(last_io_error());
        next = n + 1;
        // The counter was looked up under the wanted name before this change, so later entries of
        // that name still find it.
        parts.back() = numbered;
        note("the entry " + name + " was unpacked as " + joined_parts(parts) + ": an earlier entry has its name");
        return out;
    }
    clash = true;
    return UniqueFd();
}

Status<UnpackError> Extractor::extract_file(struct archive* a, struct archive_entry* entry,
                                            std::vector<std::string>& parts, const std::string& name,
                                            const std::string& display, uint64_t size, bool size_known,
                                            uint64_t index) {
    // No byte of an encrypted entry is read: no password is ever given.
    if (archive_entry_is_encrypted(entry)) {
        if (kind_ == ArchiveKind::Rar) return make_err(fail(RAR_PASSWORD));
        return make_err(fail(display + ": encrypted entries are not supported"));
    }
    if (kind_ == ArchiveKind::Rar) {
        // The declared size is tested before the file is created; the bytes really unpacked are
        // tested again as they arrive.
        if (auto st = guard_.check_unpacked_size(add_sat(guard_.unpacked_bytes, size)); !st)
            return make_err(fail(st.error().text()));
        if (auto st = guard_.check_free_space(size); !st) return make_err(fail(st.error().text()));
    }
    if (kind_ == ArchiveKind::SevenZip) started_declared_ = add_sat(started_declared_, std::max<uint64_t>(size, 1));

    // Makes the folders above the file, all parts but the last, so an archive need not list its
    // folders.
    auto parent = open_folder_chain(dest_fd_.get(), parts, parts.size() - 1);
    if (!parent && parent.error().code == ENOTDIR) {
        leave_out_clash(name);
        return ok_unit();
    }
    if (!parent) return make_err(fail_io(parent.error()));
    bool clash = false;
    auto created = create_entry_file(parent->get(), parts, name, clash);
    if (!created) return make_err(fail_io(created.error()));
    if (clash) {
        leave_out_clash(name);
        return ok_unit();
    }
    UniqueFd out = std::move(created.value());

    report(format_progress_detail(display, 0, size), fraction(index, 0, size, false));
    uint64_t copied = 0, last_report = 0;
    // One chunk of real bytes: limits first, then the write, then progress.
    auto take = [&](const char* data, size_t n) -> Status<UnpackError> {
        if (auto st = guard_.record_unpacked_bytes(n); !st) return make_err(fail(st.error().text()));
        if (auto st = write_all(out.get(), data, n); !st) return make_err(fail_io(st.error()));
        const uint64_t before = copied;
        copied = add_sat(copied, n);
        // True for just the one block that reaches the declared size, so that the full size is
        // shown even when the last report was recent.
        const bool reached = size != 0 && copied >= size && before < size;
        if (reached || copied - last_report >= REPORT_EVERY) {
            report(format_progress_detail(display, copied, size), fraction(index, copied, size, false));
            last_report = copied;
        }
        return ok_unit();
    };
    for (;;) {
        // This comes back as an ordinary failure; unpack_archive reads the flag itself and turns
        // it into a stopped outcome.
        if (cancelled()) return make_err(fail(cancelled_error().text()));
        la_ssize_t r = archive_read_data(a, buffer_.data(), buffer_.size());
        if (r == 0) break;
        if (r < 0) {
            // A warning here (a CRC mismatch) is a failure too: the data are not what was stored.
            if (kind_ != ArchiveKind::Rar) return make_err(fail(archive_text(a)));
            std::string t = archive_text(a);
            if (contains_ci(t, "ncrypt") || contains_ci(t, "password")) return make_err(fail(RAR_PASSWORD));
            if (contains_ci(t, "crc") || contains_ci(t, "checksum")) return make_err(fail(RAR_CRC));
            // In a set, a read failure that matches no word above is put down to the next volume.
            if (rar_volume_set_) return make_err(fail(RAR_NEXT_VOLUME));
            return make_err(rar_fail(RAR_UNKNOWN, a));
        }
        if (auto st = take(buffer_.data(), static_cast<size_t>(r)); !st) return st;
    }
    // An entry shorter than its header declared is never passed off as complete.
    if (size_known && copied < size) {
        if (kind_ == ArchiveKind::Rar) return make_err(fail(rar_volume_set_ ? RAR_NEXT_VOLUME : RAR_CRC));
        return make_err(fail(display + ": data end after " + std::to_string(copied) + " of " +
                             std::to_string(size) + " bytes"));
    }
    // Some file systems report a failed write only on closing, so the file counts as written only
    // after this succeeds.
    if (out.reset() != 0) return make_err(fail_io(last_io_error()));
    ++files_written_;
    report(format_progress_detail(display, copied, std::max(copied, size)), fraction(index, copied, size, true));
    switch (kind_) {
        // Adds the declared size, not the bytes copied, because declared_total_ was summed from
        // the same values.
        case ArchiveKind::Zip: finished_bytes_ = add_sat(finished_bytes_, size); break;
        case ArchiveKind::SevenZip: finished_bytes_ = add_sat(finished_bytes_, size); break;
        case ArchiveKind::Rar: ++rar_extracted_; break;
    }
    return ok_unit();
}

}  // namespace

Status<UnpackError> extract_archive(ArchiveKind kind, const fs::path& archive, const fs::path& destination,
                                    ExtractionGuard& guard, const UnpackProgressSink& progress,
                                    const std::atomic<bool>* cancel, UnpackOutcome* notes) {
    // Must live through the whole run, as names are converted while the headers are read.
    ScopedUtf8Locale utf8;
    Extractor extractor(kind, archive, destination, guard, progress, cancel);
    auto result = extractor.run();
    // Notes are handed over after a failure too, covering the entries met up to then.
    if (notes) extractor.hand_notes(*notes);
    return result;
}

UnpackOutcome unpack_archive(const UnpackRequest& request) {
    uint64_t archive_size = 0;
    std::vector<fs::path> volumes =
        request.kind == ArchiveKind::Rar ? find_rar_volumes(request.archive) : std::vector<fs::path>{request.archive};
    // A genuine set of small volumes is judged on the size of the whole set.
    for (const auto& v : volumes) {
        struct stat st {};
        // A volume that cannot be examined adds nothing, which makes the ratio check stricter.
        if (::stat(v.c_str(), &st) == 0) archive_size = add_sat(archive_size, static_cast<uint64_t>(st.st_size));
    }
    ExtractionGuard guard(request.limits, request.destination, archive_size, request.free_space);
    UnpackOutcome notes;
    auto result = extract_archive(request.kind, request.archive, request.destination, guard, request.progress,
                                  request.cancel, &notes);
    // The flag comes first because a cancelled run may look like a failure. A flag raised just
    // after the last entry also gives a stopped outcome.
    if (request.cancel && request.cancel->load(std::memory_order_relaxed))
        return UnpackOutcome{UnpackResult::Stopped, UnpackError::cancelled()};
    // Tested before the result, which shows a refusal only as an extraction failure.
    if (guard.refusal) return UnpackOutcome{UnpackResult::Stopped, UnpackError::refused(request.archive, *guard.refusal)};
    // Only a successful run passes its notes on; the other outcomes carry just their error.
    if (result) return notes;
    if (result.error().kind == UnpackErrorKind::Cancelled)
        return UnpackOutcome{UnpackResult::Stopped, std::move(result).error()};
    return UnpackOutcome{UnpackResult::Failed, std::move(result).error()};
}

}  // namespace velmoria::rom_manager
