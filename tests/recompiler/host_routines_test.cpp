// The routines compiled code calls: memory access by opcode or by block index, the coprocessor
// register moves with their load delay, and the interpreter's handling of an instruction that
// follows a delayed load.

#include "recompiler/coprocessors.hpp"
#include "recompiler/interpreter/interpreter.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// Calls the entries of the state's hostRoutines table directly, the way compiled code does, and
// then the interpreter's handleLoadDelay. Two state fields link the calls: a loadDelayPending of 0
// asks for the next read to be left in tempReg, and the routine that serves it sets the field back
// to 0xFF, after which reads go straight to their register. A test sets these fields and currPc by
// hand before a call, as no compiled block runs here to do it.
class HostRoutines : public RecompilerTest {};

TEST_F(HostRoutines, LoadsWaitInTempRegWhenCompiledCodeDefersThem) {
    std::uint32_t lw = assembleMips("lw $t0, 4($a0)")[0];
    setWord(kData + 4, 0x1234);
    reg(kA0) = kData;
    state->loadDelayPending = 0;
    state->hostRoutines[kRoutineAccessByOpcode](state, lw);
    EXPECT_EQ(state->tempReg, 0x1234u);
    EXPECT_EQ(reg(kT0), 0u);
    EXPECT_EQ(state->loadDelayPending, 0xFF);
    // The request was used up by the first call, so the same load now writes t0 at once.
    state->hostRoutines[kRoutineAccessByOpcode](state, lw);
    EXPECT_EQ(reg(kT0), 0x1234u);
}

// The lui and the load's offset are fused, so the base already holds kData + 8. Reading 0x5555
// shows that the offset is not added again, which would read kData + 16.
TEST_F(HostRoutines, AccessByBlockIndexUsesTheRecordAndItsFusedConstant) {
    loadAsm("lui $t0, 0x8010\n lw $t0, 8($t0)\n syscall");
    Block* b = getBlock(*state, kCode);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->opcodes[1].flags & OPF_FUSED_CONSTANT);
    setWord(kData + 8, 0x5555);
    reg(kT0) = kData + 8;  // compiled code puts the whole address into the base
    state->currPc = kCode;
    // The block's bucket goes in the high half and the opcode's index in the low half, here 1 for
    // the lw.
    std::uint32_t argument = bucketIndex(translateAddress(kCode)) << 16 | 1;
    state->hostRoutines[kRoutineAccessByBlockIndex](state, argument);
    EXPECT_EQ(reg(kT0), 0x5555u);
    EXPECT_NE(accessClass(b->opcodes[1].flags), kAccessUnclassified);

    ::testing::internal::CaptureStderr();
    // The bucket alone does not identify a block: the same argument fails once currPc is an
    // address where none was built.
    state->currPc = kCode + 0x1000;
    state->hostRoutines[kRoutineAccessByBlockIndex](state, argument);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: rw_generic: No block found in LUT for PC 0x80011000 offset 0x1"),
              std::string::npos);
    EXPECT_EQ(flags(), EXIT_SEGFAULT);
}

// Compiled code asked for a deferred read, but the block is gone: the request must not outlive
// the failed access and send the next load served to compiled code into tempReg.
TEST_F(HostRoutines, AFailedAccessByBlockIndexEndsItsDeferredRead) {
    setWord(kData, 0x5555);
    reg(kA0) = kData;
    // A leftover value, so that the 0 expected below must have been written by the failed call.
    state->tempReg = 0x77;
    state->loadDelayPending = 0;
    state->currPc = kCode;
    ::testing::internal::CaptureStderr();
    state->hostRoutines[kRoutineAccessByBlockIndex](state, bucketIndex(translateAddress(kCode)) << 16);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(flags(), EXIT_SEGFAULT);
    EXPECT_EQ(state->loadDelayPending, 0xFF);
    EXPECT_EQ(state->tempReg, 0u) << "the failed load yields 0";
    state->hostRoutines[kRoutineAccessByOpcode](state, assembleMips("lw $t0, 0($a0)")[0]);
    EXPECT_EQ(reg(kT0), 0x5555u);
    EXPECT_EQ(state->tempReg, 0u);
}

TEST_F(HostRoutines, CoprocessorMoves) {
    std::uint32_t mfc2 = assembleMips("mfc2 $t0, $9")[0];
    std::uint32_t mtc0 = assembleMips("mtc0 $t1, $3")[0];
    std::uint32_t lwc2 = assembleMips("lwc2 $7, 0($a0)")[0];
    // Data register 9 is read as a signed halfword, so 0x8000 arrives as 0xFFFF8000.
    state->registers.cp2d[9] = 0x8000;
    state->loadDelayPending = 0;
    state->hostRoutines[kRoutineCopRead](state, mfc2);
    EXPECT_EQ(state->tempReg, 0xFFFF8000u);
    state->hostRoutines[kRoutineCopRead](state, mfc2);
    EXPECT_EQ(reg(kT0), 0xFFFF8000u);
    reg(kT1) = 0x77;
    state->hostRoutines[kRoutineCopWrite](state, mtc0);
    EXPECT_EQ(state->registers.cp0[3], 0x77u);
    // For LWC2 the value to write is taken from tempReg, where the load part left it; MTC0 above
    // took it from its general register.
    state->tempReg = 0x99;
    state->hostRoutines[kRoutineCopWrite](state, lwc2);
    EXPECT_EQ(state->registers.cp2d[7], 0x99u);
    EXPECT_EQ(cop2Notes.size(), 2u) << "both MFC2 reads and not the LWC2 write";
}

// handleLoadDelay runs the instruction at the given pc on the old register, then lets the value in
// tempReg land, and returns the pc to go on from.
TEST_F(HostRoutines, InstructionAfterADelayedLoadSeesTheOldValue) {
    loadAsm("addu $v1, $v0, $zero\n syscall");
    Block* b = getBlock(*state, kCode);
    reg(kV0) = 0x11;
    state->tempReg = 0x22;
    EXPECT_EQ(handleLoadDelay(*state, *b, kCode, kV0), kCode + 4);
    EXPECT_EQ(reg(kV1), 0x11u);
    EXPECT_EQ(reg(kV0), 0x22u);

    loadAsm("addiu $v0, $v0, 1\n syscall", kCode + 0x40);
    reg(kV0) = 0x11;
    // The block passed is still the one for kCode, so the instruction has to be found through the
    // pc. It computes 0x11 + 1 from the old value.
    EXPECT_EQ(handleLoadDelay(*state, *b, kCode + 0x40, kV0), kCode + 0x44);
    EXPECT_EQ(reg(kV0), 0x12u) << "its own write wins over the load";
}

// The old 0 takes the branch to kCode + 12; the loaded 5 would not. The branch and its slot count
// as two instructions of two cycles each.
TEST_F(HostRoutines, BranchAfterADelayedLoadTestsTheOldValue) {
    loadAsm("beq $v0, $zero, 1f\n addiu $t0, $t0, 1\n nop\n 1: syscall");
    Block* b = getBlock(*state, kCode);
    reg(kV0) = 0;
    state->tempReg = 5;
    // A reason must be set for the interpreted instructions to be counted.
    state->currentFallbackReason = static_cast<std::uint32_t>(FallbackReason::LoadDelayHazard);
    EXPECT_EQ(handleLoadDelay(*state, *b, kCode, kV0), kCode + 12);
    EXPECT_EQ(reg(kV0), 5u);
    EXPECT_EQ(reg(kT0), 1u) << "the branch's delay slot ran";
    EXPECT_EQ(counters().fallbackInstructions, 2u);
    EXPECT_EQ(state->currentCycle, 4u);
}

}  // namespace
}  // namespace psx::testing
