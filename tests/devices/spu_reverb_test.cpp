#include <gtest/gtest.h>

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

}  // namespace
}  // namespace psx::spu::test
