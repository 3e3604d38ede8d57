// In-block loops that keep guest registers in host registers from their back-edges to their
// head: every way into the head (the fall-in, a back-edge, the dispatcher's entry after a slice
// ends inside the loop, the gate's calm and full tests) must find the values the interpreter
// has, whatever the body did to the cache.

#include <gtest/gtest.h>

#include <string>

#include "tests/recompiler/gate_host.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

struct LoopCase {
    const char* name;
    const char* body;  // runs with a0 counting rounds down; s0 points at data
};

// Each body reads registers it wrote in the round before, which the head keeps.
const LoopCase kLoops[] = {
    {"sums", R"(
    addu $t0, $t0, $t1
    xor $t1, $t1, $t0
    addiu $t2, $t2, 3
    subu $t3, $t3, $t2)"},
    // A store and a load through kept registers, the load writing a kept one.
    {"stores and loads", R"(
    sw $t0, 0($s0)
    addiu $s0, $s0, 4
    lw $t1, -4($s0)
    addu $t0, $t0, $t1
    addiu $t0, $t0, 1)"},
    // More registers than the cache has: the kept ones leave their host registers in the body.
    {"registers evicted", R"(
    addu $t0, $t0, $t1
    addiu $t1, $t1, 1
    addu $t4, $t0, $t1
    addu $t5, $t4, $t2
    addu $t6, $t5, $t3
    addu $t7, $t6, $t4
    addu $t8, $t7, $t5
    addu $t9, $t8, $t6
    addu $v0, $t9, $t7
    addu $v1, $v0, $t8
    addu $a1, $v1, $t9
    addu $a2, $a1, $v0
    addu $t2, $t2, $a2
    xor $t3, $t3, $a1)"},
    // r31 written in the loop: the gate tests the back-edge's entry in full, which uses host
    // registers of the cache.
    {"ra moves", R"(
    addu $t0, $t0, $t1
    addiu $ra, $ra, 1
    addu $t1, $t1, $ra
    xor $t2, $t2, $t0
    addu $t3, $t3, $t2)"},
    // The body rewrites one of its own words each round: its block is revoked and built again
    // while the loop runs.
    {"code patched", R"(
    lui $s1, %hi(patch)
    lw $t6, %lo(patch)($s1)
    addu $t0, $t0, $t1
    addiu $t6, $t6, 1
    sw $t6, %lo(patch)($s1)
patch:
    addiu $t1, $t1, 1
    xor $t2, $t2, $t1)"},
    // The same through a pointer loaded from memory, which the optimizer cannot follow: only the
    // store itself finds that it wrote its block's code.
    {"code patched through a loaded pointer", R"(
    lui $s1, %hi(patch)
    addiu $s1, $s1, %lo(patch)
    sw $s1, 0($s0)
    lw $s2, 0($s0)
    addu $t0, $t0, $t1
    lw $t6, 0($s2)
    nop
    addiu $t6, $t6, 1
    sw $t6, 0($s2)
patch:
    addiu $t1, $t1, 1
    xor $t2, $t2, $t1)"},
    // A forward branch inside the body, which joins the body at a join point of its own.
    {"branch inside", R"(
    andi $t4, $t0, 1
    beq $t4, $zero, even
    addiu $t0, $t0, 3
    addu $t1, $t1, $t0
even:
    addu $t2, $t2, $t1
    addiu $t0, $t0, 1)"},
    // The same where the join's load has its reader moved in front of it, which the fall-in
    // and the taken path both reach with the registers the loop keeps.
    {"branch to a delayed load", R"(
    sw $t0, 0($s0)
    andi $t4, $t0, 1
    beq $t4, $zero, even
    addiu $t0, $t0, 3
    addu $t1, $t1, $t0
even:
    lw $t5, 0($s0)
    addu $t2, $t2, $t5
    xor $t3, $t3, $t2
    addiu $t0, $t0, 1)"},
    // Two joins inside the body, one reached from before the other's branch.
    {"branches over branches", R"(
    andi $t4, $t0, 3
    beq $t4, $zero, second
    addiu $t0, $t0, 1
    addu $t1, $t1, $t0
    bne $t4, $t2, third
    subu $t2, $t2, $t1
second:
    xor $t3, $t3, $t0
third:
    addu $t2, $t2, $t3)"},
};

enum class Entry { Plain, Gated };

class KeptLoops : public RecompilerTest, public ::testing::WithParamInterface<Entry> {
protected:
    GateHost host;

    void SetUp() override {
        if (GetParam() == Entry::Gated) {
            ops.blockEntry = &GateHost::answer;
            ops.blockEntryOpaque = &host;
            blockEntryAlwaysContinues = true;
        }
        RecompilerTest::SetUp();
        if (GetParam() == Entry::Gated) recompilerSetBlockEntryGate(state, &host.gate);
    }

    // The loop at the block's start, or after a prologue that leaves values in the cache.
    void loadLoop(const LoopCase& loop, bool prologue) {
        const std::string head = prologue ? "addiu $t0, $t0, 5\n addiu $t3, $t3, 7\nloop:" : "loop:";
        loadAsm(head + loop.body + R"(
    addiu $a0, $a0, -1
    bne $a0, $zero, loop
    addiu $t3, $t3, 1
    break 1, 0)");
        recompilerInvalidateAll(state);
        for (std::uint32_t r = 1; r < 32; ++r) reg(r) = r * 0x01010101u;
        reg(kA0) = 12;
        reg(kS0) = kData;
    }
};

TEST_P(KeptLoops, EveryRoundSeesTheInterpretersRegisters) {
    for (const LoopCase& loop : kLoops)
        for (const bool prologue : {false, true}) {
            SCOPED_TRACE(std::string(loop.name) + (prologue ? " after a prologue" : " at the block's start"));
            // Twice: the second run finds the gate's records of the first.
            for (int pass = 0; pass < 2; ++pass) {
                loadLoop(loop, prologue);
                run();
                EXPECT_EQ(flags(), EXIT_BREAK);
                EXPECT_EQ(reg(kA0), 0u);
            }
        }
}

// Slices end inside the loop: the next enters the head through its lookup slot.
TEST_P(KeptLoops, SlicesEndingInsideTheLoopResumeItAsTheInterpreter) {
    for (const LoopCase& loop : kLoops)
        for (const std::uint32_t slice : {5u, 13u}) {
            SCOPED_TRACE(std::string(loop.name) + ", slices of " + std::to_string(slice));
            loadLoop(loop, true);
            std::uint32_t pc = run(kCode, slice);
            for (int round = 0; round < 2000 && flags() == 0 && !HasFailure(); ++round) pc = run(pc, slice);
            EXPECT_EQ(flags(), EXIT_BREAK);
            EXPECT_EQ(reg(kA0), 0u);
        }
}

INSTANTIATE_TEST_SUITE_P(Entries, KeptLoops, ::testing::Values(Entry::Plain, Entry::Gated),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                             return info.param == Entry::Plain ? std::string("Plain") : std::string("Gated");
                         });

}  // namespace
}  // namespace psx::testing
