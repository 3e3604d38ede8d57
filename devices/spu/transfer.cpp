/*
 * Moves data in and out of the current SPU record: 32-bit DMA words to and from SPURAM at RWAddr,
 * and mixed output from the front of MixBuffer. Both DMA directions go through halfword helpers
 * that step RWAddr with wraparound and hand each new address to checkIrqAddress.
 */
#include <algorithm>
#include <cstring>

#include "devices/spu/spu.hpp"

namespace psx::spu {

namespace {

void storeHalfword(Spu& spu, std::uint16_t value) {
    spu.SPURAM[spu.RWAddr] = value;
    spu.RWAddr = (spu.RWAddr + 1) & kRamMask;
    checkIrqAddress(spu.RWAddr);
}

std::uint16_t loadHalfword(Spu& spu) {
    const std::uint16_t value = spu.SPURAM[spu.RWAddr];
    spu.RWAddr = (spu.RWAddr + 1) & kRamMask;
    checkIrqAddress(spu.RWAddr);
    return value;
}

}  // namespace

void dmaWrite(std::uint32_t word) {
    Spu& spu = *spu_cur;
    // Masked before first use, since the helpers index with RWAddr as it stands and mask only
    // after stepping.
    spu.RWAddr &= kRamMask;
    checkIrqAddress(spu.RWAddr);
    storeHalfword(spu, static_cast<std::uint16_t>(word));
    storeHalfword(spu, static_cast<std::uint16_t>(word >> 16));
}

std::uint32_t dmaRead() {
    Spu& spu = *spu_cur;
    spu.RWAddr &= kRamMask;
    checkIrqAddress(spu.RWAddr);
    const std::uint32_t low = loadHalfword(spu);
    const std::uint32_t high = loadHalfword(spu);
    return high << 16 | low;
}

std::int32_t takeOutput(std::int16_t* destination, std::int32_t n) {
    Spu& spu = *spu_cur;
    spu.MixCount = std::min(spu.MixCount, kMixFrames);
    const auto count = static_cast<std::uint32_t>(spu.MixCount);
    // A negative n takes everything: of 100 waiting, -1 or 500 takes 100, while 30 takes 30 and
    // moves the other 70 to the front.
    const std::uint32_t taken =
        (n < 0 || static_cast<std::uint32_t>(n) > count) ? count : static_cast<std::uint32_t>(n);
    if (taken == 0) return 0;
    std::memcpy(destination, spu.MixBuffer, taken * sizeof spu.MixBuffer[0]);
    std::memmove(spu.MixBuffer, spu.MixBuffer + taken, (count - taken) * sizeof spu.MixBuffer[0]);
    spu.MixCount = count - taken;
    return static_cast<std::int32_t>(taken);
}

}  // namespace psx::spu
