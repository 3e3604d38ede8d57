// Runs of assembled guest code through the executor: how a run ends, what a slice is bounded
// by, and what the guest's registers and the device clock look like afterwards.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "executor_machine.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support_mips/memset_loop.hpp"

namespace {

using executor_test::captureLog;
using executor_test::kCode;
using psx::ExecutionResult;
using psx::ExitKind;

// Assembled MIPS programs run through the executor, and the tests compare the ExecutionResult, the
// core's registers, the executor's statistics and the device clock with values worked out by hand.
// A test loads source, mostly at kCode, sets registers, knobs or hooks, and then enters through
// run, runFrom or runUntil. The fakes for the clock, presentation, BIOS, GTE and override registry
// call back while the run is under way, which is how a test observes or disturbs it from inside.
// Exact cycle counts rest on one guest instruction being one cycle, so adding an instruction to a
// program changes the numbers expected of it.
struct ExecutorRun : testing::Test, executor_test::ExecutorMachine {};

// One pass is three instructions, the delay slot included, so t0 grows by one for every three
// cycles. The tests use this ratio to turn cycle budgets into loop counts.
constexpr std::string_view kEndlessLoop = R"(
loop:
    addiu $t0, $t0, 1
    b loop
    nop
)";

// With no cycles to spend the run returns before the first guest instruction, so t0 and the cycle
// count stay zero. The call is still counted, but budgetExits is not: that counter is for runs
// whose budget ran out while guest code was executing.
TEST_F(ExecutorRun, ABudgetOfZeroCyclesEndsAtOnceWithoutABudgetExitNote) {
    load(kEndlessLoop);
    const ExecutionResult result = executor.runFrom(kCode, {0, 10});
    EXPECT_EQ(result.kind, ExitKind::BudgetExhausted);
    EXPECT_EQ(result.pc, kCode);
    EXPECT_EQ(result.cycles, 0u);
    EXPECT_EQ(result.text, "cycle budget exhausted");
    EXPECT_EQ(core.regs[psx::kRegT0], 0u);
    EXPECT_EQ(executor.stats().budgetExits, 0u);
    EXPECT_EQ(executor.stats().calls, 1u);
}

TEST_F(ExecutorRun, ACycleBudgetEndsTheRunWhereItCanResume) {
    load(kEndlessLoop);
    const ExecutionResult result = run(3000);
    EXPECT_EQ(result.kind, ExitKind::BudgetExhausted);
    EXPECT_EQ(result.text, "cycle budget exhausted");
    // The budget is a lower bound, because the run stops only at a point where it can resume. The
    // margin of 100 cycles allows for that overshoot while still catching a run that goes far past
    // its budget.
    EXPECT_GE(result.cycles, 3000u);
    EXPECT_LT(result.cycles, 3100u);
    EXPECT_EQ(result.pc, core.regs[psx::kRegPc]);
    EXPECT_EQ(hw->timing.now(), result.cycles) << "every executed instruction is one guest cycle of device time";
    EXPECT_EQ(executor.stats().budgetExits, 1u);
    EXPECT_EQ(executor.stats().budgetExitsInCodeImage, 1u);
    EXPECT_EQ(executor.stats().executedInstructions, result.cycles);

    const std::uint32_t counted = core.regs[psx::kRegT0];
    // Resuming takes nothing but the returned pc, and the registers carry over in the core.
    // Another 3000 cycles at three per pass make about 1000 more increments, so asking for over
    // 900 leaves room for the stopping point and would fail if the loop stood still.
    const ExecutionResult resumed = executor.runFrom(result.pc, {3000, 10});
    EXPECT_EQ(resumed.kind, ExitKind::BudgetExhausted);
    EXPECT_GT(core.regs[psx::kRegT0], counted + 900);
}

// The compiler's memset loop returning into itself: the host memset that replaces it must use
// up the budget as the loop would, or the run never ends.
TEST_F(ExecutorRun, AMemsetReturningIntoItselfEndsWithTheBudget) {
    load(psx::testing::kMemsetLoopSource);
    // A count of zero matters as much as four: even a fill of no words has to cost cycles, or the
    // jump back to the start would repeat without using up the budget.
    for (const std::uint32_t words : {0u, 4u}) {
        SCOPED_TRACE(words);
        core.regs[psx::kRegA0] = 0x80100000;
        core.regs[psx::kRegA1] = words;
        // The return address is the function's own entry, so its final jump starts it again and
        // only the budget can end the run.
        core.regs[psx::kRegRa] = kCode;
        // The clock carries on from one pass of this loop to the next while result.cycles starts
        // afresh with each run, so only the difference can be compared.
        const std::uint64_t deviceTime = hw->timing.now();
        const ExecutionResult result = run(20000);
        EXPECT_EQ(result.kind, ExitKind::BudgetExhausted);
        EXPECT_GE(result.cycles, 20000u);
        EXPECT_EQ(hw->timing.now() - deviceTime, result.cycles) << "device time follows the loop's instructions";
    }
    EXPECT_EQ(core.read32(0x80100000), 0u);
}

// The replaced memset stores as the loop would for whatever follows stores one by one: store
// attribution sees each word, the vertex shadow forgets the words it held, and an open undo
// level takes the words back.
TEST_F(ExecutorRun, AReplacedMemsetIsAttributedShadowedAndUndoneWordByWord) {
    // Keeps only the four-byte stores, in the order they are reported, so a fill reported as one
    // large block would leave the list short.
    struct Attribution : psx::StoreHooks {
        std::vector<std::uint32_t> addresses;
        void attribute(std::uint32_t address, std::uint32_t size) override {
            if (size == 4) addresses.push_back(address);
        }
    } attribution;
    // The call in front gives the fill a return address of kCode + 8, where the break ends the
    // run. The result text "break" therefore shows that the fill returned to its caller.
    load(std::string("jal fill\nnop\nbreak\nfill:\n") + std::string(psx::testing::kMemsetLoopSource));
    constexpr std::uint32_t kFilled = 0x80100000;
    // Writes four different non-zero words, 0x5A5A0000 to 0x5A5A0003, so both a cleared word and a
    // restored one can be recognised. The argument registers are set again each time because the
    // run before may have changed them.
    const auto pattern = [&] {
        for (std::uint32_t i = 0; i < 4; ++i) core.poke32(kFilled + 4 * i, 0x5A5A0000 + i);
        core.regs[psx::kRegA0] = kFilled;
        core.regs[psx::kRegA1] = 4;
    };
    // Checks the last of the four words, at offset 12, which is zero only if the fill covered its
    // whole length.
    const auto clear = [&] {
        EXPECT_EQ(run().text, "break");
        EXPECT_EQ(core.read32(kFilled + 12), 0u);
    };

    pattern();
    core.storeHooks = &attribution;
    clear();
    // The hook is a local object, so it is detached before the core can outlive it, and the two
    // later phases run without attribution.
    core.storeHooks = nullptr;
    // The mask drops the segment bits: 0x80100000 becomes 0x00100000.
    constexpr std::uint32_t kPhysical = kFilled & 0x1FFFFFFF;  // what the access routines are given
    EXPECT_EQ(attribution.addresses,
              (std::vector<std::uint32_t>{kPhysical, kPhysical + 4, kPhysical + 8, kPhysical + 12}));

    pattern();
    core.preciseShadow.setEnabled(true);
    // The shadow is given the same value that pattern() stored at this address, 0x5A5A0002 for the
    // third word. The assertion below makes sure the entry is valid beforehand, so its loss can
    // only come from the run.
    core.preciseShadow.setWord(kPhysical + 8, 0x5A5A0002, {});
    const std::uint32_t shadowed = psx::PreciseShadow::wordIndex(kPhysical + 8);
    ASSERT_TRUE(core.preciseShadow.wordValid(shadowed));
    clear();
    EXPECT_FALSE(core.preciseShadow.wordValid(shadowed)) << "a vertex the memset overwrote stays in the shadow";
    core.preciseShadow.setEnabled(false);

    pattern();
    // The level is opened after pattern() has written its words. Opened earlier, it would take the
    // pattern back as well, and the final comparison would not find it.
    core.undoLog.push();
    clear();
    core.undoLog.pop();
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(core.read32(kFilled + 4 * i), 0x5A5A0000 + i) << i;
}

// The same loop is loaded at 0x80080000 instead of kCode, and the budget runs out there. The log
// check matches only the leading digits 0x8008, since the run may stop at more than one address
// within the loop.
TEST_F(ExecutorRun, ABudgetExitOutsideEveryCodeImageIsReported) {
    load(kEndlessLoop, 0x80080000);
    std::string log = captureLog("", [&] { executor.runFrom(0x80080000, {500, 10}); });
    EXPECT_NE(log.find("[recompiler:error] budget exit reported resume pc 0x8008"), std::string::npos) << log;
    EXPECT_NE(log.find("1 of 1 budget exit(s) so far reported a pc outside every code image"), std::string::npos) << log;
    EXPECT_EQ(executor.stats().budgetExitsOutsideCodeImage, 1u);
}

// An invalid limit is refused before any guest code runs: pc stays at the entry, no cycles pass
// and t0 is untouched. The second run shows that the refusal is repeated on each run and does not
// wear off once it has been reported.
TEST_F(ExecutorRun, ANegativeFallbackLimitFaultsEveryRun) {
    // The knob has to be in place before run(), and it stays set until this object goes out of
    // scope, so it covers both runs below.
    knob_test::RuntimeKnob limit("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", "-1");
    load(kEndlessLoop);
    ExecutionResult result;
    const std::string log = captureLog("", [&] { result = run(); });
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.pc, kCode);
    EXPECT_EQ(result.cycles, 0u);
    EXPECT_EQ(result.text, "TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT=-1 is invalid; expected a non-negative integer");
    EXPECT_EQ(executor_test::countOf(log, "[guest:error] invalid-policy: "), 5u) << log;
    EXPECT_NE(log.find("max_blocks_per_execution=-1"), std::string::npos) << log;
    EXPECT_EQ(executor.stats().faults, 1u);
    EXPECT_EQ(core.regs[psx::kRegT0], 0u);
    EXPECT_EQ(run().kind, ExitKind::Fault) << "and the next run too";
}

// The recompiler's target counts two units for one guest cycle, so a deadline 100 cycles away
// gives a target of 200. The clock is nevertheless checked at 100 to 109 cycles of device time,
// which shows that the slice really ended at the deadline and not at twice its distance.
TEST_F(ExecutorRun, AHostClockDeadlineBoundsTheSliceAtTwiceItsDistance) {
    load(kEndlessLoop);
    clock.armed = true;
    clock.deadline = 100;
    // Disarming after the first service leaves the rest of the run without a deadline. That is why
    // the clock is served exactly once and the million cycles are still used up.
    clock.onServe = [this] { clock.armed = false; };
    std::vector<std::uint32_t> targets;
    present.onPoll = [&] { targets.push_back(executor.recompiler()->targetCycle); };
    const ExecutionResult result = run(1'000'000);
    // This has to be a fatal check, because front() on an empty vector is undefined.
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), 200u);
    EXPECT_GE(clock.checkTimes.front(), 100u);
    EXPECT_LT(clock.checkTimes.front(), 110u) << "the first slice stopped at the deadline";
    EXPECT_EQ(clock.served, 1);
    EXPECT_EQ(result.kind, ExitKind::BudgetExhausted);
    EXPECT_GE(result.cycles, 1'000'000u);
}

// A deadline at or before the present gives no distance to run, and a slice cut to nothing would
// make no progress. The slice gets the whole budget instead: 5000 cycles at two units each make
// the target 10000.
TEST_F(ExecutorRun, ADeadlineAlreadyPassedDoesNotShortenTheSlice) {
    load(kEndlessLoop);
    clock.armed = true;  // due from time 0 on
    std::vector<std::uint32_t> targets;
    present.onPoll = [&] { targets.push_back(executor.recompiler()->targetCycle); };
    run(5000);
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), 10000u);
}

// The previous interrupt state comes back in v0: interrupts were enabled, so s0 receives 1, and
// they are disabled afterwards. That s0 is set at all shows that the code after the syscall ran,
// and the single counted call shows that it ran within the same run.
TEST_F(ExecutorRun, EnterCriticalSectionIsServedAndTheRunGoesOn) {
    load(R"(
    li $a0, 1
    syscall
    move $s0, $v0
    break 7, 0
)");
    bios.enabled = true;
    const ExecutionResult result = run();
    EXPECT_EQ(result.kind, ExitKind::HostService);
    EXPECT_EQ(core.regs[psx::kRegS0], 1u);
    EXPECT_FALSE(bios.enabled);
    EXPECT_EQ(core.cop0[14], kCode + 4) << "EPC names the SYSCALL";
    EXPECT_EQ(executor.stats().calls, 1u);
}

// The result names the syscall itself, one instruction after kCode, and not the instruction behind
// it. The cycles spent up to the fault are still reported and agree with the device clock.
TEST_F(ExecutorRun, AnUnsupportedSyscallSelectorFaultsAtTheSyscall) {
    load(R"(
    li $a0, 3
    syscall
    nop
)");
    const ExecutionResult result = run();
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.pc, kCode + 4);
    EXPECT_EQ(result.text, "unsupported syscall selector");
    EXPECT_EQ(result.cycles, hw->timing.now());
    EXPECT_EQ(executor.stats().faults, 1u);
}

// The code field is the twenty bits above the low six, so 0x0007000D shifted right by 6 gives
// 0x1C00, or 7168 in the log. The break sits at kCode + 8 and the result points to kCode + 12, so
// a run resumed from there does not meet the same break again. Two nops and the break make three
// cycles.
TEST_F(ExecutorRun, ABreakEndsTheRunAsAHostServiceAfterTheBreak) {
    load(R"(
    nop
    nop
    .word 0x0007000D  # BREAK with code field 0x1C00
    nop
)");
    ExecutionResult result;
    const std::string log = captureLog("", [&] { result = run(); });
    EXPECT_NE(log.find("[break] code 7168"), std::string::npos) << log;
    EXPECT_EQ(result.kind, ExitKind::HostService);
    EXPECT_EQ(result.pc, kCode + 12);
    EXPECT_EQ(result.text, "break");
    EXPECT_EQ(core.regs[psx::kRegPc], kCode + 12);
    EXPECT_EQ(result.cycles, 3u);
}

// The padding puts the caller at exactly kCode + 0x100, the address given to runUntil. Arriving
// there ends the run before the caller's break executes, hence GuestReturn instead of HostService.
// The three cycles are the addition, the jump and its delay slot.
TEST_F(ExecutorRun, ReachingTheReturnAddressCompletesTheCall) {
    load(R"(
function:
    addiu $v0, $a0, 5
    jr $ra
    nop
    .space 0x100 - 12
caller:
    break 1, 0
)");
    core.regs[psx::kRegA0] = 10;
    core.regs[psx::kRegRa] = kCode + 0x100;
    const ExecutionResult result = executor.runUntil(kCode, kCode + 0x100, {1000, 10});
    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, kCode + 0x100);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.cycles, 3u);
    EXPECT_EQ(core.regs[psx::kRegV0], 15u);
}

// A return whose delay slot loads a register the caller's first instruction reads: the call
// still ends at the return address, with the loaded value in its register.
TEST_F(ExecutorRun, AReturnWhoseDelaySlotLoadsStillCompletesTheCall) {
    load(R"(
function:
    jr $ra
    lw $v0, 0($a0)
    .space 0x100 - 8
caller:
    addu $t0, $v0, $zero
    break 1, 0
)");
    core.poke32(0x80100000, 0x1234);
    core.regs[psx::kRegA0] = 0x80100000;
    // The old v0 of 7 differs from the loaded 0x1234, so the check can tell whether the delayed
    // load was completed before the run ended. Had the caller's addu run, t0 would hold one of
    // these two values instead of zero.
    core.regs[psx::kRegV0] = 7;
    core.regs[psx::kRegT0] = 0;
    core.regs[psx::kRegRa] = kCode + 0x100;
    const ExecutionResult result = executor.runUntil(kCode, kCode + 0x100, {1000, 10});
    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, kCode + 0x100);
    EXPECT_EQ(core.regs[psx::kRegV0], 0x1234u);
    EXPECT_EQ(core.regs[psx::kRegT0], 0u) << "nothing of the caller ran";
}

// HI and LO are checked in both directions. The seeded values must reach the first two moves, and
// the division's results must be in the core at the end although no guest instruction reads them.
// In between, 7 times -3 is -21, whose upper half is all ones, and 100 divided by 7 leaves 14 in
// LO and 2 in HI.
TEST_F(ExecutorRun, MultiplyAndDivideResultsArriveInTheCoresHiAndLo) {
    load(R"(
    mfhi $s2
    mflo $s3
    li $t0, 7
    li $t1, -3
    mult $t0, $t1
    mflo $s0
    mfhi $s1
    li $t2, 100
    div $zero, $t2, $t0
    break 1, 0
)");
    core.regs[psx::kRegHi] = 0x0000AAAA;
    core.regs[psx::kRegLo] = 0x0000BBBB;
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    constexpr std::uint32_t s0 = 16, s1 = 17, s2 = 18, s3 = 19;
    EXPECT_EQ(core.regs[s2], 0x0000AAAAu) << "HI from the Core";
    EXPECT_EQ(core.regs[s3], 0x0000BBBBu) << "LO from the Core";
    EXPECT_EQ(core.regs[s0], static_cast<std::uint32_t>(-21));
    EXPECT_EQ(core.regs[s1], 0xFFFFFFFFu);
    EXPECT_EQ(core.regs[psx::kRegLo], 14u) << "quotient";
    EXPECT_EQ(core.regs[psx::kRegHi], 2u) << "remainder";
}

// A store to a device register must find the clock at the storing instruction, not at the start of
// its block. Two instructions build the address and 498 additions follow, so the first store is
// number 501. Two more additions and the second store bring it to 504.
TEST_F(ExecutorRun, DeviceTimeCatchesUpBeforeAnIoRegisterIsWritten) {
    load(R"(
    lui $t1, 0x1F80
    ori $t1, $t1, 0x1814
    .rept 498
    addiu $t0, $t0, 1
    .endr
    sw $zero, 0($t1)
    addiu $t0, $t0, 1
    addiu $t0, $t0, 1
    sw $t0, 0($t1)
    break 1, 0
)");
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    ASSERT_EQ(gpu().gp1.size(), 2u);
    // The recompiler counts an instruction when it starts, so each store's own cycle is in.
    EXPECT_EQ(gpu().gp1[0].second, 501u);
    EXPECT_EQ(gpu().gp1[1].second, 504u) << "the second store adds the few instructions in between";
    // One commit for each store: the first brings the clock forward by 501 instructions and the
    // second by 3, together 504.
    EXPECT_EQ(executor.stats().deviceClockCommits, 2u);
    EXPECT_EQ(executor.stats().deviceClockCommitInstructions, 504u);
    EXPECT_EQ(hw->timing.now(), result.cycles);
}

// Main RAM is 2 MB and repeats through the lowest 8 MB of each segment. Without segment bits and
// mirrors, 0xA0300010, 0x80100010 and 0x00700010 all come to offset 0x100010, so one store is seen
// through each of them. The nop gives the last load time to reach its register.
TEST_F(ExecutorRun, RamMirrorsAndSegmentsReachTheSameWords) {
    load(R"(
    lui $t0, 0xA030          # KSEG1, first RAM mirror
    li $t1, 0x5A5A
    sw $t1, 0x10($t0)
    lui $t2, 0x8010          # KSEG0, RAM itself
    lw $s0, 0x10($t2)
    lui $t3, 0x0070          # KUSEG, third mirror
    lw $s1, 0x10($t3)
    nop
    break 1, 0
)");
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(core.regs[16], 0x5A5Au);
    EXPECT_EQ(core.regs[17], 0x5A5Au);
    EXPECT_EQ(core.read32(0x80100010), 0x5A5Au);
}

// The loop takes four instructions for each of 2000 passes, about 8000 in all, so turns of 1000
// cycles need at least eight. Adding 3 each pass gives the return value of 6000, which comes out
// right only if the guest's registers survive between turns.
TEST_F(ExecutorRun, AResumableGuestCallRunsPlainGuestCodeAcrossHostTurns) {
    load(R"(
    li $t0, 2000
    li $v0, 0
loop:
    addiu $v0, $v0, 3
    addiu $t0, $t0, -1
    bnez $t0, loop
    nop
    jr $ra
    nop
)");
    // Nothing is loaded at this address. It only marks where the call is complete, and the call
    // ends on reaching it without running anything there.
    constexpr std::uint32_t kReturn = kCode + 0x1000;
    psx::GuestCall call;
    call.begin(core, "counter", kCode, kReturn, 0);
    psx::GuestCallTurn turn;
    do {
        core.regs[psx::kRegV0] = 0xDEAD;  // native work between turns; the snapshot restores v0
        turn = call.turn(std::nullopt, psx::GuestBudget{1000, 10});
    } while (turn.state == psx::GuestCallTurn::State::Suspended);
    ASSERT_EQ(turn.state, psx::GuestCallTurn::State::Returned) << turn.text;
    EXPECT_EQ(turn.returnValue, 6000u);
    EXPECT_EQ(turn.pc, kReturn);
    EXPECT_GE(turn.turns, 8u);
    EXPECT_EQ(turn.cycles, hw->timing.now());
    // The counter goes up once for the call, however many turns it needed.
    EXPECT_EQ(core.guestCallStats.resumed, 1u);
}

// The interrupt is already pending when the run begins, so it is delivered with pc still at kCode.
// The list holds exactly one entry, so the second block does not get it again, and t0 shows that
// the first block ran after the delivery.
TEST_F(ExecutorRun, PendingInterruptsAreDeliveredAtTheNextBlockEntry) {
    load(R"(
    addiu $t0, $t0, 1
    b next
    nop
next:
    break 1, 0
)");
    std::vector<std::uint32_t> seenAt;
    bios.onDeliver = [&](psx::Core& c) { seenAt.push_back(c.regs[psx::kRegPc]); };
    core.pendingWork = psx::kPendingInterrupt;
    const ExecutionResult result = run();
    EXPECT_EQ(result.kind, ExitKind::HostService);
    EXPECT_EQ(seenAt, std::vector<std::uint32_t>{kCode}) << "before the first block";
    EXPECT_EQ(core.regs[psx::kRegT0], 1u);
}

// Each block is eight bytes, a branch and its delay slot, which puts the entries at kCode, kCode +
// 8 and kCode + 16. A block that has just been serviced must be allowed to run even with the bit
// set again, or the run would stay at the same pc for good.
TEST_F(ExecutorRun, WorkStillPendingAfterAServiceDoesNotStopTheVeryNextBlock) {
    load(R"(
    b next
    addiu $t0, $t0, 1
next:
    b last
    addiu $t0, $t0, 1
last:
    break 1, 0
)");
    // The host turn cannot run (as when the BIOS refuses delivery): the bit stays set.
    std::vector<std::uint32_t> servedAt;
    clock.onServe = [&] {
        servedAt.push_back(core.regs[psx::kRegPc]);
        core.pendingWork |= psx::kPendingHostTurn;
    };
    core.pendingWork = psx::kPendingHostTurn;
    run();
    // Every block is stopped at once, serviced, then entered and run.
    EXPECT_EQ(servedAt, (std::vector<std::uint32_t>{kCode, kCode + 8, kCode + 16}));
    EXPECT_EQ(core.regs[psx::kRegT0], 2u);
}

// The hook posts the stop while the deadline is being served. The run then ends just after cycle
// 400 with the posted kind and leaves the rest of its million cycles unused.
TEST_F(ExecutorRun, AStopPostedByAHostServiceEndsTheRunWithItsKind) {
    load(kEndlessLoop);
    clock.armed = true;
    clock.deadline = 400;
    clock.onServe = [this] { psx::postStop(core, ExitKind::FrameBoundary); };
    const ExecutionResult result = run(1'000'000);
    EXPECT_EQ(result.kind, ExitKind::FrameBoundary);
    EXPECT_GE(result.cycles, 400u);
    EXPECT_LT(result.cycles, 420u);
    EXPECT_EQ(result.pc, core.regs[psx::kRegPc]);
}

// The jump goes to 0x1F000000, where there is no code to fetch. With a limit of 0 the policy
// refuses the fallback and the result names the jump target. With a limit of 1 the fallback is
// admitted, and the fault comes from the execution that follows.
TEST(ExecutorFallbackPolicy, AJumpToUnmappedCodeFaultsThroughThePolicy) {
    struct Case {
        const char* limit;
        const char* text;
    };
    const Case cases[] = {
        {"0", "Recompiler fallback refused before interpreter execution: reason=unsafe_fetch, admitted_blocks=0, limit=0"},
        {"1", "Recompiler execution fault"},
    };
    for (const Case& c : cases) {
        // Each case has its own machine, so the fault counter starts at zero and must read exactly
        // one.
        executor_test::ExecutorMachine m;
        m.load(R"(
    lui $t0, 0x1F00
    jr $t0
    nop
)");
        knob_test::RuntimeKnob limit("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", c.limit);
        ExecutionResult result;
        const std::string log = captureLog("", [&] { result = m.run(); });
        EXPECT_EQ(result.kind, ExitKind::Fault) << c.limit;
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(m.executor.stats().faults, 1u);
        if (std::string_view(c.limit) == "0") {
            EXPECT_EQ(result.pc, 0x1F000000u);
            EXPECT_EQ(executor_test::countOf(log, "[guest:error] threshold-exceeded: "), 5u) << log;
        }
    }
}

// With a limit of 0, a request that counts against the limit is refused, which is the answer 1 for
// self-modifying code. The load delay hazard is asked about twice and gets 0 both times, so it
// neither needs an allowance nor uses one up.
TEST_F(ExecutorRun, TheInterpreterPolicyAdmitsLoadDelayHazardsWithoutCounting) {
    // The GTE command runs inside the recompiler, where the fallback callback can be asked.
    struct AskingGte : executor_test::FakeGte {
        psx::Executor* executor = nullptr;
        std::vector<int> answers;
        void execute(std::uint32_t) override {
            answers.push_back(executor->onFallbackRequest(4, 0x80010100));  // load_delay_hazard
            answers.push_back(executor->onFallbackRequest(4, 0x80010100));
            answers.push_back(executor->onFallbackRequest(1, 0x80010200));  // self_modifying_code
        }
    };
    auto gte = std::make_unique<AskingGte>();
    // The reference is taken before the pointer moves into the core. The object itself stays where
    // it is, so its answers can still be read after the run.
    AskingGte& asking = *gte;
    asking.executor = &executor;
    core.gte = std::move(gte);
    load(R"(
    c2 0x1
    break 1, 0
)");
    knob_test::RuntimeKnob limit("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", "0");
    run();
    EXPECT_EQ(asking.answers, (std::vector<int>{0, 0, 1}));
}

// The stop is posted by a command in the middle of a slice, with a budget of a million cycles
// still open. Ending in fewer than 10 cycles shows that the recompiler notices it within a few
// passes of the loop. The run must also clear the stop, or it would still be posted when the next
// run begins.
TEST_F(ExecutorRun, AStopPostedInsideASliceEndsTheRunAtTheRecompilersNextCheck) {
    struct PostingGte : executor_test::FakeGte {
        psx::Core* core = nullptr;
        void execute(std::uint32_t) override { psx::postStop(*core, ExitKind::ProcessExit); }
    };
    auto gte = std::make_unique<PostingGte>();
    gte->core = &core;
    core.gte = std::move(gte);
    load(R"(
    c2 0x1
loop:
    b loop
    nop
)");
    const ExecutionResult result = run(1'000'000);
    EXPECT_EQ(result.kind, ExitKind::ProcessExit);
    EXPECT_LT(result.cycles, 10u);
    EXPECT_EQ(result.pc, core.regs[psx::kRegPc]);
    EXPECT_FALSE(core.runStop().posted()) << "the run took the stop";
}

// The guest puts 21 into data register 9, the fake's command leaves twice that in register 25, and
// the guest reads 42 back. The command word 0x4A000001 is the COP2 opcode with the command bit set
// and the operand 1 in its low bits.
TEST_F(ExecutorRun, GteCommandsSeeTheGuestsCop2RegistersAndHandTheirResultsBack) {
    auto gte = std::make_unique<executor_test::FakeGte>();
    executor_test::FakeGte& fake = *gte;
    core.gte = std::move(gte);
    load(R"(
    li $t0, 21
    mtc2 $t0, $9
    nop
    c2 0x1
    mfc2 $t1, $25
    nop
    break 1, 0
)");
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(fake.executed, std::vector<std::uint32_t>{0x4A000001});
    EXPECT_EQ(core.regs[psx::kRegT0 + 1], 42u);
    EXPECT_EQ(fake.data[9], 21u) << "the slice's registers went back into the GTE";
}

// Calls the function at kCode + 0x40, whose body is given, and stops at break 1.
std::string callingFunction(std::string_view body) {
    return std::string(R"(
    jal function
    nop
    break 1, 0
    .space 0x40 - 12
function:
)").append(body);
}

// The jump at kCode returns to kCode + 8, behind its delay slot. A break inside the function
// leaves that call on the ring, while a function that returns takes its entry off again.
TEST_F(ExecutorRun, BlockEntriesKeepTheCallChainInTheDispatchRing) {
    load(callingFunction("break 2, 0\n"));
    run();
    ASSERT_EQ(core.dispatchRing.count, 1u);
    EXPECT_EQ(core.dispatchRing.entries[0].pc, kCode + 0x40);
    EXPECT_EQ(core.dispatchRing.entries[0].ra, kCode + 8);
    EXPECT_EQ(executor.currentBlockPc(), kCode + 0x40);

    load(callingFunction("jr $ra\n nop\n"));
    // The function's code has just been replaced at the same address, so blocks compiled from the
    // earlier version are dropped before the next run. The ring is reset as well, as the first run
    // left one entry in it.
    executor.invalidateAll(psx::InvalidationSource::Debugger);
    core.dispatchRing = {};
    run();
    EXPECT_EQ(core.dispatchRing.count, 0u) << "the return popped the call";
}

// Sets up one native boundary, kCode + 0x40, and a guest program that calls it and then breaks.
// The registry belongs to the core, and the raw pointer lets tests change its boundaries and hooks
// afterwards.
struct ExecutorBoundary : ExecutorRun {
    executor_test::FakeRegistry* registry = nullptr;
    // Has to stay equal to the address written out in the jal below, or the guest would call a
    // place the registry knows nothing about.
    static constexpr std::uint32_t kBoundary = kCode + 0x40;

    ExecutorBoundary() {
        auto fake = std::make_unique<executor_test::FakeRegistry>();
        registry = fake.get();
        registry->boundaries = {kBoundary};
        core.overrideRegistry = std::move(fake);
        load(R"(
    jal 0x80010040
    nop
    break 1, 0
)");
    }
};

// The handler returns to the guest's ra, so execution goes on at the break. The run counts only
// its own three instructions and leaves out the 1000 cycles that the handler reports. The one
// dispatch allowed is enough.
TEST_F(ExecutorBoundary, ANativeBoundaryIsDispatchedAndGuestCodeGoesOnWhereItReturns) {
    registry->onBoundary = [](psx::Core& c, std::uint32_t) -> ExecutionResult {
        c.regs[psx::kRegV0] = 0x77;
        return {ExitKind::GuestReturn, c.regs[psx::kRegRa], 1000, {}};
    };
    const ExecutionResult result = run(10'000, 1);
    EXPECT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(registry->dispatched, std::vector<std::uint32_t>{kBoundary});
    EXPECT_EQ(core.regs[psx::kRegV0], 0x77u);
    EXPECT_EQ(executor.stats().hostDispatches, 1u);
    EXPECT_EQ(result.cycles, 3u) << "the boundary's own cycles are not the run's";
}

// The jump and its delay slot have run, which makes two cycles, and the result points to the
// boundary, not yet dispatched. This counts as a budget exit although plenty of cycles are left.
TEST_F(ExecutorBoundary, WithoutHostDispatchesLeftTheRunStopsAtTheBoundary) {
    const ExecutionResult result = run(10'000, 0);
    EXPECT_EQ(result.kind, ExitKind::BudgetExhausted);
    EXPECT_EQ(result.pc, kBoundary);
    EXPECT_EQ(result.text, "host dispatch budget exhausted");
    EXPECT_EQ(result.cycles, 2u);
    EXPECT_TRUE(registry->dispatched.empty());
    EXPECT_EQ(executor.stats().budgetExits, 1u);
}

// Any result other than a return ends the run and is passed on with its kind and text. The two
// guest instructions are added to the boundary's 40 cycles, giving 42.
TEST_F(ExecutorBoundary, AFailedBoundaryEndsTheRunWithItsOwnResult) {
    registry->onBoundary = [](psx::Core&, std::uint32_t pc) -> ExecutionResult {
        return {ExitKind::Fault, pc, 40, "native refused"};
    };
    ExecutionResult result;
    const std::string log = captureLog("", [&] { result = run(10'000, 5); });
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.text, "native refused");
    EXPECT_EQ(result.cycles, 42u) << "its cycles grow by the run's";
    EXPECT_EQ(executor.stats().faults, 0u) << "a boundary's fault is not the run's";
    EXPECT_NE(log.find("host dispatch to 0x80010040 FAILED (native refused); the block that produced this target "
                       "began at 0x80010000"),
              std::string::npos)
        << log;
}

TEST_F(ExecutorBoundary, TheClassificationCacheIsTrustedOnlyForItsGenerationAndPc) {
    psx::ClassificationEntry& slot = registry->cache[psx::classificationSlot(kBoundary)];
    slot = {core.classificationGeneration, kBoundary, 0};  // cached as plain guest code
    registry->boundaries.clear();
    // Ordinary code is placed at the boundary address so that the call can return and reach the
    // break when it is treated as guest code.
    load("jr $ra\n nop", kBoundary);
    EXPECT_EQ(run(10'000, 5).kind, ExitKind::HostService);
    EXPECT_TRUE(registry->dispatched.empty());
    const int missesBefore = registry->classifications;

    // The generation and pc in the entry still match, so this bit alone sends the executor back to
    // the registry. The address is then dispatched natively, although it ran as guest code a
    // moment ago.
    slot.classification = 0x101;  // bit 8: ask the registry
    registry->boundaries = {kBoundary};
    run(10'000, 5);
    EXPECT_GT(registry->classifications, missesBefore);
    EXPECT_EQ(registry->dispatched, std::vector<std::uint32_t>{kBoundary});
}

}  // namespace
