#include "support/test_roms.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "support/rom_assembler.hpp"

namespace velmoria::test_support {

std::string game_boy_rom(uint8_t cart_type, uint8_t ram_code) {
    std::string rom(32 * 1024, '\0');
    const unsigned char entry[] = {0x00, 0xC3, 0x50, 0x01};  // nop; jp 0x150
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    const unsigned char logo[48] = {0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
                                    0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
                                    0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
                                    0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};
    std::copy(std::begin(logo), std::end(logo), rom.begin() + 0x104);
    const std::string title = "VELMORIATEST";
    std::copy(title.begin(), title.end(), rom.begin() + 0x134);
    rom[0x147] = static_cast<char>(cart_type);
    rom[0x149] = static_cast<char>(ram_code);
    unsigned char sum = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) sum = static_cast<unsigned char>(sum - static_cast<unsigned char>(rom[i]) - 1);
    rom[0x14D] = static_cast<char>(sum);
    rom[0x150] = static_cast<char>(0x18);  // jr -2
    rom[0x151] = static_cast<char>(0xFE);
    return rom;
}

std::string nes_rom() {
    std::string rom = std::string("NES\x1A", 4) + std::string(1, '\x01') + std::string(1, '\x01') +
                      std::string(10, '\0');
    std::string prg(16 * 1024, '\0');
    prg[0] = static_cast<char>(0x4C);
    prg[1] = static_cast<char>(0x00);
    prg[2] = static_cast<char>(0xC0);
    for (size_t v : {0x3FFA, 0x3FFC, 0x3FFE}) {
        prg[v] = static_cast<char>(0x00);
        prg[v + 1] = static_cast<char>(0xC0);
    }
    return rom + prg + std::string(8 * 1024, '\0');
}

}  // namespace velmoria::test_support

namespace velmoria::test_support {

namespace {

void put(std::string& rom, size_t at, const std::string& bytes) { rom.replace(at, bytes.size(), bytes); }

void put16(std::string& rom, size_t at, uint32_t value) {
    rom[at] = static_cast<char>(value & 0xFF);
    rom[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string nes_counter_rom() {
    RomCode c(0xC000);
    c.label("reset").op({0x78, 0xD8, 0xA2, 0xFF, 0x9A})  // sei; cld; ldx #$ff; txs
        .op({0xA9, 0x00, 0x8D, 0x00, 0x20, 0x8D, 0x01, 0x20});  // PPUCTRL = PPUMASK = 0
    // Two vertical blanks for the PPU to come up.
    c.label("vblank1").op({0x2C, 0x02, 0x20, 0x10}).rel("vblank1");  // bit $2002; bpl
    c.label("vblank2").op({0x2C, 0x02, 0x20, 0x10}).rel("vblank2");
    c.op({0xAD, 0x02, 0x20})                                        // lda $2002: address latch reset
        .op({0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20})  // PPUADDR = $3F00
        .op({0xA9, 0x16, 0x8D, 0x07, 0x20})                          // backdrop: red
        .op({0xA9, 0x00, 0x8D, 0x06, 0x20, 0x8D, 0x06, 0x20})        // PPUADDR = 0
        .op({0x8D, 0x05, 0x20, 0x8D, 0x05, 0x20})                    // scroll 0, 0
        .op({0xA9, 0x0A, 0x8D, 0x01, 0x20});                         // background on
    c.label("frame").op({0x2C, 0x02, 0x20, 0x10}).rel("frame");     // once per vertical blank
    c.op({0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40})  // strobe the pads
        .op({0xAD, 0x16, 0x40, 0x4A, 0x90}).rel("no_a")              // lda $4016; lsr; bcc
        .op({0xEE, 0x00, 0x60, 0xD0}).rel("no_a")                    // inc $6000; bne
        .op({0xEE, 0x01, 0x60});                                     // inc $6001
    c.label("no_a").op({0xA2, 0x07});                                // the other 7 bits of player 1
    c.label("skip").op({0xAD, 0x16, 0x40, 0xCA, 0xD0}).rel("skip");
    c.op({0xA2, 0x08});
    c.label("player3").op({0xAD, 0x16, 0x40, 0x4A, 0x6E, 0x02, 0x60, 0xCA, 0xD0}).rel("player3");  // ror $6002
    c.op({0xA2, 0x08});
    c.label("signature").op({0xAD, 0x16, 0x40, 0x4A, 0x6E, 0x03, 0x60, 0xCA, 0xD0}).rel("signature");
    c.op({0x4C}).abs16("frame");

    std::string prg(16 * 1024, '\0');
    put(prg, 0, c.bytes());
    for (size_t v : {0x3FFA, 0x3FFC, 0x3FFE}) put16(prg, v, c.address("reset"));
    // Mapper 0, horizontal mirroring, battery-backed PRG RAM.
    const std::string header = std::string("NES\x1A\x01\x01\x02", 7) + std::string(9, '\0');
    return header + prg + std::string(8 * 1024, '\0');
}

std::string snes_counter_rom() {
    RomCode c(0x8000);
    c.label("reset").op({0x78, 0x18, 0xFB, 0xE2, 0x30})  // sei; clc; xce (native); sep #$30
        .op({0xA9, 0x80, 0x8D, 0x00, 0x21})              // forced blank
        .op({0x9C, 0x21, 0x21})                          // CGADD = 0
        .op({0xA9, 0x1F, 0x8D, 0x22, 0x21, 0x9C, 0x22, 0x21})  // colour 0: red (0x001F)
        .op({0xA9, 0x0F, 0x8D, 0x00, 0x21})              // full brightness
        .op({0xA9, 0x01, 0x8D, 0x00, 0x42});             // automatic pad reading on
    c.label("frame").op({0xAD, 0x10, 0x42, 0x10}).rel("frame");  // lda RDNMI; bpl: vertical blank began
    c.label("busy").op({0xAD, 0x12, 0x42, 0x4A, 0xB0}).rel("busy");  // the pad read done
    c.op({0xAD, 0x18, 0x42, 0x29, 0x80, 0xF0}).rel("no_a")          // lda JOY1L; and #$80 (A); beq
        .op({0xAF, 0x00, 0x00, 0x70, 0x1A, 0x8F, 0x00, 0x00, 0x70, 0xD0}).rel("no_a")  // $70:0000 += 1
        .op({0xAF, 0x01, 0x00, 0x70, 0x1A, 0x8F, 0x01, 0x00, 0x70});
    c.label("no_a").op({0x80}).rel("frame");  // bra

    std::string rom(32 * 1024, '\0');
    put(rom, 0, c.bytes());
    put(rom, 0x7FC0, "VELMORIA TEST        ");
    rom[0x7FD5] = '\x20';  // LoROM
    rom[0x7FD6] = '\x02';  // ROM, RAM, battery
    rom[0x7FD7] = '\x05';  // 32 KiB
    rom[0x7FD8] = '\x01';  // 2 KiB RAM
    rom[0x7FD9] = '\x01';  // North America
    for (size_t v : {0x7FEA, 0x7FEE, 0x7FFA, 0x7FFC, 0x7FFE}) put16(rom, v, c.address("reset"));
    put16(rom, 0x7FDC, 0xFFFF);
    uint32_t sum = 0;
    for (unsigned char b : rom) sum += b;
    put16(rom, 0x7FDE, sum & 0xFFFF);
    put16(rom, 0x7FDC, ~sum & 0xFFFF);
    return rom;
}

std::string sms_counter_rom() {
    RomCode main(0x0100);
    main.label("start").op({0xED, 0x56, 0x31, 0xF0, 0xDF})  // im 1; ld sp,$dff0
        .op({0x3E, 0x08, 0x32, 0xFC, 0xFF});                // cartridge RAM at $8000
    // VDP registers: mode 4, display on, name table at $3800, backdrop colour 0.
    for (auto [value, reg] : {std::pair{0x04, 0x80}, {0x40, 0x81}, {0xFF, 0x82}, {0x00, 0x87}})
        main.op({0x3E, value, 0xD3, 0xBF, 0x3E, reg, 0xD3, 0xBF});
    main.op({0x3E, 0x00, 0xD3, 0xBF, 0x3E, 0xC0, 0xD3, 0xBF})  // colour RAM from 0
        .op({0x06, 0x20, 0x3E, 0x03});                        // ld b,32; ld a,red
    main.label("cram").op({0xD3, 0xBE, 0x10}).rel("cram");    // out ($be),a; djnz
    main.label("frame").op({0xDB, 0xBF, 0xE6, 0x80, 0x28}).rel("frame");  // in a,($bf); and $80; jr z
    main.op({0xDB, 0xDC, 0xCB, 0x67, 0x20}).rel("no_button")               // in a,($dc); bit 4,a; jr nz
        .op({0x21, 0x00, 0x80, 0x34, 0x20}).rel("no_button")               // ld hl,$8000; inc (hl); jr nz
        .op({0x23, 0x34});                                                 // inc hl; inc (hl)
    main.label("no_button").op({0x18}).rel("frame");

    std::string rom(64 * 1024, '\0');
    rom[0] = '\xF3';  // di; jp start, past the interrupt vectors
    rom[1] = '\xC3';
    put16(rom, 2, main.address("start"));
    put(rom, 0x100, main.bytes());
    put(rom, 0x7FF0, "TMR SEGA");
    rom[0x7FFF] = '\x4C';  // export Master System, checksum over 32 KiB
    uint32_t sum = 0;
    for (size_t i = 0; i < 0x7FF0; ++i) sum += static_cast<unsigned char>(rom[i]);
    put16(rom, 0x7FFA, sum & 0xFFFF);
    return rom;
}

std::string atari2600_rom() {
    RomCode c(0xF000);
    c.label("reset").op({0x78, 0xD8, 0xA2, 0xFF, 0x9A});
    c.label("frame").op({0xA9, 0x02, 0x85, 0x01, 0x85, 0x00})  // VBLANK and VSYNC on
        .op({0x85, 0x02, 0x85, 0x02, 0x85, 0x02})               // three lines of sync
        .op({0xA9, 0x00, 0x85, 0x00, 0xA2, 37});
    c.label("vblank").op({0x85, 0x02, 0xCA, 0xD0}).rel("vblank");
    c.op({0xA9, 0x00, 0x85, 0x01})          // picture on
        .op({0xA9, 0x46, 0x24, 0x0C, 0x30}).rel("colour")  // red; bit INPT4; bmi (fire not pressed)
        .op({0xA9, 0xC6, 0xE6, 0x80});                    // green; inc $80
    c.label("colour").op({0x85, 0x09, 0xA2, 192});        // COLUBK
    c.label("picture").op({0x85, 0x02, 0xCA, 0xD0}).rel("picture");
    c.op({0xA9, 0x02, 0x85, 0x01, 0xA2, 30});
    c.label("overscan").op({0x85, 0x02, 0xCA, 0xD0}).rel("overscan");
    c.op({0x4C}).abs16("frame");

    std::string rom(4 * 1024, '\0');
    put(rom, 0, c.bytes());
    put16(rom, 0xFFC, c.address("reset"));
    put16(rom, 0xFFE, c.address("reset"));
    return rom;
}


std::string neo_geo_cartridge() {
    const uint32_t sizes[6] = {0x100000, 0x20000, 0x20000, 0x100000, 0, 0x100000};  // P, S, M, V1, V2, C
    std::string neo(4096, '\0');
    put(neo, 0, std::string("NEO\x01", 4));
    size_t total = 0;
    for (int i = 0; i < 6; ++i) {
        for (int b = 0; b < 4; ++b) neo[4 + 4 * i + b] = static_cast<char>(sizes[i] >> (8 * b));
        total += sizes[i];
    }
    put(neo, 44, "VELMORIA TEST");
    return neo + std::string(total, '\0');
}

namespace {

void put32(std::string& rom, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) rom[at + b] = static_cast<char>((value >> (8 * b)) & 0xFF);
}

void put_words(std::string& rom, size_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        put32(rom, at, w);
        at += 4;
    }
}

}  // namespace

std::string nds_rom() {
    std::string rom(0x8000, '\0');
    put(rom, 0, "VELMORIATEST");
    put(rom, 0x0C, "VTST01");
    put_words(rom, 0x20, {0x200, 0x02000000, 0x02000000, 0x100});  // ARM9: offset, entry, load address, size
    put_words(rom, 0x30, {0x400, 0x02380000, 0x02380000, 0x100});  // ARM7
    put32(rom, 0x68, 0x1000);                                      // banner, left empty
    put32(rom, 0x80, 0x8000);                                      // used ROM size
    put32(rom, 0x84, 0x4000);                                      // header size
    put_words(rom, 0x200, {
                              0xE3A00301,  // mov r0, #0x04000000
                              0xE3A01801,  // mov r1, #0x10000: DISPCNT, engine A shows its graphics
                              0xE5801000,  // str r1, [r0]
                              0xE2802FC1,  // add r2, r0, #0x304: POWCNT1
                              0xE3A03003,  // mov r3, #3: screens and engine A on
                              0xE3833902,  // orr r3, r3, #0x8000: engine A on the top screen
                              0xE5823000,  // str r3, [r2]
                              0xE3A04405,  // mov r4, #0x05000000: backdrop colour
                              0xE3A0501F,  // mov r5, #0x1F: red
                              0xE1C450B0,  // strh r5, [r4]
                              0xEAFFFFFE,  // b .
                          });
    put32(rom, 0x400, 0xEAFFFFFE);  // ARM7: b .
    // Header CRC-16 (MODBUS polynomial) over the first 0x15E bytes.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < 0x15E; ++i) {
        crc ^= static_cast<unsigned char>(rom[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    put16(rom, 0x15E, crc);
    return rom;
}

namespace {

// One raw Mode 2 Form 1 sector at logical block `lba` holding `data` (up to 2048 bytes).
std::string cd_sector(uint32_t lba, const std::string& data, uint8_t submode) {
    std::string s(2352, '\0');
    for (int i = 1; i <= 10; ++i) s[i] = '\xFF';
    const uint32_t frames = lba + 150;
    auto bcd = [](uint32_t v) { return static_cast<char>(((v / 10) << 4) | (v % 10)); };
    s[12] = bcd(frames / (75 * 60));
    s[13] = bcd((frames / 75) % 60);
    s[14] = bcd(frames % 75);
    s[15] = 2;
    for (int copy = 0; copy < 2; ++copy) s[16 + 4 * copy + 2] = static_cast<char>(submode);
    put(s, 24, data.substr(0, 2048));
    return s;
}

// An ISO 9660 directory record.
std::string iso_record(const std::string& name, uint32_t lba, uint32_t size, bool dir) {
    std::string r(33, '\0');
    put32(r, 2, lba);
    for (int b = 0; b < 4; ++b) r[6 + b] = static_cast<char>((lba >> (24 - 8 * b)) & 0xFF);
    put32(r, 10, size);
    for (int b = 0; b < 4; ++b) r[14 + b] = static_cast<char>((size >> (24 - 8 * b)) & 0xFF);
    r[25] = dir ? 2 : 0;
    r[28] = 1;  // volume sequence number, both byte orders
    r[31] = 1;
    r[32] = static_cast<char>(name.size());
    r += name;
    if (r.size() % 2) r.push_back('\0');
    r[0] = static_cast<char>(r.size());
    return r;
}

}  // namespace

std::string playstation_disc() {
    // The program, at 0x80010000: the GPU set up for 320 x 240, the screen filled red.
    std::vector<uint32_t> code = {0x3C081F80};  // lui t0, 0x1f80
    auto gpu = [&](bool gp1, uint32_t word) {
        code.push_back(0x3C090000 | (word >> 16));         // lui t1, hi
        code.push_back(0x35290000 | (word & 0xFFFF));      // ori t1, t1, lo
        code.push_back(gp1 ? 0xAD091814 : 0xAD091810);     // sw t1, GP1 / GP0
    };
    gpu(true, 0x00000000);   // reset
    gpu(true, 0x08000001);   // 320 x 240, NTSC
    gpu(true, 0x05000000);   // display area at 0, 0
    gpu(true, 0x06C60260);   // horizontal range
    gpu(true, 0x07040010);   // vertical range
    gpu(false, 0xE3000000);  // drawing area from 0, 0
    gpu(false, 0xE403BD3F);  // to 319, 239
    gpu(false, 0x020000FF);  // fill rectangle, red
    gpu(false, 0x00000000);  // at 0, 0
    gpu(false, 0x00F00140);  // 320 x 240
    gpu(true, 0x03000000);   // display on
    code.push_back(0x08000000 | (((0x80010000u + 4 * code.size()) >> 2) & 0x3FFFFFF));  // j .
    code.push_back(0);                                                                   // nop
    std::string text(2048, '\0');
    for (size_t i = 0; i < code.size(); ++i) put32(text, 4 * i, code[i]);
    std::string exe(2048, '\0');
    put(exe, 0, "PS-X EXE");
    put32(exe, 0x10, 0x80010000);  // pc
    put32(exe, 0x18, 0x80010000);  // text address
    put32(exe, 0x1C, 2048);        // text size
    put32(exe, 0x30, 0x801FFF00);  // stack
    put(exe, 0x4C, "Sony Computer Entertainment Inc. for North America area");
    exe += text;

    constexpr uint32_t ROOT = 18, EXE = 20;
    std::string pvd(2048, '\0');
    pvd[0] = 1;
    put(pvd, 1, "CD001");
    pvd[6] = 1;
    put(pvd, 40, "VELMORIA");
    put(pvd, 156, iso_record(std::string(1, '\0'), ROOT, 2048, true));
    std::string root = iso_record(std::string(1, '\0'), ROOT, 2048, true) + iso_record(std::string(1, '\1'), ROOT, 2048, true) +
                       iso_record("PSX.EXE;1", EXE, static_cast<uint32_t>(exe.size()), false);
    std::string terminator(2048, '\0');
    terminator[0] = static_cast<char>(0xFF);
    put(terminator, 1, "CD001");
    terminator[6] = 1;

    std::string disc;
    for (uint32_t lba = 0; lba < EXE + 2 + 8; ++lba) {
        std::string data;
        uint8_t submode = 0x08;
        if (lba == 16) data = pvd, submode = 0x09;
        else if (lba == 17) data = terminator, submode = 0x89;
        else if (lba == ROOT) data = root, submode = 0x89;
        else if (lba == EXE) data = exe.substr(0, 2048);
        else if (lba == EXE + 1) data = exe.substr(2048), submode = 0x89;
        disc += cd_sector(lba, data, submode);
    }
    return disc;
}

std::string playstation_cue(const std::string& bin_name) {
    return "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
}

}  // namespace velmoria::test_support
