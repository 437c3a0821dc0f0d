// On a 1 GiB file: fingerprinting against `openssl dgst -sha256`, and the cancellable
// copy against `cp` followed by `sync` of the copy, all measured in this run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/unique_fd.hpp"
#include "platform/process.hpp"
#include "rom_manager/storage.hpp"
#include "support/temp_dir.hpp"
#include "support/best_time.hpp"

using namespace velmoria;
using namespace velmoria::rom_manager;

namespace {

using test_support::best_seconds;

bool make_file(const fs::path& path, size_t size) {
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return false;
    // Only whole blocks of 1 MiB are written, so a size between two multiples is rounded up. The 1
    // GiB asked for here is exactly 1024 blocks.
    std::vector<char> block(1 << 20);
    // The xorshift state must not start at zero, because shifts and XOR would then yield zeros for
    // ever.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t done = 0; done < size; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            // The state carries over from block to block, so the file is not one block repeated.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        if (!write_all(fd.get(), block.data(), block.size())) return false;
    }
    ::fsync(fd.get());
    return true;
}

void BM_GameStorage(benchmark::State& state) {
    test_support::TempDir dir("velmoria-bench");
    const fs::path source = dir / "image.iso";
    if (!make_file(source, size_t{1} << 30)) {
        state.SkipWithError("could not write the 1 GiB file");
        return;
    }
    // This cancel flag stays false, so the fingerprint and the copy are never asked to stop early.
    const std::atomic<bool> never{false};
    double ours_hash = 0, openssl = 0, ours_copy = 0, cp_sync = 0;
    for (auto _ : state) {
        openssl = best_seconds(2, [&] { (void)run_capture({"openssl", "dgst", "-sha256", source.string()}); });
        ours_hash = best_seconds(2, [&] {
            benchmark::DoNotOptimize(fingerprint_game_files(source, nullptr, nullptr, never));
        });
        // The old copy is removed inside the timed lambda, here and for our own copy below, so
        // both create a new file and both pay for the removal. On the first call there is nothing
        // to remove, which fs::remove accepts.
        cp_sync = best_seconds(2, [&] {
            fs::remove(dir / "cp.iso");
            (void)run_capture({"cp", source.string(), (dir / "cp.iso").string()});
            (void)run_capture({"sync", (dir / "cp.iso").string()});
        });
        // The copy made by cp is still there, so the temporary folder needs room for three files
        // of 1 GiB.
        ours_copy = best_seconds(2, [&] {
            fs::remove(dir / "ours.iso");
            benchmark::DoNotOptimize(copy_file_cancellable(source, dir / "ours.iso", never));
        });
    }
    // Throughput ratio: above 1 is faster than openssl.
    std::printf("fingerprint 1 GiB against openssl dgst -sha256 throughput ratio: %.2f\n", openssl / ours_hash);
    // Time ratio: below 1 is faster than cp + sync.
    std::printf("copy 1 GiB against cp + sync time ratio: %.2f\n", ours_copy / cp_sync);
}

}  // namespace

// One iteration is enough, since best_seconds does the repeating; the loop overwrites its results
// instead of keeping the best across iterations.
BENCHMARK(BM_GameStorage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
