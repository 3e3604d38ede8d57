// The entry points as the executor uses them: creation, cycle targets, exit flags, the
// block-entry and fallback callbacks, and destruction.

#include <string>

#include "recompiler/codegen/compile_state.hpp"
#include "recompiler/code_memory/memory_manager.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// Drives the recompiler through its entry points and checks the returned pc, the exit flags, the
// counters and what the callbacks were asked. installBlockEntry and installFallback put a callback
// into ops and recreate the recompiler, so tests call them before they load code and set
// registers. The callbacks get the fixture as their opaque pointer and store their arguments in
// entries or requests. They read decide and refuse at the time of the call, so a test can change
// the answer between runs.
class Interface : public RecompilerTest {
public:
    struct Entry {
        std::uint32_t pc;
        std::int64_t remaining;
    };
    std::vector<Entry> entries;
    // Chooses the block-entry answer: 0 runs the block, 1 stops before it, 2 goes on at *newPc.
    // Without a function the answer is 0.
    int (*decide)(Interface&, std::uint32_t pc, std::uint32_t* newPc) = nullptr;
    std::vector<FallbackRequest> requests;
    // Makes the fallback callback return 1, which ends the run instead of letting the interpreter
    // take over.
    bool refuse = false;

protected:
    static Interface& me(void* opaque) { return *static_cast<Interface*>(opaque); }

    void installBlockEntry() {
        ops.blockEntry = [](RecompilerState* s, std::uint32_t pc, std::uint32_t* newPc, void* opaque) {
            Interface& t = me(opaque);
            // Both counters are unsigned and are widened first, so a counter past its target gives
            // a negative number: 60 - 61 is -1, not 0xFFFFFFFF.
            t.entries.push_back({pc, std::int64_t{s->targetCycle} - std::int64_t{s->currentCycle}});
            return t.decide ? t.decide(t, pc, newPc) : 0;
        };
        ops.blockEntryOpaque = this;
        recreate();
    }
    void installFallback() {
        ops.fallback = [](RecompilerState*, FallbackRequest* request, void* opaque) {
            Interface& t = me(opaque);
            // The request is copied because tests look at it after the run is over.
            t.requests.push_back(*request);
            return t.refuse ? 1 : 0;
        };
        ops.fallbackOpaque = this;
        recreate();
    }
    // A block that stores into its own code: it never compiles and asks for the interpreter.
    void loadSelfModifyingBlock() {
        // The sw at start is the delay slot of the j, at kCode + 16, and its target is its own
        // address. The syscall at next begins another block.
        loadAsm(R"(
            lui $t0, %hi(start)
            addiu $t1, $zero, 1
            nop
            j next
        start:
            sw $t2, %lo(start)($t0)
            nop
        next:
            syscall)");
        reg(kT2) = word(kCode + 16);  // stores the same word again
    }
};

// Init refuses an ops structure with one required callback absent, a null one, and complete
// callbacks with a map count that is one short. Refusal means a null state and an error on stderr.
TEST_F(Interface, IncompleteCallbacksAreRefused) {
    RecompilerOps noCop2 = ops;
    noCop2.cop2Op = nullptr;
    RecompilerOps noRam = ops;
    noRam.enableRam = nullptr;
    const RecompilerOps* candidates[] = {&noCop2, &noRam, nullptr};
    for (const RecompilerOps* candidate : candidates) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(recompilerInit("tandrel", maps.data(), kMapCount, candidate), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: Missing callbacks in RecompilerOps structure\n");
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(recompilerInit("tandrel", maps.data(), kMapCount - 1, &ops), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
}

TEST_F(Interface, InitReportsTheMapAndTheStateIsItsRegisterFile) {
    ::testing::internal::CaptureStdout();
    RecompilerState* other = recompilerInit("tandrel", maps.data(), kMapCount, &ops);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Memory map is sub-par. Emitted code will be slow.\n");
    ASSERT_NE(other, nullptr);
    // The register file is at offset 0 of the state, so one pointer serves for both.
    EXPECT_EQ(static_cast<void*>(recompilerRegisters(other)), static_cast<void*>(other));
    EXPECT_EQ(recompilerUserData(other), this);
    ::testing::internal::CaptureStdout();
    recompilerDestroy(other);
    std::string usage = ::testing::internal::GetCapturedStdout();
    // The text is compared as a prefix, since the figures after it depend on what has been
    // allocated.
    EXPECT_EQ(usage.rfind("Recompiler RAM usage: IR ", 0), 0u) << "printed even though the cycle bits did not change";
}

// With 40 - 40 = 0 cycles left no block is entered: the pc comes back as given, and no exit flag
// tells this apart from a target that was reached.
TEST_F(Interface, TargetAtTheCounterRunsNothing) {
    loadAsm("addiu $t0, $t0, 1\n syscall");
    recompilerResetCycleCount(state, 40);
    EXPECT_EQ(recompilerExecute(state, kCode, 40), kCode);
    EXPECT_EQ(flags(), 0u);
    EXPECT_EQ(reg(kT0), 0u);
    EXPECT_EQ(executed(), 0u);
}

// A target of 50 with the counter at 100 is replaced by 0xFFFFFFFF, so the callback sees
// 0xFFFFFFFF - 100 cycles remaining.
TEST_F(Interface, TargetBelowTheCounterRunsToTheEndOfTheCounter) {
    installBlockEntry();
    loadAsm("syscall");
    recompilerResetCycleCount(state, 100);
    recompilerExecute(state, kCode, 50);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].remaining, 0xFFFFFFFFll - 100);
}

// Setting a flag pulls targetCycle down to currentCycle, here from 90 to 10, so that no cycles
// remain and the run ends at the next check. Flags are combined with those already set, and 0
// changes neither field.
TEST_F(Interface, ExitFlagsAreAddedAndEndTheRun) {
    state->currentCycle = 10;
    state->targetCycle = 90;
    recompilerSetExitFlags(state, 0);
    EXPECT_EQ(state->targetCycle, 90u);
    EXPECT_EQ(flags(), 0u);
    recompilerSetExitFlags(state, EXIT_CHECK_INTERRUPT);
    recompilerSetExitFlags(state, EXIT_HOST_STOP);
    EXPECT_EQ(flags(), EXIT_CHECK_INTERRUPT | EXIT_HOST_STOP);
    EXPECT_EQ(state->targetCycle, 10u);
}

// A pass costs 3 * 2 = 6 cycles, so 60 cycles allow ten. The jump after the tenth has none left
// and returns without asking.
TEST_F(Interface, EveryTransitionAsksTheBlockEntryCallbackWhileCyclesRemain) {
    installBlockEntry();
    loadAsm("loop:\n addiu $t0, $t0, 1\n j loop\n nop");
    EXPECT_EQ(run(kCode, 60), kCode);
    ASSERT_EQ(entries.size(), 10u) << "10 blocks of 3 instructions, 2 cycles each";
    for (const Entry& e : entries) {
        EXPECT_EQ(e.pc, kCode);
        EXPECT_GT(e.remaining, 0);
    }
    EXPECT_EQ(reg(kT0), 10u);
    EXPECT_EQ(flags(), 0u);
}

// A stop is reported as EXIT_HOST_STOP, and the returned pc is that of the block that did not run,
// so a later run can start there.
TEST_F(Interface, BlockEntryCallbackStopsBeforeTheBlock) {
    decide = [](Interface&, std::uint32_t, std::uint32_t*) { return 1; };
    installBlockEntry();
    loadAsm("addiu $t0, $t0, 1\n syscall");
    EXPECT_EQ(run(), kCode);
    EXPECT_EQ(flags(), EXIT_HOST_STOP);
    EXPECT_EQ(executed(), 0u);
    EXPECT_EQ(reg(kT0), 0u);
}

TEST_F(Interface, BlockEntryCallbackRedirectsAndIsAskedAgain) {
    decide = [](Interface& t, std::uint32_t pc, std::uint32_t* newPc) {
        if (pc != kCode) return 0;
        *newPc = kCode + 0x20;
        // Just the first question is answered with a redirect. The new pc is then asked about like
        // any other, which gives the second entry.
        return t.entries.size() == 1 ? 2 : 0;
    };
    installBlockEntry();
    loadAsm("addiu $t0, $t0, 1\n syscall");
    loadAsm("addiu $t1, $t1, 1\n syscall", kCode + 0x20);
    EXPECT_EQ(run(), kCode + 0x24);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].pc, kCode + 0x20);
    EXPECT_EQ(reg(kT0), 0u);
    EXPECT_EQ(reg(kT1), 1u);
}

// The instruction after a load that reads the loaded register runs outside compiled code, where
// the load's value waits for it: it is still a transition the callback is asked about. A stop
// there ends the run before it with the loaded value in its register.
TEST_F(Interface, BlockEntryCallbackIsAskedBeforeAnInstructionInALoadDelay) {
    decide = [](Interface&, std::uint32_t pc, std::uint32_t*) { return pc == kCode + 0x20 ? 1 : 0; };
    installBlockEntry();
    // All three programs arrive at kCode + 0x20 with the load of t0 still in its delay. The second
    // is eight instructions long, so it runs straight into that address; the third has its label
    // there.
    const char* sources[] = {
        "jr $t9\n lw $t0, 0($a0)",                                  // at the target of a jump
        "lw $t0, 0($a0)\n nop\n nop\n nop\n nop\n nop\n nop\n lw $t0, 0($a0)",  // after a block cut there
        // At the target of a branch that itself runs in a load delay, taken on the old t5.
        "lw $t5, 4($a0)\n bne $t5, $zero, 1f\n lw $t0, 0($a0)\n nop\n nop\n nop\n nop\n nop\n 1: nop",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        loadAsm(source);
        // Loaded after the source, since its sw replaces the nop at the third program's label. The
        // sw reads t0 in the load delay and would store the old 0x99 if it ran.
        loadAsm("sw $t0, 4($a0)\n addu $t1, $t0, $zero\n syscall", kCode + 0x20);
        setWord(kData, 0x1234);
        setWord(kData + 4, 0);
        entries.clear();
        reg(kA0) = kData;
        reg(kT9) = kCode + 0x20;
        reg(kT0) = 0x99;
        reg(kT1) = 0;
        // The third program's branch is taken on this 1. Its own load brings the 0 at kData + 4,
        // on which it would fall through.
        reg(kT5) = 1;
        EXPECT_EQ(run(), kCode + 0x20);
        EXPECT_EQ(flags(), EXIT_HOST_STOP);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().pc, kCode + 0x20);
        EXPECT_EQ(reg(kT0), 0x1234u) << "the load has landed";
        EXPECT_EQ(word(kData + 4), 0u) << "the store did not run";
        EXPECT_EQ(reg(kT1), 0u);
    }
}

// The callback is asked before anything is interpreted, so a refusal leaves the pc at the block's
// start and no instruction counted. Reason 1 is the one given for a block that writes to its own
// code.
TEST_F(Interface, RefusedFallbackEndsTheRunBeforeTheBlock) {
    refuse = true;
    installFallback();
    loadSelfModifyingBlock();
    EXPECT_EQ(run(), kCode);
    EXPECT_EQ(flags(), EXIT_FALLBACK_REFUSED);
    EXPECT_EQ(counters().refusedCalls, 1u);
    EXPECT_EQ(counters().refusedByReason[1], 1u);
    EXPECT_EQ(counters().fallbackInstructions, 0u);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, 1u);
    EXPECT_EQ(requests[0].pc, kCode);
    EXPECT_EQ(requests[0].detail, 0);
}

// One admission covers the whole block, so a single call stands against five instructions. The
// fifth is the sw in the jump's slot; the syscall is in the next block and is not among them.
TEST_F(Interface, AdmittedFallbackCountsEveryInterpretedInstruction) {
    installFallback();
    loadSelfModifyingBlock();
    run();
    EXPECT_EQ(counters().fallbackCalls, 1u);
    EXPECT_EQ(counters().admittedByReason[1], 1u);
    EXPECT_EQ(counters().instructionsByReason[1], 5u) << "lui, addiu, nop, j and its slot";
    EXPECT_EQ(reg(kT1), 1u);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
}

// Admitting this request does not let the run go on: it ends at the same pc with EXIT_SEGFAULT. A
// refusal replaces that flag with EXIT_FALLBACK_REFUSED.
TEST_F(Interface, PcOutsideEveryMapIsAnUnsafeFetch) {
    installFallback();
    EXPECT_EQ(run(0x80800000), 0x80800000u);
    EXPECT_EQ(flags(), EXIT_SEGFAULT);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, 5u);
    EXPECT_EQ(requests[0].detail, -14);
    refuse = true;
    run(0x80800000);
    EXPECT_EQ(flags(), EXIT_FALLBACK_REFUSED);
}

TEST_F(Interface, MemoryIsCountedByKind) {
    EXPECT_EQ(codeToGuestRatio(), 0.0f) << "no block yet";
    // The counters are not tied to one recompiler, so the test compares against values taken
    // beforehand instead of absolute ones.
    std::uint32_t guest = memoryUsage(MemoryKind::GuestCode), intermediate = memoryUsage(MemoryKind::Intermediate);
    loadAsm("addiu $t0, $t0, 1\n addiu $t0, $t0, 1\n syscall");
    ASSERT_NE(getBlock(*state, kCode), nullptr);
    // Three instructions of 4 bytes each. Freeing the blocks must bring both kinds back to their
    // starting values.
    EXPECT_EQ(memoryUsage(MemoryKind::GuestCode), guest + 12);
    EXPECT_GT(memoryUsage(MemoryKind::Intermediate), intermediate);
    freeAllBlocks(*state->blockCache);
    EXPECT_EQ(memoryUsage(MemoryKind::GuestCode), guest);
    EXPECT_EQ(memoryUsage(MemoryKind::Intermediate), intermediate);

    std::uint32_t own = memoryUsage(MemoryKind::Recompiler);
    ::testing::internal::CaptureStdout();
    RecompilerState* other = recompilerInit("tandrel", maps.data(), kMapCount, &ops);
    // The sum names what one recompiler holds before it has any block. Another allocation counted
    // under this kind has to be added here, or the test fails.
    EXPECT_EQ(memoryUsage(MemoryKind::Recompiler) - own,
              sizeof(RecompilerState) + kLookupTableSlots * sizeof(CodeAddress) + kGatePassRecordsBytes +
                  sizeof(BlockCache) + sizeof(compile_state) + sizeof(RegisterCache));
    recompilerDestroy(other);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(memoryUsage(MemoryKind::Recompiler), own);
}

}  // namespace
}  // namespace psx::testing
