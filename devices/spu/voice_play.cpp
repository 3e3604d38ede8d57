#include "devices/spu/gauss_table.hpp"
#include "devices/spu/lanes.hpp"
#include "devices/spu/voice_run.hpp"

namespace psx::spu {

namespace {

using lanes::add;
using lanes::Lanes;
using lanes::load;
using lanes::store;

// Four 16-bit values from each of two places, side by side.
Lanes pair(const std::int16_t* a, const std::int16_t* b) {
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const Lanes*>(a)));
    return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(b)));
}

// The interpolated samples s..s+3: four taps times their weights, summed, >> 15. The sums of
// a row's weights' magnitudes stay below 0x8000, so the results fit in 16 bits.
Lanes interpolate(const VoiceRun& run, std::size_t s) {
    const std::uint16_t* tap = run.tap + s;
    const std::uint16_t* row = run.row + s;
    const auto taps = [&](std::size_t k) { return &run.history[tap[k]]; };
    const auto weights = [&](std::size_t k) { return kGaussRows[row[k]].data(); };
    // Each product holds the sums of the first and of the last two taps of two samples.
    const __m128 low = _mm_castsi128_ps(_mm_madd_epi16(pair(taps(0), taps(1)), pair(weights(0), weights(1))));
    const __m128 high = _mm_castsi128_ps(_mm_madd_epi16(pair(taps(2), taps(3)), pair(weights(2), weights(3))));
    const Lanes first = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    const Lanes last = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_srai_epi32(_mm_add_epi32(first, last), 15);
}

// The noise samples s..s+3 hear, as signed 16-bit.
Lanes noiseAt(const MixBlock& block, std::size_t s) {
    const Lanes halves = _mm_loadl_epi64(reinterpret_cast<const Lanes*>(&block.noise[s]));
    return _mm_srai_epi32(_mm_unpacklo_epi16(halves, halves), 16);
}

// (x * level) >> 15 for x within 16 bits and a 16-bit register value in the low half of each
// lane: the multiply-add adds the product of the high halves, which the level's zero makes 0.
Lanes scale(Lanes x, Lanes level) { return _mm_srai_epi32(_mm_madd_epi16(x, level), 15); }

// The same for x of up to 0x8000, which full-scale noise at a level written as 0x8000 gives.
Lanes scaleWide(Lanes x, Lanes level) {
    using Words = std::int32_t __attribute__((vector_size(16)));
    const Lanes signedLevel = _mm_srai_epi32(_mm_slli_epi32(level, 16), 16);
    return _mm_srai_epi32(reinterpret_cast<Lanes>(reinterpret_cast<Words>(x) * reinterpret_cast<Words>(signedLevel)), 15);
}

// The levels a run applies: per sample from its arrays, or the same three all through.
template <bool kSteady>
struct Levels {
    const VoiceRun& run;
    Lanes envelope(std::size_t s) const { return load(&run.envelope[s]); }
    Lanes volume(std::uint32_t side, std::size_t s) const { return load(&run.volume[side][s]); }
};

template <>
struct Levels<true> {
    explicit Levels(const VoiceRun& run)
        : envelope_(_mm_set1_epi32(run.steadyEnvelope)),
          volumes_{_mm_set1_epi32(run.steadyVolume[0]), _mm_set1_epi32(run.steadyVolume[1])} {}
    Lanes envelope(std::size_t) const { return envelope_; }
    Lanes volume(std::uint32_t side, std::size_t) const { return volumes_[side]; }
    Lanes envelope_, volumes_[2];
};

template <bool kNoise, bool kReverb, bool kSteady>
void play(MixBlock& block, const VoiceRun& run, std::size_t from, std::size_t end) {
    const Levels<kSteady> levels{run};
    for (std::size_t s = from; s < end; s += kLanes) {
        const Lanes level = scale(kNoise ? noiseAt(block, s) : interpolate(run, s), levels.envelope(s));
        store(&block.modulator[s], level);
        const auto volume = [&](std::uint32_t side) {
            const Lanes v = levels.volume(side, s);
            return kNoise ? scaleWide(level, v) : scale(level, v);
        };
        const Lanes left = volume(0), right = volume(1);
        add(&(kReverb ? block.wetL : block.dryL)[s], left);
        add(&(kReverb ? block.wetR : block.dryR)[s], right);
    }
}

template <bool kNoise, bool kReverb>
void play(MixBlock& block, const VoiceRun& run, std::size_t from, std::size_t end) {
    run.steady ? play<kNoise, kReverb, true>(block, run, from, end) : play<kNoise, kReverb, false>(block, run, from, end);
}

}  // namespace

void playVoiceRun(const Spu& spu, std::uint32_t index, MixBlock& block, const VoiceRun& run, std::uint32_t from,
                  std::uint32_t end) {
    const std::uint32_t bit = 1u << index;
    const bool noise = spu.Noise_Mode & bit, reverb = spu.Reverb_Mode & bit;
    if (noise) {
        reverb ? play<true, true>(block, run, from, end) : play<true, false>(block, run, from, end);
    } else {
        reverb ? play<false, true>(block, run, from, end) : play<false, false>(block, run, from, end);
    }
}

}  // namespace psx::spu
