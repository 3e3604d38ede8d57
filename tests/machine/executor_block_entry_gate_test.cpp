// Block entries that pass the block-entry callback through its gate: whatever the callback would
// have recorded at them is recorded all the same, and whatever it would have stopped at stops.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "executor_machine.hpp"
#include "machine/executor/ports.hpp"
#include "recompiler/recompiler.hpp"

namespace {

using psx::ExecutionResult;
using psx::ExitKind;

// A reach report makes every block entry ask the callback: the dispatcher's own path, which the
// gate's inline checks must match.
struct EntryLog final : psx::ReachReportPort {
    explicit EntryLog(std::vector<std::uint32_t>* pcs) : pcs(pcs) {}
    void note(std::uint32_t pc) override { pcs->push_back(pc); }
    std::vector<std::uint32_t>* pcs;
};

// Where pending work was delivered, and the loop counters there.
struct Delivery {
    std::uint32_t pc, t0, t1;
    bool operator==(const Delivery&) const = default;
};

// A loop of 1000 rounds whose round 500 writes I_MASK, which raises pending work; the next block
// entry, an in-block branch's target, stops the loop for it.
TEST(ExecutorBlockEntryGate, PendingWorkRaisedInsideALoopStopsItAtTheNextBranchTarget) {
    struct Case {
        const char* name;
        std::string after;  // what follows the write in the round
        Delivery expected;
    };
    const Case cases[] = {
        {"backward branch", "", {executor_test::kCode + 16, 500, 500}},
        {"forward branch", "bne $t1, $zero, skip\n nop\n addiu $t3, $t3, 1\n", {executor_test::kCode + 44, 501, 500}},
    };
    for (const Case& c : cases) {
        std::vector<Delivery> deliveries[2];
        std::uint64_t lookups[2] = {};
        for (const bool everyEntryAsks : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (everyEntryAsks ? ", every entry asks" : ""));
            executor_test::ExecutorMachine m;
            std::vector<std::uint32_t> entries;
            if (everyEntryAsks) m.executor.setReachReport(std::make_unique<EntryLog>(&entries));
            m.load(R"(
    lui $s0, 0x1F80
    ori $t0, $zero, 1000
    move $t1, $zero
    ori $t2, $zero, 500
loop:
    addiu $t1, $t1, 1
    bne $t1, $t2, skip
    nop
    sw $zero, 0x1074($s0)
)" + c.after + R"(
skip:
    addiu $t0, $t0, -1
    bne $t0, $zero, loop
    nop
    break 1, 0
)");
            std::vector<Delivery>& seen = deliveries[everyEntryAsks];
            m.bios.onDeliver = [&](psx::Core& core) {
                seen.push_back({core.regs[psx::kRegPc], core.regs[psx::kRegT0], core.regs[9]});
            };
            const ExecutionResult result = m.run();
            ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
            EXPECT_EQ(m.core.regs[9], 1000u);
            EXPECT_EQ(m.core.regs[11], 0u);
            lookups[everyEntryAsks] = psx::rec::recompilerCounters(m.executor.recompiler())->lookupHits;
        }
        EXPECT_EQ(deliveries[0], std::vector<Delivery>{c.expected}) << c.name;
        EXPECT_EQ(deliveries[1], deliveries[0]) << c.name;
        EXPECT_LT(lookups[0], 100u) << c.name << ": the loop's branches stay in compiled code";
        EXPECT_GE(lookups[1], 1000u) << c.name << ": every entry goes through the dispatcher";
    }
}

// Round 500 of a loop rewrites an instruction of the loop's own block: from the next round on,
// the rewritten instruction runs, as when every round went through the dispatcher.
TEST(ExecutorBlockEntryGate, ALoopThatRewritesItsOwnCodeRunsTheNewCodeFromTheNextRound) {
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        executor_test::ExecutorMachine m;
        std::vector<std::uint32_t> entries;
        if (everyEntryAsks) m.executor.setReachReport(std::make_unique<EntryLog>(&entries));
        m.load(R"(
    lui $s1, 0x8001
    ori $t0, $zero, 1000
    move $t1, $zero
    ori $t2, $zero, 500
    lui $t4, 0x256B
    ori $t4, $t4, 2          # addiu $t3, $t3, 2
loop:
    addiu $t1, $t1, 1
    bne $t1, $t2, skip
    nop
    sw $t4, 44($s1)
skip:
    addiu $t0, $t0, -1
    addiu $t3, $t3, 1        # at 44
    bne $t0, $zero, loop
    nop
    break 1, 0
)");
        const ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(m.core.regs[11], 500u + 2 * 500u);
    }
}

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
