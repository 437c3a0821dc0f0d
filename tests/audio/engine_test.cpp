/*
 * Checks the audio path from a core's 16-bit stereo samples to the floats a device pulls.
 * push_audio_samples puts samples into an AudioShared, and audio_output_callback resamples them
 * from there at the rates and read position held in the same cells. Most of these tests call both
 * directly on one thread, so results are exact. The start and stop tests swap in a fake service
 * that can fail at a chosen step, and the last two run the SDL service with its dummy and disk
 * drivers.
 */
#include "audio/engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <SDL2/SDL.h>

#include "support/temp_dir.hpp"

using namespace velmoria::audio;
using velmoria::make_err;
using velmoria::ok_unit;
using velmoria::Result;
using velmoria::Status;

namespace {

// The position counts frames, not single samples, and its fraction is the way to the next frame.
// Both rates must be non-zero for the callback to play.
void configure(AudioShared& s, uint32_t core, uint32_t device, std::vector<int16_t> samples, double pos = 0.0) {
    s.core_rate.store(core);
    s.device_rate.store(device);
    s.samples.set(std::move(samples));
    s.read_pos.store(pos);
}

// Frame i holds i on the left and -i on the right, so a sample's value tells which frame and
// channel it came from. This works up to 32767 frames, where int16_t ends.
std::vector<int16_t> ramp(size_t frames) {
    std::vector<int16_t> v;
    for (size_t i = 0; i < frames; ++i) {
        v.push_back(static_cast<int16_t>(i));
        v.push_back(static_cast<int16_t>(-static_cast<int>(i)));
    }
    return v;
}

// Polls for about five seconds at most. The predicate runs once more after the loop, so it must be
// cheap and give the same answer when asked again.
template <typename F>
bool wait_for(F&& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

TEST(AudioResampler, FortyFourPointOneToFortyEightKeepsFractionalPosition) {
    AudioShared s;
    configure(s, 44100, 48000, ramp(1000));
    std::vector<float> out(960);
    audio_output_callback(s, out);
    double expected = 0.0;
    // Adds the step one frame at a time because the rounding matters: 480 × 0.91875 is 441, but
    // the running sum ends just below it. So only 440 whole frames are consumed and nearly a full
    // frame stays in the position.
    for (int k = 0; k < 480; ++k) expected += 44100.0 / 48000.0;
    EXPECT_DOUBLE_EQ(expected, 440.9999999999964);
    // Exact equality on purpose: the callback has to carry its position with the same rounding as
    // the sum above.
    EXPECT_EQ(s.read_pos.load(), expected - 440.0);
    EXPECT_NEAR(s.read_pos.load(), 0.9999999999964, 1e-12);
    EXPECT_EQ(s.samples.get().size(), (1000 - 440) * 2u);
    // In the ramp the left value equals the frame number, so 440 at the front shows that frames 0
    // to 439 were dropped.
    EXPECT_EQ(s.samples.get()[0], 440);
}

TEST(AudioResampler, EqualRatesScaleByFullRange) {
    AudioShared s;
    configure(s, 32000, 32000, {32767, -32768, 0, 16384, 100, -100});
    std::vector<float> out(6);
    audio_output_callback(s, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // Division is by 32767 for both signs, so the lowest sample lands slightly below -1 and isn't
    // clamped.
    EXPECT_FLOAT_EQ(out[1], -32768.0f / 32767.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_FLOAT_EQ(out[3], 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(out[4], 100.0f / 32767.0f);
    EXPECT_TRUE(s.samples.get().empty());
    EXPECT_EQ(s.underruns.load(), 0u) << "every frame it filled had a sample";
}

TEST(AudioResampler, RunningOutRepeatsLastFrameThenSilence) {
    AudioShared s;
    configure(s, 48000, 48000, {10, 20, 30, 40, 50, 60});
    // Five frames are asked for and three are queued. The 7.0 filling would show through wherever
    // the callback failed to write silence.
    std::vector<float> out(10, 7.0f);
    audio_output_callback(s, out);
    const float k = 32767.0f;
    std::vector<float> expected{10 / k, 20 / k, 30 / k, 40 / k, 50 / k, 60 / k, 0, 0, 0, 0};
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    EXPECT_TRUE(s.samples.get().empty());
    EXPECT_EQ(s.read_pos.load(), 0.0);
    // Two frames were missing but the count is one: it goes up per callback, not per frame.
    EXPECT_EQ(s.underruns.load(), 1u);
}

TEST(AudioResampler, InterpolatesBetweenFramesAndLeavesOddTailUntouched) {
    AudioShared s;
    // The step is 24000 / 48000 = 0.5 frames. The first output frame sits at 0.0 and gives (0,
    // 1000), the second at 0.5 and gives the mean of (0, 1000) and (1000, -1000), which is (500,
    // 0). The position then reaches 1.0, so one frame goes and 0.0 remains.
    configure(s, 24000, 48000, {0, 1000, 1000, -1000, 2000, 0});
    std::vector<float> out(5, 9.0f);
    audio_output_callback(s, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 1000 / 32767.0f);
    EXPECT_FLOAT_EQ(out[2], 500 / 32767.0f);  // halfway
    EXPECT_FLOAT_EQ(out[3], 0.0f);
    // The fifth float has no partner to make a stereo frame, so it keeps its old value.
    EXPECT_EQ(out[4], 9.0f);
    EXPECT_EQ(s.samples.get().size(), 4u);  // one frame consumed
    EXPECT_EQ(s.read_pos.load(), 0.0);
}

TEST(AudioResampler, SilenceWithoutRatesOrSamplesKeepsPosition) {
    struct Case {
        uint32_t core, device;
        std::vector<int16_t> samples;
    };
    // In turn: no core rate, no device rate, and both rates with an empty queue.
    for (const Case& c : {Case{0, 48000, {1, 2}}, Case{48000, 0, {1, 2}}, Case{48000, 48000, {}}}) {
        AudioShared s;
        configure(s, c.core, c.device, c.samples, 0.25);
        std::vector<float> out(4, 3.0f);
        audio_output_callback(s, out);
        for (float v : out) EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(s.read_pos.load(), 0.25);
        // Samples that can't be played yet stay queued rather than being thrown away.
        EXPECT_EQ(s.samples.get(), c.samples);
        // Only a stream that has rates and nothing to play has run out.
        EXPECT_EQ(s.underruns.load(), c.core != 0 && c.device != 0 ? 1u : 0u);
    }
}

TEST(AudioProducer, OverflowKeepsNewestWholeFrames) {
    struct Case {
        uint32_t rate;
        size_t kept;
    };
    // The limit counts single samples. 44100 × 300 / 1000 is 13230, which is even, while 22050
    // gives 6615, which would split a frame, so 6614 are kept.
    for (const Case& c : {Case{44100, 13230}, Case{22050, 6614}}) {
        AudioShared s;
        s.max_samples.store(static_cast<size_t>(c.rate) * 300 / 1000);
        s.read_pos.store(0.5);
        const auto delivery = ramp(10000);
        push_audio_samples(s, delivery.data(), 1000);
        EXPECT_EQ(s.read_pos.load(), 0.5) << "below the limit nothing moves";
        // 2000 samples are already queued and 20000 more arrive, which passes both limits. The
        // oldest go first.
        push_audio_samples(s, delivery.data(), 10000);
        const auto kept = s.samples.get();
        ASSERT_EQ(kept.size(), c.kept) << c.rate;
        EXPECT_EQ(kept.back(), delivery.back());
        // The difference is even, so the queue still starts with a left sample. A cut at an odd
        // place would swap the channels from here on.
        EXPECT_EQ(kept.front(), delivery[delivery.size() - c.kept]);
        // The old fraction belonged to a frame that was dropped, so reading starts afresh at the
        // new front.
        EXPECT_EQ(s.read_pos.load(), 0.0);
    }
}

TEST(AudioProducer, AudioOffDropsDeliveries) {
    // A fresh AudioShared has a limit of zero, which means audio is off and deliveries are
    // ignored.
    AudioShared s;
    const int16_t frames[] = {1, 2, 3, 4};
    push_audio_samples(s, frames, 2);
    EXPECT_TRUE(s.samples.get().empty());
    s.max_samples.store(100);
    // With audio on, a null pointer or a frame count of zero still adds nothing.
    push_audio_samples(s, nullptr, 2);
    push_audio_samples(s, frames, 0);
    EXPECT_TRUE(s.samples.get().empty());
    push_audio_samples(s, frames, 2);
    EXPECT_EQ(s.samples.get().size(), 4u);
}

TEST(AudioRateChoice, PicksRangeHoldingCoreRateOrBestFallback) {
    const auto f32 = [](uint32_t lo, uint32_t hi) { return OutputConfigRange{2, SampleFormat::F32, lo, hi}; };
    struct Case {
        std::vector<OutputConfigRange> configs;
        uint32_t core;
        std::optional<uint32_t> device;
        uint32_t chosen_max;
    };
    // A range that holds the core rate gives that very rate. Otherwise the range with the highest
    // maximum is used, at a rate that may lie below that maximum: 45000 gives 44100 and 40000
    // gives 32000. Mono and 16-bit ranges are passed over, which can leave nothing to choose.
    const std::vector<Case> cases{
        {{f32(44100, 44100), f32(48000, 48000)}, core_rate_from_sample_rate(32040.5), 48000, 48000},
        {{f32(44100, 44100), f32(48000, 48000)}, 44100, 44100, 44100},
        {{f32(8000, 96000)}, 32041, 32041, 96000},
        {{f32(50000, 60000)}, 32041, 50000, 60000},  // clamped into the only range
        {{f32(8000, 40000)}, 44100, 32000, 40000},
        {{f32(8000, 45000), f32(1000, 44100)}, 48000, 44100, 45000},
        {{f32(100, 200), f32(300, 400), f32(350, 400)}, 48000, 400, 400},  // tie: the last
        {{OutputConfigRange{1, SampleFormat::F32, 8000, 96000}, OutputConfigRange{2, SampleFormat::I16, 8000, 96000}},
         48000, std::nullopt, 0},
        {{}, 48000, std::nullopt, 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        auto chosen = choose_output_config(c.configs, c.core);
        ASSERT_EQ(chosen.has_value(), c.device.has_value()) << i;
        if (!chosen) continue;
        EXPECT_EQ(chosen->device_rate, *c.device) << i;
        EXPECT_EQ(chosen->config.max_rate, c.chosen_max) << i;
    }
    // The tie picks the last of the highest.
    auto tie = choose_output_config({f32(100, 200), f32(300, 400), f32(350, 400)}, 48000);
    // Both tied ranges end at 400, so only the minimum tells which one was picked.
    EXPECT_EQ(tie->config.min_rate, 350u);
}

// Halves round up, negative and NaN rates become 0, and rates too large for 32 bits stop at the
// largest value instead of wrapping.
TEST(AudioRateChoice, CoreRateRoundsAndClamps) {
    EXPECT_EQ(core_rate_from_sample_rate(32040.5), 32041u);
    EXPECT_EQ(core_rate_from_sample_rate(44099.4), 44099u);
    EXPECT_EQ(core_rate_from_sample_rate(-3.0), 0u);
    EXPECT_EQ(core_rate_from_sample_rate(std::nan("")), 0u);
    EXPECT_EQ(core_rate_from_sample_rate(1e12), 4294967295u);
}

namespace {

// Counts itself in and out through alive, so a test can see whether a stream was destroyed. The
// counter must outlive the stream.
struct FakeStream : OutputStream {
    // Kept so that a test can pull audio by hand, as a device's audio thread would.
    OutputDataCallback data;
    bool fail_play = false;
    std::atomic<int>* alive;
    FakeStream(OutputDataCallback d, std::atomic<int>* a) : data(std::move(d)), alive(a) { ++*alive; }
    ~FakeStream() override { --*alive; }
    Status<std::string> play() override {
        if (fail_play) return make_err(std::string("play refused"));
        return ok_unit();
    }
};

struct FakeDevice : OutputDevice {
    // Not owned. Service is still incomplete here, so the methods that read its fields are defined
    // below it.
    struct Service* owner;
    explicit FakeDevice(struct Service* o) : owner(o) {}
    std::string name() const override { return "fake"; }
    Result<std::vector<OutputConfigRange>, std::string> supported_output_configs() override;
    Result<std::unique_ptr<OutputStream>, std::string> build_output_stream(
        uint16_t, uint32_t rate, OutputDataCallback data, OutputErrorCallback) override;
};

// Each field makes one step of starting audio fail or records what happened. Set them before the
// start call, since the device reads them as it goes.
struct Service : AudioService {
    bool has_device = true;
    std::optional<std::string> list_error;
    std::vector<OutputConfigRange> configs{{2, SampleFormat::F32, 48000, 48000}};
    std::optional<std::string> build_error;
    bool fail_play = false;
    uint32_t opened_rate = 0;
    std::atomic<int> alive{0};
    // Not owned, and valid only while the engine still holds the stream.
    FakeStream* last = nullptr;
    std::unique_ptr<OutputDevice> default_output_device() override {
        if (!has_device) return nullptr;
        return std::make_unique<FakeDevice>(this);
    }
};

Result<std::vector<OutputConfigRange>, std::string> FakeDevice::supported_output_configs() {
    if (owner->list_error) return make_err(*owner->list_error);
    return owner->configs;
}

Result<std::unique_ptr<OutputStream>, std::string> FakeDevice::build_output_stream(
    uint16_t, uint32_t rate, OutputDataCallback data, OutputErrorCallback) {
    if (owner->build_error) return make_err(*owner->build_error);
    // Set only once the open can no longer be refused, so 0 means that no stream was built.
    owner->opened_rate = rate;
    auto s = std::make_unique<FakeStream>(std::move(data), &owner->alive);
    s->fail_play = owner->fail_play;
    owner->last = s.get();
    return std::unique_ptr<OutputStream>(std::move(s));
}

}  // namespace

TEST(AudioStart, ConfiguresCellsAndStreamThenStops) {
    // Declared before the engine and so destroyed after it: a stream the engine still holds lowers
    // the service's counter as it goes.
    Service service;
    AudioEngine engine;
    // Leftovers from an earlier game, which starting must clear.
    engine.shared->samples.set({1, 2, 3, 4});
    start_audio_output(engine, 44100.0, service);
    EXPECT_EQ(engine.shared->core_rate.load(), 44100u);
    EXPECT_EQ(engine.shared->device_rate.load(), 48000u);
    // 300 ms at the core's rate, not the device's: 44100 × 300 / 1000 samples.
    EXPECT_EQ(engine.shared->max_samples.load(), 13230u);
    EXPECT_TRUE(engine.shared->samples.get().empty());
    EXPECT_EQ(service.opened_rate, 48000u);
    ASSERT_NE(engine.stream, nullptr);
    EXPECT_EQ(service.alive.load(), 1);

    const int16_t frames[] = {32767, 32767, 32767, 32767};
    push_audio_samples(*engine.shared, frames, 2);
    std::vector<float> out(2);
    // Goes through the callback the engine handed to the stream, which shows that it reads the
    // same shared cells.
    service.last->data(out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);

    // Gives stop_audio something to clear.
    push_audio_samples(*engine.shared, frames, 2);
    stop_audio(engine);
    EXPECT_EQ(service.alive.load(), 0);
    EXPECT_EQ(engine.stream, nullptr);
    EXPECT_TRUE(engine.shared->samples.get().empty());
    EXPECT_EQ(engine.shared->core_rate.load(), 0u);
    EXPECT_EQ(engine.shared->device_rate.load(), 0u);
    EXPECT_EQ(engine.shared->max_samples.load(), 13230u);  // left for the next launch
    std::vector<float> after(4, 5.0f);
    audio_output_callback(*engine.shared, after);
    for (float v : after) EXPECT_EQ(v, 0.0f);
}

TEST(AudioStart, FailuresLeaveGameSilentWithCellsSet) {
    struct Case {
        const char* name;
        void (*arrange)(Service&);
        uint32_t device_rate;
    };
    // In the order of the start steps. The device rate is stored once a range has been chosen, so
    // it's 0 for the first three and 48000 when opening or playing fails.
    const Case cases[] = {
        {"no device", [](Service& s) { s.has_device = false; }, 0},
        {"listing fails", [](Service& s) { s.list_error = "busy"; }, 0},
        {"no stereo f32", [](Service& s) { s.configs = {{2, SampleFormat::I16, 8000, 96000}}; }, 0},
        {"open fails", [](Service& s) { s.build_error = "no"; }, 48000},
        {"play fails", [](Service& s) { s.fail_play = true; }, 48000},
    };
    for (const Case& c : cases) {
        Service service;
        c.arrange(service);
        AudioEngine engine;
        start_audio_output(engine, 32000.0, service);
        EXPECT_EQ(engine.stream, nullptr) << c.name;
        // When play fails the stream already exists, so the engine has to destroy it and not
        // merely leave its pointer null.
        EXPECT_EQ(service.alive.load(), 0) << c.name;
        EXPECT_EQ(engine.shared->core_rate.load(), 32000u) << c.name;
        EXPECT_EQ(engine.shared->max_samples.load(), 9600u) << c.name;
        EXPECT_EQ(engine.shared->device_rate.load(), c.device_rate) << c.name;
    }
}

TEST(AudioStart, ZeroSampleRateLeavesAudioOff) {
    Service service;
    AudioEngine engine;
    start_audio_output(engine, 0.0, service);
    EXPECT_EQ(engine.shared->max_samples.load(), 0u);
    EXPECT_EQ(engine.stream, nullptr);
    EXPECT_EQ(service.opened_rate, 0u);
}

TEST(SdlAudioService, DummyDriverOpensAndPullsSamples) {
    auto device = sdl_audio_service().default_output_device();
    ASSERT_NE(device, nullptr);
    auto configs = device->supported_output_configs();
    ASSERT_TRUE(configs.ok());
    ASSERT_EQ(configs->size(), 1u);
    EXPECT_EQ((*configs)[0].channels, 2);
    EXPECT_EQ((*configs)[0].format, SampleFormat::F32);
    EXPECT_EQ((*configs)[0].min_rate, 48000u);  // dummy gives no default spec

    // Atomic because SDL runs the data callback on its own thread.
    std::atomic<int> calls{0};
    std::atomic<int> errors{0};
    auto stream = device->build_output_stream(
        2, 48000, [&](std::span<float> out) { std::fill(out.begin(), out.end(), 0.0f); ++calls; },
        [&](const std::string&) { ++errors; });
    ASSERT_TRUE(stream.ok()) << stream.error();
    ASSERT_TRUE((*stream)->play().ok());
    EXPECT_TRUE(wait_for([&] { return calls.load() > 0; }));

    // A removed device is reported once.
    for (int round = 0; round < 2; ++round) {
        // The opened device's id isn't visible here, so a range of ids is tried. The second round
        // repeats them all and must not report again.
        for (Uint32 id = 1; id <= 16; ++id) {
            SDL_Event removed{};
            removed.type = SDL_AUDIODEVICEREMOVED;
            removed.adevice.which = id;
            SDL_PushEvent(&removed);
        }
    }
    // No event loop runs in this test, so the report has to come during SDL_PushEvent itself.
    EXPECT_EQ(errors.load(), 1);
    // Ends the stream while the counters its callbacks refer to still exist.
    stream->reset();
}

TEST(SdlAudioService, DiskDriverWritesTheSamples) {
    velmoria::test_support::TempDir dir;
    const auto file = dir / "out.raw";
    // SDL reads these variables when the driver and device are opened, so they must be set before
    // audio starts.
    velmoria::test_support::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    velmoria::test_support::ScopedEnv out("SDL_DISKAUDIOFILE", file.c_str());
    velmoria::test_support::ScopedEnv delay("SDL_DISKAUDIODELAY", "1");
    AudioEngine engine;
    start_audio_output(engine, 48000.0, sdl_audio_service());
    ASSERT_NE(engine.stream, nullptr);
    // 4800 frames are 9600 samples, below the limit of 14400 at this rate, so none are dropped.
    std::vector<int16_t> tone(4800 * 2, 16384);
    push_audio_samples(*engine.shared, tone.data(), 4800);
    EXPECT_TRUE(wait_for([&] { return engine.shared->samples.get().empty(); }));
    // An empty queue only shows that the callback took the samples. Stopping first lets the device
    // finish with the file before it's read.
    stop_audio(engine);
    const std::string bytes = velmoria::test_support::read_file(file);
    ASSERT_GE(bytes.size(), 4800u * 2 * sizeof(float));
    const float* f = reinterpret_cast<const float*>(bytes.data());
    size_t loud = 0;
    // 16384 / 32767 is about 0.5, while silence before and after the tone is 0 and isn't counted.
    // The exact total shows that no sample was lost or played twice.
    for (size_t i = 0; i < bytes.size() / sizeof(float); ++i) loud += f[i] > 0.49f && f[i] < 0.51f;
    EXPECT_EQ(loud, 4800u * 2);
}
