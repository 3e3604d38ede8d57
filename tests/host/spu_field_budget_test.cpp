// The per-field share of guest clocks and 44.1 kHz samples: exact over any run of fields.

#include "host/audio/field_budget.hpp"

#include <gtest/gtest.h>

#include "machine/timing.hpp"

namespace {

using psx::host::FieldBudget;
using psx::host::FieldDivider;

TEST(FieldBudget, NtscFieldsAddUpToTheExactShareWithoutDrift) {
    FieldDivider divider;
    divider.follow(psx::video::kNtscTiming);
    const FieldBudget first = divider.next();
    EXPECT_EQ(first.clocks, 566'203u);
    EXPECT_EQ(first.samples, 737u);
    std::uint64_t clocks = first.clocks, samples = first.samples;
    for (int field = 2; field <= 100'000; ++field) {
        const FieldBudget budget = divider.next();
        ASSERT_TRUE(budget.samples == 737 || budget.samples == 738) << field;
        clocks += budget.clocks;
        samples += budget.samples;
        if (field == 1000) {
            EXPECT_EQ(samples, 1000ull * 897'619 * 44'100 / 53'693'175);
            EXPECT_EQ(clocks, 1000ull * 897'619 * 33'868'800 / 53'693'175);
        }
    }
    EXPECT_EQ(samples, 100'000ull * 897'619 * 44'100 / 53'693'175);
    EXPECT_EQ(clocks, 100'000ull * 897'619 * 33'868'800 / 53'693'175);
}

TEST(FieldBudget, AChangeOfVideoModeRestartsTheRemainders) {
    FieldDivider divider;
    divider.follow(psx::video::kNtscTiming);
    for (int i = 0; i < 3; ++i) divider.next();
    ASSERT_NE(divider.sampleRemainder, 0u);
    divider.follow(psx::video::kNtscTiming);
    EXPECT_NE(divider.sampleRemainder, 0u) << "the same rate keeps its remainders";

    divider.follow(psx::video::kPalTiming);
    EXPECT_EQ(divider.clockRemainder, 0u);
    EXPECT_EQ(divider.sampleRemainder, 0u);
    std::uint64_t samples = 0, clocks = 0;
    for (int i = 0; i < 500; ++i) {
        const FieldBudget budget = divider.next();
        EXPECT_TRUE(budget.samples == 886 || budget.samples == 887);
        samples += budget.samples;
        clocks += budget.clocks;
    }
    EXPECT_EQ(samples, 500ull * 1'069'484 * 44'100 / 53'203'425);
    EXPECT_EQ(clocks, 500ull * 1'069'484 * 33'868'800 / 53'203'425);
}

}  // namespace
