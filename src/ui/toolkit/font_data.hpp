#pragma once
// Font bytes, used in place or owned, and the fonts built into the program (embedded at
// build time).
#include <cstddef>
#include <memory>
#include <vector>

namespace velmoria::ui {

struct FontData {
    const unsigned char* bytes = nullptr;  // built-in data is used in place
    std::size_t size = 0;
    std::shared_ptr<const std::vector<unsigned char>> owned;  // data copied from a file
    int face_index = 0;

    static FontData from_static(const unsigned char* bytes, std::size_t size) { return {bytes, size, nullptr, 0}; }
    static FontData from_bytes(std::vector<unsigned char> bytes, int face_index);
};


FontData builtin_sans_font();
FontData builtin_strong_font();
// Empty when the build found no display face.
FontData builtin_display_font();

}  // namespace velmoria::ui
