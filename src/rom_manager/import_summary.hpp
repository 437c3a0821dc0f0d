#pragma once
// The sentences the user reads after an import: one finished import's summary, and the
// count sentence of the shell's running tally over a run of queued batches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    bool operator==(const ImportTally&) const = default;
};

// "{n} {one}" when n is 1, else "{n} {many}".
std::string count_text(uint64_t n, std::string_view one, std::string_view many);

std::string describe_import_summary(const ImportSummary& summary);
std::string describe_import_tally(const ImportTally& tally);
// The first character replaced by its full Unicode upper-case mapping ("ß" gives "SS").
std::string capitalize_first(std::string_view text);

}  // namespace velmoria::rom_manager
