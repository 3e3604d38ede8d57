#include <gtest/gtest.h>

#include "gpu/gpu_status.hpp"
#include "gpu/gpu_timing.hpp"
#include "gpu_fixture.hpp"

namespace psx::gpu::test {
namespace {

using GpuStatTest = GpuFixture;

struct StatusCase {
    const char* what;
    std::uint32_t gp0Word;  // 0: none
    std::uint32_t gp1Word;  // 0xFFFFFFFF: none
    std::uint32_t bits;     // bits that must be set
    std::uint32_t clear;    // bits that must be clear
};

TEST_F(GpuStatTest, StatusBitsFollowTheState) {
    const StatusCase cases[] = {
        {"texture page x and y", 0xE100001F, 0xFFFFFFFF, 0x1F, 0},
        {"semi-transparency and depth", 0xE1000060 | 0x100, 0xFFFFFFFF, (3u << 5) | (2u << 7), 0},
        {"dither and draw to display", 0xE1000600, 0xFFFFFFFF, (1u << 9) | (1u << 10), 0},
        {"mask bits", 0xE6000003, 0xFFFFFFFF, (1u << 11) | (1u << 12), 0},
        {"display mode", 0, 0x080000FF, (1u << 14) | (1u << 16) | (0x3Fu << 17), 0},
        {"display on", 0, 0x03000000, 0, 1u << 23},
        {"display off", 0, 0x03000001, 1u << 23, 0},
        {"interrupt", 0x1F000000, 0xFFFFFFFF, 1u << 24, 0},
        {"DMA direction 1", 0, 0x04000001, 1u << 29, (1u << 25) | (1u << 30)},
        {"DMA direction 2", 0, 0x04000002, (1u << 25) | (2u << 29), 1u << 29},
        {"DMA direction 3", 0, 0x04000003, (1u << 25) | (3u << 29), 0},
    };
    for (const StatusCase& c : cases) {
        gp1(0x00000000);
        if (c.gp0Word != 0) gp0({c.gp0Word});
        if (c.gp1Word != 0xFFFFFFFF) gp1(c.gp1Word);
        const std::uint32_t status = gpuStat();
        EXPECT_EQ(status & c.bits, c.bits) << c.what;
        EXPECT_EQ(status & c.clear, 0u) << c.what;
    }
}

TEST_F(GpuStatTest, TextureDisableShowsInBit15WhenAllowed) {
    gp1(0x09000001);
    gp0({0xE1000800});
    EXPECT_NE(gpuStat() & (1u << 15), 0u);
}

TEST_F(GpuStatTest, InterruptFlagIsClearedByAcknowledgeAndReset) {
    gp0({0x1F000000});
    gp1(0x02000000);
    EXPECT_EQ(gpuStat() & (1u << 24), 0u);
    gp0({0x1F000000});
    gp1(0x00000000);
    EXPECT_EQ(gpuStat() & (1u << 24), 0u);
}

TEST_F(GpuStatTest, ReadyBitsWhileACommandIsIncomplete) {
    gp0({0x02000000});  // a fill waiting for two words, fallback 3
    std::uint32_t status = gpuStat();
    EXPECT_EQ(status & (1u << 26), 0u);
    EXPECT_NE(status & (1u << 28), 0u);  // 1 word queued < fallback 3
    gp0({0});
    gp0({0x00010001});
    status = gpuStat();
    EXPECT_NE(status & (1u << 26), 0u);

    // A polyline in progress is not ready for a DMA block.
    state().InCmd = kPhasePolyline;
    state().InCmd_CC = 0x48;
    EXPECT_EQ(gpuStat() & (1u << 28), 0u);
    gp1(0x01000000);
    // A queued word of a command whose fallback length is 1 blocks DMA.
    state().DrawTimeAvail = -1;
    rawGp0(0x20000000);
    EXPECT_EQ(gpuStatus(state()) & (1u << 28), 0u);
    EXPECT_EQ(gpuStatus(state()) & (1u << 26), 0u);
}

// Timing runs only through the device's slices; these tests step the record directly.
class GpuTimingTest : public GpuFixture {
protected:
    void step(std::int32_t cycles) {
        restartTimingSlice();
        advance(cycles);
    }
    // Steps until the scanline becomes target; returns the cycles taken.
    std::int64_t runToScanline(std::uint32_t target) {
        std::int64_t cycles = 0;
        while (state().scanline != target) {
            step(16);
            cycles += 16;
        }
        return cycles;
    }
};

TEST_F(GpuTimingTest, OneCycleFromPowerOn) {
    step(1);
    EXPECT_EQ(state().GPUClockCounter, 38360u);
    EXPECT_EQ(state().LineClockCounter, 3211u);
    EXPECT_EQ(state().LastTimestamp, 1);
}

TEST_F(GpuTimingTest, BudgetGrowsByTwoPerCycleAndSaturates) {
    state().DrawTimeAvail = -10;
    step(4);
    EXPECT_EQ(state().DrawTimeAvail, -2);
    state().DrawTimeAvail = 0x7FFFFFF0;
    step(100);
    EXPECT_EQ(state().DrawTimeAvail, 0x7FFFFFFF);
}

TEST_F(GpuTimingTest, TimingStepRunsAWaitingCommand) {
    state().DrawTimeAvail = -1;
    rawGp0(0xE6000001);
    ASSERT_EQ(state().MaskSetOR, 0u);
    step(1);
    EXPECT_EQ(state().MaskSetOR, 0x8000u);
}

// A progressive NTSC field is 263 lines of 3412 and 3413 GPU clocks alternately.
TEST_F(GpuTimingTest, NtscFieldLength) {
    constexpr std::uint64_t kFirstFieldClocks = 132ull * 3412 + 131ull * 3413;  // 897487
    ASSERT_EQ(kFirstFieldClocks, 897487u);
    // The smallest guest cycle count whose GPU clocks reach the field's end.
    std::uint64_t cycles = (kFirstFieldClocks * 65536 + 103896 - 1) / 103896;
    std::uint64_t done = 0;
    while (done + 2048 < cycles - 1) {
        step(2048);
        done += 2048;
    }
    step(static_cast<std::int32_t>(cycles - 1 - done));
    EXPECT_EQ(state().scanline, 262u);
    step(1);
    EXPECT_EQ(state().scanline, 0u);
    EXPECT_EQ(state().LinesPerField, 263u);
    // The second field starts on a 3413-clock line.
    EXPECT_EQ(state().PhaseChange, 1);
}

TEST_F(GpuTimingTest, VerticalBlankFollowsTheDisplayRange) {
    // Power-on: in blank until scanline 16.
    runToScanline(15);
    EXPECT_EQ(state().InVBlank, 1);
    runToScanline(16);
    EXPECT_EQ(state().InVBlank, 0);
    EXPECT_EQ(gpuStatus(state()) >> 31, state().DisplayFB_CurLineYReadout & 1);
    runToScanline(255);
    EXPECT_EQ(state().InVBlank, 0);
    EXPECT_EQ(state().DisplayFB_CurYOffset, 255u - 16 + 1);
    runToScanline(256);
    EXPECT_EQ(state().InVBlank, 1);
    EXPECT_EQ(state().DisplayFB_CurYOffset, 0u);
}

TEST_F(GpuTimingTest, PalLinesAndFieldLength) {
    state().DisplayMode = 0x08;
    runToScanline(1);  // the first line still had NTSC length
    const std::int64_t cycles = runToScanline(2);
    // One PAL line: 3405 GPU clocks, about 2148 guest cycles.
    EXPECT_NEAR(static_cast<double>(cycles), 3405.0 * 65536 / 103896, 16);
    runToScanline(0);
    EXPECT_EQ(state().LinesPerField, 314u);
}

TEST_F(GpuTimingTest, InterlaceAlternatesFieldsAndLineCounts) {
    state().DisplayMode = 0x24;  // 480-line interlace
    runToScanline(262);
    EXPECT_EQ(state().field, 1);  // toggled on the field's last line
    runToScanline(0);
    EXPECT_EQ(state().LinesPerField, 262u);
    runToScanline(261);
    EXPECT_EQ(state().field, 0);
    runToScanline(0);
    EXPECT_EQ(state().LinesPerField, 263u);
}

TEST_F(GpuTimingTest, InterlacedReadoutStepsByTwoFromTheDisplayStart) {
    GpuState& s = state();
    s.DisplayMode = 0x24;
    s.DisplayFB_YStart = 100;
    // Enter a frame through blanking so the readout field is chosen.
    runToScanline(256);
    const std::uint32_t readoutField = s.field_ram_readout;
    EXPECT_EQ(readoutField, s.field ^ 1u);
    runToScanline(16);
    EXPECT_EQ(s.DisplayFB_CurLineYReadout, 100 + readoutField);
    runToScanline(17);
    EXPECT_EQ(s.DisplayFB_CurLineYReadout, 102 + readoutField);
    runToScanline(18);
    EXPECT_EQ(s.DisplayFB_CurLineYReadout, 104 + readoutField);
}

TEST_F(GpuStatTest, DeviceRunsTimingInSlicesOf2048) {
    machineTime = 1000;
    gpuStat();  // the first timed access only sets the clock
    EXPECT_EQ(state().LineClockCounter, 3212u);
    machineTime = 6000;
    gp1(0x02000000);
    EXPECT_EQ(state().LastTimestamp, 904);  // 2048 + 2048 + 904
    EXPECT_EQ(device.runTimestamp().value, 6000u);
    // 5000 cycles of GPU clocks, however sliced.
    const std::uint64_t clocks = 5000ull * 103896 >> 16;
    EXPECT_EQ(state().GPUClockCounter, 5000ull * 103896 - (clocks << 16));
    EXPECT_EQ(state().scanline, 2u);  // 7925 clocks: lines of 3412 and 3413 done
    EXPECT_EQ(state().DrawTimeAvail, 0x20000000);
}

TEST_F(GpuStatTest, EarlierTimeMovesTheDeviceClockBackWithoutRunning) {
    machineTime = 5000;
    gpuStat();
    machineTime = 100;
    gpuStat();
    EXPECT_EQ(device.runTimestamp().value, 100u);
    EXPECT_EQ(state().LineClockCounter, 3212u);
    machineTime = 101;
    gpuStat();
    EXPECT_EQ(state().LineClockCounter, 3211u);
}

}  // namespace
}  // namespace psx::gpu::test
