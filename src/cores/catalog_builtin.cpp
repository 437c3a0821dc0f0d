// The built-in catalog: its text is linked into each program from the build's generated
// catalog, so this file stays out of the mirror maker that writes that catalog.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "common/log.hpp"
#include "cores/catalog.hpp"

namespace velmoria::cores {

namespace {
std::atomic<uint64_t> g_parse_count{0};
}

[[noreturn]] void fail_bundled_catalog(const json::Error& error);

CoreCatalog parse_core_catalog_or_die(std::string_view text) {
    g_parse_count.fetch_add(1, std::memory_order_relaxed);
    auto parsed = parse_core_catalog_text(text);
    if (!parsed) fail_bundled_catalog(parsed.error());
    return std::move(parsed).value();
}

void fail_bundled_catalog(const json::Error& error) {
    const std::string message = "bundled core manifest is valid: " + error.text();
    logger("velmoria::cores::catalog")->critical("{}", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

CoreCatalog parse_core_catalog() { return parse_core_catalog_or_die(builtin_core_catalog_text()); }

const CoreCatalog& init_core_catalog() {
    // A function-local static is the once-only guard: later callers wait for the first.
    static const CoreCatalog catalog = parse_core_catalog();
    return catalog;
}

const CoreCatalog& CoreCatalogCell::get() const { return init_core_catalog(); }

uint64_t core_catalog_parse_count() { return g_parse_count.load(std::memory_order_relaxed); }

}  // namespace velmoria::cores
