#include "devices/spu/adpcm.hpp"

namespace psx::spu {

namespace {

// (weight of the newer sample, weight of the older sample), by filter index.
constexpr std::int32_t kWeights[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

}  // namespace

void decodeHalfword(Voice& voice, std::uint16_t word) {
    std::uint32_t shift = voice.DecodeShift;
    if (shift > 12) {
        shift = 8;
        word &= 0x8888;
    }
    const std::int32_t newer = kWeights[voice.DecodeWeight & 0xF][0];
    const std::int32_t older = kWeights[voice.DecodeWeight & 0xF][1];
    for (std::uint32_t k = 0; k < 4; ++k) {
        const auto nibble = static_cast<std::int16_t>(static_cast<std::uint16_t>(((word >> (4 * k)) & 0xF) << 12));
        std::int32_t s = nibble >> shift;
        s += (voice.DecodeM2 * older) >> 6;
        s += (voice.DecodeM1 * newer) >> 6;
        const std::int16_t clamped = clamp16(s);
        voice.DecodeBuffer[(voice.DecodeWritePos + k) & 0x1F] = clamped;
        voice.DecodeM2 = voice.DecodeM1;
        voice.DecodeM1 = clamped;
    }
    voice.DecodeWritePos = (voice.DecodeWritePos + 4) & 0x1F;
    voice.DecodeAvail += 4;
}

void fetchHalfword(Spu& spu, std::uint32_t index) {
    Voice& v = spu.Voices[index];
    v.CurAddr &= kRamMask;
    if ((v.CurAddr & 7) == 0 && (v.DecodeFlags & 1)) {
        v.CurAddr = v.LoopAddr & ~7u & kRamMask;
        spu.BlockEnd |= 1u << index;
        if (!(v.DecodeFlags & 2) && !(spu.Noise_Mode & (1u << index))) {
            v.ADSR.Phase = kRelease;
            v.ADSR.EnvLevel = 0;
        }
    }
    checkFetch(spu, v.CurAddr);
    if ((v.CurAddr & 7) == 0) {
        const std::uint16_t h = spu.SPURAM[v.CurAddr];
        v.DecodeShift = h & 0xF;
        v.DecodeWeight = (h >> 4) & 0xF;
        v.DecodeFlags = static_cast<std::uint8_t>(h >> 8);
        if ((h & 0x400) && !v.IgnoreSampLA) v.LoopAddr = v.CurAddr;
        v.CurAddr += 1;
    }
    decodeHalfword(v, spu.SPURAM[v.CurAddr]);
    v.CurAddr = (v.CurAddr + 1) & kRamMask;
}

}  // namespace psx::spu
