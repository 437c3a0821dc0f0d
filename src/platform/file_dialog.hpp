#pragma once
// The native multi-file open dialog, run on a thread of its own: zenity, else kdialog,
// each started with an argument vector; the chosen paths come back as the task's answer.
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/task.hpp"

namespace velmoria {

namespace fs = std::filesystem;

using PickedPaths = std::vector<fs::path>;

inline constexpr std::string_view FILE_FILTER_LABEL = "ROM / BIOS";

// "*.[nN][eE][sS]" for "nes": the pickers' patterns may be case-sensitive.
std::string any_case_pattern(std::string_view extension);

// The pickers tried in order, each as a full argument vector.
std::vector<std::vector<std::string>> file_picker_commands(std::span<const std::string_view> extensions);

// The full paths a picker printed, one a line, in its order.
PickedPaths parse_picker_output(std::string_view out);

// Shows the first picker that can be started. Cancelling it, a failure, or no picker at
// all gives an empty list. A stop request ends the picker's process.
PickedPaths pick_files(std::span<const std::string_view> extensions, std::stop_token stop = {});

using FileDialogTask = DetachedTask<PickedPaths>;

// Starts the "velmoria-file-dialog" task unless one is open, offering files of `extensions`
// (views of text that lives for the whole run); `file_dialog` receives its one list. Nobody
// waits for the picker; the task's stop request ends its process (the program quitting). A thread that cannot be started is logged and leaves `file_dialog`
// absent.
void open_file_picker(std::optional<FileDialogTask>& file_dialog, std::vector<std::string_view> extensions);

}  // namespace velmoria
