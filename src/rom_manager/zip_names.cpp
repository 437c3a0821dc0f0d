/*
 * Entry names in a ZIP archive may be stored in an old code page, so the code guesses one for the
 * whole archive and then decodes each name with it. detect_zip_name_charset reads all names that
 * are not UTF-8 in each candidate page, rejects pages that cannot produce them, and picks the
 * reading with the lowest penalty. decode_zip_entry_name takes that result, splits the raw bytes
 * at separators and converts the pieces. Names that are valid UTF-8 bypass the code page in both
 * steps.
 */
#include "rom_manager/zip_names.hpp"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/text.hpp"

namespace velmoria::rom_manager {

namespace {

// ICU's converter names.
constexpr const char* ICU_CP437 = "ibm-437";
constexpr const char* ICU_CP850 = "ibm-850";
constexpr const char* ICU_SHIFT_JIS = "windows-31j";
constexpr const char* ICU_CP866 = "ibm-866";
constexpr const char* ICU_KOI8R = "KOI8-R";

// The lossy conversion replaces invalid sequences, so text that comes back unchanged was valid.
bool valid_utf8(std::string_view text) { return to_utf8_lossy(text) == text; }

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr open_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// The bytes read in a code page; with `strict`, none when a sequence is no character of it.
std::optional<std::u16string> to_utf16(const char* charset, std::string_view bytes, bool strict) {
    ConverterPtr converter = open_converter(charset);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU by default substitutes a replacement character for bad bytes and reports success; the
    // stop callback makes them an error, which is how a code page gets ruled out.
    if (strict) ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Two UTF-16 units per byte plus one for the terminator, so even an empty name has a buffer to
    // write to.
    std::u16string out(bytes.size() * 2 + 1, u'\0');
    const int32_t n = ucnv_toUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string utf16_to_utf8(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // This first call only measures; with no room to write it reports an overflow.
    u_strToUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::string out(static_cast<size_t>(length), '\0');
    // The expected overflow must be cleared, since ICU functions return at once when the status
    // already holds an error.
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    return U_FAILURE(status) ? std::string() : out;
}

// Where each character of the name starts, for the separator scan.
std::vector<bool> character_starts(std::string_view raw, ZipNameCharset charset) {
    std::vector<bool> starts(raw.size(), true);
    if (charset != ZipNameCharset::ShiftJis) return starts;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        // The second byte of a Shift-JIS pair can be 0x5C, the backslash: in 83 5C it belongs to
        // the character and must not split the name. Skipping it also keeps it from being taken
        // for a lead byte. A lead byte at the very end has no partner and stays a start.
        if (lead && i + 1 < raw.size()) starts[++i] = false;
    }
    return starts;
}

const char* icu_name(ZipNameCharset charset) {
    switch (charset) {
        case ZipNameCharset::Cp437: return ICU_CP437;
        case ZipNameCharset::Cp850: return ICU_CP850;
        case ZipNameCharset::ShiftJis: return ICU_SHIFT_JIS;
        case ZipNameCharset::Cp866: return ICU_CP866;
        case ZipNameCharset::Koi8R: return ICU_KOI8R;
    }
    return ICU_CP437;
}

// The lead bytes F0 to F9 of CP932 are the user-defined area: no writer's names use them,
// while Cyrillic letters of KOI8-R are those bytes.
bool has_user_defined_lead(std::string_view raw) {
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b >= 0xF0 && b <= 0xF9) return true;
        // Second bytes are skipped because they may lie in F0 to F9 themselves: 83 F0 does not
        // count.
        if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ++i;
    }
    return false;
}

// Letters are judged by script; the Japanese scripts count as one.
constexpr int NO_SCRIPT = -1;

int script_group(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) return NO_SCRIPT;
    // Japanese words mix kanji and kana freely, so a change between these must not count as a
    // change of script.
    if (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA) return USCRIPT_HAN;
    return script;
}

bool never_in_a_name(UChar32 c) {
    // Box drawing rules out many wrong readings: byte C1 is a line-drawing character in CP437 and
    // CP866 but a Cyrillic letter in KOI8-R.
    const int8_t type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED || type == U_SURROGATE ||
           c == 0xFFFD || (c >= 0x2500 && c <= 0x25FF);  // box drawing, blocks, geometric shapes
}

// How unlikely a reading is as file names: 0 for names of one script with no odd character,
// more for each accented Latin letter, half-width katakana, symbol, script change inside a
// word or capital after a small letter; none when a character never appears in a name.
std::optional<int> implausibility(const std::vector<std::u16string>& readings) {
    int penalty = 0;
    // Shared by all names, so two archive entries in different scripts also trigger the final
    // penalty.
    std::set<int> scripts;
    for (const std::u16string& text : readings) {
        int word_script = NO_SCRIPT;
        bool previous_lower = false;
        int32_t i = 0;
        const auto length = static_cast<int32_t>(text.size());
        while (i < length) {
            UChar32 c = 0;
            U16_NEXT(text.data(), i, length, c);
            const bool ascii = c < 0x80;
            if (!ascii && never_in_a_name(c)) return std::nullopt;
            // A character that is not a letter ends the word, so neither the script nor the case
            // comparison reaches across it.
            if (!u_isalpha(c)) {
                word_script = NO_SCRIPT;
                previous_lower = false;
                if (!ascii && !u_isdigit(c)) {
                    const bool wide_form = (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF60);
                    penalty += wide_form ? 1 : u_charType(c) == U_MATH_SYMBOL ? 3 : 2;
                }
                continue;
            }
            const int group = script_group(c);
            // ASCII letters are left out, so an English word beside a Cyrillic one does not count
            // as a second script.
            if (!ascii && group != NO_SCRIPT) scripts.insert(group);
            if (!ascii && group == USCRIPT_LATIN) penalty += 1;
            if (c >= 0xFF61 && c <= 0xFF9F) penalty += 1;  // half-width katakana
            if (group != NO_SCRIPT) {
                // Here ASCII letters do count: a Cyrillic letter in the middle of a Latin word
                // costs 10 on the way in and 10 on the way out.
                if (word_script != NO_SCRIPT && word_script != group) penalty += 10;
                word_script = group;
            }
            if (previous_lower && u_isupper(c) && !ascii) penalty += 3;
            previous_lower = u_islower(c);
        }
    }
    if (scripts.size() > 1) penalty += 10;
    return penalty;
}

}  // namespace

std::string_view zip_name_charset_name(ZipNameCharset charset) {
    switch (charset) {
        case ZipNameCharset::Cp437: return "CP437";
        case ZipNameCharset::Cp850: return "CP850";
        case ZipNameCharset::ShiftJis: return "Shift-JIS";
        case ZipNameCharset::Cp866: return "CP866";
        case ZipNameCharset::Koi8R: return "KOI8-R";
    }
    return "CP437";
}

ZipNameCharset detect_zip_name_charset(std::span<const std::string> raw_names) {
    std::vector<std::string_view> legacy;
    for (const std::string& name : raw_names)
        if (!valid_utf8(name)) legacy.push_back(name);
    // With nothing to judge by, the answer has no effect on these names, as they decode as UTF-8.
    if (legacy.empty()) return ZipNameCharset::Cp437;
    // In this order, so that of readings judged alike the format's own code page wins.
    std::optional<std::pair<int, ZipNameCharset>> best;
    for (ZipNameCharset charset : {ZipNameCharset::Cp437, ZipNameCharset::Cp850, ZipNameCharset::Cp866,
                                   ZipNameCharset::Koi8R, ZipNameCharset::ShiftJis}) {
        std::vector<std::u16string> readings;
        bool readable = true;
        for (std::string_view name : legacy) {
            // Reading is strict, and one name that fails excludes the code page for the whole
            // archive.
            auto wide = to_utf16(icu_name(charset), name, true);
            if (!wide || (charset == ZipNameCharset::ShiftJis && has_user_defined_lead(name))) {
                readable = false;
                break;
            }
            readings.push_back(std::move(*wide));
        }
        if (!readable) continue;
        const std::optional<int> penalty = implausibility(readings);
        // Only a strictly lower penalty replaces the best. For "Pok", byte 82, "mon", CP437 and
        // CP850 both read "é" and score 1, so CP437 stays. CP866 scores 23 (two script changes and
        // a capital after a small letter), KOI8-R is rejected for a box character, and Shift-JIS
        // scores 4 for a full-width "N".
        if (penalty && (!best || *penalty < best->first)) best = {*penalty, charset};
    }
    return best ? best->second : ZipNameCharset::Cp437;
}

ZipEntryName decode_zip_entry_name(std::string_view raw, ZipNameCharset charset) {
    const bool utf8 = valid_utf8(raw);
    const char* icu = icu_name(charset);
    const std::vector<bool> starts = utf8 ? std::vector<bool>(raw.size(), true) : character_starts(raw, charset);
    auto decode = [&](std::string_view piece) -> std::string {
        if (utf8) return std::string(piece);
        // Decoding is lenient, unlike detection: a bad sequence is replaced, and if the conversion
        // fails altogether the bytes go through the lossy UTF-8 path, so an entry still gets a
        // name.
        auto wide = to_utf16(icu, piece, false);
        return wide ? utf16_to_utf8(*wide) : to_utf8_lossy(piece);
    };
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        // Splitting happens on raw bytes before decoding, and both separators count, so "a\b"
        // comes out as "a/b".
        if (starts[i] && (raw[i] == '/' || raw[i] == '\\')) {
            pieces.push_back(raw.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    pieces.push_back(raw.substr(begin));
    ZipEntryName out;
    // "a/b/" ends with an empty piece: the name is a folder's.
    if (pieces.size() > 1 && pieces.back().empty()) {
        out.directory = true;
        // Only the last empty piece is dropped. A leading separator survives as an empty first
        // piece: "/a" stays "/a".
        pieces.pop_back();
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.path += '/';
        out.path += decode(pieces[i]);
    }
    return out;
}

}  // namespace velmoria::rom_manager
