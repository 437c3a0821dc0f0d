#pragma once
// The application-menu entry of a run from an AppImage: a freedesktop desktop entry in
// the user's applications folder and the icon it names.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "common/result.hpp"

namespace velmoria {

namespace fs = std::filesystem;

struct MenuEntryPaths {
    fs::path entry_file;  // ".../applications/velmoria.desktop"
    fs::path icon_file;   // ".../icons/hicolor/256x256/apps/velmoria.png"
    fs::path app_image;   // the AppImage the entry starts
    bool operator==(const MenuEntryPaths&) const = default;
};

inline constexpr std::string_view MENU_ENTRY_MARKER = "X-Velmoria-AppImage=true";

// Present only for a run from an AppImage: its runtime names the image in $APPIMAGE
// (absolute). The entry and icon go below the data home ($XDG_DATA_HOME, else
// ~/.local/share), so none without one.
std::optional<MenuEntryPaths> menu_entry_paths_for_run(const std::optional<fs::path>& data_home);

// The Exec value: the path double-quoted with ", $, \ and ` escaped, then every
// backslash and every '%' doubled (the entry file's own escaping rules).
std::string desktop_exec_value(std::string_view app_image);
// The TryExec value: the path with every backslash doubled.
std::string desktop_try_exec_value(std::string_view app_image);
// The whole entry file for an AppImage path (already checked).
std::string desktop_entry_text(std::string_view app_image);

// Replaces one file with the bytes as a whole; the caller's own atomic write.
using MenuFileWriter = std::function<IoStatus(const fs::path&, std::string_view)>;

// Writes the icon, then the entry; the failure's text otherwise. A failed icon write
// leaves the entry alone.
Result<Unit, std::string> write_menu_entry(const MenuEntryPaths& paths, std::string_view icon_png,
                                           const MenuFileWriter& write);

// What add_menu_entry asks the caller to show.
struct MenuEntryNotice {
    bool success = false;  // Success notice, else Error notice
    std::string text;
    bool operator==(const MenuEntryNotice&) const = default;
};

// Without paths nothing happens (no notice). Otherwise writes the entry and gives the
// notice to show.
std::optional<MenuEntryNotice> add_menu_entry(const std::optional<MenuEntryPaths>& paths, std::string_view icon_png,
                                              const MenuFileWriter& write);

}  // namespace velmoria
