// Cartridge headers and disc header texts: the first byte picks the extension tested.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rom_manager/identify.hpp"

// Spends the first input byte on picking an extension and hands the rest to the cartridge check,
// once with a size and once without, then to the disc header reader. Results are dropped, so a run
// fails only by crashing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmoria::rom_manager;
    static constexpr std::string_view kExtensions[] = {"nes", "unf", "unif", "fds", "gb",  "gbc", "gba",
                                                       "md",  "gen", "z64",  "n64", "v64", "neo", "smd"};
    if (size == 0) return 0;
    // The modulo keeps any byte inside the 14 entries: 16 % 14 = 2 picks "unif".
    const std::string_view ext = kExtensions[data[0] % std::size(kExtensions)];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    check_cartridge_bytes(ext, bytes, size * 4096);
    check_cartridge_bytes(ext, bytes, std::nullopt);
    disc_header_system(bytes);
    return 0;
}
