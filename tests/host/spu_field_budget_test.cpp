// The per-field share of guest clocks and 44.1 kHz samples: exact over any run of fields at the
// display clock's field rate.

#include "host/audio/field_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/audio/spu_clock.hpp"
#include "machine/timing.hpp"

namespace {

using psx::host::FieldBudget;
using psx::host::FieldDivider;

TEST(FieldBudget, NtscFieldsAddUpToTheExactShareWithoutDrift) {
    FieldDivider divider;
    divider.follow(psx::video::fieldRate(psx::video::kNtscTiming));
    const FieldBudget first = divider.next();
    EXPECT_EQ(first.clocks, 566'206u);
    EXPECT_EQ(first.samples, 737u);
    std::uint64_t clocks = first.clocks, samples = first.samples;
    for (int field = 2; field <= 100'000; ++field) {
        const FieldBudget budget = divider.next();
        ASSERT_TRUE(budget.samples == 737 || budget.samples == 738) << field;
        clocks += budget.clocks;
        samples += budget.samples;
        if (field == 1000) {
            EXPECT_EQ(samples, 1000ull * 1000 * 44'100 / 59'817);
            EXPECT_EQ(clocks, 1000ull * 1000 * 33'868'800 / 59'817);
        }
    }
    EXPECT_EQ(samples, 100'000ull * 1000 * 44'100 / 59'817);
    EXPECT_EQ(clocks, 100'000ull * 1000 * 33'868'800 / 59'817);
}

TEST(FieldBudget, AChangeOfVideoModeRestartsTheRemainders) {
    FieldDivider divider;
    divider.follow(psx::video::fieldRate(psx::video::kNtscTiming));
    for (int i = 0; i < 3; ++i) divider.next();
    ASSERT_NE(divider.sampleRemainder, 0u);
    divider.follow(psx::video::fieldRate(psx::video::kNtscTiming));
    EXPECT_NE(divider.sampleRemainder, 0u) << "the same rate keeps its remainders";

    divider.follow(psx::video::fieldRate(psx::video::kPalTiming));
    EXPECT_EQ(divider.clockRemainder, 0u);
    EXPECT_EQ(divider.sampleRemainder, 0u);
    std::uint64_t samples = 0, clocks = 0;
    for (int i = 0; i < 500; ++i) {
        const FieldBudget budget = divider.next();
        EXPECT_TRUE(budget.samples == 886 || budget.samples == 887);
        samples += budget.samples;
        clocks += budget.clocks;
    }
    EXPECT_EQ(samples, 500ull * 1000 * 44'100 / 49'746);
    EXPECT_EQ(clocks, 500ull * 1000 * 33'868'800 / 49'746);
}

// The display clock moves each field on by 1000 / r seconds at its rate of r mHz. Windows
// budgeted from the video timing's exact fraction fell behind it by 3 clocks a field and snapped a
// field forward every 50 minutes (NTSC) or 20 (PAL); these must stay within a sample of it.
TEST(FieldBudget, WindowsKeepToTheDisplayClockOverLongRuns) {
    for (const std::uint64_t timing : {psx::video::kNtscTiming, psx::video::kPalTiming}) {
        const std::uint32_t rate = psx::video::fieldRate(timing);
        psx::MachineTiming display;
        psx::host::SpuClock spu;
        FieldDivider divider;
        divider.follow(rate);
        std::int64_t worst = 0;
        for (int field = 0; field < 200'000 && worst < 768; ++field) {
            ASSERT_TRUE(display.advanceFields(1, 1, rate));
            spu.beginWindow(display.now(), static_cast<std::int32_t>(divider.next().clocks));
            const auto lag = static_cast<std::int64_t>(display.now() - spu.fieldStart);
            worst = std::max(worst, lag < 0 ? -lag : lag);
        }
        EXPECT_LT(worst, 768) << rate << " mHz: every window starts within a sample of guest time";
    }
}

}  // namespace
