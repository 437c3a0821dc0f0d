#pragma once
// Cores built from their source archives for the tests that play them. A build that
// has the archives names the folder of the built libraries; without it these tests skip.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::test_support {

// The folder named by VELMORIA_SOURCE_CORES_DIR in the environment, else the one the
// build names; none when neither is set.
std::optional<std::filesystem::path> source_cores_dir();

// "<folder>/<core_name>.so" when that library is there, e.g. "fceumm_libretro".
std::optional<std::filesystem::path> source_core_library(std::string_view core_name);

// Why a test of that core is skipped, for GTEST_SKIP.
std::string source_core_missing(std::string_view core_name);

}  // namespace velmoria::test_support
