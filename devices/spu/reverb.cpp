#include "devices/spu/reverb.hpp"

#include <algorithm>

#include "devices/spu/lanes.hpp"
#include "devices/spu/spu.hpp"

namespace psx::spu {

namespace {

constexpr std::int16_t kTaps[20] = {-1,    2,    -10,  35,  -103, 266, -616, 1332, -2960, 10246,
                                    10246, -2960, 1332, -616, 266,  -103, 35,  -10,  2,     -1};

// The filters' weights over consecutive samples from the oldest, padded with zeros to whole
// lanes. Downsampling takes every other one of 39 samples and half of the middle one.
struct FilterWeights {
    std::int16_t down[40];
    std::int16_t up[24];
};
constexpr FilterWeights kFilters = [] {
    FilterWeights w{};
    for (std::uint32_t i = 0; i < 20; ++i) {
        w.down[2 * i] = kTaps[i];
        w.up[i] = kTaps[i];
    }
    w.down[19] = 16384;
    return w;
}();

// Reverb register names, as indexes into Regs past 0xE0.
enum : std::uint32_t {
    kApfGap1 = 0, kApfGap2 = 1, kReflectVolume = 2, kCombVolume1 = 3, kWallVolume = 7, kApfVolume1 = 8,
    kApfVolume2 = 9, kSameReflectOut = 10, kCombTap1 = 12, kCombTap2 = 14, kSameReflectIn = 16,
    kCrossReflectOut = 18, kCombTap3 = 20, kCombTap4 = 22, kCrossReflectIn = 24, kApfTap1 = 26,
    kApfTap2 = 28, kInputVolume = 30,
};

std::uint16_t reg(const Spu& spu, std::uint32_t n) { return spu.Regs[0xE0 + n]; }
std::int32_t vol(const Spu& spu, std::uint32_t n) { return static_cast<std::int16_t>(reg(spu, n)); }

std::int32_t neg(std::int32_t x) { return x == -32768 ? 32767 : -x; }

std::int32_t iir(std::int32_t reflectVolume, std::int32_t x) {
    if (reflectVolume == -32768) return x == -32768 ? 0 : x * -65536;
    return (32768 - reflectVolume) * x;
}

// The address `offset` halfwords (wrapped to sound RAM's size) past the cursor.
std::uint32_t workAddress(const Spu& spu, std::uint32_t cursor, std::uint32_t offset) {
    std::uint32_t a = cursor + offset;
    if (a >= kRamHalfwords) a += spu.ReverbWA;
    return a & kRamMask;
}

// The same for an offset in units of four halfwords and `extra` halfwords.
std::uint32_t workAddress(const Spu& spu, std::uint32_t cursor, std::uint16_t offset, std::int32_t extra) {
    return workAddress(spu, cursor, (offset * 4u + static_cast<std::uint32_t>(extra)) & kRamMask);
}

std::uint16_t difference(std::uint16_t a, std::uint16_t b) { return static_cast<std::uint16_t>(a - b); }

}  // namespace

std::int16_t reverbRead(std::uint16_t offset, std::int32_t extra) {
    const std::uint32_t a = workAddress(*spu_cur, spu_cur->ReverbCur, offset, extra);
    checkIrqAddress(a);
    return static_cast<std::int16_t>(spu_cur->SPURAM[a]);
}

void reverbWrite(std::uint16_t offset, std::int16_t value) {
    if (!(spu_cur->SPUControl & kCtrlReverbWrite)) return;
    const std::uint32_t a = workAddress(*spu_cur, spu_cur->ReverbCur, offset, 0);
    checkIrqAddress(a);
    spu_cur->SPURAM[a] = static_cast<std::uint16_t>(value);
}

std::uint32_t reverbWriteFloor(const Spu& spu) {
    if (!(spu.SPUControl & kCtrlReverbWrite)) return kRamHalfwords;
    if (spu.ReverbCur < spu.ReverbWA) return 0;
    constexpr std::uint32_t kWritten[4] = {kSameReflectOut, kCrossReflectOut, kApfTap1, kApfTap2};
    for (std::uint32_t r : kWritten)
        for (std::uint32_t c = 0; c < 2; ++c)
            if (((reg(spu, r + c) * 4u) & kRamMask) + spu.ReverbWA > kRamHalfwords) return 0;
    return spu.ReverbWA;
}

ReverbRun::ReverbRun(Spu& spu, const std::int32_t* left, const std::int32_t* right, std::uint32_t count)
    : spu_(spu),
      count_(count),
      start_(spu.RvbResPos & 0x3F),
      writes_((spu.SPUControl & kCtrlReverbWrite) != 0),
      irqEnabled_((spu.SPUControl & kCtrlIrqEnable) != 0),
      wall_(vol(spu, kWallVolume)),
      reflect_(vol(spu, kReflectVolume)),
      apf1_(vol(spu, kApfVolume1)),
      apf2_(vol(spu, kApfVolume2)),
      negatedApf1_(neg(apf1_)),
      negatedApf2_(neg(apf2_)) {
    for (std::uint32_t t = 0; t < 4; ++t) comb_[t] = vol(spu, kCombVolume1 + t);
    for (std::uint32_t c = 0; c < 2; ++c) {
        input_[c] = vol(spu, kInputVolume + c);
        const std::uint16_t units[kTapCount] = {
            reg(spu, kSameReflectIn + c),  reg(spu, kCrossReflectIn + (1 - c)),
            reg(spu, kSameReflectOut + c), reg(spu, kCrossReflectOut + c),
            reg(spu, kSameReflectOut + c), reg(spu, kCrossReflectOut + c),
            reg(spu, kCombTap1 + c),       reg(spu, kCombTap2 + c),
            reg(spu, kCombTap3 + c),       reg(spu, kCombTap4 + c),
            difference(reg(spu, kApfTap1 + c), reg(spu, kApfGap1)),
            difference(reg(spu, kApfTap2 + c), reg(spu, kApfGap2)),
            reg(spu, kApfTap1 + c),        reg(spu, kApfTap2 + c)};
        for (std::uint32_t t = 0; t < kTapCount; ++t) {
            // The reflections' feedback is read from the halfword before the one written.
            const std::uint32_t extra = t == kSameOld || t == kCrossOld ? ~0u : 0u;
            offset_[c][t] = (units[t] * 4u + extra) & kRamMask;
        }
    }
    const auto pairs = [](std::int32_t first, std::int32_t second) {
        return _mm_setr_epi32(first & 0xFFFF, first & 0xFFFF, second & 0xFFFF, second & 0xFFFF);
    };
    volumes_ = {_mm_setr_epi32(input_[0] & 0xFFFF, input_[1] & 0xFFFF, input_[0] & 0xFFFF, input_[1] & 0xFFFF),
                pairs(wall_, wall_),
                pairs(reflect_, reflect_),
                pairs(comb_[0], comb_[1]),
                pairs(comb_[2], comb_[3]),
                pairs(negatedApf1_, negatedApf1_),
                pairs(negatedApf2_, negatedApf2_),
                pairs(apf1_, apf1_),
                pairs(apf2_, apf2_)};
    rebase();
    downsample(left, right);
}

// The rings hold the last inputs and step outputs, each written twice, 64 (or 32) entries apart,
// so that a filter reads them in one run; the filters of a block read them laid out in a line
// instead, the block's own after the ring's.
void ReverbRun::downsample(const std::int32_t* left, const std::int32_t* right) {
    constexpr std::uint32_t kEarlier = 38;  // the inputs before a sample its filter reads
    alignas(16) std::int16_t in[kEarlier + kBlockFrames + 8];
    const std::int32_t* const inputs[2] = {left, right};
    std::uint32_t steps = 0;
    for (std::uint32_t c = 0; c < 2; ++c) {
        std::int16_t* ring = spu_.RDSB[c];
        for (std::uint32_t k = 0; k < kEarlier; ++k) in[k] = ring[(start_ - kEarlier + k) & 0x3F];
        // Four at a time: the inputs have lanes past the block's end.
        for (std::uint32_t s = 0; s < count_; s += 4) {
            const lanes::Lanes x = lanes::load(&inputs[c][s]);
            _mm_storel_epi64(reinterpret_cast<lanes::Lanes*>(&in[kEarlier + s]), _mm_packs_epi32(x, x));
        }
        std::fill(in + kEarlier + count_, in + kEarlier + count_ + 8, 0);
        // The samples that step, every other one from the first odd position; four filters at
        // a time, the last ones past the block reading the zeros after it.
        steps = (count_ + (start_ & 1)) / 2;
        for (std::uint32_t j = 0, s = ~start_ & 1; j < steps; j += 4, s += 8) {
            const lanes::Lanes sums = lanes::dots(in + s, 2, kFilters.down);
            lanes::store(&down_[c][j], lanes::clamped16(_mm_srai_epi32(sums, 15)));
        }
        for (std::uint32_t s = count_ > 64 ? count_ - 64 : 0; s < count_; ++s) {
            const std::uint32_t p = (start_ + s) & 0x3F;
            ring[p] = ring[p | 0x40] = in[kEarlier + s];
        }
        // Step j of the block writes ring entry (start_ >> 1) + j.
        for (std::uint32_t k = 0; k < kEarlierSteps; ++k)
            up_[c][k] = spu_.RUSB[c][((start_ >> 1) - kEarlierSteps + k) & 0x1F];
        std::fill(up_[c] + kEarlierSteps + steps, up_[c] + kEarlierSteps + steps + 8, 0);
    }
}

void ReverbRun::rebase() {
    // An address moves on by one a step until it would leave sound RAM, where the wrap into
    // the work area or to 0 takes it elsewhere; the cursor likewise.
    const std::uint32_t cursor = spu_.ReverbCur;
    length_ = kRamHalfwords - cursor;
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t t = 0; t < kTapCount; ++t) {
            const std::uint32_t a = workAddress(spu_, cursor, offset_[c][t]);
            address_[c][t] = a;
            length_ = std::min(length_, kRamHalfwords - a);
        }
    }
    stretchWatched_ = false;
    if (irqEnabled_)
        for (const auto& channel : address_)
            for (std::uint32_t a : channel) stretchWatched_ |= spu_.IRQAddr - a < length_;
    // The most negative reflection volume takes its own rule.
    sideBySide_ = !stretchWatched_ && reflect_ != -32768 && !readsWhatItWrote();
    taken_ = 0;
}

bool ReverbRun::readsWhatItWrote() const {
    if (!writes_) return false;
    // Every address moves on alike through the stretch, so two taps meet at every step of it or
    // at none. A channel writes its reflections before reading its combs and all-passes; the
    // second channel reads after all the first one writes.
    constexpr Tap kReflections[] = {kSameOut, kCrossOut};
    constexpr Tap kWrites[] = {kSameOut, kCrossOut, kApfOut1, kApfOut2};
    constexpr Tap kLateReads[] = {kComb1, kComb2, kComb3, kComb4, kApfIn1, kApfIn2};
    constexpr Tap kReads[] = {kSameIn, kCrossIn, kSameOld, kCrossOld, kComb1, kComb2, kComb3, kComb4, kApfIn1, kApfIn2};
    for (std::uint32_t c = 0; c < 2; ++c)
        for (Tap w : kReflections)
            for (Tap r : kLateReads)
                if (address_[c][w] == address_[c][r]) return true;
    for (Tap w : kWrites)
        for (Tap r : kReads)
            if (address_[0][w] == address_[1][r]) return true;
    return false;
}

namespace {

using lanes::Lanes;

// (x * volume) >> shift for 16-bit values in the low halves of the lanes.
template <int kShift>
Lanes scaled(Lanes x, Lanes volume) {
    return _mm_srai_epi32(_mm_madd_epi16(x, volume), kShift);
}

}  // namespace

void ReverbRun::processSideBySide(const std::int32_t (&down)[2]) {
    Spu& spu = spu_;
    const std::uint32_t step = taken_;
    const auto read = [&](std::uint32_t c, Tap t) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(spu.SPURAM[address_[c][t] + step]));
    };
    const auto readPairs = [&](Tap first, Tap second) {
        return _mm_setr_epi32(read(0, first), read(1, first), read(0, second), read(1, second));
    };
    const Volumes& v = volumes_;
    // Lanes: left and right of the same-side taps, then left and right of the cross ones.
    const Lanes input = scaled<14>(_mm_setr_epi32(down[0], down[1], down[0], down[1]), v.input);
    const Lanes in = lanes::clamped16(_mm_srai_epi32(_mm_add_epi32(scaled<14>(readPairs(kSameIn, kCrossIn), v.wall), input), 1));
    // (32768 - reflect) * x, as x * 32768 - x * reflect: the factor does not fit 16 bits.
    const Lanes olds = readPairs(kSameOld, kCrossOld);
    const Lanes old = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(olds, 15), _mm_madd_epi16(olds, v.reflect)), 14);
    const Lanes reflections = lanes::clamped16(_mm_srai_epi32(_mm_add_epi32(scaled<14>(in, v.reflect), old), 1));
    // Lanes 0 and 1 from here: the channels.
    const Lanes combs = _mm_add_epi32(scaled<14>(readPairs(kComb1, kComb2), v.combs12),
                                      scaled<14>(readPairs(kComb3, kComb4), v.combs34));
    const Lanes acc = _mm_add_epi32(combs, _mm_shuffle_epi32(combs, _MM_SHUFFLE(1, 0, 3, 2)));
    const Lanes apfs = readPairs(kApfIn1, kApfIn2);
    const Lanes fa = apfs, fb = _mm_shuffle_epi32(apfs, _MM_SHUFFLE(1, 0, 3, 2));
    const Lanes ma = lanes::clamped16(_mm_srai_epi32(_mm_add_epi32(acc, scaled<14>(fa, v.negatedApf1)), 1));
    const Lanes mb = lanes::clamped16(_mm_add_epi32(
        fa, _mm_srai_epi32(_mm_add_epi32(scaled<14>(ma, v.apf1), scaled<14>(fb, v.negatedApf2)), 1)));
    const Lanes out = lanes::clamped16(_mm_add_epi32(fb, scaled<15>(mb, v.apf2)));

    alignas(16) std::int32_t r[4], a[4], b[4], o[4];
    lanes::store(r, reflections);
    lanes::store(a, ma);
    lanes::store(b, mb);
    lanes::store(o, out);
    if (writes_) {
        const auto write = [&](std::uint32_t c, Tap t, std::int32_t value) {
            spu.SPURAM[address_[c][t] + step] = static_cast<std::uint16_t>(value);
        };
        for (std::uint32_t c = 0; c < 2; ++c) {
            write(c, kSameOut, r[c]);
            write(c, kCrossOut, r[c + 2]);
            write(c, kApfOut1, a[c]);
            write(c, kApfOut2, b[c]);
        }
    }
    for (std::uint32_t c = 0; c < 2; ++c) up_[c][kEarlierSteps + steps_] = static_cast<std::int16_t>(o[c]);
}

template <bool kIrqWatched>
void ReverbRun::channel(std::uint32_t c, std::int32_t down) {
    Spu& spu = spu_;
    const std::uint32_t* at = address_[c];
    const std::uint32_t step = taken_;
    const auto watch = [&](std::uint32_t a) {
        if (kIrqWatched && spu.IRQAddr == a) raiseIrq();
    };
    const auto read = [&](Tap t) {
        const std::uint32_t a = at[t] + step;
        watch(a);
        return static_cast<std::int32_t>(static_cast<std::int16_t>(spu.SPURAM[a]));
    };
    const auto write = [&](Tap t, std::int32_t value) {
        if (!writes_) return;
        const std::uint32_t a = at[t] + step;
        watch(a);
        spu.SPURAM[a] = static_cast<std::uint16_t>(value);
    };
    const std::int32_t input = (down * input_[c]) >> 14;
    const std::int32_t sameIn = (read(kSameIn) * wall_) >> 14;
    const std::int32_t crossIn = (read(kCrossIn) * wall_) >> 14;
    const std::int32_t inA = clamp16((sameIn + input) >> 1);
    const std::int32_t inB = clamp16((crossIn + input) >> 1);
    const std::int32_t sameOld = iir(reflect_, read(kSameOld)) >> 14;
    const std::int32_t crossOld = iir(reflect_, read(kCrossOld)) >> 14;
    const std::int32_t ra = clamp16((((inA * reflect_) >> 14) + sameOld) >> 1);
    const std::int32_t rb = clamp16((((inB * reflect_) >> 14) + crossOld) >> 1);
    write(kSameOut, ra);
    write(kCrossOut, rb);

    std::int32_t acc = 0;
    for (std::uint32_t t = 0; t < 4; ++t) acc += (read(static_cast<Tap>(kComb1 + t)) * comb_[t]) >> 14;

    const std::int32_t fa = read(kApfIn1);
    const std::int32_t fb = read(kApfIn2);
    const std::int32_t ma = clamp16((acc + ((fa * negatedApf1_) >> 14)) >> 1);
    const std::int32_t mb = clamp16(fa + ((((ma * apf1_) >> 14) + ((fb * negatedApf2_) >> 14)) >> 1));
    const std::int16_t out = clamp16(fb + ((mb * apf2_) >> 15));
    write(kApfOut1, ma);
    write(kApfOut2, mb);
    up_[c][kEarlierSteps + steps_] = out;
}

template <bool kIrqWatched>
void ReverbRun::process(const std::int32_t (&down)[2]) {
    for (std::uint32_t c = 0; c < 2; ++c) channel<kIrqWatched>(c, down[c]);
}

std::uint32_t ReverbRun::floor() const {
    // Every address is the cursor plus a tap's offset, wrapped into the work area past the end
    // of sound RAM: once, unless the offset reaches past the end from the work area's start.
    if (spu_.ReverbCur < spu_.ReverbWA) return 0;
    for (const auto& channel : offset_)
        for (std::uint32_t offset : channel)
            if (offset + spu_.ReverbWA > kRamHalfwords) return 0;
    return spu_.ReverbWA;
}

void ReverbRun::processStep() {
    const std::int32_t down[2] = {down_[0][steps_], down_[1][steps_]};
    if (sideBySide_) {
        processSideBySide(down);
    } else if (stretchWatched_) {
        process<true>(down);
    } else {
        process<false>(down);
    }
    ++steps_;
    spu_.ReverbCur = (spu_.ReverbCur + 1) & kRamMask;
    if (spu_.ReverbCur == 0) spu_.ReverbCur = spu_.ReverbWA;
    if (++taken_ == length_) rebase();
}

void ReverbRun::outputs(std::int32_t* left, std::int32_t* right) {
    std::int32_t* const out[2] = {left, right};
    for (std::uint32_t c = 0; c < 2; ++c) {
        // The output of a step's sample is filtered from the steps up to it; the sample after
        // takes the output of the step nine before.
        const std::int16_t* up = up_[c];
        alignas(16) std::int32_t filtered[kSteps + 3];
        for (std::uint32_t j = 0; j < steps_; j += 4)
            lanes::store(&filtered[j], lanes::clamped16(_mm_srai_epi32(lanes::dots(up + j, 1, kFilters.up), 14)));
        // Two samples at a time, the one that does not step and the one that does.
        std::uint32_t s = 0, step = 0;
        if (start_ & 1) out[c][s++] = filtered[step++];
        for (; s + 1 < count_; s += 2, ++step) {
            out[c][s] = up[step + kEarlierSteps - 10];
            out[c][s + 1] = filtered[step];
        }
        if (s < count_) out[c][s] = up[step + kEarlierSteps - 10];
        for (std::uint32_t j = steps_ > 32 ? steps_ - 32 : 0; j < steps_; ++j) {
            const std::uint32_t q = ((start_ >> 1) + j) & 0x1F;
            spu_.RUSB[c][q] = spu_.RUSB[c][q | 0x20] = up[kEarlierSteps + j];
        }
    }
    spu_.RvbResPos = (start_ + count_) & 0x3F;
}

StereoSample stepReverb(Spu& spu, std::int16_t inLeft, std::int16_t inRight) {
    // The run reads its inputs four at a time, so each has lanes past its one sample.
    alignas(16) const std::int32_t left[4] = {inLeft}, right[4] = {inRight};
    ReverbRun run(spu, left, right, 1);
    run.step();
    StereoSample out;
    run.outputs(&out.left, &out.right);
    return out;
}

}  // namespace psx::spu
