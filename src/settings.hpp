#pragma once
// The user's settings record and "settings.json". Callers load, change their own keys
// and save at once; a caller whose load fails does not write.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria {

inline constexpr std::string_view SETTINGS_FILE = "settings.json";
inline constexpr float DEFAULT_COLLECTION_ZOOM = 0.67f;
inline constexpr float MIN_COLLECTION_ZOOM = 0.5f;
inline constexpr float MAX_COLLECTION_ZOOM = 1.35f;

struct AppSettings {
    bool legal_acknowledged = false;
    bool cover_art_opt_in = false;
    bool automatic_updates = false;
    float collection_zoom = DEFAULT_COLLECTION_ZOOM;  // 0.5 to 1.35
    bool favorites_only = false;
    std::optional<rom_manager::System> system_filter;
    bool menu_entry_declined = false;
    bool operator==(const AppSettings&) const = default;
};

// Into 0.5..1.35; a value that is not finite becomes the default.
float clamp_collection_zoom(float zoom);
// The shortest text that reads back as the same float, always with a fractional digit.
std::string format_zoom(float zoom);

std::string settings_json_text(const AppSettings& settings);
// Errors of the JSON are kind InvalidData with the reader's message.
IoResult<AppSettings> parse_settings(std::string_view bytes);

// A missing file gives the defaults; any other read error is returned as it is.
IoResult<AppSettings> load_settings(const std::filesystem::path& path);
IoStatus save_settings(const std::filesystem::path& path, const AppSettings& settings);
// Loads the file afresh, lets `change` set its keys and saves the whole record; nothing
// is written when the load fails.
IoStatus change_settings(const std::filesystem::path& path, const std::function<void(AppSettings&)>& change);

}  // namespace velmoria
