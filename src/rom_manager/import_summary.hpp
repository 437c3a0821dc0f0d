#pragma once
// The sentences the user reads after an import: one finished import's summary, and the
// count sentence of the shell's running tally over a run of queued batches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/import_records.hpp"

namespace velmoria::rom_manager {

// The shell's running tally of finished import batches.
struct ImportTally {
    std::optional<std::string> last_message;  // describe_import_summary of the last batch
    uint64_t games = 0;
    uint64_t restored = 0;
    uint64_t bios_files = 0;
    uint64_t duplicates = 0;
    uint64_t failures = 0;
    bool running = false;
    bool cancelled = false;
    // The last message's batch stopped for lack of room: that message leads.
    bool stopped_by_disk = false;
    bool operator==(const ImportTally&) const = default;
};

// "{n} {one}" when n is 1, else "{n} {many}".
std::string count_text(uint64_t n, std::string_view one, std::string_view many);

// The stop for room first, then the counts, the archives not unpacked and the first other
// message.
std::string describe_import_summary(const ImportSummary& summary);
// What went wrong, without the counts: the stop, the archives, the first other message.
std::optional<std::string> describe_import_problems(const ImportSummary& summary);
// Whether something given was not imported for a reason other than being a duplicate or
// no game: the run stopped, an archive failed, a file failed.
bool import_fell_short(const ImportSummary& summary);
// One archive's text; for more, their count and the first three.
std::string failed_archives_text(const std::vector<std::string>& failed);
std::string describe_import_tally(const ImportTally& tally);
// The first character replaced by its full Unicode upper-case mapping ("ß" gives "SS").
std::string capitalize_first(std::string_view text);

}  // namespace velmoria::rom_manager
