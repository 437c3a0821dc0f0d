/*
 * Builds archives in memory or on disk for the unpacking tests, mostly byte by byte so that a
 * header can disagree with its data. The put helpers append little-endian numbers, and the ZIP and
 * RAR builders assemble headers from them, adding CRCs from zlib. The RAR builders return one
 * string per volume and leave the naming and writing of the files to the caller. 7z files are
 * written straight to disk by libarchive, or by an outside program started through the process
 * helper. The item structs are filled by position in the tests, so the order of their fields
 * matters.
 */
#pragma once
// Archives made by the tests: ZIP written by hand (any name, lying sizes, link entries),
// stored RAR 4 and RAR 5 written byte by byte, 7z through libarchive or the 7z program.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

// Handed to posix_spawnp so that the child inherits the environment of the test; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace velmoria::test_fixtures {

namespace fs = std::filesystem;

// zlib takes a 32-bit length here, so the input has to stay below 4 GiB.
inline uint32_t crc32_of(std::string_view data) {
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Shifting out single bytes gives little-endian output on any host: 0x1234 becomes 34 12.
inline void put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
// Low half first, so the ZIP signature 0x04034b50 comes out as the bytes "PK", 3, 4.
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
inline void put64(std::string& s, uint64_t v) {
    put32(s, uint32_t(v));
    put32(s, uint32_t(v >> 32));
}

// Raw deflate of the bytes.
inline std::string deflate_raw(std::string_view data) {
    z_stream z{};
    // Negative window bits leave out the zlib header and trailer, because a ZIP entry holds the
    // bare deflate stream.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below has room to
    // finish; the string is then cut to the bytes really produced.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct ZipItem {
    std::string name;
    std::string data;
    bool deflate = false;
    uint32_t external_attr = 0;            // Unix mode << 16 for link entries
    // Goes into the local header and the central directory alike, unless central_size replaces it
    // in the latter.
    std::optional<uint32_t> declared_size;  // a lie about the uncompressed size
    // Only the flag is set; the data stays plain, which is enough for a reader that refuses by the
    // flag.
    bool encrypted = false;                 // general-purpose flag bit 0
    std::optional<uint32_t> crc;            // a lie about the CRC
    std::optional<uint32_t> central_size;   // the index's size, when it disagrees with the local header
    std::optional<uint32_t> central_crc;    // the index's CRC, when it disagrees with the local header
    bool utf8_flag = true;                  // general-purpose flag bit 11
};

// A ZIP with the given entries, local headers and central directory agreeing.
inline std::string make_zip(const std::vector<ZipItem>& items) {
    // Local headers and bodies go to `out` while the index records gather in `central`, which is
    // appended once the last body is in place.
    std::string out, central;
    for (const auto& it : items) {
        const std::string body = it.deflate ? deflate_raw(it.data) : it.data;
        // A ZIP's CRC covers the uncompressed data, so it is taken from it.data and not from the
        // deflated body.
        const uint32_t crc = it.crc.value_or(crc32_of(it.data));
        const uint32_t usize = it.declared_size.value_or(uint32_t(it.data.size()));
        const uint16_t flags = (it.encrypted ? 1 : 0) | (it.utf8_flag ? 0x0800 : 0);
        // Taken before the local header is written, because the index record must point at the
        // header's first byte.
        const uint32_t offset = uint32_t(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, it.deflate ? 8 : 0);
        put16(out, 0);
        // A DOS date of month 1 << 5 | day 1 is 1 January 1980, the first day the format can
        // express.
        put16(out, 0x21);
        put32(out, crc);
        // The packed size is the true body length even when the unpacked size lies, so a reader
        // can still find the next header.
        put32(out, uint32_t(body.size()));
        put32(out, usize);
        put16(out, uint16_t(it.name.size()));
        put16(out, 0);
        out += it.name;
        out += body;
        put32(central, 0x02014b50);
        // The Unix marker in the high byte is what lets a reader take the upper half of
        // external_attr as a file mode, and so recognise links.
        put16(central, 0x031E);  // made by Unix
        put16(central, 20);
        put16(central, flags);
        put16(central, it.deflate ? 8 : 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, it.central_crc.value_or(crc));
        put32(central, uint32_t(body.size()));
        put32(central, it.central_size.value_or(usize));
        put16(central, uint16_t(it.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, it.external_attr);
        put32(central, offset);
        central += it.name;
    }
    // Must be read before the index is appended, since the end record stores where the index
    // begins.
    const uint32_t cd_offset = uint32_t(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The counts are 16 bits wide, so an archive from here can hold at most 65535 entries.
    put16(out, uint16_t(items.size()));
    put16(out, uint16_t(items.size()));
    put32(out, uint32_t(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

// ---- RAR (stored) ----

struct RarItem {
    std::string name;
    std::string data;
    bool dir = false;
    bool encrypted = false;
    // Octal Unix mode of a regular file; a test passes 0120777 to make the entry a link whose data
    // is the target.
    uint32_t mode = 0100644;
};

// Writes a RAR 4 header block: the low 16 bits of a CRC-32 over everything after the CRC, then
// type, flags, size and fields. Entry data is appended by the caller and is not part of the
// header's size or CRC.
inline void rar4_block(std::string& out, uint8_t type, uint16_t flags, const std::string& fields) {
    std::string head;
    head.push_back(char(type));
    put16(head, flags);
    // The 7 counts the CRC (2), type (1), flags (2) and this size field (2); the main header with
    // 6 bytes of fields thus says 13.
    put16(head, uint16_t(7 + fields.size()));
    head += fields;
    put16(out, crc32_of(head) & 0xFFFF);
    out += head;
}

inline std::string rar4_file_fields(const RarItem& it, uint32_t packed, uint32_t crc) {
    std::string f;
    put32(f, packed);
    // Size of the whole entry, also when `packed` counts only the piece in this volume.
    put32(f, uint32_t(it.data.size()));
    f.push_back(3);  // Unix
    put32(f, crc);
    put32(f, 0x00210000);
    f.push_back(29);
    // Method 0x30 is plain storing, so the bytes after the header are the file's own.
    f.push_back(0x30);
    put16(f, uint16_t(it.name.size()));
    put32(f, it.dir ? 040755 : it.mode);
    f += it.name;
    return f;
}

// The explicit lengths keep the closing zero byte, which a plain C string would drop.
inline const std::string RAR4_SIG("Rar!\x1a\x07\x00", 7);
inline const std::string RAR5_SIG("Rar!\x1a\x07\x01\x00", 8);

// One RAR 4 volume holding whole entries, or (with `pieces`) one entry split over several volumes.
inline std::vector<std::string> make_rar4_volumes(const std::vector<RarItem>& items, size_t pieces = 1) {
    std::vector<std::string> vols;
    const bool multi = pieces > 1;
    for (size_t v = 0; v < pieces; ++v) {
        std::string out = RAR4_SIG;
        std::string main;
        put16(main, 0);
        put32(main, 0);
        // Marks a volume, the partN naming scheme and, on the first one only, the first volume; a
        // single archive has no flags.
        uint16_t mflags = multi ? (0x0001 | 0x0010 | (v == 0 ? 0x0100 : 0)) : 0;
        rar4_block(out, 0x73, mflags, main);
        for (const auto& it : items) {
            if (it.dir) {
                rar4_block(out, 0x74, 0x8000 | 0xE0, rar4_file_fields(it, 0, 0));
                continue;
            }
            std::string piece = it.data;
            uint16_t flags = 0x8000 | (it.encrypted ? 0x04 : 0);
            if (multi) {
                // Rounded up so the pieces cover all bytes: 50000 in 3 gives 16667, 16667 and
                // 16666. The std::min below keeps substr from throwing when short data runs out
                // before the last volume.
                size_t step = (it.data.size() + pieces - 1) / pieces;
                piece = it.data.substr(std::min(it.data.size(), v * step), step);
                // 0x01 says the entry continues from the previous volume and 0x02 that it goes on
                // in the next; a middle piece has both.
                if (v > 0) flags |= 0x01;
                if (v + 1 < pieces) flags |= 0x02;
            }
            // In a split entry each piece but the last carries the CRC of its own bytes; the last
            // carries that of the whole file.
            uint32_t crc = multi && v + 1 < pieces ? crc32_of(piece) : crc32_of(it.data);
            rar4_block(out, 0x74, flags, rar4_file_fields(it, uint32_t(piece.size()), crc));
            out += piece;
        }
        rar4_block(out, 0x7B, 0x4000 | (multi && v + 1 < pieces ? 0x0001 : 0), "");
        vols.push_back(out);
    }
    return vols;
}

// RAR 5 number: seven bits per byte, lowest first, with the high bit set while more follow. 300
// becomes AC 02. The do-while makes 0 one zero byte instead of nothing.
inline std::string vint(uint64_t v) {
    std::string s;
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        s.push_back(char(b));
    } while (v);
    return s;
}

// The length prefix counts only the header after it, but the CRC covers the prefix as well, so the
// two are joined first.
inline void rar5_block(std::string& out, const std::string& header) {
    std::string sized = vint(header.size()) + header;
    put32(out, crc32_of(sized));
    out += sized;
}

inline std::vector<std::string> make_rar5_volumes(const std::vector<RarItem>& items, size_t pieces = 1) {
    std::vector<std::string> vols;
    const bool multi = pieces > 1;
    for (size_t v = 0; v < pieces; ++v) {
        std::string out = RAR5_SIG;
        std::string main = vint(1) + vint(0);
        // Later volumes add flag 0x2, which announces the volume number that follows; the first
        // one has no number field.
        main += multi ? (v == 0 ? vint(0x1) : vint(0x3) + vint(v)) : vint(0);
        rar5_block(out, main);
        for (const auto& it : items) {
            std::string piece = it.dir ? std::string() : it.data;
            // Says that a data size follows in the header; it stays set for folders, whose size is
            // then 0.
            uint64_t hflags = 0x0002;
            if (multi && !it.dir) {
                size_t step = (it.data.size() + pieces - 1) / pieces;
                piece = it.data.substr(std::min(it.data.size(), v * step), step);
                if (v > 0) hflags |= 0x0008;
                if (v + 1 < pieces) hflags |= 0x0010;
            }
            std::string h = vint(2) + vint(hflags) + vint(piece.size());
            // 0x4 announces the CRC field, so it must go together with the put32 below, which
            // folders leave out.
            h += vint(it.dir ? 0x1 : 0x4);
            h += vint(it.data.size());
            h += vint(it.dir ? 040755 : it.mode);
            // Unlike in RAR 4 above, the CRC of the whole file is written in each volume.
            if (!it.dir) put32(h, crc32_of(it.data));
            h += vint(0) + vint(1) + vint(it.name.size()) + it.name;
            rar5_block(out, h);
            out += piece;
        }
        rar5_block(out, vint(5) + vint(0) + vint(multi && v + 1 < pieces ? 1 : 0));
        vols.push_back(out);
    }
    return vols;
}

inline std::string make_rar4(const std::vector<RarItem>& items) { return make_rar4_volumes(items)[0]; }
inline std::string make_rar5(const std::vector<RarItem>& items) { return make_rar5_volumes(items)[0]; }

// ---- 7z and commands ----

struct ArchiveItem {
    std::string name;
    std::string data;
    // Checked before symlink, so an item with both becomes a folder; data is used only when
    // neither applies.
    bool dir = false;
    std::string symlink;  // non-empty: a link entry to this target
};

// Writes a 7z (or another libarchive format) with the given entries.
inline void write_with_libarchive(const fs::path& path, const std::vector<ArchiveItem>& items, bool seven_zip = true) {
    struct archive* a = archive_write_new();
    if (seven_zip)
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    for (const auto& it : items) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, it.name.c_str());
        if (it.dir) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else if (!it.symlink.empty()) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, it.symlink.c_str());
            archive_entry_set_perm(e, 0777);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // libarchive needs the size before the header is written, as it bounds the data
            // accepted afterwards.
            archive_entry_set_size(e, la_int64_t(it.data.size()));
        }
        archive_write_header(a, e);
        if (!it.dir && it.symlink.empty() && !it.data.empty()) archive_write_data(a, it.data.data(), it.data.size());
        archive_entry_free(e);
    }
    // Closing completes the archive on disk, so a test may read the path only after this function
    // returns.
    archive_write_close(a);
    archive_write_free(a);
}

// Runs a program with an argument vector, output discarded; returns its exit status.
inline int run_program(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    std::vector<char*> argv;
    // The pointers lead into `args`, which therefore has to outlive the spawn; posix_spawnp only
    // reads them despite the char* type.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The directory changes in the child alone, so the test process keeps its own.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // A program that cannot be started and one ended by a signal both give -1, so a check for 0
    // catches either.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every path below `root`, relative, sorted.
inline std::vector<std::string> list_tree(const fs::path& root) {
    std::vector<std::string> out;
    // A missing root counts as an empty tree, so "nothing was written" can be checked whether or
    // not the folder was made.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace velmoria::test_fixtures
