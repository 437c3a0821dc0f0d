#include "rom_manager/zip_names.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.hpp"

namespace velmoria::rom_manager {

namespace {

// ICU's converter names.
constexpr const char* ICU_CP437 = "ibm-437";
constexpr const char* ICU_SHIFT_JIS = "windows-31j";
constexpr const char* ICU_CP866 = "ibm-866";
constexpr const char* ICU_KOI8R = "KOI8-R";

// The detector scores a multi-byte reading 10 when the text holds few characters of it but
// nothing it forbids; short names seldom give more.
constexpr int32_t MIN_MULTIBYTE_CONFIDENCE = 10;
// The single-byte readings are judged on letter sequences of the language: more than even.
constexpr int32_t MIN_CYRILLIC_CONFIDENCE = 50;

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
    if (strict) ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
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
    u_strToUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::string out(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    return U_FAILURE(status) ? std::string() : out;
}

// Unicode text written in a code page; a character it lacks becomes its substitute byte.
std::string from_utf16(const char* charset, const std::u16string& text) {
    ConverterPtr converter = open_converter(charset);
    if (!converter) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::string out(text.size() * 4 + 1, '\0');
    const int32_t n = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                      static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The detector's confidence in each charset it considers for the bytes (0 to 100).
std::map<std::string, int32_t> detector_confidences(const std::string& bytes) {
    std::map<std::string, int32_t> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status)) return out;
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || matches == nullptr) return out;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
        if (U_FAILURE(status) || name == nullptr) return out;
        int32_t& kept = out[name];
        kept = std::max(kept, confidence);
    }
    return out;
}

int32_t confidence_of(const std::map<std::string, int32_t>& confidences, const std::string& name) {
    auto found = confidences.find(name);
    return found == confidences.end() ? 0 : found->second;
}

// Where each character of the name starts, for the separator scan.
std::vector<bool> character_starts(std::string_view raw, ZipNameCharset charset) {
    std::vector<bool> starts(raw.size(), true);
    if (charset != ZipNameCharset::ShiftJis) return starts;
    for (size_t i = 0; i < raw.size(); ++i) {
        const auto b = static_cast<unsigned char>(raw[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 < raw.size()) starts[++i] = false;
    }
    return starts;
}

}  // namespace

std::string_view zip_name_charset_name(ZipNameCharset charset) {
    switch (charset) {
        case ZipNameCharset::Cp437: return "CP437";
        case ZipNameCharset::ShiftJis: return "Shift-JIS";
        case ZipNameCharset::Cp866: return "CP866";
        case ZipNameCharset::Koi8R: return "KOI8-R";
    }
    return "CP437";
}

ZipNameCharset detect_zip_name_charset(std::span<const std::string> raw_names) {
    std::string text;
    bool all_shift_jis = true;
    for (const std::string& name : raw_names) {
        if (valid_utf8(name)) continue;
        text += name;
        text += '\n';
        all_shift_jis = all_shift_jis && to_utf16(ICU_SHIFT_JIS, name, true).has_value();
    }
    if (text.empty()) return ZipNameCharset::Cp437;

    const std::map<std::string, int32_t> raw = detector_confidences(text);
    // The best reading that is none of the three: UTF-16 and UTF-32 never apply to names,
    // which hold no NUL byte.
    int32_t others = 0;
    for (const auto& [name, confidence] : raw)
        if (name != "Shift_JIS" && name != "KOI8-R" && !name.starts_with("UTF-16") && !name.starts_with("UTF-32"))
            others = std::max(others, confidence);
    // The detector knows no CP866: the same letters written in KOI8-R are judged instead.
    const auto as_cp866 = to_utf16(ICU_CP866, text, false);
    const int32_t cp866 = as_cp866 ? confidence_of(detector_confidences(from_utf16(ICU_KOI8R, *as_cp866)), "KOI8-R") : 0;
    const int32_t koi8r = confidence_of(raw, "KOI8-R");
    const int32_t shift_jis = all_shift_jis ? confidence_of(raw, "Shift_JIS") : 0;

    std::optional<std::pair<int32_t, ZipNameCharset>> best;
    auto consider = [&](int32_t confidence, int32_t minimum, bool tie_wins, ZipNameCharset charset) {
        if (confidence < minimum || confidence < others || (!tie_wins && confidence == others)) return;
        if (!best || confidence > best->first) best = {confidence, charset};
    };
    consider(shift_jis, MIN_MULTIBYTE_CONFIDENCE, true, ZipNameCharset::ShiftJis);
    consider(koi8r, MIN_CYRILLIC_CONFIDENCE, false, ZipNameCharset::Koi8R);
    consider(cp866, MIN_CYRILLIC_CONFIDENCE, false, ZipNameCharset::Cp866);
    return best ? best->second : ZipNameCharset::Cp437;
}

ZipEntryName decode_zip_entry_name(std::string_view raw, ZipNameCharset charset) {
    const bool utf8 = valid_utf8(raw);
    const char* icu = charset == ZipNameCharset::ShiftJis ? ICU_SHIFT_JIS
                      : charset == ZipNameCharset::Cp866  ? ICU_CP866
                      : charset == ZipNameCharset::Koi8R  ? ICU_KOI8R
                                                          : ICU_CP437;
    const std::vector<bool> starts = utf8 ? std::vector<bool>(raw.size(), true) : character_starts(raw, charset);
    auto decode = [&](std::string_view piece) -> std::string {
        if (utf8) return std::string(piece);
        auto wide = to_utf16(icu, piece, false);
        return wide ? utf16_to_utf8(*wide) : to_utf8_lossy(piece);
    };
    std::vector<std::string_view> pieces;
    size_t begin = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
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
        pieces.pop_back();
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.path += '/';
        out.path += decode(pieces[i]);
    }
    return out;
}

}  // namespace velmoria::rom_manager
