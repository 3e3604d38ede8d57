// The program's audio stream: SDL's, on the default playback device. Each stream holds one
// reference on SDL's audio subsystem, so the subsystem closes with the last stream.

#include <SDL3/SDL.h>

#include "host/audio/audio_stream.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

class SdlAudioStream final : public AudioStream {
public:
    // The stream arrives already open, and its reference on the audio subsystem passes to this
    // object along with it.
    explicit SdlAudioStream(SDL_AudioStream* stream) : stream_(stream) {}
    ~SdlAudioStream() override {
        // The stream goes before the subsystem reference: if this were the last reference,
        // quitting first would shut audio down while the stream still exists. Destroying a stream
        // made by SDL_OpenAudioDeviceStream also closes its device.
        SDL_DestroyAudioStream(stream_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioStream(const SdlAudioStream&) = delete;
    SdlAudioStream& operator=(const SdlAudioStream&) = delete;

    void put(const std::int16_t* frames, std::int32_t count) override {
        // SDL counts bytes, and a frame is two 16-bit samples, so 735 frames are passed as 2,940
        // bytes.
        SDL_PutAudioStreamData(stream_, frames, count * 4);
    }
    std::int32_t queuedBytes() const override { return SDL_GetAudioStreamQueued(stream_); }
    void setFrequencyRatio(float ratio) override { SDL_SetAudioStreamFrequencyRatio(stream_, ratio); }
    float frequencyRatio() const override { return SDL_GetAudioStreamFrequencyRatio(stream_); }
    void pauseDevice() override { SDL_PauseAudioStreamDevice(stream_); }
    void resumeDevice() override { SDL_ResumeAudioStreamDevice(stream_); }

private:
    SDL_AudioStream* stream_;
};

}  // namespace

std::unique_ptr<AudioStream> open_sdl_audio_stream(std::int32_t rate) {
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        logf(kError, "audio", "SDL_InitSubSystem(AUDIO) failed: {}; audio disabled", SDL_GetError());
        return nullptr;
    }
    // This is the format the program writes; SDL converts it to whatever the device runs at.
    const SDL_AudioSpec spec{.format = SDL_AUDIO_S16LE, .channels = 2, .freq = rate};
    // With no callback, data enters only through put(). SDL opens such a device paused, so nothing
    // is heard until resumeDevice().
    SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (stream == nullptr) {
        logf(kError, "audio", "SDL_OpenAudioDeviceStream({} Hz) failed: {}; audio disabled", rate, SDL_GetError());
        // No SdlAudioStream exists yet to give the reference back in its destructor.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_AudioSpec device{};
    int periodFrames = 0;
    if (SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(stream), &device, &periodFrames))
        logf(kInfo, "audio", "{} Hz stream on a {} Hz device, {} frames per period", rate, device.freq, periodFrames);
    return std::make_unique<SdlAudioStream>(stream);
}

}  // namespace psx::host
