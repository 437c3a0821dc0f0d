#include "cores/choice.hpp"

#include <string>
#include <system_error>

namespace velmoria::cores {

namespace {

bool is_regular_file_quiet(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::array<fs::path, 3> core_library_candidates(const fs::path& cores_dir, std::string_view core) {
    const std::string name(core);
    const std::string ext(LIBRARY_EXTENSION);
    return {cores_dir / (name + "." + ext), cores_dir / (name + "_libretro." + ext),
            cores_dir / ("lib" + name + "." + ext)};
}

bool is_core_installed(std::string_view core, const fs::path& cores_dir) {
    for (const auto& candidate : core_library_candidates(cores_dir, core))
        if (is_regular_file_quiet(candidate)) return true;
    return false;
}

}  // namespace velmoria::cores
