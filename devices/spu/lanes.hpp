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

// The sum of samples[j] * weights[j] over N 16-bit values, N a multiple of eight. The products
// are summed as 32-bit integers, exactly as one at a time.
template <std::size_t N>
std::int32_t dot(const std::int16_t* samples, const std::int16_t (&weights)[N]) {
    static_assert(N % 8 == 0);
    Lanes sum = _mm_setzero_si128();
    for (std::size_t j = 0; j < N; j += 8) sum = _mm_add_epi32(sum, _mm_madd_epi16(load(samples + j), load(weights + j)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}

}  // namespace psx::spu::lanes
