/*
 * Builds the user's text from an import's counters, messages and failed archives.
 * describe_import_summary and describe_import_problems both draw on problems_of, so they agree on
 * which message leads; the first also sets the text of counts_text between the stop and the
 * archives. describe_import_tally works from the running tally and shares count_text with the
 * others. Nothing here keeps state, so the functions may be called in any order.
 */
#include "rom_manager/import_summary.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

namespace velmoria::rom_manager {

namespace {

// The separator is added once the output holds text, so an empty list gives an empty text and a
// single part stands alone.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

}  // namespace

// Zero takes the plural: "0 games".
std::string count_text(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string capitalize_first(std::string_view text) {
    if (text.empty()) return {};
    int32_t end = 0;
    UChar32 c = 0;
    // Moves `end` past the bytes of the first character, so the tail is cut on a character
    // boundary: for "ß" it becomes 2.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end, static_cast<int32_t>(text.size()), c);
    if (c < 0) return std::string(text);  // not UTF-8 at the start: nothing to map
    std::string upper;
    // The root locale keeps the result the same for every user; Turkish rules would turn "i" into
    // a dotted capital.
    icu::UnicodeString(c).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return upper + std::string(text.substr(static_cast<size_t>(end)));
}

namespace {

constexpr size_t ARCHIVES_NAMED = 3;

// The counts, or none when every count is 0.
std::optional<std::string> counts_text(const ImportSummary& s) {
    if (s.games == 0 && s.bios_files == 0 && s.archives == 0 && s.duplicates == 0 && s.skipped == 0 &&
        s.restored == 0)
        return std::nullopt;
    std::vector<std::string> imported;
    if (s.games) imported.push_back(count_text(s.games, "game", "games"));
    if (s.bios_files) imported.push_back(count_text(s.bios_files, "BIOS file", "BIOS files"));
    if (s.archives) imported.push_back(count_text(s.archives, "archive", "archives"));
    if (s.duplicates) imported.push_back(count_text(s.duplicates, "duplicate", "duplicates"));
    std::vector<std::string> others;
    if (s.restored) others.push_back("restored " + count_text(s.restored, "game file", "game files"));
    if (s.skipped) others.push_back("skipped " + count_text(s.skipped, "file", "files"));

    // The check at the top leaves at least one part in `others` here. With 2 restored and 1
    // skipped: "Restored 2 game files, skipped 1 file".
    if (imported.empty()) return capitalize_first(joined(others, ", "));
    // With 3 games, 1 duplicate and 2 skipped: "Imported 3 games, 1 duplicate, skipped 2 files".
    imported.insert(imported.end(), others.begin(), others.end());
    return "Imported " + joined(imported, ", ");
}

// Kept as separate parts so that each caller can choose their order and what goes between them.
struct Problems {
    std::optional<std::string> stop;
    std::optional<std::string> archives;
    std::optional<std::string> message;  // the first other message, "(and N more)"
};

Problems problems_of(const ImportSummary& s) {
    Problems out;
    size_t first = 0;
    // After a stop the first message is taken as its reason, and `first` moves past it so that it
    // is not told twice.
    if (s.stopped_by_disk && !s.messages.empty()) out.stop = s.messages[first++];
    if (!s.failed_archives.empty()) out.archives = failed_archives_text(s.failed_archives);
    // A stop with 4 messages leaves 3: the second one is shown with "(and 2 more)".
    const size_t left = s.messages.size() - first;
    if (left == 1)
        out.message = s.messages[first];
    else if (left > 1)
        out.message = s.messages[first] + " (and " + std::to_string(left - 1) + " more)";
    return out;
}

}  // namespace

std::string failed_archives_text(const std::vector<std::string>& failed) {
    if (failed.size() == 1) return failed.front();
    // For 5 failures the text names three and ends with "; and 2 more".
    std::vector<std::string> named(failed.begin(), failed.begin() + std::min(failed.size(), ARCHIVES_NAMED));
    std::string text = std::to_string(failed.size()) + " archives were not unpacked: " + joined(named, "; ");
    if (failed.size() > ARCHIVES_NAMED) text += "; and " + std::to_string(failed.size() - ARCHIVES_NAMED) + " more";
    return text;
}

std::string describe_import_summary(const ImportSummary& s) {
    const std::optional<std::string> counts = counts_text(s);
    Problems problems = problems_of(s);
    std::vector<std::string> sentences;
    if (problems.stop) sentences.push_back(std::move(*problems.stop));
    if (counts) sentences.push_back(*counts);
    if (problems.archives) sentences.push_back(std::move(*problems.archives));
    // Without counts, only the stop, the archives and the notice tell what happened.
    if (counts && problems.message) sentences.push_back(std::move(*problems.message));
    // The notice repeats an archive's failure when that is what set it.
    const bool notice_told = s.notice && std::find(s.failed_archives.begin(), s.failed_archives.end(), *s.notice) !=
                                             s.failed_archives.end();
    // The notice gives way once a game or BIOS file was imported; an import that only skipped a
    // file still shows it after the counts.
    if (s.notice && !notice_told && (!counts || (s.games == 0 && s.bios_files == 0))) sentences.push_back(*s.notice);
    if (sentences.empty()) return "No files imported";
    return joined(sentences, ". ");
}

std::optional<std::string> describe_import_problems(const ImportSummary& s) {
    Problems problems = problems_of(s);
    std::vector<std::string> sentences;
    // Unlike in describe_import_summary, the message is told here even when every count is 0.
    for (std::optional<std::string>* part : {&problems.stop, &problems.archives, &problems.message})
        if (*part) sentences.push_back(std::move(**part));
    if (sentences.empty()) return std::nullopt;
    return joined(sentences, ". ");
}

bool import_fell_short(const ImportSummary& s) {
    // Files passed over are counted in `skipped` too, so only the excess failed: 5 skipped with 3
    // passed over means 2 failures.
    return s.stopped_by_disk || !s.failed_archives.empty() || s.skipped > s.passed_over;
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
    // Restored files alone replace "No files imported"; otherwise they follow a middle dot, as in
    // "Imported 2 ROMs · Restored 1 game file".
    if (r != 0) {
        const std::string restored = "Restored " + count_text(r, "game file", "game files");
        text = g == 0 && b == 0 ? restored : text + " \u00b7 " + restored;
    }
    return text;
}

}  // namespace velmoria::rom_manager
