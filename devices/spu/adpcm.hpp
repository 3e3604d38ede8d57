#pragma once
// ADPCM decoding of the voices: 8-halfword blocks of 28 samples, decoded four at a time into
// each voice's 32-entry ring whenever fewer than 11 samples are waiting.

#include <cstdint>

#include "devices/spu/lanes.hpp"
#include "devices/spu/state.hpp"

namespace psx::spu {

namespace adpcm_detail {

// (weight of the newer sample, weight of the older sample), by filter index.
inline constexpr std::int32_t kWeights[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

}  // namespace adpcm_detail

// Raises the interrupt when it is enabled and the voice fetches at the interrupt address or in
// its block.
inline void checkFetch(const Spu& spu, std::uint32_t address) {
    if ((spu.SPUControl & kCtrlIrqEnable) && (spu.IRQAddr == (address & kRamMask) || spu.IRQAddr == (address & 0x3FFF8)))
        checkIrqAddress(spu.IRQAddr);
}

// The filter's last two samples, newest in m1.
struct DecodeHistory {
    std::int32_t m2, m1;
};

// What the current block's header sets for decoding its halfwords: the shift, the mask of the
// nibbles heard (an out-of-range shift hears only their signs) and the filter's weights.
struct DecodeFilter {
    std::uint32_t shift;
    std::uint16_t mask;
    std::int32_t newer, older;
};

inline DecodeFilter decodeFilter(const Voice& voice) {
    const bool inRange = voice.DecodeShift <= 12;
    return {inRange ? voice.DecodeShift : 8u, static_cast<std::uint16_t>(inRange ? 0xFFFF : 0x8888),
            adpcm_detail::kWeights[voice.DecodeWeight & 0xF][0], adpcm_detail::kWeights[voice.DecodeWeight & 0xF][1]};
}

// Decodes one halfword (4 samples) of the current block into `out`, oldest first, from and into
// `history`. Inline, as the mixer's first pass decodes straight into its own buffer and keeps
// the history and the filter in registers from one halfword to the next: through the voice's
// fields every halfword's first sample would wait on a store and a load.
[[gnu::always_inline]] inline void decodeSamples(const DecodeFilter& filter, std::uint16_t word, std::int16_t* out,
                                                 DecodeHistory& history) {
    // The four nibbles at the top of 16-bit lanes, shifted down together: only the filter has to
    // go from one sample to the next.
    using lanes::Lanes;
    const Lanes spread = _mm_mullo_epi16(_mm_set1_epi16(static_cast<std::int16_t>(word & filter.mask)),
                                         _mm_setr_epi16(0x1000, 0x100, 0x10, 1, 0, 0, 0, 0));
    alignas(16) std::int16_t scaled[8];
    lanes::store(scaled, _mm_sra_epi16(_mm_and_si128(spread, _mm_set1_epi16(static_cast<std::int16_t>(0xF000))),
                                       _mm_cvtsi32_si128(static_cast<int>(filter.shift))));
    std::int32_t m2 = history.m2, m1 = history.m1;
    for (std::uint32_t k = 0; k < 4; ++k) {
        std::int32_t sample = scaled[k] + ((m2 * filter.older) >> 6) + ((m1 * filter.newer) >> 6);
        // Each sample waits on the one before; a branch, rarely taken, keeps the clamp off
        // that chain, where conditional moves would lengthen every step.
        if (static_cast<std::uint32_t>(sample + 0x8000) > 0xFFFF) [[unlikely]] sample = sample < 0 ? -0x8000 : 0x7FFF;
        out[k] = static_cast<std::int16_t>(sample);
        m2 = m1;
        m1 = sample;
    }
    history = {m2, m1};
}

// The same with the history in the voice.
[[gnu::always_inline]] inline void decodeSamples(Voice& voice, std::uint16_t word, std::int16_t* out) {
    DecodeHistory history{voice.DecodeM2, voice.DecodeM1};
    decodeSamples(decodeFilter(voice), word, out, history);
    voice.DecodeM2 = static_cast<std::int16_t>(history.m2);
    voice.DecodeM1 = static_cast<std::int16_t>(history.m1);
}

// Decodes one halfword (4 samples) of the current block into the ring.
void decodeHalfword(Voice& voice, std::uint16_t word);

// The next halfword of samples of voice `index`, entering the next block first when the
// current one is done: its end flags loop or release the voice, its header sets the filter.
// `kIrqWatched` false says the interrupt is off all the while, so the fetch is not watched.
template <bool kIrqWatched = true>
[[gnu::always_inline]] inline std::uint16_t nextHalfword(Spu& spu, std::uint32_t index) {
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
    if (kIrqWatched) checkFetch(spu, v.CurAddr);
    if ((v.CurAddr & 7) == 0) {
        const std::uint16_t h = spu.SPURAM[v.CurAddr];
        v.DecodeShift = h & 0xF;
        v.DecodeWeight = (h >> 4) & 0xF;
        v.DecodeFlags = static_cast<std::uint8_t>(h >> 8);
        if ((h & 0x400) && !v.IgnoreSampLA) v.LoopAddr = v.CurAddr;
        v.CurAddr += 1;
    }
    const std::uint16_t word = spu.SPURAM[v.CurAddr];
    v.CurAddr = (v.CurAddr + 1) & kRamMask;
    return word;
}

// Fetches and decodes the next halfword of voice `index` into its ring.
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
