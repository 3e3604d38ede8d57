/*
 * Moves a voice's decoded samples into its ring, four per halfword.
 */
#include "devices/spu/adpcm.hpp"

namespace psx::spu {

void decodeHalfword(Voice& voice, std::uint16_t word) {
    std::int16_t decoded[4];
    decodeSamples(voice, word, decoded);
    // The mask wraps the ring: from position 30 the samples go to 30, 31, 0 and 1.
    for (std::uint32_t k = 0; k < 4; ++k) voice.DecodeBuffer[(voice.DecodeWritePos + k) & 0x1F] = decoded[k];
    voice.DecodeWritePos = (voice.DecodeWritePos + 4) & 0x1F;
    voice.DecodeAvail += 4;
}

void fetchHalfword(Spu& spu, std::uint32_t index) { decodeHalfword(spu.Voices[index], nextHalfword(spu, index)); }

}  // namespace psx::spu
