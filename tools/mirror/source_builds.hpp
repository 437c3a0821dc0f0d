#pragma once
// Cores built from upstream source archives for the core mirror. A folder holds the
// archives and SOURCES.tsv (one row per core: archive, commit, make folder and arguments,
// the library it leaves); each archive is unpacked into the build folder, built with
// `make` under one shared job count, and its library and a gzip copy of its source kept
// in a cache keyed by the archive's digest, so another build tree or a second run
// reuses them.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/io_error.hpp"

namespace velmoria::tools {

namespace fs = std::filesystem;

struct CoreSource {
    std::string core;
    fs::path archive;
    std::string upstream;
    std::string commit;
    std::string commit_date;
    std::string licence;
    fs::path build_folder;  // relative to the archive's top folder
    std::vector<std::string> make_args;
    fs::path library;  // relative to the archive's top folder
};

// The rows of `dir`/SOURCES.tsv, checked: names and paths that could leave their folder
// are refused.
IoResult<std::vector<CoreSource>> read_core_sources(const fs::path& dir);

struct SourceBuildOptions {
    fs::path work_dir;   // archives are unpacked and built here
    fs::path cache_dir;  // finished builds, shared by build trees
    unsigned jobs = 0;   // 0: the processors this process may run on
};

struct SourceBuild {
    fs::path library;         // the built library, in the cache
    fs::path source_tar_gz;   // the source archive as .tar.gz, in the cache
    double seconds = 0;       // time spent on this core in this run
    bool cached = false;
};

// Builds every row (in parallel), or takes it from the cache. A failed build names its log.
IoResult<std::map<std::string, SourceBuild>> build_core_sources(const std::vector<CoreSource>& sources,
                                                               const SourceBuildOptions& options);

}  // namespace velmoria::tools
