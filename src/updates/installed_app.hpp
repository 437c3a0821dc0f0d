#pragma once
// Where the running program was installed from: only an AppImage the user may replace
// can be updated in place.
#include <filesystem>
#include <optional>

namespace velmoria::updates {

namespace fs = std::filesystem;

// The AppImage this program runs from: $APPIMAGE when it is an absolute path to a regular
// file (not a link) named "*.AppImage" (ASCII case ignored) that carries the type-2 magic
// "AI" 0x02 at offset 8, in a folder the user may write; otherwise nothing.
std::optional<fs::path> installed_appimage();
// The folder of installed_appimage(); nothing for a dev build or a distribution package.
std::optional<fs::path> installed_package_dir();

}  // namespace velmoria::updates
