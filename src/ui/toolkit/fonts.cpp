/*
 * Chooses the interface's fonts, bakes them into ImGui's atlas and hands out the baked font for a
 * family and size. font_setup builds the definitions from embedded, folder and system fonts, and
 * install_fonts keeps them in one shared record and bakes. Drawing and measuring text queues
 * characters that are not baked yet; rebuild_fonts_for_new_glyphs later finds fonts for them and
 * bakes again. Sizes are given in em units and turned into ImGui's pixel heights by font_px. A
 * bake replaces the ImFont objects, so pointers from font_for must not be kept across one.
 */
#include "ui/toolkit/fonts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <bitset>
#include <unordered_map>

#include "common/log.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
#include "paths.hpp"
#include "ui/toolkit/font_data.hpp"

namespace velmoria::ui {

namespace fs = std::filesystem;

// Filled by font_setup; a family left unset makes family_font use the proportional one.
FamilyCell STRONG_FAMILY;
FamilyCell DISPLAY_FAMILY;

namespace {

auto log() { return logger("velmoria::ui::fonts"); }

}  // namespace

const std::vector<std::string>* FontDefinitions::family(std::string_view name) const {
    auto it = families.find(name);
    return it == families.end() ? nullptr : &it->second;
}

FontDefinitions default_font_definitions() {
    FontDefinitions defs;
    // The empty entry is only a marker: bake recognises the name and adds ImGui's built-in font
    // instead of reading bytes.
    defs.font_data[TOOLKIT_DEFAULT_FONT] = FontData{};
    defs.families[PROPORTIONAL_FAMILY] = {};
    defs.families[MONOSPACE_FAMILY] = {TOOLKIT_DEFAULT_FONT};
    return defs;
}

void register_font(FontDefinitions& defs, const std::string& name, std::string_view base_family) {
    std::vector<std::string> list{name};
    // The base list is copied as it stands now, so the base family has to be complete first. With
    // a base of ui-sans and ui-symbol, registering ui-strong gives ui-strong, ui-sans, ui-symbol.
    if (const auto* base = defs.family(base_family)) list.insert(list.end(), base->begin(), base->end());
    defs.families[name] = std::move(list);
}

bool FamilyCell::set(std::string family) {
    std::lock_guard lock(mutex_);
    // The first value stays; a later call changes nothing and returns false.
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
    // This configuration is a separate one owned here, and its strings belong to the font set, so
    // paths and names are copied into `db` before everything is destroyed.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return db;
    FcPattern* pattern = FcPatternCreate();
    // The listed patterns carry just these properties; one that is read below but left out here
    // would look absent for every font.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH, FC_SLANT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* p = set->fonts[i];
            SystemFace face;
            FcChar8* file = nullptr;
            // A face without a file cannot be loaded later, so it is left out of the database.
            if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            face.path = reinterpret_cast<const char*>(file);
            FcChar8* family = nullptr;
            // A face can carry several family names, for example in different languages, and
            // match_face accepts any of them.
            for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k)
                face.families.emplace_back(reinterpret_cast<const char*>(family));
            int index = 0;
            // The low 16 bits hold the face's place in its file and the high bits a named instance
            // of a variable font, so 0x20001 becomes 1.
            if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch) face.index = index & 0xFFFF;
            double weight = FC_WEIGHT_REGULAR;
            // Fontconfig has its own weight scale; converting it makes regular 400, the scale
            // weight_rank works in.
            if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch)
                face.weight = FcWeightToOpenTypeDouble(weight);
            int width = FC_WIDTH_NORMAL;
            if (FcPatternGetInteger(p, FC_WIDTH, 0, &width) == FcResultMatch) face.width = width;
            int slant = FC_SLANT_ROMAN;
            // Renumbered so that the value is also the preference: fontconfig's own numbers put
            // italic before oblique.
            if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
                face.slant = slant == FC_SLANT_ROMAN ? 0 : slant == FC_SLANT_OBLIQUE ? 1 : 2;
            db.faces.push_back(std::move(face));
        }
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
    if (width == FC_WIDTH_NORMAL) return 0;
    // The nearest narrower width wins: with normal at 100, 75 ranks 26 and 125 ranks 1025, so the
    // offset of 1000 keeps wider faces last.
    if (width < FC_WIDTH_NORMAL) return 1 + (FC_WIDTH_NORMAL - width);
    return 1000 + (width - FC_WIDTH_NORMAL);
}

// Upright: normal, then oblique, then italic.
int slant_rank(int slant) { return slant; }

// Weight 400: 400 to 500 ascending, then below 400 descending, then above 500 ascending.
double weight_rank(double w) {
    // The offsets keep the three bands apart: 500 ranks 100, 300 ranks 1100 and 700 ranks 2200, so
    // a light face is taken before a bold one.
    if (w >= 400 && w <= 500) return w - 400;
    if (w < 400) return 1000 + (400 - w);
    return 2000 + (w - 500);
}

}  // namespace

// Compares width first, then slant, then weight, so a normal-width bold face beats a condensed
// regular one. The name must match exactly, and among equal faces the first listed stays. The
// result points into `db.faces` and is valid only while that vector is unchanged; null means the
// family is not there.
const SystemFace* match_face(const SystemFontDb& db, std::string_view family) {
    const SystemFace* best = nullptr;
    auto key = [](const SystemFace& f) {
        return std::tuple(width_rank(f.width), slant_rank(f.slant), weight_rank(f.weight));
    };
    for (const SystemFace& face : db.faces) {
        if (std::find(face.families.begin(), face.families.end(), family) == face.families.end()) continue;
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
    // An empty file is refused here because a mapping of length zero fails, and the size bound is
    // checked before anything is mapped or copied.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        std::size_t(st.st_size) <= MAX_FONT_FILE_BYTES) {
        void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (map != MAP_FAILED) {
            auto* p = static_cast<const unsigned char*>(map);
            // The copy lets the mapping and the descriptor go at once, so the font no longer
            // depends on the file.
            out.emplace(p, p + st.st_size);
            ::munmap(map, std::size_t(st.st_size));
        }
    }
    return out;
}

}  // namespace

// The order of `names` is the order of preference. Only the best face of each name is tried; if
// its file cannot be read, the search goes on with the next name, not with another face of the
// same family.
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
        // Exactly the size reported by fstat is read, so bytes appended meanwhile are ignored. A
        // size of zero skips the loop and gives an empty vector, not a failure.
        std::vector<unsigned char> bytes(std::size_t(st.st_size));
        std::size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
            // A signal can interrupt the read before any byte arrives; that is a retry. A result
            // of zero means the file became shorter than reported, and the partial data is
            // dropped.
            if (n < 0 && errno == EINTR) continue;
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

fs::path fonts_folder() {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset.
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    std::error_code ec;
    // The second variable is looked at only when the first is unset, not when the first one's
    // folder is missing. In that case the search goes on with the places below.
    auto root = env("VELMORIA_ROOT");
    if (!root) root = env("QUORVANTA_ROOT");
    if (root) {
        fs::path p = fs::path(*root) / "assets" / "fonts";
        if (fs::is_directory(p, ec)) return p;
    }
    auto exe = current_exe_path();
    if (exe) {
        // An executable at X.app/Contents/MacOS/velmoria gives
        // X.app/Contents/Resources/assets/fonts. This path and the last two fallbacks are returned
        // without a check that they exist; find_folder_mono_font treats a folder it cannot open as
        // holding no font.
        fs::path dir = exe->parent_path();
        fs::path contents = dir.parent_path();
        if (dir.filename() == "MacOS" && contents.filename() == "Contents" &&
            contents.parent_path().extension() == ".app")
            return contents / "Resources" / "assets" / "fonts";
        // The AppImage's usr/bin/velmoria reads usr/share/velmoria/assets/fonts.
        if (running_from_image(*exe)) return contents / "share" / "velmoria" / "assets" / "fonts";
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

bool is_mono_font_name(const fs::path& file_name) {
    const std::string name = file_name.filename().string();
    // A name that the conversion to UTF-8 changes is not accepted.
    if (to_utf8_lossy(name) != name) return false;
    const std::string ext = ascii_lower(file_name.extension().string());
    if (ext != ".ttf" && ext != ".otf") return false;
    // Separators and case are ignored: "JetBrains_Mono-Bold.TTF" is compared as
    // "jetbrainsmonobold" and accepted by its prefix.
    std::string stem;
    for (char c : file_name.stem().string()) {
        if (c == ' ' || c == '-' || c == '_') continue;
        stem += c;
    }
    stem = ascii_lower(stem);
    return stem.starts_with("jetbrainsmono") || stem.starts_with("uimono");
}

std::optional<FolderFont> find_folder_mono_font(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    // The first matching file that can be read wins. Directory order is unspecified, so with
    // several matching files the choice between them is not fixed.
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

// Builds each family as a list in order of priority, since bake lets a later font fill only the
// characters that earlier ones lack. The steps depend on each other: the proportional list has to
// be finished before ui-strong copies it, and ui-strong before arcade-display copies that.
FontDefinitions font_setup(const SystemFontDb& db) {
    FontDefinitions defs = default_font_definitions();

    defs.font_data["ui-sans"] = builtin_sans_font();
    auto& prop = defs.families[PROPORTIONAL_FAMILY];
    prop.insert(prop.begin(), "ui-sans");

    // Goes to the end of the list, so it adds symbols without replacing any letter of ui-sans.
    if (auto symbol = load_system_font(db, SYMBOL_FAMILIES)) {
        defs.font_data["ui-symbol"] = std::move(symbol->data);
        defs.families[PROPORTIONAL_FAMILY].push_back("ui-symbol");
    }

    // A font in the folder is preferred to a system one. With neither, the monospace family keeps
    // just the toolkit's default font.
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
        defs.font_data["arcade-display"] = builtin_display_font();
        register_font(defs, "arcade-display", "ui-strong");
        DISPLAY_FAMILY.set("arcade-display");
    }
    return defs;
}

// ---- Baking ----

namespace {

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
// The size lists must ascend: bake stores fonts in this order and font_for takes the first that is
// large enough.
constexpr float STRONG_SIZES[] = {10, 11, 12, 13, 13.5f, 14, 14.5f, 15, 15.5f, 16, 17, 19, 22, 26, 33, 44};
constexpr float DISPLAY_SIZES[] = {13, 22, 33, 44};
constexpr float MONO_SIZES[] = {13};

struct BakedFamily {
    std::vector<std::pair<float, ImFont*>> sizes;  // ascending em sizes
};

// One FreeType face over font bytes that stay alive as long as it does.
struct Face {
    FT_Face face = nullptr;
    explicit Face(const FontData& data);
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    // FreeType returns glyph index 0 for a character the face does not have.
    bool has(uint32_t cp) const { return face && FT_Get_Char_Index(face, cp) != 0; }
    // The toolkit bakes a size as the height from ascender to descender; this is that
    // height per em.
    float line_per_em() const {
        // With 1000 units per em, an ascender of 950 and a descender of -250, the result is 1.2.
        // Missing or senseless metrics give 1, so the size is then used as it is.
        if (!face || face->units_per_EM == 0 || face->ascender <= face->descender) return 1;
        return float(face->ascender - face->descender) / float(face->units_per_EM);
    }
};

FT_Library freetype() {
    // Created once on first use; a failure is remembered as null and leaves each Face empty.
    // Nothing releases the library, so faces destroyed at program exit can still be closed.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

Face::Face(const FontData& data) {
    if (!freetype() || !data.bytes) return;
    // FreeType reads the bytes in place, which is why the FontData has to outlive the face.
    if (FT_New_Memory_Face(freetype(), data.bytes, FT_Long(data.size), data.face_index, &face) != 0) face = nullptr;
}

constexpr size_t MAX_FALLBACK_FONTS = 4;

// The one record behind all font functions here: the sources, the state of the atlas baked from
// them, and the characters asked for since. It has no lock.
struct InstalledFonts {
    ImFontAtlas* atlas = nullptr;
    ImFont* first = nullptr;  // tells a reused atlas address from ours
    float default_size = 15.5f;
    // The faces come after the bytes they read, so they are destroyed first.
    FontDefinitions defs;  // keeps the font bytes alive for the atlas
    std::vector<FontData> fallbacks;  // system fonts for characters the definitions lack
    std::map<std::string, std::unique_ptr<Face>, std::less<>> faces;
    std::vector<std::unique_ptr<Face>> fallback_faces;
    std::map<std::string, BakedFamily, std::less<>> families;
    // Pixel height of a baked font divided by its em size, after rounding; read by font_px.
    std::unordered_map<const ImFont*, float> px_per_em;
    // Characters outside the built-in ranges: baked, waiting, or given up on.
    std::bitset<0x10000> known;
    // `extra` has been accepted into the atlas, while `pending` waits for the next rebuild.
    std::vector<ImWchar> extra, pending;
    // ImGui keeps pointers to the range arrays and does not copy them, so they live here and not
    // in bake.
    std::vector<ImWchar> base_ranges, all_ranges, extra_ranges;
};

InstalledFonts& installed() {
    static InstalledFonts fonts;
    return fonts;
}

void mark_ranges(std::bitset<0x10000>& bits, const ImWchar* ranges) {
    // The counter is wider than a 16-bit ImWchar, so a range ending at 0xFFFF would still end the
    // loop.
    for (const ImWchar* r = ranges; r[0]; r += 2)
        for (uint32_t c = r[0]; c <= r[1]; ++c) bits.set(c);
}

// Null-terminated pairs covering the sorted code points.
std::vector<ImWchar> ranges_of(std::vector<ImWchar> cps) {
    // Sorting puts neighbours and duplicates side by side: 0x41, 0x42, 0x42, 0x50 become the pairs
    // 0x41-0x42 and 0x50-0x50, followed by the closing zero.
    std::sort(cps.begin(), cps.end());
    std::vector<ImWchar> out;
    for (ImWchar c : cps) {
        if (!out.empty() && out.back() + 1 == c)
            out.back() = c;
        else if (out.empty() || out.back() != c)
            out.insert(out.end(), {c, c});
    }
    out.push_back(0);
    return out;
}

// Finds system fonts (fontconfig's order for sans-serif) that hold the characters no
// loaded font has; returns the characters still without one.
std::vector<ImWchar> add_fallback_fonts(InstalledFonts& inst, std::vector<ImWchar> missing) {
    // The bound covers all fallbacks since the last install_fonts, not those of a single call.
    if (missing.empty() || inst.fallbacks.size() >= MAX_FALLBACK_FONTS) return missing;
    FcCharSet* wanted = FcCharSetCreate();
    for (ImWchar c : missing) FcCharSetAddChar(wanted, c);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    // With the wanted characters in the pattern, fonts that cover them sort ahead.
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The trim argument drops fonts that add no characters beyond those sorted before them.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    for (int i = 0; sorted && i < sorted->nfont && !missing.empty() && inst.fallbacks.size() < MAX_FALLBACK_FONTS;
         ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        FcBool outline = FcFalse;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        // Bitmap-only fonts are passed over, since the sizes are baked from outlines.
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Asks fontconfig's character set first, which avoids reading files that cannot help.
        if (std::none_of(missing.begin(), missing.end(), [&](ImWchar c) { return FcCharSetHasChar(has, c); }))
            continue;
        auto bytes = read_font_file(reinterpret_cast<const char*>(file));
        if (!bytes) continue;
        FontData data = FontData::from_bytes(std::move(*bytes), index);
        auto face = std::make_unique<Face>(data);
        if (!face->face) continue;
        // The opened face has the last word on what is covered, not the character set fontconfig
        // reported.
        std::erase_if(missing, [&](ImWchar c) { return face->has(c); });
        log()->info("using fallback font: {}", reinterpret_cast<const char*>(file));
        // Moving the FontData does not move its shared bytes, so the face's pointer stays valid.
        // Both vectors grow together because bake pairs them by index.
        inst.fallbacks.push_back(std::move(data));
        inst.fallback_faces.push_back(std::move(face));
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    return missing;
}

float line_per_em(const InstalledFonts& inst, std::string_view name) {
    auto it = inst.faces.find(name);
    return it == inst.faces.end() ? 1.0f : it->second->line_per_em();
}

// Bakes every family at its sizes, each font sized so that its em is the size asked
// for, with the extra characters and the fallback fonts merged in.
void bake(InstalledFonts& inst, ImGuiIO& io) {
    ImFontAtlas* atlas = io.Fonts;
    // Clearing destroys the ImFont objects, so the maps that point to them are emptied too. ImGui
    // locks the atlas during a frame, so a bake has to run between frames.
    atlas->Clear();
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    inst.families.clear();
    inst.px_per_em.clear();
    inst.atlas = atlas;
    std::vector<ImWchar> cps(inst.base_ranges.begin(), inst.base_ranges.end() - 1);
    inst.all_ranges = inst.base_ranges;
    if (!inst.extra.empty()) {
        inst.extra_ranges = ranges_of(inst.extra);
        // Takes off the closing zero so that the extra pairs continue the list; they bring their
        // own zero.
        inst.all_ranges.pop_back();
        inst.all_ranges.insert(inst.all_ranges.end(), inst.extra_ranges.begin(), inst.extra_ranges.end());
    }

    for (const auto& [family, list] : inst.defs.families) {
        BakedFamily baked;
        for (float size : baked_sizes(family)) {
            ImFont* font = nullptr;
            const auto add = [&](const std::string& label, const FontData& data, float per_em, const ImWchar* ranges,
                                 bool toolkit) {
                ImFontConfig cfg;
                // The first font that is really added becomes the base and the rest merge into it,
                // so a source without bytes at the head of the list does not lose the family.
                cfg.MergeMode = font != nullptr;
                // ImGui wants the height of the line, not the em: 15.5 at 1.2 lines per em is
                // 18.6, baked at 19 pixels.
                cfg.SizePixels = std::max(1.0f, std::round(size * per_em));
                cfg.GlyphRanges = ranges;
                // The bytes are embedded or owned by the FontData; the atlas must not free them.
                cfg.FontDataOwnedByAtlas = false;
                cfg.FontNo = data.face_index;
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %s %.1f", family.c_str(), label.c_str(), size);
                ImFont* added = nullptr;
                if (toolkit)
                    added = atlas->AddFontDefault(&cfg);
                else if (data.bytes)
                    added = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(data.bytes), int(data.size),
                                                        cfg.SizePixels, &cfg, ranges);
                if (!font && added) {
                    font = added;
                    // Uses the rounded height, 19 / 15.5 in the example above, so a baked size is
                    // drawn at exactly its pixel height, without scaling.
                    inst.px_per_em[font] = cfg.SizePixels / size;
                }
            };
            // List order is priority: when fonts merge, ImGui keeps the glyph that came first.
            for (const std::string& name : list) {
                auto it = inst.defs.font_data.find(name);
                if (it == inst.defs.font_data.end()) continue;
                const bool toolkit = name == TOOLKIT_DEFAULT_FONT;
                add(name, it->second, toolkit ? 1.0f : line_per_em(inst, name),
                    toolkit ? inst.base_ranges.data() : inst.all_ranges.data(), toolkit);
            }
            // Fallbacks come last and get only the extra characters, so they cannot change the
            // look of the built-in ranges.
            if (font && !inst.extra.empty())
                for (size_t i = 0; i < inst.fallbacks.size(); ++i)
                    add("fallback", inst.fallbacks[i], inst.fallback_faces[i]->line_per_em(),
                        inst.extra_ranges.data(), false);
            if (font) baked.sizes.emplace_back(size, font);
        }
        if (!baked.sizes.empty()) inst.families[family] = std::move(baked);
    }
    // After a failure the families stay empty, so font_for returns null and the callers use
    // ImGui's current font.
    if (!atlas->Build()) {
        log()->error("font atlas could not be built; using the toolkit's font");
        atlas->Clear();
        inst.families.clear();
        inst.px_per_em.clear();
        atlas->AddFontDefault();
        atlas->Build();
    }
    // Has to be set before font_for is called below, which compares it with the atlas's first
    // font. The context that owns `io` must be current for the same reason.
    inst.first = atlas->Fonts.empty() ? nullptr : atlas->Fonts[0];
    // The old default pointed to a font that Clear destroyed.
    io.FontDefault = nullptr;
    if (ImFont* f = font_for(PROPORTIONAL_FAMILY, inst.default_size)) io.FontDefault = f;
}

}  // namespace

std::span<const ImWchar> baked_glyph_ranges() { return GLYPH_RANGES; }

std::span<const float> baked_sizes(std::string_view family) {
    if (family == MONOSPACE_FAMILY) return MONO_SIZES;
    if (family == PROPORTIONAL_FAMILY) return PROPORTIONAL_SIZES;
    if (family == "ui-strong") return STRONG_SIZES;
    if (family == "arcade-display") return DISPLAY_SIZES;
    // An unknown family is baked at the strong sizes.
    return STRONG_SIZES;
}

void install_fonts(FontDefinitions defs, ImGuiIO& io, float default_size) {
    InstalledFonts& inst = installed();
    // Faces go before the definitions are replaced, because they still read the old bytes.
    inst.faces.clear();
    inst.fallback_faces.clear();
    inst.fallbacks.clear();
    inst.defs = std::move(defs);
    inst.default_size = default_size;
    // Faces are made from the stored definitions, whose bytes stay. The toolkit's font has no
    // bytes here and gets no face.
    for (const auto& [name, data] : inst.defs.font_data)
        if (name != TOOLKIT_DEFAULT_FONT) inst.faces[name] = std::make_unique<Face>(data);
    inst.base_ranges.assign(std::begin(GLYPH_RANGES), std::end(GLYPH_RANGES));
    inst.known.reset();
    mark_ranges(inst.known, GLYPH_RANGES);
    inst.extra.clear();
    inst.pending.clear();
    bake(inst, io);
}

void request_glyphs(std::string_view utf8) {
    InstalledFonts& inst = installed();
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {  // ASCII is always baked
            ++p;
            continue;
        }
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // Moves on by at least one byte so that malformed input cannot stall the loop.
        p += std::max(n, 1);
        // Invalid sequences decode to U+FFFD, which is in the built-in ranges and so is not
        // queued. Characters above U+FFFF do not fit the bit set and are skipped.
        if (c >= 0x10000 || inst.known.test(c)) continue;
        // Marked when queued, not when baked, so text drawn every frame asks once and a character
        // no font has is not searched for again until the next install_fonts.
        inst.known.set(c);
        inst.pending.push_back(ImWchar(c));
    }
}

bool glyphs_pending() { return !installed().pending.empty(); }

// Returns true only after a new bake; ImFont pointers obtained earlier are then invalid and the
// atlas texture has changed.
bool rebuild_fonts_for_new_glyphs(ImGuiIO& io) {
    InstalledFonts& inst = installed();
    // With another context's atlas the queue is kept for a later call with the right one.
    if (inst.pending.empty() || inst.atlas != io.Fonts) return false;
    std::vector<ImWchar> fresh = std::move(inst.pending);
    inst.pending.clear();
    // Beyond the bound characters stay as the replacement box (they remain known).
    if (inst.extra.size() >= MAX_EXTRA_GLYPHS) return false;
    // The check above keeps this subtraction from wrapping. With room for 3 and 5 characters
    // waiting, the first 3 requested are kept.
    if (fresh.size() > MAX_EXTRA_GLYPHS - inst.extra.size()) fresh.resize(MAX_EXTRA_GLYPHS - inst.extra.size());
    std::vector<ImWchar> lacking;
    for (ImWchar c : fresh) {
        // Only characters that neither the defined fonts nor the fallbacks found so far contain
        // start a new system search.
        const bool loaded = std::any_of(inst.faces.begin(), inst.faces.end(), [&](const auto& f) { return f.second->has(c); }) ||
                            std::any_of(inst.fallback_faces.begin(), inst.fallback_faces.end(),
                                        [&](const auto& f) { return f->has(c); });
        if (!loaded) lacking.push_back(c);
    }
    const std::vector<ImWchar> none = add_fallback_fonts(inst, std::move(lacking));
    // Drops what still has no font; if nothing is left, the costly bake is skipped.
    std::erase_if(fresh, [&](ImWchar c) { return std::find(none.begin(), none.end(), c) != none.end(); });
    if (fresh.empty()) return false;
    inst.extra.insert(inst.extra.end(), fresh.begin(), fresh.end());
    bake(inst, io);
    return true;
}

float font_px(const ImFont* font, float em) {
    const InstalledFonts& inst = installed();
    auto it = inst.px_per_em.find(font);
    // A font that was not baked here has no ratio, and the em size is used as its pixel height.
    return it == inst.px_per_em.end() ? em : em * it->second;
}

ImVec2 text_extent(ImFont* font, float em, std::string_view text, float wrap_width) {
    // Measuring queues characters as drawing does. Until the rebuild they are measured as the
    // replacement glyph, so a width can change afterwards.
    request_glyphs(text);
    return font->CalcTextSizeA(font_px(font, em), FLT_MAX, wrap_width, text.data(), text.data() + text.size());
}

void add_text(ImDrawList* list, ImFont* font, float em, ImVec2 pos, ImU32 color, std::string_view text) {
    request_glyphs(text);
    list->AddText(font, font_px(font, em), pos, color, text.data(), text.data() + text.size());
}

namespace {

bool current_atlas_is_ours() {
    const InstalledFonts& inst = installed();
    if (!ImGui::GetCurrentContext()) return false;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // The first font is compared as well as the address, since a new atlas may be allocated where
    // an old one was.
    return atlas == inst.atlas && !atlas->Fonts.empty() && atlas->Fonts[0] == inst.first;
}

}  // namespace

// For an atlas about to go away: drops the pointers into it but keeps definitions and faces.
// Another atlas is left alone.
void forget_fonts(ImFontAtlas* atlas) {
    InstalledFonts& inst = installed();
    if (inst.atlas != atlas) return;
    inst.atlas = nullptr;
    inst.first = nullptr;
    inst.families.clear();
    inst.px_per_em.clear();
}

bool family_loaded(std::string_view family) {
    const InstalledFonts& inst = installed();
    if (!current_atlas_is_ours()) return false;
    return inst.families.find(family) != inst.families.end();
}

ImFont* font_for(std::string_view family, float size) {
    const InstalledFonts& inst = installed();
    if (!current_atlas_is_ours()) return nullptr;
    auto it = inst.families.find(family);
    // An unknown family falls back to the proportional one; null comes back only when that is
    // missing too or the current atlas is not the one baked here.
    if (it == inst.families.end()) it = inst.families.find(PROPORTIONAL_FAMILY);
    if (it == inst.families.end()) return nullptr;
    const auto& sizes = it->second.sizes;
    // A proportional size of 14.2 takes the font baked at 14.5, and 40 takes the largest, 30. The
    // tolerance keeps a small float error from choosing the next size up.
    for (const auto& [baked, font] : sizes)
        if (baked >= size - 0.01f) return font;
    // Not empty, because bake stores only families with at least one size.
    return sizes.back().second;
}

ImFont* family_font(const std::optional<std::string>& family, float size) {
    return font_for(family ? std::string_view(*family) : std::string_view(PROPORTIONAL_FAMILY), size);
}

ScopedFont::ScopedFont(ImFont* font, float size) : font_(font ? font : ImGui::GetFont()) {
    saved_scale_ = font_->Scale;
    // Set before PushFont, which computes the current text size from the scale. Asking for 14.2
    // from the font baked at 14.5 gives a scale of about 0.979.
    font_->Scale = font_px(font_, size) / font_->FontSize;
    ImGui::PushFont(font_);
}

ScopedFont::~ScopedFont() {
    // Restored before PopFont, because the font below on the stack may be this same one and its
    // size is computed again there. Nested scopes therefore have to end in reverse order.
    font_->Scale = saved_scale_;
    ImGui::PopFont();
}

ImVec2 text_size(std::string_view family, float size, std::string_view text) {
    ImFont* font = font_for(family, size);
    if (!font) font = ImGui::GetFont();
    return text_extent(font, size, text);
}

}  // namespace velmoria::ui
