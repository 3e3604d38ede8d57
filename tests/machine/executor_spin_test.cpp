// Device time for executed instructions and the guest spin detector.

#include <gtest/gtest.h>

#include "tests/config/knob_test_support.hpp"
#include "executor_fakes.hpp"

namespace {

using psx::SpinDetector;
using psx::SpinLimits;
using psx::SpinSample;

// Each sample from pending() carries 1000 cycles by default, exactly one period here, so one call
// stands for one period and the 48th pending call in a row is the one that fires.
constexpr SpinLimits kLimits{.period = 1000, .runs = 48};

SpinSample pending(std::uint32_t pc, std::uint64_t cycles = 1000) { return {pc, true, cycles}; }

TEST(SpinDetection, FiresInTheFortyEighthPendingPeriodInsideOneWindow) {
    SpinDetector detector;
    for (int period = 1; period < 48; ++period) {
        // The pc wanders inside one 512 KiB window.
        ASSERT_FALSE(detector.sample(pending(0x80010000 + 4 * period), kLimits)) << period;
    }
    EXPECT_EQ(detector.streak, 47u);
    // 0x8007FFFC is 0x6FFF8 bytes past the anchor, less than the 0x80000 of a 512 KiB window, so
    // this sample extends the streak from 47 to 48.
    EXPECT_TRUE(detector.sample(pending(0x8007FFFC), kLimits));
    // The anchor is the pc of the streak's first period (4 * 1 past 0x80010000) and does not
    // follow the later samples.
    EXPECT_EQ(detector.anchorPc, 0x80010004u);
}

TEST(SpinDetection, PeriodsAreMadeOfAccumulatedCycles) {
    SpinDetector detector;
    EXPECT_FALSE(detector.sample(pending(0x80010000, 999), kLimits));
    EXPECT_EQ(detector.streak, 0u) << "no period has passed yet";
    // 999 + 1 reaches the period of 1000, so the streak rises to 1 and the cycle count starts over
    // at 0.
    EXPECT_FALSE(detector.sample(pending(0x80010000, 1), kLimits));
    EXPECT_EQ(detector.streak, 1u);
    EXPECT_EQ(detector.cycles, 0u);
}

TEST(SpinDetection, APeriodWithoutAPendingTurnResetsTheStreak) {
    SpinDetector detector;
    // 47 periods leave the streak one short of firing, so a reset that kept part of it would make
    // the loop below fire early.
    for (int i = 0; i < 47; ++i) detector.sample(pending(0x80010000), kLimits);
    EXPECT_FALSE(detector.sample({0x80010000, false, 1000}, kLimits));
    EXPECT_EQ(detector.streak, 0u);
    for (int i = 1; i < 48; ++i) ASSERT_FALSE(detector.sample(pending(0x80010000), kLimits)) << i;
    EXPECT_TRUE(detector.sample(pending(0x80010000), kLimits));
}

TEST(SpinDetection, LeavingTheWindowStartsANewStreakThere) {
    SpinDetector detector;
    for (int i = 0; i < 40; ++i) detector.sample(pending(0x80010000), kLimits);
    // 0x80090000 lies exactly 0x80000 bytes past the old anchor and is already outside. The period
    // that leaves the window counts as the first one at the new anchor, so the streak is 1 and not
    // 0.
    EXPECT_FALSE(detector.sample(pending(0x80090000), kLimits));
    EXPECT_EQ(detector.anchorPc, 0x80090000u);
    EXPECT_EQ(detector.streak, 1u);
}

TEST(SpinDetection, SwitchedOffByAZeroPeriodOrNoRuns) {
    for (SpinLimits limits : {SpinLimits{0, 48}, SpinLimits{1000, 0}, SpinLimits{1000, -3}}) {
        SpinDetector detector;
        for (int i = 0; i < 100; ++i) ASSERT_FALSE(detector.sample(pending(0x80010000), limits));
        // 100 samples of 1000 cycles leave nothing behind, so a detector that is switched off does
        // not build up a backlog.
        EXPECT_EQ(detector.cycles, 0u);
    }
    SpinDetector single;
    EXPECT_TRUE(single.sample(pending(0x80010000), {1000, 1})) << "one run fires in the first pending period";
}

// hw is declared first because core and clock are bound to it, and members are initialised in
// declaration order.
struct StepDevicesFixture : testing::Test {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    executor_test::FakeHostClock clock{*hw};
    executor_test::FakeGuards guards;

    StepDevicesFixture() { hw->hostClock = &clock; }
};

TEST_F(StepDevicesFixture, AdvancesDeviceTimeThenChecksTheHostClock) {
    core.stepDevices(300);
    core.stepDevices(200);
    EXPECT_EQ(hw->timing.now(), 500u);
    // Each check sees the time after its own step. Checking before advancing would give 0 and 300
    // instead.
    EXPECT_EQ(clock.checkTimes, (std::vector<std::uint64_t>{300, 500}));
}

TEST_F(StepDevicesFixture, ADeferredJournalStopsDeviceTime) {
    struct Deferred : psx::SideEffectJournal {
        Mode mode() const override { return Mode::Native; }
        bool answerRead(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
        void recordRead(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        bool recordWrite(std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
    } journal;
    core.journal = &journal;
    core.stepDevices(300);
    // The journal is a local of this test, so the core must let go of it before it goes out of
    // scope.
    core.journal = nullptr;
    EXPECT_EQ(hw->timing.now(), 0u);
    EXPECT_TRUE(clock.checkTimes.empty());
}

TEST_F(StepDevicesFixture, ASpinWithAPendingHostTurnIsReportedWithItsInstructionCount) {
    knob_test::RuntimeKnob ticks("TANDREL_SPIN_TICKS", "1000");
    knob_test::RuntimeKnob runs("TANDREL_SPIN_RUNS", "3");
    clock.armed = true;  // due at once and never served
    core.regs[psx::kRegPc] = 0x80012340;
    core.stepDevices(1000);
    core.stepDevices(1000);
    // The pc moves by 0x20 bytes, which stays in the window, so the streak goes on while the last
    // pc becomes different from the anchor.
    core.regs[psx::kRegPc] = 0x80012360;
    try {
        // The third period completes the three runs, and the report arrives as an exception, so
        // FAIL is reached only when nothing was thrown. The count is 3 * 1000 = 3000 instructions.
        core.stepDevices(1000);
        FAIL() << "no spin report";
    } catch (const executor_test::SpinReported& report) {
        EXPECT_EQ(report.anchorPc, 0x80012340u);
        EXPECT_EQ(report.lastPc, 0x80012360u);
        EXPECT_EQ(report.instructions, 3000u);
    }
}

TEST_F(StepDevicesFixture, ANegativeSpinPeriodCountsAsZeroAndSwitchesDetectionOff) {
    knob_test::RuntimeKnob ticks("TANDREL_SPIN_TICKS", "-5");
    knob_test::RuntimeKnob runs("TANDREL_SPIN_RUNS", "1");
    clock.armed = true;
    // Read as an unsigned 32-bit number, -5 would be a period of 0xFFFFFFFB, which one step of
    // 0xFFFFFFFF passes, and with a single run that would fire at once.
    for (int i = 0; i < 10; ++i) core.stepDevices(0xFFFFFFFF);
    EXPECT_EQ(core.spin.cycles, 0u);
}

}  // namespace
