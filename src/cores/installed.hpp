#pragma once
// Which core libraries lie in the cores folder, and whether each is a catalog build.
#include <filesystem>
#include <string>

#include "common/io_error.hpp"

namespace velmoria::cores {

namespace fs = std::filesystem;

// SHA-256 of a file's contents as 64 lower-case hexadecimal digits, read in 64 KiB
// blocks; the error of opening or reading the file otherwise.
IoResult<std::string> file_sha256_hex(const fs::path& path);

}  // namespace velmoria::cores
