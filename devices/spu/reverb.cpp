#include "devices/spu/reverb.hpp"

#include "devices/spu/lanes.hpp"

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

std::uint32_t workAddress(const Spu& spu, std::uint32_t cursor, std::uint16_t offset, std::int32_t extra) {
    std::uint32_t a = cursor + ((offset * 4u + static_cast<std::uint32_t>(extra)) & kRamMask);
    if (a >= kRamHalfwords) a += spu.ReverbWA;
    return a & kRamMask;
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

namespace {

// The rings are written twice, 64 (or 32) entries apart, so that a filter reads them in one run.
std::int16_t downsample(const std::int16_t* ring, std::uint32_t p) {
    return clamp16(lanes::dot(ring + ((p - 38) & 0x3F), kFilters.down) >> 15);
}

// The work area as one reverb step sees it: the cursor, the interrupt test and the write enable
// stay as they are through the step, so they are read once for its forty accesses.
template <bool kIrqWatched>
struct WorkArea {
    Spu& spu;
    std::uint32_t cursor;
    bool writes;

    std::uint32_t address(std::uint16_t offset, std::int32_t extra) const {
        return workAddress(spu, cursor, offset, extra);
    }
    void watch(std::uint32_t a) const {
        if (kIrqWatched && spu.IRQAddr == a) raiseIrq();
    }
    std::int32_t read(std::uint16_t offset, std::int32_t extra = 0) const {
        const std::uint32_t a = address(offset, extra);
        watch(a);
        return static_cast<std::int16_t>(spu.SPURAM[a]);
    }
    void write(std::uint16_t offset, std::int32_t value) const {
        if (!writes) return;
        const std::uint32_t a = address(offset, 0);
        watch(a);
        spu.SPURAM[a] = static_cast<std::uint16_t>(value);
    }
};

template <bool kIrqWatched>
void processChannel(const WorkArea<kIrqWatched>& work, std::uint32_t c, std::int32_t down) {
    Spu& spu = work.spu;
    const std::int32_t wall = vol(spu, kWallVolume), reflect = vol(spu, kReflectVolume);
    const std::int32_t input = (down * vol(spu, kInputVolume + c)) >> 14;
    const std::int32_t sameIn = (work.read(reg(spu, kSameReflectIn + c)) * wall) >> 14;
    const std::int32_t crossIn = (work.read(reg(spu, kCrossReflectIn + (1 - c))) * wall) >> 14;
    const std::int32_t inA = clamp16((sameIn + input) >> 1);
    const std::int32_t inB = clamp16((crossIn + input) >> 1);
    const std::int32_t sameOld = iir(reflect, work.read(reg(spu, kSameReflectOut + c), -1)) >> 14;
    const std::int32_t crossOld = iir(reflect, work.read(reg(spu, kCrossReflectOut + c), -1)) >> 14;
    const std::int32_t ra = clamp16((((inA * reflect) >> 14) + sameOld) >> 1);
    const std::int32_t rb = clamp16((((inB * reflect) >> 14) + crossOld) >> 1);
    work.write(reg(spu, kSameReflectOut + c), ra);
    work.write(reg(spu, kCrossReflectOut + c), rb);

    constexpr std::uint32_t kCombTaps[4] = {kCombTap1, kCombTap2, kCombTap3, kCombTap4};
    std::int32_t acc = 0;
    for (std::uint32_t t = 0; t < 4; ++t)
        acc += (work.read(reg(spu, kCombTaps[t] + c)) * vol(spu, kCombVolume1 + t)) >> 14;

    const std::int32_t apf1 = vol(spu, kApfVolume1), apf2 = vol(spu, kApfVolume2);
    const std::int32_t fa = work.read(difference(reg(spu, kApfTap1 + c), reg(spu, kApfGap1)));
    const std::int32_t fb = work.read(difference(reg(spu, kApfTap2 + c), reg(spu, kApfGap2)));
    const std::int32_t ma = clamp16((acc + ((fa * neg(apf1)) >> 14)) >> 1);
    const std::int32_t mb = clamp16(fa + ((((ma * apf1) >> 14) + ((fb * neg(apf2)) >> 14)) >> 1));
    const std::int16_t out = clamp16(fb + ((mb * apf2) >> 15));
    work.write(reg(spu, kApfTap1 + c), ma);
    work.write(reg(spu, kApfTap2 + c), mb);
    const std::uint32_t q = spu.RvbResPos >> 1;
    spu.RUSB[c][q] = out;
    spu.RUSB[c][q | 0x20] = out;
}

template <bool kIrqWatched>
void processChannels(Spu& spu, const std::int32_t (&down)[2]) {
    const WorkArea<kIrqWatched> work{spu, spu.ReverbCur, (spu.SPUControl & kCtrlReverbWrite) != 0};
    for (std::uint32_t c = 0; c < 2; ++c) processChannel(work, c, down[c]);
}

}  // namespace

StereoSample stepReverb(Spu& spu, std::int16_t inLeft, std::int16_t inRight) {
    const std::uint32_t p = spu.RvbResPos & 0x3F;
    const std::int16_t in[2] = {inLeft, inRight};
    for (std::uint32_t c = 0; c < 2; ++c) {
        spu.RDSB[c][p] = in[c];
        spu.RDSB[c][p | 0x40] = in[c];
    }
    std::int32_t rev[2];
    if (p & 1) {
        const std::int32_t down[2] = {downsample(spu.RDSB[0], p), downsample(spu.RDSB[1], p)};
        if (spu.SPUControl & kCtrlIrqEnable) {
            processChannels<true>(spu, down);
        } else {
            processChannels<false>(spu, down);
        }
        spu.ReverbCur = (spu.ReverbCur + 1) & kRamMask;
        if (spu.ReverbCur == 0) spu.ReverbCur = spu.ReverbWA;
        const std::uint32_t b = ((p >> 1) - 19) & 0x1F;
        for (std::uint32_t c = 0; c < 2; ++c) rev[c] = clamp16(lanes::dot(spu.RUSB[c] + b, kFilters.up) >> 14);
    } else {
        const std::uint32_t at = (((p >> 1) - 19) & 0x1F) + 9;
        rev[0] = spu.RUSB[0][at];
        rev[1] = spu.RUSB[1][at];
    }
    spu.RvbResPos = (p + 1) & 0x3F;
    return {rev[0], rev[1]};
}

}  // namespace psx::spu
