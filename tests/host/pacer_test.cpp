// The frame pacer on a clock the test owns: the planned deadlines and sleeps, resynchronising
// after a long stall, the defaults for a missing field count or rate, the unpaced flag, and the
// entry points that sleep.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/pacing/frame_pacer.hpp"
#include "tests/host/pacing_fixture.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using host_test::PacingMachine;
using machine_test::captureLog;
using machine_test::countOf;
using psx::host::PacePlan;
using psx::host::PaceRequest;

// The rate is in millihertz, so this is 59.817 fields per second.
constexpr std::uint32_t kNtsc = 59'817;
// One field in milliseconds. With the rate in mHz the dividend is 1,000,000 rather than 1,000.
constexpr double kField = 1'000'000.0 / kNtsc;  // 16.7177 ms
// In milliseconds, so a tenth of a microsecond: room for floating-point rounding but not for a
// misplaced deadline.
constexpr double kTolerance = 1e-4;

// The base is left unset, since plan() fills it in with the time it counted from. That is why the
// tests keep the request in a variable they can read afterwards.
PaceRequest ntsc(double now, std::int32_t quota = 1, std::int32_t parts = 1) {
    return {.quota = quota, .parts = parts, .rate = kNtsc, .now = now};
}

// The interval is quota / parts fields, with parts raised to at least 1: 2 / 2 gives 16.7177 ms,
// and 2 / 0 is taken as 2 / 1 and gives 33.4353 ms. With no earlier deadline the plan counts from
// now, so the sleep is the whole interval.
TEST(FramePacer, TheFirstPlanStartsFromNowAndCoversTheFramesFields) {
    struct Case {
        const char* name;
        std::int32_t quota;
        std::int32_t parts;
        double interval;
    };
    const Case cases[] = {
        {"one field", 1, 1, 16.7177},
        {"two parts of two fields are one field each", 2, 2, 16.7177},
        {"three fields", 3, 1, 50.153},
        {"parts below two count as one", 2, 0, 33.4353},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingMachine m;
        PaceRequest request = ntsc(1000.0, c.quota, c.parts);
        const PacePlan plan = m.pacer.plan(request);
        EXPECT_TRUE(plan.paced);
        // Looser than kTolerance because the table's intervals are rounded decimals.
        EXPECT_NEAR(plan.interval, c.interval, 1e-3);
        EXPECT_NEAR(plan.deadline, 1000.0 + plan.interval, kTolerance);
        EXPECT_NEAR(plan.sleep, plan.interval, kTolerance);
        EXPECT_FALSE(plan.resync);
        // Planning is not a dry run: plan() stores the new deadline in the pacer, and a second
        // call counts on from it.
        EXPECT_TRUE(m.pacer.hasDeadline);
        EXPECT_DOUBLE_EQ(m.pacer.deadline, plan.deadline);
    }
}

// The next deadline is D + 16.7177. At 30 ms late the lag behind it is 13.28 ms, under one
// interval, so the deadline stands and the sleep is 0. At 40 ms the lag is 23.28 ms, so the plan
// moves to D + 50.153, the first whole interval after now, and sleeps 10.153 ms. Moving by whole
// intervals keeps the original phase.
TEST(FramePacer, APlanFollowsThePreviousDeadlineAndResynchronisesOnlyAfterMoreThanOneInterval) {
    struct Case {
        const char* name;
        double late;  // ms after the previous deadline D
        double deadline;  // planned, after D
        double sleep;
        bool resync;
    };
    const Case cases[] = {
        {"ahead of the next deadline", 10.0, kField, kField - 10.0, false},
        {"behind by less than an interval makes the lag up", 30.0, kField, 0.0, false},
        {"behind by more than an interval skips whole intervals", 40.0, 3 * kField, 3 * kField - 40.0, true},
        {"exactly at the new deadline", kField, kField, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacingMachine m;
        // Setting both fields by hand stands in for an earlier plan; the deadline counts as a base
        // just when hasDeadline is set.
        m.pacer.deadline = 2000.0;
        m.pacer.hasDeadline = true;
        PaceRequest request = ntsc(2000.0 + c.late);
        const PacePlan plan = m.pacer.plan(request);
        EXPECT_DOUBLE_EQ(request.base, 2000.0);
        EXPECT_NEAR(plan.deadline - 2000.0, c.deadline, kTolerance);
        EXPECT_NEAR(plan.sleep, c.sleep, kTolerance);
        EXPECT_EQ(plan.resync, c.resync);
        EXPECT_NEAR(m.pacer.deadline - 2000.0, c.deadline, kTolerance);
    }
}

TEST(FramePacer, TheDebugLineShowsThePlanAndAResync) {
    PacingMachine m;
    const std::string log = captureLog("pacer", [&] {
        m.pacer.paceOnly(m.core(), 1, 1);  // plans 1016.7177 from now = 1000
        // 40 ms past the deadline repeats the resync case above: three intervals less 40 ms is the
        // 10.1530 ms expected in the second line.
        m.clock.now = m.pacer.deadline + 40.0;
        m.pacer.paceOnly(m.core(), 1, 1);
    });
    EXPECT_NE(log.find("[pacer] interval=16.7177ms sleep=16.7177ms quota=1 parts=1 rate=59817mHz\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[pacer] interval=16.7177ms sleep=10.1530ms quota=1 parts=1 rate=59817mHz RESYNC\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(m.pacer.total, 2);
}

// Zero and negative quotas both count as missing. The second call still paces but adds no second
// warning, so a title without a cadence does not flood the log.
TEST(FramePacer, AMissingFieldCountPacesOneFieldAndWarnsOnce) {
    PacingMachine m;
    psx::host::PaceResult first;
    const std::string log = captureLog("", [&] {
        first = m.pacer.paceOnly(m.core(), 0, 1);
        m.pacer.paceOnly(m.core(), -2, 1);
    });
    ASSERT_TRUE(first.valid);
    EXPECT_NEAR(first.deadline, 1000.0 + kField, kTolerance);
    EXPECT_EQ(countOf(log, "no guest field count: pacing 1 display field per call; the title's frame driver must "
                           "pass its cadence"),
              1u)
        << log;
    EXPECT_EQ(m.pacer.total, 2);
}

// The interval is derived by dividing by the rate, so a rate of 0 has no usable answer. The call
// returns an invalid result and leaves the deadline, the total and the field count untouched.
TEST(FramePacer, WithoutAFieldRateNothingIsPacedOrAdvanced) {
    PacingMachine m;
    PaceRequest request{.quota = 1, .parts = 1, .rate = 0, .now = 1000.0};
    psx::host::PaceResult result;
    const std::string log = captureLog("", [&] {
        result = m.pacer.pace(m.core(), request, true);
        m.pacer.pace(m.core(), request, true);
    });
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(countOf(log, "no display field rate: not pacing"), 1u) << log;
    EXPECT_EQ(m.hw->timing.fieldsElapsed(), 0u);
    EXPECT_FALSE(m.pacer.hasDeadline);
    EXPECT_EQ(m.pacer.total, 0);
}

// The flag is flipped on a pacer that already exists and takes effect at the next call. Unpaced
// calls neither sleep nor count towards the total, but guest display time must still move on.
TEST(FramePacer, UnpacedTheResultIsInvalidYetTheDisplayClockAdvances) {
    PacingMachine m;
    m.pacer.paceOnly(m.core(), 1, 1);
    const double deadline = m.pacer.deadline;
    m.unpaced = true;
    const psx::host::PaceResult result = m.pacer.paceAndAdvance(m.core(), 2, 1);
    m.pacer.paceAndWait(m.core(), 1);
    EXPECT_FALSE(result.valid);
    EXPECT_TRUE(m.clock.slept.empty());
    // Both fields come from paceAndAdvance with quota 2; paceOnly and paceAndWait add none.
    EXPECT_EQ(m.hw->timing.fieldsElapsed(), 2u);
    EXPECT_DOUBLE_EQ(m.pacer.deadline, deadline) << "an unpaced request leaves the deadline as it was";
    EXPECT_EQ(m.pacer.total, 1);

    // Pacing resumes from the old deadline, far behind, and resynchronises.
    m.unpaced = false;
    // 500 ms is almost thirty fields, well over the one interval of lag that is made up without a
    // resync.
    m.clock.now = deadline + 500.0;
    PaceRequest request = ntsc(m.clock.now);
    EXPECT_TRUE(m.pacer.plan(request).resync);
}

TEST(FramePacer, AdvancingMovesTheDisplayClockByTheFramesFields) {
    PacingMachine m;
    m.pacer.paceAndAdvance(m.core(), 3, 1);
    EXPECT_EQ(m.hw->timing.fieldsElapsed(), 3u);
    m.pacer.paceOnly(m.core(), 3, 1);
    EXPECT_EQ(m.hw->timing.fieldsElapsed(), 3u) << "paceOnly leaves the display clock alone";
}

// The sleep is rounded up, so a wait does not end just before its deadline: 16,717,655.5 ns
// becomes 16,717,656.
TEST(FramePacer, TheWaitingEntriesSleepToTheDeadlineInWholeNanoseconds) {
    PacingMachine m;
    m.pacer.paceAndWait(m.core(), 1);
    ASSERT_EQ(m.clock.slept.size(), 1u);
    EXPECT_EQ(m.clock.slept[0], static_cast<std::int64_t>(std::ceil(kField * 1'000'000.0)));

    // The selector paces at the NTSC rate whatever the machine shows.
    m.clock.now = m.pacer.deadline;
    m.pacer.paceSelector(m.core());
    ASSERT_EQ(m.clock.slept.size(), 2u);
    EXPECT_NEAR(static_cast<double>(m.clock.slept[1]) / 1e6, kField, kTolerance);

    // Behind by less than an interval: no sleep at all.
    m.clock.now = m.pacer.deadline + kField + 5.0;
    // The new deadline is one field after the old one and the clock is already 5 ms beyond it. The
    // pacer then skips the clock's sleep call altogether, so no zero-length entry is recorded.
    m.pacer.paceAndWait(m.core(), 1);
    EXPECT_EQ(m.clock.slept.size(), 2u);
}

// The pending present waits until 1010 before the pacer reads the time. Had the pacer read it
// first, the deadline would be 1016.7177 instead of 1026.7177.
TEST(FramePacer, APlannedPresentIsShownBeforeTheNextPace) {
    PacingMachine m;
    m.present.presentStep(psx::host::PresentClock::kPresenterPicture);
    m.present.schedule({.deadline = 1010.0, .valid = true}, {.fence = 1});
    ASSERT_TRUE(m.present.pending);
    m.pacer.paceOnly(m.core(), 1, 1);
    EXPECT_FALSE(m.present.pending);
    EXPECT_EQ(m.sink.shown, 1);
    EXPECT_NEAR(m.pacer.deadline, 1010.0 + kField, kTolerance) << "planned from the time after the present's wait";
}

}  // namespace
