#pragma once
// A run of consecutive samples mixed voice by voice: each voice plays the whole run before the
// next one starts, which keeps its state in registers and its branches predictable. What the
// voices hand to the rest of each sample (the noise they hear, the modulator of the next voice,
// the sums, the capture buffers of voices 1 and 3) is kept per sample of the run here.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

inline constexpr std::uint32_t kBlockFrames = 1024;
// The voices' arithmetic takes four samples at a time: the per-sample arrays run on past the
// block by up to three samples at zero level.
inline constexpr std::uint32_t kLanes = 4;
inline constexpr std::uint32_t kLanePad = kLanes - 1;

struct CaptureSample {
    std::int16_t value;
    bool checksIrq;  // a silent voice writes its zero without testing the interrupt address
};

struct MixBlock {
    std::uint32_t count = 0;
    // False when the run is one sample mixed in the console's own order: the captures are then
    // written at once, as a voice that plays them back in the same sample needs.
    bool defersCaptures = false;
    // The first sample of the run in which a voice hit the interrupt address; count when none.
    std::uint32_t firstIrqHit = 0;
    std::uint16_t noise[kBlockFrames + kLanePad];
    // The last mixed voice's level before the left/right volumes: the modulator of the next.
    std::int32_t modulator[kBlockFrames + kLanePad];
    // The sums of the voices kept out of the reverb and of those sent into it: a voice adds to
    // one pair alone.
    std::int32_t dryL[kBlockFrames + kLanePad], dryR[kBlockFrames + kLanePad];
    std::int32_t wetL[kBlockFrames + kLanePad], wetR[kBlockFrames + kLanePad];
    CaptureSample captures[2][kBlockFrames];  // voices 1 and 3
};

inline std::int32_t product15(std::int32_t sample, std::uint16_t volume) {
    return (sample * static_cast<std::int16_t>(volume)) >> 15;
}

// How far a voice at `pitch` moves through its samples in one, in 4096ths: the level of the
// voice before it scales the step when modulated.
inline std::uint32_t phaseStep(std::uint16_t pitch, std::int32_t modulator, bool modulated) {
    std::uint32_t step = pitch;
    if (modulated) step += static_cast<std::uint32_t>((static_cast<std::int16_t>(pitch) * modulator) >> 15);
    return step < 0x3FFF ? step : 0x3FFF;
}

// The capture buffers: CD left and right, voice 1, voice 3, each 512 halfwords.
inline std::uint32_t captureAddress(std::uint32_t buffer, std::uint32_t cwa) { return buffer << 9 | cwa; }
inline void writeCapture(Spu& spu, std::uint32_t address, std::int32_t value, bool checksIrq = true) {
    if (checksIrq) checkIrqAddress(address);
    spu.SPURAM[address] = static_cast<std::uint16_t>(value);
}

// A silent voice does nothing but give 0 until a key-on; it stays so through a block, as the
// interrupt enable and the noise mode do not change within one.
inline bool isSilent(const Spu& spu, const Voice& v, bool keyedOn, std::uint32_t bit) {
    return v.ADSR.EnvLevel == 0 && v.ADSR.Phase == kRelease && v.DecodePlayDelay == 0 &&
           !(spu.SPUControl & kCtrlIrqEnable) && !keyedOn && !(spu.Noise_Mode & bit);
}

// Runs voice `index` over every sample of the block, adding into its sums.
void mixVoice(Spu& spu, std::uint32_t index, MixBlock& block);

// Runs every voice over the block, as in order; the first passes of those that play the whole
// block unwatched run together, their decoding side by side.
void mixVoices(Spu& spu, MixBlock& block);

// The longest run, up to `wanted` samples, that mixes voice by voice exactly as sample by sample:
// no playing voice can fetch from sound RAM the captures or the reverb write in the meantime.
// 1 when even two samples could differ; the caller then mixes one sample in the console's order.
std::uint32_t independentFrames(const Spu& spu, std::uint32_t wanted);

}  // namespace psx::spu
