// Playing gambatte for 60 seconds through the play session's frame step, stepped at a
// 60 Hz display's pace, with SDL's "disk" audio driver pulling the sound in real time:
// frames run per wall second against the core's frame rate, and the audio output
// callbacks that ran out of samples, both counted after the first second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "play_harness.hpp"

using namespace velmoria;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    double seconds = 60.0;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("--seconds=")) seconds = std::atof(argv[i] + 10);
    try {
        test_support::TempDir out("velmoria-pacing-audio");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (out / "audio.raw").c_str(), 1);
        bench::ProgramGame game;
        const double fps = game.play.session->fps;
        const auto display = std::chrono::nanoseconds(1'000'000'000 / 60);

        const auto step_until = [&](Clock::time_point end) {
            for (Clock::time_point next = Clock::now(); next < end;) {
                game.play.run_due_frames();
                if (game.play.pending_notice) throw std::runtime_error(*game.play.pending_notice);
                next += display;
                std::this_thread::sleep_until(next);
            }
        };
        step_until(Clock::now() + std::chrono::seconds(1));
        const uint64_t frames_before = game.frames_drawn(), underruns_before = game.audio->underruns.load();
        const fs::path raw = out / "audio.raw";
        const uintmax_t bytes_before = fs::file_size(raw);
        const Clock::time_point start = Clock::now();
        step_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
        const uint64_t frames = game.frames_drawn() - frames_before;
        const uint64_t underruns = game.audio->underruns.load() - underruns_before;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // The driver writes what it pulls: stereo f32 frames at the device's rate.
        const double pulled = double(fs::file_size(raw) - bytes_before) / 8.0 / wall;

        std::printf("gambatte %.0f s: %llu frames at %.4f fps (core %.4f fps)\n", wall,
                    static_cast<unsigned long long>(frames), frames / wall, fps);
        std::printf("audio device pulled %.1f frames a second (device rate %u, core rate %u)\n", pulled,
                    game.audio->device_rate.load(), game.audio->core_rate.load());
        std::printf("pacing ratio: %.4f\n", frames / wall / fps);
        std::printf("audio underruns: %llu\n", static_cast<unsigned long long>(underruns));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "play pacing: %s\n", e.what());
        return 1;
    }
}
