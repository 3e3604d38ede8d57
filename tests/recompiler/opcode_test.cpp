// The predicates on instruction words that the block builder, the optimizer and the
// interpreter share.

#include <gtest/gtest.h>

#include "recompiler/opcode.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace psx::testing {
namespace {

using namespace psx::rec;

// Assembled at address 0, so that branch targets are small addresses.
std::uint32_t word(const char* instruction) {
    // The source may hold several instructions, as in the branch cases that need a label to aim
    // at, but only the first word is returned.
    std::vector<std::uint32_t> words = assembleMips(instruction, 0);
    // A source that assembles to nothing gives a word with op 0x3F instead of an index into an
    // empty vector.
    return words.empty() ? 0xFFFFFFFF : words[0];
}

// Bits above 31 are used too: in the cases below MTLO writes bit 32, MFHI reads bit 33 and MULT
// writes both.
constexpr RegisterMask r(std::uint32_t n) { return regBit(n); }

// A register counts as read only if its value matters: BEQ of t1 with itself reads nothing, while
// LWL reads its own target because it keeps some of the old bytes. Coprocessor register numbers
// stay out of both masks, so LWC2 to $9 reads just its base and writes nothing.
TEST(OpcodePredicates, RegistersReadAndWritten) {
    struct Case {
        const char* instruction;
        RegisterMask read, written;
    };
    const Case cases[] = {
        {"addu $t0, $t1, $t2", r(9) | r(10), r(8)},
        {"sll $t0, $t1, 3", r(9), r(8)},
        {"jr $ra", r(31), 0},
        {"jalr $t9", r(25), r(31)},
        {"syscall", 0, 0},
        {"mfhi $t0", r(33), r(8)},
        {"mtlo $t1", r(9), r(32)},
        {"mult $t1, $t2", r(9) | r(10), r(32) | r(33)},
        {"beq $t1, $t1, 0", 0, 0},
        {"bne $t1, $t2, 0", r(9) | r(10), 0},
        {"bltzal $t1, 0", r(9), r(31)},
        {"jal 0", 0, r(31)},
        {"lwl $t0, 0($a0)", r(4) | r(8), r(8)},
        {"lw $t0, 0($a0)", r(4), r(8)},
        {"sw $t0, 4($a0)", r(4) | r(8), 0},
        {"lwc2 $9, 0($a0)", r(4), 0},
        {"mtc0 $t0, $12", r(8), 0},
        {"mfc2 $t0, $9", 0, r(8)},
        {"ctc2 $t0, $26", r(8), 0},
        {"lui $t0, 1", 0, r(8)},
        {"cop2 0x180001", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction);
        std::uint32_t w = word(c.instruction);
        // Equality of the whole mask makes a surplus register fail as well as a missing one.
        EXPECT_EQ(registers_read(w), c.read);
        EXPECT_EQ(registers_written(w), c.written);
    }
}

// A discarded or unchanged result is not enough if the instruction has another effect. For the BNE
// to 1f, the branch is at 0 and its slot at 4, so the offset of one word gives 4 + 4 = 8, where
// the fall-through goes anyway.
TEST(OpcodePredicates, InstructionsThatDoNothing) {
    struct Case {
        const char* instruction;
        bool nothing;
    };
    const Case cases[] = {
        {"addu $zero, $t1, $t2", true},
        {"lw $zero, 0($a0)", false},     // the access still happens
        {"mfc0 $zero, $12", false},
        {"mfc2 $zero, $9", true},
        {"jalr $zero, $t0", false},      // still a jump
        {"or $t0, $t0, $zero", true},
        {"or $t0, $zero, $t0", true},
        {"or $t0, $t1, $zero", false},
        {"and $t0, $t0, $t0", true},
        {"subu $t0, $t0, $zero", true},
        {"subu $t0, $zero, $t0", false},
        {"sra $t0, $t0, 0", true},
        {"addiu $t0, $t0, 0", true},
        {"ori $t0, $t0, 0", true},
        {"andi $t0, $t0, 0", false},
        {"bne $t0, $t1, 1f\n nop\n 1:", true},  // lands right after its slot
        {"bne $t0, $t0, 100", true},
        {"bgtz $zero, 100", true},
        {"beq $t0, $t1, 1f\n nop\n 1:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction);
        EXPECT_EQ(does_nothing(word(c.instruction)), c.nothing);
    }
}

TEST(OpcodePredicates, DelaySlotsJumpsAndLoadDelays) {
    EXPECT_TRUE(takes_delay_slot(word("bltz $t0, 0")));
    EXPECT_TRUE(takes_delay_slot(word("jalr $t0")));
    EXPECT_FALSE(takes_delay_slot(word("syscall")));
    // With r0 the condition is fixed: 0 >= 0 and 0 <= 0 hold, 0 < 0 does not. With t0 it depends
    // on the run.
    EXPECT_TRUE(always_jumps(word("bgezal $zero, 0")));
    EXPECT_FALSE(always_jumps(word("bgezal $t0, 0")));
    EXPECT_FALSE(always_jumps(word("bltz $zero, 0")));
    EXPECT_TRUE(always_jumps(word("blez $zero, 0")));
    EXPECT_TRUE(ends_block_like_syscall(word("ctc0 $t0, $13")));
    EXPECT_FALSE(ends_block_like_syscall(word("mfc0 $t0, $12")));
    EXPECT_TRUE(loads_with_delay(word("lwr $t0, 0($a0)")));
    // No later reader can see a load to r0 land, so it has no delay to keep, although its access
    // still happens.
    EXPECT_FALSE(loads_with_delay(word("lw $zero, 0($a0)")));
    EXPECT_TRUE(loads_with_delay(word("cfc2 $t0, $31")));
    EXPECT_FALSE(loads_with_delay(word("lwc2 $9, 0($a0)")));
    // The top six bits of 0xEC000000 are 0x3B.
    EXPECT_TRUE(is_undefined_opcode(0xEC000000));
    EXPECT_TRUE(is_undefined_opcode(0x00000001));  // SPECIAL funct 1
    EXPECT_FALSE(is_undefined_opcode(encodeMeta(META_NOT, 1, 2)));
    // Being encoded as a meta word is not enough: META_NOT is accepted, number 4 is not.
    EXPECT_TRUE(is_undefined_opcode(encodeMeta(4, 1, 2)));
}

}  // namespace
}  // namespace psx::testing
