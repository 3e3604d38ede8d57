// Block entries that pass the block-entry callback through its gate: whatever the callback would
// have recorded at them is recorded all the same.

#include <gtest/gtest.h>

#include "executor_machine.hpp"

namespace {

using psx::ExecutionResult;
using psx::ExitKind;

// A loop calls f from one call site; its third call ends at a BREAK inside f. Every call after the
// first enters f with the same ra the ring last saw, so only the call word's target tells that the
// entry is a call.
TEST(ExecutorBlockEntryGate, RepeatedCallsFromOneSiteArePushedEveryTime) {
    executor_test::ExecutorMachine m;
    m.load(R"(
    ori $s2, $zero, 3
again:
    jal f
    nop
    b again
    nop
f:
    addiu $s2, $s2, -1
    bne $s2, $zero, back
    nop
    break 1, 0
back:
    jr $ra
    nop
)");
    const ExecutionResult result = m.run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    const psx::DispatchRing& ring = m.core.dispatchRing;
    constexpr std::uint32_t kSite = executor_test::kCode + 4, kF = executor_test::kCode + 20;
    ASSERT_EQ(ring.count, 1u);
    EXPECT_EQ(ring.entries[0].pc, kF);
    EXPECT_EQ(ring.entries[0].ra, kSite + 8);
    EXPECT_EQ(ring.lastPc, kF) << "f's block, which holds the BREAK, was entered last";
    EXPECT_EQ(m.executor.currentBlockPc(), kF);
}

}  // namespace
