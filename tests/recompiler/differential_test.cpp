// Compiled code against the interpreter on seeded random programs: every run() of the fixture
// also runs the same slice from the same state with every block interpreted and compares
// registers, HI/LO, coprocessor registers, RAM, BIOS, scratchpad, exit flags, cycle count, next
// pc, executed instructions and host callbacks. Programs are loaded one after the other at the
// same address, as a loader would, so their blocks also replace the previous program's. Each
// program runs to its end marker, resuming after every BREAK and SYSCALL inside it; programs of
// plain CPU code are also checked against an independent R3000A. A failure names the seed and
// lists the program.

#include <algorithm>
#include <format>

#include "tests/recompiler/recompiler_fixture.hpp"
#include "tests/support_mips/random_programs.hpp"
#include "tests/support_mips/reference_cpu.hpp"

namespace psx::testing {
namespace {

// The main comparison compiles this many blocks; the variants a third of it.
constexpr std::uint64_t kBlocksToCompile = 10000;

// Bases the region subroutine's accesses go through: RAM by three of its names, the scratchpad
// and the BIOS.
constexpr std::uint32_t kRegions[] = {0x80100000, 0xA0100040, 0x00300080, 0x1F800200, 0xBFC00100};

constexpr ProgramShape kEverything{.scratchpad = true, .coprocessors = true, .loadDelays = true};
constexpr ProgramShape kHandOvers = handOverShape();
constexpr ProgramShape kSystem = everyKindShape(kRegions);

class Differential : public RecompilerTest {
protected:
    // Runs programs of the given shape from successive seeds until `blocks` blocks were compiled
    // in all.
    void compareUntilEnoughBlocks(const ProgramShape& shape, std::uint32_t firstSeed, std::uint64_t blocks) {
        const std::uint64_t before = counters().compiledBlocks;
        for (std::uint32_t seed = firstSeed; counters().compiledBlocks - before < blocks && !HasFailure(); ++seed)
            check(shape, seed);
    }

    // One program in slices that end where the cycle target falls (0: no target).
    void check(const ProgramShape& shape, std::uint32_t seed, std::uint32_t sliceCycles = 0) {
        SCOPED_TRACE(std::format("seed {}", seed));
        const std::vector<std::uint32_t> program = prepare(seed, shape);
        if (plainCpu(shape)) runReference();
        runToEnd(sliceCycles);
        if (plainCpu(shape)) expectSameAsReferenceCpu();
        if (HasFailure()) ADD_FAILURE() << "program of seed " << seed << ":\n" << disassembleMips(program, kCode);
    }

    // The share of instructions that ran as compiled code, over the whole test.
    void expectCompiledShareAtLeast(double share) {
        const double compiled = static_cast<double>(counters().jitInstructions);
        EXPECT_GE(compiled / static_cast<double>(executed()), share)
            << counters().jitInstructions << " compiled, " << counters().fallbackInstructions << " interpreted";
    }

    std::vector<std::uint32_t> prepare(std::uint32_t seed, const ProgramShape& shape) {
        ProgramGenerator generator(seed);
        const std::vector<std::uint32_t> program = generator.generate(shape, kCode, kData);
        end_ = generator.end();
        load(program);
        recompilerInvalidate(state, kCode, 4 * static_cast<std::uint32_t>(program.size()));
        for (std::uint32_t r = 1; r < 34; ++r) reg(r) = generator.value();
        reg(ProgramGenerator::kDataBase) = kData;
        reg(ProgramGenerator::kStackBase) = kData + ProgramGenerator::kDataBytes / 2;
        reg(ProgramGenerator::kScratchBase) = ProgramGenerator::kScratchpadData;
        for (std::uint32_t i = 0; i < ProgramGenerator::kDataBytes; ++i) {
            host(kData)[i] = static_cast<std::uint8_t>(generator.value());
            scratchpad[(ProgramGenerator::kScratchpadData & 0x3FF) + i] = static_cast<std::uint8_t>(generator.value());
            bios[0x100 + i] = static_cast<std::uint8_t>(generator.value());
        }
        for (std::uint32_t r = 0; r < 32; ++r) {
            state->registers.cp2d[r] = generator.value();
            state->registers.cp2c[r] = generator.value();
        }
        for (std::uint32_t r : {3u, 5u, 6u, 7u, 9u, 11u, 14u, 15u}) state->registers.cp0[r] = generator.value();
        state->registers.cp0[COP0_SR] = state->registers.cp0[COP0_CAUSE] = 0;
        return program;
    }

    // Slices until the end marker, going on after each BREAK, SYSCALL and undefined word before it.
    void runToEnd(std::uint32_t sliceCycles) {
        constexpr std::uint32_t kStops =
            EXIT_SEGFAULT | EXIT_NOMEM | EXIT_DELAY_SLOT | EXIT_FALLBACK_REFUSED | EXIT_HOOK_REFUSED;
        std::uint32_t pc = kCode;
        for (int slice = 0; slice < 5000; ++slice) {
            pc = sliceCycles ? run(pc, sliceCycles) : run(pc);
            if (HasFailure()) return;
            if ((flags() & EXIT_SYSCALL) && pc == end_) return;
            if (flags() & kStops) break;
            if (flags() & (EXIT_BREAK | EXIT_SYSCALL | EXIT_BAD_OPCODE)) pc += 4;
        }
        ADD_FAILURE() << std::format("the program did not reach its end 0x{:08X}: pc 0x{:08X}, exit flags 0x{:X}", end_,
                                     pc, flags());
    }

    void runReference() {
        referenceMemory_.ram = ram;
        std::ranges::copy(scratchpad, referenceMemory_.scratchpad.begin());
        reference_.gpr = {};
        for (std::uint32_t r = 0; r < 32; ++r) reference_.gpr[r] = reg(r);
        reference_.lo = lo();
        reference_.hi = hi();
        referenceEnded_ = reference_.run(kCode, end_, 100000);
        EXPECT_TRUE(referenceEnded_) << reference_.error();
    }

    void expectSameAsReferenceCpu() {
        if (!referenceEnded_) return;
        SCOPED_TRACE("against the independent R3000A");
        for (std::uint32_t r = 1; r < 32; ++r) EXPECT_EQ(reg(r), reference_.gpr[r]) << "general register " << r;
        EXPECT_EQ(lo(), reference_.lo);
        EXPECT_EQ(hi(), reference_.hi);
        expectSameBytes("RAM", ram, referenceMemory_.ram);
        expectSameBytes("scratchpad", scratchpad, referenceMemory_.scratchpad);
    }

private:
    std::uint32_t end_ = 0;
    ReferenceMemory referenceMemory_;
    ReferenceCpu reference_{referenceMemory_};
    bool referenceEnded_ = false;
};

TEST_F(Differential, RandomBlocksWithLocalBranches) {
    compareUntilEnoughBlocks(kEverything, 1, kBlocksToCompile);
    expectCompiledShareAtLeast(0.98);
}

TEST_F(Differential, RandomBlocksWithABlockEntryCallback) {
    ops.blockEntry = [](RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; };
    blockEntryAlwaysContinues = true;
    recreate();
    compareUntilEnoughBlocks(kEverything, 100001, kBlocksToCompile / 3);
    compareUntilEnoughBlocks(kSystem, 110001, kBlocksToCompile / 3);
    // A load after a branch pair left to the interpreter, read further on.
    check(kSystem, 731814);
    expectCompiledShareAtLeast(0.95);
}

TEST_F(Differential, RandomBlocksWithDirectGteMoves) {
    ops.cop2Notify = nullptr;
    recreate();
    compareUntilEnoughBlocks(kEverything, 200001, kBlocksToCompile / 3);
}

TEST_F(Differential, HandOversAgainstTheInterpreterAndAnIndependentCpu) {
    compareUntilEnoughBlocks(kHandOvers, 400001, kBlocksToCompile / 2);
    expectCompiledShareAtLeast(0.98);
}

TEST_F(Differential, SystemControlNestedBranchesPatchedCodeAndRegions) {
    compareUntilEnoughBlocks(kSystem, 500001, kBlocksToCompile / 2);
    expectCompiledShareAtLeast(0.9);
}

// Slices that end in the middle of the programs, where the cycle target falls; in the programs
// of the last seeds some end at a join point inside a compiled block.
TEST_F(Differential, RandomProgramsInShortSlices) {
    auto sliced = [&](std::uint32_t seed) { check(kSystem, seed, 2 + 2 * (seed % 23)); };
    for (std::uint32_t seed = 300001; seed < 300301 && !HasFailure(); ++seed) sliced(seed);
    for (std::uint32_t seed : {740099u, 740267u, 741412u})
        if (!HasFailure()) sliced(seed);
}

// Where a slice ends depends on the blocks: compiled code enters the join point after a branch
// pair it leaves to the interpreter inside the pair's block, which ends a word later, while the
// interpreter starts a block of its own there, which ends at a jump or at a SYSCALL. Both go on
// to a common stop and agree there.
TEST_F(Differential, ASliceThatEndsAtAJoinPointMeetsTheInterpreter) {
    constexpr std::string_view kPair = R"(
    beq $a0, $a1, skip
    jr $t5
    nop
next:
    addiu $t0, $t0, 1
)";
    struct Ending {
        std::string_view code;
        std::uint32_t stop, flags;
    };
    const Ending endings[] = {
        {"j last\n addiu $t1, $t1, 1\n skip: break\n last: addiu $t1, $t1, 1\n syscall", kCode + 28, 0},
        {"syscall\n skip: break", kCode + 16, EXIT_SYSCALL},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.code);
        loadAsm(std::string(kPair) + std::string(ending.code));
        recompilerInvalidateAll(state);
        reg(kA0) = 1;
        reg(kA1) = 2;
        reg(kT5) = kCode + 12;
        reg(kT0) = reg(kT1) = 0;
        EXPECT_EQ(run(kCode, 6), ending.stop);
        EXPECT_EQ(flags(), ending.flags);
        EXPECT_EQ(reg(kT0), 1u);
    }
}

}  // namespace
}  // namespace psx::testing
