#pragma once
// The launch error dialog (why a game did not start, with one fitting action) and the
// library write error dialog (the collection's changes exist in memory only). Both only
// draw and report; the application applies what they return.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/library/library_action.hpp"

namespace velmoria::ui {

inline constexpr float LAUNCH_ERROR_WIDTH = 440;
inline constexpr float LIBRARY_WRITE_ERROR_WIDTH = 440;
inline constexpr const char* LAUNCH_ERROR_MODAL = "launch_error";
inline constexpr const char* LIBRARY_WRITE_ERROR_MODAL = "library_write_error";
// The Success notice after a retried write went through.
inline constexpr const char* COLLECTION_SAVED = "Collection saved";

struct LaunchErrorButton {
    std::string label;  // "Open BIOS Folder", "Install Support", "Open Cores Folder"
    LibraryAction action;
};

struct LaunchErrorView {
    std::string title;
    std::string message;
    std::string detail;
    std::optional<LaunchErrorButton> button;
};

// The launch error dialog's answer for one frame. An action leaves the dialog open.
struct LaunchErrorResult {
    std::optional<LibraryAction> action;
    bool close = false;  // "Back" or a close request of the modal
};

void launch_error_body(const LaunchErrorView& dialog, std::optional<LibraryAction>& action, bool& close);
void launch_error_buttons(const LaunchErrorView& dialog, std::optional<LibraryAction>& action, bool& close);
void launch_error_details(const LaunchErrorView& dialog);
// The modal "launch_error", 440 wide.
LaunchErrorResult launch_error_frame(const LaunchErrorView& dialog);

struct LibraryWriteErrorView {
    std::string error;  // "Could not save library: {}"
    // No import runs or waits and no game is running.
    bool quit_offered = false;
};

enum class LibraryWriteErrorChoice : uint8_t {
    None,
    Retry,        // write the library again; "Collection saved" when it went through
    KeepWorking,  // "Keep working" or a close request: put aside until the next write
    Quit,         // drop the error and close the main window, losing the changes
};

LibraryWriteErrorChoice library_write_error_body(const LibraryWriteErrorView& view);
LibraryWriteErrorChoice library_write_error_buttons();
// The modal "library_write_error", 440 wide.
LibraryWriteErrorChoice library_write_error_frame(const LibraryWriteErrorView& view);

}  // namespace velmoria::ui
