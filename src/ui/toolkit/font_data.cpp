/*
 * Wraps the embedded fonts and bytes loaded at run time in the same FontData form.
 */
#include "ui/toolkit/font_data.hpp"

#include "font_inter_regular.hpp"
#include "font_inter_semibold.hpp"
#if VELMORIA_HAVE_DISPLAY_FONT
#include "font_arcade_display.hpp"
#endif

namespace velmoria::ui {

FontData FontData::from_bytes(std::vector<unsigned char> bytes, int face_index) {
    // The vector moves into shared storage before its address is taken, so the raw pointer stays
    // valid for as long as some copy of the FontData holds `owned`.
    auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    return FontData{owned->data(), owned->size(), owned, face_index};
}


FontData builtin_sans_font() { return FontData::from_static(font_inter_regular, font_inter_regular_size); }

FontData builtin_strong_font() { return FontData::from_static(font_inter_semibold, font_inter_semibold_size); }

FontData builtin_display_font() {
#if VELMORIA_HAVE_DISPLAY_FONT
    return FontData::from_static(font_arcade_display, font_arcade_display_size);
#else
    return FontData{};
#endif
}

}  // namespace velmoria::ui
