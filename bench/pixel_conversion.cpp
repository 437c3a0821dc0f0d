// Converting one software frame of each pixel format to RGBA, against memcpy of the
// core's bytes of the same frame, both measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "libretro/api.hpp"
#include "libretro/pixels.hpp"

using namespace velmoria::libretro;

namespace {

double seconds_of(auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct FrameCase {
    const char* format_name;
    uint8_t format;
    uint32_t width;
    uint32_t height;
};

constexpr FrameCase CASES[] = {
    {"0RGB1555", RETRO_PIXEL_FORMAT_0RGB1555, 256, 240}, {"0RGB1555", RETRO_PIXEL_FORMAT_0RGB1555, 640, 480},
    {"XRGB8888", RETRO_PIXEL_FORMAT_XRGB8888, 256, 240}, {"XRGB8888", RETRO_PIXEL_FORMAT_XRGB8888, 640, 480},
    {"RGB565", RETRO_PIXEL_FORMAT_RGB565, 256, 240},     {"RGB565", RETRO_PIXEL_FORMAT_RGB565, 640, 480},
};

void BM_PixelConversion(benchmark::State& state) {
    const FrameCase& c = CASES[state.range(0)];
    const size_t pitch = size_t{c.width} * bytes_per_pixel(c.format);
    std::vector<uint8_t> source(pitch * c.height);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : source) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    std::vector<uint8_t> copy(source.size());
    std::vector<uint32_t> rgba(size_t{c.width} * c.height);
    double convert = 1e9, baseline = 1e9;
    for (auto _ : state) {
        // Interleaved, so that both see the same machine load.
        for (int i = 0; i < 200; ++i) {
            baseline = std::min(baseline, seconds_of([&] {
                std::memcpy(copy.data(), source.data(), source.size());
                benchmark::DoNotOptimize(copy.data());
                benchmark::ClobberMemory();
            }));
            convert = std::min(convert, seconds_of([&] {
                convert_frame(c.format, source.data(), c.width, c.height, pitch, rgba.data());
                benchmark::DoNotOptimize(rgba.data());
                benchmark::ClobberMemory();
            }));
        }
    }
    std::printf("convert %s %ux%u against memcpy ratio: %.2f\n", c.format_name, c.width, c.height,
                convert / baseline);
}

}  // namespace

BENCHMARK(BM_PixelConversion)->DenseRange(0, 5)->Iterations(3);
BENCHMARK_MAIN();
