/*
 * Writes a core inventory report beside the cores folder, then fails the run if a system lacks a
 * core it requires. The report comes first, so it exists even when cores are missing; either error
 * gives exit code 1, otherwise 0.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core_inventory.hpp"
#include "paths.hpp"
#include "startup.hpp"

namespace velmoria {

namespace {

IoResult<fs::path> write_inventory_report(const fs::path& cores_dir) {
    // A bare relative name such as `cores` has an empty parent path, so its report goes to
    // `./.dev/reports/core-inventory.md`.
    const fs::path parent = cores_dir.parent_path().empty() ? fs::path(".") : cores_dir.parent_path();
    const fs::path report = parent / ".dev" / "reports" / "core-inventory.md";
    auto text = build_core_inventory(cores_dir);
    if (!text) return make_err(text.error());
    auto written = write_atomic(report, *text);
    if (!written) return make_err(written.error());
    return report;
}

}  // namespace

int run_core_inventory_mode() {
    const fs::path cores_dir = resource_root("cores");
    auto report = write_inventory_report(cores_dir);
    if (!report) {
        std::fprintf(stderr, "[core-inventory] error: %s\n", report.error().message.c_str());
        return 1;
    }
    std::printf("[core-inventory] evidence: %s\n", report->c_str());
    // Flushed so the evidence line is out before an error that may follow on stderr.
    std::fflush(stdout);
    // Two systems may share a core: each core is named once, where it is first missed.
    std::vector<std::string> missing;
    for (auto& name : system_missing_cores(cores_dir))
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(std::move(name));
    if (!missing.empty()) {
        std::string names;
        for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "[core-inventory] error: missing profile-required cores: %s; run `make bootstrap-cores`\n",
                     names.c_str());
        return 1;
    }
    return 0;
}

}  // namespace velmoria
