// Installs every core of the built-in catalog that has a build for this host into the
// cores folder, through the same install the program runs (download, both digests,
// test-load, one rename), from the catalog's mirror or "VELMORIA_CORE_MIRROR".
//
//   bootstrap_cores [--cores-dir DIR]      (default: the program's cores folder)
#include <cstdio>
#include <string>

#include "common/text.hpp"
#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "cores/install.hpp"
#include "paths.hpp"

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::cores;

int main(int argc, char** argv) {
    fs::path cores_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cores-dir" && i + 1 < argc) {
            cores_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bootstrap_cores [--cores-dir DIR]\n");
            return 2;
        }
    }
    if (cores_dir.empty()) cores_dir = resource_root("cores");

    const std::string target = host_target();
    int failures = 0;
    for (const CoreEntry& entry : CORE_CATALOG->cores) {
        const Build* build = find_entry_build(entry, target);
        if (!build) {
            std::printf("%s: no %s build on the mirror\n", entry.core.c_str(), target.c_str());
            continue;
        }
        InstallJob job;
        job.core = entry.core;
        job.url = core_mirror_url(build->file);
        job.build = *build;
        job.cores_dir = cores_dir;
        const InstallOutcome got = run_core_install(std::move(job));
        if (got.ok()) {
            const std::string installed = path_text(cores_dir / installed_library_name(entry.core));
            std::printf("%s: installed %s (%s)\n", entry.core.c_str(), installed.c_str(), build->version.c_str());
            continue;
        }
        const std::string why = fmt_install_error(got.error());
        std::fprintf(stderr, "%s: could not install: %s\n", entry.core.c_str(), why.c_str());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
