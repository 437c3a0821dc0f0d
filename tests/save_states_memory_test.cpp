// Writing a resume point streams the state to the file: no second buffer of the state's size
// is made. Every allocation of this program goes through the counting operator new below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "save_states.hpp"
#include "support/temp_dir.hpp"

namespace {

// Limits the measurement to the write, so that allocations of the test setup and of gtest do not
// count.
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};

}  // namespace

void* operator new(size_t size) {
    if (g_watching.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once this size is stored or another
        // thread has recorded one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, but operator new must return a valid pointer for size zero.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

using namespace velmoria;

TEST(ResumePointMemory, TheStateIsWrittenWithoutACopy) {
    test_support::TempDir dir;
    ResumeStore store{dir.path(), dir.path() / "states"};
    rom_manager::RomEntry game;
    game.id = "big";
    game.title = "Big";
    game.path = dir / "roms" / "big" / "big.gb";
    test_support::write_file(game.path, "rom");
    std::vector<uint8_t> state(8u << 20);
    for (size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i * 31);

    g_largest = 0;
    g_watching = true;
    const IoStatus written = store.write_resume_point(game, "gambatte_libretro", "v1", state);
    g_watching = false;
    ASSERT_TRUE(written.ok()) << written.error().message;
    // The limit is 8 MiB / 64 = 131072 bytes, so small buffers pass and a copy of the state does
    // not. The state itself was allocated before the watch began.
    EXPECT_LT(g_largest.load(), state.size() / 64) << "largest allocation while writing";

    auto read = store.read_resume_point(game, "gambatte_libretro", "v1");
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE(**read == state);
}
