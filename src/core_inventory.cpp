/*
 * Checks a cores folder against the default core of each SYSTEMS row and returns the result as
 * Markdown text. build_core_inventory finds a library for each row, hashes the found files, then
 * walks the folder twice, once for further host libraries and once for foreign ones. A walk is
 * single-pass: both next_ functions advance the one iterator held in CoreFolderListing. A file
 * system error during lookup counts as absence, but a failed hash ends the report with an error.
 */
#include "core_inventory.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "cores/installed.hpp"
#include "platform/process.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria {

namespace {

using rom_manager::SYSTEMS;

bool is_regular_file_quiet(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The first match in candidate order wins. Another library of the same core then shows up among
// the extras if its name contains "libretro".
std::optional<fs::path> present_library(const fs::path& cores_dir, std::string_view core) {
    for (const auto& candidate : cores::core_library_candidates(cores_dir, core))
        if (is_regular_file_quiet(candidate)) return candidate;
    return std::nullopt;
}

// The text after the last "." of the name, a leading dot not counting.
std::optional<std::string> file_extension(const std::string& name) {
    // "a.b.so" gives "so" and "core." gives an empty extension, while ".libretro" gives none.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The lossy conversion alters bytes that are not valid UTF-8, so text that comes back equal was
// valid.
bool is_valid_text(const std::string& bytes) { return to_utf8_lossy(bytes) == bytes; }

enum class Convention { Host, Foreign, None };

// "x_libretro.so" is Host, "x_libretro.dll" and a bare "x_libretro" are Foreign. "x.so" is None,
// though present_library can still find it for a row.
Convention classify(const fs::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec) || ec) return Convention::None;
    const std::string name = entry.path().filename().native();
    if (!is_valid_text(name) || name.find("libretro") == std::string::npos) return Convention::None;
    auto ext = file_extension(name);
    return ext && *ext == cores::LIBRARY_EXTENSION ? Convention::Host : Convention::Foreign;
}

std::optional<fs::path> next_of(CoreFolderListing& listing, Convention wanted) {
    std::error_code ec;
    for (; listing.it != fs::directory_iterator(); listing.it.increment(ec)) {
        if (ec) return std::nullopt;
        if (classify(*listing.it) == wanted) {
            fs::path path = listing.it->path();
            // Steps past the match so that the next call does not yield it again; the path is
            // copied first because stepping changes the entry. An error here ends the listing, but
            // the found path is still returned.
            listing.it.increment(ec);
            if (ec) listing.it = fs::directory_iterator();
            return path;
        }
    }
    return std::nullopt;
}

// Directory order is unspecified, so the paths are sorted to keep the report repeatable. Each call
// opens a fresh listing, because a walk with one filter also passes over the files the other one
// wants.
template <typename Next>
std::vector<fs::path> sorted_listing(const fs::path& cores_dir, Next next) {
    CoreFolderListing listing(cores_dir);
    std::vector<fs::path> out;
    while (auto path = next(listing)) out.push_back(std::move(*path));
    std::sort(out.begin(), out.end());  // component by component
    return out;
}

}  // namespace

CoreFolderListing::CoreFolderListing(const fs::path& cores_dir) {
    std::error_code ec;
    it = fs::directory_iterator(cores_dir, ec);
    if (ec) it = fs::directory_iterator();
}

std::optional<fs::path> next_host_core_file(CoreFolderListing& listing) { return next_of(listing, Convention::Host); }

std::optional<fs::path> next_foreign_core_file(CoreFolderListing& listing) {
    return next_of(listing, Convention::Foreign);
}

IoResult<std::string> inventory_file_sha256(const fs::path& path) { return cores::file_sha256_hex(path); }

std::optional<std::string> next_system_missing_core(SystemMissingCores& state) {
    while (state.row < SYSTEMS.size()) {
        // The index moves on before the check, so a call after a hit resumes at the following row.
        // Two rows with the same missing core yield it twice.
        const auto& row = SYSTEMS[state.row++];
        if (!present_library(state.cores_dir, row.core)) return std::string(row.core);
    }
    return std::nullopt;
}

std::vector<std::string> system_missing_cores(const fs::path& cores_dir) {
    SystemMissingCores state{cores_dir};
    std::vector<std::string> out;
    while (auto core = next_system_missing_core(state)) out.push_back(std::move(*core));
    return out;
}

std::string inventory_commit() {
    auto run = run_capture({"git", "rev-parse", "HEAD"});
    if (!run || run->exit_status != 0 || !is_valid_text(run->out)) return "unknown";
    // Git ends the hash with a line break, which would otherwise split the Commit line of the
    // report.
    std::string text(trim_ws(run->out));
    return text.empty() ? "unknown" : text;
}

IoResult<std::string> build_core_inventory(const fs::path& cores_dir) {
    struct Row {
        std::string_view system;
        std::string_view core;
        std::optional<fs::path> file;
    };
    // Filled before the text is built, because the Outcome line at the top depends on the whole
    // table.
    std::vector<Row> rows;
    bool passed = true;
    for (const auto& info : SYSTEMS) {
        rows.push_back({info.name, info.core, present_library(cores_dir, info.core)});
        passed = passed && rows.back().file.has_value();
    }

    std::string out;
    out += "# Velmoria libretro core inventory\n\n";
    out += "- Outcome: **" + std::string(passed ? "passed" : "failed") + "**\n";
    out += "- Commit: " + inventory_commit() + "\n";
    out += "- Host: " + std::string(cores::HOST_OS_WORD) + "/" + std::string(cores::HOST_ARCH_WORD) + "\n";
    out += "- Expected library extension: `." + std::string(cores::LIBRARY_EXTENSION) + "`\n";
    out += "- Core directory: `" + path_text(cores_dir) + "`\n\n";

    out += "## Profile-required core coverage\n\n";
    out += "| System | Required core | Status | File | SHA-256 |\n";
    out += "| --- | --- | --- | --- | --- |\n";
    for (const auto& row : rows) {
        if (!row.file) {
            out += "| " + std::string(row.system) + " | `" + std::string(row.core) +
                   "` | **missing** | \u2014 | \u2014 |\n";
            continue;
        }
        auto digest = inventory_file_sha256(*row.file);
        // A missing core is just a row in the table, but a present file that cannot be hashed
        // discards the whole text.
        if (!digest) return make_err(digest.error());
        out += "| " + std::string(row.system) + " | `" + std::string(row.core) + "` | present | `" +
               path_text(*row.file) + "` | `" + *digest + "` |\n";
    }
    out += "\n";

    out += "## Extra installed files\n\n";
    size_t extras = 0;
    for (const auto& path : sorted_listing(cores_dir, next_host_core_file)) {
        // Comparing paths works because the directory iterator and the candidates both append a
        // file name to the same cores_dir.
        bool is_row_file = std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.file && *r.file == path; });
        if (is_row_file) continue;
        auto digest = inventory_file_sha256(path);
        if (!digest) return make_err(digest.error());
        out += "- `" + path_text(path) + "` \u2014 `" + *digest + "`\n";
        ++extras;
    }
    if (extras == 0) out += "None.\n";
    out += "\n";

    out += "## Files outside this host's library convention\n\n";
    auto foreign = sorted_listing(cores_dir, next_foreign_core_file);
    for (const auto& path : foreign) out += "- `" + path_text(path) + "`\n";
    if (foreign.empty()) out += "None.\n";
    out += "\n";

    out += "## Interpretation\n\n";
    out += "This is a local file inventory only. SHA-256 values identify the files\n";
    out += "observed on this host; they do not establish upstream provenance or turn\n";
    out += "a mutable Buildbot `latest` download into a pinned release.\n";
    return out;
}

}  // namespace velmoria
