#include <gtest/gtest.h>

#include "devices/spu/adpcm.hpp"
#include "spu_fixture.hpp"

namespace psx::spu::test {
namespace {

struct DecodeCase {
    const char* name;
    std::uint8_t shift, filter;
    std::int16_t m2, m1;  // older, newer history
    std::uint16_t word;
    std::int16_t expected[4];
};

// Samples worked by hand: nibble << 12 >> shift, plus the filter's weighted history >> 6.
const DecodeCase kDecodeCases[] = {
    {"filter 0 shift 0", 0, 0, 0, 0, 0x8F71, {0x1000, 0x7000, -0x1000, -0x8000}},
    {"filter 0 shift 12", 12, 0, 0, 0, 0x8F71, {1, 7, -1, -8}},
    {"filter 0 shift 4", 4, 0, 0, 0, 0x0001, {0x100, 0, 0, 0}},
    // Filter 1 (60/64 of the newer sample): 64 -> 60 -> 56 -> 52.
    {"filter 1", 0, 1, 0, 64, 0x0000, {60, 56, 52, 48}},
    // Filter 2: (m2 * -52 + m1 * 115) >> 6 each, floored separately.
    {"filter 2", 0, 2, 64, 128, 0x0000, {178, 215, 241, 258}},
    {"filter 3", 0, 3, 64, 128, 0x0000, {141, 105, 38, -33}},
    {"filter 4", 0, 4, 64, 128, 0x0000, {184, 230, 265, 289}},
    {"filter 5 has zero weights", 0, 5, 64, 128, 0x0000, {0, 0, 0, 0}},
    // Shift 13..15 decode as shift 8 with only each nibble's top bit.
    {"shift 13", 13, 0, 0, 0, 0x7F8F, {-0x80, -0x80, -0x80, 0}},
    {"shift 15", 15, 0, 0, 0, 0x7777, {0, 0, 0, 0}},
    // Saturation.
    {"clamps high", 0, 1, 0, 32767, 0x0007, {32767, 30719, 28799, 26999}},
    {"clamps low", 0, 4, 0, -32768, 0x0008, {-32768, -31744, -29792, -27031}},
};

class AdpcmDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AdpcmDecode, DecodesFourSamples) {
    const DecodeCase& c = GetParam();
    Voice v{};
    v.DecodeShift = c.shift;
    v.DecodeWeight = c.filter;
    v.DecodeM2 = c.m2;
    v.DecodeM1 = c.m1;
    v.DecodeWritePos = 28;
    decodeHalfword(v, c.word);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v.DecodeBuffer[28 + k], c.expected[k]) << c.name << " sample " << k;
    EXPECT_EQ(v.DecodeWritePos, 0u);
    EXPECT_EQ(v.DecodeAvail, 4u);
    EXPECT_EQ(v.DecodeM1, c.expected[3]);
    EXPECT_EQ(v.DecodeM2, c.expected[2]);
}

INSTANTIATE_TEST_SUITE_P(Blocks, AdpcmDecode, ::testing::ValuesIn(kDecodeCases));

// A voice keyed on at a block decodes its header and the flags drive the loop.
class AdpcmVoice : public SpuTest {
protected:
    void keyOnVoice0(std::uint32_t start, std::uint16_t pitch = 0x1000) {
        reg(0x1AA, kCtrlEnable | kCtrlUnmute);
        reg(0x004, pitch);
        reg(0x006, static_cast<std::uint16_t>(start >> 2));
        reg(0x008, 0x007F);  // fastest attack: full level after three steps
        reg(0x188, 1);
    }
};

TEST_F(AdpcmVoice, EndWithoutRepeatReleasesSampleVoice) {
    // One block with end flag only, then a repeat block at the loop target.
    poke(0x1000, {0x0100, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111, 0x1111});
    keyOnVoice0(0x1000);
    samples(1);  // key-on
    const Voice& v = spu().Voices[0];
    EXPECT_EQ(v.ADSR.Phase, kAttack);
    EXPECT_EQ(v.CurAddr, 0x1000u);
    // 28 samples consumed at pitch 1.0 after the 4-sample play delay; the decoder then wraps.
    samples(40);
    EXPECT_EQ(spu().BlockEnd & 1, 1u);
    EXPECT_EQ(v.ADSR.Phase, kRelease);
    EXPECT_EQ(v.ADSR.EnvLevel, 0);
}

TEST_F(AdpcmVoice, NoiseVoiceKeepsEnvelopeAtEnd) {
    poke(0x1000, {0x0100, 0, 0, 0, 0, 0, 0, 0});
    keyOnVoice0(0x1000);
    reg(0x194, 1);  // noise mode
    samples(41);
    const Voice& v = spu().Voices[0];
    EXPECT_EQ(spu().BlockEnd & 1, 1u);
    EXPECT_NE(v.ADSR.Phase, kRelease);
    EXPECT_EQ(v.ADSR.EnvLevel, 0x7FFF);
}

TEST_F(AdpcmVoice, LoopStartFlagSetsLoopAddressUnlessWritten) {
    // Blocks 0 and 1 carry loop-start flags; block 2 ends with repeat.
    poke(0x2000, {0x0400, 0, 0, 0, 0, 0, 0, 0});
    poke(0x2008, {0x0400, 0, 0, 0, 0, 0, 0, 0});
    poke(0x2010, {0x0300, 0, 0, 0, 0, 0, 0, 0});
    keyOnVoice0(0x2000);
    samples(40);
    EXPECT_EQ(spu().Voices[0].LoopAddr, 0x2008u);

    reg(0x188, 1);
    samples(8);
    EXPECT_EQ(spu().Voices[0].LoopAddr, 0x2000u);
    // A loop address written by the CPU survives the next loop-start flag...
    reg(0x00E, 0x2000 >> 2);
    EXPECT_EQ(readRegister(0x00E), 0x2000 >> 2);
    samples(40);
    EXPECT_EQ(spu().Voices[0].LoopAddr, 0x2000u);
    // ...and the repeat block returns there without releasing the voice.
    samples(60);
    EXPECT_EQ(spu().BlockEnd & 1, 1u);
    EXPECT_NE(spu().Voices[0].ADSR.Phase, kRelease);
    // A new key-on lets the data set it again.
    reg(0x188, 1);
    samples(40);
    EXPECT_EQ(spu().Voices[0].LoopAddr, 0x2008u);
}

TEST_F(AdpcmVoice, DecodesFourWheneverFewerThanElevenWait) {
    poke(0x1000, {0x0002, 0x4321, 0x8765, 0, 0, 0, 0, 0});
    keyOnVoice0(0x1000, 0);  // pitch 0: nothing is consumed
    samples(1);              // key-on only
    samples(1);
    const Voice& v = spu().Voices[0];
    EXPECT_EQ(v.DecodeAvail, 4u);
    EXPECT_EQ(v.CurAddr, 0x1002u);
    EXPECT_EQ(v.DecodeShift, 2);
    EXPECT_EQ(v.DecodeBuffer[0], 0x1000 >> 2);
    EXPECT_EQ(v.DecodeBuffer[3], 0x4000 >> 2);
    samples(2);
    EXPECT_EQ(v.DecodeAvail, 12u);
    EXPECT_EQ(v.DecodeBuffer[4], 0x5000 >> 2);
    EXPECT_EQ(v.DecodeBuffer[7], -0x8000 >> 2);
    samples(5);
    EXPECT_EQ(v.DecodeAvail, 12u);  // full enough: no further decoding
    EXPECT_EQ(v.CurAddr, 0x1004u);
}

}  // namespace
}  // namespace psx::spu::test
