#include <algorithm>

#include "devices/spu/mix_block.hpp"
#include "devices/spu/reverb.hpp"

namespace psx::spu {

namespace {

// Sound RAM below this holds the four capture buffers, written every sample.
constexpr std::uint32_t kCaptureEnd = 0x800;
// A voice fetches at most a header and one halfword of samples per sample, so in n samples it
// reads no further than 2n halfwords past where it starts, or past its loop address: a loop
// address it meets on the way lies inside what it has already read.
constexpr std::uint32_t kFetchSlack = 8;

// Samples a fetch from `start` can run before it could reach the area below `floor`.
std::uint32_t framesBefore(std::uint32_t start, std::uint32_t floor) {
    start &= kRamMask;
    if (start < kCaptureEnd || start + kFetchSlack >= floor) return 0;
    return (floor - start - kFetchSlack) / 2;
}

}  // namespace

std::uint32_t independentFrames(const Spu& spu, std::uint32_t wanted) {
    const std::uint32_t floor = reverbWriteFloor(spu);
    std::uint32_t frames = wanted;
    for (std::uint32_t i = 0; i < kVoiceCount && frames > 1; ++i) {
        const Voice& v = spu.Voices[i];
        const std::uint32_t bit = 1u << i;
        const bool keyedOn = spu.VoiceOn & bit;
        if (isSilent(spu, v, keyedOn, bit)) continue;
        frames = std::min({frames, framesBefore(v.CurAddr, floor), framesBefore(v.LoopAddr & ~7u, floor)});
        if (keyedOn) frames = std::min(frames, framesBefore(v.StartAddr & ~7u, floor));
    }
    return std::max(frames, 1u);
}

}  // namespace psx::spu
