#include "platform/file_dialog.hpp"

#include <system_error>
#include <thread>

#include "common/log.hpp"
#include "platform/process.hpp"
#include "rom_manager/systems.hpp"

namespace velmoria {

namespace {

auto log() { return logger("velmoria::app"); }

}  // namespace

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
        if (end == std::string_view::npos) end = out.size();
        fs::path path(std::string(out.substr(start, end - start)));
        if (path.is_absolute()) paths.push_back(std::move(path));
        start = end + 1;
    }
    return paths;
}

PickedPaths pick_files(std::span<const std::string_view> extensions) {
    for (const auto& argv : file_picker_commands(extensions)) {
        auto run = run_capture(argv);
        if (!run) {
            log()->debug("file picker {} could not be started: {}", argv[0], run.error().text());
            continue;
        }
        // zenity and kdialog both end with 1 when the user cancels.
        if (run->exit_status == 0) return parse_picker_output(run->out);
        if (run->exit_status != 1)
            log()->warn("file picker {} ended with status {}", argv[0], run->exit_status);
        return {};
    }
    log()->warn("no file picker could be started: install zenity or kdialog");
    return {};
}

void run_file_dialog(Sender<PickedPaths> result) {
    const auto& list = rom_manager::SUPPORTED_EXTENSIONS.list();
    result.send(pick_files(list));
}

void open_file_picker(std::optional<Receiver<PickedPaths>>& file_dialog) {
    if (file_dialog) return;
    auto [tx, rx] = make_channel<PickedPaths>();
    try {
        std::thread([tx = std::move(tx)]() mutable {
            set_current_thread_name("velmoria-file-dialog");
            run_file_dialog(std::move(tx));
        }).detach();
    } catch (const std::system_error& e) {
        log()->error("could not open the file picker: {}", e.what());
        return;
    }
    file_dialog.emplace(std::move(rx));
}

}  // namespace velmoria
