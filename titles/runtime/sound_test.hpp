#pragma once
// A title's sound-test player: it works on each field's mixed SPU output before the output is
// captured or played.

#include <cstdint>

namespace psx::game {

class SoundTestPlayer {
public:
    virtual ~SoundTestPlayer() = default;
    // `frames` stereo frames of signed 16-bit samples (left, right), changed in place.
    virtual void process(std::int16_t* samples, std::int32_t frames) = 0;
};

}  // namespace psx::game
