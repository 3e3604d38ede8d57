// What each optimizer pass makes of the sequences it is meant for, and of the near misses it
// must leave alone.

#include <string>
#include <vector>

#include "recompiler/optimizer/optimizer.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// Each test assembles a short MIPS sequence at kCode, lets getBlock decode and optimize it, then
// reads the resulting records by index. A record that a pass drops stays in place as word 0, so
// later indices hold, while swaps and hoists exchange neighbours. The accessors read whichever
// block the last optimize() call built, so checks must follow their own call directly. Only the
// test of registers read at a branch target also runs its block, which brings in the fixture's
// comparison with the interpreter.
class Optimizer : public RecompilerTest {
protected:
    // Belongs to the state's block cache, not to the test. The next optimize() frees it, so
    // anything needed from an earlier block has to be copied out first.
    Block* current = nullptr;

    // Builds the block at the start of the program; with a block-entry callback when asked,
    // as the executor always installs one.
    Block& optimize(std::string_view source, bool blockEntryCallback = false) {
        // The callbacks are handed over when a state is created, so adding or removing one takes a
        // new state. When the setting already matches, the state is kept, and with it any options
        // a test has set on it.
        if (blockEntryCallback != (ops.blockEntry != nullptr)) {
            // The empty BlockEntryCallback gives the conditional its type, to which the
            // captureless lambda then converts.
            ops.blockEntry = blockEntryCallback
                                 ? [](RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; }
                                 : BlockEntryCallback{};
            recreate();
        }
        // Only the words of this source are written; those of a longer earlier program stay in RAM
        // behind them. That is why the sources end in a SYSCALL or in a jump with its slot, where
        // decoding stops.
        loadAsm(source);
        // The program was replaced in place at the same address, so a block cached from the
        // previous source would no longer match RAM. Emptying the cache makes getBlock decode the
        // new words.
        freeAllBlocks(*state->blockCache);
        current = getBlock(*state, kCode);
        EXPECT_NE(current, nullptr);
        return *current;
    }
    std::uint32_t w(std::uint32_t i) const { return current->opcodes[i].word; }
    std::uint32_t f(std::uint32_t i) const { return current->opcodes[i].flags; }
    // Given several flags at once, this is true as soon as one of them is set.
    bool has(std::uint32_t i, std::uint32_t flag) const { return (f(i) & flag) != 0; }
    // Each operand's write-back action is a two-bit field of the flags; the shift picks the field
    // for rd, rs or rt.
    std::uint32_t action(std::uint32_t i, std::uint32_t shift) const { return (f(i) >> shift) & 3; }
};

TEST_F(Optimizer, BranchesInDelaySlots) {
    // Both words encode bne $t0, $t1, +3. Written with one label, the second branch would get an
    // offset one smaller and the two words would differ.
    optimize(".word 0x15090003\n .word 0x15090003\n addiu $t2, $t2, 1\n syscall");
    EXPECT_EQ(w(1), 0u) << "the same branch twice: the second is a NOP";
    EXPECT_FALSE(has(0, OPF_INTERPRET_BRANCH));
    optimize("beq $t0, $t1, 1f\n bne $t2, $t3, 1f\n addiu $t2, $t2, 1\n 1: syscall");
    EXPECT_TRUE(has(0, OPF_INTERPRET_BRANCH));
    // Record 2 follows the branch and its slot, and is where compiled code takes over again once
    // the interpreter has run that pair.
    EXPECT_TRUE(has(2, OPF_JOIN_POINT));
    optimize("jr $k0\n rfe\n nop");
    EXPECT_TRUE(has(0, OPF_INTERPRET_BRANCH)) << "a COP0 operation in the slot";
}

TEST_F(Optimizer, LuiConstants) {
    // The load overwrites its own base, so no one can see the segment bits of $a0: 0x80010000 &
    // 0x1FFFFFFF is 0x00010000, which leaves 0x0001 as the LUI's immediate.
    optimize("lui $a0, 0x8001\n lw $a0, 0x1234($a0)\n syscall");
    EXPECT_TRUE(has(0, OPF_FUSED_CONSTANT));
    EXPECT_TRUE(has(1, OPF_FUSED_CONSTANT));
    EXPECT_EQ(immOf(w(0)), 0x0001u) << "only ever a load base: the physical segment serves";
    optimize("lui $a0, 0x8001\n lw $t1, 0x1234($a0)\n syscall");
    EXPECT_FALSE(has(0, OPF_FUSED_CONSTANT));
    EXPECT_FALSE(has(1, OPF_FUSED_CONSTANT));
    EXPECT_EQ(immOf(w(0)), 0x8001u) << "the value is still live when the block ends";
    // Two loads share the base and only the last overwrites it, which is enough: 0xBF800000 masked
    // is 0x1F800000.
    optimize("lui $a0, 0xBF80\n lw $t1, 0($a0)\n lw $a0, 4($a0)\n syscall");
    EXPECT_EQ(immOf(w(0)), 0x1F80u);
    optimize("lui $a0, 0x8001\n lwl $a0, 3($a0)\n syscall");
    EXPECT_EQ(immOf(w(0)), 0x8001u) << "LWL merges the old value";
    EXPECT_FALSE(has(0, OPF_FUSED_CONSTANT));
    optimize("lui $t0, 0x1234\n lui $t0, 0x1234\n syscall");
    EXPECT_EQ(w(1), 0u) << "already holds the value";
    // The closing li overwrites $t1, so the addu is the zero's only reader. With r0 in its place
    // the sum is just $t3, hence the move.
    optimize("lui $t1, 0\n addu $t2, $t1, $t3\n li $t1, 7\n syscall");
    EXPECT_EQ(w(0), 0u) << "a zero LUI folds into its reader";
    EXPECT_TRUE(isMeta(w(1), META_MOV));
    EXPECT_EQ(rsOf(w(1)), static_cast<std::uint32_t>(kT3));
    optimize("lui $t1, 0\n sw $t1, 0($a0)\n li $t1, 7\n syscall");
    EXPECT_NE(w(0), 0u) << "a store's data register cannot become r0 here";
}

TEST_F(Optimizer, LoadDelaySwaps) {
    // The instruction after a load still reads the register's old value. Running the reader first
    // gives the same result without holding the loaded value back.
    optimize("lw $t0, 0($a0)\n addu $t1, $t0, $t0\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_SPECIAL);
    EXPECT_EQ(opOf(w(1)), OP_LW);
    EXPECT_EQ(current->opcodes[0].pc, kCode + 4) << "the pc moves with the word";
    optimize("lw $t0, 0($a0)\n addiu $a0, $t0, 4\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LW) << "the reader writes the load's base";
    optimize("lw $t0, 0($a0)\n sw $t0, 0($a1)\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LW) << "memory accesses keep their order";
    // The addiu reads the old $t0 and its write beats the delayed one. The memory access must
    // still happen, so the load stays and only its target becomes r0.
    optimize("lw $t0, 0($a0)\n addiu $t0, $t0, 1\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LW);
    EXPECT_EQ(rtOf(w(0)), 0u) << "the reader's result wins over the loaded value";
}

TEST_F(Optimizer, DeferredLoadsInDelaySlots) {
    optimize("j 0x80010100\n lw $t0, 0($a0)");
    EXPECT_TRUE(has(1, OPF_DEFERRED_LOAD));
    // The first instruction at the target reads $t0 and must see the value from before the load,
    // so the load has to land late.
    optimize("beq $t1, $t2, 1f\n lw $t0, 0($a0)\n nop\n 1: addu $t3, $t0, $zero\n syscall");
    EXPECT_TRUE(has(1, OPF_DEFERRED_LOAD));
    // Neither the target's first instruction nor the fall-through's reads $t0, so no one can tell
    // when the load lands.
    optimize("beq $t1, $t2, 1f\n lw $t0, 0($a0)\n nop\n 1: addu $t3, $t4, $zero\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LW) << "an undeferred load moves in front of its branch";
    EXPECT_FALSE(has(0, OPF_DEFERRED_LOAD));
    optimize("beq $t1, $t2, 1f\n lwl $t0, 1($a0)\n nop\n 1: lwr $t0, 6($a0)\n syscall");
    EXPECT_FALSE(has(0, OPF_DEFERRED_LOAD) || has(1, OPF_DEFERRED_LOAD)) << "the target merges with the loaded value";
    optimize("beq $t1, $t2, 1f\n lwl $t0, 1($a0)\n nop\n 1: lwr $t0, 6($t0)\n syscall");
    EXPECT_TRUE(has(1, OPF_DEFERRED_LOAD)) << "the target's base is the old value";
}

TEST_F(Optimizer, MemsetNeedsAllNineWords) {
    // Eight of the nine words; the JR's slot is added by each case. $v0 counts from $a1 - 1 down
    // to -1: with $a1 = 2 it goes 1, 0, -1, giving two stores, while the BNE's slot advances $a0
    // by 4 each pass.
    const char* loop = R"(
        beq $a1, $zero, 1f
        addiu $v0, $a1, -1
        li $v1, -1
    2:  sw $zero, 0($a0)
        addiu $v0, $v0, -1
        bne $v0, $v1, 2b
        addiu $a0, $a0, 4
    1:  jr $ra
        )";
    optimize(std::string(loop) + "nop\n addiu $t0, $t0, 1\n syscall");
    // Comparing with the whole mask demands both flags, where a plain truth test would pass with
    // one.
    EXPECT_EQ(current->flags & (BLOCK_MEMSET | BLOCK_NO_COMPILE), BLOCK_MEMSET | BLOCK_NO_COMPILE);
    // The slot now does work of its own, so the block is more than a fill.
    optimize(std::string(loop) + "addiu $t0, $t0, 1\n syscall");
    EXPECT_FALSE(current->flags & BLOCK_MEMSET);
}

TEST_F(Optimizer, DivisionChecks) {
    // Offsets count from the word after the branch. Word 0 skips the break 7 to word 3 when $t1 is
    // not zero; words 4 and 6 both jump to word 9, just past the sequence. Only $t1 = -1 together
    // with $t0 = 0x80000000 reaches the break 6.
    const char* checks = R"(
        .word 0x15200002  # bnez $t1, +2
        .word 0
        .word 0x0007000D  # break 7
        .word 0x2401FFFF  # li $at, -1
        .word 0x15210004  # bne $t1, $at, +4
        .word 0x3C018000  # lui $at, 0x8000
        .word 0x15010002  # bne $t0, $at, +2
        .word 0
        .word 0x0006000D  # break 6
        )";
    optimize(std::string("div $zero, $t0, $t1\n") + checks + "mflo $t2\n syscall");
    for (std::uint32_t i = 1; i <= 9; ++i) EXPECT_EQ(w(i), 0u) << i;
    // The short form, with the zero check alone. The MFLO right behind it must survive, which
    // shows that the match ends where the check does.
    optimize("div $zero, $t0, $t1\n .word 0x15200002\n nop\n break 7\n mflo $t2\n syscall");
    for (std::uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(w(i), 0u) << i;
    EXPECT_NE(w(4), 0u);
    optimize(".word 0x15000002\n divu $zero, $t0, $t1\n break 7\n mflo $t2\n syscall");
    EXPECT_EQ(w(0), 0u);
    EXPECT_TRUE(isDivide(w(1)));
    EXPECT_EQ(w(2), 0u);
}

TEST_F(Optimizer, MultiplyByPowersOfTwo) {
    // The record's funct field carries the shift: 8 is 1 << 3, so 3 here, and 0x80000000 read as
    // unsigned is 1 << 31, so 31 below. MFLO and MFHI keep both halves of the product in use.
    optimize("li $t1, 8\n mult $t0, $t1\n mflo $t2\n mfhi $t3\n syscall");
    EXPECT_EQ(opOf(w(1)), META_MULT2);
    EXPECT_EQ(functOf(w(1)), 3u);
    optimize("lui $t1, 0x8000\n mult $t0, $t1\n mflo $t2\n mfhi $t3\n syscall");
    EXPECT_TRUE(isSpecial(w(1), FN_MULT)) << "-2^31 is no power of two as a signed factor";
    optimize("lui $t1, 0x8000\n multu $t0, $t1\n mflo $t2\n mfhi $t3\n syscall");
    EXPECT_EQ(opOf(w(1)), META_MULTU2);
    EXPECT_EQ(functOf(w(1)), 31u);
}

// A register read on a branch's taken path is live there, whatever the fall-through does with
// it: the rewrites that drop a write must leave it alone.
TEST_F(Optimizer, RegistersTheBranchTargetReadsStayWritten) {
    struct Case {
        const char* source;  // the target reads t0 at the syscall; the branch is taken
        // The values expected in $t0 and $t1 after the run.
        std::uint32_t t0, t1;
    };
    // In the first case $t2 = 7 takes the branch, past the addiu; were the LUI dropped, $t0 would
    // still hold 0x39F1 from the ORI. In the second, $t3 = 0x12348001 shifts left to 0x80010000
    // and back to 0xFFFF8001; were the SLL dropped, $t0 would keep its starting 0.
    const Case cases[] = {
        // A zero LUI whose reader sits in the delay slot.
        {"ori $t0, $t0, 0x39F1\n addiu $t2, $zero, 7\n lui $t0, 0\n bne $t2, $zero, 1f\n or $t1, $t0, $zero\n"
         " addiu $t0, $zero, 5\n 1: syscall",
         0, 0},
        // A sign extension whose SRA sits in the delay slot.
        {"sll $t0, $t3, 16\n bne $t3, $zero, 1f\n sra $t1, $t0, 16\n addiu $t0, $zero, 1\n 1: syscall", 0x80010000,
         0xFFFF8001},
    };
    for (const bool blockEntryCallback : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.source) + (blockEntryCallback ? ", with a block-entry callback" : ""));
            optimize(c.source, blockEntryCallback);
            // The callback returns 0 each time and so never stops the run, which lets run()
            // compare with the interpreter here too.
            blockEntryAlwaysContinues = blockEntryCallback;
            // Registers live in the state, which optimize() may have replaced, so they are set
            // after it.
            reg(kT0) = 0;
            reg(kT3) = 0x12348001;
            run();
            EXPECT_EQ(flags(), EXIT_SYSCALL);
            EXPECT_EQ(reg(kT0), c.t0);
            EXPECT_EQ(reg(kT1), c.t1);
        }
    }
}

TEST_F(Optimizer, SignExtensionIdioms) {
    // For a halfword 0x8001, LHU gives 0x00008001 and the shifts 0x80010000, then 0xFFFF8001, just
    // what LH loads. The first shift overwrites $t0, so the zero-extended value is not needed
    // elsewhere.
    optimize("lhu $t0, 0($a0)\n nop\n sll $t0, $t0, 16\n sra $t0, $t0, 16\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LH);
    EXPECT_EQ(w(2), 0u);
    EXPECT_EQ(w(3), 0u);
    optimize("sll $t0, $t0, 16\n sra $t0, $t0, 16\n syscall");
    EXPECT_EQ(w(0), 0u);
    EXPECT_TRUE(isMeta(w(1), META_EXTS));
    // The two li at the end overwrite $t0 and $t1, so neither intermediate value is needed and the
    // load can write $t2 itself.
    optimize("lbu $t0, 0($a0)\n nop\n sll $t1, $t0, 24\n sra $t2, $t1, 24\n li $t0, 0\n li $t1, 0\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LB);
    EXPECT_EQ(rtOf(w(0)), static_cast<std::uint32_t>(kT2)) << "the load goes straight to the result register";
    // The addu needs $t0 zero-extended, so the load stays as it is and the shift pair becomes a
    // single extension in the first shift's place.
    optimize("lbu $t0, 0($a0)\n nop\n sll $t1, $t0, 24\n addu $t3, $t0, $zero\n sra $t2, $t1, 24\n"
             " li $t1, 0\n li $t0, 0\n syscall");
    EXPECT_EQ(opOf(w(0)), OP_LBU) << "the zero-extended value is read between the shifts";
    EXPECT_TRUE(isMeta(w(2), META_EXTC));
    EXPECT_EQ(w(4), 0u);
}

TEST_F(Optimizer, StackAndGlobalPointerStores) {
    optimize("sw $t0, 0($sp)\n sw $t0, 0($gp)\n syscall");
    EXPECT_TRUE(has(0, OPF_KEEP_CODE));
    EXPECT_EQ(accessClass(f(0)), kAccessDirect);
    EXPECT_TRUE(has(1, OPF_KEEP_CODE));
    EXPECT_EQ(accessClass(f(1)), kAccessUnclassified);
    // The option is set on the live state. The next optimize() asks for the same callback setting,
    // so it keeps this state and the option with it.
    state->options = kOptionStackIsRam;
    optimize("sw $t0, 0($sp)\n syscall");
    EXPECT_EQ(accessClass(f(0)), kAccessRam);
}

TEST_F(Optimizer, KnownAddressesAreClassifiedByMap) {
    // The odd records are the accesses. 0x80100000 masks to 0x00100000 inside RAM, and 0xBFC00000
    // to the BIOS at 0x1FC00000. 0x1F800010 is already a physical address, so it needs no mask.
    // RAM and its three mirrors end at 4 * 0x200000 = 0x00800000, the first address past them.
    optimize(R"(
        lui $t0, 0x8010
        lw $t1, 0($t0)
        lui $t2, 0xBFC0
        lw $t3, 0($t2)
        lui $t4, 0x1F80
        sw $t3, 0x10($t4)
        lui $t5, 0x0080
        lw $t6, 0($t5)
        syscall)");
    EXPECT_EQ(accessClass(f(1)), kAccessRam);
    EXPECT_FALSE(has(1, OPF_UNMASKED_ADDRESS)) << "a KSEG0 base needs its segment masked";
    EXPECT_EQ(accessClass(f(3)), kAccessBios);
    EXPECT_EQ(accessClass(f(5)), kAccessScratchpad);
    EXPECT_TRUE(has(5, OPF_KEEP_CODE | OPF_UNMASKED_ADDRESS));
    EXPECT_EQ(accessClass(f(7)), kAccessUnclassified) << "no map holds 0x00800000";
}

// The BIOS is read-only: with routines for its stores, its loads are still read directly, and its
// stores keep the class that sends them to the host, where the routines take them.
TEST_F(Optimizer, KnownBiosAccessesKeepTheirClassWhenTheBiosHasRoutines) {
    // Static because the map's pointer is still there when TearDown destroys the state, after the
    // test body has returned. Its entries can stay empty: the test only builds a block and never
    // runs it.
    static constexpr MemoryMapOps kRoutines{};
    maps[kMapBios].ops = &kRoutines;
    recreate();
    optimize("lui $t2, 0xBFC0\n lw $t3, 0($t2)\n sw $t0, 4($t2)\n syscall");
    EXPECT_EQ(accessClass(f(1)), kAccessBios);
    EXPECT_EQ(accessClass(f(2)), kAccessBios);
}

// The map must hold the whole access at the highest address the base may give, not only its
// first byte.
TEST_F(Optimizer, KnownAccessesRunningPastTheirMapAreLeftUnclassified) {
    // Each pair straddles an end. A word at 0x801FFFFC stops exactly at the end of RAM, while one
    // at 0x801FFFFE takes two bytes of the mirror. In the scratchpad 0x3FE + 2 = 0x400 just fits
    // and 0x3FD + 4 = 0x401 does not. The BIOS word starts three bytes before the end and needs
    // four.
    optimize(R"(
        lui $t0, 0x8020
        lw $t1, -4($t0)
        lw $t1, -2($t0)
        lhu $t1, -1($t0)
        lbu $t1, -1($t0)
        lui $t2, 0x1F80
        sh $t1, 0x3FE($t2)
        sw $t1, 0x3FD($t2)
        lui $t3, 0xBFC8
        lw $t1, -3($t3)
        lui $t5, 0x801F
        andi $t4, $a0, 0xFFFC
        or $t4, $t4, $t5
        lw $t1, 0($t4)
        lw $t1, 2($t4)
        syscall)");
    EXPECT_EQ(accessClass(f(1)), kAccessRam) << "the last word of RAM";
    EXPECT_EQ(accessClass(f(2)), kAccessUnclassified) << "a word running into the first mirror";
    EXPECT_EQ(accessClass(f(3)), kAccessUnclassified);
    EXPECT_EQ(accessClass(f(4)), kAccessRam) << "the last byte of RAM";
    EXPECT_EQ(accessClass(f(6)), kAccessScratchpad);
    EXPECT_EQ(accessClass(f(7)), kAccessUnclassified) << "a word running past the scratchpad";
    EXPECT_EQ(accessClass(f(9)), kAccessUnclassified) << "a word running past the BIOS";
    // $t4 is only partly known: 0x801F0000 combined with unknown bits under 0xFFFC, so at most
    // 0x801FFFFC. A word there ends with RAM; with offset 2 it would end two bytes beyond.
    EXPECT_EQ(accessClass(f(13)), kAccessRam) << "words up to the last of RAM";
    EXPECT_EQ(accessClass(f(14)), kAccessUnclassified) << "the highest of them runs past RAM";
}

// A block-entry callback sees in-block branches through inline gate checks: the same branches
// stay in the block with it as without it.
TEST_F(Optimizer, LocalBranchesWithAndWithoutABlockEntryCallback) {
    // One branch goes back to record 0 and one forward to record 6, so both directions are
    // covered.
    const char* source = R"(
    1:  addiu $t0, $t0, -1
        bne $t0, $zero, 1b
        addiu $t1, $t1, 1
        beq $t2, $zero, 2f
        nop
        addiu $t3, $t3, 1
    2:  syscall)";
    optimize(source);
    // The first branch's slot was hoisted in front of it.
    EXPECT_TRUE(has(2, OPF_IN_BLOCK_BRANCH));
    EXPECT_TRUE(has(0, OPF_JOIN_POINT));
    EXPECT_TRUE(has(3, OPF_IN_BLOCK_BRANCH));
    EXPECT_TRUE(has(6, OPF_JOIN_POINT));
    // The flags are copied because the next optimize() frees the block they are read from.
    std::vector<std::uint32_t> withoutCallback;
    for (std::uint32_t i = 0; i < current->opcodeCount; ++i) withoutCallback.push_back(current->opcodes[i].flags);
    optimize(source, true);
    // An assertion, since the loop below indexes the copy by the new block's count.
    ASSERT_EQ(current->opcodeCount, withoutCallback.size());
    for (std::uint32_t i = 0; i < current->opcodeCount; ++i) EXPECT_EQ(current->opcodes[i].flags, withoutCallback[i]) << i;
}

// A load-delay swap moves the reader in front of the load at a branch's target: the branch
// still joins there, at the reader, which runs before the load lands on every path; a load in
// its delay slot would land between the two, so that branch leaves the block.
TEST_F(Optimizer, BranchesToASwappedLoadStayInTheBlock) {
    struct Case {
        const char* slot;
        bool inBlock;
    };
    for (const Case& c : {Case{"addiu $t3, $t3, 1", true}, Case{"lw $t3, 0($a1)", false}}) {
        SCOPED_TRACE(c.slot);
        // The label is record 3, which holds the addu after the swap, with the lw behind it in
        // record 4. The addiu in record 2 keeps the target away from the word just past the slot,
        // where the branch would do nothing.
        optimize(std::string("beq $t2, $zero, 1f\n ") + c.slot + R"(
            addiu $t4, $t4, 1
        1:  lw $t0, 0($a0)
            addu $t1, $t0, $t2
            syscall)");
        // The slot may be hoisted in front of its branch.
        const std::uint32_t branch = opOf(w(0)) == OP_BEQ ? 0 : 1;
        EXPECT_EQ(opOf(w(branch)), OP_BEQ);
        EXPECT_EQ(opOf(w(3)), OP_SPECIAL) << "the reader runs first";
        EXPECT_EQ(has(branch, OPF_IN_BLOCK_BRANCH), c.inBlock);
        // No other branch aims at record 3, so it is a join point only if this one stays in the
        // block.
        EXPECT_EQ(has(3, OPF_JOIN_POINT), c.inBlock);
    }
}

TEST_F(Optimizer, DelaySlotHoisting) {
    optimize("beq $t0, $t1, 1f\n addiu $t2, $t2, 1\n nop\n 1: syscall");
    EXPECT_EQ(opOf(w(0)), OP_ADDIU);
    EXPECT_EQ(opOf(w(1)), OP_BEQ);
    EXPECT_TRUE(has(0, OPF_SLOT_HOISTED) && has(1, OPF_SLOT_HOISTED));
    // Hoisted, the addiu would make the branch compare $t0 + 1.
    optimize("beq $t0, $t1, 1f\n addiu $t0, $t0, 1\n nop\n 1: syscall");
    EXPECT_EQ(opOf(w(0)), OP_BEQ) << "the slot writes a compared register";
    // JAL sets $ra to kCode + 8 before its slot runs; hoisted, the addu would copy the old $ra.
    optimize("jal 0x80010100\n addu $t0, $ra, $zero");
    EXPECT_EQ(opOf(w(0)), OP_JAL) << "the slot reads the link register";
    optimize("j 0x80010100\n syscall");
    EXPECT_FALSE(has(0, OPF_SLOT_HOISTED));
}

TEST_F(Optimizer, DecidedBranches) {
    struct Case {
        const char* source;
        std::uint32_t word;  // what the branch (record 1) becomes; a branch just past its slot does nothing
    };
    // The label is record 4 and offsets count from the slot, record 2, hence the 2. As a signed
    // number 0x80000000 is negative, so BLTZ and BLEZ are taken and BGEZ and BGTZ are not. The
    // last case compares a register with itself, which is decided whatever it holds.
    const Case cases[] = {
        {"li $t0, 5\n beq $t0, $zero, 1f\n nop\n nop\n 1: syscall", 0},
        {"li $t0, 5\n bne $t0, $zero, 1f\n nop\n nop\n 1: syscall", encodeAlwaysTaken(2)},
        {"li $t0, 5\n bltz $t0, 1f\n nop\n nop\n 1: syscall", 0},
        {"lui $t0, 0x8000\n bltz $t0, 1f\n nop\n nop\n 1: syscall", encodeAlwaysTaken(2)},
        {"lui $t0, 0x8000\n bgez $t0, 1f\n nop\n nop\n 1: syscall", 0},
        {"lui $t0, 0x8000\n blez $t0, 1f\n nop\n nop\n 1: syscall", encodeAlwaysTaken(2)},
        {"lui $t0, 0x8000\n bgtz $t0, 1f\n nop\n nop\n 1: syscall", 0},
        {"li $t0, 5\n beq $t0, $t0, 1f\n nop\n nop\n 1: syscall", encodeAlwaysTaken(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        optimize(c.source, true);
        EXPECT_EQ(w(1), c.word);
    }
    optimize("j 1f\n nop\n nop\n 1: syscall", true);
    EXPECT_EQ(w(0), encodeAlwaysTaken(2)) << "a jump within reach becomes a relative branch";
}

TEST_F(Optimizer, SimplerEquivalents) {
    // $t0 has no bits above bit 7, so masking it with 0xFFFF changes nothing, and neither does an
    // OR with 0. The NOR has its operand in rt; the NOT that replaces it reads it from rs.
    optimize("andi $t0, $t1, 0xFF\n andi $t2, $t0, 0xFFFF\n ori $t3, $t2, 0\n nor $t4, $zero, $t3\n syscall");
    EXPECT_TRUE(isMeta(w(1), META_MOV));
    EXPECT_TRUE(isMeta(w(2), META_MOV));
    EXPECT_TRUE(isMeta(w(3), META_NOT));
    EXPECT_EQ(rsOf(w(3)), static_cast<std::uint32_t>(kT3));
    // A shift count known to be 3 goes into the instruction itself, and a shift by 0 is only a
    // move.
    optimize("li $t1, 3\n sllv $t0, $t2, $t1\n srl $t3, $t2, 0\n syscall");
    EXPECT_TRUE(isSpecial(w(1), FN_SLL));
    EXPECT_EQ(saOf(w(1)), 3u);
    EXPECT_TRUE(isMeta(w(2), META_MOV));
}

TEST_F(Optimizer, MultiplyAndDivideResults) {
    optimize("li $t1, 3\n div $zero, $t0, $t1\n mflo $t2\n syscall");
    EXPECT_TRUE(has(1, OPF_DIVISOR_NONZERO));
    optimize("mult $t0, $t1\n mult $t2, $t3\n mflo $t4\n mfhi $t5\n syscall");
    EXPECT_FALSE(has(0, OPF_SKIP_LO) || has(0, OPF_SKIP_HI)) << "neither read: both kept";
    // The first product's LO is read, but the second MULT replaces its HI before any MFHI, so only
    // that half can be skipped.
    optimize("mult $t0, $t1\n mflo $t4\n mult $t2, $t3\n mflo $t5\n mfhi $t6\n syscall");
    EXPECT_TRUE(has(0, OPF_SKIP_HI));
    EXPECT_FALSE(has(0, OPF_SKIP_LO));
}

TEST_F(Optimizer, KnowledgeAfterALink) {
    optimize("jal 0x80010100\n nop", true);
    KnowledgeTable table = initialKnowledge();
    // The index names the record being reached: passing 1 adds what record 0, the JAL, leaves
    // behind. The link is the address past the JAL and its slot.
    propagate_constants(*current, 1, table);
    EXPECT_EQ(table[31].known, 0xFFFFFFFFu);
    EXPECT_EQ(table[31].value, kCode + 8);
}

// Sums of two halfword-sized values may need a 17th bit; an AND with a value of unknown sign
// keeps only the sign bits both operands share.
TEST_F(Optimizer, SignCopiesClaimOnlyWhatHolds) {
    // The sign mask covers the top bits known to equal the sign. A halfword gives 0xFFFF8000, but
    // 0x7FFF + 0x7FFF = 0xFFFE uses bit 15 for the value, so a sum keeps only 0xFFFF0000. A byte's
    // 0xFFFFFF80 and a halfword's 0xFFFF8000 share 0xFFFF8000.
    optimize("lh $t0, 0($a0)\n lh $t1, 2($a0)\n nop\n addu $t2, $t0, $t1\n addiu $t3, $t0, 0x7FFF\n"
             " lb $t4, 4($a0)\n nop\n and $t5, $t4, $t0\n lui $t6, 0x7FFF\n ori $t6, $t6, 0xFFFF\n addiu $t7, $t6, 1\n syscall",
             true);
    KnowledgeTable table = initialKnowledge();
    // Each call builds on the table the previous one left, so the records must be visited in order
    // from 1.
    for (std::uint32_t i = 1; i < current->opcodeCount; ++i) propagate_constants(*current, i, table);
    EXPECT_EQ(table[kT2].sign, 0xFFFF0000u);
    EXPECT_EQ(table[kT2].known, 0u);
    EXPECT_EQ(table[kT3].sign, 0xFFFF0000u);
    EXPECT_EQ(table[kT5].sign, 0xFFFF8000u);
    EXPECT_EQ(table[kT7].known, 0xFFFFFFFFu) << "a wrapping constant sum is exact";
    EXPECT_EQ(table[kT7].value, 0x80000000u);
}

TEST_F(Optimizer, WaitLoops) {
    // Each pass reads the same word and changes nothing itself, so only something outside the loop
    // can end it.
    optimize("1: lw $t0, 0($sp)\n nop\n beq $t0, $zero, 1b\n nop\n syscall");
    mark_wait_loops(*current);
    EXPECT_TRUE(has(2, OPF_WAIT_LOOP));
    // Here each pass brings $t0 closer to zero, so the loop ends by its own work.
    optimize("1: addiu $t0, $t0, -1\n bne $t0, $zero, 1b\n nop\n syscall");
    mark_wait_loops(*current);
    EXPECT_FALSE(has(1, OPF_WAIT_LOOP)) << "the loop changes what it tests";
}

TEST_F(Optimizer, WriteBackActionsAndPcPreload) {
    // The block ends with nothing else using $t0, $t1 or $t2, so all three are given up at the
    // addu.
    optimize("addu $t0, $t1, $t2\n syscall");
    EXPECT_EQ(action(0, OPF_RD_ACTION_SHIFT), kActionUnload);
    EXPECT_EQ(action(0, OPF_RS_ACTION_SHIFT), kActionUnload);
    EXPECT_EQ(action(0, OPF_RT_ACTION_SHIFT), kActionUnload);
    EXPECT_TRUE(current->flags & BLOCK_LOADS_PC) << "the SYSCALL needs the pc";
    optimize("addu $t0, $t1, $t2\n jal 0x80010100\n nop", true);
    EXPECT_FALSE(current->flags & BLOCK_LOADS_PC) << "a gated exit loads its pc only on its way to the dispatcher";
    // The second addu replaces $t0 without reading it, so the first result need not be written
    // back. The next pc comes from $ra, which leaves no constant pc to load ahead.
    optimize("addu $t0, $t1, $t2\n addu $t0, $t3, $t3\n jr $ra\n nop");
    EXPECT_EQ(action(0, OPF_RD_ACTION_SHIFT), kActionDiscard) << "overwritten before any read";
    EXPECT_FALSE(current->flags & BLOCK_LOADS_PC);
}

}  // namespace
}  // namespace psx::testing
