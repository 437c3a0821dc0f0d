// Packs core libraries into the core mirror's layout and writes the catalog that
// describes exactly what it packed (true sizes and digests).
//
//   mirror_maker --rows assets/cores/catalog.in.json --mirror-dir DIR --catalog FILE
//                --mirror-base URL [--library-dir DIR]... [--library CORE=PATH]...
//                [--core-sources DIR --core-build-dir DIR --core-cache DIR [--jobs N]
//                 [--source-cores-dir DIR]]
//
// A core is packed from "--library CORE=PATH" when given, else from the build of its
// source archive when the sources folder has one (see source_builds.hpp), else from
// "{core}.so" in the first library folder that holds it. A core without a library keeps
// its entry with no build for this target. A core built from source carries its commit
// and its source archive; for a library found on the machine the upstream revision is not
// known here, so `commit` reads "unknown" and the source archive holds a provenance note.
// "--source-cores-dir" receives a copy of each library built from source, named "{core}.so".
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cores/catalog.hpp"
#include "cores/choice.hpp"
#include "cores/mirror.hpp"
#include "common/text.hpp"
#include "paths.hpp"
#include "source_builds.hpp"

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::cores;

namespace {

constexpr const char* UNKNOWN_COMMIT = "unknown";

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct PackageOrigin {
    std::string package;
    std::string version;
};

// The Debian package that installed the file, from dpkg's own lists.
std::optional<PackageOrigin> debian_origin(const fs::path& library) {
    std::error_code ec;
    const fs::path real = fs::canonical(library, ec);
    std::vector<std::string> wanted{library.string()};
    if (!ec) wanted.push_back(real.string());
    std::string package;
    for (const auto& entry : fs::directory_iterator("/var/lib/dpkg/info", ec)) {
        if (entry.path().extension() != ".list") continue;
        auto text = read_text(entry.path());
        if (!text) continue;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            for (const auto& w : wanted)
                if (line == w) package = entry.path().stem().string();
        }
        if (!package.empty()) break;
    }
    if (package.empty()) return std::nullopt;
    const std::string bare = package.substr(0, package.find(':'));
    auto status = read_text("/var/lib/dpkg/status");
    if (!status) return PackageOrigin{bare, "unknown"};
    std::istringstream lines(*status);
    bool in_package = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Package: ", 0) == 0) in_package = line.substr(9) == bare;
        else if (in_package && line.rfind("Version: ", 0) == 0) return PackageOrigin{bare, line.substr(9)};
    }
    return PackageOrigin{bare, "unknown"};
}

std::vector<SystemEntry> read_systems(const nlohmann::json& rows) {
    std::vector<SystemEntry> out;
    for (const auto& s : rows)
        out.push_back({s.at("id").get<std::string>(), s.at("name").get<std::string>(),
                       s.at("extensions").get<std::vector<std::string>>()});
    return out;
}

std::optional<std::string> opt_text(const nlohmann::json& row, const char* key) {
    if (!row.contains(key) || row.at(key).is_null()) return std::nullopt;
    return row.at(key).get<std::string>();
}

int usage() {
    std::cerr << "usage: mirror_maker --rows FILE --mirror-dir DIR --catalog FILE --mirror-base URL "
                 "[--library-dir DIR]... [--library CORE=PATH]... [--core-sources DIR --core-build-dir DIR "
                 "--core-cache DIR [--jobs N] [--source-cores-dir DIR]]\n";
    return 2;
}

// The folder tests take the source-built libraries from holds exactly this run's builds.
bool refresh_source_cores(const fs::path& dir, const std::map<std::string, tools::SourceBuild>& built) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    for (const auto& [core, build] : built) {
        if (!ec) fs::copy_file(build.library, dir / (core + "." + std::string(LIBRARY_EXTENSION)), ec);
    }
    if (ec) std::cerr << "mirror_maker: " << dir << ": " << ec.message() << "\n";
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path rows_path, mirror_dir, catalog_path;
    std::string mirror_base;
    std::vector<fs::path> library_dirs;
    std::map<std::string, fs::path> explicit_libraries;
    fs::path sources_dir, source_cores_dir;
    tools::SourceBuildOptions build_options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--rows") rows_path = value;
        else if (arg == "--mirror-dir") mirror_dir = value;
        else if (arg == "--catalog") catalog_path = value;
        else if (arg == "--mirror-base") mirror_base = value;
        else if (arg == "--library-dir") library_dirs.push_back(value);
        else if (arg == "--core-sources") sources_dir = value;
        else if (arg == "--core-build-dir") build_options.work_dir = value;
        else if (arg == "--core-cache") build_options.cache_dir = value;
        else if (arg == "--source-cores-dir") source_cores_dir = value;
        else if (arg == "--jobs") {
            try {
                build_options.jobs = static_cast<unsigned>(std::stoul(value));
            } catch (const std::exception&) {
                return usage();
            }
        }
        else if (arg == "--library") {
            auto eq = value.find('=');
            if (eq == std::string::npos) return usage();
            explicit_libraries[value.substr(0, eq)] = value.substr(eq + 1);
        } else return usage();
    }
    if (rows_path.empty() || mirror_dir.empty() || catalog_path.empty() || mirror_base.empty()) return usage();
    if (!sources_dir.empty() && (build_options.work_dir.empty() || build_options.cache_dir.empty())) return usage();

    auto rows_text = read_text(rows_path);
    if (!rows_text) {
        std::cerr << "mirror_maker: cannot read " << rows_path << "\n";
        return 1;
    }
    CoreCatalog catalog;
    try {
        const auto rows = nlohmann::json::parse(*rows_text);
        catalog.schema = rows.at("schema").get<uint32_t>();
        catalog.license_checked = rows.at("license_checked").get<std::string>();
        catalog.mirror = mirror_base;
        for (const auto& row : rows.at("cores")) {
            CoreEntry entry;
            entry.core = row.at("core").get<std::string>();
            entry.name = row.at("name").get<std::string>();
            entry.systems = read_systems(row.at("systems"));
            entry.bios = opt_text(row, "bios");
            entry.firmware_free_for = opt_text(row, "firmware_free_for");
            entry.license = row.at("license").get<std::string>();
            entry.source = row.at("source").get<std::string>();
            entry.license_url = row.at("license_url").get<std::string>();
            entry.commit = UNKNOWN_COMMIT;
            catalog.cores.push_back(std::move(entry));
        }
        for (const auto& row : rows.at("not_offered"))
            catalog.not_offered.push_back({row.at("core").get<std::string>(), row.at("license").get<std::string>(),
                                           row.at("license_url").get<std::string>(),
                                           row.at("reason").get<std::string>()});
    } catch (const std::exception& e) {
        std::cerr << "mirror_maker: " << rows_path << ": " << e.what() << "\n";
        return 1;
    }

    std::map<std::string, tools::CoreSource> sources;
    std::map<std::string, tools::SourceBuild> built;
    if (!sources_dir.empty()) {
        auto rows = tools::read_core_sources(sources_dir);
        if (!rows) {
            std::cerr << "mirror_maker: " << rows.error().message << "\n";
            return 1;
        }
        for (const auto& row : *rows) {
            if (!find_catalog_core(row.core, catalog)) {
                std::cerr << "mirror_maker: " << row.core << " is no core of " << rows_path << "\n";
                return 1;
            }
            sources[row.core] = row;
        }
        const auto start = std::chrono::steady_clock::now();
        auto builds = tools::build_core_sources(*rows, build_options);
        if (!builds) {
            std::cerr << "mirror_maker: " << builds.error().message << "\n";
            return 1;
        }
        built = std::move(*builds);
        std::printf("core sources: %zu cores ready in %.1f s\n", built.size(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!source_cores_dir.empty() && !refresh_source_cores(source_cores_dir, built)) return 1;
    }

    for (auto& entry : catalog.cores) {
        if (auto it = built.find(entry.core); it != built.end() && !explicit_libraries.count(entry.core)) {
            const tools::CoreSource& row = sources.at(entry.core);
            entry.commit = row.commit;
            const std::string version = row.commit_date + "-" + row.commit.substr(0, 12);
            std::string args;
            for (const auto& a : row.make_args) args += " " + a;
            const std::string notes = "core: " + entry.core + "\nlibrary: " + entry.core + "." +
                                      std::string(LIBRARY_EXTENSION) + "\nsource: " + row.upstream + " at " +
                                      row.commit + " (" + row.commit_date + ")\nlicence: " + row.licence +
                                      "\nbuilt with: make" + args + " in " + row.build_folder.string() + "\n";
            auto build = pack_core_build(mirror_dir, entry.core, it->second.library, version, notes);
            auto source = build ? publish_source_archive(mirror_dir, entry.core, entry.commit, it->second.source_tar_gz)
                                : IoResult<MirrorFile>(make_err(build.error()));
            if (!source) {
                std::cerr << "mirror_maker: " << entry.core << ": " << source.error().message << "\n";
                return 1;
            }
            std::cout << "packed " << entry.core << " -> " << build->file << " (built from source)\n";
            entry.builds.push_back(std::move(*build));
            entry.source_archive = std::move(*source);
            continue;
        }
        const std::string member = entry.core + "." + std::string(LIBRARY_EXTENSION);
        std::optional<fs::path> library;
        if (auto it = explicit_libraries.find(entry.core); it != explicit_libraries.end()) library = it->second;
        for (const auto& dir : library_dirs) {
            std::error_code ec;
            if (library) break;
            if (fs::is_regular_file(dir / member, ec)) library = dir / member;
        }

        std::string provenance = "Core: " + entry.core + "\nUpstream source: " + entry.source +
                                 "\nUpstream revision: not recorded by this mirror.\n";
        std::vector<std::pair<std::string, std::string>> source_files;
        if (library) {
            auto origin = debian_origin(*library);
            const std::string version = origin ? origin->version : "unknown";
            std::string notes = "core: " + entry.core + "\nlibrary: " + member + "\npacked from: " +
                                path_text(*library) + "\n";
            if (origin) {
                notes += "debian package: " + origin->package + " " + origin->version + "\n";
                provenance += "Library packed from the Debian package " + origin->package + " " + origin->version +
                              "; its sources are that package's source package in the Debian archive.\n";
                if (auto copyright = read_text("/usr/share/doc/" + origin->package + "/copyright"))
                    source_files.push_back({"copyright", *copyright});
            } else {
                provenance += "Library packed from " + path_text(*library) + "; its origin is not recorded.\n";
            }
            auto build = pack_core_build(mirror_dir, entry.core, *library, version, notes);
            if (!build) {
                std::cerr << "mirror_maker: " << entry.core << ": " << build.error().message << "\n";
                return 1;
            }
            std::cout << "packed " << entry.core << " -> " << build->file << "\n";
            entry.builds.push_back(std::move(*build));
        } else {
            provenance += "No build of this core is on this mirror.\n";
        }
        source_files.insert(source_files.begin(), {"PROVENANCE.txt", provenance});
        auto source = write_source_archive(mirror_dir, entry.core, entry.commit, source_files);
        if (!source) {
            std::cerr << "mirror_maker: " << entry.core << ": " << source.error().message << "\n";
            return 1;
        }
        entry.source_archive = std::move(*source);
    }

    const std::string text = core_catalog_json(catalog);
    auto check = parse_core_catalog_text(text);
    if (!check || !(*check == catalog)) {
        std::cerr << "mirror_maker: the written catalog does not read back\n";
        return 1;
    }
    for (const auto& target : {catalog_path, mirror_dir / "catalog.json"}) {
        if (auto s = write_atomic(target, text); !s) {
            std::cerr << "mirror_maker: " << target << ": " << s.error().message << "\n";
            return 1;
        }
    }
    return 0;
}
