#pragma once
// 128-bit integer lanes for the mixer's arithmetic: four 32-bit values or eight 16-bit ones.
// SSE2 is the baseline of every x86-64 processor and all the build assumes.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#ifndef __SSE2__
#error "the SPU mixer is written for SSE2"
#endif

namespace psx::spu::lanes {

using Lanes = __m128i;

inline Lanes load(const void* p) { return _mm_loadu_si128(static_cast<const Lanes*>(p)); }
inline void store(void* p, Lanes x) { _mm_storeu_si128(static_cast<Lanes*>(p), x); }
inline void add(std::int32_t* p, Lanes x) { store(p, _mm_add_epi32(load(p), x)); }

// Sets [first, last) to `value` four at a time, and so up to three values past `last`: the
// array has room for them, and they are set again before they are read.
inline void fillLanes(std::int32_t* first, std::int32_t* last, std::int32_t value) {
    const Lanes v = _mm_set1_epi32(value);
    for (; last - first >= 8; first += 8) {
        store(first, v);
        store(first + 4, v);
    }
    for (; first < last; first += 4) store(first, v);
}

// The sums of samples[j] * weights[j] over N 16-bit values, N a multiple of eight, for four
// runs of samples `spacing` apart, in the four lanes. The products are summed as 32-bit
// integers, exactly as one at a time.
template <std::size_t N>
Lanes dots(const std::int16_t* samples, std::size_t spacing, const std::int16_t (&weights)[N]) {
    static_assert(N % 8 == 0);
    Lanes sums[4];
    for (std::size_t k = 0; k < 4; ++k) {
        const std::int16_t* run = samples + k * spacing;
        sums[k] = _mm_madd_epi16(load(run), load(weights));
        for (std::size_t j = 8; j < N; j += 8) sums[k] = _mm_add_epi32(sums[k], _mm_madd_epi16(load(run + j), load(weights + j)));
    }
    // Each run's four partial sums added across, the runs side by side.
    const Lanes first = _mm_add_epi32(_mm_unpacklo_epi32(sums[0], sums[1]), _mm_unpackhi_epi32(sums[0], sums[1]));
    const Lanes last = _mm_add_epi32(_mm_unpacklo_epi32(sums[2], sums[3]), _mm_unpackhi_epi32(sums[2], sums[3]));
    return _mm_add_epi32(_mm_unpacklo_epi64(first, last), _mm_unpackhi_epi64(first, last));
}

// clamp16 of four 32-bit values, sign-extended back to 32 bits.
inline Lanes clamped16(Lanes x) {
    const Lanes packed = _mm_packs_epi32(x, x);
    return _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
}

}  // namespace psx::spu::lanes
