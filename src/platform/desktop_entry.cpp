/*
 * Builds the text of an application-menu entry for an AppImage run and stores it with its icon.
 * menu_entry_paths_for_run decides whether there is anything to do, and add_menu_entry passes its
 * paths to write_menu_entry and turns the outcome into a notice. The writing itself goes through a
 * function the caller supplies, and no state is kept between calls.
 */
#include "platform/desktop_entry.hpp"

#include <cstdlib>

#include "common/text.hpp"

namespace velmoria {

std::optional<MenuEntryPaths> menu_entry_paths_for_run(const std::optional<fs::path>& data_home) {
    const char* image = std::getenv("APPIMAGE");
    if (image == nullptr || *image == '\0') return std::nullopt;
    const fs::path app_image(image);
    // The entry is started from an unrelated working folder later, so a relative image path would
    // not lead back to the image.
    if (!app_image.is_absolute()) return std::nullopt;
    if (!data_home) return std::nullopt;
    return MenuEntryPaths{*data_home / "applications" / "velmoria.desktop",
                          *data_home / "icons" / "hicolor" / "256x256" / "apps" / "velmoria.png", app_image};
}

namespace {

std::string doubled(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        out += ch;
        if (ch == c) out += c;
    }
    return out;
}

}  // namespace

std::string desktop_exec_value(std::string_view app_image) {
    // Quoting of the Exec key first, then the general string escape, then field codes.
    std::string quoted = "\"";
    // The path /a$b% becomes "/a\$b%" here, then "/a\\$b%" once backslashes are doubled, then
    // "/a\\$b%%". A single backslash in the path ends up as four. Doubling before quoting would
    // leave the quoting backslashes unescaped.
    for (char c : app_image) {
        if (c == '"' || c == '$' || c == '\\' || c == '`') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return doubled(doubled(quoted, '\\'), '%');
}

std::string desktop_try_exec_value(std::string_view app_image) { return doubled(app_image, '\\'); }

std::string desktop_entry_text(std::string_view app_image) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Velmoria Beta\n";
    text += "Comment=A home for your games\n";
    text += "Exec=" + desktop_exec_value(app_image) + "\n";
    text += "TryExec=" + desktop_try_exec_value(app_image) + "\n";
    text += "Icon=velmoria\n";
    text += "Terminal=false\n";
    text += "Categories=Game;Emulator;\n";
    text += std::string(MENU_ENTRY_MARKER) + "\n";
    return text;
}

Result<Unit, std::string> write_menu_entry(const MenuEntryPaths& paths, std::string_view icon_png,
                                           const MenuFileWriter& write) {
    if (auto icon = write(paths.icon_file, icon_png); !icon) return make_err(icon.error().text());
    const std::string& image = paths.app_image.native();
    // A lossy conversion that changes nothing proves valid UTF-8. This and the line-break check
    // run after the icon is written, so a refused path leaves the icon in place without an entry.
    if (to_utf8_lossy(image) != image) return make_err(std::string("the AppImage's path is not valid UTF-8"));
    // A line break would end the Exec line early and turn the rest of the path into a line of its
    // own.
    if (image.find_first_of("\n\r") != std::string::npos)
        return make_err(std::string("the AppImage's path contains a line break"));
    if (auto entry = write(paths.entry_file, desktop_entry_text(image)); !entry)
        return make_err(entry.error().text());
    return ok_unit();
}

std::optional<MenuEntryNotice> add_menu_entry(const std::optional<MenuEntryPaths>& paths, std::string_view icon_png,
                                              const MenuFileWriter& write) {
    if (!paths) return std::nullopt;
    auto written = write_menu_entry(*paths, icon_png, write);
    if (!written) return MenuEntryNotice{false, "Could not add Velmoria to the application menu: " + written.error()};
    return MenuEntryNotice{true, "Velmoria is in your application menu"};
}

}  // namespace velmoria
