/*
 * Recognises Neo Geo sets, as loose chips in a folder or as a ZIP file, and packs them into one
 * archive. The two find functions return an ArcadeSet whose chips go to package_arcade_set, which
 * copies a single ZIP unchanged and writes loose files through StoredZipWriter under normalised
 * entry names. The writer streams each file uncompressed, patches its header afterwards and keeps
 * the offsets needed for the closing directory. A new archive is built under a temporary name and
 * renamed when complete, so the destination does not show a half-written file.
 */
#include "rom_manager/neogeo_sets.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "paths.hpp"
#include "rom_manager/neogeo_titles.hpp"
#include "rom_manager/storage.hpp"

namespace velmoria::rom_manager {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// True for empty text as well; normalized_chip_name relies on that when nothing follows the chip
// suffix.
bool only_letters(std::string_view t) {
    for (char c : t)
        if (!is_ascii_letter(c)) return false;
    return true;
}

// The file name as text; none when missing or not valid UTF-8.
std::optional<std::string> file_name_text(const fs::path& path) {
    const std::string text = path.filename().string();
    // The lossy conversion changes invalid bytes, so text that comes back equal was valid UTF-8.
    if (text.empty() || text == "." || text == ".." || to_utf8_lossy(text) != text) return std::nullopt;
    return text;
}

// A folder's own name; "dir/" names "dir".
std::optional<std::string> folder_name_text(const fs::path& folder) {
    // For "/x/set/" the last component is empty, so the parent path "/x/set" supplies the name.
    return file_name_text(folder.filename().empty() ? folder.parent_path() : folder);
}

std::string lower_extension(const fs::path& path) { return ascii_lower(path.extension().string()); }

IoError error_from_code(const std::error_code& ec) { return io_error_from_errno(ec.value()); }

IoStatus create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_err(error_from_code(ec));
    return ok_unit();
}

// ---- A stored-entry ZIP writer (ZIP64 where a size, offset or count needs it) ----

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
// DOS dates hold the years since 1980 from bit 9, the month from bit 5 and the day below that, so
// this is 33. A fixed date keeps source times out of the archive, and equal input gives equal
// bytes.
constexpr uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint16_t kDosTimeMidnight = 0;
constexpr size_t kChipBlock = 1 << 20;

// ZIP numbers are little-endian, and the wider helpers build on this one: put32 of 0x04034b50
// writes the bytes 50 4b 03 04.
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v & kMax32));
    put32(out, static_cast<uint32_t>(v >> 32));
}

IoStatus pwrite_fully(int fd, const std::string& bytes, uint64_t offset) {
    // pwrite leaves the file position alone, so patching an earlier header does not disturb where
    // the next append lands.
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size()))
        return make_err(last_io_error());
    return ok_unit();
}

// Writes to a descriptor it does not own or close. That file must start empty with its position at
// zero, because offset_ counts from there. Call add_file for each entry, then finish once; after
// an error the output is incomplete and has to be discarded.
class StoredZipWriter {
public:
    explicit StoredZipWriter(int fd) : fd_(fd) {}

    bool has(const std::string& name) const { return names_.count(name) != 0; }

    // Streams the file in blocks; the header's CRC and sizes are filled in afterwards.
    IoStatus add_file(const std::string& name, const fs::path& source) {
        // O_NOFOLLOW makes the open fail when the chip's own name is a link, so a link's target is
        // not packed in its place.
        const UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return make_err(last_io_error());
        struct stat st {};
        if (::fstat(in.get(), &st) != 0) return make_err(last_io_error());
        if (!S_ISREG(st.st_mode)) return make_err(io_error(IoErrorKind::InvalidInput, "not a regular file"));
        const uint64_t expected = static_cast<uint64_t>(st.st_size);
        // The ZIP64 choice is made before any data is written, because it changes the header's
        // length. A size of exactly 0xFFFFFFFF needs ZIP64 too, since that value is the marker for
        // "see the extra field".
        Entry entry{name, offset_, 0, 0, expected >= kMax32};

        std::string header;
        put32(header, 0x04034b50);
        put16(header, entry.zip64 ? 45 : 20);
        put16(header, flags(name));
        put16(header, 0);  // stored
        put16(header, kDosTimeMidnight);
        put16(header, kDosDate1980);
        // CRC and sizes are not known yet. They start at byte 14, after the 4-byte signature and
        // five 2-byte fields, and are patched there once the data has been read.
        put32(header, 0);
        put32(header, entry.zip64 ? kMax32 : 0);
        put32(header, entry.zip64 ? kMax32 : 0);
        put16(header, static_cast<uint16_t>(name.size()));
        // Twenty bytes: a 2-byte tag, a 2-byte length and two 8-byte sizes.
        put16(header, entry.zip64 ? 20 : 0);
        header += name;
        if (entry.zip64) {
            put16(header, 0x0001);
            put16(header, 16);
            put64(header, 0);
            put64(header, 0);
        }
        if (auto w = append(header); !w) return w;

        std::string& buffer = buffer_;
        // The 1 MiB buffer is allocated by the first file and reused by the later ones.
        if (buffer.empty()) buffer.resize(kChipBlock);
        uLong crc = crc32(0L, Z_NULL, 0);
        uint64_t size = 0;
        while (true) {
            const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return make_err(last_io_error());
            }
            if (n == 0) break;
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<size_t>(n));
            size += static_cast<uint64_t>(n);
            if (auto w = append(std::string_view(buffer.data(), static_cast<size_t>(n))); !w) return w;
        }
        // The header was laid out for the size the file had when it was opened.
        if (size != expected) return make_err(io_error(IoErrorKind::InvalidData, "file changed while it was packaged"));
        entry.crc = static_cast<uint32_t>(crc);
        entry.size = size;

        std::string fix;
        put32(fix, entry.crc);
        // With ZIP64 only the CRC is patched here, so the 32-bit size fields keep their 0xFFFFFFFF
        // markers. Otherwise both sizes follow; they are equal because the data is stored
        // uncompressed.
        if (!entry.zip64) {
            put32(fix, static_cast<uint32_t>(size));
            put32(fix, static_cast<uint32_t>(size));
        }
        if (auto w = pwrite_fully(fd_, fix, entry.offset + 14); !w) return w;
        if (entry.zip64) {
            std::string sizes;
            put64(sizes, size);
            put64(sizes, size);
            // The fixed header takes 30 bytes, then come the name and the extra field's 4-byte tag
            // and length. For a 7-byte name the sizes sit 41 bytes after the entry's offset.
            if (auto w = pwrite_fully(fd_, sizes, entry.offset + 30 + name.size() + 4); !w) return w;
        }
        // The name counts as taken only once the entry is complete.
        names_.insert(name);
        entries_.push_back(std::move(entry));
        return ok_unit();
    }

    // Appends the central directory, which lists each entry with its offset, and then the end
    // records. Without them a reader cannot locate the entries, so this must follow the last
    // add_file.
    IoStatus finish() {
        const uint64_t cd_offset = offset_;
        std::string cd;
        for (const Entry& e : entries_) {
            const bool big_size = e.size >= kMax32;
            const bool big_offset = e.offset >= kMax32;
            std::string extra;
            if (big_size || big_offset) {
                std::string fields;
                // The extra field carries just the values whose 32-bit fields hold the marker,
                // sizes before offset. A small chip that starts beyond 4 GiB gets the offset
                // alone, so its extra field is 4 + 8 = 12 bytes long.
                if (big_size) {
                    put64(fields, e.size);
                    put64(fields, e.size);
                }
                if (big_offset) put64(fields, e.offset);
                put16(extra, 0x0001);
                put16(extra, static_cast<uint16_t>(fields.size()));
                extra += fields;
            }
            const uint16_t version = extra.empty() ? 20 : 45;
            put32(cd, 0x02014b50);
            put16(cd, version);
            put16(cd, version);
            put16(cd, flags(e.name));
            put16(cd, 0);
            put16(cd, kDosTimeMidnight);
            put16(cd, kDosDate1980);
            put32(cd, e.crc);
            put32(cd, big_size ? kMax32 : static_cast<uint32_t>(e.size));
            put32(cd, big_size ? kMax32 : static_cast<uint32_t>(e.size));
            put16(cd, static_cast<uint16_t>(e.name.size()));
            put16(cd, static_cast<uint16_t>(extra.size()));
            put16(cd, 0);  // comment
            put16(cd, 0);  // disk
            put16(cd, 0);  // internal attributes
            put32(cd, 0);  // external attributes
            put32(cd, big_offset ? kMax32 : static_cast<uint32_t>(e.offset));
            cd += e.name;
            cd += extra;
        }
        const uint64_t cd_size = cd.size();
        const uint64_t count = entries_.size();
        // 0xFFFF and 0xFFFFFFFF are markers in the classic end record, so reaching either value
        // already calls for the ZIP64 records.
        const bool zip64 = count >= 0xFFFF || cd_size >= kMax32 || cd_offset >= kMax32;
        std::string end;
        if (zip64) {
            // The ZIP64 record directly follows the directory. This sum holds because `cd` is
            // appended before `end`.
            const uint64_t record_offset = cd_offset + cd_size;
            put32(end, 0x06064b50);
            // The record's length without its first 12 bytes: two 2-byte versions, two 4-byte disk
            // numbers and four 8-byte values make 44.
            put64(end, 44);
            put16(end, 45);
            put16(end, 45);
            put32(end, 0);
            put32(end, 0);
            put64(end, count);
            put64(end, count);
            put64(end, cd_size);
            put64(end, cd_offset);
            // The locator tells readers where the ZIP64 record starts; its last field is the
            // number of disks.
            put32(end, 0x07064b50);
            put32(end, 0);
            put64(end, record_offset);
            put32(end, 1);
        }
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        put16(end, zip64 ? 0xFFFF : static_cast<uint16_t>(count));
        put16(end, zip64 ? 0xFFFF : static_cast<uint16_t>(count));
        put32(end, cd_size >= kMax32 ? kMax32 : static_cast<uint32_t>(cd_size));
        put32(end, cd_offset >= kMax32 ? kMax32 : static_cast<uint32_t>(cd_offset));
        put16(end, 0);
        if (auto w = append(cd); !w) return w;
        return append(end);
    }

private:
    struct Entry {
        std::string name;
        uint64_t offset = 0;
        uint32_t crc = 0;
        uint64_t size = 0;
        // Fixed from the size at opening, and describes the local header alone; finish judges the
        // sizes and offsets again for the directory.
        bool zip64 = false;
    };

    // The flag declares the name as UTF-8. Callers must therefore pass valid UTF-8, which
    // entry_name_for ensures by way of file_name_text.
    static uint16_t flags(const std::string& name) {
        for (char c : name)
            if (static_cast<unsigned char>(c) >= 0x80) return 0x0800;  // UTF-8 name
        return 0;
    }

    // Sequential output has to pass through here, because offset_ supplies the entry offsets and
    // the directory's position.
    IoStatus append(std::string_view bytes) {
        if (auto w = write_all(fd_, bytes.data(), bytes.size()); !w) return w;
        offset_ += bytes.size();
        return ok_unit();
    }

    int fd_;
    std::string buffer_;
    uint64_t offset_ = 0;
    std::vector<Entry> entries_;
    std::set<std::string> names_;
};

// The entry name for the path: normalised for chips, else the file name; "{n}_{name}" when taken.
IoResult<std::string> entry_name_for(const fs::path& path, const StoredZipWriter& zip,
                                     std::map<std::string, unsigned>& next_counter) {
    const std::optional<std::string> name = file_name_text(path);
    if (!name) return make_err(io_error(IoErrorKind::InvalidInput, "chip missing file name"));
    const std::optional<std::string_view> suffix = classify_arcade_chip(*name);
    const std::string base = suffix ? normalized_chip_name(*name, *suffix) : *name;
    if (!zip.has(base)) return base;
    // The counter starts at 2 and is kept per base name, so a second "x-p1.p1" becomes "2_x-p1.p1"
    // and a third "3_x-p1.p1". It moves on when the writer already has the numbered name, so each
    // returned name must be added before the next request.
    unsigned& n = next_counter.try_emplace(base, 2).first->second;
    while (zip.has(std::to_string(n) + "_" + base)) ++n;
    return std::to_string(n) + "_" + base;
}

IoStatus write_stored_zip(std::span<const fs::path> paths, const fs::path& destination) {
    const fs::path temp = temp_sibling_path(destination);
    // O_EXCL refuses a temporary file that already exists. This failure returns before `fail` is
    // defined, so that file is not deleted.
    UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!out) return make_err(last_io_error());
    // Closes and removes the temporary file. The error is passed in by value, so it is captured
    // before the close and unlink can change errno.
    auto fail = [&](IoError error) -> IoStatus {
        out.reset();
        ::unlink(temp.c_str());
        return make_err(std::move(error));
    };
    StoredZipWriter zip(out.get());
    std::map<std::string, unsigned> next_counter;
    for (const fs::path& path : paths) {
        IoResult<std::string> name = entry_name_for(path, zip, next_counter);
        if (!name) return fail(std::move(name).error());
        if (auto added = zip.add_file(*name, path); !added) return fail(std::move(added).error());
    }
    if (auto done = zip.finish(); !done) return fail(std::move(done).error());
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on incomplete contents.
    if (::fsync(out.get()) != 0) return fail(last_io_error());
    if (out.reset() != 0) return fail(last_io_error());
    if (::rename(temp.c_str(), destination.c_str()) != 0) return fail(last_io_error());
    const UniqueFd dir(::open(destination.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the rename itself durable. Its result is ignored because the
    // finished file is already in place.
    if (dir) ::fsync(dir.get());
    return ok_unit();
}

// Lets a unique_ptr release the libarchive reader on each early return.
struct ArchiveReadFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

// The set's name and title from a folder name or an archive stem ("game" when it has none).
void name_set(ArcadeSet& set, const std::optional<std::string>& name) {
    NeoGeoSetName named = lookup_neogeo_title(name ? *name : std::string("game"));
    set.set_name = std::move(named.set_name);
    set.title = std::move(named.title);
}

}  // namespace

// Accepts exact suffixes only: "p1" to "p9" match, while "p0" and "p10" do not.
bool is_program_chip(std::string_view s) {
    return s == "sp1" || s == "sp2" || s == "ep1" || s == "ep2" ||
           (s.size() == 2 && s[0] == 'p' && s[1] >= '1' && s[1] <= '9');
}

bool is_character_chip(std::string_view s) { return s.size() == 2 && s[0] == 'c' && s[1] >= '1' && s[1] <= '9'; }

// Looks at the folder's direct entries, without going into subfolders. A link to a folder is
// refused because symlink_status examines the link itself.
std::optional<ArcadeSet> find_loose_arcade_set(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(status)) return std::nullopt;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    ArcadeSet set;
    bool program = false, character = false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        std::error_code sec;
        const fs::file_status entry = fs::symlink_status(path, sec);
        // Only regular files: a pipe or device among the chips would block the packaging.
        if (sec || !fs::is_regular_file(entry)) continue;
        const std::string raw = path.filename().string();
        // One regular file whose name is not valid UTF-8 rules out the whole folder, rather than
        // giving a set with a chip left out.
        if (to_utf8_lossy(raw) != raw) return std::nullopt;
        if (raw.starts_with('.')) continue;
        // Tested before the chip check, so BIOS files go to their own list and do not help a
        // folder reach the minimum below.
        if (is_neogeo_bios_chip(raw)) {
            set.bios_chips.push_back(path);
        } else if (const auto suffix = classify_arcade_chip(raw)) {
            program = program || is_program_chip(*suffix);
            character = character || is_character_chip(*suffix);
            set.chips.push_back(path);
        }
    }
    // Needs three chips with at least one program and one character chip among them. Three chips
    // with none of "c1" to "c9" are not a set, nor is a folder of BIOS files.
    if (set.chips.size() < 3 || !program || !character) return std::nullopt;
    name_set(set, folder_name_text(folder));
    return set;
}

// Judges a ZIP by its entry names without unpacking it. Three chip names are enough here; unlike
// the folder search, program and character chips are not asked for.
std::optional<ArcadeSet> find_arcade_set_archive(const fs::path& file) {
    if (is_neogeo_bios_archive_name(file) || lower_extension(file) != ".zip") return std::nullopt;
    std::unique_ptr<struct archive, ArchiveReadFree> a(archive_read_new());
    if (!a) return std::nullopt;
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK) return std::nullopt;
    size_t chips = 0;
    while (true) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Warnings are tolerated; a worse result means the listing cannot be trusted, so no set is
        // reported.
        if (r < ARCHIVE_WARN) return std::nullopt;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        const std::string name = utf8 ? utf8 : (raw ? raw : "");
        if (name.ends_with('/') || name.ends_with('\\')) continue;
        // Both separators count, so chips inside a folder of the archive are recognised by their
        // last component.
        const size_t sep = name.find_last_of("/\\");
        const std::string last = sep == std::string::npos ? name : name.substr(sep + 1);
        if (last.starts_with('.')) continue;
        if (!is_neogeo_bios_chip(last) && classify_arcade_chip(last)) ++chips;
    }
    if (chips < 3) return std::nullopt;
    ArcadeSet set;
    const std::string stem = file.stem().string();
    name_set(set, !stem.empty() && to_utf8_lossy(stem) == stem ? std::optional(stem) : std::nullopt);
    // The archive itself stands in for the chips, which makes package_arcade_set copy it whole.
    // bios_chips stays empty.
    set.chips.push_back(file);
    return set;
}

std::string arcade_set_id(System system, std::string_view set_name) {
    // The text is "arcade:", the display name, ":" and the set name, as in "arcade:Neo Geo:game".
    // Changing the display name would change the ids, and sets already in the library would no
    // longer be found as duplicates.
    const std::string text = "arcade:" + std::string(system_display_name(system)) + ":" + std::string(set_name);
    return id_text(stable_id(fs::path(text)));
}

// Builds "prefix-suffix", any trailing letters, then the suffix as extension. With suffix "c1",
// "KOF-C1A.bin" is lowered, split into prefix "kof" and letters "a", and becomes "kof-c1a.c1". The
// suffix must be lower-case, since it is searched for in lowered text.
std::string normalized_chip_name(std::string_view file_name, std::string_view suffix) {
    const std::string lower = ascii_lower(file_name);
    const size_t dot = lower.rfind('.');
    const std::string_view stem =
        dot == std::string::npos || dot == 0 ? std::string_view(lower) : std::string_view(lower).substr(0, dot);
    std::string_view prefix = stem;
    for (char sep : {'-', '_', '.'}) {
        const std::string pattern = sep + std::string(suffix);
        const size_t at = stem.find(pattern);
        // The match counts only if nothing but letters follows it, so "x-c12" is not split at
        // "-c1". Without a match the whole stem stays as the prefix: "abc.c1" becomes "abc-c1.c1".
        if (at != std::string_view::npos && only_letters(stem.substr(at + pattern.size()))) {
            prefix = stem.substr(0, at);
            break;
        }
    }
    std::string letters;
    // Letters are kept after '-' and '_' but not after '.': with suffix "p1", "x.p1a.bin" becomes
    // "x-p1.p1".
    size_t at = stem.find("-" + std::string(suffix));
    if (at == std::string_view::npos) at = stem.find("_" + std::string(suffix));
    if (at != std::string_view::npos) {
        const std::string_view rest = stem.substr(at + 1 + suffix.size());
        if (only_letters(rest)) letters = rest;
    }
    // Nothing stood before the suffix, as in "-p1.bin", so the result is "p1.p1" without a leading
    // dash.
    if (prefix.empty()) return std::string(suffix) + "." + std::string(suffix);
    return std::string(prefix) + "-" + std::string(suffix) + letters + "." + std::string(suffix);
}

// Creates the destination's folder first, as both ways of packing write into it. A single ZIP is
// copied byte for byte, so its entry names are not normalised; other input goes into a new
// archive.
IoStatus package_arcade_set(std::span<const fs::path> paths, const fs::path& destination) {
    if (auto made = create_folders(destination.parent_path()); !made) return made;
    if (paths.size() == 1 && lower_extension(paths[0]) == ".zip") {
        static const std::atomic<bool> never(false);
        return copy_file_cancellable(paths[0], destination, never);
    }
    return write_stored_zip(paths, destination);
}

// The caller keeps `position` between calls, starting at 0. It is moved past the returned file, so
// repeated calls walk the list once and then give nullopt.
std::optional<fs::path> next_non_bios_file(std::span<const fs::path> paths, size_t& position) {
    while (position < paths.size()) {
        const fs::path& path = paths[position++];
        const std::optional<std::string> name = file_name_text(path);
        if (!is_neogeo_bios_chip(name.value_or(""))) return path;
    }
    return std::nullopt;
}

// The counterpart for BIOS files; it needs a position of its own, because both walks step over the
// files they do not return.
std::optional<fs::path> next_neogeo_bios_file(std::span<const fs::path> paths, size_t& position) {
    while (position < paths.size()) {
        const fs::path& path = paths[position++];
        const std::optional<std::string> name = file_name_text(path);
        if (is_neogeo_bios_chip(name.value_or(""))) return path;
    }
    return std::nullopt;
}

}  // namespace velmoria::rom_manager
