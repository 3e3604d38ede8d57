#pragma once
// The reverb unit: input downsampled to 22,050 Hz, reflections, combs and two all-pass stages
// over the work area in sound RAM, output upsampled back.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

// Work-area access relative to the reverb cursor, wrapping inside the work area.
std::int16_t reverbRead(std::uint16_t offset, std::int32_t extra);
void reverbWrite(std::uint16_t offset, std::int16_t value);

// The end of the sound RAM below which no reverb write lands for as long as the registers stay
// as they are: the work area's start while the cursor is inside it and no write offset carries
// an address past the end of RAM twice, 0 when that cannot be shown, the end of RAM when
// reverb writes are off.
std::uint32_t reverbWriteFloor(const Spu& spu);

struct StereoSample {
    std::int32_t left, right;
};

// One sample of the reverb with clamped inputs; returns the reverb output.
StereoSample stepReverb(Spu& spu, std::int16_t inLeft, std::int16_t inRight);

}  // namespace psx::spu
