#pragma once
// Small, bounded reads of game files and the name rules shared by the sheet readers,
// identification and the BIOS folder. Linux names are case-sensitive, but sheets and
// BIOS folders are often made on systems whose names are not: lookups try the exact
// name first, then one equal to it ignoring ASCII case.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.hpp"

namespace velmoria::rom_manager {

namespace fs = std::filesystem;

// Reads from `offset` until `limit` bytes are held or the file ends.
IoResult<std::string> read_file_prefix(const fs::path& path, size_t limit, uint64_t offset = 0);

bool is_valid_utf8(std::string_view text);

// The text after the last "." of the file name; none for "..", a leading-dot-only name,
// or a name without a dot. A trailing dot gives an empty extension.
std::optional<std::string> file_extension_bytes(const fs::path& path);
// The extension lower-cased (ASCII) when it is valid UTF-8.
std::optional<std::string> lower_extension(const fs::path& path);

// Following links: a file that is not a folder (a path that cannot be examined is not one).
bool is_regular_file_path(const fs::path& path);

// `folder`/`name` when something exists there, else the first entry (in name order)
// whose name equals `name` ignoring ASCII case, else none.
std::optional<fs::path> find_name_ignoring_case(const fs::path& folder, std::string_view name);
// `path` when it exists, else its sibling whose name equals its file name ignoring case.
std::optional<fs::path> find_path_ignoring_case(const fs::path& path);

// The regular file named like `path` with its extension replaced (exact name first,
// then ignoring ASCII case), or none.
std::optional<fs::path> find_sibling_file(const fs::path& path, std::string_view extension);

// Joins a name written in a sheet ("/" and "\" both separate parts) to `folder`,
// resolving every part through find_name_ignoring_case. A part that matches nothing
// is joined as written, so the result then names nothing.
fs::path resolve_relative_name(const fs::path& folder, std::string_view name);

// Whether `path` lies at or below `root`, component by component.
bool path_is_within(const fs::path& path, const fs::path& root);

}  // namespace velmoria::rom_manager
