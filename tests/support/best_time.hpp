#pragma once
// The best of a few timed runs, for benchmarks that compare with a baseline.
#include <algorithm>
#include <chrono>

namespace velmoria::test_support {

template <typename F>
double best_seconds(int rounds, F f) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace velmoria::test_support
