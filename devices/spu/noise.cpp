/*
 * Advances the shared divider, counter and shift register, filling one noise value per sample; the
 * state is worked on in locals and stored back at the end, so runs of any length join up.
 */
#include "devices/spu/noise.hpp"

namespace psx::spu {

void runNoise(Spu& spu, std::uint16_t* heard, std::uint32_t count) {
    const std::uint32_t rf = (spu.SPUControl >> 8) & 0x3F;
    std::uint32_t dividerStep = 0x8000, counterStep = 8;
    if (rf < 0x3C) {
        // At rate 0 the divider needs 16384 samples and the counter two carries: one shift per
        // 32768 samples.
        dividerStep = 2u << (rf >> 2);
        counterStep = 4 + (rf & 3);
    }
    std::uint32_t divider = spu.NoiseDivider, counter = spu.NoiseCounter;
    std::uint16_t lfsr = spu.LFSR;
    for (std::uint32_t s = 0; s < count; ++s) {
        heard[s] = lfsr;
        divider += dividerStep;
        if (!(divider & 0x8000)) continue;
        divider = 0;
        counter += counterStep;
        if (!(counter & 8)) continue;
        counter &= 7;
        const std::uint32_t l = lfsr;
        // The final 1 lets a register of zero start moving.
        const std::uint32_t bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
        lfsr = static_cast<std::uint16_t>((l << 1) | bit);
    }
    spu.NoiseDivider = divider;
    spu.NoiseCounter = counter;
    spu.LFSR = lfsr;
}

}  // namespace psx::spu
