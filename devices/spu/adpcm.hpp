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

// The nibbles of halfwords at the top of 16-bit lanes, shifted down together: `words` holds
// each halfword four times over, oldest nibble first.
inline lanes::Lanes scaledNibbles(const DecodeFilter& filter, lanes::Lanes words) {
    using lanes::Lanes;
    const Lanes spread = _mm_mullo_epi16(_mm_and_si128(words, _mm_set1_epi16(static_cast<std::int16_t>(filter.mask))),
                                         _mm_setr_epi16(0x1000, 0x100, 0x10, 1, 0x1000, 0x100, 0x10, 1));
    return _mm_sra_epi16(_mm_and_si128(spread, _mm_set1_epi16(static_cast<std::int16_t>(0xF000))),
                         _mm_cvtsi32_si128(static_cast<int>(filter.shift)));
}

// How much of the filter a block's weights use: none, the newer sample alone, or both.
enum class FilterTerms { kNone, kNewer, kBoth };

inline FilterTerms filterTerms(const DecodeFilter& filter) {
    if (filter.older != 0) return FilterTerms::kBoth;
    return filter.newer != 0 ? FilterTerms::kNewer : FilterTerms::kNone;
}

// The filter over the scaled nibbles of `n` halfwords, oldest first, into `out`, from and into
// `history`. Each sample waits on the one before; the terms a block's weights leave out are not
// computed, and a halfword's four samples are taken in one go, so the two before each sample
// stay in registers.
template <FilterTerms kTerms>
[[gnu::always_inline]] inline void filterSamples(const DecodeFilter& filter, const std::int16_t* scaled,
                                                 std::uint32_t n, std::int16_t* out, DecodeHistory& history) {
    const auto next = [&](std::int32_t m2, std::int32_t m1, std::int16_t nibble) {
        std::int32_t sample = nibble;
        if constexpr (kTerms != FilterTerms::kNone) sample += (m1 * filter.newer) >> 6;
        if constexpr (kTerms == FilterTerms::kBoth) sample += (m2 * filter.older) >> 6;
        // A branch, rarely taken, keeps the clamp off the chain from one sample to the next,
        // where conditional moves would lengthen every step. Without the filter a scaled nibble
        // is always in range.
        if (kTerms != FilterTerms::kNone && static_cast<std::uint32_t>(sample + 0x8000) > 0xFFFF) [[unlikely]]
            sample = sample < 0 ? -0x8000 : 0x7FFF;
        return sample;
    };
    std::int32_t m2 = history.m2, m1 = history.m1;
    for (std::uint32_t k = 0; k < 4 * n; k += 4) {
        const std::int32_t s0 = next(m2, m1, scaled[k]);
        const std::int32_t s1 = next(m1, s0, scaled[k + 1]);
        const std::int32_t s2 = next(s0, s1, scaled[k + 2]);
        const std::int32_t s3 = next(s1, s2, scaled[k + 3]);
        out[k] = static_cast<std::int16_t>(s0);
        out[k + 1] = static_cast<std::int16_t>(s1);
        out[k + 2] = static_cast<std::int16_t>(s2);
        out[k + 3] = static_cast<std::int16_t>(s3);
        m2 = s2;
        m1 = s3;
    }
    history = {m2, m1};
}

// Decodes one halfword (4 samples) of the current block into `out`, oldest first, from and into
// `history`. Inline, as the mixer keeps the history and the filter in registers from one
// halfword to the next: through the voice's fields every halfword's first sample would wait on
// a store and a load.
[[gnu::always_inline]] inline void decodeSamples(const DecodeFilter& filter, std::uint16_t word, std::int16_t* out,
                                                 DecodeHistory& history) {
    alignas(16) std::int16_t scaled[8];
    lanes::store(scaled, scaledNibbles(filter, _mm_set1_epi16(static_cast<std::int16_t>(word))));
    filterSamples<FilterTerms::kBoth>(filter, scaled, 1, out, history);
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

// At a fetch that starts a block after one with the end flag: back to the loop address, and a
// voice that does not repeat, unless it plays noise, released at level 0. Returns whether the
// voice was released.
inline bool loopBack(Spu& spu, std::uint32_t index) {
    Voice& v = spu.Voices[index];
    v.CurAddr = v.LoopAddr & ~7u & kRamMask;
    spu.BlockEnd |= 1u << index;
    if ((v.DecodeFlags & 2) || (spu.Noise_Mode & (1u << index))) return false;
    v.ADSR.Phase = kRelease;
    v.ADSR.EnvLevel = 0;
    return true;
}

// Reads the header of the block at the voice's fetch address and moves past it.
inline void readHeader(const Spu& spu, Voice& v) {
    const std::uint16_t h = spu.SPURAM[v.CurAddr];
    v.DecodeShift = h & 0xF;
    v.DecodeWeight = (h >> 4) & 0xF;
    v.DecodeFlags = static_cast<std::uint8_t>(h >> 8);
    if ((h & 0x400) && !v.IgnoreSampLA) v.LoopAddr = v.CurAddr;
    v.CurAddr += 1;
}

// The next halfword of samples of voice `index`, entering the next block first when the
// current one is done: its end flags loop or release the voice, its header sets the filter.
// `kIrqWatched` false says the interrupt is off all the while, so the fetch is not watched.
template <bool kIrqWatched = true>
[[gnu::always_inline]] inline std::uint16_t nextHalfword(Spu& spu, std::uint32_t index) {
    Voice& v = spu.Voices[index];
    v.CurAddr &= kRamMask;
    if ((v.CurAddr & 7) == 0 && (v.DecodeFlags & 1)) loopBack(spu, index);
    if (kIrqWatched) checkFetch(spu, v.CurAddr);
    if ((v.CurAddr & 7) == 0) readHeader(spu, v);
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
