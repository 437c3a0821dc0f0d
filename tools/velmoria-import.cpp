// Imports paths into a data folder the way the import worker does, without a window:
//
//   velmoria-import DATA_DIR PATH...
//
// Loads DATA_DIR/library.json (a missing file is an empty collection; an unreadable or
// damaged one, or a collection this user cannot write, stops the tool before anything is
// imported), runs the import, saves the library, prints progress reports (a few a second) to
// standard error and the summary line to standard output. BIOS files go to DATA_DIR's "bios"
// folder. Exit status: 0 when every path given was imported, a duplicate or no game; 1
// when something was not imported for another reason (an archive that failed, a file that
// could not be copied, a stop for lack of room) or on a load or save failure; 2 on a usage
// error.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "rom_manager/import_run.hpp"
#include "rom_manager/import_summary.hpp"
#include "rom_manager/library.hpp"
#include "rom_manager/storage.hpp"
#include "startup.hpp"

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::rom_manager;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: velmoria-import DATA_DIR PATH...\n";
        return 2;
    }
    if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C.UTF-8");
    const fs::path data_dir = argv[1];
    // The BIOS folder is resolved from the data folder, as in the program.
    ::setenv("VELMORIA_DATA_DIR", data_dir.c_str(), 1);
    configure_logging();

    // Nothing is copied into a collection whose library could not list it afterwards.
    if (!collection_writable(data_dir)) {
        std::cerr << "velmoria-import: " << IMPORT_READ_ONLY_TEXT << "\n";
        return 1;
    }

    // The window saves its own copy of the library: importing beside it would be undone.
    auto lock = acquire_instance_lock(data_dir);
    if (!lock) {
        const std::string text = lock.error().text();
        logger("velmoria")->error("{}", text);
        std::cerr << "velmoria-import: " << text << "\n";
        return 1;
    }

    Library library;
    if (auto loaded = load_library(data_dir)) {
        library = std::move(*loaded);
    } else if (loaded.error().kind != IoErrorKind::NotFound) {
        std::cerr << "velmoria-import: could not load " << (data_dir / LIBRARY_FILE).string() << ": "
                  << loaded.error().message << ". " << IMPORT_READ_ONLY_TEXT << "\n";
        return 1;
    }

    sweep_data_folder(data_dir, &library.roms);

    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) inputs.emplace_back(argv[i]);
    const std::atomic<bool> never_cancelled{false};
    // A few lines a second, as a status bar would show them: thousands of small files
    // would otherwise cost a write each, several times over.
    auto last_line = std::chrono::steady_clock::time_point{};
    const ImportProgressSink sink = [&last_line](ImportProgress p) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_line < std::chrono::milliseconds(200) && p.fraction != 1.0f) return;
        last_line = now;
        std::string line = p.label;
        if (!p.detail.empty()) line += " \u00b7 " + p.detail;
        if (p.fraction) line += " (" + std::to_string(static_cast<int>(*p.fraction * 100.0f + 0.5f)) + "%)";
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    const ImportSummary summary = import_paths(inputs, library, data_dir, sink, never_cancelled);

    if (auto saved = save_library(library, data_dir); !saved) {
        std::cerr << "velmoria-import: could not save library: " << saved.error().message << "\n";
        return 1;
    }
    (void)mark_clean_end(data_dir);
    std::cout << describe_import_summary(summary) << "\n";
    return import_fell_short(summary) ? 1 : 0;
}
