#pragma once
// The bridge between a core's sound (stereo i16 at the core's rate, in bursts, on the
// core's thread) and the output device (stereo f32 at the device's rate, pulled on the
// audio service's own thread).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace velmoria::audio {

// A value that a scalar atomic cannot hold, behind its own lock.
template <typename T>
class Cell {
public:
    explicit Cell(T initial = T{}) : value_(std::move(initial)) {}
    T get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }
    template <typename F>
    auto with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

struct AudioShared {
    Cell<std::vector<int16_t>> samples;  // interleaved stereo, oldest first, whole frames
    std::atomic<size_t> max_samples{0};  // 0: audio off, every delivery dropped
    std::atomic<double> read_pos{0.0};   // in frames, from the first frame in samples; moved with them
    std::atomic<uint32_t> core_rate{0};
    std::atomic<uint32_t> device_rate{0};
    // Output callbacks of a running stream that ran out of core frames and filled with silence.
    std::atomic<uint64_t> underruns{0};
};

// --- The audio service: a platform facility behind an interface, so tests use a fake.

enum class SampleFormat : uint8_t { I16, U16, F32, Other };

struct OutputConfigRange {
    uint16_t channels = 0;
    SampleFormat format = SampleFormat::Other;
    uint32_t min_rate = 0;
    uint32_t max_rate = 0;
    uint32_t min_buffer = 0;  // frames; 0 when unknown
    uint32_t max_buffer = 0;
};

// Fills interleaved f32 samples; called on the service's output thread.
using OutputDataCallback = std::function<void(std::span<float>)>;
// Reports a failed stream with the service's description.
using OutputErrorCallback = std::function<void(const std::string&)>;

// A built output stream; destroying it stops the callbacks before it returns.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual Status<std::string> play() = 0;
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual std::string name() const = 0;
    virtual Result<std::vector<OutputConfigRange>, std::string> supported_output_configs() = 0;
    // Default buffer size, f32 samples.
    virtual Result<std::unique_ptr<OutputStream>, std::string> build_output_stream(
        uint16_t channels, uint32_t rate, OutputDataCallback data, OutputErrorCallback error) = 0;
};

class AudioService {
public:
    virtual ~AudioService() = default;
    virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
};

// The SDL2 form (src/platform/audio_sdl.cpp).
AudioService& sdl_audio_service();

// --- The engine of one loaded core.

struct AudioEngine {
    std::shared_ptr<AudioShared> shared = std::make_shared<AudioShared>();
    std::mutex stream_mutex;
    std::unique_ptr<OutputStream> stream;  // guarded by stream_mutex

    AudioEngine() = default;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
    ~AudioEngine();
};

// The producer without the per-thread core lookup: appends whole frames, keeps at most
// max_samples (whole frames), restarts reading at the oldest kept frame on overflow.
void push_audio_samples(AudioShared& shared, const int16_t* data, size_t frames);

// The output stream's data callback: linear interpolation at step core / device rate.
void audio_output_callback(AudioShared& shared, std::span<float> output) noexcept;

void audio_error_callback(const std::string& error) noexcept;

void stop_audio(AudioEngine& engine);

// The device's rate for a core rate, among stereo f32 configurations in listed order.
struct ChosenOutput {
    OutputConfigRange config;
    uint32_t device_rate = 0;
};
std::optional<ChosenOutput> choose_output_config(const std::vector<OutputConfigRange>& configs,
                                                 uint32_t core_rate);

// The core's sample rate as the core rate: rounded half away from zero, clamped to u32.
uint32_t core_rate_from_sample_rate(double sample_rate);

// Audio set-up of a launch: stops old output, fills the cells and starts a stream.
// Every failure is a warning; the game then runs without sound.
void start_audio_output(AudioEngine& engine, double sample_rate, AudioService& service);

}  // namespace velmoria::audio
