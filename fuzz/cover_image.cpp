// Cover bytes come from two public servers and from files anyone may put in a folder; titles
// come from the library file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "artwork.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace aw = velmoria::artwork;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto image = aw::decode_cover_rgba(bytes)) {
        if (image->width <= 0 || image->height <= 0 || image->width > aw::MAX_COVER_SIDE ||
            image->height > aw::MAX_COVER_SIDE || image->rgba.size() != size_t(image->width) * image->height * 4)
            __builtin_trap();
    }
    const auto candidates = aw::thumbnail_title_candidates(bytes);
    if (candidates.size() > 30) __builtin_trap();
    for (const auto& c : candidates)
        if (c.empty() || c.find_first_of("/\\") != std::string::npos) __builtin_trap();
    return 0;
}
