// COP0 and COP2 moves, status and cause writes, RFE, and GTE commands.

#include <string>

#include "recompiler/coprocessors.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// The tests work in two ways: some assemble a short program and run it, so that the moves go
// through the recompiler, and others call the read, write and return helpers on the state directly
// to try single values. Both kinds set up register contents first and then look at the register
// file, the exit flags and what the host callbacks recorded.
class Coprocessors : public RecompilerTest {
protected:
    GuestRegisters& regs() { return state->registers; }
};

TEST_F(Coprocessors, GteControlRegistersKeepOrSignExtendTheirHalves) {
    loadAsm(R"(
        ctc2 $t1, $26
        cfc2 $t0, $26
        ctc2 $t2, $31
        cfc2 $t3, $31
        ctc2 $t4, $31
        cfc2 $t5, $31
        syscall)");
    // The old upper half differs from that of the value written, 0x1234, so a write that replaced
    // the whole register would show.
    regs().cp2c[26] = 0xABCD0000;
    reg(kT1) = 0x12345678;
    // Bit 12 lies outside the error bits that feed bit 31 and bit 13 is one of them, so only the
    // second write comes back with the summary bit.
    reg(kT2) = 0x00001000;
    reg(kT4) = 0x00002000;
    run();
    EXPECT_EQ(regs().cp2c[26], 0xABCD5678u) << "the upper half keeps its contents";
    EXPECT_EQ(reg(kT0), 0x00005678u);
    EXPECT_EQ(reg(kT3), 0x00001000u);
    EXPECT_EQ(reg(kT5), 0x80002000u) << "error bits raise the summary bit";
}

TEST_F(Coprocessors, GteDataRegisterWrites) {
    struct Case {
        std::uint32_t value, leading;
    };
    // Register 31 counts the leading bits equal to the sign bit: 0x80000000 gives 1 and both 0 and
    // 0xFFFFFFFF give 32. The zero case must stay last, because the read-only check below expects
    // its 32.
    for (Case c : {Case{0xFFFFFFFF, 32}, Case{0x00000001, 31}, Case{0x80000000, 1}, Case{0, 32}}) {
        cop2DataWrite(regs(), 30, c.value);
        EXPECT_EQ(regs().cp2d[31], c.leading) << std::hex << c.value;
    }
    cop2DataWrite(regs(), 31, 7);
    EXPECT_EQ(regs().cp2d[31], 32u) << "read-only";
    regs().cp2d[13] = 0x13;
    regs().cp2d[14] = 0x14;
    // A write to 15 pushes the queue: 13 moves to 12, 14 to 13, and the new value lands in 14,
    // which is also what a read of 15 returns.
    cop2DataWrite(regs(), 15, 0x15);
    EXPECT_EQ(regs().cp2d[12], 0x13u);
    EXPECT_EQ(regs().cp2d[13], 0x14u);
    EXPECT_EQ(regs().cp2d[14], 0x15u);
    EXPECT_EQ(cop2DataRead(regs(), 15), 0x15u);
    // 0x7FFF holds three five-bit fields of 31, and each is stored times 0x80: 31 * 0x80 = 0xF80.
    cop2DataWrite(regs(), 28, 0x7FFF);
    EXPECT_EQ(regs().cp2d[9], 0xF80u);
    EXPECT_EQ(regs().cp2d[10], 0xF80u);
    EXPECT_EQ(regs().cp2d[11], 0xF80u);
    regs().cp2d[9] = 0x80;      // 1
    regs().cp2d[10] = 0xFFFF;   // negative: 0
    regs().cp2d[11] = 0x7FFF;   // limited to 31
    EXPECT_EQ(cop2DataRead(regs(), 29), 1u | 31u << 10);
    // The stored upper halves are the opposite of what the reads return, so the extension has to
    // happen on reading: signed for register 1, unsigned for register 7.
    regs().cp2d[1] = 0x8000;
    regs().cp2d[7] = 0xFFFF8000;
    EXPECT_EQ(cop2DataRead(regs(), 1), 0xFFFF8000u);
    EXPECT_EQ(cop2DataRead(regs(), 7), 0x8000u);
}

TEST_F(Coprocessors, MovesNotifyTheHostAndCommandsReachIt) {
    // One bit for each control register: the write to 7 is told to the host, the one to 8 is not.
    ops.cop2NotifiedControls = 1u << 7;
    recreate();
    loadAsm(R"(
        mtc2 $t1, $9
        ctc2 $t1, $8
        ctc2 $t1, $7
        mfc2 $t0, $9
        cop2 0x180001
        lwc2 $10, 0($a0)
        swc2 $10, 4($a0)
        syscall)");
    // With bit 15 set, the sign extension of data register 9 shows in both the value read and the
    // one notified.
    reg(kT1) = 0x8001;
    reg(kA0) = kData;
    setWord(kData, 0x1234);
    run();
    EXPECT_EQ(reg(kT0), 0xFFFF8001u);
    ASSERT_EQ(cop2Commands.size(), 1u);
    EXPECT_EQ(cop2Commands[0], 0x4A180001u);
    EXPECT_EQ(regs().cp2d[10], 0x1234u);
    EXPECT_EQ(word(kData + 4), 0x1234u);
    EXPECT_EQ(regs().cp2c[8], 0x8001u);
    // MFC2 and CTC2 into a named control register notify with the moved value; MTC2, other
    // control writes, and LWC2 and SWC2 through memory do not.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> told = {
        {assembleMips("ctc2 $t1, $7")[0], 0x8001u}, {assembleMips("mfc2 $t0, $9")[0], 0xFFFF8001u}};
    EXPECT_EQ(cop2Notes, told);
}

TEST_F(Coprocessors, StatusWritesEndTheBlockAndIsolationEmptiesTheTable) {
    loadAsm(R"(
        mtc0 $t1, $12
        mtc0 $t2, $11
        mtc0 $zero, $12
        mfc0 $t0, $12
        syscall)");
    // Bit 16 isolates the cache, which turns RAM off through the host callback; the later write of
    // zero turns it on again.
    reg(kT1) = 0x00010000;
    reg(kT2) = 0x1234;
    // Cycle targets that end the run after one block each.
    EXPECT_EQ(run(kCode, 2), kCode + 4) << "a status write ends the block after itself";
    EXPECT_EQ(run(kCode + 4, 4), kCode + 12) << "a write to register 11 does not";
    // Emptying the lookup table drops its entries, not the blocks, so this one can still be found.
    EXPECT_EQ(block(kCode + 4)->opcodeCount, 2u);
    EXPECT_EQ(regs().cp0[11], 0x1234u);
    EXPECT_EQ(slot(kCode), nullptr) << "ending isolation empties the code lookup table";
    EXPECT_EQ(enableRamCalls, (std::vector<bool>{false, true}));
    run(kCode + 12);
    EXPECT_EQ(reg(kT0), 0u);
}

TEST_F(Coprocessors, ReadOnlyAndCauseBits) {
    cop0Write(*state, 14, 0x1234);
    cop0Write(*state, 8, 0x1234);
    EXPECT_EQ(regs().cp0[14], 0u);
    EXPECT_EQ(regs().cp0[8], 0u);
    // The bits set beforehand lie outside the writable ones and must survive: 0x7C | 0x300 =
    // 0x37C.
    regs().cp0[COP0_CAUSE] = 0x0000007C;
    cop0Write(*state, COP0_CAUSE, 0xFFFFFFFF);
    EXPECT_EQ(regs().cp0[COP0_CAUSE], 0x0000037Cu) << "only bits 8 and 9 are written";
}

TEST_F(Coprocessors, InterruptsThatBecomeDeliverableRaiseTheCheck) {
    struct Case {
        std::uint32_t oldSr, newSr, cause;
        bool raised;
    };
    const Case cases[] = {
        {0, 0x101, 0x100, true},     // software interrupt 0 unmasked and enabled
        {0, 0x100, 0x100, false},    // not enabled
        {0, 0x401, 0, true},         // hardware line newly unmasked with interrupts on
        {0x401, 0x401, 0, false},    // already so
    };
    for (const Case& c : cases) {
        regs().cp0[COP0_SR] = c.oldSr;
        regs().cp0[COP0_CAUSE] = c.cause;
        // The flag would otherwise carry over from a case that raised it into the next, which
        // expects none.
        state->exitFlags = 0;
        cop0Write(*state, COP0_SR, c.newSr);
        EXPECT_EQ(state->exitFlags == EXIT_CHECK_INTERRUPT, c.raised) << std::hex << c.oldSr << " -> " << c.newSr;
    }
}

TEST_F(Coprocessors, ReturnFromExceptionPopsTheModeStack) {
    // The low four bits take the value of bits 2 to 5, while bits 4 and 5 stay: 0x3C becomes 0x3F.
    regs().cp0[COP0_SR] = 0x0000043C;
    state->exitFlags = 0;
    returnFromException(*state);
    EXPECT_EQ(regs().cp0[COP0_SR], 0x0000043Fu);
    EXPECT_EQ(state->exitFlags, EXIT_CHECK_INTERRUPT) << "bits 2 and 10 were set, 0 was not";
    // Bit 2 moves down into bit 0, giving 1. Interrupts were already enabled and bit 10 is clear,
    // so no check is raised.
    regs().cp0[COP0_SR] = 0x00000005;
    state->exitFlags = 0;
    returnFromException(*state);
    EXPECT_EQ(regs().cp0[COP0_SR], 0x00000001u);
    EXPECT_EQ(state->exitFlags, 0u);
}

// An RFE in the delay slot of the return jump to EPC + 4, with a GTE command at EPC, returns to
// the command so that it runs again.
TEST_F(Coprocessors, RfeReturnsToAnInterruptedGteCommand) {
    loadAsm(R"(
        jr $k0
        rfe
        nop
        nop
    epc:
        cop2 0x180001
        syscall)");
    regs().cp0[COP0_EPC] = kCode + 16;
    // The jump target lies past the command, so a plain return would leave the command list empty.
    reg(26) = kCode + 20;
    EXPECT_EQ(run(), kCode + 20);
    EXPECT_EQ(cop2Commands.size(), 1u);
}

TEST_F(Coprocessors, OtherCop0OperationsAreReportedAndSkipped) {
    loadAsm(".word 0x41000000\n addiu $t0, $zero, 1\n syscall");
    ::testing::internal::CaptureStderr();
    run();
    // The addiu after the word still runs and the only exit flag is that of the SYSCALL, so the
    // report does not stop the program.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: Invalid CP opcode to coprocessor #0\n");
    EXPECT_EQ(reg(kT0), 1u);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
}

}  // namespace
}  // namespace psx::testing
