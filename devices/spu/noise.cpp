#include "devices/spu/noise.hpp"

namespace psx::spu {

void stepNoise(Spu& spu) {
    const std::uint32_t rf = (spu.SPUControl >> 8) & 0x3F;
    std::uint32_t dividerStep = 0x8000, counterStep = 8;
    if (rf < 0x3C) {
        dividerStep = 2u << (rf >> 2);
        counterStep = 4 + (rf & 3);
    }
    spu.NoiseDivider += dividerStep;
    if (!(spu.NoiseDivider & 0x8000)) return;
    spu.NoiseDivider = 0;
    spu.NoiseCounter += counterStep;
    if (!(spu.NoiseCounter & 8)) return;
    spu.NoiseCounter &= 7;
    const std::uint32_t l = spu.LFSR;
    const std::uint32_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
    spu.LFSR = static_cast<std::uint16_t>((l << 1) | bit);
}

}  // namespace psx::spu
