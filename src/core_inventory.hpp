#pragma once
// The core inventory report: which system's default core library lies in a cores folder
// (with its SHA-256), which other core libraries lie there, and which look foreign.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/io_error.hpp"

namespace velmoria {

namespace fs = std::filesystem;

// The whole Markdown text of the report, or the error of a file that cannot be hashed.
// It writes nothing.
IoResult<std::string> build_core_inventory(const fs::path& cores_dir);

// Walks the SYSTEMS rows in order; yields the default core of each row whose library is
// not a regular file under any of its candidate names.
struct SystemMissingCores {
    fs::path cores_dir;
    size_t row = 0;
};
std::optional<std::string> next_system_missing_core(SystemMissingCores& state);
// Every name next_system_missing_core yields, in table order.
std::vector<std::string> system_missing_cores(const fs::path& cores_dir);

// One listing of the cores folder; an unlistable folder lists nothing.
struct CoreFolderListing {
    explicit CoreFolderListing(const fs::path& cores_dir);
    fs::directory_iterator it;
};
// The next regular file with the extension "so" (exact case) and "libretro" in its name.
std::optional<fs::path> next_host_core_file(CoreFolderListing& listing);
// The next regular file with "libretro" in its name and any other extension, or none.
std::optional<fs::path> next_foreign_core_file(CoreFolderListing& listing);

IoResult<std::string> inventory_file_sha256(const fs::path& path);

// "git rev-parse HEAD" in the current folder, or "unknown" on any failure.
std::string inventory_commit();

}  // namespace velmoria
