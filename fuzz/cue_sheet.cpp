// CUE sheets come from anywhere a user drops files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rom_manager/disc_set.hpp"

// Parses the input as a CUE sheet and traps if an accepted sheet yields an empty name or one
// containing a colon; a refused sheet passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto names = velmoria::rom_manager::parse_cue_text(text);
    if (names.ok())
        for (const auto& name : *names)
            if (name.empty() || name.find(':') != std::string::npos) __builtin_trap();
    return 0;
}
