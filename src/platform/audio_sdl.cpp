// The audio service on SDL2: a stereo f32 stream fed from SDL's callback thread.
#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>

#include "audio/engine.hpp"
#include "common/log.hpp"

namespace velmoria::audio {

namespace {

// SDL cannot list rate ranges; a device offers one configuration at its default rate.
constexpr uint32_t FALLBACK_RATE = 48000;

// Appends SDL's own message to the text when there is one; otherwise the text stands alone.
std::string sdl_error_text(const char* what) {
    const char* e = SDL_GetError();
    if (e == nullptr || *e == '\0') return what;
    return std::string(what) + ": " + e;
}

// One playback stream: construct, open once, then play. SDL keeps a raw pointer to the object for
// both callbacks, so it must stay at one address until its destructor has withdrawn them.
class SdlStream final : public OutputStream {
public:
    SdlStream(OutputDataCallback data, OutputErrorCallback error)
        : data_(std::move(data)), error_(std::move(error)) {}

    ~SdlStream() override {
        // The flags and the device id record how far open got, so a half-opened stream is undone
        // correctly. The order matters: the watch goes first so that no event reaches a dying
        // object, and the subsystem goes last because the device depends on it.
        if (watching_) SDL_DelEventWatch(&SdlStream::on_event, this);
        // SDL_CloseAudioDevice waits for a callback in progress.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    Status<std::string> open(uint16_t channels, uint32_t rate) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return make_err(sdl_error_text("could not start the audio service"));
        }
        // Set as soon as the reference is taken, so that a failure further down still gives it
        // back in the destructor.
        started_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(channels);
        want.samples = 0;  // SDL picks its default for the rate
        want.callback = &SdlStream::on_data;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device takes.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return make_err(sdl_error_text("could not open the audio device"));
        // Added after device_ is set, because on_event compares incoming events with that id.
        SDL_AddEventWatch(&SdlStream::on_event, this);
        watching_ = true;
        return ok_unit();
    }

    Status<std::string> play() override {
        // SDL opens devices paused, so data_ is not called before this point. The pause call
        // returns nothing, which is why the status is read back to detect a failure.
        SDL_PauseAudioDevice(device_, 0);
        if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
            return make_err(sdl_error_text("could not start the audio device"));
        }
        return ok_unit();
    }

private:
    static void SDLCALL on_data(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlStream*>(userdata);
        // SDL counts in bytes and data_ in samples: a len of 4096 gives 1024 floats, or 512 stereo
        // frames. data_ runs on SDL's audio thread and has to fill the whole span, since SDL plays
        // what the buffer holds afterwards.
        self->data_(std::span<float>(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / sizeof(float)));
    }

    // A removed output device is the stream's failure.
    static int SDLCALL on_event(void* userdata, SDL_Event* event) {
        auto* self = static_cast<SdlStream*>(userdata);
        // The exchange stands last, so that events for capture devices or other outputs do not use
        // up the single report. The flag is atomic because an event watch runs on whichever thread
        // adds the event.
        if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
            event->adevice.which == self->device_ && !self->reported_.exchange(true)) {
            self->error_("the audio device was removed");
        }
        // SDL ignores the result of an event watch, so the event still reaches the queue.
        return 1;
    }

    OutputDataCallback data_;
    OutputErrorCallback error_;
    SDL_AudioDeviceID device_ = 0;
    bool watching_ = false;
    bool started_ = false;
    std::atomic<bool> reported_{false};
};

// Takes over the audio subsystem reference that default_output_device acquired and releases it on
// destruction. Creating one without that reference would unbalance SDL's count. Streams take their
// own reference and so may outlive the device.
class SdlDevice final : public OutputDevice {
public:
    SdlDevice(std::string name, uint32_t rate) : name_(std::move(name)), rate_(rate) {}
    ~SdlDevice() override { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

    std::string name() const override { return name_; }

    Result<std::vector<OutputConfigRange>, std::string> supported_output_configs() override {
        // Lowest and highest rate are the same, so a caller sees exactly one stereo f32 choice.
        return std::vector<OutputConfigRange>{
            OutputConfigRange{2, SampleFormat::F32, rate_, rate_, 0, 0}};
    }

    Result<std::unique_ptr<OutputStream>, std::string> build_output_stream(
        uint16_t channels, uint32_t rate, OutputDataCallback data, OutputErrorCallback error) override {
        auto stream = std::make_unique<SdlStream>(std::move(data), std::move(error));
        // On failure TRY returns the message and the stream is destroyed, which releases whatever
        // open had acquired.
        TRY(stream->open(channels, rate));
        return std::unique_ptr<OutputStream>(std::move(stream));
    }

private:
    std::string name_;
    uint32_t rate_;
};

class SdlAudioService final : public AudioService {
public:
    // Returns null when the audio subsystem cannot start. If only the query for details fails, a
    // device is still returned, named "default" with the fallback rate.
    std::unique_ptr<OutputDevice> default_output_device() override {
        // Each device holds one reference on SDL's audio subsystem.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            logger("velmoria::audio::engine")->warn("{}", sdl_error_text("audio service unavailable"));
            return nullptr;
        }
        char* name = nullptr;
        SDL_AudioSpec spec{};
        uint32_t rate = FALLBACK_RATE;
        std::string text = "default";
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
            if (spec.freq > 0) rate = static_cast<uint32_t>(spec.freq);
            if (name != nullptr) text = name;
            // SDL allocated the name and it has been copied into text by now. It starts out null,
            // which SDL_free accepts.
            SDL_free(name);
        }
        return std::make_unique<SdlDevice>(text, rate);
    }
};

}  // namespace

AudioService& sdl_audio_service() {
    static SdlAudioService service;
    return service;
}

}  // namespace velmoria::audio
