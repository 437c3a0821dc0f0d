#include "support/test_roms.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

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

}  // namespace velmoria::test_support
