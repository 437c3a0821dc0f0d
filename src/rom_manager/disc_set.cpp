/*
 * Tracks which discs of a multi-disc game are present, and finds the track files that CUE and GDI
 * sheets name. Disc numbers are parsed from tags in parentheses; recorded numbers form a sorted
 * list from which the missing discs and the status text are derived. Sheets are read under a size
 * limit, parsed into relative names and joined to the sheet's folder. Names that climb out of the
 * folder are refused in the text, and existing tracks are checked again with links resolved, since
 * the text alone cannot show where a link leads.
 */
#include "rom_manager/disc_set.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/text.hpp"
#include "rom_manager/file_probe.hpp"

namespace velmoria::rom_manager {

namespace {

constexpr std::string_view kEmDash = "\xE2\x80\x94";
constexpr std::string_view kInvalidCue = "invalid CUE track name";
constexpr std::string_view kInvalidGdi = "invalid Dreamcast GDI track list";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// A fixed set of ASCII bytes: the locale plays no part, and the bytes of a multi-byte UTF-8
// character are not taken for spaces.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_start(std::string_view t) {
    while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
    return t;
}

// Runs of whitespace give no empty words, and blank text gives no words at all, so a caller must
// rule that out before it takes the first. The words are views into `text`.
std::vector<std::string_view> split_ws(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The "<=" lets the last piece through: "a\n" gives "a" and an empty line, and empty text
    // gives one empty line. A carriage return before the line feed stays on the line until the
    // caller trims it.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Decimal with an optional leading "+", as the standard number readers accept.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars reads a minus sign for signed types, so without this check "+-5" would pass
        // as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up, so "12x" is no number, and neither is a value too large
    // for the type.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '-') return std::nullopt;
    return parse_decimal<uint32_t>(text);
}

// Split at "/" and "\": no empty part, no "." and no "..".
bool relative_parts_ok(std::string_view name) {
    // Both separators count on every platform. A leading slash makes the first part empty, which
    // rules out absolute paths; "a/", "a//b" and an empty name fail in the same way, and "a\..\b"
    // fails on its middle part.
    size_t start = 0;
    while (true) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == name.size()) return true;
        start = end + 1;
    }
}

std::string_view last_part(std::string_view name) {
    size_t sep = name.find_last_of("/\\");
    return sep == std::string_view::npos ? name : name.substr(sep + 1);
}

IoError from_error_code(const std::error_code& ec) { return io_error_from_errno(ec.value()); }

// Tests for a file name, not for a folder in the path: "game.gdi" passes although its parent path
// is empty.
bool has_parent_folder(const fs::path& path) { return path.has_filename(); }

std::string join_numbers(const std::vector<uint32_t>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(numbers[i]);
    }
    return out;
}

}  // namespace

// Keeps `present` sorted and free of duplicates, which the disc count in the status text relies
// on. Disc 0 is not recorded.
MultiDiscInfo& record_disc(MultiDiscInfo& info, uint32_t disc, std::optional<uint32_t> total) {
    if (disc != 0 && std::find(info.present.begin(), info.present.end(), disc) == info.present.end()) {
        info.present.push_back(disc);
        std::sort(info.present.begin(), info.present.end());
    }
    // The total can only grow: when 3 is known, 2 is ignored and 4 replaces it.
    if (total && !(info.total && *info.total > *total)) info.total = total;
    return info;
}

// An unknown total also gives an empty list, so an empty result does not by itself mean that the
// set is complete.
std::vector<uint32_t> next_missing_disc(const MultiDiscInfo& info) {
    std::vector<uint32_t> missing;
    if (!info.total) return missing;
    // The counter is 64 bits wide because a 32-bit one would wrap to 0 at the largest possible
    // total and never end the loop.
    for (uint64_t d = 1; d <= *info.total; ++d) {
        const auto disc = static_cast<uint32_t>(d);
        if (std::find(info.present.begin(), info.present.end(), disc) == info.present.end())
            missing.push_back(disc);
    }
    return missing;
}

// Looks for gaps instead of comparing counts: discs 1, 2 and 5 of a total of 3 are still
// incomplete, because 3 is absent.
bool is_disc_set_incomplete(const MultiDiscInfo& info) {
    if (!info.total || *info.total == 0) return false;
    for (uint64_t d = 1; d <= *info.total; ++d)
        if (std::find(info.present.begin(), info.present.end(), static_cast<uint32_t>(d)) == info.present.end())
            return true;
    return false;
}

// Discs 1 and 3 of a total of 4 read as "Discs 2/4" with 2 and 4 named as missing; the first
// number is how many are present, not a disc number.
std::string multi_disc_status_text(const MultiDiscInfo& info) {
    const std::string count = std::to_string(info.present.size());
    if (info.total) {
        const std::string total = std::to_string(*info.total);
        if (is_disc_set_incomplete(info))
            return "Discs " + count + "/" + total + " " + std::string(kEmDash) + " missing " +
                   join_numbers(next_missing_disc(info));
        return "Discs " + count + "/" + total;
    }
    if (info.present.size() == 1)
        return "Disc " + std::to_string(info.present.front()) + " imported " + std::string(kEmDash) +
               " drop matching discs to complete the set";
    return "Discs " + join_numbers(info.present) + " imported";
}

// The last valid tag wins, and other groups leave it alone: "Game (Disc 1) (Disc 2) (USA)" gives
// disc 2. Groups do not nest; each runs from an opening parenthesis to the next closing one.
std::optional<DiscTag> disc_tag_from_name(std::string_view name) {
    std::optional<DiscTag> result;
    size_t pos = 0;
    while (true) {
        const size_t open = name.find('(', pos);
        if (open == std::string_view::npos) break;
        const size_t close = name.find(')', open + 1);
        if (close == std::string_view::npos) break;
        if (auto tag = parse_disc_tag(name.substr(open + 1, close - open - 1))) result = tag;
        pos = close + 1;
    }
    return result;
}

std::optional<DiscTag> parse_disc_tag(std::string_view text) {
    std::string_view trimmed = trim_ws(text);
    if (trimmed.empty()) return std::nullopt;
    const std::string lowered = ascii_lower(trimmed);
    // A view into `lowered`, as are the words split from it below, so that string has to live
    // until the end.
    std::string_view t = trim_ws(lowered);
    // No space is needed before the number, so "disc2" and "cd-2" both give 2, while "discs 2"
    // leaves "s 2" and fails.
    if (t.size() >= 4 && (t.starts_with("disc") || t.starts_with("disk"))) t.remove_prefix(4);
    else if (t.starts_with("cd")) t.remove_prefix(2);
    else return std::nullopt;
    while (!t.empty() && (t.front() == ' ' || t.front() == '-' || t.front() == '_')) t.remove_prefix(1);
    t = trim_ws(t);
    if (t.empty()) return std::nullopt;
    const auto words = split_ws(t);
    const auto disc = parse_u32(words[0]);
    if (!disc || *disc == 0) return std::nullopt;
    DiscTag tag{*disc, std::nullopt};
    // "disc 2 of 4" gives disc 2 with total 4, and "disc 2 bonus" gives disc 2 without a total.
    // After "of" a word that is no number rejects the whole tag, whereas a 0 just leaves the total
    // unknown.
    if (words.size() >= 3 && words[1] == "of") {
        const auto total = parse_u32(words[2]);
        if (!total) return std::nullopt;
        if (*total != 0) tag.total = total;
    }
    return tag;
}

// Makes names comparable: "  Big   Game " and "big game" give the same text.
std::string normalize_set_name(std::string_view name) {
    std::string out;
    for (auto word : split_ws(name)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return ascii_lower(out);
}

std::string lowercase_file_stem(const fs::path& path) {
    if (!path.has_filename()) return {};
    return ascii_lower(to_utf8_lossy(path.stem().native()));
}

bool extension_in_list(std::span<const std::string_view> list, std::string_view extension) {
    return std::any_of(list.begin(), list.end(), [&](std::string_view e) { return iequals_ascii(e, extension); });
}

bool is_mdf_companion(const fs::path& sheet, const fs::path& candidate) {
    const auto ext = file_extension_bytes(candidate);
    if (!ext || !iequals_ascii(*ext, "mdf")) return false;
    const std::string sheet_stem = lowercase_file_stem(sheet);
    const std::string cand_stem = lowercase_file_stem(candidate);
    // For "Game.mds" both "game.mdf" and "Game (Track 2).mdf" match, but "Game 2.mdf" does not.
    // The literal is lower case because both stems are.
    return cand_stem == sheet_stem || cand_stem.starts_with(sheet_stem + " (track ");
}

// Returns the names in sheet order with repeats kept. One bad name fails the whole sheet, while a
// sheet without FILE lines succeeds with an empty list.
IoResult<std::vector<std::string>> parse_cue_text(std::string_view text) {
    std::vector<std::string> names;
    for (auto raw : split_lines(text)) {
        const std::string_view line = trim_ws(raw);
        if (line.empty()) continue;
        // The keyword must be a word of its own with something after it; a bare FILE on the
        // trimmed line is skipped, not treated as an error.
        const size_t ws = std::find_if(line.begin(), line.end(), is_space) - line.begin();
        if (ws == line.size() || !iequals_ascii(line.substr(0, ws), "FILE")) continue;
        const std::string_view rest = trim_start(line.substr(ws));
        std::string_view name;
        if (!rest.empty() && rest.front() == '"') {
            const size_t close = rest.find('"', 1);
            if (close == std::string_view::npos) return make_err(io_error(IoErrorKind::InvalidData, std::string(kInvalidCue)));
            name = rest.substr(1, close - 1);
        } else {
            // Without quotes the name ends at the first space, so FILE my track.bin BINARY gives
            // "my".
            name = rest.substr(0, std::find_if(rest.begin(), rest.end(), is_space) - rest.begin());
        }
        // Refusing a colon keeps out drive prefixes such as "C:", which the check of the parts
        // would let through.
        if (name.empty() || name.find(':') != std::string_view::npos || !relative_parts_ok(name))
            return make_err(io_error(IoErrorKind::InvalidData, std::string(kInvalidCue)));
        names.emplace_back(name);
    }
    return names;
}

IoResult<std::vector<std::string>> parse_cue_files(const fs::path& sheet) {
    // One byte past the limit shows that a sheet is too large, so it is refused instead of being
    // parsed cut short.
    auto bytes = read_file_prefix(sheet, CUE_SHEET_LIMIT + 1);
    if (!bytes) return make_err(std::move(bytes).error());
    if (bytes->size() > CUE_SHEET_LIMIT) return make_err(io_error(IoErrorKind::InvalidData, "CUE sheet too large"));
    if (!is_valid_utf8(*bytes)) return make_err(io_error(IoErrorKind::InvalidData, std::string(kNotUtf8)));
    return parse_cue_text(*bytes);
}

IoResult<fs::path> cue_track_path(const fs::path& folder, std::string_view name) {
    fs::path track = resolve_relative_name(folder, name);
    // A track that is absent is still returned as a path and not as an error. It cannot be checked
    // further, since canonical needs an existing file.
    if (!is_regular_file_path(track)) return track;
    std::error_code ec;
    // A sheet given without a folder has an empty parent path, which canonical would fail on, so
    // the current folder stands in.
    const fs::path root = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return make_err(from_error_code(ec));
    const fs::path real = fs::canonical(track, ec);
    if (ec) return make_err(from_error_code(ec));
    // A name that looks harmless can still lead outside through a symbolic link, so the resolved
    // paths are compared. The caller gets the unresolved path.
    if (!path_is_within(real, root)) return make_err(io_error(IoErrorKind::InvalidData, std::string(kInvalidCue)));
    return track;
}

// Stops at the first track that fails. A file named twice is listed twice, unlike in
// gdi_track_files.
IoResult<std::vector<fs::path>> cue_track_paths(const fs::path& sheet) {
    auto names = parse_cue_files(sheet);
    if (!names) return make_err(std::move(names).error());
    const fs::path folder = sheet.parent_path();
    std::vector<fs::path> tracks;
    for (const auto& name : *names) {
        auto track = cue_track_path(folder, name);
        if (!track) return make_err(std::move(track).error());
        tracks.push_back(std::move(*track));
    }
    return tracks;
}

namespace {

bool gdi_name_ok(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // end before it.
    if (name.find_first_of(std::string_view(":\"\0", 3)) != std::string_view::npos) return false;
    if (!relative_parts_ok(name)) return false;
    // Cut at both separators first, because a POSIX path would take a backslash as part of the
    // file name.
    const auto ext = file_extension_bytes(fs::path(std::string(last_part(name))));
    return ext && extension_in_list(GDI_TRACK_EXTENSIONS, *ext);
}

// One track line: number, LBA, type, sector size, file name, offset.
std::optional<std::string> parse_gdi_track_line(std::string_view line, uint32_t m) {
    uint32_t fields[4];
    std::string_view rest = line;
    for (auto& field : fields) {
        rest = trim_start(rest);
        const size_t end = std::find_if(rest.begin(), rest.end(), is_space) - rest.begin();
        const auto value = parse_u32(rest.substr(0, end));
        // A number that ends the line means the remaining fields are absent, so it fails even when
        // the number itself is valid.
        if (!value || end == rest.size()) return std::nullopt;
        field = *value;
        rest = rest.substr(end);
    }
    rest = trim_start(rest);
    std::string_view name;
    if (!rest.empty() && rest.front() == '"') {
        const size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        name = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
    } else {
        const size_t end = std::find_if(rest.begin(), rest.end(), is_space) - rest.begin();
        if (end == rest.size()) return std::nullopt;
        name = rest.substr(0, end);
        rest = rest.substr(end);
    }
    // The offset is signed, and it must be all that is left on the line, so a further word makes
    // the line invalid.
    if (!parse_decimal<int32_t>(trim_ws(rest))) return std::nullopt;
    const auto [number, lba, type, sector] = fields;
    // Track numbers must match their place in the sheet, so lines that are out of order or skip a
    // number are refused.
    if (number != m || (sector != 2048 && sector != 2352) || (type != 0 && type != 4)) return std::nullopt;
    // Tracks 1 and 3 must be type 4 and track 2 type 0, and track 3 must start at 45000; from
    // track 4 on either type is accepted. As the third line, "3 45000 4 2352 a.bin 0" gets past
    // this check.
    if ((m == 2 && type != 0) || ((m == 1 || m == 3) && type != 4) || (m == 3 && lba != 45000)) return std::nullopt;
    if (!gdi_name_ok(name)) return std::nullopt;
    return std::string(name);
}

}  // namespace

IoResult<std::vector<std::string>> parse_gdi_text(std::string_view text) {
    const auto invalid = [] { return make_err(io_error(IoErrorKind::InvalidData, std::string(kInvalidGdi))); };
    // parse_gdi_track_list reads at most this many bytes, so a text of exactly that length may
    // have been cut off and is refused too.
    if (text.size() >= GDI_SHEET_LIMIT || !is_valid_utf8(text)) return invalid();
    std::vector<std::string_view> lines;
    for (auto raw : split_lines(text)) {
        auto line = trim_ws(raw);
        if (!line.empty()) lines.push_back(line);
    }
    if (lines.empty()) return invalid();
    const auto count = parse_u32(lines[0]);
    // Blank lines are already dropped, so a count of 3 needs exactly four lines. This also keeps
    // every lines[m] below in range, and the upper bound is tested first so that adding 1 cannot
    // wrap.
    if (!count || *count < 3 || *count > 99 || lines.size() != *count + 1) return invalid();
    std::vector<std::string> names;
    for (uint32_t m = 1; m <= *count; ++m) {
        auto name = parse_gdi_track_line(lines[m], m);
        if (!name) return invalid();
        names.push_back(std::move(*name));
    }
    return names;
}

IoResult<std::vector<std::string>> parse_gdi_track_list(const fs::path& sheet) {
    auto bytes = read_file_prefix(sheet, GDI_SHEET_LIMIT);
    if (!bytes) return make_err(std::move(bytes).error());
    return parse_gdi_text(*bytes);
}

// Stricter than the CUE counterpart: each named track has to exist, and one that does not fails
// the whole sheet.
IoResult<std::vector<fs::path>> gdi_track_files(const fs::path& sheet) {
    if (!has_parent_folder(sheet)) return make_err(io_error(IoErrorKind::InvalidData, std::string(kInvalidGdi)));
    const fs::path folder = sheet.parent_path();
    std::error_code ec;
    const fs::path root = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return make_err(from_error_code(ec));
    auto names = parse_gdi_track_list(sheet);
    if (!names) return make_err(std::move(names).error());
    std::vector<fs::path> tracks;
    for (const auto& name : *names) {
        fs::path track = resolve_relative_name(folder, name);
        // Tested before canonical, which would also fail on a missing file but without naming the
        // track.
        if (!is_regular_file_path(track)) return make_err(io_error(IoErrorKind::NotFound, "missing GDI track " + name));
        const fs::path real = fs::canonical(track, ec);
        if (ec) return make_err(from_error_code(ec));
        if (!path_is_within(real, root)) return make_err(io_error(IoErrorKind::InvalidData, std::string(kInvalidGdi)));
        // Lines that name the same file share one path, so the result can be shorter than the
        // track count; the order of first mention is kept.
        if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) tracks.push_back(std::move(track));
    }
    return tracks;
}

// Collects the names that readable sheets refer to, without testing that the files exist or where
// links lead. Paths that are not GDI sheets, and sheets that cannot be read or parsed, add nothing
// and raise no error.
std::set<fs::path> gdi_referenced_files(std::span<const fs::path> paths) {
    std::set<fs::path> files;
    for (const auto& path : paths) {
        const auto ext = file_extension_bytes(path);
        if (!ext || !iequals_ascii(*ext, "gdi") || !has_parent_folder(path)) continue;
        auto names = parse_gdi_track_list(path);
        if (!names) continue;
        for (const auto& name : *names) files.insert(resolve_relative_name(path.parent_path(), name));
    }
    return files;
}

}  // namespace velmoria::rom_manager
