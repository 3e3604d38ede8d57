#pragma once
// Guest routines that the kernel runs in the interrupt and custom-exit tests, the trace they
// leave at kTrace (a count, then two words per entry), and a fixture with them loaded.

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "tests/hle/bios_machine.hpp"

namespace bios_test::routines {

inline constexpr std::uint32_t kBase = 0x80010000;
inline constexpr std::uint32_t kAnswerZero = kBase;          // v0 = 0
inline constexpr std::uint32_t kAnswerFive = kBase + 0x40;   // v0 = 5
inline constexpr std::uint32_t kRecordA0 = kBase + 0x80;     // traces a0 and sp
inline constexpr std::uint32_t kExitToKernel = kBase + 0x100;  // traces v0 and sp, keeps s0 and ra, B0:0x17 from a callee
inline constexpr std::uint32_t kExitReturns = kBase + 0x200;   // returns normally
inline constexpr std::uint32_t kReturnFromChain = kBase + 0x280;  // B0:0x17 outside a custom exit
// Counts loops in s1 until the trace holds an entry, then returns.
inline constexpr std::uint32_t kWaitForTrace = kBase + 0x400;
inline constexpr std::uint32_t kTrace = 0x80030000;

inline constexpr const char* kRoutines = R"(
    .set noreorder
answerZero:
    jr    $ra
    move  $v0, $zero
    .org 0x40
answerFive:
    jr    $ra
    li    $v0, 5
    .org 0x80
recordA0:
    next_trace_slot
    sw    $a0, 0($t2)
    sw    $sp, 4($t2)
    jr    $ra
    li    $v0, 0x99
    .org 0x100
exitToKernel:
    next_trace_slot
    sw    $v0, 0($t2)
    sw    $sp, 4($t2)
    sw    $s0, 0x300($t0)
    sw    $ra, 0x304($t0)
    jal   deeper
    nop
spin:
    b     spin
    nop
deeper:
    li    $t1, 0x17
    li    $t0, 0xB0
    jalr  $t0
    nop
    b     spin
    nop
    .org 0x200
exitReturns:
    jr    $ra
    nop
    .org 0x280
returnFromChain:
    li    $t1, 0x17
    li    $t0, 0xB0
    jalr  $t0
    nop
    jr    $ra
    nop
    .org 0x400
waitForTrace:
    move  $s3, $ra
    li    $s1, 0
wait:
    addiu $s1, $s1, 1
    lui   $t0, 0x8003
    lw    $t1, 0($t0)
    nop
    beq   $t1, $zero, wait
    nop
    jr    $s3
    nop
)";

inline std::uint32_t traceCount(psx::Core& core) { return core.read32(kTrace); }
inline std::uint32_t traceWord(psx::Core& core, std::uint32_t entry, std::uint32_t word = 0) {
    return core.read32(kTrace + 8 * (entry + 1) + 4 * word);
}

// The routines loaded and every interrupt line unmasked.
struct RoutinesFixture : testing::Test, bios_test::BiosMachine {
    void SetUp() override {
        load(kRoutines);
        hw->interrupts.mask = 0x7FF;
    }

    // Runs kWaitForTrace, as called from 0x80012000, until an interrupt taken at one of its block
    // entries leaves a trace entry, and checks that the loop got its stack and s registers back.
    void runWaitingCode() {
        core.regs[psx::kRegSp] = 0x801FFF00;
        core.regs[16] = 0x777;
        core.regs[psx::kRegRa] = 0x80012000;
        const psx::ExecutionResult result = core.executor().runUntil(kWaitForTrace, 0x80012000, {1'000'000, 100});
        ASSERT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
        EXPECT_GE(core.regs[17], 1u);
        EXPECT_EQ(core.regs[16], 0x777u);
        EXPECT_EQ(core.regs[psx::kRegSp], 0x801FFF00u);
    }
};

}  // namespace bios_test::routines
