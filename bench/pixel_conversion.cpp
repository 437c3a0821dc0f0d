// Converting one software frame of each pixel format to RGBA, against memcpy of the
// core's bytes of the same frame and against memcpy of the RGBA frame the conversion writes
// (a 16-bit frame's RGBA copy is twice its own size), all measured in this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libretro/api.hpp"
#include "libretro/pixels.hpp"

using namespace velmoria::libretro;

namespace {

double seconds_of(auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every buffer starts on a cache line: memcpy's string-move path slows down several times
// for some destination misalignments, which would measure malloc's placement, not the copy.
struct AlignedBuffer {
    explicit AlignedBuffer(size_t size) : bytes(static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64))) {
        std::memset(bytes.get(), 0, size);
    }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes;
    uint8_t* data() const { return bytes.get(); }
};

double best_of(auto&& f) {
    double best = 1e9;
    for (int i = 0; i < 200; ++i) best = std::min(best, seconds_of(f));
    return best;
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
    const size_t source_size = pitch * c.height, rgba_size = size_t{c.width} * c.height * 4;
    AlignedBuffer source(source_size), copy(rgba_size), rgba(rgba_size);
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < source_size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        source.data()[i] = static_cast<uint8_t>(x);
    }
    auto copy_of = [&](const uint8_t* from, size_t size) {
        return [&copy, from, size] {
            std::memcpy(copy.data(), from, size);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        };
    };
    double convert = 1e9, source_copy = 1e9, rgba_copy = 1e9;
    for (auto _ : state) {
        // Interleaved, so that all see the same machine load.
        for (int i = 0; i < 5; ++i) {
            source_copy = std::min(source_copy, best_of(copy_of(source.data(), source_size)));
            rgba_copy = std::min(rgba_copy, best_of(copy_of(rgba.data(), rgba_size)));
            convert = std::min(convert, best_of([&] {
                convert_frame(c.format, source.data(), c.width, c.height, pitch,
                              reinterpret_cast<uint32_t*>(rgba.data()));
                benchmark::DoNotOptimize(rgba.data());
                benchmark::ClobberMemory();
            }));
        }
    }
    std::printf("convert %s %ux%u against memcpy ratio: %.2f\n", c.format_name, c.width, c.height,
                convert / source_copy);
    std::printf("convert %s %ux%u against memcpy of its RGBA frame ratio: %.2f\n", c.format_name, c.width, c.height,
                convert / rgba_copy);
}

}  // namespace

BENCHMARK(BM_PixelConversion)->DenseRange(0, 5)->Iterations(3);
BENCHMARK_MAIN();
