// Booted executables run: an assembled program packed into a PS-X EXE starts at its entry with the
// registers the boot gave it, and a new image loaded over compiled code runs its own code.

#include <gtest/gtest.h>

#include <format>
#include <string>
#include <vector>

#include "exe_machine.hpp"
#include "provision/psx_exe.hpp"

namespace provision_test {
namespace {

// Stores the value at 0x80060000 and returns.
std::string storeProgram(std::uint32_t value) {
    return std::format(R"(
    .set noreorder
    lui   $t1, 0x8006
    li    $t0, 0x{:X}
    jr    $ra
    sw    $t0, 0($t1)
)",
                       value);
}

TEST(PsxExeRun, AnImageLoadedOverCompiledCodeRunsItsOwnCode) {
    ExeMachine m;
    const auto bootAndRun = [&](std::uint32_t textAddress, std::uint32_t value) {
        const std::vector<std::uint8_t> exe =
            assembledExe(storeProgram(value), {.entry = 0x80050000, .textAddress = textAddress});
        const psx::host::LoadedExe booted = psx::host::boot_psx_exe(m.core, exe, "STORE.EXE");
        ASSERT_TRUE(booted.image) << booted.refusal;
        const psx::ExecutionResult result = m.runUntil(kSentinel);
        ASSERT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
        EXPECT_EQ(m.core.read32(0x80060000), value) << std::hex << textAddress;
    };
    // Every image is entered at 0x80050000, whichever window its text was loaded through.
    bootAndRun(0x80050000, 1);
    bootAndRun(0x80050000, 1);
    bootAndRun(0x80050000, 2);
    bootAndRun(0xA0050000, 3);
    bootAndRun(0x00050000, 4);
    EXPECT_EQ(m.core.executor().invalidations(psx::InvalidationSource::ModuleLoad), 5u);
}

// Sums the five words of its table into a word at gp, through a subroutine that keeps the return
// address on the stack, and records the stack pointer it started with; then returns to ra.
constexpr std::string_view kSumProgram = R"(
    .set noreorder
start:
    sw    $sp, 4($gp)
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   sum
    nop
    sw    $v0, 0($gp)
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
sum:
    la    $t0, table
    li    $t1, 5
    move  $v0, $zero
loop:
    lw    $t2, 0($t0)
    addiu $t1, $t1, -1
    addu  $v0, $v0, $t2
    bnez  $t1, loop
    addiu $t0, $t0, 4
    jr    $ra
    nop
    .align 2
table:
    .word 3, 50, 700, 9000, 11000
)";

TEST(PsxExeRun, AnAssembledProgramBootsAndRunsToItsResult) {
    struct Case {
        std::uint32_t stackBase, stackOffset, sp;
    };
    for (const Case& c : {Case{0, 0, kDefaultStack}, Case{0x80180000, 0x1000, 0x80181000}}) {
        ExeMachine m;
        const std::vector<std::uint8_t> exe = assembledExe(kSumProgram, {.gp = 0x80070000,
                                                                         .textAddress = 0x80020000,
                                                                         .stackBase = c.stackBase,
                                                                         .stackOffset = c.stackOffset});
        const psx::host::LoadedExe booted = psx::host::boot_psx_exe(m.core, exe, "SUM.EXE");
        ASSERT_TRUE(booted.image) << booted.refusal;
        const psx::ExecutionResult result = m.runUntil(kSentinel);
        ASSERT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
        EXPECT_EQ(m.core.read32(0x80070000), 20753u);  // 3 + 50 + 700 + 9000 + 11000
        EXPECT_EQ(m.core.read32(0x80070004), c.sp);
        EXPECT_EQ(m.core.regs[psx::kRegSp], c.sp);  // the stack is balanced again
        EXPECT_EQ(m.core.read32(c.sp - 4), kSentinel);   // the return address the subroutine call saved
    }
}

}  // namespace
}  // namespace provision_test
