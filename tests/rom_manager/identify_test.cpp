/*
 * Checks how a game file is given a system and, separately, whether a cartridge header fits its
 * extension. Identification goes by the extension where that settles it, and otherwise by marker
 * bytes, image size or a CUE sheet. It can end in a game, in no game or in an error, and the tests
 * keep these apart. The header check answers the other way round: nullopt is a pass and a System
 * is a failure. Small builders put bytes at exact offsets, so that neighbouring cases can miss by
 * a single byte.
 */
#include "rom_manager/identify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmoria::rom_manager {
namespace {

using test_support::TempDir;
using test_support::write_file;

std::string bytes_with(size_t size, size_t offset, std::string_view text) {
    std::string b(size, '\0');
    // The text must fit, because replace would otherwise lengthen the string and spoil the cases
    // that depend on an exact size. In gc_short.iso the 4 bytes at 0x1B end right at 31.
    EXPECT_LE(offset + text.size(), size);
    b.replace(offset, text.size(), text);
    return b;
}

void make_sparse(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // This sets the length without writing data, and the bytes read back as zero, so the tests
    // that use it have nothing but the size to go by.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// An error becomes nullopt too, but only after the EXPECT has failed the test. A nullopt expected
// in a table therefore means that the file was handled and matched nothing.
std::optional<System> identified(const fs::path& path) {
    auto got = identify_game_file(path);
    EXPECT_TRUE(got.ok()) << path << ": " << (got.ok() ? "" : got.error().message);
    if (!got.ok() || !*got) return std::nullopt;
    return (*got)->system;
}

TEST(Identify, ByExtensionHeaderAndMagic) {
    TempDir dir;
    // An ISO 9660 volume descriptor starts at sector 16, and 16 * 2048 is 0x8000. Its first byte
    // is a type, which puts CD001 at 0x8001.
    std::string iso_cd001 = bytes_with(0x8000 + 2048, 0x8001, "CD001");
    std::string iso_psp = iso_cd001;
    // CD001 stays in place, so this case shows that PSP_GAME outranks the mark that by itself
    // means PlayStation.
    iso_psp.replace(0x8400, 8, "PSP_GAME");
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<System> system;
    } cases[] = {
        {"game.SFC", "x", System::Snes},
        {"game.gdi", "", System::Dreamcast},
        {"game.cdi", "", System::Dreamcast},
        {"game.mds", "", System::SegaSaturn},
        {"game.mdf", "", System::SegaSaturn},
        {"game.chd", "", System::PlayStation},
        {"game.pbp", "", System::PlayStation},
        {"game.img", "", System::PlayStation},
        {"game.smd", "", System::MegaDrive},
        {"katana.bin", bytes_with(4096, 16, "SEGA SEGAKATANA"), System::Dreamcast},
        {"saturn.bin", bytes_with(8192, 2048 * 3, "SEGA SEGASATURN"), System::SegaSaturn},
        {"saturn_anywhere.bin", bytes_with(4096, 1001, "SEGA SEGASATURN"), System::SegaSaturn},
        {"psx.bin", bytes_with(70000, 0x9340, "PLAYSTATION"), System::PlayStation},
        {"psx_boot.bin", bytes_with(5000, 4000, "BOOT=cdrom:\\SLUS_000.01"), System::PlayStation},
        {"md.bin", bytes_with(512, 0x100, "SEGA GENESIS"), System::MegaDrive},
        {"md_off.bin", bytes_with(512, 0x101, "SEGA GENESIS"), std::nullopt},
        {"nes.bin", "NES\x1A" + std::string(16, '\0'), System::Nes},
        {"nes80.bin", "\x80\x01\x02\x03", System::Nes},
        {"elf.bin", "\x7F" "ELF" + std::string(12, '\0'), std::nullopt},
        {"game.elf", "\x7F" "ELF" + std::string(12, '\0'), System::Wii},
        {"noext", "\x80xyz", System::Nes},
        {"noext_elf", "\x7F" "ELF", System::Wii},
        {"noext_short", "\x80", std::nullopt},
        {"other.xyz", "nothing", std::nullopt},
        {"gc.iso", bytes_with(32, 0x1C, "\xC2\x33\x9F\x3D"), System::GameCube},
        {"gc_short.iso", bytes_with(31, 0x1B, "\xC2\x33\x9F\x3D"), std::nullopt},
        {"wii.iso", bytes_with(28, 0x18, "\x5D\x1C\x9E\xA3"), System::Wii},
        {"ps.iso", iso_cd001, System::PlayStation},
        {"psp.iso", iso_psp, System::Psp},
        {"psp_raw.iso", bytes_with(100, 50, "PSP_GAME"), System::Psp},
        {"plain.iso", std::string(40000, 'z'), std::nullopt},
        {"tiny.iso", "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        EXPECT_EQ(identified(dir / c.name), c.system);
    }
}

TEST(Identify, RawDiscImagesBySize) {
    TempDir dir;
    make_sparse(dir / "exact.bin", 1048576);
    make_sparse(dir / "short.bin", 1048575);
    // This is 1058400 bytes, a whole number of 2352-byte sectors, while 1048576 is 512 sectors of
    // 2048. One byte under that, short.bin is not recognised.
    make_sparse(dir / "sectors.bin", 2352 * 450);
    EXPECT_EQ(identified(dir / "exact.bin"), System::PlayStation);
    EXPECT_EQ(identified(dir / "short.bin"), std::nullopt);
    EXPECT_EQ(identified(dir / "sectors.bin"), System::PlayStation);
}

TEST(Identify, CueSheetsAndSiblings) {
    TempDir dir;
    // Tracks missing, or without header texts: a CUE is still a PlayStation disc.
    write_file(dir / "missing.cue", "FILE \"gone.bin\" BINARY\n");
    write_file(dir / "blank.bin", std::string(3000, '\0'));
    write_file(dir / "plain.cue", "FILE \"blank.bin\" BINARY\n");
    write_file(dir / "sat/Track 1.bin", bytes_with(4096, 0, "SEGA SEGASATURN"));
    write_file(dir / "sat/Saturn.cue", "FILE \"TRACK 1.BIN\" BINARY\n");
    EXPECT_EQ(identified(dir / "missing.cue"), System::PlayStation);
    EXPECT_EQ(identified(dir / "plain.cue"), System::PlayStation);
    // The sheet writes the name in capitals. If the lookup minded case, the Saturn header would go
    // unread and the answer would be PlayStation, as for missing.cue.
    EXPECT_EQ(identified(dir / "sat/Saturn.cue"), System::SegaSaturn);

    // A ".bin" finds its sheet ignoring ASCII case, and without header text it is PlayStation.
    write_file(dir / "upper/GAME.BIN", std::string(3000, '\0'));
    write_file(dir / "upper/GAME.CUE", "FILE \"GAME.BIN\" BINARY\n");
    EXPECT_TRUE(has_sibling_cue(dir / "upper/GAME.BIN"));
    // 3000 zero bytes hold no header and are no whole number of 2048- or 2352-byte sectors, so it
    // is the sheet that decides.
    EXPECT_EQ(identified(dir / "upper/GAME.BIN"), System::PlayStation);
    // The sheet's first track with a header decides for a ".bin" beside it.
    write_file(dir / "sat/Track 1.cue", "FILE \"Track 1.bin\" BINARY\n");
    EXPECT_EQ(identified(dir / "sat/Track 1.bin"), System::SegaSaturn);

    // A bad sheet is an error, not a guess.
    write_file(dir / "bad.cue", "FILE \"../x.bin\" BINARY\n");
    auto bad = identify_game_file(dir / "bad.cue");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "invalid CUE track name");
}

TEST(Identify, TitlesAndErrors) {
    TempDir dir;
    write_file(dir / "Quest (USA).nes", "NES\x1A");
    auto got = identify_game_file(dir / "Quest (USA).nes");
    ASSERT_TRUE(got.ok() && *got);
    EXPECT_EQ(**got, (IdentifiedGame{"Quest (USA)", System::Nes}));
    write_file(dir / "\xFF\xFE.gba", "x");
    got = identify_game_file(dir / "\xFF\xFE.gba");
    ASSERT_TRUE(got.ok() && *got);
    EXPECT_EQ((*got)->title, "Untitled");
    // These four cannot be settled by name: the file or sheet has to be read, so its absence comes
    // back as NotFound.
    for (const char* name : {"gone.bin", "gone.iso", "gone", "gone.cue"}) {
        auto missing = identify_game_file(dir / name);
        ASSERT_FALSE(missing.ok()) << name;
        EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    }
    // Listed extensions are decided without opening the file.
    EXPECT_EQ(identified(dir / "gone.sfc"), System::Snes);
}

// The Game Boy header checksum starts at 0 and, for each of the 25 bytes from 0x134 to 0x14C,
// subtracts the byte and 1 more. With zero bytes that is -25, or 0xE7 in one byte, so 0xE7 passes
// and 0xE6 fails.
std::string game_boy(unsigned char checksum) {
    std::string rom(0x150, '\0');
    rom[0x14D] = static_cast<char>(checksum);
    return rom;
}

std::string neo(uint32_t p, uint32_t c, size_t file_size) {
    // The second put writes up to byte 27, so the buffer needs at least 28 bytes until the resize
    // below sets the size asked for.
    std::string b(std::max<size_t>(file_size, 28), '\0');
    b.replace(0, 4, "NEO\x01");
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(4, p);
    put(24, c);
    b.resize(file_size);
    return b;
}

// A .neo file must hold 4096 bytes plus both numbers from its header: 0x100 + 0x200 passes with
// 4096 + 0x300 bytes and fails with one fewer. Either number being 0 fails. 0xFFFFFFFF + 0x100
// would wrap to 0xFF in 32 bits and seem to fit in 8192 bytes, so the sum must be made in a wider
// type. For .md and .gen, SEGA may start as late as 0x10C, ending at 0x10F. Names with no header
// rule, such as z.smd, pass.
TEST(CartridgeHeaders, VerifyByExtension) {
    TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<System> failure;
    } cases[] = {
        {"a.nes", "NES\x1A", std::nullopt},
        {"b.NES", "NES\x00", System::Nes},
        {"c.unf", "UNIF", std::nullopt},
        {"d.unif", "UNI", System::Nes},
        {"e.fds", "FDS\x1A", std::nullopt},
        {"f.fds", "\x01*NINTENDO-HVC*", std::nullopt},
        {"g.fds", "\x01*NINTENDO-HVC", System::Nes},
        {"h.gb", game_boy(0xE7), std::nullopt},
        {"i.gbc", game_boy(0xE6), System::GameBoy},
        {"j.gb", game_boy(0xE7).substr(0, 333), System::GameBoy},
        {"k.gba", bytes_with(192, 0xB2, "\x96"), std::nullopt},
        {"l.gba", bytes_with(192, 0xB3, "\x96"), System::GameBoyAdvance},
        {"m.md", bytes_with(512, 0x10C, "SEGA"), std::nullopt},
        {"n.gen", bytes_with(512, 0x10D, "SEGA"), System::MegaDrive},
        {"o.md", bytes_with(271, 0x100, "SEGA"), System::MegaDrive},
        {"p.z64", "\x80\x37\x12\x40", std::nullopt},
        {"q.v64", "\x37\x80\x40\x12", std::nullopt},
        {"r.n64", "\x40\x12\x37\x80", std::nullopt},
        {"s.n64", "\x12\x40\x80\x37", System::Nintendo64},
        {"t.neo", neo(0x100, 0x200, 4096 + 0x300), std::nullopt},
        {"u.neo", neo(0x100, 0x200, 4096 + 0x2FF), System::NeoGeo},
        {"v.neo", neo(0, 0x200, 8192), System::NeoGeo},
        {"w.neo", neo(0x100, 0, 8192), System::NeoGeo},
        {"x.neo", neo(0xFFFFFFFF, 0x100, 8192), System::NeoGeo},
        {"truncated.neo", "NEO\x01" + std::string(10, '\x01'), System::NeoGeo},
        {"y.neo", "NEO\x02" + std::string(60, '\0'), System::NeoGeo},
        {"z.smd", "nothing", std::nullopt},
        {"noext", "nothing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, c.bytes);
        EXPECT_EQ(verify_cartridge_header(dir / c.name), c.failure);
    }
    // An unreadable file is not held back here.
    EXPECT_EQ(verify_cartridge_header(dir / "gone.nes"), std::nullopt);
}

}  // namespace
}  // namespace velmoria::rom_manager
