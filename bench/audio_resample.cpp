// Resampling one second of 44.1 kHz stereo to 48 kHz, against real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "audio/engine.hpp"

using namespace velmoria::audio;

namespace {

double resample_one_second(AudioShared& shared, const std::vector<int16_t>& second, std::vector<float>& out) {
    const auto start = std::chrono::steady_clock::now();
    // For 88200 values the limit is 88202, one stereo frame more than the push below hands over.
    shared.max_samples.store(second.size() + 2);
    shared.samples.with([](auto& s) { s.clear(); });
    // The queue and the read position are reset together, so every iteration starts from the same
    // state.
    shared.read_pos.store(0.0);
    // Two values make one stereo frame, so the count is halved to 44100.
    push_audio_samples(shared, second.data(), second.size() / 2);
    // 48000 frames in device buffers of 512 frames.
    for (int done = 0; done < 48000; done += 512) audio_output_callback(shared, out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ResampleOneSecond(benchmark::State& state) {
    AudioShared shared;
    shared.core_rate.store(44100);
    shared.device_rate.store(48000);
    std::vector<int16_t> second(44100 * 2);
    // The subtraction wraps in size_t, and the cast brings it back into range: i = 1 gives 7919 -
    // 32768 = -24849.
    for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    std::vector<float> out(512 * 2);
    double best = 1e9;
    for (auto _ : state) {
        best = std::min(best, resample_one_second(shared, second, out));
        benchmark::DoNotOptimize(out.data());
    }
    // One second of audio divided by the best time: 0.002 s prints 500.0, so higher is faster.
    std::printf("resample 44.1 kHz to 48 kHz against real time ratio: %.1f\n", 1.0 / best);
}

}  // namespace

BENCHMARK(BM_ResampleOneSecond);
BENCHMARK_MAIN();
