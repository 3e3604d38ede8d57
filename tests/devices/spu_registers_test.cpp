/*
 * Drives the SPU the way the bus does, through register, data port and DMA calls, then checks both
 * what reads back and what landed in the selected record. The fixture powers a new record for each
 * test and logs interrupt line changes in irqLevels, so tests can compare the exact order of
 * edges. The later tests cover the record's life instead: output draining, power and clear,
 * selection, the port wrapper and the bounding of loaded state.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "devices/spu/port.hpp"
#include "spu_fixture.hpp"

namespace psx::spu::test {
namespace {

using SpuRegisters = SpuTest;

// Each write replaces its own half of the mask and leaves the other alone. Key-on keeps 24 bits,
// so 0xFFFF in the high half becomes 0x00FF0000, and 0x8001 in the low half then gives 0x00FF8001.
TEST_F(SpuRegisters, VoiceMasksSplitAcrossTwoRegisters) {
    reg(0x18A, 0x0001);
    EXPECT_EQ(spu().VoiceOn, 1u << 16);
    reg(0x18A, 0xFFFF);
    EXPECT_EQ(spu().VoiceOn, 0x00FF0000u);
    reg(0x188, 0x8001);
    EXPECT_EQ(spu().VoiceOn, 0x00FF8001u);
    // The block-end register takes all 16 high bits.
    reg(0x19E, 0xFFFF);
    EXPECT_EQ(spu().BlockEnd, 0xFFFF0000u);
    EXPECT_EQ(readRegister(0x19E), 0xFFFF);
    EXPECT_EQ(readRegister(0x19C), 0x0000);
}

// Registers count in units of 4 halfwords, so a write is shifted left by 2: 0x1234 becomes 0x48D0
// and 0xFFFF becomes 0x3FFFC. Writing a loop address also sets IgnoreSampLA, and writing the work
// area moves the reverb cursor to its start.
TEST_F(SpuRegisters, AddressesAreHeldInHalfwords) {
    reg(0x046, 0x1234);  // voice 4 start
    reg(0x04E, 0x0FFF);  // voice 4 loop
    reg(0x1A2, 0x8000);  // reverb work area
    reg(0x1A4, 0x0010);
    reg(0x1A6, 0xFFFF);
    EXPECT_EQ(spu().Voices[4].StartAddr, 0x48D0u);
    EXPECT_EQ(spu().Voices[4].LoopAddr, 0x3FFCu);
    EXPECT_TRUE(spu().Voices[4].IgnoreSampLA);
    EXPECT_EQ(readRegister(0x04E), 0x0FFF);
    EXPECT_EQ(spu().ReverbWA, 0x20000u);
    EXPECT_EQ(spu().ReverbCur, 0x20000u);
    EXPECT_EQ(spu().IRQAddr, 0x40u);
    EXPECT_EQ(spu().RWAddr, 0x3FFFCu);
}

// In 0x8F37 bit 15 selects exponential attack, the next seven bits give rate 0x0F, nibble 3 gives
// decay 3 * 4 and nibble 7 gives level (7 + 1) * 2048. In 0x4025 the low five bits give release 5
// * 4, bit 5 makes it exponential and bit 14 makes sustain fall.
TEST_F(SpuRegisters, AdsrRegistersDeriveRates) {
    reg(0x0C8, 0x8F37);  // voice 12
    reg(0x0CA, 0x4025);
    const Adsr& a = spu().Voices[12].ADSR;
    EXPECT_EQ(a.AttackRate, 0x0Fu);
    EXPECT_TRUE(a.AttackExp);
    EXPECT_EQ(a.DecayRate, 12u);
    EXPECT_EQ(a.SustainLevel, 8 * 2048);
    EXPECT_EQ(a.ReleaseRate, 5u * 4);
    EXPECT_TRUE(a.ReleaseExp);
    EXPECT_EQ(a.SustainRate, 0u);
    EXPECT_TRUE(a.SustainDec);
}

TEST_F(SpuRegisters, VolumesAndWindowEdges) {
    reg(0x1B0, 0x8000);
    EXPECT_EQ(spu().CDVol[0], -32768);
    reg(0x184, 0x7FFF);
    EXPECT_EQ(spu().ReverbVol[0], 0x7FFF);
    reg(0x1B8, 0x1234);
    EXPECT_EQ(readRegister(0x1B8), 0x1234);
    // Current volumes start at 0x200 with two halfwords a voice: 2 * 4 + 2 = 0x0A. The 24 voices
    // end at 0x25F, so 0x264 below belongs to no voice yet still keeps its value.
    reg(0x20A, 0x4321);  // voice 2, right current volume
    EXPECT_EQ(spu().Voices[2].Sweep[1].Current, 0x4321);
    EXPECT_EQ(readRegister(0x20A), 0x4321);
    reg(0x264, 0xBEEF);
    EXPECT_EQ(readRegister(0x264), 0xBEEF);
    reg(0x1BC, 0x5555);
    EXPECT_EQ(readRegister(0x1BC), 0);
    EXPECT_EQ(readRegister(0x280), 0xFFFF);
    EXPECT_EQ(readRegister(0x3FE), 0xFFFF);
    reg(0x1C0, 0x0102);  // reverb register: stored only
    EXPECT_EQ(readRegister(0x1C0), 0x0102);
    // Addresses above the window alias into it.
    reg(0x400 | 0x1C0, 0x0304);
    EXPECT_EQ(readRegister(0x1C0), 0x0304);
}

TEST_F(SpuRegisters, StatusRegisterReflectsControlAndInterrupt) {
    reg(0x1AA, 0x0045);
    reg(0x1A4, 0);  // IRQAddr 0 = RWAddr: raises at once
    update(spu().clock_divider);
    EXPECT_EQ(readRegister(0x1AE), 0x05 | 0x40);
}

// Every access through the port moves RWAddr on by one halfword, so the address has to be written
// again before reading back.
TEST_F(SpuRegisters, DataPortWritesAndReadsSoundRam) {
    reg(0x1A6, 0x0100);
    reg(0x1A8, 0x1111);
    reg(0x1A8, 0x2222);
    EXPECT_EQ(spu().SPURAM[0x400], 0x1111);
    EXPECT_EQ(spu().SPURAM[0x401], 0x2222);
    reg(0x1A6, 0x0100);
    EXPECT_EQ(readRegister(0x1A8), 0x1111);
    EXPECT_EQ(readRegister(0x1A8), 0x2222);
    EXPECT_EQ(spu().RWAddr, 0x402u);
}

// The low half of a word goes first. Six halfwords from 0x3FFFC fill the last four places and
// continue at 0, leaving RWAddr at 2.
TEST_F(SpuRegisters, DmaRoundTripWrapsAtEndOfRam) {
    reg(0x1A6, 0xFFFF);  // last 4 halfwords
    for (std::uint32_t w : {0x11112222u, 0x33334444u, 0x55556666u}) dmaWrite(w);
    EXPECT_EQ(spu().SPURAM[0x3FFFC], 0x2222);
    EXPECT_EQ(spu().SPURAM[0x3FFFF], 0x3333);
    EXPECT_EQ(spu().SPURAM[0x00000], 0x6666);
    EXPECT_EQ(spu().RWAddr, 2u);
    reg(0x1A6, 0xFFFF);
    EXPECT_EQ(dmaRead(), 0x11112222u);
    EXPECT_EQ(dmaRead(), 0x33334444u);
    EXPECT_EQ(dmaRead(), 0x55556666u);
}

TEST_F(SpuRegisters, DmaRaisesInterruptAfterTheWord) {
    reg(0x1A6, 0x0010);  // RWAddr 0x40
    reg(0x1A4, 0x0010);
    // Set directly because the register can only hold multiples of 4. 0x42 is where RWAddr stands
    // once the word has filled 0x40 and 0x41.
    spu().IRQAddr = 0x42;
    reg(0x1AA, kCtrlEnable | kCtrlIrqEnable);
    EXPECT_FALSE(spu().IRQAsserted);
    dmaWrite(0xAAAABBBB);
    EXPECT_TRUE(spu().IRQAsserted);
    EXPECT_EQ(spu().SPURAM[0x40], 0xBBBB);
    EXPECT_EQ(spu().SPURAM[0x41], 0xAAAA);
    EXPECT_EQ(irqLevels, (std::vector<int>{1}));
}

TEST_F(SpuRegisters, ControlWriteLowersAndRaisesInterrupt) {
    reg(0x1A6, 0x0020);
    reg(0x1A4, 0x0020);
    reg(0x1AA, kCtrlEnable | kCtrlIrqEnable);
    EXPECT_TRUE(spu().IRQAsserted);  // IRQAddr = RWAddr
    reg(0x1AA, kCtrlEnable);
    EXPECT_FALSE(spu().IRQAsserted);
    EXPECT_EQ(irqLevels.back(), 0);
    // Neither address has moved, so enabling again finds the same match and raises the line a
    // second time.
    reg(0x1AA, kCtrlEnable | kCtrlIrqEnable);
    EXPECT_TRUE(spu().IRQAsserted);
    EXPECT_EQ(irqLevels, (std::vector<int>{1, 0, 1}));
}

TEST_F(SpuRegisters, TakeOutputMovesOldestFrames) {
    samples(3);
    // Marks the frames 10, 11 and 12 so that their order shows as they are taken and the rest move
    // to the front.
    for (int i = 0; i < 3; ++i) spu().MixBuffer[i][0] = static_cast<std::int16_t>(10 + i);
    std::array<std::int16_t, 8> out{};
    EXPECT_EQ(takeOutput(out.data(), 0), 0);
    EXPECT_EQ(spu().MixCount, 3u);
    EXPECT_EQ(takeOutput(out.data(), 1), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(spu().MixBuffer[0][0], 11);
    EXPECT_EQ(takeOutput(out.data(), 100), 2);
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(out[2], 12);
    EXPECT_EQ(takeOutput(out.data(), -1), 0);
}

TEST_F(SpuRegisters, PowerKeepsOutputAndClearDropsIt) {
    samples(2);
    reg(0x1AA, 0x1234);
    spu().SPURAM[5] = 7;
    power();
    EXPECT_EQ(spu().MixCount, 2u);
    EXPECT_EQ(spu().SPUControl, 0);
    EXPECT_EQ(spu().SPURAM[5], 0);
    EXPECT_EQ(spu().clock_divider, 768);
    clear();
    EXPECT_EQ(spu().MixCount, 0u);
    EXPECT_EQ(spu().clock_divider, 0);
}

TEST_F(SpuRegisters, SelectNullFallsBackToDefaultRecord) {
    select(nullptr);
    EXPECT_NE(spu_cur, record_);
    reg(0x1AA, 0x8000);  // lands in the default record
    // Register writes go to whichever record is selected, so the test's own must be selected again
    // before checking that it stayed untouched.
    select(record_);
    EXPECT_EQ(spu().SPUControl, 0);
}

TEST_F(SpuRegisters, PortCatchesUpBeforeEveryAccess) {
    int catchUps = 0;
    CurrentSpuPort port([&] { ++catchUps; });
    port.writeRegister(0x1A6, 0x0008);
    const std::uint32_t words[2] = {0x00020001, 0x00040003};
    EXPECT_EQ(port.dmaWrite(words, 2), 2u);
    port.writeRegister(0x1A6, 0x0008);
    std::uint32_t back[2] = {};
    EXPECT_EQ(port.dmaRead(back, 2), 2u);
    EXPECT_EQ(back[1], 0x00040003u);
    EXPECT_EQ(port.readRegister(0x1A6), 0x0008);
    // Three register accesses and two DMA calls: a transfer catches up once, not once per word.
    EXPECT_EQ(catchUps, 5);
}

}  // namespace
}  // namespace psx::spu::test

namespace psx::spu::test {
namespace {

// A divider out of range is replaced by 768 rather than moved to the nearest limit. Positions are
// masked to their ring or to sound RAM: 0x777 & 0x1FF = 0x177, and 0x12345678 & 0x3FFFF = 0x05678.
TEST_F(SpuRegisters, LoadedStateIsBoundedBeforeUse) {
    for (std::int32_t divider : {0, 1000}) {
        spu().clock_divider = divider;
        boundLoadedState(spu());
        EXPECT_EQ(spu().clock_divider, 768) << divider;
    }
    Voice& v = spu().Voices[7];
    v.DecodeReadPos = 0x45;
    v.CurAddr = 0xFFFFFFFF;
    spu().RWAddr = 0x12345678;
    spu().CWA = 0x777;
    spu().RvbResPos = 0x41;
    boundLoadedState(spu());
    EXPECT_EQ(v.DecodeReadPos, 5u);
    EXPECT_EQ(v.CurAddr, 0x3FFFFu);
    EXPECT_EQ(spu().RWAddr, 0x05678u);
    EXPECT_EQ(spu().CWA, 0x177u);
    EXPECT_EQ(spu().RvbResPos, 1u);
    samples(2);  // the bounded record runs
}

}  // namespace
}  // namespace psx::spu::test

namespace psx::spu::test {
namespace {

TEST_F(SpuRegisters, CdVolumeDebugSwitchPrintsWrites) {
    ::setenv("TANDREL_CDVOL_DBG", "1", 1);
    ::testing::internal::CaptureStderr();
    reg(0x1B0, 0xFFFE);
    reg(0x1B2, 0x1234);  // right channel: not traced
    ::unsetenv("TANDREL_CDVOL_DBG");
    // Written after the variable is gone and expected to print nothing, so the switch must be
    // looked up on each write, not remembered.
    reg(0x1B0, 0x0001);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[cdvol] L=-2\n");
}

}  // namespace
}  // namespace psx::spu::test
