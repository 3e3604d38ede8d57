// Straight-line instructions with their edge values, each run as a one-instruction program
// ended by SYSCALL. Inputs are t1 and t2, the result is t0 (or HI and LO).

#include <format>
#include <string>

#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// Checks the results of single instructions from tables of inputs and expected outputs.
// assembleCases turns a table into one program with a fixed-size slot for each row, and runCase
// starts at a row's slot by index, so the table has to be assembled before its rows run, and in
// the same order. The last tests run longer programs to check moves from HI and LO, writes to
// register zero, and multiplies whose opcode record is rewritten when the block is built.
struct Case {
    const char* instruction;
    std::uint32_t t1, t2;
    std::uint32_t t0;
};

// Like Case, but the result is the HI and LO pair: the halves of a product, or remainder and
// quotient.
struct HiLoCase {
    const char* instruction;
    std::uint32_t t1, t2;
    std::uint32_t hi, lo;
};

class InterpreterArithmetic : public RecompilerTest {
protected:
    // Assembles every case into its own 16-byte slot: the instruction, SYSCALL, padding.
    template <class C, std::size_t N>
    void assembleCases(const C (&cases)[N]) {
        // Instruction, syscall and nop take 12 bytes and .balign fills up to 16, so row i starts
        // at kCode + 16 * i. A row must assemble to one instruction, because runCase expects the
        // syscall at pc + 4.
        std::string source;
        for (const C& c : cases) source += std::format(".balign 16\n{}\nsyscall\nnop\n", c.instruction);
        loadAsm(source);
    }
    void runCase(std::size_t index, std::uint32_t t1, std::uint32_t t2) {
        // A marker in the result register, so that an instruction that writes nothing does not
        // pass on a leftover value.
        reg(kT0) = 0xDEADBEEF;
        reg(kT1) = t1;
        reg(kT2) = t2;
        std::uint32_t pc = kCode + 16 * static_cast<std::uint32_t>(index);
        EXPECT_EQ(run(pc), pc + 4);
        EXPECT_EQ(flags(), EXIT_SYSCALL) << "no trap, no fault";
    }
};

// Variable shifts use the amount modulo 32: 36 becomes 4, and 0x80000000 shifted right by 4 with
// its sign is 0xF8000000. The slti rows with -1 test both sides of the limit: 0x80000000 is below
// it, while 0xFFFFFFFF equals it and gives 0.
TEST_F(InterpreterArithmetic, AluShiftAndImmediateEdgeValues) {
    const Case cases[] = {
        {"addu $t0, $t1, $t2", 0xFFFFFFFF, 1, 0},
        {"add $t0, $t1, $t2", 0x7FFFFFFF, 1, 0x80000000},      // overflow does not trap
        {"addi $t0, $t1, 1", 0x7FFFFFFF, 0, 0x80000000},        // nor here
        {"addi $t0, $t1, -1", 0x80000000, 0, 0x7FFFFFFF},
        {"addiu $t0, $t1, -1", 0, 0, 0xFFFFFFFF},
        {"sub $t0, $t1, $t2", 0x80000000, 1, 0x7FFFFFFF},       // nor here
        {"subu $t0, $t1, $t2", 0, 1, 0xFFFFFFFF},
        {"and $t0, $t1, $t2", 0xF0F0F0F0, 0xFF00FF00, 0xF000F000},
        {"or $t0, $t1, $t2", 0xF0F0F0F0, 0x0F000F00, 0xFFF0FFF0},
        {"xor $t0, $t1, $t2", 0xFFFF0000, 0x0FF00FF0, 0xF00F0FF0},
        {"nor $t0, $t1, $t2", 0xF0F0F0F0, 0x0F0F0000, 0x00000F0F},
        {"slt $t0, $t1, $t2", 0xFFFFFFFF, 1, 1},
        {"sltu $t0, $t1, $t2", 0xFFFFFFFF, 1, 0},
        {"slti $t0, $t1, -1", 0x80000000, 0, 1},
        {"slti $t0, $t1, -1", 0xFFFFFFFF, 0, 0},
        {"sltiu $t0, $t1, -1", 5, 0, 1},                         // the immediate is sign-extended, then unsigned
        {"sltiu $t0, $t1, 5", 0xFFFFFFFF, 0, 0},
        {"andi $t0, $t1, 0xFFFF", 0xFFFFFFFF, 0, 0x0000FFFF},
        {"ori $t0, $t1, 0x8000", 0x12340000, 0, 0x12348000},     // zero-extended
        {"xori $t0, $t1, 0xFFFF", 0xFFFFFFFF, 0, 0xFFFF0000},
        {"lui $t0, 0x8001", 0, 0, 0x80010000},
        {"sll $t0, $t1, 31", 3, 0, 0x80000000},
        {"srl $t0, $t1, 31", 0x80000000, 0, 1},
        {"sra $t0, $t1, 31", 0x80000000, 0, 0xFFFFFFFF},
        {"sra $t0, $t1, 4", 0x7FFFFFF0, 0, 0x07FFFFFF},
        {"sllv $t0, $t1, $t2", 1, 33, 2},                        // only the low 5 bits count
        {"srlv $t0, $t1, $t2", 0x80000000, 63, 1},
        {"srav $t0, $t1, $t2", 0x80000000, 36, 0xF8000000},
    };
    assembleCases(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].instruction);
        runCase(i, cases[i].t1, cases[i].t2);
        EXPECT_EQ(reg(kT0), cases[i].t0);
    }
}

// Division by zero has a defined result: HI keeps the dividend, and LO is 0xFFFFFFFF, or 1 when a
// signed dividend is negative. The most negative value divided by -1 gives itself with remainder
// 0. Otherwise the remainder takes the dividend's sign: -7 / 2 is -3, remainder -1.
TEST_F(InterpreterArithmetic, MultiplyAndDivideEdgeValues) {
    const HiLoCase cases[] = {
        {"mult $t1, $t2", 0xFFFFFFFF, 0xFFFFFFFF, 0, 1},
        {"multu $t1, $t2", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
        {"mult $t1, $t2", 0x80000000, 0x80000000, 0x40000000, 0},
        {"mult $t1, $t2", 0x7FFFFFFF, 0x80000000, 0xC0000000, 0x80000000},
        {"div $zero, $t1, $t2", 0x80000000, 0xFFFFFFFF, 0, 0x80000000},  // no overflow trap
        {"div $zero, $t1, $t2", 5, 0, 5, 0xFFFFFFFF},
        {"div $zero, $t1, $t2", static_cast<std::uint32_t>(-5), 0, static_cast<std::uint32_t>(-5), 1},
        {"divu $zero, $t1, $t2", 5, 0, 5, 0xFFFFFFFF},
        {"div $zero, $t1, $t2", static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-1),
         static_cast<std::uint32_t>(-3)},                                 // truncating
        {"divu $zero, $t1, $t2", 0xFFFFFFFF, 2, 1, 0x7FFFFFFF},
        {"mthi $t1", 0x12345678, 0, 0x12345678, 0xDEADBEEF},
        {"mtlo $t1", 0x12345678, 0, 0xDEADBEEF, 0x12345678},
    };
    assembleCases(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].instruction);
        // Both are marked because mthi and mtlo must leave the other register as it was.
        hi() = lo() = 0xDEADBEEF;
        runCase(i, cases[i].t1, cases[i].t2);
        EXPECT_EQ(hi(), cases[i].hi);
        EXPECT_EQ(lo(), cases[i].lo);
    }
}

// Two different values show that the moves are not swapped.
TEST_F(InterpreterArithmetic, MovesFromHiAndLo) {
    loadAsm("mfhi $t0\n mflo $t1\n syscall");
    hi() = 0x11111111;
    lo() = 0x22222222;
    run();
    EXPECT_EQ(reg(kT0), 0x11111111u);
    EXPECT_EQ(reg(kT1), 0x22222222u);
}

// If the writes took effect, the register would hold 0x44, then 0x16, then 0x12340000. The or
// copies it to t0, so the value a later instruction reads is checked as well as the register file.
TEST_F(InterpreterArithmetic, RegisterZeroStaysZero) {
    loadAsm("sll $zero, $t1, 2\n addiu $zero, $t1, 5\n lui $zero, 0x1234\n or $t0, $zero, $zero\n syscall");
    reg(kT1) = 0x11;
    run();
    EXPECT_EQ(reg(kZero), 0u);
    EXPECT_EQ(reg(kT0), 0u);
}

// A multiply by a constant power of two becomes a shift pair; signed and unsigned agree with
// the full products.
TEST_F(InterpreterArithmetic, MultiplyByKnownPowerOfTwo) {
    loadAsm(R"(
        li $t2, 16
        mult $t1, $t2
        mfhi $t3
        mflo $t4
        lui $t2, 0x8000
        multu $t1, $t2
        mfhi $t5
        mflo $t6
        li $t2, 4
        mult $t2, $t1
        mfhi $t7
        mflo $s0
        syscall)");
    reg(kT1) = 0x80000001;
    const Block* b = getBlock(*state, kCode);  // its opcode list goes once it is compiled
    ASSERT_NE(b, nullptr);
    // The rewritten opcode has the shift amount in its funct field: 4 for the factor 16 and 31 for
    // 0x80000000. The indexes rely on li being a single instruction.
    EXPECT_EQ(opOf(b->opcodes[1].word), META_MULT2);
    EXPECT_EQ(functOf(b->opcodes[1].word), 4u);
    EXPECT_EQ(opOf(b->opcodes[5].word), META_MULTU2);
    EXPECT_EQ(functOf(b->opcodes[5].word), 31u);
    run();
    // LO is t1 shifted left by 4, which drops the top bit and leaves 0x10. HI is t1 shifted right
    // by 32 - 4 = 28 with its sign, 0xFFFFFFF8.
    EXPECT_EQ(reg(kT3), 0xFFFFFFF8u);
    EXPECT_EQ(reg(kT4), 0x00000010u);
    // The unsigned pair fills with zeros: 0x80000001 shifted right by 1 is 0x40000000, and shifted
    // left by 31 it is 0x80000000.
    EXPECT_EQ(reg(kT5), 0x40000000u);
    EXPECT_EQ(reg(kT6), 0x80000000u);
    // Here the constant is the left operand, and the product must be the same as with the operands
    // exchanged: a right shift by 30 with sign and a left shift by 2.
    EXPECT_EQ(reg(kT7), 0xFFFFFFFEu);
    EXPECT_EQ(reg(kS0), 0x00000004u);
}

}  // namespace
}  // namespace psx::testing
