// GDI sheets: track lists whose names become paths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rom_manager/disc_set.hpp"

// Parses the input as a GDI sheet and traps if an accepted one has fewer than 3 or more than 99
// names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto names = velmoria::rom_manager::parse_gdi_text(text);
    if (names.ok() && (names->size() < 3 || names->size() > 99)) __builtin_trap();
    return 0;
}
