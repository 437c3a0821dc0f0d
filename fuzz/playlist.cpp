// A previous playlist is read back from the collection, where anything may have changed it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rom_manager/file_probe.hpp"
#include "rom_manager/import_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace rm = velmoria::rom_manager;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path folder = "/set";
    auto discs = rm::parse_playlist_text(text, folder);
    if (!discs.ok()) return 0;
    for (const auto& disc : *discs) {
        // Every disc stays below the set folder.
        if (!rm::path_is_within(disc, folder)) __builtin_trap();
        for (const auto& part : disc)
            if (part == "..") __builtin_trap();
    }
    return 0;
}
