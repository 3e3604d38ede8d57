#include <gtest/gtest.h>

#include "spu_fixture.hpp"

namespace psx::spu::test {
namespace {

class SpuVoice : public SpuTest {
protected:
    // Voice 0 at full volume over a looping block of constant samples (0x1000 << 0, filter 0).
    void playConstant(std::uint32_t voice, std::uint16_t pitch = 0x1000) {
        poke(0x1000, {0x0300, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111});
        const std::uint32_t base = voice << 4;
        reg(0x1AA, kCtrlEnable | kCtrlUnmute);
        reg(base + 0x0, 0x3FFF);  // fixed volume 0x7FFE
        reg(base + 0x2, 0x3FFF);
        reg(base + 0x4, pitch);
        reg(base + 0x6, 0x1000 >> 2);
        reg(base + 0xE, 0x1000 >> 2);
        reg(base + 0x8, 0x000F);  // fastest attack, sustain level 0x8000
        reg(0x180, 0x3FFF);       // master volume 0x7FFE
        reg(0x182, 0x3FFF);
        reg(voice < 16 ? 0x188 : 0x18A, static_cast<std::uint16_t>(1u << (voice & 15)));
    }
};

TEST_F(SpuVoice, UpdateProducesSamplesByElapsedCycles) {
    EXPECT_EQ(update(100), 668);
    EXPECT_EQ(spu().MixCount, 0u);
    EXPECT_EQ(update(668), 768);
    EXPECT_EQ(spu().MixCount, 1u);
    EXPECT_EQ(update(768 * 3 + 767), 1);
    EXPECT_EQ(spu().MixCount, 4u);
    EXPECT_EQ(update(1), 768);
    EXPECT_EQ(spu().MixCount, 5u);
}

TEST_F(SpuVoice, KeyOffCountsFromTheSecondSampleAfterKeyOn) {
    // Samples from the one that takes the key-on to the one that takes the key-off.
    struct Case {
        int after;
        bool released;
    };
    const Case cases[] = {{1, false}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        playConstant(0);
        samples(1);  // takes the key-on
        samples(c.after - 1);
        reg(0x18C, 1);
        samples(1);
        EXPECT_EQ(spu().Voices[0].ADSR.Phase, c.released ? kRelease : kAttack) << c.after;
        EXPECT_EQ(spu().VoiceOff, 0u) << c.after;  // consumed by the sample either way
    }
}

TEST_F(SpuVoice, InterpolationWeighsOldestThroughNewestSample) {
    // A looping block of varied samples (filter 0, shift 0: each nibble << 12), played at half
    // the sample rate so that the phase alternates between rows 0 and 128 of the table.
    const std::uint16_t data[7] = {0x71F3, 0x8C25, 0x4E9A, 0x06B7, 0xD358, 0x2AF1, 0x9C64};
    poke(0x1000, {0x0300, data[0], data[1], data[2], data[3], data[4], data[5], data[6]});
    std::int32_t block[28];
    for (int i = 0; i < 28; ++i)
        block[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(((data[i / 4] >> (4 * (i % 4))) & 0xF) << 12));
    // Rows 0 and 128 of the Gaussian table, oldest tap first.
    const std::int32_t row0[4] = {4807, 22963, 4871, -1};
    const std::int32_t row128[4] = {412, 15855, 15948, 424};

    reg(0x1AA, kCtrlEnable | kCtrlUnmute);
    reg(0x004, 0x0800);
    reg(0x006, 0x1000 >> 2);
    reg(0x00E, 0x1000 >> 2);
    reg(0x188, 1);
    samples(1);  // key-on
    // Hold the envelope at full level: sustain rising at the slowest rate never moves.
    Voice& v = spu().Voices[0];
    v.ADSR.Phase = kSustain;
    v.ADSR.SustainRate = 0x7F;
    v.ADSR.SustainDec = v.ADSR.SustainExp = false;
    v.ADSR.EnvLevel = 0x7FFF;

    // After the four samples of play delay the phase advances by 0x800 per sample.
    for (int j = 1; j <= 70; ++j) {
        samples(1);
        const std::uint32_t phase = j <= 4 ? 0 : static_cast<std::uint32_t>(j - 5) * 0x800;
        const std::int32_t* taps = (phase & 0xFFF) == 0 ? row0 : row128;
        std::int32_t sum = 0;
        for (std::uint32_t k = 0; k < 4; ++k) sum += block[((phase >> 12) + k) % 28] * taps[k];
        ASSERT_EQ(v.PreLRSample, ((sum >> 15) * 0x7FFF) >> 15) << "sample " << j;
    }
}

TEST_F(SpuVoice, PlayDelayHoldsEnvelopeAndPhaseForFourSamples) {
    playConstant(0);
    samples(1);
    const Voice& v = spu().Voices[0];
    EXPECT_EQ(v.DecodePlayDelay, 4u);
    samples(4);
    EXPECT_EQ(v.DecodePlayDelay, 0u);
    EXPECT_EQ(v.ADSR.EnvLevel, 0);
    EXPECT_EQ(v.DecodeReadPos, 0u);
    samples(1);
    EXPECT_EQ(v.ADSR.EnvLevel, 14336);
    EXPECT_EQ(v.DecodeReadPos, 1u);
}

TEST_F(SpuVoice, OutputIsThreeQuartersOfMixedLevel) {
    playConstant(0);
    samples(20);
    spu().MixCount = 0;
    samples(1);
    // Every sample is 0x1000; interpolation keeps unity gain within one part in 32768.
    const std::int32_t raw = (0x1000 * 32640) >> 15;
    const std::int32_t pvs = (raw * 0x7FFF) >> 15;
    const std::int32_t mixed = (((pvs * 0x7FFE) >> 15) * 0x7FFE) >> 15;
    EXPECT_NEAR(spu().MixBuffer[0][0], (mixed * 3 + 2) >> 2, 2);
    EXPECT_EQ(spu().MixBuffer[0][0], spu().MixBuffer[0][1]);
}

TEST_F(SpuVoice, FullScaleComesOutAtSeventyFivePercent) {
    // CD input at full scale with volume 0x8000 (-32768 read signed gives -1.0).
    reg(0x1AA, kCtrlEnable | kCtrlCdEnable);
    reg(0x1B0, 0x7FFF);
    reg(0x1B2, 0x7FFF);
    spu().GlobalSweep[0].Control = spu().GlobalSweep[1].Control = 0x3FFF;  // becomes 0x7FFE after one clock
    spu().GlobalSweep[0].Current = spu().GlobalSweep[1].Current = 0x7FFF;
    xaLeft = 32767;
    xaRight = -32768;
    samples(1);
    EXPECT_EQ(spu().MixBuffer[0][0], (((((32767 * 0x7FFF) >> 15) * 0x7FFF) >> 15) * 3 + 2) >> 2);
    EXPECT_EQ(spu().MixBuffer[0][1], (((((-32768 * 0x7FFF) >> 15) * 0x7FFF) >> 15) * 3 + 2) >> 2);
}

TEST_F(SpuVoice, ClampedSumComesOutAtThreeQuarterScale) {
    // Two voices of 0x7000 samples at full level and volume overflow the dry sum.
    playConstant(0);
    playConstant(1);
    poke(0x1000, {0x0300, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777});
    reg(0x188, 3);
    spu().GlobalSweep[0].Control = spu().GlobalSweep[1].Control = 0x3FFF;
    samples(30);
    spu().GlobalSweep[0].Control = spu().GlobalSweep[1].Control = 0x8000 | 0x7F;  // hold the level
    spu().GlobalSweep[0].Current = spu().GlobalSweep[1].Current = 0x7FFF;
    samples(1);
    // 32767 clamped, times 0x7FFF / 0x8000 = 32766, times 3/4 = 24575.
    EXPECT_EQ(spu().MixBuffer[spu().MixCount - 1][0], 24575);
    EXPECT_EQ(spu().MixBuffer[spu().MixCount - 1][1], 24575);
}

TEST_F(SpuVoice, MuteSilencesVoicesButNotCd) {
    playConstant(0);
    reg(0x1AA, kCtrlEnable | kCtrlCdEnable);  // not unmuted
    reg(0x1B0, 0x7FFF);
    reg(0x1B2, 0x7FFF);
    xaLeft = 1000;
    xaRight = 0;
    samples(20);
    const std::int32_t cd = (1000 * 0x7FFF) >> 15;
    const std::int32_t mixed = (cd * 0x7FFE) >> 15;
    EXPECT_EQ(spu().MixBuffer[19][0], (mixed * 3 + 2) >> 2);
    EXPECT_EQ(spu().MixBuffer[19][1], 0);
}

TEST_F(SpuVoice, CaptureAreasFollowCwaAndWrap) {
    playConstant(1);
    reg(0x188, 0x000A);  // voices 1 and 3
    reg(0x036, 0x1000 >> 2);
    reg(0x03E, 0x1000 >> 2);
    reg(0x038, 0x000F);
    xaLeft = 111;
    xaRight = -222;
    samples(20);
    EXPECT_EQ(spu().CWA, 20u);
    EXPECT_EQ(static_cast<std::int16_t>(spu().SPURAM[0x000 + 19]), 111);
    EXPECT_EQ(static_cast<std::int16_t>(spu().SPURAM[0x200 + 19]), -222);
    EXPECT_EQ(static_cast<std::int16_t>(spu().SPURAM[0x400 + 19]), spu().Voices[1].PreLRSample);
    EXPECT_EQ(static_cast<std::int16_t>(spu().SPURAM[0x600 + 19]), spu().Voices[3].PreLRSample);
    EXPECT_NE(spu().Voices[1].PreLRSample, 0);
    samples(512 - 20);
    EXPECT_EQ(spu().CWA, 0u);
}

TEST_F(SpuVoice, FrequencyModulationOnlyFromThePreviousVoice) {
    playConstant(0, 0x0800);
    reg(0x190, 1);  // FM on voice 0: no effect
    samples(30);
    const std::uint32_t phase = spu().Voices[0].CurPhase;
    samples(1);
    EXPECT_EQ((phase + 0x800) & 0xFFF, spu().Voices[0].CurPhase);
}

TEST_F(SpuVoice, ModulatedPitchIsLimited) {
    // Voice 1 modulated by voice 0's positive output with a huge pitch: limited to 0x3FFF.
    playConstant(0);
    Voice& v1 = spu().Voices[1];
    v1.Pitch = 0x7FFF;
    v1.ADSR.Phase = kSustain;
    v1.ADSR.EnvLevel = 1;
    reg(0x190, 2);
    samples(30);
    std::uint32_t before = v1.CurPhase + (v1.DecodeReadPos << 12);
    samples(1);
    EXPECT_EQ(((v1.CurPhase + (v1.DecodeReadPos << 12)) - before) & 0x1FFFF, 0x3FFFu);
    // Within the limit the step is the pitch plus pitch times this sample's modulator output.
    v1.Pitch = 0x1000;
    before = v1.CurPhase + (v1.DecodeReadPos << 12);
    samples(1);
    const std::int32_t modulator = spu().Voices[0].PreLRSample;
    ASSERT_GT(modulator, 0x0800);
    EXPECT_EQ(((v1.CurPhase + (v1.DecodeReadPos << 12)) - before) & 0x1FFFF,
              static_cast<std::uint32_t>(0x1000 + ((0x1000 * modulator) >> 15)));
}

TEST_F(SpuVoice, SilentReleasedVoiceIsSkippedUnlessInterruptsArmed) {
    Voice& v = spu().Voices[5];
    v.ADSR.Phase = kRelease;
    v.CurAddr = 0x100;
    samples(3);
    EXPECT_EQ(v.CurAddr, 0x100u);  // no decoding
    reg(0x1AA, kCtrlEnable | kCtrlIrqEnable);
    samples(1);
    EXPECT_EQ(v.CurAddr, 0x102u);  // header and one halfword
}

TEST_F(SpuVoice, FetchAtInterruptAddressRaisesIrq) {
    struct Case {
        std::uint32_t irqAddress;
        bool fires;
    };
    // The block's header, a halfword inside it, and the block after it (never fetched: the
    // voice loops back).
    const Case cases[] = {{0x1000, true}, {0x1004, true}, {0x1008, false}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        playConstant(2);
        reg(0x1A4, static_cast<std::uint16_t>(c.irqAddress >> 2));
        reg(0x1AA, kCtrlEnable | kCtrlUnmute | kCtrlIrqEnable);
        samples(40);
        EXPECT_EQ(spu().IRQAsserted, c.fires) << std::hex << c.irqAddress;
        EXPECT_EQ(!irqLevels.empty() && irqLevels.back() == 1, c.fires) << std::hex << c.irqAddress;
    }
}

TEST_F(SpuVoice, DisabledSpuReleasesVoices) {
    playConstant(0);
    samples(10);
    reg(0x1AA, kCtrlUnmute);
    samples(1);
    EXPECT_EQ(spu().Voices[0].ADSR.Phase, kRelease);
    EXPECT_EQ(spu().Voices[0].ADSR.EnvLevel, 0);
}

TEST_F(SpuVoice, FullBufferDropsFramesButMasterSweepRuns) {
    spu().MixCount = kMixFrames;
    spu().GlobalSweep[0].Control = 0x8000 | 0x30;  // linear increase, +7 every second clock
    samples(4);
    EXPECT_EQ(spu().MixCount, kMixFrames);
    EXPECT_EQ(spu().GlobalSweep[0].Current, 14);
}

TEST_F(SpuVoice, NoiseVoicePlaysTheShiftRegister) {
    reg(0x1AA, kCtrlEnable | kCtrlUnmute | (0x3F << 8));  // fastest noise clock
    spu().LFSR = 0x0001;
    spu().NoiseCounter = 0;
    samples(1);
    // Rate 0x3F: counter +8 per sample, so the register shifts every sample.
    EXPECT_EQ(spu().LFSR, 0x0003);
    samples(1);
    EXPECT_EQ(spu().LFSR, 0x0007);
}

TEST_F(SpuVoice, FullScaleNoiseAtALevelOf0x8000ComesOutPositive) {
    // The most negative noise times the most negative level is +0x8000, past 16 bits, before
    // the volumes scale it.
    // The other voices stand keyed off: from power on they would play address 0, where the
    // capture buffers are written, and hold the mixer to one sample at a time.
    reg(0x18C, 0xFFFE);
    reg(0x18E, 0x00FF);
    playConstant(0);
    reg(0x008, 0x7F0F);  // an attack that never steps
    reg(0x194, 1);       // voice 0 plays noise, whose register shifts every 32768 samples
    samples(5);          // the key-on and its play delay
    reg(0x00C, 0x8000);
    spu().LFSR = 0x8000;
    std::int16_t frames[16 * 2];
    takeOutput(frames, -1);
    update(16 * kCyclesPerSample);
    ASSERT_EQ(takeOutput(frames, -1), 16);
    // 0x8000 * 0x7FFE >> 15 = 32766 mixed, times the master's 0x7FFE >> 15, at three quarters.
    for (int s = 0; s < 16; ++s) EXPECT_EQ(frames[2 * s], 24573) << s;
}

TEST_F(SpuVoice, NoiseFeedsBackBitsFifteenTwelveElevenAndTen) {
    // new bit = NOT (b15 XOR b12 XOR b11 XOR b10); the register shifts left by one.
    struct Case {
        std::uint16_t before, after;
    };
    const Case cases[] = {
        {0x0000, 0x0001}, {0x8000, 0x0000}, {0x1000, 0x2000}, {0x0800, 0x1000}, {0x0400, 0x0800},
        {0x2000, 0x4001}, {0x0200, 0x0401}, {0x9000, 0x2001}, {0x9C00, 0x3801}, {0x1C00, 0x3800},
    };
    reg(0x1AA, kCtrlEnable | (0x3F << 8));
    for (const Case& c : cases) {
        spu().LFSR = c.before;
        samples(1);
        EXPECT_EQ(spu().LFSR, c.after) << std::hex << c.before;
    }
}

TEST(SpuNoise, RateSetsShiftInterval) {
    // Rate 0: divider +2 per sample, counter +4 per overflow: a shift every 2 * 16384 samples.
    Spu* s = allocState();
    select(s);
    power();
    s->SPUControl = kCtrlEnable;
    for (int i = 0; i < 2 * 16384 - 1; ++i) update(s->clock_divider);
    EXPECT_EQ(s->LFSR, 0);
    update(s->clock_divider);
    EXPECT_EQ(s->LFSR, 1);
    freeState(s);
}

}  // namespace
}  // namespace psx::spu::test
