// Running gambatte for a number of frames through a bare dlopen harness (the core's own
// cost: callbacks that do nothing) and through the program's path (core host, pixel
// conversion, audio engine, the play session's frame step, no window), measured in turns
// in the same run.
#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "libretro/api.hpp"
#include "play_harness.hpp"
#include "support/best_time.hpp"

using namespace velmoria;
using namespace velmoria::libretro;

namespace {

constexpr int FRAMES = 3000;

// The core's entry points and nothing else around them.
class BareCore {
public:
    explicit BareCore(const fs::path& folder, const std::string& rom)
        : rom_(rom), folder_(folder.string()), game_path_((folder / "bench.gb").string()) {
        test_support::write_file(game_path_, rom_);
        handle_ = dlopen(bench::debian_core(bench::GAMBATTE).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(dlerror());
        self() = this;
        sym<retro_set_environment_t>("retro_set_environment")(&BareCore::environment);
        sym<retro_init_t>("retro_init")();
        sym<retro_set_video_refresh_t>("retro_set_video_refresh")([](const void*, unsigned, unsigned, size_t) {});
        sym<retro_set_audio_sample_t>("retro_set_audio_sample")([](int16_t, int16_t) {});
        sym<retro_set_audio_sample_batch_t>("retro_set_audio_sample_batch")(
            [](const int16_t*, size_t frames) { return frames; });
        sym<retro_set_input_poll_t>("retro_set_input_poll")([] {});
        sym<retro_set_input_state_t>("retro_set_input_state")(
            [](unsigned, unsigned, unsigned, unsigned) -> int16_t { return 0; });
        retro_game_info info{};
        info.path = game_path_.c_str();
        info.data = rom_.data();
        info.size = rom_.size();
        if (!sym<retro_load_game_t>("retro_load_game")(&info)) throw std::runtime_error("the bare core refused the game");
        run_ = sym<retro_run_t>("retro_run");
    }
    ~BareCore() {
        sym<retro_unload_game_t>("retro_unload_game")();
        sym<retro_deinit_t>("retro_deinit")();
        dlclose(handle_);
    }
    void run() { run_(); }

private:
    template <typename T>
    T sym(const char* name) {
        void* p = dlsym(handle_, name);
        if (!p) throw std::runtime_error(std::string("missing ") + name);
        return reinterpret_cast<T>(p);
    }
    static BareCore*& self() {
        static BareCore* current = nullptr;
        return current;
    }
    static bool environment(unsigned cmd, void* data) {
        if (cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT) return true;
        if (cmd == RETRO_ENVIRONMENT_GET_CAN_DUPE) {  // gambatte refuses a game without it
            *static_cast<bool*>(data) = true;
            return true;
        }
        if (cmd == RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY || cmd == RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY) {
            *static_cast<const char**>(data) = self()->folder_.c_str();
            return true;
        }
        return false;
    }

    std::string rom_;
    std::string folder_;
    std::string game_path_;
    void* handle_ = nullptr;
    retro_run_t run_ = nullptr;
};

// What one request to a sleeping thread and its reply cost on this machine: the floor of
// the worker's share of each frame step.
double thread_round_trip_seconds() {
    constexpr int TRIPS = 5000;
    std::mutex mutex;
    std::condition_variable asked, answered;
    bool pending = false;
    std::thread worker([&] {
        for (int i = 0; i < TRIPS; ++i) {
            std::unique_lock lock(mutex);
            asked.wait(lock, [&] { return pending; });
            pending = false;
            answered.notify_one();
        }
    });
    const double total = test_support::best_seconds(1, [&] {
        for (int i = 0; i < TRIPS; ++i) {
            std::unique_lock lock(mutex);
            pending = true;
            asked.notify_one();
            answered.wait(lock, [&] { return !pending; });
        }
    });
    worker.join();
    return total / TRIPS;
}

}  // namespace

int main() {
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    try {
        test_support::TempDir bare_dir("velmoria-bare-core");
        BareCore bare(bare_dir.path(), test_support::game_boy_rom());

        // The program's clock moves one frame per step, so every step runs one frame at
        // once, as at a 60 Hz display, without waiting for the wall clock.
        core::Instant now = std::chrono::steady_clock::now();
        bench::ProgramGame game([&now] { return now; });
        const auto interval = game.play.frame_interval;
        // Settle the session first: a new one may owe a frame that the first step then takes.
        for (int i = 0; i < 3; ++i) {
            now += interval;
            game.play.run_due_frames();
        }

        double bare_time = 1e9, program_time = 1e9;
        for (int round = 0; round < 5; ++round) {
            bare_time = std::min(bare_time, test_support::best_seconds(1, [&] {
                for (int i = 0; i < FRAMES; ++i) bare.run();
            }));
            const uint64_t before = game.frames_drawn();
            program_time = std::min(program_time, test_support::best_seconds(1, [&] {
                for (int i = 0; i < FRAMES; ++i) {
                    now += interval;
                    game.play.run_due_frames();
                }
            }));
            if (game.frames_drawn() - before != uint64_t(FRAMES))
                throw std::runtime_error("the program ran " + std::to_string(game.frames_drawn() - before) +
                                         " frames, not " + std::to_string(FRAMES));
            if (game.play.pending_notice) throw std::runtime_error(*game.play.pending_notice);
        }
        std::printf("gambatte %d frames: bare %.3f s, program %.3f s (%.1f us a frame more)\n", FRAMES, bare_time,
                    program_time, (program_time - bare_time) / FRAMES * 1e6);
        std::printf("a request to a sleeping thread and back: %.1f us\n", thread_round_trip_seconds() * 1e6);
        std::printf("frontend overhead ratio: %.3f\n", program_time / bare_time);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frontend overhead: %s\n", e.what());
        return 1;
    }
}
