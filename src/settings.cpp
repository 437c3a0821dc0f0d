/*
 * Keeps the settings record as JSON: one path turns an AppSettings into text and writes it whole,
 * the other reads the file, parses it and fills a record that starts from the defaults.
 * change_settings joins the two as load, modify, save. The zoom is clamped on both paths, so
 * neither a caller nor an edited file can carry it out of range.
 */
#include "settings.hpp"

#include <cmath>

#include "common/json_writer.hpp"
#include "common/strict_json.hpp"
#include "paths.hpp"

namespace velmoria {

float clamp_collection_zoom(float zoom) {
    // A non-finite zoom would be written as something no reader accepts.
    if (!std::isfinite(zoom)) return DEFAULT_COLLECTION_ZOOM;
    // NaN compares false with both bounds, so it has to be caught before this point. A zoom of 0.2
    // gives 0.5 and 2.0 gives 1.35, while infinity has already become the default 0.67.
    if (zoom < MIN_COLLECTION_ZOOM) return MIN_COLLECTION_ZOOM;
    if (zoom > MAX_COLLECTION_ZOOM) return MAX_COLLECTION_ZOOM;
    return zoom;
}

std::string format_zoom(float zoom) { return json::write_text(json::Document(zoom)); }

std::string settings_json_text(const AppSettings& s) {
    json::Document doc;
    doc["legal_acknowledged"] = s.legal_acknowledged;
    doc["cover_art_opt_in"] = s.cover_art_opt_in;
    doc["automatic_updates"] = s.automatic_updates;
    doc["collection_zoom"] = clamp_collection_zoom(s.collection_zoom);
    doc["favorites_only"] = s.favorites_only;
    // With no filter the key is left out, and read_settings then leaves system_filter empty.
    if (s.system_filter) doc["system_filter"] = rom_manager::system_variant_name(*s.system_filter);
    doc["menu_entry_declined"] = s.menu_entry_declined;
    return json::write_text(doc);
}

namespace {

json::JResult<AppSettings> read_settings(const json::Value& v) {
    auto s = json::Struct::open(v, "struct AppSettings",
                                {"legal_acknowledged", "cover_art_opt_in", "automatic_updates", "collection_zoom",
                                 "favorites_only", "system_filter", "menu_entry_declined"},
                                0);
    if (!s) return make_err(s.error());
    AppSettings out;
    // A new bool setting needs a pair here and a line in settings_json_text; with only one of them
    // its value does not survive a restart.
    for (auto [key, field] : {std::pair{"legal_acknowledged", &out.legal_acknowledged},
                              std::pair{"cover_art_opt_in", &out.cover_art_opt_in},
                              std::pair{"automatic_updates", &out.automatic_updates},
                              std::pair{"favorites_only", &out.favorites_only},
                              std::pair{"menu_entry_declined", &out.menu_entry_declined}}) {
        TRY(s->read_default(key, *field));
    }
    TRY(s->read_default("collection_zoom", out.collection_zoom));
    auto filter = s->find("system_filter");
    if (!filter) return make_err(filter.error());
    if (*filter) {
        auto system = rom_manager::optional_system_from_json(**filter);
        if (!system) return make_err(system.error());
        out.system_filter = *system;
    }
    out.collection_zoom = clamp_collection_zoom(out.collection_zoom);
    return out;
}

}  // namespace

IoResult<AppSettings> parse_settings(std::string_view bytes) {
    auto doc = json::parse(bytes);
    if (!doc) return make_err(json::to_io_error(doc.error()));
    auto s = read_settings(*doc);
    if (!s) return make_err(json::to_io_error(s.error()));
    return *s;
}

IoResult<AppSettings> load_settings(const std::filesystem::path& path) {
    auto bytes = json::read_file_bytes(path);
    if (!bytes) {
        // Only an absent file means defaults. If an unreadable one did too, change_settings would
        // save defaults over the user's settings.
        if (bytes.error().kind == IoErrorKind::NotFound) return AppSettings{};
        return make_err(bytes.error());
    }
    return parse_settings(*bytes);
}

IoStatus save_settings(const std::filesystem::path& path, const AppSettings& settings) {
    return write_atomic(path, settings_json_text(settings));
}

IoStatus change_settings(const std::filesystem::path& path, const std::function<void(AppSettings&)>& change) {
    // Starting from the file, not from a record the caller kept, preserves keys saved by others
    // since.
    auto loaded = load_settings(path);
    if (!loaded) return make_err(loaded.error());
    AppSettings settings = std::move(loaded.value());
    change(settings);
    return save_settings(path, settings);
}

}  // namespace velmoria
