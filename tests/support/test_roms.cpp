#include "support/test_roms.hpp"

#include <algorithm>
#include <iterator>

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
