// Neo Geo BIOS archives: ZIP listings read through libarchive.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rom_manager/bios.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmoria::rom_manager;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    identify_neogeo_bios_bytes(bytes, "neogeo.zip");
    identify_neogeo_bios_bytes(bytes, "aes.zip");
    return 0;
}
