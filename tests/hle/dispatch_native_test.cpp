// Natives in a running guest program: replacing a guest routine, wrapping it, calling other
// guest routines and natives, ending the slice, and the bookkeeping stacks around all of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "override_test_machine.hpp"

namespace {

using namespace override_test;
using psx::ExecutionResult;
using psx::ExitKind;
using psx::kRegA0;
using psx::kRegPc;
using psx::kRegRa;
using psx::kRegV0;

// Installs natives over routines of a small guest program and runs its main, which calls the
// address held in s0 and stores the returned v0 at kResult. A call to an overridden address leaves
// the executor for the native, which may call guest code again through callOriginalGuest or
// callGuest, and the run then carries on in main. Results are read from kResult, so a test passes
// only if main really resumed. The tests also check that the stop request, the suppression and the
// call stack are left as they were found.
constexpr std::uint32_t kRoutine = kCode + 0x100;  // v0 = 1
constexpr std::uint32_t kDouble = kCode + 0x200;   // v0 = 2 * a0
constexpr std::uint32_t kAddHundred = kCode + 0x300;
constexpr std::uint32_t kCount = kCode + 0x400;    // v0 = a0, by recursion
constexpr std::uint32_t kSpin = kCode + 0x500;     // never returns

// The routines main calls, after main in the same program.
constexpr std::string_view kRoutines = R"(
    .org 0x100
routine:
    jr    $ra
    li    $v0, 1

    .org 0x200
double:
    jr    $ra
    sll   $v0, $a0, 1

    .org 0x300
add_hundred:
    jr    $ra
    addiu $v0, $a0, 100

    .org 0x400
count:
    beqz  $a0, done
    li    $v0, 0
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    jal   count
    addiu $a0, $a0, -1
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    addiu $v0, $v0, 1
done:
    jr    $ra
    nop

    .org 0x500
spin:
    b     spin
    nop
)";

struct ProgramMachine : OverrideMachine {
    ProgramMachine() {
        // The .org offsets count from the start of the assembled text, where main sits. They must
        // agree with kRoutine and the constants after it, and main must fit in the first 0x100
        // bytes.
        load(std::string(kMainProgram).append(kRoutines));
        core.regs[psx::kRegSp] = 0x801FFF00;
    }
    ExecutionResult callMain(std::uint32_t callee) {
        core.regs[psx::kRegS0] = callee;
        return call(kCode);
    }
    std::uint32_t stored() { return core.read32(kResult); }
};

TEST(DispatchNative, ANativeReplacesTheGuestRoutineAndTheRunContinuesAtRa) {
    ProgramMachine m;
    ASSERT_EQ(m.callMain(kRoutine).kind, ExitKind::GuestReturn);
    EXPECT_EQ(m.stored(), 1u) << "the guest's own routine";

    m.install(kRoutine, "routine", [](psx::Core& core) { core.regs[kRegV0] = 42; });
    // Read after the plain guest run, so the difference below counts just the one call that main
    // makes to the native.
    const std::uint64_t dispatches = m.core.executor().stats().hostDispatches;
    const ExecutionResult result = m.callMain(kRoutine);

    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, kReturn);
    EXPECT_EQ(m.stored(), 42u) << "the native serves the address from its install on";
    EXPECT_EQ(m.core.executor().stats().hostDispatches, dispatches + 1);
    EXPECT_EQ(m.core.dispatchPc, 0u);
    EXPECT_EQ(m.core.callStack.depth, 0);
}

TEST(DispatchNative, ANativeWrapsItsGuestRoutineAndCallsAnotherGuestRoutine) {
    ProgramMachine m;
    std::uint32_t seenDispatchPc = 0, seenPc = 0;
    m.install(kDouble, "double", [&](psx::Core& core) {
        seenDispatchPc = core.dispatchPc;
        // Argument registers need not survive a call, so a0 is kept here and put back for the
        // second call.
        const std::uint32_t a0 = core.regs[kRegA0];
        // False means that the guest routine did not come back, so v0 holds no answer and the
        // native must leave at once.
        if (!psx::hle::callOriginalGuest(core, kDouble)) return;
        const std::uint32_t doubled = core.regs[kRegV0];
        core.regs[kRegA0] = a0;
        core.regs[kRegRa] = kReturn;  // any return point of the guest's own
        if (!psx::hle::callGuest(core, kAddHundred, "double")) return;
        core.regs[kRegV0] += doubled;
        seenPc = core.regs[kRegPc];
    });

    const ExecutionResult result = m.callMain(kDouble);

    EXPECT_EQ(result.kind, ExitKind::GuestReturn) << result.text;
    // main passes 5: the guest's own routine doubles it to 10, and add_hundred makes 105 of the
    // same 5.
    EXPECT_EQ(m.stored(), 10u + 105u);
    EXPECT_EQ(seenDispatchPc, kDouble);
    EXPECT_EQ(seenPc, kDouble) << "guest calls made by a native leave its pc alone";
    EXPECT_FALSE(m.registry.anySuppressed());
}

TEST(DispatchNative, AFrameBoundaryPostedWithPcZeroEndsTheSliceAtTheCallersReturnPoint) {
    ProgramMachine m;
    m.install(kRoutine, "vsync", [](psx::Core& core) {
        core.regs[kRegV0] = 263;
        // No pc is given with the stop, so the slice ends at the return address of the call, and
        // v0 already holds the native's answer.
        psx::postStop(core, ExitKind::FrameBoundary);
    });

    const ExecutionResult result = m.callMain(kRoutine);

    EXPECT_EQ(result.kind, ExitKind::FrameBoundary);
    EXPECT_EQ(result.pc, kAfterMainsCall);
    EXPECT_EQ(m.core.regs[kRegPc], kAfterMainsCall);
    // The stop must be used up by the slice it ended, or it would still be pending for the next
    // one.
    EXPECT_FALSE(m.core.runStop().posted());
    // main has not yet run the store after its call. The 263 waits in v0 until the slice is
    // resumed.
    EXPECT_EQ(m.stored(), 0u);

    // The next slice resumes at the caller.
    const ExecutionResult resumed = m.core.executor().runUntil(result.pc, kReturn, kBudget);
    EXPECT_EQ(resumed.kind, ExitKind::GuestReturn);
    EXPECT_EQ(m.stored(), 263u);
}

TEST(DispatchNative, AGuestCallThatDoesNotReturnEndsTheEnclosingSlice) {
    ProgramMachine m;
    bool continued = false;
    m.install(kRoutine, "waits", [&](psx::Core& core) {
        // kSpin loops forever, so the nested run can end only by using up its budget. That outcome
        // has to travel out through the native and become the result of the outer run, with no
        // stop left behind.
        continued = psx::hle::callOriginalGuest(core, kSpin);
    });
    m.core.regs[psx::kRegS0] = kRoutine;
    const ExecutionResult result = m.call(kCode, {1'000'000, 1});
    EXPECT_EQ(result.kind, ExitKind::BudgetExhausted);
    EXPECT_FALSE(continued);
    EXPECT_FALSE(m.core.runStop().posted());
}

TEST(DispatchNative, ANativeCalledFromANativeLeavesTheOuterPcAlone) {
    ProgramMachine m;
    std::uint32_t innerDispatchPc = 0, outerPcAfter = 0, outerDispatchPcAfter = 0;
    ExecutionResult inner;
    m.install(kRoutine, "outer", [&](psx::Core& core) {
        // An address unlike main's return point, so that inner.pc shows the inner native returned
        // to the ra it was given.
        core.regs[kRegRa] = 0x80012340;
        inner = psx::hle::invokeNativeAt(core, kCode + 0x180, [&](psx::Core& c) {
            innerDispatchPc = c.dispatchPc;
            c.regs[kRegV0] = 7;
        });
        outerPcAfter = core.regs[kRegPc];
        outerDispatchPcAfter = core.dispatchPc;
        core.regs[kRegRa] = kAfterMainsCall;
    });

    EXPECT_EQ(m.callMain(kRoutine).kind, ExitKind::GuestReturn);
    EXPECT_EQ(innerDispatchPc, kCode + 0x180);
    EXPECT_EQ(inner.kind, ExitKind::GuestReturn);
    EXPECT_EQ(inner.pc, 0x80012340u);
    // The inner native ran at kCode + 0x180, yet pc and dispatchPc must name the outer native
    // again once it is done.
    EXPECT_EQ(outerPcAfter, kRoutine);
    EXPECT_EQ(outerDispatchPcAfter, kRoutine);
    EXPECT_EQ(m.stored(), 7u);
}

TEST(DispatchNative, TheGuestsOwnRoutineRecursesIntoItselfWhileItsOverrideIsSetAside) {
    ProgramMachine m;
    int nativeCalls = 0;
    m.install(kCount, "count", [&](psx::Core& core) {
        ++nativeCalls;
        EXPECT_TRUE(psx::hle::callOriginalGuest(core, kCount));
    });
    m.core.regs[psx::kRegS0] = kCount;

    EXPECT_EQ(m.call(kCode).kind, ExitKind::GuestReturn);
    // count is entered with a0 from 5 down to 0. The last entry answers 0 and each of the five
    // returns above it adds 1.
    EXPECT_EQ(m.stored(), 5u);
    EXPECT_EQ(nativeCalls, 1) << "the recursive calls reached the guest's own code";
    EXPECT_FALSE(m.registry.anySuppressed());

    // The second run shows that setting the override aside lasted only for the one call.
    EXPECT_EQ(m.call(kCode).kind, ExitKind::GuestReturn);
    EXPECT_EQ(nativeCalls, 2) << "the override serves the address again";
}

TEST(DispatchNative, ACallChainDeeperThanTheCallStackPopsBackToItsDepth) {
    ProgramMachine m;
    constexpr int kLevels = 300;
    int level = 0;
    std::int32_t deepest = 0;
    m.install(kRoutine, "recurse", [&](psx::Core& core) {
        deepest = std::max(deepest, core.callStack.depth);
        // The native runs 300 times. With the entry pushed below, the first run sees depth 2 and
        // the last sees 301.
        if (++level < kLevels) psx::hle::callGuest(core, kRoutine, "recurse");
    });
    m.core.callStack.push(0x80011110);
    m.core.regs[kRegRa] = kReturn;
    const std::uint64_t ringCount = m.core.dispatchRing.count;

    const ExecutionResult result = psx::hle::dispatchGuest(m.core, kRoutine, kBudget, "test");

    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(deepest, 1 + kLevels);
    EXPECT_EQ(m.core.callStack.depth, 1);
    // The depth counts on past the stored entries, but the pushes must not wrap round and
    // overwrite the oldest one. Popping only lowers the depth, so index 255 still shows the
    // routine that was written there.
    EXPECT_EQ(m.core.callStack.entries[0], 0x80011110u);
    EXPECT_EQ(m.core.callStack.entries[255], kRoutine);
    EXPECT_EQ(m.core.dispatchRing.count, ringCount);
}

TEST(DispatchNative, AJumpToAddressZeroReturnsAtOnce) {
    ProgramMachine m;
    // main stores v0 after its call, so finding 0x77 at kResult shows that nothing changed it on
    // the way.
    m.core.regs[kRegV0] = 0x77;
    EXPECT_EQ(m.callMain(0x80000000).kind, ExitKind::GuestReturn);
    EXPECT_EQ(m.stored(), 0x77u) << "nothing ran";

    m.core.regs[kRegRa] = kReturn;
    ExecutionResult result;
    // Here the dispatcher is entered directly with a caller label. The log must name that caller,
    // although the call itself still ends as an ordinary return to ra.
    const std::string log = override_test::captureLog([&] { result = psx::hle::dispatchGuest(m.core, 0, kBudget, "zero-caller"); });
    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, kReturn);
    EXPECT_EQ(m.core.regs[kRegPc], kReturn);
    EXPECT_NE(log.find("dispatchGuest was handed 0x00000000, which is in no loaded code image, via the entry classify "
                       "path (not a host-dispatch boundary); caller: zero-caller"),
              std::string::npos)
        << log;
}

}  // namespace
