#pragma once
// Which core libraries lie in the cores folder, and whether each is a catalog build.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/io_error.hpp"
#include "cores/catalog.hpp"

namespace velmoria::cores {

namespace fs = std::filesystem;

// SHA-256 of a file's contents as 64 lower-case hexadecimal digits, read in 64 KiB
// blocks; the error of opening or reading the file otherwise.
IoResult<std::string> file_sha256_hex(const fs::path& path);

// One library file of the cores folder.
struct InstalledCore {
    std::string name;  // the file stem
    bool user_supplied = true;
    bool operator==(const InstalledCore&) const = default;
};

// Takes listing entries until one is a regular file named "*libretro*.so" (exact case,
// not hidden); a catalog core's file is hashed (once per size and time, through the
// process-wide digest cache) and compared with the library digests of its builds.
std::optional<InstalledCore> next_installed_core(fs::directory_iterator& listing,
                                                 const CoreCatalog& catalog = CORE_CATALOG);

// Every installed core of the folder, sorted by name byte by byte (stable); an
// unlistable folder gives an empty list.
std::vector<InstalledCore> list_installed_cores(const fs::path& cores_dir, const CoreCatalog& catalog = CORE_CATALOG);

}  // namespace velmoria::cores
