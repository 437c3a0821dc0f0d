/*
 * Carries a core's sound to the output device through one shared sample buffer. push_audio_samples
 * appends at the back while audio_output_callback takes frames from the front and resamples them
 * to the device's rate. Both work inside the lock of samples, which keeps read_pos in step with
 * the frames it counts. start_audio_output stops the old stream and sets the cells before it
 * builds a new one; stop_audio destroys the stream before it clears them, so no callback of that
 * stream sees them half reset.
 */
#include "audio/engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/log.hpp"

namespace velmoria::audio {

namespace {
const char* const LOG_TARGET = "velmoria::audio::engine";
}

// Ends the stream while every member, including shared and the mutex, still exists.
AudioEngine::~AudioEngine() { stop_audio(*this); }

void push_audio_samples(AudioShared& shared, const int16_t* data, size_t frames) {
    if (data == nullptr || frames == 0) return;
    shared.samples.with([&](std::vector<int16_t>& samples) {
        const size_t max = shared.max_samples.load();
        if (max == 0) return;
        samples.insert(samples.end(), data, data + 2 * frames);
        if (samples.size() > max) {
            // An odd limit is rounded down so that left and right cannot swap: at 11025 Hz the
            // limit is 3307 samples and 3306 are kept. read_pos counts from the front, which has
            // just been cut off, so it restarts at zero.
            const size_t keep = max - (max % 2);
            samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(keep));
            shared.read_pos.store(0.0);
        }
    });
}

void audio_output_callback(AudioShared& shared, std::span<float> output) noexcept {
    shared.samples.with([&](std::vector<int16_t>& samples) {
        const uint32_t core_rate = shared.core_rate.load();
        const uint32_t device_rate = shared.device_rate.load();
        double pos = shared.read_pos.load();
        if (core_rate == 0 || device_rate == 0 || samples.empty()) {
            std::fill(output.begin(), output.end(), 0.0f);
            // Silence counts as an underrun only while both rates are set.
            if (core_rate != 0 && device_rate != 0 && !output.empty()) shared.underruns.fetch_add(1);
            return;
        }
        // Core frames to advance per output frame: 32000 Hz into 48000 Hz gives 2/3, so three
        // output frames use up two core frames.
        const double step = static_cast<double>(core_rate) / static_cast<double>(device_rate);
        const size_t n = samples.size();
        const int16_t* s = samples.data();
        const auto scale = [](float v) {
            v = std::clamp(v, -32768.0f, 32767.0f);
            return static_cast<float>(static_cast<int16_t>(v)) / 32767.0f;
        };
        const size_t out_frames = output.size() / 2;
        bool ran_out = false;
        for (size_t k = 0; k < out_frames; ++k) {
            const double base = std::floor(pos);
            const size_t i = 2 * static_cast<size_t>(base);
            if (i + 2 > n) {
                ran_out = true;
                output[2 * k] = 0.0f;
                output[2 * k + 1] = 0.0f;
            } else {
                // The last frame has no successor yet, so it is blended with itself instead of
                // reading past the end.
                const size_t j = std::min(i + 2, n - 2);
                const float f = static_cast<float>(pos - base);
                const float left = static_cast<float>(s[j]) * f + static_cast<float>(s[i]) * (1.0f - f);
                const float right = static_cast<float>(s[j + 1]) * f + static_cast<float>(s[i + 1]) * (1.0f - f);
                output[2 * k] = scale(left);
                output[2 * k + 1] = scale(right);
            }
            pos += step;
        }
        if (ran_out) shared.underruns.fetch_add(1);
        // Saturating conversion: a float beyond the range becomes its largest value.
        const double floored = std::floor(pos);
        const uint64_t consumed = floored <= 0.0 ? 0
            : floored >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max()
            : static_cast<uint64_t>(floored);
        // Comparing in frames before doubling keeps 2 * consumed from overflowing. The fraction
        // left in pos carries over to the next block: with enough input, 512 output frames at step
        // 2/3 end at 341.33, which removes 682 samples and leaves 0.33.
        const size_t remove = consumed >= n / 2 ? n : static_cast<size_t>(2 * consumed);
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(remove));
        pos -= static_cast<double>(consumed);
        if (pos < 0.0) pos = 0.0;
        shared.read_pos.store(pos);
    });
}

// An exception leaving a noexcept function would end the program, so a failure to log is
// swallowed.
void audio_error_callback(const std::string& error) noexcept {
    try {
        logger(LOG_TARGET)->error("audio stream error: {}", error);
    } catch (...) {
    }
}

void stop_audio(AudioEngine& engine) {
    std::unique_ptr<OutputStream> old;
    {
        std::lock_guard<std::mutex> lock(engine.stream_mutex);
        old = std::move(engine.stream);
    }
    // Dropped outside the lock: closing the stream waits for a running callback.
    old.reset();
    AudioShared& shared = *engine.shared;
    shared.samples.with([](std::vector<int16_t>& samples) { samples.clear(); });
    shared.read_pos.store(0.0);
    shared.core_rate.store(0);
    shared.device_rate.store(0);
}

std::optional<ChosenOutput> choose_output_config(const std::vector<OutputConfigRange>& configs,
                                                 uint32_t core_rate) {
    std::vector<OutputConfigRange> kept;
    for (const auto& c : configs)
        if (c.channels == 2 && c.format == SampleFormat::F32) kept.push_back(c);
    if (kept.empty()) return std::nullopt;
    // The first range that holds the core's rate wins; the step is then 1.
    for (const auto& c : kept)
        if (c.min_rate <= core_rate && core_rate <= c.max_rate) return ChosenOutput{c, core_rate};
    const OutputConfigRange* chosen = &kept.front();
    // Otherwise the highest max_rate wins, and the later of two equal ones.
    if (kept.size() > 1) {
        for (const auto& c : kept)
            if (c.max_rate >= chosen->max_rate) chosen = &c;
    }
    const auto holds = [&](uint32_t rate) { return chosen->min_rate <= rate && rate <= chosen->max_rate; };
    uint32_t rate;
    // A core at 32040 Hz with a range of 96000 to 192000 Hz matches none of these three rates, so
    // its own rate is clamped up to 96000.
    if (holds(48000)) rate = 48000;
    else if (holds(44100)) rate = 44100;
    else if (holds(32000)) rate = 32000;
    else rate = std::clamp(core_rate, std::min(chosen->min_rate, chosen->max_rate), chosen->max_rate);
    return ChosenOutput{*chosen, rate};
}

uint32_t core_rate_from_sample_rate(double sample_rate) {
    // NaN fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(sample_rate)) return 0;
    const double r = std::round(sample_rate);
    if (r < 0.0) return 0;
    if (r > 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(r);
}

void start_audio_output(AudioEngine& engine, double sample_rate, AudioService& service) {
    auto log = logger(LOG_TARGET);
    const uint32_t core_rate = core_rate_from_sample_rate(sample_rate);
    stop_audio(engine);
    if (core_rate == 0) {
        log->warn("core reported zero sample rate; audio disabled");
        return;
    }
    AudioShared& shared = *engine.shared;
    shared.core_rate.store(core_rate);
    shared.read_pos.store(0.0);
    shared.samples.with([](std::vector<int16_t>& samples) { samples.clear(); });
    // The limit counts samples, so this is 150 ms of stereo: 44100 Hz gives 13230 samples, or 6615
    // frames. The 64-bit product cannot overflow.
    shared.max_samples.store(static_cast<size_t>(static_cast<uint64_t>(core_rate) * 300 / 1000));

    const auto fail = [&](const std::string& text) { log->warn("audio output unavailable: {}", text); };
    std::unique_ptr<OutputDevice> device = service.default_output_device();
    if (!device) return fail("no default output device");
    auto configs = device->supported_output_configs();
    if (!configs) return fail(configs.error());
    auto chosen = choose_output_config(*configs, core_rate);
    if (!chosen) return fail("no supported stereo f32 output config");
    // Set before the stream exists, since a callback that finds a zero rate plays only silence.
    shared.device_rate.store(chosen->device_rate);

    // The callback holds its own reference, so the cells live at least as long as it does.
    std::shared_ptr<AudioShared> held = engine.shared;
    auto stream = device->build_output_stream(
        2, chosen->device_rate,
        [held](std::span<float> out) { audio_output_callback(*held, out); },
        [](const std::string& error) { audio_error_callback(error); });
    if (!stream) return fail(stream.error());
    if (auto played = (*stream)->play(); !played) return fail(played.error());
    log->info("audio output {} Hz (core {} Hz)", chosen->device_rate, core_rate);
    // Handed over only once it plays; if play fails, the local stream is destroyed on return.
    std::lock_guard<std::mutex> lock(engine.stream_mutex);
    engine.stream = std::move(*stream);
}

}  // namespace velmoria::audio
