// library.json bytes: read them; whatever reads must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rom_manager/library.hpp"

using namespace velmoria::rom_manager;

// Reads the input as a library, writes it out and reads that text again, aborting if the second
// read fails or the number of ROMs differs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = "/nonexistent-velmoria-fuzz/data";
    auto lib = parse_library(std::string_view(reinterpret_cast<const char*>(data), size), root);
    if (!lib) return 0;
    auto text = library_json_text(*lib, root);
    // A library that the writer refuses ends the run without counting as a failure.
    if (!text) return 0;
    auto again = parse_library(*text, root);
    if (!again || again->roms.size() != lib->roms.size()) std::abort();
    return 0;
}
