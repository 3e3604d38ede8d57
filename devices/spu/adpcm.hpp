#pragma once
// ADPCM decoding of the voices: 8-halfword blocks of 28 samples, decoded four at a time into
// each voice's 32-entry ring whenever fewer than 11 samples are waiting.

#include <cstdint>

#include "devices/spu/state.hpp"

namespace psx::spu {

// Decodes one halfword (4 samples) of the current block into the ring.
void decodeHalfword(Voice& voice, std::uint16_t word);

// Raises the interrupt when the voice fetches at the interrupt address or in its block.
inline void checkFetch(const Spu& spu, std::uint32_t address) {
    if (spu.IRQAddr == (address & kRamMask) || spu.IRQAddr == (address & 0x3FFF8)) checkIrqAddress(spu.IRQAddr);
}

// Fetches and decodes the next halfword of voice `index`, entering the next block first when
// the current one is done.
void fetchHalfword(Spu& spu, std::uint32_t index);

// The decoder's part of one sample for voice `index` of `spu`. Inline: most samples find
// enough decoded and only watch the fetch address.
inline void stepDecoder(Spu& spu, std::uint32_t index) {
    const Voice& v = spu.Voices[index];
    if (v.DecodeAvail >= 11) {
        checkFetch(spu, (v.CurAddr - 1) & kRamMask);
        return;
    }
    fetchHalfword(spu, index);
}

}  // namespace psx::spu
