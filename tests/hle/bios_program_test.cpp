// One guest program that uses every BIOS family the kernel serves — heap, memory and string
// routines, formatted print, events and jump buffers — through the machine's own guest dispatch.

#include <gtest/gtest.h>

#include "bios_machine.hpp"

namespace bios_test {
namespace {

// Runs one assembled guest program from kCode until it jumps back to kReturnAddress, then checks
// what it left behind. The program keeps the answers it needs in s0 to s4, which survive later
// calls by the MIPS convention, so the host can read them from regs 16 to 20 after the run. Data
// flows from the text constant into a heap block, through the length count and into the printed
// line. The event calls depend on their order: open, enable, deliver, test, close.
constexpr std::uint32_t kReturnAddress = 0x8003F000;  // inside the image, never executed
constexpr std::uint32_t kHeapBase = 0x80038000;
constexpr std::uint32_t kJumpBuffer = 0x80034000;

// Under noreorder the instruction after each JAL is its delay slot, so t1 receives the function
// number before the vector is entered; that load must stay a single instruction. The copy takes 7
// bytes, six letters and the terminator, which is why strlen then answers 6.
constexpr std::string_view kProgram = R"(
    .set noreorder
    .text
start:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    lui   $a0, 0x8003             # InitHeap(0x80038000, 0x4000)
    ori   $a0, $a0, 0x8000
    li    $a1, 0x4000
    jal   0x800000a0
    li    $t1, 0x39
    li    $a0, 16                 # p = malloc(16)
    jal   0x800000a0
    li    $t1, 0x33
    move  $s0, $v0
    move  $a0, $s0                # memcpy(p, text, 7)
    la    $a1, text
    li    $a2, 7
    jal   0x800000a0
    li    $t1, 0x2a
    move  $a0, $s0                # n = strlen(p)
    jal   0x800000a0
    li    $t1, 0x1b
    move  $s1, $v0
    la    $a0, format             # printf("%s has %d letters", p, n)
    move  $a1, $s0
    move  $a2, $s1
    jal   0x800000a0
    li    $t1, 0x3f
    lui   $a0, 0xf000             # e = OpenEvent(0xF0000010, 4, mark mode, 0)
    ori   $a0, $a0, 0x0010
    li    $a1, 4
    li    $a2, 0x2000
    move  $a3, $zero
    jal   0x800000b0
    li    $t1, 0x08
    move  $s2, $v0
    move  $a0, $s2                # EnableEvent(e)
    jal   0x800000b0
    li    $t1, 0x0c
    lui   $a0, 0xf000             # DeliverEvent(0xF0000010, 4)
    ori   $a0, $a0, 0x0010
    li    $a1, 4
    jal   0x800000b0
    li    $t1, 0x07
    move  $a0, $s2                # ready = TestEvent(e)
    jal   0x800000b0
    li    $t1, 0x0b
    move  $s3, $v0
    move  $a0, $s2                # CloseEvent(e)
    jal   0x800000b0
    li    $t1, 0x09
    lui   $a0, 0x8003             # setjmp(0x80034000)
    ori   $a0, $a0, 0x4000
    jal   0x800000a0
    li    $t1, 0x13
    move  $s4, $v0
    move  $a0, $s0                # free(p)
    jal   0x800000a0
    li    $t1, 0x34
    lw    $ra, 28($sp)
    nop                           # the load delay: JR would still see the old ra
    jr    $ra
    addiu $sp, $sp, 32
    .align 2
text:
    .asciz "orvik!"
    .align 2
format:
    .asciz "%s has %d letters"
)";

TEST(BiosProgram, EveryFamilyServesAnAssembledProgram) {
    BiosMachine m;
    m.load(kProgram);
    // The program stores ra in its own stack frame, so sp must point into RAM before the first
    // instruction.
    m.core.regs[psx::kRegSp] = 0x801FFF00;
    m.core.regs[psx::kRegRa] = kReturnAddress;

    psx::ExecutionResult result;
    const std::string log = captureLog("guest", [&] {
        result = m.core.executor().runUntil(kCode, kReturnAddress, {10'000'000, 1'000});
    });

    EXPECT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    EXPECT_EQ(result.pc, kReturnAddress);
    EXPECT_NE(log.find("[guest] orvik! has 6 letters\n"), std::string::npos) << log;

    const std::uint32_t block = m.core.regs[16];
    EXPECT_GE(block, kHeapBase);
    EXPECT_LT(block, kHeapBase + 0x4000);
    // The program has already freed this block, so the check also expects that freeing leaves the
    // block's bytes in place.
    EXPECT_EQ(m.readString(block), "orvik!");
    EXPECT_EQ(m.core.regs[17], 6u);  // strlen
    EXPECT_EQ(m.core.regs[19], 1u);  // the delivered event was ready
    EXPECT_EQ(m.core.regs[20], 0u);  // setjmp answers 0 when it saves
    // The buffer starts with the return point of the setjmp call.
    EXPECT_EQ(m.core.read32(kJumpBuffer) & 0xFFF00000u, 0x80000000u);
    EXPECT_EQ(m.core.regs[psx::kRegSp], 0x801FFF00u);
}

}  // namespace
}  // namespace bios_test
