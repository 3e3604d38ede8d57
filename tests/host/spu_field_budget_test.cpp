// The SPU's field windows on the machine's own display clock: they keep to guest time over long
// runs, and their samples add up exactly however the windows are cut.

#include "host/audio/field_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host/audio/spu_clock.hpp"
#include "machine/game_hardware.hpp"
#include "machine/timing.hpp"
#include "tests/machine/pal_gpu.hpp"

namespace {

using psx::host::FieldBudget;
using psx::host::windowBudget;

constexpr std::int64_t kClocksPerSample = 768;

TEST(FieldBudget, WindowsLaidEndToEndHoldEverySamplePeriodOnce) {
    struct Case {
        std::uint64_t start;
        std::uint32_t clocks;
        std::uint32_t samples;
    };
    for (const Case c : {Case{0, 566'206, 737}, Case{767, 1, 1}, Case{768, 767, 0}, Case{0, 767, 0},
                         Case{566'206, 566'206, 737}, Case{1'132'032, 566'784, 738}, Case{UINT64_MAX - 10, 20, 0}})
        EXPECT_EQ(windowBudget(c.start, c.clocks).samples, c.samples) << c.start << " + " << c.clocks;

    std::uint64_t start = (std::uint64_t{1} << 40) + 5, samples = 0;
    for (std::uint32_t clocks = 1; clocks < 5000; clocks += 37) {
        const FieldBudget budget = windowBudget(start, clocks);
        EXPECT_EQ(budget.clocks, clocks);
        samples += budget.samples;
        start += clocks;
    }
    EXPECT_EQ(samples, start / 768 - ((std::uint64_t{1} << 40) + 5) / 768);
}

// The next field's clocks are what the display clock's next single field then takes, in whole
// clocks, with no drift from the clock's own rate; also on a machine loaded from the timing
// record, whose step sequence starts anew.
TEST(FieldBudget, TheNextFieldIsTheOneTheDisplayClockRunsNext) {
    for (const bool pal : {false, true}) {
        auto hw = pal ? psx::makeGameHardware(nullptr, psx::testing::makePalGpu) : psx::makeGameHardware();
        psx::MachineTiming& timing = hw->timing;
        const std::uint32_t rate = timing.fieldRate();
        std::uint64_t total = 0;
        for (int field = 0; field < 1000; ++field) {
            const std::uint32_t predicted = psx::host::nextFieldClocks(timing);
            const std::uint64_t before = timing.lastBoundary();
            ASSERT_TRUE(timing.advanceFields(1, 1, rate));
            ASSERT_EQ(timing.lastBoundary() - before, predicted) << field;
            total += predicted;
        }
        EXPECT_EQ(total, psx::cyclesForFields(1000, 1, rate));

        auto loaded = pal ? psx::makeGameHardware(nullptr, psx::testing::makePalGpu) : psx::makeGameHardware();
        ASSERT_TRUE(loaded->timing.loadState(timing.saveState()).has_value());
        const std::uint32_t predicted = psx::host::nextFieldClocks(loaded->timing);
        EXPECT_EQ(predicted, psx::host::nextFieldClocks(timing));
        ASSERT_TRUE(loaded->timing.advanceFields(1, 1, rate));
        EXPECT_EQ(loaded->timing.lastBoundary() - timing.lastBoundary(), predicted);
    }
}

// The display clock moves each field on by 1000 / r seconds at its rate of r mHz (566,206.93
// clocks NTSC, 680,834.64 PAL), not by the video timing's exact fraction (566,203.78 and
// 680,823.46): windows of the fraction's length fell behind guest time by 3.2 clocks a field (11.2
// PAL), a sample within 250 fields, and snapped a field forward every 50 minutes (20 PAL). Each window must start within a
// sample of the field's boundary, and their samples add up to guest time's.
TEST(FieldBudget, WindowsKeepToTheDisplayClockOverLongRuns) {
    for (const bool pal : {false, true}) {
        auto hw = pal ? psx::makeGameHardware(nullptr, psx::testing::makePalGpu) : psx::makeGameHardware();
        psx::MachineTiming& display = hw->timing;
        psx::host::SpuClock spu;
        std::uint64_t samples = 0;
        std::uint64_t first = 0;
        std::int64_t worst = 0;
        for (int field = 0; field < 200'000; ++field) {
            ASSERT_TRUE(display.advanceFields(1, 1, display.fieldRate()));
            if (field == 0) first = display.now();
            else samples += windowBudget(spu.fieldStart, static_cast<std::uint32_t>(spu.fieldClocks)).samples;
            spu.beginWindow(display.now(), static_cast<std::int32_t>(psx::host::nextFieldClocks(display)));
            worst = std::max(worst, std::abs(static_cast<std::int64_t>(display.now() - spu.fieldStart)));
            if (worst >= kClocksPerSample) break;
        }
        EXPECT_LT(worst, kClocksPerSample) << (pal ? "PAL" : "NTSC") << ": a window starts a sample or more off";
        EXPECT_EQ(samples, display.now() / 768 - first / 768) << (pal ? "PAL" : "NTSC");
    }
}

}  // namespace
