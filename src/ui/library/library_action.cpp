/*
 * Writes a library action as its kind's name plus, in brackets, the one payload field that kind
 * uses, so actions that differ only in an unused field read the same.
 */
#include "ui/library/library_action.hpp"

namespace velmoria::ui {

std::string_view library_action_kind_name(LibraryActionKind kind) {
    switch (kind) {
        case LibraryActionKind::Launch: return "Launch";
        case LibraryActionKind::Focus: return "Focus";
        case LibraryActionKind::FocusIndex: return "FocusIndex";
        case LibraryActionKind::ToggleFavorite: return "ToggleFavorite";
        case LibraryActionKind::ReloadArtwork: return "ReloadArtwork";
        case LibraryActionKind::Delete: return "Delete";
        case LibraryActionKind::Edit: return "Edit";
        case LibraryActionKind::OpenBiosFolder: return "OpenBiosFolder";
        case LibraryActionKind::InstallSupport: return "InstallSupport";
        case LibraryActionKind::OpenCoresFolder: return "OpenCoresFolder";
        case LibraryActionKind::AddGames: return "AddGames";
        case LibraryActionKind::OpenImportFolder: return "OpenImportFolder";
        case LibraryActionKind::ToggleFavoritesOnly: return "ToggleFavoritesOnly";
        case LibraryActionKind::SetSystemFilter: return "SetSystemFilter";
        case LibraryActionKind::Refresh: return "Refresh";
    }
    // Reached only by a value that is none of the enumerators, such as a byte cast to the kind.
    return "?";
}

std::string describe(const LibraryAction& action) {
    std::string out(library_action_kind_name(action.kind));
    switch (action.kind) {
        case LibraryActionKind::FocusIndex: return out + "(" + std::to_string(action.grid_index) + ")";
        // to_string promotes the byte to an integer, so the filter for every system reads
        // SetSystemFilter(255).
        case LibraryActionKind::SetSystemFilter: return out + "(" + std::to_string(action.system) + ")";
        case LibraryActionKind::OpenBiosFolder:
        case LibraryActionKind::OpenCoresFolder:
        case LibraryActionKind::AddGames:
        case LibraryActionKind::OpenImportFolder:
        case LibraryActionKind::ToggleFavoritesOnly:
        case LibraryActionKind::Refresh: return out;
        // The kinds that carry a game id; an empty id still gets its brackets, as in Edit(). A new
        // kind without a payload has to join the list above or it prints the same way.
        default: return out + "(" + action.game_id + ")";
    }
}

}  // namespace velmoria::ui
