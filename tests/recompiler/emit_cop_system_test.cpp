// Compiled COP0 instructions against the interpreter: moves of every register, the CAUSE and SR
// writes and RFE with the interrupt check they make, and the cycle register they empty.

#include <string>

#include "recompiler/opcode.hpp"
#include "tests/recompiler/emit_access_fixture.hpp"

namespace psx::testing {
namespace {

constexpr u32 kWordRfe = 0x42000010;

class EmitCop0 : public EmitAccessTest {
protected:
    void SetUp() override {
        EmitAccessTest::SetUp();
        for (u32 i = 0; i < 32; ++i) state->registers.cp0[i] = 0x80F0F000u ^ (i * 0x01234567u);
    }
    // Runs one word compiled and interpreted; answers the cycles the compiled code left.
    std::int64_t expectLikeInterpreter(u32 word, u32 flags = 0) {
        Block& block = makeBlock({word}, nextPc);
        nextPc += 0x40;
        record(block).flags = flags;
        expectSameAsInterpreter(block, rec_cop0);
        return lastRemaining;
    }
    void setStatus(u32 sr, u32 cause) {
        state->registers.cp0[COP0_SR] = sr;
        state->registers.cp0[COP0_CAUSE] = cause;
    }
    u32 nextPc = kCode;
};

TEST_F(EmitCop0, ReadsOfEveryRegister) {
    dirtyMask = kBusyCache;
    for (u32 rd = 0; rd < 32; ++rd) {
        SCOPED_TRACE("register " + std::to_string(rd));
        expectLikeInterpreter(copWord(OP_COP0, COP_MF, kT1, rd));
        expectLikeInterpreter(copWord(OP_COP0, COP_CF, kT2, rd));
        expectLikeInterpreter(copWord(OP_COP0, COP_MF, kZero, rd));
    }
}

TEST_F(EmitCop0, DelayedReadLeavesTheValueInTempReg) {
    Block& block = makeBlock({copWord(OP_COP0, COP_MF, kT1, COP0_EPC)});
    record(block).flags = OPF_DEFERRED_LOAD;
    runEmitted(block, rec_cop0);
    EXPECT_EQ(state->tempReg, state->registers.cp0[COP0_EPC]);
    EXPECT_EQ(reg(kT1), 0x1111u * kT1);
}

// Writes other than SR and CAUSE store the word, except to the read-only registers.
TEST_F(EmitCop0, WritesOfOtherRegisters) {
    dirtyMask = kBusyCache;
    reg(kT1) = 0xDEADBEEF;
    for (u32 rd = 0; rd < 32; ++rd) {
        if (rd == COP0_SR || rd == COP0_CAUSE) continue;
        SCOPED_TRACE("register " + std::to_string(rd));
        expectLikeInterpreter(copWord(OP_COP0, COP_MT, kT1, rd));
        expectLikeInterpreter(copWord(OP_COP0, COP_CT, kT1, rd));
    }
    EXPECT_EQ(state->registers.cp0[COP0_EPC], 0x80F0F000u ^ (COP0_EPC * 0x01234567u));
}

struct StatusCase {
    const char* name;
    u32 sr, cause, value;
    bool raises;
};

// The write ends the block in a block of its own; hoisted in front of a branch, it does not, so
// that these cases run without leaving the emitted code.
TEST_F(EmitCop0, CauseWriteTakesSoftwareBitsAndChecksForAnInterrupt) {
    const StatusCase cases[] = {
        {"pending and enabled", 0x00000101, 0x00000000, 0xFFFFFFFF, true},
        {"pending, not enabled", 0x00000100, 0x00000000, 0x00000100, false},
        {"pending, masked", 0x00000201, 0x00000000, 0x00000100, false},
        {"cleared", 0x00000301, 0x00000300, 0x00000000, false},
        {"only software bits", 0x00000001, 0x8000007C, 0xFFFFFCFF, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        setStatus(c.sr, c.cause);
        reg(kT1) = c.value;
        state->exitFlags = EXIT_SEGFAULT;
        state->targetCycle = kTarget;
        const std::int64_t remaining = expectLikeInterpreter(copWord(OP_COP0, COP_MT, kT1, COP0_CAUSE), OPF_SLOT_HOISTED);
        EXPECT_EQ(state->registers.cp0[COP0_CAUSE], (c.cause & ~0x300u) | (c.value & 0x300));
        EXPECT_EQ(flags(), c.raises ? EXIT_SEGFAULT | EXIT_CHECK_INTERRUPT : EXIT_SEGFAULT);
        EXPECT_EQ(remaining, c.raises ? 0 : kRemaining);
    }
}

// SR goes through the host's write, which also follows the cache-isolation bit.
TEST_F(EmitCop0, StatusWriteIsTheHostsWrite) {
    dirtyMask = kBusyCache;
    const StatusCase cases[] = {
        {"enables with IRQ 10 unmasked", 0x00000000, 0x00000000, 0x00000401, true},
        {"already enabled", 0x00000401, 0x00000000, 0x00000401, false},
        {"software interrupt pending", 0x00000000, 0x00000100, 0x00000101, true},
        {"isolates the cache", 0x00000000, 0x00000000, 0x00010000, false},
        {"ends isolation", 0x00010000, 0x00000000, 0x00000000, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        setStatus(c.sr, c.cause);
        reg(kT1) = c.value;
        state->exitFlags = 0;
        state->targetCycle = kTarget;
        enableRamCalls.clear();
        const std::int64_t remaining = expectLikeInterpreter(copWord(OP_COP0, COP_MT, kT1, COP0_SR), OPF_SLOT_HOISTED);
        EXPECT_EQ(state->registers.cp0[COP0_SR], c.value);
        EXPECT_EQ(flags(), c.raises ? EXIT_CHECK_INTERRUPT : 0u);
        EXPECT_EQ(remaining, c.raises ? 0 : kRemaining);
    }
    EXPECT_EQ(enableRamCalls, (std::vector<bool>{true, true}));  // compiled and interpreted
}

// RFE pops the mode stack; it raises the check by the old SR, whose bit 2 is the new enable, and
// keeps the flags raised before.
TEST_F(EmitCop0, RfePopsTheStackAndChecksForAnInterrupt) {
    const StatusCase cases[] = {
        {"0x30C, no interrupt", 0x0000030C, 0x00000000, 0, false},
        {"0x30C, software interrupt 0", 0x0000030C, 0x00000100, 0, true},
        {"0x30C, software interrupt 1", 0x0000030C, 0x00000200, 0, true},
        {"stays disabled", 0x00000308, 0x00000300, 0, false},
        {"enables with IRQ 10 unmasked", 0x00000404, 0x00000000, 0, true},
        {"already enabled with IRQ 10", 0x00000405, 0x00000000, 0, false},
        {"high bits kept", 0xF0FF0F3F, 0x00000000, 0, false},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        setStatus(c.sr, c.cause);
        state->exitFlags = EXIT_BREAK;
        state->targetCycle = kTarget;
        const std::int64_t remaining = expectLikeInterpreter(kWordRfe);
        EXPECT_EQ(state->registers.cp0[COP0_SR], (c.sr & ~0xFu) | ((c.sr >> 2) & 0xF));
        EXPECT_EQ(flags(), c.raises ? EXIT_BREAK | EXIT_CHECK_INTERRUPT : EXIT_BREAK);
        EXPECT_EQ(remaining, c.raises ? 0 : kRemaining);
        if (c.raises) EXPECT_EQ(state->targetCycle, kTarget - kRemaining);
    }
    setStatus(0x0000030C, 0);
    expectLikeInterpreter(kWordRfe);
    EXPECT_EQ(state->registers.cp0[COP0_SR], 0x00000303u);
}

TEST_F(EmitCop0, OtherOperationsGoToTheHost) {
    ::testing::internal::CaptureStderr();
    expectLikeInterpreter(copWord(OP_COP0, 0x18, 0, 0) | 0x1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Invalid CP opcode to coprocessor #0"), std::string::npos);
}

// Whole blocks: a status or cause write ends its block, and the run when an interrupt became
// deliverable.
class Cop0Blocks : public RecompilerTest {
public:
    std::vector<u32> entries;  // pcs the block-entry callback was asked about
};

TEST_F(Cop0Blocks, WriteThatMakesAnInterruptDeliverableEndsTheRun) {
    const struct {
        const char* name;
        const char* write;
        u32 sr, cause;
    } cases[] = {
        {"SR enables with IRQ 10 unmasked", "ori $t0, $zero, 0x401\n mtc0 $t0, $12\n", 0, 0},
        {"CAUSE raises a software interrupt", "ori $t0, $zero, 0x100\n mtc0 $t0, $13\n", 0x101, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state->registers.cp0[COP0_SR] = c.sr;
        state->registers.cp0[COP0_CAUSE] = c.cause;
        reg(kT1) = 0;
        loadAsm(std::string(".set noreorder\n") + c.write + "addiu $t1, $zero, 5\n break\n nop\n");
        EXPECT_EQ(run(), kCode + 8);
        EXPECT_EQ(flags(), EXIT_CHECK_INTERRUPT);
        EXPECT_EQ(reg(kT1), 0u);
        EXPECT_GT(counters().jitInstructions, 0u);
        recompilerInvalidateAll(state);
    }
}

// Without an interrupt the run goes on in the next block, entered as every other one.
TEST_F(Cop0Blocks, WriteEndsTheBlockOnly) {
    ops.blockEntry = [](RecompilerState* s, u32 pc, u32*, void*) {
        static_cast<Cop0Blocks&>(self(s)).entries.push_back(pc);
        return 0;
    };
    recreate();
    loadAsm(".set noreorder\n mtc0 $zero, $12\n addiu $t1, $zero, 5\n break\n nop\n");
    EXPECT_EQ(run(), kCode + 8);
    EXPECT_EQ(flags(), EXIT_BREAK);
    EXPECT_EQ(reg(kT1), 5u);
    EXPECT_EQ(entries, (std::vector<u32>{kCode, kCode + 4}));
    EXPECT_GT(counters().jitInstructions, 0u);
}

}  // namespace
}  // namespace psx::testing
