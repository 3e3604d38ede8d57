#pragma once
// ADPCM decoding of the voices: 8-halfword blocks of 28 samples, decoded four at a time into
// each voice's 32-entry ring whenever fewer than 11 samples are waiting.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

// Decodes one halfword (4 samples) of the current block into the ring.
void decodeHalfword(Voice& voice, std::uint16_t word);

// The decoder's part of one sample for voice `index` of `spu`.
void stepDecoder(Spu& spu, std::uint32_t index);

}  // namespace psx::spu
