// Control flow: delay slots of branches and jumps, links, load delays, a branch in a delay slot,
// system calls, breaks and undefined opcodes.

#include <cstring>
#include <format>
#include <string>

#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

class InterpreterControl : public RecompilerTest {};

TEST_F(InterpreterControl, DelaySlotRunsOnBothPathsOfABranch) {
    loadAsm(R"(
        beq $a0, $a1, taken
        addiu $t0, $t0, 1
        addiu $t1, $t1, 1
        syscall
    taken:
        addiu $t2, $t2, 1
        syscall)");
    reg(kA0) = 1;
    reg(kA1) = 2;
    run();
    EXPECT_EQ(reg(kT0), 1u);
    EXPECT_EQ(reg(kT1), 1u);
    EXPECT_EQ(reg(kT2), 0u);
    reg(kA1) = 1;
    reg(kT0) = reg(kT1) = 0;
    run();
    EXPECT_EQ(reg(kT0), 1u);
    EXPECT_EQ(reg(kT1), 0u);
    EXPECT_EQ(reg(kT2), 1u);
}

struct BranchCase {
    const char* branch;  // compares t1 (and t2)
    std::uint32_t t1, t2;
    bool taken;
};

TEST_F(InterpreterControl, BranchConditions) {
    const BranchCase cases[] = {
        {"beq $t1, $t2", 5, 5, true},       {"beq $t1, $t2", 5, 6, false},
        {"bne $t1, $t2", 5, 6, true},       {"bne $t1, $t2", 5, 5, false},
        {"blez $t1", 0, 0, true},           {"blez $t1", 0x80000000, 0, true},  {"blez $t1", 1, 0, false},
        {"bgtz $t1", 1, 0, true},           {"bgtz $t1", 0, 0, false},          {"bgtz $t1", 0xFFFFFFFF, 0, false},
        {"bltz $t1", 0xFFFFFFFF, 0, true},  {"bltz $t1", 0, 0, false},
        {"bgez $t1", 0, 0, true},           {"bgez $t1", 0x80000000, 0, false},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(std::string(c.branch) + (c.taken ? " taken" : " not taken"));
        loadAsm(std::string(c.branch) + ", out\n nop\n syscall\n nop\n out: syscall");
        recompilerInvalidateAll(state);
        reg(kT1) = c.t1;
        reg(kT2) = c.t2;
        EXPECT_EQ(run(), c.taken ? kCode + 16 : kCode + 8);
    }
}

TEST_F(InterpreterControl, LinksAndJumpTargets) {
    loadAsm(R"(
        jal func
        nop
        syscall
        nop
    func:
        .word 0x03E0F809  # jalr $ra, $ra, which the assembler refuses
        nop)");
    EXPECT_EQ(run(), kCode + 8);
    // JALR $ra, $ra jumps to the old $ra and then links.
    EXPECT_EQ(reg(kRa), kCode + 0x18);

    // The delay slot reads the jump's register and the new link into a register of its own;
    // the jump still goes where t0 pointed.
    loadAsm(R"(
        jalr $t0
        addu $t1, $t0, $ra
        syscall
        nop
    away:
        addiu $t2, $zero, 1
        syscall)");
    recompilerInvalidateAll(state);
    reg(kT0) = kCode + 16;
    reg(kT2) = 0;
    EXPECT_EQ(run(), kCode + 20);
    EXPECT_EQ(reg(kT2), 1u);
    EXPECT_EQ(reg(kT1), kCode + 16 + kCode + 8);
}

// Delay slots that read the jump's register, the new link or both, and write a result that the
// register cache may put where the next pc waits: every jump still goes where its register
// pointed, and the slot sees the link already written.
TEST_F(InterpreterControl, DelaySlotsReadingTheJumpRegisterAndTheLink) {
    struct Case {
        const char* jump;  // t0 and ra point at `away`
        const char* slot;
        std::uint32_t reader;  // the register the slot writes
        std::uint32_t value;   // relative to the program start
    };
    constexpr std::uint32_t kAway = 16;
    const Case cases[] = {
        {"jalr $t0", "addu $t1, $ra, $t0", kT1, kAway + kCode + 8},
        {"jalr $t0", "move $t1, $t0", kT1, kAway},
        {"jalr $t0", "addu $t0, $t0, $ra", kT0, kAway + kCode + 8},
        {"jalr $s0, $t0", "addu $t1, $t0, $s0", kT1, kAway + kCode + 8},
        {"jr $t0", "addiu $t0, $t0, 4", kT0, kAway + 4},
        {"jr $ra", "addu $t1, $ra, $t3", kT1, kAway + 5},
        {"jal away", "addu $t1, $ra, $zero", kT1, 8},
        {"bal away", "addiu $ra, $ra, 4", kRa, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jump) + "; " + c.slot);
        loadAsm(std::string(c.jump) + "\n " + c.slot + "\n syscall\n nop\n away: addiu $t2, $zero, 1\n syscall");
        recompilerInvalidateAll(state);
        reg(kT0) = reg(kRa) = kCode + kAway;
        reg(kT3) = 5;
        reg(kT2) = 0;
        EXPECT_EQ(run(), kCode + kAway + 4);
        EXPECT_EQ(reg(kT2), 1u);
        EXPECT_EQ(reg(c.reader), kCode + c.value);
    }
}

TEST_F(InterpreterControl, BranchAndLinkWritesTheLinkFirst) {
    loadAsm(R"(
        .word 0x07F00003  # bltzal $ra, out, which the assembler refuses
        nop
        syscall
        nop
    out:
        bgezal $t1, out2
        nop
        syscall
        nop
    out2:
        syscall)");
    reg(kRa) = 0;  // the condition reads the new $ra, a negative KSEG0 address
    reg(kT1) = 0xFFFFFFFF;
    EXPECT_EQ(run(), kCode + 0x18) << "taken to out, then not taken";
    EXPECT_EQ(reg(kRa), kCode + 0x18) << "the untaken BGEZAL links too";
}

TEST_F(InterpreterControl, LoadFollowedByAReaderSeesTheOldValue) {
    loadAsm(R"(
        lw $t0, 0($a0)
        addu $t1, $t0, $zero
        lw $t2, 4($a0)
        addiu $t2, $zero, 5
        lw $t3, 8($a0)
        addiu $t3, $t3, 1
        lw $t4, 12($a0)
        lwl $t4, 1($a1)
        syscall)");
    setWord(kData, 0x1000);
    setWord(kData + 4, 0x2000);
    setWord(kData + 8, 0x3000);
    setWord(kData + 12, 0x44444444);
    setWord(kData + 16, 0xAABBCCDD);
    reg(kA0) = kData;
    reg(kA1) = kData + 16;
    reg(kT0) = 0x111;
    reg(kT3) = 0x333;
    run();
    EXPECT_EQ(reg(kT1), 0x111u) << "the reader sees the old value";
    EXPECT_EQ(reg(kT0), 0x1000u) << "the load lands afterwards";
    EXPECT_EQ(reg(kT2), 5u) << "an overwrite in the delay slot wins";
    EXPECT_EQ(reg(kT3), 0x334u) << "a reader that overwrites the loaded register keeps its own result";
    EXPECT_EQ(reg(kT4), 0xCCDD4444u) << "LWL merges with the value the load fetched";
}

// A store right after a load stays after it, for the order of memory accesses, and still stores
// the old value and through the old base, as any reader in the load's delay slot sees it.
TEST_F(InterpreterControl, AStoreRightAfterALoadUsesTheOldValue) {
    loadAsm(R"(
        lw $t0, 0($a0)
        sw $t0, 8($a0)
        lw $t1, 4($a0)
        sw $zero, 0($t1)
        lwl $t2, 5($a0)
        lwr $t2, 2($a0)
        sw $t2, 20($a0)
        syscall)");
    setWord(kData, 0x1234);
    setWord(kData + 4, kData + 12);
    setWord(kData + 12, 0x5555);
    setWord(kData + 16, 0x6666);
    reg(kA0) = kData;
    reg(kT0) = 0x99;
    reg(kT1) = kData + 16;
    reg(kT2) = 0x1111AAAA;
    run();
    EXPECT_EQ(word(kData + 8), 0x99u) << "the data is the old t0";
    EXPECT_EQ(word(kData + 16), 0u) << "the base is the old t1";
    EXPECT_EQ(word(kData + 12), 0x5555u);
    EXPECT_EQ(reg(kT0), 0x1234u);
    EXPECT_EQ(word(kData + 20), 0x000CAAAAu) << "an LWL/LWR pair's store sees the LWL alone";
    EXPECT_EQ(reg(kT2), 0x000C0000u);
}

// Readers of a register in the delay slot of its load that cannot run before the load still see
// the old value: the instruction after a not-taken branch whose delay slot loaded, a branch right
// after the load, anything right after a coprocessor read, and a load through the loaded
// register, whose own reader then sees its old value in turn.
TEST_F(InterpreterControl, ReadersThatCannotMoveBeforeALoadStillSeeTheOldValue) {
    loadAsm(R"(
        bne $s1, $zero, out
        lw $t0, 0($a0)
        addu $t1, $t0, $zero
        bne $zero, $zero, out
        lw $s2, 0($a0)
        addu $s3, $s2, $zero
        lw $t2, 0($a0)
        bne $t2, $zero, out
        nop
        addiu $t3, $zero, 1
        mfc0 $t4, $12
        addu $t5, $t4, $zero
        lw $t6, 4($a0)
        lw $t7, 0($t6)
        addu $s0, $t7, $zero
    out:
        syscall)");
    setWord(kData, 0x1234);
    setWord(kData + 4, kData + 8);
    setWord(kData + 8, 0x5678);
    setWord(kData + 12, 0x9ABC);
    reg(kA0) = kData;
    reg(kT0) = 0x99;
    reg(kS1) = 0;
    reg(kS2) = 0x11;
    reg(kT4) = 0x77;
    reg(kT6) = kData + 12;
    reg(kT7) = 0x55;
    state->registers.cp0[COP0_SR] = 0x400;
    run();
    EXPECT_EQ(reg(kT1), 0x99u) << "after the not-taken branch";
    EXPECT_EQ(reg(kT0), 0x1234u);
    EXPECT_EQ(reg(kS3), 0x11u) << "after a branch known never taken";
    EXPECT_EQ(reg(kS2), 0x1234u);
    EXPECT_EQ(reg(kT3), 1u) << "the branch compares the old t2, 0";
    EXPECT_EQ(reg(kT5), 0x77u) << "after MFC0";
    EXPECT_EQ(reg(kT4), 0x400u);
    EXPECT_EQ(reg(kT7), 0x9ABCu) << "the second load goes through the old t6";
    EXPECT_EQ(reg(kS0), 0x55u) << "and its own reader sees the old t7";
}

// The same for a block that the opcode limit cuts short before a branch: the load there is not
// moved before the load it follows, although the block ends right after it.
// A load right after a load to the same register, through it or not: the instruction after the
// second still sees the first one's value, and the second's lands after it. Also at the target of
// a jump whose delay slot loads.
TEST_F(InterpreterControl, TheInstructionAfterTwoLoadsToOneRegisterSeesTheFirstValue) {
    const char* sources[] = {
        "lw $t0, 0($a0)\n lw $t0, 4($t0)\n addu $t1, $t0, $zero\n addu $t2, $t0, $zero\n syscall",
        "lw $t0, 0($a0)\n lw $t0, 4($a0)\n addu $t1, $t0, $zero\n addu $t2, $t0, $zero\n syscall",
        "j 1f\n lw $t0, 0($a0)\n nop\n 1: lw $t0, 4($t0)\n addu $t1, $t0, $zero\n addu $t2, $t0, $zero\n syscall",
    };
    const std::uint32_t second[] = {0xDDDD, 0xBBBB, 0xDDDD};  // the second goes through the old t0
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        SCOPED_TRACE(sources[i]);
        loadAsm(sources[i]);
        recompilerInvalidateAll(state);
        setWord(kData, kData + 16);
        setWord(kData + 4, 0xBBBB);
        setWord(kData + 20, 0xCCCC);
        setWord(kData + 0x44, 0xDDDD);
        reg(kA0) = kData;
        reg(kT0) = kData + 0x40;
        run();
        EXPECT_EQ(reg(kT1), kData + 16) << "the first load's value";
        EXPECT_EQ(reg(kT2), second[i]);
        EXPECT_EQ(reg(kT0), second[i]);
        EXPECT_EQ(flags(), EXIT_SYSCALL);
    }
}

TEST_F(InterpreterControl, ABlockCutShortByTheOpcodeLimitKeepsTheLoadDelay) {
    std::vector<std::uint32_t> words(kMaxBlockOpcodes - 3, 0u);
    const std::vector<std::uint32_t> tail = assembleMips(R"(
        lw $t6, 4($a0)
        lw $t7, 0($t6)
        beq $zero, $zero, out
        nop
        nop
    out:
        syscall)");
    words.insert(words.end(), tail.begin(), tail.end());
    load(words);
    setWord(kData + 4, kData + 8);
    setWord(kData + 8, 0x5678);
    setWord(kData + 12, 0x9ABC);
    reg(kA0) = kData;
    reg(kT6) = kData + 12;
    run();
    EXPECT_EQ(reg(kT7), 0x9ABCu) << "the second load goes through the old t6";
    EXPECT_EQ(reg(kT6), kData + 8);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
}

TEST_F(InterpreterControl, LoadInADelaySlotIsDelayedPastTheTargetsFirstInstruction) {
    loadAsm(R"(
        beq $zero, $zero, target
        lw $v0, 0($a0)
        nop
        nop
    target:
        addu $v1, $v0, $zero
        addu $a1, $v0, $zero
        j next
        lw $t0, 4($a0)
    next:
        addiu $t0, $t0, 9
        syscall)");
    setWord(kData, 0x1234);
    setWord(kData + 4, 0x5678);
    reg(kA0) = kData;
    reg(kV0) = 0x99;
    reg(kT0) = 0x100;
    run();
    EXPECT_EQ(reg(kV1), 0x99u);
    EXPECT_EQ(reg(kA1), 0x1234u);
    EXPECT_EQ(reg(kV0), 0x1234u);
    EXPECT_EQ(reg(kT0), 0x109u) << "the target reads the old value, and its write wins";
    EXPECT_EQ(flags(), EXIT_SYSCALL);
}

// A taken branch with another branch in its delay slot: the first instruction at the first
// target runs, then execution goes on at the second branch's target counted from the first
// target.
TEST_F(InterpreterControl, BranchInADelaySlotContinuesAtTheSecondTarget) {
    loadAsm(R"(
        beq $zero, $zero, first
        .word 0x15A00003  # bne $t5, $zero, +3
        nop
        nop
    first:
        addiu $t0, $t0, 1
        addiu $t1, $t1, 1
        addiu $t2, $t2, 1
        addiu $t3, $t3, 1
        syscall)");
    reg(kT5) = 1;
    EXPECT_EQ(run(), kCode + 32) << "first + 4 + 3 words: the syscall";
    EXPECT_EQ(reg(kT0), 1u);
    EXPECT_EQ(reg(kT1), 0u);
    EXPECT_EQ(reg(kT2), 0u);
    EXPECT_EQ(reg(kT3), 0u);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
}

// Not taken, such a branch goes on after its delay slot whatever the branch there decides; the
// same where it runs in the load delay of a load before it.
TEST_F(InterpreterControl, BranchInTheDelaySlotOfABranchNotTakenGoesOnAfterTheSlot) {
    for (const char* first : {"nop", "lw $t5, 0($a0)"}) {
        SCOPED_TRACE(first);
        loadAsm(std::format(R"(
            {}
            bne $t5, $zero, out
            .word 0x15C00002  # bne $t6, $zero, +2
            addiu $t0, $zero, 1
            addiu $t1, $zero, 2
        out:
            syscall)",
                            first));
        recompilerInvalidateAll(state);
        setWord(kData, 1);
        reg(kA0) = kData;
        reg(kT5) = reg(kT6) = reg(kT0) = reg(kT1) = 0;
        EXPECT_EQ(run(), kCode + 20);
        EXPECT_EQ(reg(kT0), 1u);
        EXPECT_EQ(reg(kT1), 2u);
        EXPECT_EQ(flags(), EXIT_SYSCALL);
    }
}

// An LWL or LWR at a branch target merges with the load still in flight in the branch's delay
// slot, as the R3000A forwards it, while its base is read before that load lands.
TEST_F(InterpreterControl, PartialLoadsAtATargetMergeWithTheLoadInTheDelaySlot) {
    struct Case {
        const char* source;  // reads the bytes 11 22 .. 88 at gp, with s1 pointing there too
        std::uint32_t s1, s2;
        std::uint64_t interpreted;  // instructions left to the interpreter for the load delay
    };
    constexpr std::uint32_t kUntouched = 0xAAAAAAAA;
    const Case cases[] = {
        {"j 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"beq $zero, $zero, 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"jr $t9\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"bne $t9, $zero, 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"j 1f\n lwr $s1, 6($gp)\n nop\n 1: lwl $s1, 1($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"jal 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"bal 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"jalr $t9\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n syscall", 0x22118877, kUntouched, 0},
        {"j 1f\n lw $s1, 0($gp)\n nop\n 1: lwl $s1, 5($s1)\n syscall", 0x66552211, kUntouched, 1},
        {"lw $s1, 0($gp)\n lwl $s1, 5($gp)\n syscall", 0x66552211, kUntouched, 0},
        {"lw $s1, 0($gp)\n lwl $s2, 7($s1)\n syscall", 0x44332211, 0x88776655, 0},
        // The instruction after the merging one sees the delay slot's value alone.
        {"jr $t9\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n addu $s2, $s1, $zero\n syscall", 0x22118877,
         0x22110000, 0},
        {"bne $t9, $zero, 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n addu $s2, $s1, $zero\n syscall",
         0x22118877, 0x22110000, 0},
        // The same where the branch runs in the load delay of a load before it.
        {"lw $t9, 0($gp)\n bne $t9, $zero, 1f\n lwl $s1, 1($gp)\n nop\n 1: lwr $s1, 6($gp)\n addu $s2, $s1, $zero\n"
         " syscall",
         0x22118877, 0x22110000, 2},
        // Not taken there, the fall-through sees the old value as well.
        {"lw $t9, 4($gp)\n beq $t9, $zero, 1f\n lwl $s1, 1($gp)\n addu $s2, $s1, $zero\n 1: syscall",
         0x22110000 | (kData & 0xFFFF), kData, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        loadAsm(c.source);
        recompilerInvalidateAll(state);
        setWord(kData, 0x44332211);
        setWord(kData + 4, 0x88776655);
        reg(kGp) = reg(kS1) = kData;
        reg(kT9) = kCode + 12;
        reg(kS2) = kUntouched;
        const std::uint64_t interpreted = counters().instructionsByReason[4];
        run();
        EXPECT_EQ(flags(), EXIT_SYSCALL);
        EXPECT_EQ(reg(kS1), c.s1);
        EXPECT_EQ(reg(kS2), c.s2);
        EXPECT_EQ(counters().instructionsByReason[4] - interpreted, c.interpreted);
    }
}

TEST_F(InterpreterControl, ExceptionsStopAtTheirInstruction) {
    loadAsm(R"(
        j away
        syscall
    away:
        break
        nop
        .word 0xEC000000
        nop
        syscall)");
    EXPECT_EQ(run(), kCode + 4);
    EXPECT_EQ(flags(), EXIT_SYSCALL | EXIT_DELAY_SLOT);
    EXPECT_EQ(run(kCode + 8), kCode + 8);
    EXPECT_EQ(flags(), EXIT_BREAK);
    EXPECT_EQ(run(kCode + 16), kCode + 16);
    EXPECT_EQ(flags(), EXIT_BAD_OPCODE) << "op 0x3B";
}

// Words the R3000A does not define stop both paths, with every register as it was, whatever
// their fields look like to the passes (a move, a write of r0 or of v1).
TEST_F(InterpreterControl, UndefinedWordsStopWithTheRegistersTheyFind) {
    const std::uint32_t words[] = {
        0xF0201820,  // op 0x3C with funct 0x20, which the meta moves' low bits share
        0xF0201821,  // and funct 0x21
        0x00000001,  // SPECIAL funct 0x01 writing "r0"
        0x00221805,  // SPECIAL funct 0x05 writing "v1"
        0x44000000,  // COP1
        0x9C430000,  // op 0x27
        0xFC430000,  // op 0x3F
    };
    for (const std::uint32_t word : words) {
        SCOPED_TRACE(std::format("{:08X}", word));
        loadAsm(std::format("addiu $v1, $zero, 9\n .word {:#x}\n addiu $v1, $zero, 10\n syscall", word));
        recompilerInvalidateAll(state);
        reg(kAt) = 7;
        reg(kV1) = 1;
        EXPECT_EQ(run(), kCode + 4);
        EXPECT_EQ(flags(), EXIT_BAD_OPCODE);
        EXPECT_EQ(reg(kV1), 9u);
        EXPECT_EQ(reg(kZero), 0u);
    }
}

// What ran before an instruction that stops the run, or ends the block, is in the registers
// there, also where the block would later overwrite it or build the value in one step with a
// following instruction.
TEST_F(InterpreterControl, ValuesBeforeAStopReachTheRegisters) {
    struct Case {
        const char* source;
        std::uint32_t stop;  // where the run ends, with that instruction's flags
        std::uint32_t flags;
        std::uint32_t a0;
    };
    const Case cases[] = {
        {"lui $a0, 0x8001\n break\n addiu $a0, $a0, 0x1234\n syscall", kCode + 4, EXIT_BREAK, 0x80010000},
        {"lui $a0, 0x8001\n .word 0x00000001\n ori $a0, $a0, 0x1234\n syscall", kCode + 4, EXIT_BAD_OPCODE, 0x80010000},
        {"lui $a0, 0x8001\n mtc0 $zero, $12\n addiu $a0, $a0, 0x1234\n syscall", kCode + 12, EXIT_SYSCALL, 0x80011234},
        {"addiu $a0, $zero, 5\n break\n addiu $a0, $zero, 6\n syscall", kCode + 4, EXIT_BREAK, 5},
        {"lui $a0, 0x8001\n addiu $a0, $a0, 0x1234\n break\n syscall", kCode + 8, EXIT_BREAK, 0x80011234},
        // Rewrites that would make the reader after the stop do the writer's work.
        {"lui $a0, 0\n break\n nop\n srlv $a0, $a0, $v0\n syscall", kCode + 4, EXIT_BREAK, 0},
        {"sll $a0, $a0, 24\n break\n sra $a0, $a0, 24\n syscall", kCode + 4, EXIT_BREAK, 0x01000000},
        {"lwl $a0, 4($a1)\n break\n lwr $a0, 1($a1)\n syscall", kCode + 4, EXIT_BREAK, 0x55000001},
    };
    setWord(kData, 0x44332211);
    setWord(kData + 4, 0x88776655);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        loadAsm(c.source);
        recompilerInvalidateAll(state);
        reg(kA0) = 1;
        reg(kA1) = kData;
        reg(kV0) = 3;
        EXPECT_EQ(run(), c.stop);
        EXPECT_EQ(flags(), c.flags);
        EXPECT_EQ(reg(kA0), c.a0);
    }
    // The executor goes on after the BREAK with the LUI's value.
    loadAsm("lui $a0, 0x8001\n break\n addiu $a0, $a0, 0x1234\n syscall");
    recompilerInvalidateAll(state);
    run();
    EXPECT_EQ(run(kCode + 8), kCode + 12);
    EXPECT_EQ(reg(kA0), 0x80011234u);
}

TEST_F(InterpreterControl, CyclesCountTwoPerInstruction) {
    loadAsm(R"(
        addiu $t0, $zero, 3
    loop:
        addiu $t0, $t0, -1
        bne $t0, $zero, loop
        nop
        syscall)");
    run();
    // 1 + 3 x 3 + 1 instructions.
    EXPECT_EQ(state->currentCycle, 2u * 11);
    EXPECT_EQ(executed(), 11u);
}

}  // namespace
}  // namespace psx::testing
