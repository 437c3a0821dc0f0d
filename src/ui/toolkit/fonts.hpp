#pragma once
// Font definitions (named font data and the ordered families that list them), the
// system font database over fontconfig, the fonts-folder lookup, and baking the
// families into ImGui's atlas at the sizes the screens use (1.86 cannot size glyphs
// on demand).
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/toolkit/font_data.hpp"

namespace velmoria::ui {

inline constexpr const char* PROPORTIONAL_FAMILY = "proportional";
inline constexpr const char* MONOSPACE_FAMILY = "monospace";
// ImGui's own font (ProggyClean, a monospace bitmap face); it is all the toolkit brings.
inline constexpr const char* TOOLKIT_DEFAULT_FONT = "toolkit-default";

// Font files read from folders larger than this are refused.
inline constexpr std::size_t MAX_FONT_FILE_BYTES = 32u << 20;

struct FontDefinitions {
    std::map<std::string, FontData, std::less<>> font_data;
    std::map<std::string, std::vector<std::string>, std::less<>> families;

    const std::vector<std::string>* family(std::string_view name) const;
};

// The toolkit's defaults: its own monospace bitmap font; no proportional fonts.
FontDefinitions default_font_definitions();

// Family `name` becomes [name, ...copy of base_family's list].
void register_font(FontDefinitions& defs, const std::string& name, std::string_view base_family);

// A process-wide family name that can be set once; later attempts keep the first value.
class FamilyCell {
public:
    bool set(std::string family);
    std::optional<std::string> get() const;
    void reset_for_tests();

private:
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
};
extern FamilyCell STRONG_FAMILY;
extern FamilyCell DISPLAY_FAMILY;

// ---- System font database ----

struct SystemFace {
    std::vector<std::string> families;
    std::string path;
    int index = 0;
    double weight = 400;  // CSS weight
    int width = 100;      // fontconfig width, 100 normal
    int slant = 0;        // 0 upright, 1 oblique, 2 italic
};

struct SystemFontDb {
    std::vector<SystemFace> faces;
};

// One pass over fontconfig's fonts.
SystemFontDb build_system_font_db();
// The best face of a family (exact, case-sensitive name) for weight 400, normal width, upright.
const SystemFace* match_face(const SystemFontDb& db, std::string_view family);
// The data of the first family the database knows, with the family name it came from.
struct LoadedFont {
    FontData data;
    std::string family;
};
std::optional<LoadedFont> load_system_font(const SystemFontDb& db, std::span<const std::string_view> names);

// ---- Fonts folder and the monospace font ----

// Reads a regular file of at most MAX_FONT_FILE_BYTES.
std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path);
// The fonts folder by the "VELMORIA_ROOT"/"QUORVANTA_ROOT", bundle, checkout, executable chain.
std::filesystem::path fonts_folder();
// True when a file name is a JetBrains Mono (or "ui-mono") ttf/otf.
bool is_mono_font_name(const std::filesystem::path& file_name);
// The first qualifying, readable file of the folder.
struct FolderFont {
    FontData data;
    std::filesystem::path path;
};
std::optional<FolderFont> find_folder_mono_font(const std::filesystem::path& folder);

// System family names tried after the ones the program asks for (Linux has neither).
inline constexpr std::string_view SYMBOL_FAMILIES[] = {"Segoe UI Symbol", "DejaVu Sans"};
inline constexpr std::string_view MONO_FAMILIES[] = {"Cascadia Mono", "Consolas", "Courier New",
                                                     "DejaVu Sans Mono"};

// The whole set-up: built-in fonts, symbols, monospace, "ui-strong" and, when built in,
// "arcade-display"; sets STRONG_FAMILY and DISPLAY_FAMILY.
FontDefinitions font_setup(const SystemFontDb& db);
bool display_font_built_in();

// ---- Baking ----

// Code points baked for every family (null-terminated pairs).
std::span<const ImWchar> baked_glyph_ranges();
// Sizes baked per family.
std::span<const float> baked_sizes(std::string_view family);

// Builds the atlas of `io.Fonts` from the definitions (kept alive until the next install)
// and makes proportional at body size the default font.
void install_fonts(FontDefinitions defs, ImGuiIO& io, float default_size = 15.5f);

// Characters outside the built-in ranges that text on screen or typed text uses; the
// next rebuild bakes them from the loaded fonts or, failing those, from system fonts
// fontconfig finds. At most this many are added; the rest stay the replacement box.
inline constexpr std::size_t MAX_EXTRA_GLYPHS = 512;
void request_glyphs(std::string_view utf8);
bool glyphs_pending();
// Rebuilds `io.Fonts` with the requested characters; true when it did, and the font
// texture must be uploaded again. Call between frames, never while one is drawn.
bool rebuild_fonts_for_new_glyphs(ImGuiIO& io);

// The toolkit takes a font size as the full line height (ascender to descender); the
// screens give em sizes. This is the size to hand the toolkit for `em` in `font`.
float font_px(const ImFont* font, float em);
// Measures and draws text at an em size (and asks for its characters' glyphs).
ImVec2 text_extent(ImFont* font, float em, std::string_view text, float wrap_width = 0);
void add_text(ImDrawList* list, ImFont* font, float em, ImVec2 pos, ImU32 color, std::string_view text);

// Drops the lookups of an atlas that is about to be destroyed.
void forget_fonts(ImFontAtlas* atlas);

// The baked font of a family nearest above `size` (falls back to the proportional family
// when the family is not loaded, to ImGui's current font when nothing is installed).
ImFont* font_for(std::string_view family, float size);
ImFont* family_font(const std::optional<std::string>& family, float size);
bool family_loaded(std::string_view family);

// Pushes a font drawn at exactly `size` (the baked font scaled) for a scope.
class ScopedFont {
public:
    ScopedFont(ImFont* font, float size);
    ScopedFont(std::string_view family, float size) : ScopedFont(font_for(family, size), size) {}
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;

private:
    ImFont* font_;
    float saved_scale_;
};

// The text size of a family at a size, unwrapped.
ImVec2 text_size(std::string_view family, float size, std::string_view text);

}  // namespace velmoria::ui
