#pragma once
// Decoding the halfwords a voice fetches over a run of samples ahead of the samples themselves,
// a block at a time: unwatched, what a voice decodes depends on how often it fetches, not when.
// Several voices decode side by side, as their filters' chains are independent.

#include <cstdint>

#include "devices/spu/adpcm.hpp"
#include "devices/spu/state.hpp"

namespace psx::spu {

struct DecodedAhead {
    std::uint32_t fetches;
    bool released;  // the last of them released the voice
};

// One voice's decoding: the next `planned` halfwords of voice `index` from `address` on, into
// `out`, from and into `history`, stopping after a fetch that releases the voice.
struct DecodeJob {
    std::uint32_t index;
    std::uint32_t planned;
    std::int16_t* out;
    DecodeHistory history;
    std::uint32_t address;
    DecodedAhead decoded;
};

void decodeAhead(Spu& spu, DecodeJob& job);

// The most jobs decoded side by side, one in each lane.
inline constexpr std::uint32_t kDecodeLanes = 16;

// Does `count` jobs, up to kVoiceCount, side by side.
void decodeSideBySide(Spu& spu, DecodeJob* const* jobs, std::uint32_t count);

}  // namespace psx::spu
