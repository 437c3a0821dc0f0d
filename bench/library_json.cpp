// Loading and saving a 10,000-game library.json, against a plain nlohmann parse of the
// same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "paths.hpp"
#include "rom_manager/library.hpp"
#include "support/temp_dir.hpp"
#include "support/best_time.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;

namespace {

// Each field follows from the index alone, so the library has the same mix of filled and empty
// optional fields on every run.
Library make_library(const fs::path& data) {
    Library lib;
    for (int i = 0; i < 10000; ++i) {
        RomEntry e;
        e.id = id_text(stable_id(std::to_string(i)));
        e.title = "Example Quest " + std::to_string(i) + " (USA) [!]";
        e.path = data / "roms" / e.id / ("Example Quest " + std::to_string(i) + ".nes");
        e.system = static_cast<System>(i % 18);
        if (i % 2) e.last_played = 1767225600 + i;
        // Multiples of 10 are even, so a game with discs never has a last-played time. Game 10 has
        // discs and a hash, game 30 discs but no hash.
        if (i % 10 == 0) e.multi_disc = MultiDiscInfo{2, {1, 2}};
        if (i % 3) e.content_hash = sha256_hex(e.id);
        lib.roms.push_back(std::move(e));
        // The entry has been moved from by now, so its id is read back from the list. This makes
        // 100 favourites.
        if (i % 100 == 0) lib.favorites.push_back(lib.roms.back().id);
    }
    lib.bios_files.push_back(data / "bios/scph5502.bin");
    return lib;
}

using test_support::best_seconds;

void BM_LibraryLoadSave(benchmark::State& state) {
    test_support::TempDir dir;
    const fs::path data = dir / "data";
    const Library lib = make_library(data);
    // This save must come first: the timed load reads the file it writes.
    if (!save_library(lib, data)) state.SkipWithError("save failed");
    const std::string bytes = library_json_text(lib, data).value();
    double load = 0, plain = 0, save = 0;
    for (auto _ : state) {
        load = best_seconds(5, [&] { benchmark::DoNotOptimize(load_library(data)); });
        // The plain parse works on text already in memory, while load_library is given only the
        // folder.
        plain = best_seconds(5, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(bytes)); });
        save = best_seconds(5, [&] { benchmark::DoNotOptimize(save_library(lib, data)); });
    }
    // Both ratios divide by the same parse time: a 30 ms load against a 20 ms parse prints 1.50.
    std::printf("library.json load (10,000 games) against nlohmann parse ratio: %.2f\n", load / plain);
    std::printf("library.json save (10,000 games) against nlohmann parse ratio: %.2f\n", save / plain);
}

}  // namespace

BENCHMARK(BM_LibraryLoadSave)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
