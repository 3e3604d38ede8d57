#pragma once
// The host stream the audio output queues its frames on: 16-bit little-endian stereo frames that
// the host's audio thread plays, with a playback ratio to nudge and a device to pause. SDL's
// audio stream in the program; a test gives the output a stream of its own.

#include <cstdint>
#include <memory>

namespace psx::host {

class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual void put(const std::int16_t* frames, std::int32_t count) = 0;
    virtual std::int32_t queuedBytes() const = 0;
    virtual void setFrequencyRatio(float ratio) = 0;
    virtual float frequencyRatio() const = 0;
    virtual void pauseDevice() = 0;
    virtual void resumeDevice() = 0;
};

// A stream on the host's default playback device at `rate` Hz, its device paused; null (after
// an error line) when the host has no audio.
using AudioStreamOpener = std::unique_ptr<AudioStream> (*)(std::int32_t rate);

std::unique_ptr<AudioStream> open_sdl_audio_stream(std::int32_t rate);

}  // namespace psx::host
