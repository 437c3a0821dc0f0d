/*
 * Decides the system of a game file from its extension, marker texts at known places, and, as a
 * last resort, its size. identify_game_file is the main entry: it sends "bin", "cue" and "iso" to
 * content checks, because those extensions are shared by several systems, and takes other
 * extensions from the SYSTEMS table before trying a signature. A separate path,
 * verify_cartridge_header, tests whether a cartridge's bytes fit its extension. In the
 * identification functions an I/O error is kept apart from an empty optional, which means not
 * recognised.
 */
#include "rom_manager/identify.hpp"

#include <sys/stat.h>

#include <array>
#include <cstring>

#include "common/text.hpp"
#include "rom_manager/disc_set.hpp"
#include "rom_manager/file_probe.hpp"

namespace velmoria::rom_manager {

namespace {

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool bytes_at(const unsigned char* buffer, size_t n, size_t offset, std::string_view pattern) {
    return offset + pattern.size() <= n && std::memcmp(buffer + offset, pattern.data(), pattern.size()) == 0;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

IoResult<uint64_t> file_size_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return make_err(last_io_error());
    return static_cast<uint64_t>(st.st_size);
}

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr std::string_view kSaturn = "SEGA SEGASATURN";
constexpr std::string_view kKatana = "SEGA SEGAKATANA";
constexpr std::array<std::string_view, 5> kPlayStationTexts = {"PLAYSTATION", "Sony Computer Entertainment",
                                                               "BOOT = cdrom", "BOOT=cdrom", "cdrom:"};

std::optional<System> system_for_extension(const std::string& lower) {
    // Rows are tried in table order, so an extension listed under two systems goes to the earlier
    // row.
    for (const auto& row : SYSTEMS)
        for (std::string_view ext : row.extensions)
            if (ext == lower) return row.system;
    return std::nullopt;
}

// Runs from the strongest evidence to the weakest: the file's own disc header, the tracks of a
// sibling CUE sheet, a "SEGA" mark at 0x100, the mere presence of that sheet, a NES signature, and
// last the file size. Each step is reached only when those before it found nothing, so reordering
// them changes results.
IoResult<std::optional<System>> identify_bin(const fs::path& path) {
    auto disc = sniff_disc_header(path);
    // Returns on an error as well as on a found system; only a successful read that recognised
    // nothing goes on.
    if (!disc || *disc) return disc;
    const auto cue = sibling_cue_path(path);
    if (cue) {
        auto sheet = identify_cue_sheet(*cue);
        if (!sheet || *sheet) return sheet;
    }
    auto head = read_file_prefix(path, 272);
    if (!head) return make_err(std::move(head).error());
    if (head->size() >= 260 && bytes_at(bytes_of(*head), head->size(), 0x100, "SEGA")) return std::optional(System::MegaDrive);
    if (cue) return std::optional(System::PlayStation);
    auto magic = sniff_file_magic(path);
    if (!magic) return magic;
    // Only a NES answer is accepted here; another system from sniff_file_magic is ignored and the
    // size check decides.
    if (*magic == System::Nes) return magic;
    auto raw = looks_like_raw_disc_image(path);
    if (!raw) return make_err(std::move(raw).error());
    return *raw ? std::optional(System::PlayStation) : std::nullopt;
}

IoResult<std::optional<System>> identify_iso(const fs::path& path) {
    auto head = read_file_prefix(path, 32);
    if (!head) return make_err(std::move(head).error());
    const auto* b = bytes_of(*head);
    const size_t n = head->size();
    if (n < 4) return std::optional<System>();
    if (n == 32 && bytes_at(b, n, 0x1C, "\xC2\x33\x9F\x3D")) return std::optional(System::GameCube);
    if (n >= 28 && bytes_at(b, n, 0x18, "\x5D\x1C\x9E\xA3")) return std::optional(System::Wii);
    // Offset 0x8000 is sector 16 of a 2048-byte-sector image, where ISO 9660 volume descriptors
    // start; the "CD001" mark follows a one-byte type, hence the substr from 1.
    auto volume = read_file_prefix(path, 8, 0x8000);
    if (!volume) return make_err(std::move(volume).error());
    const bool iso9660 = volume->size() >= 6 && volume->substr(1, 5) == "CD001";
    auto psp = iso_has_psp_game(path);
    if (!psp) return make_err(std::move(psp).error());
    // Must come before the ISO 9660 answer: a PSP image that also carries the "CD001" mark would
    // otherwise be reported as PlayStation.
    if (*psp) return std::optional(System::Psp);
    return iso9660 ? std::optional(System::PlayStation) : std::nullopt;
}

}  // namespace

// Tries the first eight sectors in both common layouts: 2048 bytes of plain data, and 2352-byte
// raw sectors whose data follows 16 bytes of sync and header. For example, sector 1 of a raw image
// is tested at 2352 and at 2368.
bool find_sector_text(const unsigned char* buffer, size_t n, std::string_view text) {
    for (size_t sector : {size_t{2048}, size_t{2352}}) {
        for (size_t offset : {size_t{0}, size_t{16}}) {
            // The Saturn and Dreamcast texts are 15 bytes long, so at offset 16 they need at least
            // 31 bytes.
            if (offset == 16 && n <= 30) continue;
            for (size_t k = 0; k < 8; ++k)
                if (bytes_at(buffer, n, k * sector + offset, text)) return true;
        }
    }
    return false;
}

// The order settles a buffer that holds several texts: Saturn first, then Dreamcast, then
// PlayStation. A match anywhere in the bytes is enough, so the amount the caller reads sets how
// far the search reaches.
std::optional<System> disc_header_system(std::string_view bytes) {
    const auto* b = bytes_of(bytes);
    if (find_sector_text(b, bytes.size(), kSaturn) || contains(bytes, kSaturn)) return System::SegaSaturn;
    if (find_sector_text(b, bytes.size(), kKatana) || contains(bytes, kKatana)) return System::Dreamcast;
    for (auto text : kPlayStationTexts)
        if (contains(bytes, text)) return System::PlayStation;
    return std::nullopt;
}

IoResult<std::optional<System>> sniff_disc_header(const fs::path& path) {
    auto bytes = read_file_prefix(path, DISC_HEADER_PROBE);
    if (!bytes) return make_err(std::move(bytes).error());
    return disc_header_system(*bytes);
}

IoResult<std::optional<System>> identify_cue_sheet(const fs::path& cue) {
    if (!cue.has_filename()) return std::optional<System>();
    auto tracks = cue_track_paths(cue);
    if (!tracks) return make_err(std::move(tracks).error());
    for (const auto& track : *tracks) {
        // Missing tracks are passed over, so a sheet can still be identified from those that
        // exist. The first track naming a system wins, while a read error ends the search.
        if (!is_regular_file_path(track)) continue;
        auto system = sniff_disc_header(track);
        if (!system || *system) return system;
    }
    return std::optional<System>();
}

IoResult<bool> iso_has_psp_game(const fs::path& path) {
    auto size = file_size_of(path);
    if (!size) return make_err(std::move(size).error());
    // "PSP_GAME" is 8 bytes long, so a smaller file cannot contain it.
    if (*size <= 7) return false;
    auto bytes = read_file_prefix(path, static_cast<size_t>(std::min<uint64_t>(*size, PSP_PROBE)));
    if (!bytes) return make_err(std::move(bytes).error());
    return contains(*bytes, "PSP_GAME");
}

IoResult<bool> looks_like_raw_disc_image(const fs::path& path) {
    auto size = file_size_of(path);
    if (!size) return make_err(std::move(size).error());
    // Looks at the size alone: at least 1 MiB and a whole number of 2048- or 2352-byte sectors.
    // 446 raw sectors make 1048992 bytes and pass, 445 make 1046640 and fall short of the minimum.
    return *size >= RAW_DISC_MIN_SIZE && (*size % 2048 == 0 || *size % 2352 == 0);
}

std::optional<fs::path> sibling_cue_path(const fs::path& path) { return find_sibling_file(path, "cue"); }

bool has_sibling_cue(const fs::path& path) { return sibling_cue_path(path).has_value(); }

IoResult<std::optional<System>> sniff_file_magic(const fs::path& path) {
    auto head = read_file_prefix(path, 16);
    if (!head) return make_err(std::move(head).error());
    const auto* b = bytes_of(*head);
    const size_t n = head->size();
    if (n < 4) return std::optional<System>();
    if (bytes_at(b, n, 0, "NES\x1A")) return std::optional(System::Nes);
    // The literal is split because a hex escape takes every hex digit that follows, and the "E" of
    // "ELF" would be read as part of it.
    if (bytes_at(b, n, 0, "\x7F" "ELF")) return std::optional(System::Wii);
    if (b[0] == 0x80) return std::optional(System::Nes);
    return std::optional<System>();
}

IoResult<std::optional<IdentifiedGame>> identify_game_file(const fs::path& path) {
    std::string stem = path.has_filename() ? path.stem().native() : std::string();
    // The title must be valid UTF-8 and not empty; otherwise the fixed text is used.
    IdentifiedGame game{stem.empty() || !is_valid_utf8(stem) ? std::string("Untitled") : stem, System::Unknown};
    const auto ext = lower_extension(path);

    IoResult<std::optional<System>> system = std::optional<System>();
    if (ext && *ext == "bin") {
        system = identify_bin(path);
    } else if (ext && *ext == "cue") {
        system = identify_cue_sheet(path);
        // A readable sheet is always given a system, even when no track exists or none has a known
        // header text. A read error is kept as it is.
        if (system && !*system) system = std::optional(System::PlayStation);
    } else if (ext && *ext == "iso") {
        system = identify_iso(path);
    } else {
        std::optional<System> listed;
        if (ext) listed = system_for_extension(*ext);
        // A listed extension decides without opening the file; the signature is read only for an
        // unlisted or absent one.
        system = listed ? IoResult<std::optional<System>>(listed) : sniff_file_magic(path);
    }
    if (!system) return make_err(std::move(system).error());
    if (!*system) return std::optional<IdentifiedGame>();
    game.system = **system;
    return std::optional(std::move(game));
}

bool is_nes_header(const unsigned char* b, size_t n) { return n >= 4 && bytes_at(b, n, 0, "NES\x1A"); }

bool is_unif_header(const unsigned char* b, size_t n) { return n >= 4 && bytes_at(b, n, 0, "UNIF"); }

bool is_fds_header(const unsigned char* b, size_t n) {
    return (n >= 4 && bytes_at(b, n, 0, "FDS\x1A")) || (n >= 15 && bytes_at(b, n, 0, "\x01*NINTENDO-HVC*"));
}

bool is_game_boy_header(const unsigned char* b, size_t n) {
    if (n < 334) return false;
    unsigned char sum = 0;
    // Header checksum over the 25 bytes 0x134 to 0x14C, wrapping at 8 bits and compared with the
    // byte at 0x14D, which is why 334 bytes are needed. With all 25 bytes zero the sum is 256 - 25
    // = 0xE7.
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<unsigned char>(sum - b[i] - 1);
    return sum == b[0x14D];
}

bool is_gba_header(const unsigned char* b, size_t n) { return n >= 179 && b[0xB2] == 0x96; }

bool is_mega_drive_header(const unsigned char* b, size_t n) {
    if (n < 272) return false;
    // The mark may start at any of 13 offsets; the last one ends at 0x110, which is 272, the
    // length required above.
    for (size_t offset = 0x100; offset <= 0x10C; ++offset)
        if (bytes_at(b, n, offset, "SEGA")) return true;
    return false;
}

bool is_n64_header(const unsigned char* b, size_t n) {
    // The same four bytes in the three byte orders dumps are stored in: big-endian, swapped in
    // pairs, and little-endian words. Any order passes under any of the three extensions.
    return n >= 4 && (bytes_at(b, n, 0, "\x80\x37\x12\x40") || bytes_at(b, n, 0, "\x37\x80\x40\x12") ||
                      bytes_at(b, n, 0, "\x40\x12\x37\x80"));
}

bool is_neo_geo_header(const unsigned char* b, size_t n) { return n >= 4 && bytes_at(b, n, 0, "NEO\x01"); }

namespace {

struct CartridgeTest {
    std::string_view ext;
    System system;
    bool (*passes)(const unsigned char*, size_t);
};

// Keys are lower case, so callers must lower the extension before the lookup. An extension without
// a row has no test and is never reported as failing.
constexpr CartridgeTest kCartridgeTests[] = {
    {"nes", System::Nes, is_nes_header},
    {"unf", System::Nes, is_unif_header},
    {"unif", System::Nes, is_unif_header},
    {"fds", System::Nes, is_fds_header},
    {"gb", System::GameBoy, is_game_boy_header},
    {"gbc", System::GameBoy, is_game_boy_header},
    {"gba", System::GameBoyAdvance, is_gba_header},
    {"md", System::MegaDrive, is_mega_drive_header},
    {"gen", System::MegaDrive, is_mega_drive_header},
    {"z64", System::Nintendo64, is_n64_header},
    {"n64", System::Nintendo64, is_n64_header},
    {"v64", System::Nintendo64, is_n64_header},
    {"neo", System::NeoGeo, is_neo_geo_header},
};

const CartridgeTest* cartridge_test(std::string_view ext) {
    for (const auto& test : kCartridgeTests)
        if (test.ext == ext) return &test;
    return nullptr;
}

}  // namespace

// The result is inverted from what one might expect: a system means the test failed, and an empty
// optional means it passed or there was no test.
std::optional<System> check_cartridge_bytes(std::string_view ext, std::string_view bytes,
                                            std::optional<uint64_t> file_size) {
    const CartridgeTest* test = cartridge_test(ext);
    if (!test) return std::nullopt;
    const auto* b = bytes_of(bytes);
    const size_t n = bytes.size();
    if (!test->passes(b, n)) return test->system;
    if (test->system != System::NeoGeo) return std::nullopt;
    // NEO: a 4096-byte header, then the P, S, M, V1, V2 and C regions it sizes.
    if (n < 28 || le32(b + 4) == 0 || le32(b + 24) == 0) return System::NeoGeo;
    // Summed in 64 bits so that six 32-bit sizes cannot wrap. With P of 1 MiB, C of 2 MiB and the
    // rest zero, the file must hold at least 4096 + 1048576 + 2097152 = 3149824 bytes; a longer
    // file passes too.
    uint64_t total = 4096;
    for (size_t offset = 4; offset <= 24; offset += 4) total += le32(b + offset);
    if (total >= (uint64_t{1} << 32) || !file_size || *file_size < total) return System::NeoGeo;
    return std::nullopt;
}

std::optional<System> verify_cartridge_header(const fs::path& path) {
    const auto raw = file_extension_bytes(path);
    if (!raw) return std::nullopt;
    const std::string ext = ascii_lower(*raw);
    if (!cartridge_test(ext)) return std::nullopt;
    // An unreadable file is not held back here; the launch or import reports it.
    auto bytes = read_file_prefix(path, CARTRIDGE_HEADER_PROBE);
    if (!bytes) return std::nullopt;
    std::optional<uint64_t> size;
    // Only the ".neo" rule needs the size. If it cannot be read it stays empty, and the check then
    // reports the file as failing.
    if (ext == "neo")
        if (auto s = file_size_of(path)) size = *s;
    return check_cartridge_bytes(ext, *bytes, size);
}

}  // namespace velmoria::rom_manager
