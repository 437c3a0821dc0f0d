// The library panel (header, grid, dock) in headless ImGui frames with 100, 10,000 and
// 100,000 games: CPU time per frame, per search keystroke, and from nothing to the first
// drawn frame with a 100,000-game library.json against an empty one, and with the same
// library whose game files are all there.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "rom_manager/library_view.hpp"
#include "rom_manager/library.hpp"
#include "rom_manager/storage.hpp"
#include "support/temp_dir.hpp"
#include "ui/headless.hpp"
#include "ui/library/library.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;
using velmoria::ui::testing::HeadlessUi;

namespace {

constexpr int KEY_BACKSPACE = 42;
const char* const WORDS[] = {"Star",   "Dragon", "Quest", "Racer", "Legend", "Castle", "Ninja", "Galaxy",
                             "Puzzle", "Soccer", "Metal", "Forest", "Shadow", "Rocket", "Island", "Knight"};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Library make_library(size_t n, const fs::path& data) {
    Library lib;
    lib.roms.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        RomEntry e;
        e.id = "g" + std::to_string(i);
        e.title = std::string(WORDS[i % 16]) + " " + WORDS[(i / 16) % 16] + " " + std::to_string(i) +
                  (i % 5 == 0 ? ", The" : "") + " (USA)";
        e.path = data / "roms" / e.id / (e.id + ".nes");
        e.system = static_cast<System>(i % 8);
        if (i % 3 == 0) e.last_played = 1767225600 + int64_t(i);
        lib.roms.push_back(std::move(e));
        if (i % 100 == 0) lib.favorites.push_back(lib.roms.back().id);
    }
    return lib;
}

// The panel as the library screen draws it, over a 1280 x 800 window.
class Panel {
public:
    explicit Panel(Library library) : library_(std::move(library)) {
        ui_.io().KeyMap[ImGuiKey_Backspace] = KEY_BACKSPACE;
        sources_.cover = [](const RomEntry&) { return ui::TextureHandle{}; };
    }

    void frame() {
        ui_.frame([this] {
            ui::LibraryPanelView view{true,    library_,      search_text_, false, std::nullopt, 1.0f,
                                      focused_, focus_,       focus_search_, nullptr, false, sources_};
            view.library_view = &view_;
            view.library_generation = generation_;
            actions_.clear();
            ui::show_library_panel(view, actions_);
        });
    }
    // CPU seconds per frame with nothing changing, the best of three runs.
    double idle_frame() {
        for (int i = 0; i < 3; ++i) frame();
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double start = cpu_seconds();
            int frames = 0;
            while (frames < 20 || (cpu_seconds() - start < 0.2 && frames < 2000)) {
                frame();
                ++frames;
            }
            best = std::min(best, (cpu_seconds() - start) / frames);
        }
        return best;
    }
    // CPU seconds per keystroke in the search box (the frame that edits the text and the
    // one after it, which shows the new list): typing a word and deleting it again.
    double keystroke() {
        focus_search_ = true;
        frame();
        frame();
        const std::string word = "star 1";
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const double start = cpu_seconds();
            int strokes = 0;
            for (char c : word) {
                ui_.io().AddInputCharacter(static_cast<unsigned char>(c));
                frame();
                frame();
                ++strokes;
            }
            for (size_t i = 0; i < word.size(); ++i) {
                ui_.key(KEY_BACKSPACE, true);
                frame();
                ui_.key(KEY_BACKSPACE, false);
                frame();
                ++strokes;
            }
            best = std::min(best, (cpu_seconds() - start) / strokes);
        }
        if (!search_text_.empty()) std::fprintf(stderr, "the search box was left with \"%s\"\n", search_text_.c_str());
        return best;
    }

private:
    HeadlessUi ui_{true, ImVec2(1280, 800)};
    Library library_;
    std::string search_text_;
    std::optional<std::string> focused_;
    ui::LibraryFocus focus_;
    bool focus_search_ = false;
    ui::CardSources sources_;
    LibraryView view_;
    uint64_t generation_ = 1;
    std::vector<ui::LibraryAction> actions_;
};

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// From no ImGui context to the first drawn frame, as the program starts after a run that
// ended cleanly: reading library.json, the sweep for what a killed run left, the check for
// missing game files, the frame. Wall time: the sweep and the checks wait on the disk.
double startup(const fs::path& data) {
    double best = 1e9, best_load = 1e9, best_sweep = 1e9;
    for (int round = 0; round < 3; ++round) {
        if (!mark_clean_end(data)) std::fprintf(stderr, "could not mark the end of the run\n");
        const double start = wall_seconds();
        auto loaded = load_library(data);
        const double loaded_at = wall_seconds();
        if (!loaded) {
            std::fprintf(stderr, "load failed: %s\n", loaded.error().message.c_str());
            std::exit(1);
        }
        sweep_data_folder(data, &loaded.value().roms);
        size_t missing = 0;
        for (const RomEntry& game : loaded.value().roms) {
            struct stat st {};
            if (::stat(game.path.c_str(), &st) != 0) ++missing;
        }
        const double swept_at = wall_seconds();
        benchmark::DoNotOptimize(missing);
        Panel panel(std::move(loaded.value()));
        panel.frame();
        best = std::min(best, wall_seconds() - start);
        best_load = std::min(best_load, loaded_at - start);
        best_sweep = std::min(best_sweep, swept_at - loaded_at);
    }
    std::printf("start-up from %s: %.1f ms, of which reading library.json %.1f ms, sweep and file checks %.1f ms\n",
                data.filename().c_str(), best * 1e3, best_load * 1e3, best_sweep * 1e3);
    return best;
}

// The game files of the library, each in its own folder as an import stores them.
void write_game_files(const Library& library) {
    for (const RomEntry& game : library.roms) test_support::write_file(game.path, "NES\x1a");
}

}  // namespace

int main() {
    ui::setup_theme();
    test_support::TempDir dir;
    const fs::path data = dir / "data";
    double frame[3] = {}, stroke[3] = {};
    const size_t sizes[3] = {100, 10000, 100000};
    for (int i = 0; i < 3; ++i) {
        Panel panel(make_library(sizes[i], data));
        frame[i] = panel.idle_frame();
        stroke[i] = panel.keystroke();
        std::printf("%zu games: %.3f ms per frame, %.3f ms per keystroke\n", sizes[i], frame[i] * 1e3,
                    stroke[i] * 1e3);
    }
    const fs::path empty = dir / "empty", full = dir / "full", with_files = dir / "files";
    fs::create_directories(empty);
    fs::create_directories(full);
    fs::create_directories(with_files);
    const Library files_library = make_library(100000, with_files);
    if (!save_library(Library{}, empty) || !save_library(make_library(100000, full), full) ||
        !save_library(files_library, with_files)) {
        std::fprintf(stderr, "could not write library.json\n");
        return 1;
    }
    write_game_files(files_library);
    const double start_empty = startup(empty), start_full = startup(full), start_files = startup(with_files);
    std::printf("grid frame ratio: %.2f\n", frame[2] / frame[0]);
    std::printf("search keystroke ratio: %.2f\n", stroke[2] / stroke[0]);
    std::printf("startup ratio: %.2f\n", start_full / start_empty);
    std::printf("startup with game files ratio: %.2f\n", start_files / start_empty);
    std::printf("startup with game files against library.json alone ratio: %.2f\n", start_files / start_full);
    return 0;
}
