#include "artwork.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "rom_manager/file_probe.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::artwork {

using rom_manager::trim_unicode_ws;

const std::array<std::string_view, 44> THUMBNAIL_SYSTEM_WORDS = {
    "super nintendo entertainment system",
    "nintendo entertainment system",
    "mega drive - genesis",
    "mega drive",
    "genesis",
    "game boy advance",
    "game boy color",
    "game boy",
    "master system",
    "game gear",
    "nintendo 64",
    "gamecube",
    "game cube",
    "dreamcast",
    "playstation portable",
    "playstation",
    "neo geo",
    "pc engine",
    "turbografx",
    "atari 2600",
    "sega saturn",
    "saturn",
    "snes",
    "sfc",
    "nes",
    "n64",
    "gba",
    "gbc",
    "gb",
    "sms",
    "gg",
    "md",
    "gen",
    "ps1",
    "psx",
    "psp",
    "gc",
    "wii",
    "nds",
    "ds",
    "dc",
    "pce",
    "tg16",
    "a2600",
};

const std::array<RegionTagVariant, 10> REGION_TAG_VARIANTS = {{
    {"(U)", "(USA)"},
    {"(u)", "(USA)"},
    {"(E)", "(Europe)"},
    {"(e)", "(Europe)"},
    {"(J)", "(Japan)"},
    {"(j)", "(Japan)"},
    {"(W)", "(World)"},
    {"(w)", "(World)"},
    {"(UE)", "(USA, Europe)"},
    {"(EU)", "(USA, Europe)"},
}};

const std::array<std::string_view, 5> FALLBACK_REGION_TAGS = {"(USA)", "(World)", "(Europe)", "(Japan)",
                                                              "(USA, Europe)"};

namespace {

constexpr std::string_view UNSAFE_NAME_CHARS = "&*/:<>?\\`|";

constexpr std::array<std::string_view, 9> NOISE_PREFIXES = {"rev",  "beta", "proto", "sample", "demo",
                                                            "v1",   "v2",   "disc",  "disk"};

constexpr std::array<std::string_view, 32> REGION_TAGS = {
    "e",      "j",      "u",      "w",       "ue",        "ju",         "eu",          "nl",
    "usa",    "eur",    "aus",    "asia",    "japan",     "world",      "korea",       "spain",
    "italy",  "china",  "europe", "brazil",  "france",    "taiwan",     "canada",      "mexico",
    "sweden", "germany", "australia", "japan, usa", "usa, japan", "usa, europe", "europe, usa", "scandinavia"};

constexpr std::array<std::string_view, 4> REGION_WORDS = {"usa", "europe", "japan", "world"};

// Unicode white space off the end only.
std::string_view trim_end_unicode(std::string_view text) {
    const std::string_view trimmed = trim_unicode_ws(text);
    if (trimmed.empty()) return {};
    return text.substr(0, size_t(trimmed.data() - text.data()) + trimmed.size());
}

bool is_region_tag(std::string_view lower) {
    if (std::find(REGION_TAGS.begin(), REGION_TAGS.end(), lower) != REGION_TAGS.end()) return true;
    return std::any_of(REGION_WORDS.begin(), REGION_WORDS.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string_view::npos; });
}

bool is_dropped_flag_group(std::string_view content) {
    if (content.empty() || content == "a" || content == "p" || content == "t" || content == "!") return true;
    const char first = ascii_lower(content.substr(0, 1))[0];
    return first == 'b' || first == 'f' || first == 'h' || first == 'o' || first == 't';
}

// Trailing "[...]" flag groups of dumps ("[!]", "[b1]", "[T+Eng]").
std::string strip_flag_groups(std::string_view base) {
    std::string_view text = base;
    for (;;) {
        const std::string_view s = trim_end_unicode(text);
        if (s.empty()) break;
        const size_t p = s.rfind('[');
        if (p == std::string_view::npos || p == 0 || s.back() != ']') break;
        const std::string_view content = trim_unicode_ws(s.substr(p + 1, s.size() - p - 2));
        if (!is_dropped_flag_group(content)) break;
        text = trim_end_unicode(s.substr(0, p));
    }
    return std::string(trim_unicode_ws(text));
}

// The length of the first system-word suffix form `lower` ends with, or 0.
size_t system_suffix_length(std::string_view lower) {
    for (std::string_view word : THUMBNAIL_SYSTEM_WORDS) {
        const std::string w(word);
        for (const std::string& form : {" " + w, " - " + w, "_" + w, " (" + w + ")", " [" + w + "]"})
            if (lower.ends_with(form)) return form.size();
    }
    return 0;
}

std::string strip_system_suffixes(std::string_view start) {
    std::string text(trim_unicode_ws(start));
    for (;;) {
        const size_t cut = system_suffix_length(ascii_lower(text));
        if (cut == 0) break;
        std::string_view rest = trim_end_unicode(std::string_view(text).substr(0, text.size() - cut));
        while (!rest.empty() && rest.back() == '-') rest.remove_suffix(1);
        text = std::string(trim_unicode_ws(rest));
    }
    return text;
}

// Removes trailing "(...)" groups of noise (and, when asked, region) tags; whether any went.
bool strip_paren_groups(std::string& text, size_t max_content, bool with_regions) {
    bool removed = false;
    std::string_view t = text;
    for (;;) {
        if (t.empty()) break;
        const size_t p = t.rfind('(');
        if (p == std::string_view::npos || p == 0 || t.back() != ')') break;
        const std::string_view content = trim_unicode_ws(t.substr(p + 1, t.size() - p - 2));
        if (content.empty() || content.size() > max_content) break;
        const std::string lower = ascii_lower(content);
        if (!is_noise_tag(lower) && !(with_regions && is_region_tag(lower))) break;
        t = trim_end_unicode(t.substr(0, p));
        removed = true;
    }
    text = std::string(t);
    return removed;
}

void offer_all(std::vector<std::string>& candidates, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) thumbnail_safe_name(candidates, t);
}

}  // namespace

std::optional<std::string> thumbnail_system_name(const RomEntry& game) {
    if (!rom_manager::system_info(game.system)) return std::nullopt;
    std::string ext = rom_manager::file_extension_bytes(game.path).value_or("");
    if (!rom_manager::is_valid_utf8(ext)) ext.clear();
    return std::string(rom_manager::system_db_name(game.system, ascii_lower(ext)));
}

void thumbnail_safe_name(std::vector<std::string>& candidates, std::string_view text) {
    std::string name(trim_unicode_ws(text));
    if (name.empty()) return;
    for (char& c : name)
        if (UNSAFE_NAME_CHARS.find(c) != std::string_view::npos) c = '_';
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end())
        candidates.push_back(std::move(name));
}

std::vector<std::string> region_variants(std::string_view text) {
    std::vector<std::string> out;
    for (const RegionTagVariant& v : REGION_TAG_VARIANTS) {
        if (text.find(v.pattern) == std::string_view::npos) continue;
        std::string replaced;
        size_t from = 0;
        for (size_t at; (at = text.find(v.pattern, from)) != std::string_view::npos; from = at + v.pattern.size())
            replaced.append(text.substr(from, at - from)).append(v.replacement);
        replaced.append(text.substr(from));
        out.push_back(std::move(replaced));
    }
    return out;
}

bool is_noise_tag(std::string_view tag) {
    if (tag == "unl") return true;
    return std::any_of(NOISE_PREFIXES.begin(), NOISE_PREFIXES.end(),
                       [&](std::string_view p) { return tag.starts_with(p); });
}

std::vector<std::string> thumbnail_title_candidates(std::string_view title) {
    std::vector<std::string> candidates;
    const std::string base(trim_unicode_ws(title));
    if (base.empty()) return candidates;
    thumbnail_safe_name(candidates, base);

    const std::string no_flags = strip_flag_groups(base);
    if (no_flags != base) thumbnail_safe_name(candidates, no_flags);

    const std::string no_system = strip_system_suffixes(no_flags);
    if (no_system != no_flags) thumbnail_safe_name(candidates, no_system);
    offer_all(candidates, region_variants(no_system));

    // Noise groups of any length ("(Prototype 1998-05-04 ...)").
    std::string no_noise(trim_unicode_ws(no_system));
    if (strip_paren_groups(no_noise, std::string::npos, false)) {
        thumbnail_safe_name(candidates, no_noise);
        offer_all(candidates, region_variants(no_noise));
    }

    // Short noise and region groups together.
    std::string no_region(trim_unicode_ws(no_system));
    strip_paren_groups(no_region, 24, true);
    if (no_region != no_system) thumbnail_safe_name(candidates, no_region);

    for (std::string_view tag : FALLBACK_REGION_TAGS) thumbnail_safe_name(candidates, no_region + " " + std::string(tag));
    return candidates;
}

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}

std::string_view libretro_source_id() { return "libretro"; }
std::string_view github_source_id() { return "libretro-github"; }

namespace {

std::vector<CoverUrl> cover_urls(const RomEntry& game, std::string_view prefix, std::string_view source_id) {
    std::vector<CoverUrl> out;
    for (const std::string& c : thumbnail_title_candidates(game.title))
        out.push_back(CoverUrl{std::string(prefix) + percent_encode(c) + ".png", std::string(source_id)});
    return out;
}

}  // namespace

std::vector<CoverUrl> libretro_cover_urls(const RomEntry& game, std::string_view base) {
    const std::optional<std::string> name = thumbnail_system_name(game);
    if (!name) return {};
    const std::string prefix = std::string(base) + "/" + percent_encode(*name) + "/Named_Boxarts/";
    return cover_urls(game, prefix, libretro_source_id());
}

std::vector<CoverUrl> github_cover_urls(const RomEntry& game, std::string_view base) {
    const std::optional<std::string> name = thumbnail_system_name(game);
    if (!name) return {};
    std::string repo = *name;
    std::replace(repo.begin(), repo.end(), ' ', '_');
    const std::string prefix =
        std::string(base) + "/libretro-thumbnails/" + percent_encode(repo) + "/master/Named_Boxarts/";
    return cover_urls(game, prefix, github_source_id());
}

}  // namespace velmoria::artwork
