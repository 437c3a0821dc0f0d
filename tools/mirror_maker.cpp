// Packs core libraries into the core mirror's layout and writes the catalog that
// describes exactly what it packed (true sizes and digests).
//
//   mirror_maker --rows assets/cores/catalog.in.json --mirror-dir DIR --catalog FILE
//                --mirror-base URL [--library-dir DIR]... [--library CORE=PATH]...
//
// A core is packed from "--library CORE=PATH" when given, else from "{core}.so" in the
// first library folder that holds it. A core without a library keeps its entry with no
// build for this target. The upstream revision of a packed library is not known here, so
// `commit` reads "unknown" and the source archive holds a provenance note instead of sources.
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

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::cores;

namespace {

// Reads the core rows from JSON, finds a library for each core, packs what it finds together with
// a source archive, and writes the resulting catalog to two places. The rows supply names,
// licences and systems, while builds and source archives are filled in from what the packing calls
// return. The catalog is written last because it records the results of all the packing, and a
// failure at an earlier step returns before that.
constexpr const char* UNKNOWN_COMMIT = "unknown";

// Gives nullopt when the file cannot be opened. An empty file gives an empty string instead, so
// callers can tell the two apart.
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
    // dpkg's lists hold absolute paths and may name a link or the file behind it, so both the path
    // as given and its resolved form are looked for. A relative path can match only through the
    // resolved form.
    const fs::path real = fs::canonical(library, ec);
    std::vector<std::string> wanted{library.string()};
    if (!ec) wanted.push_back(real.string());
    std::string package;
    // Because an error code is passed, a system without this folder gives an empty loop and so no
    // origin, not an exception.
    for (const auto& entry : fs::directory_iterator("/var/lib/dpkg/info", ec)) {
        if (entry.path().extension() != ".list") continue;
        auto text = read_text(entry.path());
        if (!text) continue;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            // Whole lines are compared, so a longer path that merely contains the library's path
            // does not match. The list's file name gives the package: libfoo:amd64.list leaves
            // libfoo:amd64.
            for (const auto& w : wanted)
                if (line == w) package = entry.path().stem().string();
        }
        if (!package.empty()) break;
    }
    if (package.empty()) return std::nullopt;
    // Some list names carry an architecture after a colon, while Package lines in the status file
    // do not, so libfoo:amd64 is cut to libfoo. Without a colon, find returns npos and substr
    // keeps the whole name.
    const std::string bare = package.substr(0, package.find(':'));
    auto status = read_text("/var/lib/dpkg/status");
    if (!status) return PackageOrigin{bare, "unknown"};
    std::istringstream lines(*status);
    bool in_package = false;
    for (std::string line; std::getline(lines, line);) {
        // Each Package line switches the flag on or off, so a Version line counts only inside the
        // wanted package's own entry. Both prefixes are nine characters long, hence substr(9):
        // "Version: 1.4-2" gives 1.4-2.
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

// A missing key and an explicit null both mean no value. A value that is not a string throws,
// which main reports as an error in the rows file.
std::optional<std::string> opt_text(const nlohmann::json& row, const char* key) {
    if (!row.contains(key) || row.at(key).is_null()) return std::nullopt;
    return row.at(key).get<std::string>();
}

int usage() {
    std::cerr << "usage: mirror_maker --rows FILE --mirror-dir DIR --catalog FILE --mirror-base URL "
                 "[--library-dir DIR]... [--library CORE=PATH]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path rows_path, mirror_dir, catalog_path;
    std::string mirror_base;
    std::vector<fs::path> library_dirs;
    std::map<std::string, fs::path> explicit_libraries;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "--rows") rows_path = value;
        else if (arg == "--mirror-dir") mirror_dir = value;
        else if (arg == "--catalog") catalog_path = value;
        else if (arg == "--mirror-base") mirror_base = value;
        else if (arg == "--library-dir") library_dirs.push_back(value);
        else if (arg == "--library") {
            // Only the first equals sign splits, so the path may hold more of them:
            // demo=/tmp/a=b.so gives core demo and path /tmp/a=b.so. Repeating a core replaces its
            // earlier path.
            auto eq = value.find('=');
            if (eq == std::string::npos) return usage();
            explicit_libraries[value.substr(0, eq)] = value.substr(eq + 1);
        } else return usage();
    }
    if (rows_path.empty() || mirror_dir.empty() || catalog_path.empty() || mirror_base.empty()) return usage();

    auto rows_text = read_text(rows_path);
    if (!rows_text) {
        std::cerr << "mirror_maker: cannot read " << rows_path << "\n";
        return 1;
    }
    CoreCatalog catalog;
    try {
        // Malformed text, a missing key or a wrong type throws from parse, at or get. The one
        // handler below turns these into exit status 1 before anything has been packed.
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

    for (auto& entry : catalog.cores) {
        const std::string member = entry.core + "." + std::string(LIBRARY_EXTENSION);
        std::optional<fs::path> library;
        // A path given for this core wins and is not tested here; the break below then skips the
        // folders. Otherwise the first folder holding a regular file of that name is used, so the
        // order of --library-dir matters.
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
        // This runs for cores without a library too, so their entries also get a source archive.
        auto source = write_source_archive(mirror_dir, entry.core, entry.commit, source_files);
        if (!source) {
            std::cerr << "mirror_maker: " << entry.core << ": " << source.error().message << "\n";
            return 1;
        }
        entry.source_archive = std::move(*source);
    }

    // The text is parsed again and compared with the catalog in memory before either target is
    // touched, so a value that would be lost or changed in JSON stops the run here.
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
