/*
 * Unpacks a voice's ADSR control word into the fields stepEnvelope reads.
 */
#include "devices/spu/envelope.hpp"

namespace psx::spu {

void deriveAdsr(Voice& voice) {
    const std::uint32_t c = voice.ADSRControl;
    Adsr& a = voice.ADSR;
    a.AttackRate = (c >> 8) & 0x7F;
    a.AttackExp = c & 0x8000;
    a.DecayRate = ((c >> 4) & 0xF) * 4;
    // A field of 15 gives 32768, above the top level 0x7FFF, so decay ends at its first step.
    a.SustainLevel = static_cast<std::int32_t>(((c & 0xF) + 1) * 2048);
    a.ReleaseRate = ((c >> 16) & 0x1F) * 4;
    a.ReleaseExp = c & (1u << 21);
    a.SustainRate = (c >> 22) & 0x7F;
    a.SustainDec = c & (1u << 30);
    a.SustainExp = c & (1u << 31);
}

}  // namespace psx::spu
