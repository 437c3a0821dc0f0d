#include "rom_manager/import_summary.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

namespace velmoria::rom_manager {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

}  // namespace

std::string count_text(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    int32_t end = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end, static_cast<int32_t>(text.size()), c);
    if (c < 0) return std::string(text);  // not UTF-8 at the start: nothing to map
    std::string upper;
    icu::UnicodeString(c).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return upper + std::string(text.substr(static_cast<size_t>(end)));
}

std::string describe_import_summary(const ImportSummary& s) {
    if (s.games == 0 && s.bios_files == 0 && s.archives == 0 && s.duplicates == 0 && s.skipped == 0 &&
        s.restored == 0)
        return s.notice ? *s.notice : std::string("No files imported");

    std::vector<std::string> imported;
    if (s.games) imported.push_back(count_text(s.games, "game", "games"));
    if (s.bios_files) imported.push_back(count_text(s.bios_files, "BIOS file", "BIOS files"));
    if (s.archives) imported.push_back(count_text(s.archives, "archive", "archives"));
    if (s.duplicates) imported.push_back(count_text(s.duplicates, "duplicate", "duplicates"));
    std::vector<std::string> others;
    if (s.restored) others.push_back("restored " + count_text(s.restored, "game file", "game files"));
    if (s.skipped) others.push_back("skipped " + count_text(s.skipped, "file", "files"));

    std::string text;
    if (!imported.empty()) {
        imported.insert(imported.end(), others.begin(), others.end());
        text = "Imported " + joined(imported, ", ");
    } else {
        text = capitalize_first(joined(others, ", "));
    }
    if (s.messages.size() == 1)
        text += ". " + s.messages.front();
    else if (s.messages.size() > 1)
        text += ". " + s.messages.front() + " (and " + std::to_string(s.messages.size() - 1) + " more)";
    if (s.games == 0 && s.bios_files == 0 && s.notice) text += ". " + *s.notice;
    return text;
}

std::string describe_import_tally(const ImportTally& tally) {
    const uint64_t g = tally.games, b = tally.bios_files, r = tally.restored;
    std::string text;
    if (g == 1 && b == 0)
        text = "Imported ROM";
    else if (g == 0 && b == 1)
        text = "Imported BIOS";
    else if (g == 0 && b == 0)
        text = "No files imported";
    else if (g == 0)
        text = "Imported " + count_text(b, "BIOS file", "BIOS files");
    else if (b == 0)
        text = "Imported " + count_text(g, "ROM", "ROMs");
    else
        text = "Imported " + count_text(g, "ROM", "ROMs") + ", " + count_text(b, "BIOS file", "BIOS files");
    if (r != 0) {
        const std::string restored = "Restored " + count_text(r, "game file", "game files");
        text = g == 0 && b == 0 ? restored : text + " \u00b7 " + restored;
    }
    return text;
}

}  // namespace velmoria::rom_manager
