// The SPU clock on a real machine and SPU record: catch-up against the field window, key-write
// spacing, the SPU's interrupt line, the boot's reset, and the register trace.

#include "host/audio/spu_clock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devices/spu/spu.hpp"
#include "machine/game_hardware.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::host::SpuClock;

// The window length most tests here use: 737 whole sample periods of 768 clocks plus 187, so a
// window does not end on a sample edge.
constexpr std::int32_t kFieldClocks = 566'203;
constexpr std::uint32_t kKeyOnLow = 0x188;
constexpr std::uint32_t kKeyOffLow = 0x18C;
constexpr std::uint32_t kBlockEndLow = 0x19C;

// A machine with its SPU clock bound and a field window already open at the current guest time.
// The destructor releases the clock before either member is destroyed, so the binding never
// outlives the core it was given.
struct BoundClock {
    BoundClock() {
        clock.bind(hw->core);
        clock.beginWindow(hw->timing.now(), kFieldClocks);
    }
    ~BoundClock() { clock.release(); }

    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    SpuClock clock;
};

TEST(SpuClock, GuestAccessesCatchTheSpuUpToTheirTimeCappedAtTwoFields) {
    BoundClock m;
    m.hw->timing.advance(10'000);
    m.clock.readRegister(0x1AE);
    EXPECT_EQ(m.clock.ran, 10'000);
    // 10,000 clocks are 13 periods of 768 and 16 clocks over, so 752 remain to the next sample.
    EXPECT_EQ(m.clock.toNextSample, 768 - 10'000 % 768);
    // Guest time is now 1,708,609 clocks into the window, beyond the cap of 1,132,406.
    m.hw->timing.advance(3 * kFieldClocks);
    m.clock.writeRegister(0x1AE, 0);
    EXPECT_EQ(m.clock.ran, 2 * kFieldClocks) << "a long stall runs at most two fields";
    // What catch-up ran beyond the field carries into the next window.
    m.clock.runToEnd(kFieldClocks);
    EXPECT_EQ(m.clock.ran, kFieldClocks);
    EXPECT_FALSE(m.clock.inField);
    std::uint32_t word = 0;
    m.hw->timing.advance(1000);
    m.clock.dmaRead(&word, 1);
    EXPECT_EQ(m.clock.ran, kFieldClocks) << "no window is open: no catch-up";
}

TEST(SpuClock, AWindowKeepsTheExpectedEndUnlessItDriftedMoreThanAField) {
    SpuClock clock;
    // With no earlier window to follow, the start is simply the given time. The next expected
    // start is then 1000 + 500 = 1500, and after that 2000. A time of 1400 is within one window of
    // 1500 and keeps it; 3000 is 1000 off from 2000 and replaces it.
    clock.beginWindow(1000, 500);
    EXPECT_EQ(clock.fieldStart, 1000u);
    clock.beginWindow(1400, 500);
    EXPECT_EQ(clock.fieldStart, 1500u) << "100 cycles early: the last window's end";
    clock.beginWindow(3000, 500);
    EXPECT_EQ(clock.fieldStart, 3000u) << "drifted by more than a window: now";
}

TEST(SpuClock, TwoKeyOnsInOneSampleBothTakeEffect) {
    BoundClock m;
    // Sets up the block-end flags first, because a key-on taking effect clears its voice's flag,
    // which is what the last check reads.
    m.clock.writeRegister(kBlockEndLow, 0xFFFF);
    m.clock.writeRegister(kKeyOnLow, 0x0001);
    EXPECT_EQ(m.clock.ran, 0);
    m.clock.writeRegister(kKeyOnLow, 0x0002);
    EXPECT_EQ(m.clock.ran, 768) << "the second key-on waited for the next sample";
    // Called on the SPU directly, past the clock: the second key-on is still latched and needs one
    // more sample period to be taken.
    psx::spu::update(768);
    EXPECT_EQ(psx::spu::readRegister(kBlockEndLow) & 3, 0) << "both voices were keyed on";
}

TEST(SpuClock, AKeyOffWaitsOnlyForItsOwnVoicesLatchedKeyOn) {
    {
        // The inner scope releases this clock before the second machine binds its own.
        BoundClock m;
        m.clock.writeRegister(kKeyOnLow, 0x0001);
        m.clock.writeRegister(kKeyOffLow, 0x0002);
        EXPECT_EQ(m.clock.ran, 0) << "another voice's key-off does not wait";
    }
    BoundClock m;
    m.hw->timing.advance(100);
    // The read is here for its catch-up: it brings the SPU to clock 100, so the wait below is 768
    // - 100 = 668 clocks.
    m.clock.readRegister(0);
    m.clock.writeRegister(kKeyOnLow, 0x0001);
    m.clock.writeRegister(kKeyOffLow, 0x0001);
    EXPECT_EQ(m.clock.ran, 768) << "ran to the next sample, 668 clocks on";
    EXPECT_EQ(m.clock.latches[2], 0x0001);
    EXPECT_EQ(m.clock.latches[0], 0) << "the wait forgot the earlier key-on";
}

TEST(SpuClock, TheSpuLineRaisesInterruptNineOnARisingEdgeOnly) {
    BoundClock m;
    // Setting this to 0 stands in for the guest's acknowledge; it does not lower the SPU's line.
    std::uint32_t& stat = m.hw->interrupts.stat;
    psx::host::assert_device_irq(9, 1);
    EXPECT_EQ(stat, 1u << 9);
    stat = 0;
    psx::host::assert_device_irq(9, 1);
    EXPECT_EQ(stat, 0u) << "still high: no new edge";
    psx::host::assert_device_irq(9, 0);
    psx::host::assert_device_irq(9, 1);
    EXPECT_EQ(stat, 1u << 9);
    stat = 0;
    psx::host::assert_device_irq(1, 1);
    psx::host::assert_device_irq(0, 1);
    EXPECT_EQ(stat, 0u) << "the GPU's lines are ignored";
    m.clock.release();
    // A fall and a rise would be a new edge on a bound clock, as shown above, so only the release
    // keeps the bit clear.
    psx::host::assert_device_irq(9, 0);
    psx::host::assert_device_irq(9, 1);
    EXPECT_EQ(stat, 0u) << "no current SPU clock";
}

// The boot resets its own machine's SPU, whichever machine had its turn before.
TEST(SpuClock, ResetClearsTheGivenMachinesRecordAndLeavesTheCurrentOne) {
    // The two records get different values, 0x8000 and 0xC000, so a reset of the wrong one shows.
    // The last select makes the running record current again before the clocks are destroyed.
    BoundClock running;
    running.clock.writeRegister(0x1AA, 0x8000);
    SpuClock fresh;
    psx::spu::select(fresh.spu);
    psx::spu::writeRegister(0x1AA, 0xC000);
    psx::spu::select(running.clock.spu);

    psx::host::reset_spu(fresh);
    EXPECT_EQ(psx::spu::spu_cur, running.clock.spu);
    EXPECT_EQ(psx::spu::readRegister(0x1AA), 0x8000) << "the running machine's SPU is untouched";
    psx::spu::select(fresh.spu);
    EXPECT_EQ(psx::spu::readRegister(0x1AA), 0);
    psx::spu::select(running.clock.spu);
}

TEST(SpuClock, TheTraceNamesEveryThousandthDataPortWriteAndTheKeys) {
    BoundClock m;
    const std::string log = captureLog("spu", [&] {
        // The value is the write's number less one: write 1001 carries 1000, logged as 03E8.
        for (int i = 0; i < 2001; ++i) m.clock.writeRegister(0x1A8, static_cast<std::uint16_t>(i));
        m.clock.writeRegister(kKeyOnLow, 0x00F0);
        // The transfer address register counts in units of eight bytes: 0x0200 becomes 0x1000.
        // Offset 0x14 below is voice 1's pitch, at 0x10 registers bytes per voice plus 4.
        m.clock.writeRegister(0x1A6, 0x0200);
        m.clock.writeRegister(0x14, 0x1000);
    });
    EXPECT_NE(log.find("[spudbg] SPU DATA-port write #1 (val=0000)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[spudbg] SPU DATA-port write #1001 (val=03E8)\n"), std::string::npos);
    EXPECT_NE(log.find("[spudbg] SPU DATA-port write #2001 (val=07D0)\n"), std::string::npos);
    EXPECT_EQ(log.find("write #1000 "), std::string::npos);
    EXPECT_NE(log.find("[spudbg] KON off=188 val=00F0 (writes=2002) field+0\n"), std::string::npos);
    EXPECT_NE(log.find("[spudbg] SPU xfer ADDR=0x01000\n"), std::string::npos);
    EXPECT_NE(log.find("[spudbg] V01 pitch=1000\n"), std::string::npos);
    EXPECT_EQ(m.clock.transferAddress, 0x1000u);
    EXPECT_EQ(m.clock.voiceWrites, 1);
    captureLog("", [&] { m.clock.writeRegister(0x1A8, 0); });
    EXPECT_EQ(m.clock.dataWrites, 2001) << "no trace, no counting";
}

TEST(SpuClock, TheChosenRegisterLogsWhoWroteIt) {
    // Set before the machine is made, since the clock already holds the parsed register when the
    // test first looks. The text is hexadecimal without a prefix.
    const knob_test::RuntimeKnob chosen("TANDREL_SPUBT", "1aa");
    BoundClock m;
    ASSERT_EQ(m.clock.backtraceRegister, 0x1AAu);
    const std::string log = captureLog("", [&] {
        m.clock.writeRegister(0x1AA, 0x8000);
        m.clock.writeRegister(0x1AC, 0x0004);
    });
    EXPECT_EQ(countOf(log, "[spubt] off=1AA val=8000\n"), 1u) << log;
    EXPECT_EQ(countOf(log, "[spubt] host backtrace: "), 1u) << log;
    EXPECT_EQ(countOf(log, "[spubt] ----\n"), 1u) << log;
}

}  // namespace
