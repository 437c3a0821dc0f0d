/*
 * Turns arcade file, folder and set names into chip suffixes, BIOS verdicts, archive names and
 * display titles. Matching runs on ASCII-lowered copies, while text to be shown keeps its own
 * case. A name made of plain set-name characters is looked up in the sorted title table and its
 * stored title is tidied. Another name becomes the title itself, and its archive name without
 * ".zip" becomes the set name. A chip class is returned as a view into the static suffix table, so
 * it outlives the name passed in.
 */
#include "rom_manager/neogeo_titles.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "rom_manager/title.hpp"

namespace velmoria::rom_manager {

namespace {

// The rows must stay in byte order of set name: the lookup below is a binary search, and a
// misplaced row could be missed without an error.
constexpr NeoGeoTitle kTitles[] = {
#include "rom_manager/neogeo_titles_data.inc"
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_ws(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool only_letters(std::string_view t) { return std::all_of(t.begin(), t.end(), is_ascii_letter); }

// The last component, trailing separators ignored; none for "", ".", ".." and a bare root.
std::optional<std::string_view> file_name_of(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const size_t sep = path.find_last_of("/\\");
    const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// `stem` holds `pattern` whose first occurrence is followed only by letters.
bool first_match_then_letters(std::string_view stem, std::string_view pattern) {
    const size_t at = stem.find(pattern);
    return at != std::string_view::npos && only_letters(stem.substr(at + pattern.size()));
}

}  // namespace

// Works in three passes: serial groups are dropped, white space runs become one space, then
// spaces, '-' and '/' are cut from both ends. "Foo  Bar - (NGM-1)" becomes "Foo  Bar - ", then
// "Foo Bar -", then "Foo Bar".
std::string clean_neogeo_title(std::string_view stored) {
    std::string out;
    for (size_t i = 0; i < stored.size();) {
        if (stored[i] == '(') {
            // Without a closing parenthesis the '(' is copied like any other character and the
            // rest of the title is kept.
            const size_t close = stored.find(')', i + 1);
            if (close != std::string_view::npos) {
                std::string inner(stored.substr(i + 1, close - i - 1));
                for (char& c : inner)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                // A group counts as a serial when it starts with either prefix or holds both
                // anywhere; other groups, such as "(set 2)", stay in the title.
                const bool serial = inner.starts_with("NGM-") || inner.starts_with("NGH-") ||
                                    (inner.find("NGM-") != std::string::npos && inner.find("NGH-") != std::string::npos);
                if (serial) {
                    i = close + 1;
                    continue;
                }
            }
        }
        out += stored[i++];
    }
    std::string collapsed;
    for (size_t i = 0; i < out.size();) {
        while (i < out.size() && is_ascii_ws(out[i])) ++i;
        const size_t start = i;
        while (i < out.size() && !is_ascii_ws(out[i])) ++i;
        // Reached with trailing white space only: no word follows, so no space is added for it.
        if (i == start) break;
        if (!collapsed.empty()) collapsed += ' ';
        collapsed.append(out, start, i - start);
    }
    std::string_view t = collapsed;
    auto trimmed = [](char c) { return is_ascii_ws(c) || c == '-' || c == '/'; };
    while (!t.empty() && trimmed(t.front())) t.remove_prefix(1);
    while (!t.empty() && trimmed(t.back())) t.remove_suffix(1);
    // A title that consists of nothing but serials and separators comes back unchanged instead of
    // empty.
    return t.empty() ? std::string(stored) : std::string(t);
}

const std::span<const NeoGeoTitle> NEOGEO_TITLES{kTitles};

// An exact extension wins; only then is the stem searched. "KOF98_P1.ROM" has the extension "rom",
// which is no suffix, so the stem "kof98_p1" is tried and its ending "_p1" gives "p1".
std::optional<std::string_view> classify_arcade_chip(std::string_view name) {
    const std::string lower = ascii_lower(name);
    const std::optional<std::string_view> file = file_name_of(lower);
    std::string_view stem = lower;
    if (file) {
        stem = *file;
        const size_t dot = file->rfind('.');
        // A leading dot starts no extension, so ".p1" goes on whole to the pattern search and is
        // found there by its ending.
        if (dot != std::string_view::npos && dot != 0) {
            const std::string_view ext = file->substr(dot + 1);
            for (std::string_view suffix : ARCADE_CHIP_SUFFIXES)
                if (ext == suffix) return suffix;
            stem = file->substr(0, dot);
        }
    }
    for (std::string_view suffix : ARCADE_CHIP_SUFFIXES) {
        // Four bytes hold a separator and the longest suffix, three characters. There is no
        // terminator; the view carries the length, so a longer suffix in the table needs a larger
        // buffer.
        char buf[3][4];
        std::string_view pattern[3];
        for (int i = 0; i < 3; ++i) {
            buf[i][0] = "-_."[i];
            suffix.copy(buf[i] + 1, suffix.size());
            pattern[i] = std::string_view(buf[i], suffix.size() + 1);
        }
        // Letters may follow the suffix after '-' or '_' but not after '.': "kof98-p1a" is "p1".
        // Only the first occurrence is looked at, so "x-p1-p1a" does not match.
        if (stem.ends_with(pattern[0]) || stem.ends_with(pattern[1]) || stem.ends_with(pattern[2]) ||
            first_match_then_letters(stem, pattern[0]) || first_match_then_letters(stem, pattern[1]))
            return suffix;
    }
    return std::nullopt;
}

// The prefixes are held against the start of the text, so pass a bare file name; a leading folder
// would hide them.
bool is_neogeo_bios_chip(std::string_view name) {
    const std::string n = ascii_lower(name);
    for (std::string_view prefix : {"uni-bios", "sp-", "sp1.", "sm1.", "sfix.", "asia-", "japan-", "vs-bios"})
        if (n.starts_with(prefix)) return true;
    if (n.size() == 10 && n == "neogeo.zip") return true;
    return n.size() > 10 && (n.ends_with("neo-geo.rom") || n.ends_with("neo-geo.bin"));
}

bool is_neogeo_bios_archive_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || to_utf8_lossy(name) != name) return false;
    return iequals_ascii(name, "neogeo.zip") || iequals_ascii(name, "aes.zip");
}

NeoGeoSetName lookup_neogeo_title(std::string_view name) {
    const std::string_view trimmed = trim_unicode_ws(name);
    if (trimmed.empty()) return {"game", "Neo Geo Game"};
    const bool plain = std::all_of(trimmed.begin(), trimmed.end(),
                                   [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
    if (!plain) {
        std::string set = arcade_zip_name(trimmed);
        // arcade_zip_name ends each result in ".zip", even its fallback, so there are four
        // characters to drop.
        set.resize(set.size() - 4);  // ".zip"
        return {std::move(set), std::string(trimmed)};
    }
    std::string set = ascii_lower(trimmed);
    const auto row = std::lower_bound(kTitles, std::end(kTitles), set,
                                      [](const NeoGeoTitle& r, const std::string& key) { return r.set_name < key; });
    // An unknown set keeps the caller's spelling as its title, while the stored set name is lower
    // case.
    if (row == std::end(kTitles) || row->set_name != set) return {std::move(set), std::string(trimmed)};
    return {std::move(set), clean_neogeo_title(row->title)};
}

// Each run of other characters, '_' included, becomes one '_', and none is written at the start:
// "Art & Fight!" passes through "art_fight_" to "art_fight.zip".
std::string arcade_zip_name(std::string_view set_name) {
    std::string out;
    for (char c : set_name) {
        if (is_ascii_letter(c))
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        else if (is_ascii_digit(c))
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    std::string_view t = out;
    while (!t.empty() && t.front() == '_') t.remove_prefix(1);
    while (!t.empty() && t.back() == '_') t.remove_suffix(1);
    return t.empty() ? std::string("game.zip") : std::string(t) + ".zip";
}

}  // namespace velmoria::rom_manager
