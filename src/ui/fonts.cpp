/*
 * Finds the fonts the interface draws with, bakes them into the ImGui atlas and answers which
 * baked font serves a family and size. font_setup turns built-in faces, the fonts folder and the
 * fontconfig database into FontDefinitions, where a family is an ordered fallback list.
 * install_fonts rasterizes those lists at fixed sizes and keeps the result in one process-wide
 * record. font_for, family_loaded and text_size read that record, which counts as valid while the
 * current ImGui context still uses the same atlas. So the order is font_setup, install_fonts, then
 * lookups; forget_fonts ends the record's use for an atlas.
 */
#include "ui/fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fontconfig/fontconfig.h>
#include <imgui_freetype.h>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "paths.hpp"
#include "ui/font_data.hpp"

namespace velmoria::ui {

namespace fs = std::filesystem;

// Both cells stay empty until font_setup names a family; readers must handle the empty case.
FamilyCell STRONG_FAMILY;
FamilyCell DISPLAY_FAMILY;

namespace {

auto log() { return logger("velmoria::ui::fonts"); }

}  // namespace

// The vector sits on the heap and is const, so the raw pointer stays good for as long as some copy
// of the shared owner lives.
FontData FontData::from_bytes(std::vector<unsigned char> bytes, int face_index) {
    auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    return FontData{owned->data(), owned->size(), owned, face_index};
}

// Null means the family is unknown; a known family with no fonts gives a pointer to an empty list.
// The pointer refers into the map, so it must not outlive the entry.
const std::vector<std::string>* FontDefinitions::family(std::string_view name) const {
    auto it = families.find(name);
    return it == families.end() ? nullptr : &it->second;
}

FontDefinitions default_font_definitions() {
    FontDefinitions defs;
    // This entry has no bytes on purpose: install_fonts recognizes the name and asks ImGui for its
    // embedded font instead.
    defs.font_data[TOOLKIT_DEFAULT_FONT] = FontData{};
    defs.families[PROPORTIONAL_FAMILY] = {};
    defs.families[MONOSPACE_FAMILY] = {TOOLKIT_DEFAULT_FONT};
    return defs;
}

// Creates a family led by its own font, followed by a copy of the base family's list. Later
// changes to the base do not reach it, so the base must be complete first. An unknown base leaves
// the font alone in its list.
void register_font(FontDefinitions& defs, const std::string& name, std::string_view base_family) {
    std::vector<std::string> list{name};
    if (const auto* base = defs.family(base_family)) list.insert(list.end(), base->begin(), base->end());
    defs.families[name] = std::move(list);
}

// The first value wins. A later call returns false and changes nothing, so running font_setup
// again keeps the name.
bool FamilyCell::set(std::string family) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(family);
    return true;
}

std::optional<std::string> FamilyCell::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void FamilyCell::reset_for_tests() {
    std::lock_guard lock(mutex_);
    value_.reset();
}

// ---- System font database ----

SystemFontDb build_system_font_db() {
    SystemFontDb db;
    // Without a configuration the database stays empty; load_system_font then finds nothing and
    // the set-up goes on with the other sources.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return db;
    FcPattern* pattern = FcPatternCreate();
    // The patterns returned hold just the properties named here, so a new FcPatternGet call below
    // needs its property added to this list.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            SystemFace face;
            FcChar8* file = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            face.path = reinterpret_cast<const char*>(file);
            FcChar8* family = nullptr;
            // A face may carry several family names, for instance one per language; all are kept
            // so that match_face can find it by any of them.
            for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k)
                face.families.emplace_back(reinterpret_cast<const char*>(family));
            int index = 0;
            // The low 16 bits are the face's place in a collection file, the high bits a named
            // instance of a variable font. 0x00020001 becomes face 1.
            if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) face.index = index & 0xFFFF;
            double weight = FC_WEIGHT_REGULAR;
            // Fontconfig has its own weight scale, where regular is 80; converted it becomes 400,
            // the scale weight_rank works on.
            if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch)
                face.weight = FcWeightToOpenTypeDouble(weight);
            int width = FC_WIDTH_NORMAL;
            if (FcPatternGetInteger(p, FC_WIDTH, 0, &width) == FcResultMatch) face.width = width;
            int slant = FC_SLANT_ROMAN;
            // Renumbered because fontconfig puts italic (100) before oblique (110), while
            // slant_rank needs oblique to rank better.
            if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
                face.slant = slant == FC_SLANT_ROMAN ? 0 : slant == FC_SLANT_OBLIQUE ? 1 : 2;
            db.faces.push_back(std::move(face));
        }
        // The file and family strings belong to the patterns in this set, so they had to be copied
        // before this point.
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return db;
}

namespace {

// CSS font matching order for a normal-width request: normal, then narrower, then wider.
int width_rank(int width) {
    // Lower is better. With normal at 100, a width of 87 ranks 14 and 113 ranks 1013; the offset
    // of 1000 puts wider faces behind the narrower ones.
    if (width == FC_WIDTH_NORMAL) return 0;
    if (width < FC_WIDTH_NORMAL) return 1 + (FC_WIDTH_NORMAL - width);
    return 1000 + (width - FC_WIDTH_NORMAL);
}

// Upright: normal, then oblique, then italic.
int slant_rank(int slant) { return slant; }

// Weight 400: 400 to 500 ascending, then below 400 descending, then above 500 ascending.
double weight_rank(double w) {
    // The offsets keep the three bands apart: 400 gives 0, 500 gives 100, 300 gives 1100 and 700
    // gives 2200, so 500 beats 300 and 300 beats 700.
    if (w >= 400 && w <= 500) return w - 400;
    if (w < 400) return 1000 + (400 - w);
    return 2000 + (w - 500);
}

}  // namespace

// The family name must match exactly, including case. The result points into db.faces and lasts
// until that vector changes or goes away.
const SystemFace* match_face(const SystemFontDb& db, std::string_view family) {
    const SystemFace* best = nullptr;
    auto key = [](const SystemFace& f) {
        return std::tuple(width_rank(f.width), slant_rank(f.slant), weight_rank(f.weight));
    };
    for (const SystemFace& face : db.faces) {
        if (std::find(face.families.begin(), face.families.end(), family) == face.families.end()) continue;
        // Tuples compare width first, then slant, then weight: an upright 700 (0, 0, 2200) beats
        // an italic 400 (0, 2, 0). On a tie the face listed first stays.
        if (!best || key(face) < key(*best)) best = &face;
    }
    return best;
}

namespace {

// Copies a font file through a read-only mapping.
std::optional<std::vector<unsigned char>> map_and_copy(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<unsigned char>> out;
    // mmap rejects a length of zero, so empty files are turned away here, along with directories,
    // devices and files above the size limit.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        std::size_t(st.st_size) <= MAX_FONT_FILE_BYTES) {
        void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            auto* p = static_cast<const unsigned char*>(map);
            out.emplace(p, p + st.st_size);
            ::munmap(map, std::size_t(st.st_size));
        }
    }
    return out;
}

}  // namespace

// The order of names is the order of preference. For each name just the best face is tried; if its
// file fails, the search moves to the next name, not to another face of the family.
std::optional<LoadedFont> load_system_font(const SystemFontDb& db, std::span<const std::string_view> names) {
    for (std::string_view name : names) {
        const SystemFace* face = match_face(db, name);
        if (!face) continue;
        auto bytes = map_and_copy(face->path);
        if (!bytes) continue;  // a face the database cannot map counts as not found
        log()->info("using platform font: {}", name);
        return LoadedFont{FontData::from_bytes(std::move(*bytes), face->index), std::string(name)};
    }
    return std::nullopt;
}

// ---- Fonts folder ----

std::optional<std::vector<unsigned char>> read_font_file(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<unsigned char>> out;
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= MAX_FONT_FILE_BYTES) {
        std::vector<unsigned char> bytes(std::size_t(st.st_size));
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended before the size fstat reported. That counts as failure,
            // since the rest of the buffer would be zeros instead of font data.
            if (n <= 0) {
                ok = false;
                break;
            }
            done += std::size_t(n);
        }
        if (ok) out = std::move(bytes);
    }
    return out;
}

// Returns the first location that applies: the root from the environment, an application bundle, a
// development checkout, then a folder beside the executable. The last choices are not checked for
// existence; find_folder_mono_font treats a missing folder as having no font.
fs::path fonts_folder() {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        // A variable set to nothing counts as unset, so an empty VELMORIA_ROOT still lets
        // QUORVANTA_ROOT apply.
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    std::error_code ec;
    auto root = env("VELMORIA_ROOT");
    if (!root) root = env("QUORVANTA_ROOT");
    if (root) {
        fs::path p = fs::path(*root) / "assets" / "fonts";
        // A root without this folder does not end the search; the locations below are tried next.
        if (fs::is_directory(p, ec)) return p;
    }
    auto exe = current_exe_path();
    if (exe) {
        fs::path dir = exe->parent_path();
        fs::path contents = dir.parent_path();
        if (dir.filename() == "MacOS" && contents.filename() == "Contents" &&
            contents.parent_path().extension() == ".app")
            return contents / "Resources" / "assets" / "fonts";
    }
    if (auto start = dev_checkout_start_dir()) {
        if (auto found = find_checkout_resource_dir(*start, "assets/fonts")) return *found;
    }
    if (exe) {
        if (auto found = find_checkout_resource_dir(exe->parent_path(), "assets/fonts")) return *found;
        return exe->parent_path() / "assets" / "fonts";
    }
    return fs::path("assets") / "fonts";
}

// Compares the lowercased stem without spaces, hyphens and underscores, as a prefix:
// "JetBrains_Mono-Bold.TTF" becomes "jetbrainsmonobold" and matches.
bool is_mono_font_name(const fs::path& file_name) {
    const std::string name = file_name.filename().string();
    if (to_utf8_lossy(name) != name) return false;
    const std::string ext = ascii_lower(file_name.extension().string());
    if (ext != ".ttf" && ext != ".otf") return false;
    std::string stem;
    for (char c : file_name.stem().string()) {
        if (c == ' ' || c == '-' || c == '_') continue;
        stem += c;
    }
    stem = ascii_lower(stem);
    return stem.starts_with("jetbrainsmono") || stem.starts_with("uimono");
}

// Directory order is unspecified, so with several matching files which one is used can differ
// between machines. An unreadable match is passed over.
std::optional<FolderFont> find_folder_mono_font(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        if (!is_mono_font_name(path.filename())) continue;
        auto bytes = read_font_file(path);
        if (!bytes) continue;
        log()->info("using bundled font: {}", path_text(path));
        return FolderFont{FontData::from_bytes(std::move(*bytes), 0), path};
    }
    return std::nullopt;
}

// ---- Set-up ----

bool display_font_built_in() { return builtin_display_font().bytes != nullptr; }

// The steps depend on their order: the proportional list must be complete before ui-strong copies
// it, and ui-strong must exist before arcade-display builds on it.
FontDefinitions font_setup(const SystemFontDb& db) {
    FontDefinitions defs = default_font_definitions();

    defs.font_data["ui-sans"] = builtin_sans_font();
    auto& prop = defs.families[PROPORTIONAL_FAMILY];
    prop.insert(prop.begin(), "ui-sans");

    if (auto symbol = load_system_font(db, SYMBOL_FAMILIES)) {
        defs.font_data["ui-symbol"] = std::move(symbol->data);
        // Goes at the end, so it supplies just the characters that ui-sans lacks.
        defs.families[PROPORTIONAL_FAMILY].push_back("ui-symbol");
    }

    // A font in the folder takes precedence over an installed one. With neither, the monospace
    // family keeps the toolkit's font alone.
    std::optional<FontData> mono;
    if (auto found = find_folder_mono_font(fonts_folder()))
        mono = std::move(found->data);
    else if (auto sys = load_system_font(db, MONO_FAMILIES))
        mono = std::move(sys->data);
    if (mono) {
        defs.font_data["ui-mono"] = std::move(*mono);
        auto& m = defs.families[MONOSPACE_FAMILY];
        m.insert(m.begin(), "ui-mono");
    }

    defs.font_data["ui-strong"] = builtin_strong_font();
    register_font(defs, "ui-strong", PROPORTIONAL_FAMILY);
    STRONG_FAMILY.set("ui-strong");

    // Without a built-in display face the readers fall back to the strong family.
    if (display_font_built_in()) {
        // The resulting fallback order is arcade-display, ui-strong, ui-sans and, when found,
        // ui-symbol.
        defs.font_data["arcade-display"] = builtin_display_font();
        register_font(defs, "arcade-display", "ui-strong");
        DISPLAY_FAMILY.set("arcade-display");
    }
    return defs;
}

// ---- Baking ----

namespace {

// Inclusive pairs ended by a zero. ImGui keeps the pointer without copying the table, so it needs
// static storage. A character outside these ranges has no glyph in any family.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x2000, 0x206F,  // General Punctuation
    0x25A0, 0x25FF,  // Geometric Shapes
    0x2600, 0x26FF,  // Miscellaneous Symbols
    0x2700, 0x27BF,  // Dingbats
    0xFFFD, 0xFFFD,  // replacement character
    0,
};

// The text sizes the screens use, per family; a size between two of them is drawn with
// the next larger one scaled down.
// proportional: labels of cards, chips, dock, overlays and dialogs from 10 to 20, body
// 15.5, small 13.5, heading 30.
// ui-strong: placeholder-art titles 10 to 17, play title 14, selected chip 14.5, primary
// buttons 15.5, titles 19; and as the display family's stand-in 13, 22, 26, 33 and 44.
// arcade-display: the top bar's badge 13, dock title and brand 22, about box 33,
// onboarding heading 44.
constexpr float PROPORTIONAL_SIZES[] = {10, 11, 12, 12.5f, 13, 13.5f, 14, 14.5f, 15, 15.5f, 16, 17, 18, 19, 20, 30};
// Each size table must stay ascending, because font_for takes the first entry that is large
// enough.
constexpr float STRONG_SIZES[] = {10, 11, 12, 13, 13.5f, 14, 14.5f, 15, 15.5f, 16, 17, 19, 22, 26, 33, 44};
constexpr float DISPLAY_SIZES[] = {13, 22, 33, 44};
constexpr float MONO_SIZES[] = {13};

// Stored only with at least one size, which font_for relies on when it takes the last entry.
struct BakedFamily {
    std::vector<std::pair<float, ImFont*>> sizes;  // ascending
};

// The font pointers belong to the atlas, not to this record, and dangle once the atlas is cleared
// or destroyed.
struct InstalledFonts {
    ImFontAtlas* atlas = nullptr;
    ImFont* first = nullptr;  // tells a reused atlas address from ours
    FontDefinitions defs;  // keeps the font bytes alive for the atlas
    std::map<std::string, BakedFamily, std::less<>> families;
};

InstalledFonts& installed() {
    static InstalledFonts fonts;
    return fonts;
}

}  // namespace

std::span<const ImWchar> baked_glyph_ranges() { return GLYPH_RANGES; }

// A family with no table of its own gets the strong sizes.
std::span<const float> baked_sizes(std::string_view family) {
    if (family == MONOSPACE_FAMILY) return MONO_SIZES;
    if (family == PROPORTIONAL_FAMILY) return PROPORTIONAL_SIZES;
    if (family == "ui-strong") return STRONG_SIZES;
    if (family == "arcade-display") return DISPLAY_SIZES;
    return STRONG_SIZES;
}

// Adds one font source per family, size and listed face; the proportional family with two faces
// alone gives 16 x 2 = 32. ImFont pointers from an earlier installation are invalid afterwards.
void install_fonts(FontDefinitions defs, ImGuiIO& io, float default_size) {
    InstalledFonts& inst = installed();
    ImFontAtlas* atlas = io.Fonts;
    // Comes before the old definitions are replaced, since the atlas still refers to their bytes
    // until it is cleared.
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    inst.families.clear();
    inst.atlas = atlas;
    inst.defs = std::move(defs);

    for (const auto& [family, list] : inst.defs.families) {
        BakedFamily baked;
        for (float size : baked_sizes(family)) {
            ImFont* font = nullptr;
            for (const std::string& name : list) {
                auto it = inst.defs.font_data.find(name);
                if (it == inst.defs.font_data.end()) continue;
                ImFontConfig cfg;
                // The first face added creates the font; the later ones merge into it and fill
                // just the characters still missing, so list order decides which face wins.
                cfg.MergeMode = font != nullptr;
                cfg.SizePixels = size;
                cfg.GlyphRanges = GLYPH_RANGES;
                // The bytes belong to inst.defs; otherwise the atlas would free memory it did not
                // allocate.
                cfg.FontDataOwnedByAtlas = false;
                cfg.FontNo = it->second.face_index;
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %s %.1f", family.c_str(), name.c_str(), size);
                ImFont* added = nullptr;
                // Tested by name ahead of the bytes, because this font's entry has none.
                if (name == TOOLKIT_DEFAULT_FONT)
                    added = atlas->AddFontDefault(&cfg);
                else if (it->second.bytes)
                    added = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(it->second.bytes),
                                                        int(it->second.size), size, &cfg, GLYPH_RANGES);
                // A face without bytes leaves this null, and the next one in the list then becomes
                // the base instead of merging.
                if (!font) font = added;
            }
            if (font) baked.sizes.emplace_back(size, font);
        }
        if (!baked.sizes.empty()) inst.families[family] = std::move(baked);
    }
    if (!atlas->Build()) {
        log()->error("font atlas could not be built; using the toolkit's font");
        atlas->Clear();
        // With no families recorded, font_for returns null and callers such as ScopedFont use
        // ImGui's current font.
        inst.families.clear();
        atlas->AddFontDefault();
        atlas->Build();
    }
    inst.first = atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    io.FontDefault = nullptr;
    // Needs inst.first set above, as font_for checks it. It also looks at the current context, so
    // io has to belong to that context for a default to be found.
    if (ImFont* f = font_for(PROPORTIONAL_FAMILY, default_size)) io.FontDefault = f;
}

namespace {

bool current_atlas_is_ours() {
    const InstalledFonts& inst = installed();
    if (!ImGui::GetCurrentContext()) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return atlas == inst.atlas && !atlas->Fonts.empty() && atlas->Fonts[0] == inst.first;
}

}  // namespace

// Ignores an atlas other than the recorded one. The definitions stay until the next installation,
// so the font bytes outlive this call.
void forget_fonts(ImFontAtlas* atlas) {
    InstalledFonts& inst = installed();
    if (inst.atlas != atlas) return;
    inst.atlas = nullptr;
    inst.first = nullptr;
    inst.families.clear();
}

// Unlike font_for, this does not fall back to the proportional family, so it tells whether the
// family itself was baked.
bool family_loaded(std::string_view family) {
    const InstalledFonts& inst = installed();
    if (!current_atlas_is_ours()) return false;
    return inst.families.find(family) != inst.families.end();
}

// An unknown family gets the proportional one; null means no fonts are installed for the current
// atlas. From the strong sizes, 24 gets the 26 font to scale down, and 60 gets 44, the largest, to
// scale up.
ImFont* font_for(std::string_view family, float size) {
    const InstalledFonts& inst = installed();
    if (!current_atlas_is_ours()) return nullptr;
    auto it = inst.families.find(family);
    if (it == inst.families.end()) it = inst.families.find(PROPORTIONAL_FAMILY);
    if (it == inst.families.end()) return nullptr;
    const auto& sizes = it->second.sizes;
    // The tolerance keeps a rounding error from choosing the next size: 13.505 still gets the 13.5
    // font.
    for (const auto& [baked, font] : sizes)
        if (baked >= size - 0.01f) return font;
    return sizes.back().second;
}

ImFont* family_font(const std::optional<std::string>& family, float size) {
    return font_for(family ? std::string_view(*family) : std::string_view(PROPORTIONAL_FAMILY), size);
}

// Scale is set before PushFont because ImGui works out the current text size while pushing. Asking
// for 18 from a font baked at 19 gives a scale of about 0.947.
ScopedFont::ScopedFont(ImFont* font, float size) : font_(font ? font : ImGui::GetFont()) {
    saved_scale_ = font_->Scale;
    font_->Scale = size / font_->FontSize;
    ImGui::PushFont(font_);
}

ScopedFont::~ScopedFont() {
    // Restored before PopFont, which recomputes the size of the font beneath; that may be this
    // same font with an outer scope's scale. Scopes must therefore close in reverse order.
    font_->Scale = saved_scale_;
    ImGui::PopFont();
}

// Measures on one line without wrapping. The size is passed explicitly, so a scale left on the
// font by ScopedFont does not affect it.
ImVec2 text_size(std::string_view family, float size, std::string_view text) {
    ImFont* font = font_for(family, size);
    if (!font) font = ImGui::GetFont();
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

}  // namespace velmoria::ui
