/*
 * Shows a desktop file picker as a child process and turns what it prints into paths.
 * open_file_picker starts a task thread that runs pick_files, which walks the commands from
 * file_picker_commands until one starts and then hands its output to parse_picker_output. The stop
 * token passes from the task through pick_files into run_capture, so one request reaches the
 * running process.
 */
#include "platform/file_dialog.hpp"

#include "common/log.hpp"
#include "platform/process.hpp"

namespace velmoria {

namespace {

auto log() { return logger("velmoria::app"); }

}  // namespace

// Letters are matched by ASCII range, whatever the locale; anything else is copied as it is, so
// "7z" gives "*.7[zZ]".
std::string any_case_pattern(std::string_view extension) {
    std::string out = "*.";
    for (char c : extension) {
        if (c >= 'a' && c <= 'z') {
            out += {'[', c, static_cast<char>(c - 'a' + 'A'), ']'};
        } else if (c >= 'A' && c <= 'Z') {
            out += {'[', static_cast<char>(c - 'A' + 'a'), c, ']'};
        } else {
            out += c;
        }
    }
    return out;
}

// Patterns are joined by spaces into a single argument. The two pickers take the filter the other
// way round: label before patterns for zenity, after them for kdialog.
std::vector<std::vector<std::string>> file_picker_commands(std::span<const std::string_view> extensions) {
    std::string patterns;
    for (auto ext : extensions) {
        if (!patterns.empty()) patterns += ' ';
        patterns += any_case_pattern(ext);
    }
    const std::string label(FILE_FILTER_LABEL);
    // One path a line: neither picker can print a separator that a path cannot hold.
    return {
        {"zenity", "--file-selection", "--multiple", "--separator=\n", "--file-filter=" + label + " | " + patterns},
        {"kdialog", "--getopenfilename", "--multiple", "--separate-output", "", patterns + "|" + label},
    };
}

PickedPaths parse_picker_output(std::string_view out) {
    PickedPaths paths;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string_view::npos) end = out.size();
        fs::path path(std::string(out.substr(start, end - start)));
        // Drops empty lines and anything else that is not a full path: "/a\n\n/b" gives "/a" and
        // "/b".
        if (path.is_absolute()) paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

PickedPaths pick_files(std::span<const std::string_view> extensions, std::stop_token stop) {
    for (const auto& argv : file_picker_commands(extensions)) {
        if (stop.stop_requested()) return {};
        auto run = run_capture(argv, stop);
        if (!run) {
            log()->debug("file picker {} could not be started: {}", argv[0], run.error().text());
            // Only a picker that could not be started leads to the next one; once one has run, its
            // result is final, so cancelling never opens a second dialog.
            continue;
        }
        // zenity and kdialog both end with 1 when the user cancels.
        if (stop.stop_requested()) return {};
        if (run->exit_status == 0) return parse_picker_output(run->out);
        if (run->exit_status != 1)
            log()->warn("file picker {} ended with status {}", argv[0], run->exit_status);
        return {};
    }
    log()->warn("no file picker could be started: install zenity or kdialog");
    return {};
}

void open_file_picker(std::optional<FileDialogTask>& file_dialog, std::vector<std::string_view> extensions) {
    // Tests only that a task is present, so the owner must reset `file_dialog` before another
    // picker can open.
    if (file_dialog) return;
    // The thread owns its copy of the list.
    auto started = FileDialogTask::start("velmoria-file-dialog",
                                         [extensions = std::move(extensions)](std::stop_token stop) {
                                             return pick_files(extensions, std::move(stop));
                                         });
    if (!started) {
        log()->error("could not open the file picker: {}", started.error());
        return;
    }
    file_dialog.emplace(std::move(started.value()));
}

}  // namespace velmoria
