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

}  // namespace velmoria::test_support
