#pragma once
// One Game's sound on the host: a stream of 16-bit stereo frames at 44,100 Hz, fed once per
// display field. The queue is held near 90 ms by nudging the playback ratio; playback waits for
// a full queue (priming), primes again when the queue runs dry, and a field's sound is dropped
// rather than letting the queue pass 180 ms. Only the session holding the claim is fed.
// Main thread only; the host plays the queue on its own audio thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "host/audio/audio_stream.hpp"

namespace psx::host {

// The ratio that drifts a smoothed queue level back towards 90 ms: faster above, slower below,
// never more than half a per cent either way.
double playback_ratio(double levelBytes);

class AudioOutput {
public:
    static constexpr std::int32_t kPrimeBytes = 15'876;  // 90 ms: 3,969 frames
    static constexpr std::int32_t kDropAboveBytes = 31'751;

    using NanoClock = std::int64_t (*)();

    explicit AudioOutput(AudioStreamOpener opener = &open_sdl_audio_stream, NanoClock clock = nullptr);

    // Only a change is acted on; releasing keeps the stream and only stops the feeding.
    void claim(bool value);
    bool claimed() const { return claimed_; }
    bool allowed(bool windowShown) const;
    // A stream with that rate exists afterwards, or the answer is false.
    bool open(std::int32_t rate);
    bool hasStream() const { return stream_ != nullptr; }
    // One field's frames (4 bytes each).
    void feed(const std::int16_t* frames, std::int32_t count);
    // The end-of-run line.
    void report() const;

    bool primed() const { return primed_; }
    double level() const { return level_; }
    std::uint64_t reprimes() const { return reprimes_; }
    std::uint64_t drops() const { return drops_; }

    // True while a pad resume still replays at full speed: nothing is queued then. None: never.
    std::function<bool()> fastReplay;

private:
    std::int32_t queued() const;
    float ratio() const;
    void reportRate(std::int32_t count);

    AudioStreamOpener opener_;
    NanoClock clock_;
    bool claimed_ = true;
    std::unique_ptr<AudioStream> stream_;
    std::int32_t rate_ = 0;
    bool primed_ = false;
    double level_ = 0;
    std::uint64_t reprimes_ = 0;
    std::uint64_t drops_ = 0;
    struct RateWindow {
        std::int64_t start = 0;
        bool set = false;
        std::int32_t frames = 0;
        std::int32_t drops = 0;
        std::int32_t calls = 0;
    } window_;
};

}  // namespace psx::host
