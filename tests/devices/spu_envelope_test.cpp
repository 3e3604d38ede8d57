#include <gtest/gtest.h>

#include <vector>

#include "devices/spu/envelope.hpp"

namespace psx::spu {
namespace {

struct RateCase {
    std::uint32_t rate;
    bool exponential, decreasing, inverted;
    std::int16_t level;
    std::uint32_t limit;
    std::int32_t step;
    std::uint32_t period;
};

TEST(SpuRateStep, Table) {
    const RateCase cases[] = {
        {0x00, false, false, false, 0, 0x7F, 7 << 11, 32768},     // fastest: big step every sample
        {0x2B, false, false, false, 0, 0x7F, 8, 32768},           // 7 - 3, shifted by (0x2F - 0x2B) >> 2 = 1
        {0x2C, false, false, false, 0, 0x7F, 7, 32768},
        {0x30, false, false, false, 0, 0x7F, 7, 16384},           // period halves from 0x30 on
        {0x7C, false, false, false, 0, 0x7F, 7, 1},               // period 0 raised to 1 below the limit
        {0x7F, false, false, false, 0, 0x7F, 4, 0},               // the slowest rate never moves
        {0x7C, false, true, true, 0, 0x7C, -8, 0},                // release limit is 0x7C
        {0x00, false, true, true, 0, 0x7C, -8 << 11, 32768},      // inverted: one's complement
        {0x10, true, true, true, 0x4000, 0x7C, (0x4000 * (-8 << 7)) >> 15, 32768},  // scaled by level
        {0x10, true, false, false, 0x6000, 0x7F, (7 << 7) >> 2, 32768},  // exponential attack above 0x6000
        {0x2C, true, false, false, 0x6000, 0x7F, 7, 8192},
        {0x28, true, false, false, 0x6000, 0x7F, 7, 16384},
        {0x28, true, false, false, 0x5FFF, 0x7F, 14, 32768},
    };
    for (const RateCase& c : cases) {
        const RateStep r = rateStep(c.rate, c.exponential, c.decreasing, c.inverted, c.level, c.limit);
        EXPECT_EQ(r.step, c.step) << "rate " << c.rate << " level " << c.level;
        EXPECT_EQ(r.period, c.period) << "rate " << c.rate << " level " << c.level;
    }
}

Adsr envelope(std::uint32_t control) {
    Voice v{};
    v.ADSRControl = control;
    deriveAdsr(v);
    return v.ADSR;
}

// Levels after each of `steps` envelope steps.
std::vector<std::uint16_t> run(Adsr& a, int steps) {
    std::vector<std::uint16_t> levels;
    for (int i = 0; i < steps; ++i) {
        stepEnvelope(a);
        levels.push_back(a.EnvLevel);
    }
    return levels;
}

TEST(SpuEnvelope, DerivesRatesFromControl) {
    const Adsr a = envelope(0xC05F'9A37u | (1u << 21) | (0x13u << 16));
    EXPECT_EQ(a.AttackRate, 0x1Au);
    EXPECT_TRUE(a.AttackExp);
    EXPECT_EQ(a.DecayRate, 3u * 4);
    EXPECT_EQ(a.SustainLevel, 8 * 2048);
    EXPECT_EQ(a.ReleaseRate, 0x1Fu * 4);
    EXPECT_TRUE(a.ReleaseExp);
    EXPECT_EQ(a.SustainRate, 0x01u);
    EXPECT_TRUE(a.SustainDec);
    EXPECT_TRUE(a.SustainExp);
}

TEST(SpuEnvelope, FastestAttackSaturatesOnThirdStepThenDecays) {
    Adsr a = envelope(0x0000'000F);  // attack rate 0, decay rate 0, sustain level 0x8000
    EXPECT_EQ(run(a, 3), (std::vector<std::uint16_t>{14336, 28672, 0x7FFF}));
    EXPECT_EQ(a.Phase, kAttack);
    stepEnvelope(a);  // at 0x7FFF the attack turns into decay before stepping
    EXPECT_EQ(a.EnvLevel, 0x7FFF - 16384);  // exponential: -16384 scaled by 0x7FFF / 0x8000, floored
    EXPECT_EQ(a.Phase, kSustain);  // below a sustain level of 0x8000 at once
}

TEST(SpuEnvelope, LinearAttackStepTiming) {
    // Rate 0x30: +7 every second step.
    Adsr a = envelope(0x30 << 8);
    EXPECT_EQ(run(a, 6), (std::vector<std::uint16_t>{0, 7, 7, 14, 14, 21}));
    // Rate 0x34: +7 every fourth step.
    a = envelope(0x34 << 8);
    EXPECT_EQ(run(a, 8), (std::vector<std::uint16_t>{0, 0, 0, 7, 7, 7, 7, 14}));
}

TEST(SpuEnvelope, DecayStopsAtSustainLevel) {
    Adsr a = envelope(0x0000'00F3);  // decay rate 15 * 4 = 60, sustain level 4 * 2048
    a.Phase = kDecay;
    a.EnvLevel = 0x7FFF;
    int steps = 0;
    while (a.Phase == kDecay && steps < 1000000) {
        stepEnvelope(a);
        ++steps;
    }
    EXPECT_EQ(a.Phase, kSustain);
    EXPECT_LT(a.EnvLevel, 4 * 2048);
    EXPECT_GE(a.EnvLevel, 4 * 2048 - 64);
}

TEST(SpuEnvelope, ReleaseReachesZeroAndStays) {
    Adsr a = envelope(0x0000'0000);  // release rate 0, linear: -(8 << 11) per step
    a.Phase = kRelease;
    a.EnvLevel = 0x7FFF;
    EXPECT_EQ(run(a, 3), (std::vector<std::uint16_t>{0x7FFF - 16384, 0, 0}));  // underflow gives 0
    EXPECT_EQ(a.Phase, kRelease);
}

TEST(SpuEnvelope, IncreasingSustainSaturates) {
    Adsr a = envelope(0u);
    a.Phase = kSustain;
    a.EnvLevel = 0x7000;
    stepEnvelope(a);
    EXPECT_EQ(a.EnvLevel, 0x7FFF);
}

TEST(SpuSweep, FixedVolumeIsTwiceTheControl) {
    Sweep s{0x1234, 0, 0};
    s.clock();
    EXPECT_EQ(s.Current, 0x2468);
    s.Control = 0x7FFF;
    s.clock();
    EXPECT_EQ(s.Current, 0xFFFE);
}

TEST(SpuSweep, LinearIncreaseSaturatesAtFull) {
    Sweep s{0x8000, 0x7000, 0};  // sweep, linear, increasing, rate 0
    s.clock();
    EXPECT_EQ(s.Current, 0x7FFF);
    s.clock();
    EXPECT_EQ(s.Current, 0x7FFF);
}

TEST(SpuSweep, LinearIncreaseTiming) {
    Sweep s{0x8000 | 0x30, 0, 0};
    std::vector<std::uint16_t> seen;
    for (int i = 0; i < 4; ++i) {
        s.clock();
        seen.push_back(s.Current);
    }
    EXPECT_EQ(seen, (std::vector<std::uint16_t>{0, 7, 7, 14}));
}

TEST(SpuSweep, LinearDecreaseStopsAtZero) {
    Sweep s{0x8000 | 0x2000, 0x5000, 0};  // decreasing, rate 0: -16384 per step
    s.clock();
    EXPECT_EQ(s.Current, 0x1000);
    // The step below zero lands as a negative level, cleared by the following clock.
    s.clock();
    EXPECT_EQ(s.Current, 0xD000);
    s.clock();
    EXPECT_EQ(s.Current, 0);
}

TEST(SpuSweep, NegativeLevelDecreasingClearsAtOnce) {
    Sweep s{0x8000 | 0x2000, 0x9000, 0};
    s.clock();
    EXPECT_EQ(s.Current, 0);
}

TEST(SpuSweep, ExponentialDecreaseScalesTheStepByTheLevel) {
    // Rate 0x10: the step -8 << 7 every clock, scaled by the level / 0x8000 (floored).
    struct Case {
        const char* what;
        std::uint16_t control, start;
        std::uint16_t after[3];
    };
    const Case cases[] = {
        // 24576 - 768, 23808 - 744, 23064 - 721 (720.75 floored to the next lower step).
        {"positive phase", 0x8000 | 0x4000 | 0x2000 | 0x10, 0x6000, {23808, 23064, 22343}},
        // Inverted: the negative level -32768 rises towards zero by +1024, +992, +961.
        {"negative phase", 0x8000 | 0x4000 | 0x2000 | 0x1000 | 0x10, 0x8000, {0x8400, 0x87E0, 0x8BA1}},
        // Inverted with a positive level: not cleared, it falls like the positive phase.
        {"inverted, positive level", 0x8000 | 0x4000 | 0x2000 | 0x1000 | 0x10, 0x4000, {0x3E00, 0x3C10, 0x3A2F}},
    };
    for (const Case& c : cases) {
        Sweep s{c.control, c.start, 0};
        for (int i = 0; i < 3; ++i) {
            s.clock();
            EXPECT_EQ(s.Current, c.after[i]) << c.what << " clock " << i + 1;
        }
    }
}

}  // namespace
}  // namespace psx::spu
