/*
 * Finds prebuilt core libraries by name in one folder, looked up anew on each call, so a changed
 * environment variable takes effect at once.
 */
#include "support/source_cores.hpp"

#include <cstdlib>
#include <system_error>

namespace velmoria::test_support {

std::optional<std::filesystem::path> source_cores_dir() {
    // A variable that is set but empty counts as not set and falls through to the build's folder.
    if (const char* env = std::getenv("VELMORIA_SOURCE_CORES_DIR"); env != nullptr && *env != '\0')
        return std::filesystem::path(env);
#ifdef VELMORIA_SOURCE_CORES_DIR
    if (std::string_view(VELMORIA_SOURCE_CORES_DIR) != "") return std::filesystem::path(VELMORIA_SOURCE_CORES_DIR);
#endif
    return std::nullopt;
}

std::optional<std::filesystem::path> source_core_library(std::string_view core_name) {
    const auto dir = source_cores_dir();
    if (!dir) return std::nullopt;
    std::filesystem::path library = *dir / (std::string(core_name) + ".so");
    // With an error code, a missing or unreadable path gives no library instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(library, ec)) return std::nullopt;
    return library;
}

// Only words the message and does not check for the library, so call it after
// source_core_library() has returned none.
std::string source_core_missing(std::string_view core_name) {
    const auto dir = source_cores_dir();
    return std::string(core_name) + " was not built from its sources: no " + std::string(core_name) + ".so in " +
           (dir ? dir->string() : std::string("VELMORIA_SOURCE_CORES_DIR (not set)"));
}

}  // namespace velmoria::test_support
