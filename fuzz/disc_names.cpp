// File names of discs: disc tags, set names and MDS/MDF pairing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rom_manager/disc_set.hpp"

// Feeds one input to the disc name helpers and traps if a tag reports disc 0 or a total of 0; the
// other results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmoria::rom_manager;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto tag = disc_tag_from_name(text); tag && tag->disc == 0) __builtin_trap();
    if (auto tag = parse_disc_tag(text); tag && tag->total && *tag->total == 0) __builtin_trap();
    normalize_set_name(text);
    // One input supplies both names of the pair: 5 bytes give a 2-byte sheet and a 3-byte
    // candidate.
    const size_t half = size / 2;
    const std::string sheet(text.substr(0, half)), candidate(text.substr(half));
    is_mdf_companion(fs::path(sheet), fs::path(candidate));
    lowercase_file_stem(fs::path(candidate));
    return 0;
}
