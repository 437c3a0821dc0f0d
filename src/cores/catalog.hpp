#pragma once
// The core catalog built into the program: the cores it can install, their builds on the
// core mirror with the digests of archive and library, and the cores it does not offer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/strict_json.hpp"

namespace velmoria::cores {

struct MirrorFile {
    std::string file;
    uint64_t size = 0;
    std::string sha256;
    bool operator==(const MirrorFile&) const = default;
};

struct SystemEntry {
    std::string id;
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const SystemEntry&) const = default;
};

struct Build {
    std::string target;
    std::string version;
    std::string file;
    uint64_t size = 0;
    std::string sha256;
    std::string library_sha256;
    std::optional<MirrorFile> notes;
    bool operator==(const Build&) const = default;
};

struct CoreEntry {
    std::string core;
    std::string name;
    std::vector<SystemEntry> systems;
    std::optional<std::string> bios;
    std::optional<std::string> firmware_free_for;
    std::string license;
    std::string source;
    std::string commit;
    std::string license_url;
    MirrorFile source_archive;
    std::vector<Build> builds;
    bool operator==(const CoreEntry&) const = default;
};

struct NotOffered {
    std::string core;
    std::string license;
    std::string license_url;
    std::string reason;
    bool operator==(const NotOffered&) const = default;
};

struct CoreCatalog {
    uint32_t schema = 0;
    std::string license_checked;
    std::string mirror;
    std::vector<CoreEntry> cores;
    std::vector<NotOffered> not_offered;
    bool operator==(const CoreCatalog&) const = default;
};

// The platform target this build compares with `Build::target`.
inline constexpr std::string_view HOST_OS_WORD = "linux";
inline constexpr std::string_view HOST_ARCH_WORD = "x86_64";
std::string host_target();

// Reads a catalog document strictly: unknown keys skipped, a repeated or missing key,
// a wrong type, an out-of-range integer or trailing text is an error with its position.
Result<CoreCatalog, json::Error> parse_core_catalog_text(std::string_view text);

// The catalog document in its written form (two-space indent, final line break).
std::string core_catalog_json(const CoreCatalog& catalog);

// The built-in document's text.
std::string_view builtin_core_catalog_text();

// Parses the built-in document; a fault is a defect of the build and stops the program
// with "bundled core manifest is valid" and the reader's description.
CoreCatalog parse_core_catalog();
// Parses a document that must be valid, stopping the program as above when it is not.
CoreCatalog parse_core_catalog_or_die(std::string_view text);
// How many times a catalog was parsed through parse_core_catalog_or_die in this process.
uint64_t core_catalog_parse_count();
// Stores the parse of the built-in document; runs once, on first access of CORE_CATALOG.
const CoreCatalog& init_core_catalog();

// The process-wide catalog, parsed on first access under a once-only guard.
struct CoreCatalogCell {
    const CoreCatalog& get() const;
    operator const CoreCatalog&() const { return get(); }
    const CoreCatalog* operator->() const { return &get(); }
};
inline constexpr CoreCatalogCell CORE_CATALOG{};

// Exact, case-sensitive lookups; the first match in document order.
const CoreEntry* find_catalog_core(std::string_view core, const CoreCatalog& catalog = CORE_CATALOG);
const Build* find_entry_build(const CoreEntry& entry, std::string_view target);

}  // namespace velmoria::cores
