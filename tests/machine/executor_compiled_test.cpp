// The executor over compiled code: the fallback policy of TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT
// for a branch that compiled code leaves to the interpreter, and the store observer armed through
// the recompiler's own pc hooks.

#include <gtest/gtest.h>

#include "executor_machine.hpp"
#include "tests/config/knob_test_support.hpp"

namespace {

using executor_test::captureLog;
using executor_test::kCode;
using psx::ExecutionResult;
using psx::ExitKind;

// The j sits in the delay slot of the beq: compiled code hands that pair to the interpreter.
constexpr std::string_view kBranchInDelaySlot = R"(
    addiu $t0, $zero, 1
    beq $zero, $zero, first
    j second
    nop
first:
    addiu $t1, $zero, 1
second:
    addiu $t2, $zero, 1
    break 1, 0
)";

TEST(ExecutorCompiledCode, ABranchLeftToTheInterpreterIsAdmittedUpToTheLimit) {
    struct Case {
        const char* limit;
        ExitKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"0", ExitKind::Fault,
         "Recompiler fallback refused before interpreter execution: reason=unsupported_control_flow, "
         "admitted_blocks=0, limit=0"},
        {"1", ExitKind::HostService, "break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        executor_test::ExecutorMachine m;
        m.load(kBranchInDelaySlot);
        knob_test::RuntimeKnob limit("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", c.limit);
        ExecutionResult result;
        captureLog("", [&] { result = m.run(); });
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(m.core.regs[psx::kRegT0], 1u) << "compiled code before the branch ran";
        if (c.kind == ExitKind::Fault) {
            EXPECT_EQ(result.pc, kCode + 4) << "the branch that was not run";
            EXPECT_EQ(m.core.regs[psx::kRegT0 + 2], 0u);
        } else {
            EXPECT_EQ(m.core.regs[psx::kRegT0 + 2], 1u);
            EXPECT_EQ(m.executor.stats().fallbackCalls, 1u);
        }
    }
}

struct Observer : psx::StoreObserverPort {
    std::vector<psx::StoreObservation> seen;
    void onObservation(const psx::StoreObservation& observation) override { seen.push_back(observation); }
    void report(const psx::ObservedStoreTable&) override {}
};

TEST(ExecutorCompiledCode, TheStoreObserverIsArmedThroughTheRecompilersPcHooks) {
    Observer observer;  // outlives the machine, which reports to it when it shuts down
    executor_test::ExecutorMachine m;
    m.load(R"(
    lui $a0, 0x8010
    addiu $t0, $zero, 0x55
    sw $t0, 0x10($a0)
    break 1, 0
)");
    const std::uint32_t pcs[] = {kCode + 8};
    ASSERT_EQ(m.executor.setStoreObserver(pcs, &observer), psx::Executor::ObserverStatus::Done);
    const ExecutionResult result = m.run();
    EXPECT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(m.executor.observedStores().entries[0].pc, kCode + 8);
    ASSERT_EQ(observer.seen.size(), 2u) << "before and after the hooked store";
    EXPECT_FALSE(observer.seen[0].after);
    EXPECT_TRUE(observer.seen[1].after);
    EXPECT_EQ(observer.seen[0].write.value, 0x55u);
    EXPECT_EQ(observer.seen[0].write.address, 0x80100010u);
    EXPECT_EQ(m.core.read32(0x80100010), 0x55u);
}

}  // namespace

namespace {

// The BEQ is known never taken and goes: the JR in its delay slot is then an ordinary jump, which
// runs with its own delay slot as on the console, and the run stops at the second BREAK.
TEST(ExecutorCompiledCode, AJumpInTheDelaySlotOfABranchKnownNeverTakenStaysInTheProgram) {
    executor_test::ExecutorMachine m;
    m.load(R"(
    lui $t4, %hi(target)
    ori $t4, $t4, %lo(target)
    ori $t7, $t6, 0x8000
    beq $zero, $t7, target
    jr $t4
    lui $t4, 8
    break 1
target:
    addiu $t5, $zero, 7
    break 2
)");
    const ExecutionResult result = m.run();
    EXPECT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(result.pc, kCode + 0x24) << std::hex << result.pc;
    EXPECT_EQ(m.core.regs[psx::kRegT0 + 4], 0x80000u);
}

}  // namespace
