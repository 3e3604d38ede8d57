// Compiled code against the interpreter on seeded random programs: every run() of the fixture
// also runs the same slice from the same state with every block interpreted and compares
// registers, HI/LO, coprocessor registers, RAM, scratchpad, exit flags, cycle count, next pc,
// executed instructions and host callbacks. Programs are loaded one after the other at the
// same address, as a loader would, so their blocks also replace the previous program's.

#include <format>

#include "tests/support_mips/random_programs.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

// The main comparison compiles this many blocks; the variants a third of it.
constexpr std::uint64_t kBlocksToCompile = 10000;

class Differential : public RecompilerTest {
protected:
    // Runs programs of the given shape from successive seeds until `blocks` blocks were compiled
    // in all; the seed of a mismatch is in the failure's trace.
    void compareUntilEnoughBlocks(const ProgramShape& shape, std::uint32_t firstSeed, std::uint64_t blocks) {
        const std::uint64_t before = counters().compiledBlocks;
        for (std::uint32_t seed = firstSeed; counters().compiledBlocks - before < blocks && !HasFailure();
             ++seed) {
            SCOPED_TRACE(std::format("seed {}", seed));
            prepare(seed, shape);
            run();
            EXPECT_EQ(flags() & ~EXIT_CHECK_INTERRUPT, EXIT_SYSCALL);
        }
    }

    void prepare(std::uint32_t seed, const ProgramShape& shape) {
        ProgramGenerator generator(seed);
        const std::vector<std::uint32_t> program = generator.generate(shape, kCode, kData);
        load(program);
        recompilerInvalidate(state, kCode, 4 * static_cast<std::uint32_t>(program.size()));
        for (std::uint32_t r = 1; r < 34; ++r) reg(r) = generator.value();
        reg(ProgramGenerator::kDataBase) = kData;
        reg(ProgramGenerator::kStackBase) = kData + ProgramGenerator::kDataBytes / 2;
        reg(ProgramGenerator::kScratchBase) = ProgramGenerator::kScratchpadData;
        for (std::uint32_t i = 0; i < ProgramGenerator::kDataBytes; ++i) {
            host(kData)[i] = static_cast<std::uint8_t>(generator.value());
            scratchpad[(ProgramGenerator::kScratchpadData & 0x3FF) + i] = static_cast<std::uint8_t>(generator.value());
        }
        for (std::uint32_t r = 0; r < 32; ++r) {
            state->registers.cp2d[r] = generator.value();
            state->registers.cp2c[r] = generator.value();
        }
        for (std::uint32_t r : {3u, 5u, 6u, 7u, 9u, 11u, 14u, 15u}) state->registers.cp0[r] = generator.value();
    }
};

constexpr ProgramShape kEverything{.scratchpad = true, .coprocessors = true, .loadDelays = true};

TEST_F(Differential, RandomBlocksWithLocalBranches) { compareUntilEnoughBlocks(kEverything, 1, kBlocksToCompile); }

TEST_F(Differential, RandomBlocksWithABlockEntryCallback) {
    ops.blockEntry = [](RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; };
    blockEntryAlwaysContinues = true;
    recreate();
    compareUntilEnoughBlocks(kEverything, 100001, kBlocksToCompile / 3);
}

TEST_F(Differential, RandomBlocksWithDirectGteMoves) {
    ops.cop2Notify = nullptr;
    recreate();
    compareUntilEnoughBlocks(kEverything, 200001, kBlocksToCompile / 3);
}

// Slices that end in the middle of the programs, where the cycle target falls.
TEST_F(Differential, RandomProgramsInShortSlices) {
    for (std::uint32_t seed = 300001; seed < 300301 && !HasFailure(); ++seed) {
        SCOPED_TRACE(std::format("seed {}", seed));
        prepare(seed, kEverything);
        std::uint32_t pc = kCode;
        for (int slice = 0; slice < 1000 && !(flags() & EXIT_SYSCALL); ++slice) pc = run(pc, 2 + 2 * (seed % 23));
    }
}

}  // namespace
}  // namespace psx::testing
