// A whole guest program through the executor: several thousand instruction words and a few
// hundred thousand executed instructions of arithmetic, multiply and divide, loads and stores,
// calls and returns, scratchpad and I/O accesses and the critical-section syscalls, checked
// against the same computation done here.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "executor_machine.hpp"

namespace {

using executor_test::kCode;
using psx::ExecutionResult;
using psx::ExitKind;

// These two must agree with the address loaded into s7 and with N in the guest source, which
// repeats them as literals.
constexpr std::uint32_t kArray = 0x80100000;
constexpr std::uint32_t kCount = 256;

// The nops after branches and loads fill delay slots. Two slots do real work: the addiu after "b
// inner" steps the index down, and the addu after "jr $ra" adds the remainder to s3 before the
// return takes effect. s0, s3 and s6 carry the checksum, the remainder sum and the divisor 7
// across the calls to mix, which overwrites t1 and t2.
constexpr std::string_view kProgram = R"(
    .equ N, 256
    la    $s7, 0x80100000
# fill the array from a linear congruential generator
    li    $t0, 0
    li    $t1, 12345
    li    $t2, 1103515245
    li    $t8, 12345
fill:
    multu $t1, $t2
    mflo  $t1
    addu  $t1, $t1, $t8
    sll   $t3, $t0, 2
    addu  $t3, $s7, $t3
    sw    $t1, 0($t3)
    addiu $t0, $t0, 1
    slti  $t4, $t0, N
    bnez  $t4, fill
    nop
# insertion sort, unsigned
    li    $t0, 1
outer:
    sll   $t3, $t0, 2
    addu  $t3, $s7, $t3
    lw    $t5, 0($t3)
    move  $t6, $t0
inner:
    beqz  $t6, place
    nop
    lw    $t7, -4($t3)
    nop
    sltu  $t4, $t5, $t7
    beqz  $t4, place
    nop
    sw    $t7, 0($t3)
    addiu $t3, $t3, -4
    b     inner
    addiu $t6, $t6, -1
place:
    sw    $t5, 0($t3)
    addiu $t0, $t0, 1
    slti  $t4, $t0, N
    bnez  $t4, outer
    nop
# a checksum through a call per element
    li    $t0, 0
    li    $s0, 0
    li    $s3, 0
    li    $s6, 7
checksum:
    sll   $t3, $t0, 2
    addu  $t3, $s7, $t3
    lw    $a0, 0($t3)
    jal   mix
    nop
    addiu $t0, $t0, 1
    slti  $t4, $t0, N
    bnez  $t4, checksum
    nop
# through the scratchpad, one GP1 write, then a long straight run
    lui   $t1, 0x1F80
    sw    $s0, 0($t1)
    lw    $s1, 0($t1)
    sw    $zero, 0x1814($t1)
    .rept 1500
    addiu $s4, $s4, 3
    xor   $s5, $s5, $s4
    .endr
    li    $a0, 1
    syscall
    move  $s2, $v0
    li    $a0, 2
exit_syscall:
    syscall
    break 1, 0
done:
    nop
# s0 = rotl(s0, 5) ^ a0; s3 += a0 % 7
mix:
    sll   $t1, $s0, 5
    srl   $t2, $s0, 27
    or    $t1, $t1, $t2
    xor   $s0, $t1, $a0
    divu  $zero, $a0, $s6
    mfhi  $t2
    jr    $ra
    addu  $s3, $s3, $t2
)";

struct Expected {
    std::vector<std::uint32_t> sorted;
    std::uint32_t checksum = 0, remainders = 0, counter = 0, folded = 0;
};

// Follows the guest program phase by phase, so a change to a constant, a loop count or the order
// of steps there has to be made here too.
Expected compute() {
    Expected e;
    std::uint32_t x = 12345;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // Wraps modulo 2^32, as the guest does by taking only LO of the product and adding with
        // addu. The first element is 12345 * 1103515245 + 12345, which wraps to 3554416254.
        x = x * 1103515245u + 12345u;
        e.sorted.push_back(x);
    }
    // Unsigned ascending order, matching the guest's sltu comparison. The checksum rotates between
    // elements, so it depends on this order.
    std::ranges::sort(e.sorted);
    for (std::uint32_t v : e.sorted) {
        e.checksum = std::rotl(e.checksum, 5) ^ v;
        e.remainders += v % 7;
    }
    // Matches the .rept count. After k = 1 counter and folded are both 3; after k = 2 counter is 6
    // and folded is 3 ^ 6 = 5. The counter ends at 4500.
    for (std::uint32_t k = 1; k <= 1500; ++k) {
        e.counter += 3;
        e.folded ^= e.counter;
    }
    return e;
}

struct ExecutorProgram : testing::Test, executor_test::ExecutorMachine {
    std::uint32_t exitSyscall = 0;

    ExecutorProgram() {
        load(kProgram);
        // Makes the first syscall, which enters the critical section, return 1 in v0; the program
        // keeps that in s2.
        bios.enabled = true;
        // The words of the syscall that exits the critical section, found after the straight run.
        for (std::uint32_t pc = kCode; pc < kCode + 0x10000; pc += 4)
            if (core.read32(pc) == 0x0000000C && core.read32(pc + 4) == 0x0001000D) {
                exitSyscall = pc;
                break;
            }
    }

    void expectFinalState(const ExecutionResult& result, const Expected& e) {
        constexpr std::uint32_t s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21;
        EXPECT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(result.text, "break");
        // The break sits at exitSyscall + 4, so the reported pc is the instruction after it.
        EXPECT_EQ(result.pc, exitSyscall + 8);
        EXPECT_EQ(core.regs[s0], e.checksum);
        EXPECT_EQ(core.regs[s1], e.checksum) << "read back from the scratchpad";
        EXPECT_EQ(core.regs[s2], 1u) << "interrupts were enabled when the section was entered";
        EXPECT_EQ(core.regs[s3], e.remainders);
        EXPECT_EQ(core.regs[s4], e.counter);
        EXPECT_EQ(core.regs[s5], e.folded);
        // The checksum loop walks the sorted array upwards, so its last divide is of the largest
        // element.
        EXPECT_EQ(core.regs[psx::kRegHi], e.sorted.back() % 7) << "the last divide's remainder stayed in HI";
        for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(core.read32(kArray + 4 * i), e.sorted[i]) << i;
        EXPECT_EQ(core.read32(psx::kScratchpadBase), e.checksum);
        EXPECT_TRUE(bios.enabled);
        // Register 14 is EPC. It still names the exit syscall, so the break that followed left it
        // alone.
        EXPECT_EQ(core.cop0[14], exitSyscall);
        // Also shows, in the resumed run, that no slice boundary repeats the device write.
        EXPECT_EQ(gpu().gp1.size(), 1u);
        EXPECT_EQ(core.dispatchRing.count, 0u) << "every call returned";
        EXPECT_EQ(hw->timing.now(), executor.stats().executedInstructions);
    }
};

TEST_F(ExecutorProgram, RunsToItsBreakWithTheExpectedState) {
    // The .rept block alone is 1500 * 2 = 3000 words, and the exit syscall lies beyond it.
    ASSERT_GT(exitSyscall - kCode, 3000u * 4) << "the program is several thousand words long";
    const ExecutionResult result = run(10'000'000);
    expectFinalState(result, compute());
    EXPECT_EQ(result.cycles, hw->timing.now());
    EXPECT_GT(result.cycles, 100'000u);
    EXPECT_EQ(executor.stats().calls, 1u);
    EXPECT_GT(executor.stats().memoryCallbacks, executor.stats().deviceClockCommits)
        << "only the I/O access commits device time";
}

TEST_F(ExecutorProgram, ResumedAcrossManySmallBudgetsEndsInTheSameState) {
    ExecutionResult result = run(777);
    int runs = 1;
    while (result.kind == ExitKind::BudgetExhausted) {
        // Every slice must make progress; otherwise the loop would restart at the same pc forever.
        ASSERT_GT(result.cycles, 0u);
        // Continues at the pc where the last slice stopped, with registers and memory left in the
        // core. The limit of 10 dispatches can end a slice before its 777 cycles are used.
        result = executor.runFrom(result.pc, {777, 10});
        ++runs;
    }
    // The uninterrupted run takes over 100,000 cycles, and 100,000 / 777 is about 128 slices.
    EXPECT_GT(runs, 100);
    expectFinalState(result, compute());
    EXPECT_EQ(executor.stats().budgetExitsOutsideCodeImage, 0u);
}

}  // namespace
