#pragma once
// Which core a game starts with, where a core's library may lie, and whether a game can start.
#include <array>
#include <filesystem>
#include <string_view>

namespace velmoria::cores {

namespace fs = std::filesystem;

// The dynamic-library extension of this platform, without the dot.
inline constexpr std::string_view LIBRARY_EXTENSION = "so";

// "{core}.so", "{core}_libretro.so", "lib{core}.so" in the cores folder, in that order.
std::array<fs::path, 3> core_library_candidates(const fs::path& cores_dir, std::string_view core);

// True when a candidate is a regular file (links followed; unreadable counts as absent).
bool is_core_installed(std::string_view core, const fs::path& cores_dir);

}  // namespace velmoria::cores
