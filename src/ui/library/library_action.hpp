#pragma once
// What the library screen asks for. Its widgets never change the collection or the
// settings: they append these, in drawing order, and the application applies them
// after the screen is drawn.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmoria::ui {

enum class LibraryActionKind : uint8_t {
    Launch = 0,
    Focus = 1,
    FocusIndex = 2,
    ToggleFavorite = 3,
    ReloadArtwork = 4,
    Delete = 5,
    Edit = 6,
    OpenBiosFolder = 7,
    InstallSupport = 8,
    OpenCoresFolder = 9,
    AddGames = 10,
    OpenImportFolder = 11,
    ToggleFavoritesOnly = 12,
    SetSystemFilter = 13,
    Refresh = 14,
};
std::string_view library_action_kind_name(LibraryActionKind kind);

// The byte of SetSystemFilter that means every system.
inline constexpr uint8_t ALL_SYSTEMS = 255;

struct LibraryAction {
    LibraryActionKind kind = LibraryActionKind::Refresh;
    std::string game_id;      // Launch, Focus, ToggleFavorite, ReloadArtwork, Delete, Edit, InstallSupport
    uint64_t grid_index = 0;  // FocusIndex
    uint8_t system = ALL_SYSTEMS;  // SetSystemFilter

    static LibraryAction with_game(LibraryActionKind kind, std::string id) { return {kind, std::move(id), 0, ALL_SYSTEMS}; }
    static LibraryAction launch(std::string id) { return with_game(LibraryActionKind::Launch, std::move(id)); }
    static LibraryAction focus(std::string id) { return with_game(LibraryActionKind::Focus, std::move(id)); }
    static LibraryAction focus_index(uint64_t index) { return {LibraryActionKind::FocusIndex, {}, index, ALL_SYSTEMS}; }
    static LibraryAction reload_artwork(std::string id) {
        return with_game(LibraryActionKind::ReloadArtwork, std::move(id));
    }
    static LibraryAction remove(std::string id) { return with_game(LibraryActionKind::Delete, std::move(id)); }
    static LibraryAction edit(std::string id) { return with_game(LibraryActionKind::Edit, std::move(id)); }
    static LibraryAction set_system_filter(uint8_t system) {
        return {LibraryActionKind::SetSystemFilter, {}, 0, system};
    }
    static LibraryAction plain(LibraryActionKind kind) { return {kind, {}, 0, ALL_SYSTEMS}; }

    friend bool operator==(const LibraryAction&, const LibraryAction&) = default;
};

// "Focus(abc)", "FocusIndex(3)", "Refresh": for logs and test failures.
std::string describe(const LibraryAction& action);
inline std::ostream& operator<<(std::ostream& out, const LibraryAction& action) { return out << describe(action); }

}  // namespace velmoria::ui
