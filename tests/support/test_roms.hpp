#pragma once
// Tiny cartridges that real cores accept: each runs an endless loop.
#include <cstdint>
#include <string>

namespace velmoria::test_support {

// 32 KiB Game Boy cartridge with the boot logo and a valid header checksum, the
// cartridge type and RAM size code given; the entry point jumps to a loop at 0x150.
std::string game_boy_rom(uint8_t cart_type = 0, uint8_t ram_code = 0);
// iNES NROM: 16 KiB PRG whose vectors point at JMP $C000, 8 KiB CHR.
std::string nes_rom();

// Cartridges that draw one colour and count, in battery-backed save RAM, the frames
// during which player 1 holds a button. The counter is 16 bits, low byte first, at the
// start of the save RAM.

// iNES NROM with battery: red backdrop (palette $16); counts frames with A held at
// $6000. Also keeps, at $6002, bits 9-16 of the $4016 reads (player 3 through a
// four-player adapter: 0xFF without one) and at $6003 bits 17-24 (the adapter's
// signature, 0x08, when it is there).
std::string nes_counter_rom();
// LoROM, 32 KiB, 2 KiB battery RAM at $70:0000: red backdrop; counts frames with A held.
std::string snes_counter_rom();
// Master System, 64 KiB with the Sega mapper: red background; counts frames with
// button 1 held in cartridge RAM at $8000.
std::string sms_counter_rom();
// Atari 2600, 4 KiB: red background, green while the fire button is held (the 2600
// has no save memory).
std::string atari2600_rom();

// A NEO cartridge file of zeroed regions: it passes the header checks and the Neo Geo
// core takes it.
std::string neo_geo_cartridge();
// Nintendo DS, booted directly: the ARM9 turns the top screen red, both CPUs then loop.
std::string nds_rom();
// A PlayStation disc of raw 2352-byte Mode 2 sectors: an ISO 9660 file system whose
// PSX.EXE turns the screen red and loops; and its CUE sheet naming `bin_name`.
std::string playstation_disc();
std::string playstation_cue(const std::string& bin_name);

}  // namespace velmoria::test_support
