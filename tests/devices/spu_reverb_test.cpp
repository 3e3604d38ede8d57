#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "devices/spu/reverb.hpp"
#include "spu_fixture.hpp"

namespace psx::spu::test {
namespace {

class SpuReverb : public SpuTest {
protected:
    void reverbReg(std::uint32_t n, std::uint16_t value) { reg(0x1C0 + 2 * n, value); }
};

TEST_F(SpuReverb, WorkAreaWrapsIntoTheArea) {
    reg(0x1A2, 0xFFFC);  // work area 0x3FFF0..0x3FFFF
    EXPECT_EQ(spu().ReverbCur, 0x3FFF0u);
    spu().SPURAM[0x3FFF8] = 0x1111;
    spu().SPURAM[0x3FFF4] = 0x2222;  // 0x3FFF0 + 4 halfwords past the end
    EXPECT_EQ(reverbRead(2, 0), 0x1111);
    EXPECT_EQ(reverbRead(5, 0), 0x2222);
    EXPECT_EQ(reverbRead(2, -1), 0);  // the halfword before 0x3FFF8
    // Writes need reverb writes enabled.
    reverbWrite(0, 0x3333);
    EXPECT_EQ(spu().SPURAM[0x3FFF0], 0);
    reg(0x1AA, kCtrlReverbWrite);
    reverbWrite(0, 0x3333);
    EXPECT_EQ(spu().SPURAM[0x3FFF0], 0x3333);
}

TEST_F(SpuReverb, CursorAdvancesEveryOtherSampleAndWrapsToArea) {
    reg(0x1A2, 0xFFFE);  // 0x3FFF8
    for (int i = 0; i < 16; ++i) stepReverb(spu(), 0, 0);
    // Eight odd positions: 0x3FFF8 + 7 = 0x3FFFF, the eighth wraps to the area start.
    EXPECT_EQ(spu().ReverbCur, 0x3FFF8u);
    EXPECT_EQ(spu().RvbResPos, 16u);
}

TEST_F(SpuReverb, ImpulseReachesSameSideReflection) {
    // inputVolume 0.5 * 2, reflection 0.5 * 2, the reflection written 0x100 units ahead.
    reg(0x1A2, 0x1000);  // work area at 0x4000
    reg(0x1AA, kCtrlReverbWrite);
    reverbReg(30, 0x4000);   // inputVolume left
    reverbReg(2, 0x4000);    // reflectVolume
    reverbReg(10, 0x0100);   // sameReflectOut left
    stepReverb(spu(), 32767, 0);
    for (int i = 1; i <= 19; ++i) stepReverb(spu(), 0, 0);
    // At position 19 the downsampler's centre tap (16384) meets the impulse: down = 16383;
    // in = (16383 * 0x4000 >> 14) >> 1 = 8191; reflection = (8191 * 0x4000 >> 14) >> 1 = 4095.
    // The cursor has advanced at positions 1, 3, ..., 17: nine times.
    EXPECT_EQ(static_cast<std::int16_t>(spu().SPURAM[0x4000 + 9 + 0x100 * 4]), 4095);
}

// The interrupt watches every halfword a processing step reads and, with writes on, writes;
// the other taps all sit at the cursor.
TEST_F(SpuReverb, StepRaisesTheInterruptAtTheHalfwordsItTouches) {
    struct Case {
        const char* what;
        std::uint32_t irqAddress;  // halfwords
        std::uint16_t control;
        bool raised;
    };
    constexpr std::uint16_t kWatched = kCtrlIrqEnable | kCtrlReverbWrite;
    const Case cases[] = {
        {"a read tap", 0x4040, kWatched, true},
        {"a reflection written", 0x4080, kWatched, true},
        {"a reflection with writes off", 0x4080, kCtrlIrqEnable, false},
        {"the cursor, where the other taps read", 0x4000, kCtrlIrqEnable, true},
        {"no tap", 0x5000, kWatched, false},
        {"a read tap with the interrupt off", 0x4040, kCtrlReverbWrite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        reg(0x1A2, 0x1000);     // work area and cursor at 0x4000
        reverbReg(16, 0x0010);  // sameReflectIn left: 0x4040
        reverbReg(10, 0x0020);  // sameReflectOut left: 0x4080
        reg(0x1A4, static_cast<std::uint16_t>(c.irqAddress >> 2));  // in units of 4 halfwords
        reg(0x1AA, c.control);
        stepReverb(spu(), 0, 0);  // an even position only upsamples
        EXPECT_FALSE(spu().IRQAsserted);
        stepReverb(spu(), 0, 0);
        EXPECT_EQ(spu().IRQAsserted, c.raised);
    }
}

TEST_F(SpuReverb, ConstantWorkAreaGivesUnityOutput) {
    // All taps zero: every all-pass read returns the work area's constant, which becomes the
    // output; the upsampler's taps sum to 16382 / 16384.
    reg(0x1A2, 0x1000);
    for (std::uint32_t a = 0x4000; a < kRamHalfwords; ++a) spu().SPURAM[a] = 16384;
    StereoSample out{};
    for (int i = 0; i < 128; ++i) out = stepReverb(spu(), 0, 0);
    EXPECT_EQ(out.left, (16384 * 16382) >> 14);
    EXPECT_EQ(out.right, (16384 * 16382) >> 14);
}

TEST_F(SpuReverb, ReverbOutputIsScaledByReverbVolume) {
    reg(0x1A2, 0x1000);
    for (std::uint32_t a = 0x4000; a < kRamHalfwords; ++a) spu().SPURAM[a] = 16384;
    reg(0x1AA, kCtrlEnable | kCtrlUnmute);
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x184, 0x4000);  // reverb volume 0.5
    samples(130);
    const std::int32_t rev = (((16384 * 16382) >> 14) * 0x4000) >> 15;
    EXPECT_EQ(spu().MixBuffer[129][0], (((rev * 0x7FFE) >> 15) * 3 + 2) >> 2);
}

// ---- against an independent model of the reverb step ----

// The reverb step written out from the register description, on plain (undoubled) rings and its
// own copy of sound RAM, in 64-bit arithmetic.
class ReverbModel {
public:
    ReverbModel(const std::vector<std::int16_t>& ram, const std::array<std::uint16_t, 32>& regs,
                std::uint32_t workArea)
        : ram_(ram), regs_(regs), workArea_(workArea), cursor_(workArea) {}

    std::array<std::int64_t, 2> step(std::int64_t inLeft, std::int64_t inRight) {
        const std::uint32_t p = position_;
        down_[0][p] = inLeft;
        down_[1][p] = inRight;
        std::array<std::int64_t, 2> out{};
        if (p % 2 == 1) {
            std::int64_t downsampled[2];
            for (int c = 0; c < 2; ++c) {
                const std::uint32_t b = (p - 38) & 63;
                std::int64_t sum = 16384 * down_[c][(b + 19) % 64];
                for (int i = 0; i < 20; ++i) sum += kTaps[i] * down_[c][(b + 2 * i) % 64];
                downsampled[c] = sat(sum >> 15);
            }
            for (int c = 0; c < 2; ++c) channel(c, downsampled[c]);
            cursor_ = (cursor_ + 1) % 0x40000;
            if (cursor_ == 0) cursor_ = workArea_;
            for (int c = 0; c < 2; ++c) {
                const std::uint32_t b = ((p / 2) - 19) & 31;
                std::int64_t sum = 0;
                for (int i = 0; i < 20; ++i) sum += kTaps[i] * up_[c][(b + i) % 32];
                out[c] = sat(sum >> 14);
            }
        } else {
            for (int c = 0; c < 2; ++c) out[c] = up_[c][((((p / 2) - 19) & 31) + 9) % 32];
        }
        position_ = (p + 1) % 64;
        return out;
    }

    const std::vector<std::int16_t>& ram() const { return ram_; }
    int minimumReflectionsSeen() const { return minimumReflections_; }

private:
    static constexpr std::int64_t kTaps[20] = {-1,    2,     -10,  35,   -103, 266, -616, 1332, -2960, 10246,
                                               10246, -2960, 1332, -616, 266,  -103, 35,  -10,  2,     -1};

    static std::int64_t sat(std::int64_t v) { return std::clamp<std::int64_t>(v, -32768, 32767); }
    static std::int64_t negated(std::int64_t v) { return v == -32768 ? 32767 : -v; }
    std::int64_t vol(int n) const { return static_cast<std::int16_t>(regs_[n]); }
    std::uint16_t offset(int n) const { return regs_[n]; }

    std::uint32_t address(std::uint16_t units, std::int64_t extra) const {
        std::uint32_t a = cursor_ + static_cast<std::uint32_t>((units * 4 + extra) & 0x3FFFF);
        if (a >= 0x40000) a += workArea_;
        return a & 0x3FFFF;
    }
    std::int64_t read(std::uint16_t units, std::int64_t extra) const { return ram_[address(units, extra)]; }
    void write(std::uint16_t units, std::int64_t value) { ram_[address(units, 0)] = static_cast<std::int16_t>(value); }

    std::int64_t reflected(std::int64_t x) {
        const std::int64_t reflect = vol(2);
        if (reflect != -32768) return (32768 - reflect) * x;
        if (x == -32768) {
            ++minimumReflections_;
            return 0;
        }
        return x * -65536;
    }

    void channel(int c, std::int64_t down) {
        enum { apfGap1 = 0, apfGap2 = 1, reflectVolume = 2, combVolume1 = 3, wallVolume = 7, apfVolume1 = 8,
               apfVolume2 = 9, sameReflectOut = 10, combTap1 = 12, combTap2 = 14, sameReflectIn = 16,
               crossReflectOut = 18, combTap3 = 20, combTap4 = 22, crossReflectIn = 24, apfTap1 = 26,
               apfTap2 = 28, inputVolume = 30 };
        const std::int64_t input = (down * vol(inputVolume + c)) >> 14;
        const std::int64_t inA = sat((((read(offset(sameReflectIn + c), 0) * vol(wallVolume)) >> 14) + input) >> 1);
        const std::int64_t inB =
            sat((((read(offset(crossReflectIn + 1 - c), 0) * vol(wallVolume)) >> 14) + input) >> 1);
        const std::int64_t ra = sat((((inA * vol(reflectVolume)) >> 14) +
                                     (reflected(read(offset(sameReflectOut + c), -1)) >> 14)) >> 1);
        const std::int64_t rb = sat((((inB * vol(reflectVolume)) >> 14) +
                                     (reflected(read(offset(crossReflectOut + c), -1)) >> 14)) >> 1);
        write(offset(sameReflectOut + c), ra);
        write(offset(crossReflectOut + c), rb);
        const int taps[4] = {combTap1, combTap2, combTap3, combTap4};
        std::int64_t acc = 0;
        for (int t = 0; t < 4; ++t) acc += (read(offset(taps[t] + c), 0) * vol(combVolume1 + t)) >> 14;
        const std::int64_t fa = read(static_cast<std::uint16_t>(offset(apfTap1 + c) - offset(apfGap1)), 0);
        const std::int64_t fb = read(static_cast<std::uint16_t>(offset(apfTap2 + c) - offset(apfGap2)), 0);
        const std::int64_t ma = sat((acc + ((fa * negated(vol(apfVolume1))) >> 14)) >> 1);
        const std::int64_t mb =
            sat(fa + ((((ma * vol(apfVolume1)) >> 14) + ((fb * negated(vol(apfVolume2))) >> 14)) >> 1));
        const std::int64_t out = sat(fb + ((mb * vol(apfVolume2)) >> 15));
        write(offset(apfTap1 + c), ma);
        write(offset(apfTap2 + c), mb);
        up_[c][position_ / 2] = out;
    }

    std::vector<std::int16_t> ram_;
    std::array<std::uint16_t, 32> regs_;
    std::uint32_t workArea_;
    std::uint32_t cursor_;
    std::uint32_t position_ = 0;
    std::int64_t down_[2][64] = {};
    std::int64_t up_[2][32] = {};
    int minimumReflections_ = 0;
};

struct Lcg {
    std::uint32_t state;
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    std::int16_t sample() { return static_cast<std::int16_t>(next() >> 16); }
};

// Every register distinct; the second all-pass volume negative.
constexpr std::array<std::uint16_t, 32> kDistinctRegisters = {
    0x0123, 0x0234, 0x5A3C, 0x4D21, 0x3B77, 0x2A18, 0x1C05, 0x6F10, 0x5E2B, 0xB3C7, 0x1111, 0x1F3A,
    0x2222, 0x2E4B, 0x3333, 0x3D5C, 0x4444, 0x4C6D, 0x5555, 0x5B7E, 0x6666, 0x6A8F, 0x7777, 0x79A0,
    0x0888, 0x08B1, 0x0999, 0x09C2, 0x0AAA, 0x0AD3, 0x7123, 0x4411};

// Taps all at one offset: a step reads what it has just written.
constexpr std::array<std::uint16_t, 32> kOverlappingTaps = [] {
    std::array<std::uint16_t, 32> regs = kDistinctRegisters;
    for (std::uint32_t n = 10; n < 30; ++n) regs[n] = 0x0040;
    return regs;
}();

struct ModelRun {
    std::array<std::uint16_t, 32> regs = kDistinctRegisters;
    std::uint32_t workArea = 0x20000;
    std::uint32_t samples = 400;
    bool inBlocks = false;  // runs of up to a whole block, or one sample at a time
};

class SpuReverbModel : public SpuReverb {
protected:
    // Runs busy input, some of it past 16 bits, through the reverb and the model; the count of
    // -32768 reflections the model met.
    int runAgainstModel(const ModelRun& run);
};

int SpuReverbModel::runAgainstModel(const ModelRun& run) {
    reg(0x1A2, static_cast<std::uint16_t>(run.workArea >> 2));
    reg(0x1AA, kCtrlReverbWrite);
    for (std::uint32_t n = 0; n < 32; ++n) reverbReg(n, run.regs[n]);
    Spu& spu = this->spu();
    // Busy sound RAM, one word in sixteen at the most negative value.
    Lcg lcg{12345};
    std::vector<std::int16_t> ram(kRamHalfwords);
    for (std::uint32_t a = 0; a < kRamHalfwords; ++a) {
        const std::int16_t v = lcg.sample();
        ram[a] = (lcg.next() >> 28) == 0 ? std::int16_t{-32768} : v;
        spu.SPURAM[a] = static_cast<std::uint16_t>(ram[a]);
    }
    ReverbModel model(ram, run.regs, run.workArea);
    for (std::uint32_t i = 0; i < run.samples;) {
        const std::uint32_t n = std::min(run.inBlocks ? 1 + lcg.next() % kBlockFrames : 1, run.samples - i);
        std::int32_t in[2][kBlockFrames];
        for (std::uint32_t s = 0; s < n; ++s) {
            in[0][s] = i + s == 0 ? 30000 : lcg.sample() * ((lcg.next() >> 30) + 1) / 2;
            in[1][s] = lcg.sample() / 2;
        }
        ReverbRun reverb(spu, in[0], in[1], n);
        for (std::uint32_t s = 0; s < n; ++s) reverb.step();
        std::int32_t got[2][kBlockFrames];
        reverb.outputs(got[0], got[1]);
        for (std::uint32_t s = 0; s < n; ++s, ++i) {
            const auto clamped = [](std::int32_t x) { return std::clamp<std::int64_t>(x, -32768, 32767); };
            const std::array<std::int64_t, 2> want = model.step(clamped(in[0][s]), clamped(in[1][s]));
            EXPECT_EQ(got[0][s], want[0]) << "sample " << i;
            EXPECT_EQ(got[1][s], want[1]) << "sample " << i;
            if (got[0][s] != want[0] || got[1][s] != want[1]) return -1;
        }
    }
    std::uint32_t differing = 0;
    for (std::uint32_t a = 0; a < kRamHalfwords; ++a)
        differing += static_cast<std::int16_t>(spu.SPURAM[a]) != model.ram()[a] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "halfwords of sound RAM differ";
    return model.minimumReflectionsSeen();
}

TEST_F(SpuReverbModel, DistinctRegisters) { runAgainstModel({}); }

TEST_F(SpuReverbModel, TheMostNegativeReflectVolume) {
    ModelRun run;
    run.regs[2] = 0x8000;
    EXPECT_GT(runAgainstModel(run), 0);  // the reflection of -32768 itself was met
}

// Whole blocks at a time, the cursor and the taps wrapping through a small work area at the top
// of sound RAM many times over, with taps apart and taps on top of each other.
TEST_F(SpuReverbModel, BlocksThroughAWrappingWorkArea) {
    runAgainstModel({.workArea = 0x3F800, .samples = 12000, .inBlocks = true});
}

TEST_F(SpuReverbModel, BlocksWhoseStepsReadWhatTheyWrite) {
    runAgainstModel({.regs = kOverlappingTaps, .workArea = 0x3F800, .samples = 12000, .inBlocks = true});
}

TEST_F(SpuReverb, CdAudioFeedsTheReverbOnlyWhenAsked) {
    // The reverb input ring holds each sample's input; the CD input is the only source.
    reg(0x1B0, 0x4000);
    reg(0x1B2, 0x2000);
    xaLeft = 1000;
    xaRight = -3000;
    reg(0x1AA, kCtrlEnable | kCtrlCdEnable | kCtrlCdReverb);
    samples(1);
    EXPECT_EQ(spu().RDSB[0][0], (1000 * 0x4000) >> 15);
    EXPECT_EQ(spu().RDSB[1][0], (-3000 * 0x2000) >> 15);
    reg(0x1AA, kCtrlEnable | kCtrlCdEnable);
    samples(1);
    EXPECT_EQ(spu().RDSB[0][1], 0);
    EXPECT_EQ(spu().RDSB[1][1], 0);
}

}  // namespace
}  // namespace psx::spu::test
