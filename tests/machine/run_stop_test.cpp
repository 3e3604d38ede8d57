/*
 * Checks how a request to stop a run is stored and handed back as the run's result. A stop is
 * posted to the machine's RunStop slot, where the first one stays; take() then adds the run's own
 * figures and empties the slot. The same slot holds a guest budget that scoped objects replace and
 * put back. The exit kinds' log names are checked against their numeric values.
 */
#include <gtest/gtest.h>

#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/run_stop.hpp"

namespace {

using psx::ExecutionResult;
using psx::ExitKind;

TEST(RunStopSlot, PostedStopTakesThePcAndCyclesOfTheRun) {
    auto hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    EXPECT_FALSE(core.runStop().take(0x80010000, 5).has_value());

    // Posts just a kind, so pc and cycles are filled in from the arguments of take(). Posting also
    // asks the executor to exit.
    psx::postStop(core, ExitKind::FrameBoundary);
    EXPECT_TRUE(core.executor().exitRequested());
    // peek() leaves the stop in place; the take() after it still finds it.
    EXPECT_TRUE(core.runStop().peek().posted());
    std::optional<ExecutionResult> result = core.runStop().take(0x80012340, 1234);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, ExitKind::FrameBoundary);
    EXPECT_EQ(result->pc, 0x80012340u);
    EXPECT_EQ(result->cycles, 1234u);
    EXPECT_EQ(result->text, "");
    EXPECT_FALSE(core.runStop().take(0, 0).has_value());
}

TEST(RunStopSlot, FirstPosterWins) {
    auto hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::postResultAlways(core, ExecutionResult{ExitKind::Fault, 0x80001000, 10, "first"});
    psx::postResultAlways(core, ExecutionResult{ExitKind::ProcessExit, 0, 0, "second"});
    // The posted result has its own pc, which wins over the one passed here, while the cycles add
    // up: 10 posted plus 5 from the run make 15.
    std::optional<ExecutionResult> result = core.runStop().take(0x80009999, 5);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "first");
    EXPECT_EQ(result->pc, 0x80001000u);
    EXPECT_EQ(result->cycles, 15u);
}

TEST(RunStopSlot, GuestReturnIsNeverPosted) {
    auto hw = psx::makeGameHardware();
    // A default result is a guest return: postResult() answers true and leaves the slot empty. For
    // the host service below it answers false and posts.
    EXPECT_TRUE(psx::postResult(hw->core, ExecutionResult{}));
    EXPECT_FALSE(hw->core.runStop().posted());
    EXPECT_FALSE(psx::postResult(hw->core, ExecutionResult{ExitKind::HostService, 0, 0, "break"}));
    EXPECT_TRUE(hw->core.runStop().posted());
}

TEST(RunStopSlot, NestedBudgetsRestoreTheOuterOne) {
    psx::RunStop slot;
    {
        psx::ScopedGuestBudget outer(slot, {100, 2});
        {
            psx::ScopedGuestBudget inner(slot, {5, 1});
            EXPECT_EQ(slot.scopedBudget()->cycles, 5u);
        }
        // Leaving the inner scope must put back both fields of the outer budget, not clear the
        // slot; that happens when the outer scope ends.
        ASSERT_TRUE(slot.scopedBudget().has_value());
        EXPECT_EQ(slot.scopedBudget()->cycles, 100u);
        EXPECT_EQ(slot.scopedBudget()->hostDispatches, 2u);
    }
    EXPECT_FALSE(slot.scopedBudget().has_value());
}

TEST(ExitKinds, NamesAsLogged) {
    const char* names[] = {"guest-return",   "budget-exhausted",  "host-service", "interrupt-or-exception",
                           "frame-boundary", "cooperative-yield", "process-exit", "fault"};
    // The array index is the enum's numeric value, so reordering ExitKind breaks this test. 8 is
    // the first value past the named ones.
    for (std::uint8_t i = 0; i < 8; ++i) EXPECT_EQ(psx::exitKindName(static_cast<ExitKind>(i)), names[i]);
    EXPECT_EQ(psx::exitKindName(static_cast<ExitKind>(8)), "invalid");
}

}  // namespace
