// The optimizer may only change how a block is run, never what it computes: for seeded random
// programs the optimized opcode lists and the lists as decoded leave the same registers, HI and
// LO, memory, cycle count and instruction count.

#include <algorithm>
#include <array>
#include <format>

#include "recompiler/interpreter/interpreter.hpp"
#include "tests/support_mips/random_programs.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

struct Outcome {
    std::array<std::uint32_t, 34> gpr;
    std::vector<std::uint8_t> data;
    std::uint32_t pc, cycles, flags;
    std::uint64_t instructions;
};

class OptimizerEquivalence : public RecompilerTest {
protected:
    std::vector<std::uint32_t> program;
    std::array<std::uint32_t, 34> initialRegisters{};
    std::vector<std::uint8_t> initialData;

    void prepare(std::uint32_t seed) {
        ProgramGenerator generator(seed);
        program = generator.generate(ProgramShape{}, kCode, kData);
        for (std::uint32_t r = 1; r < 34; ++r) initialRegisters[r] = generator.value();
        initialRegisters[ProgramGenerator::kDataBase] = kData;
        initialRegisters[ProgramGenerator::kStackBase] = kData + ProgramGenerator::kDataBytes / 2;
        initialData.resize(ProgramGenerator::kDataBytes);
        for (std::uint8_t& byte : initialData) byte = static_cast<std::uint8_t>(generator.value());
    }

    void reset() {
        std::fill(ram.begin(), ram.end(), 0);
        load(program);
        std::copy(initialData.begin(), initialData.end(), host(kData));
        state->registers.gpr = initialRegisters;
        recompilerResetCycleCount(state, 0);
    }

    Outcome outcome(std::uint32_t pc) {
        return {state->registers.gpr, std::vector<std::uint8_t>(host(kData), host(kData) + ProgramGenerator::kDataBytes),
                pc, state->currentCycle, flags(), executed()};
    }

    // Through the recompiler's own path: blocks are built, optimized and cached.
    Outcome runOptimized() {
        reset();
        std::uint32_t pc = recompilerExecute(state, kCode, 1000000);
        return outcome(pc);
    }

    // Every block decoded afresh and interpreted as the guest wrote it (under a fallback reason,
    // as the interpreter always runs).
    Outcome runAsDecoded() {
        reset();
        state->exitFlags = 0;
        state->currentFallbackReason = static_cast<std::uint32_t>(FallbackReason::SelfModifyingCode);
        std::uint32_t pc = kCode;
        for (int blocks = 0; !state->exitFlags && blocks < 100000; ++blocks) {
            Block* b = decodeBlock(*state, pc);
            if (!b) break;
            pc = emulateBlock(*state, *b, pc);
            freeBlock(*state, b);
        }
        state->currentFallbackReason = 0;
        return outcome(pc);
    }

    void expectSame(const Outcome& optimized, const Outcome& decoded, std::uint32_t seed) {
        SCOPED_TRACE(std::format("seed {}", seed));
        EXPECT_EQ(decoded.flags, EXIT_SYSCALL);
        EXPECT_EQ(optimized.flags, decoded.flags);
        EXPECT_EQ(optimized.pc, decoded.pc);
        for (std::uint32_t r = 0; r < 34; ++r) EXPECT_EQ(optimized.gpr[r], decoded.gpr[r]) << "register " << r;
        EXPECT_EQ(optimized.data, decoded.data);
        EXPECT_EQ(optimized.cycles, decoded.cycles);
        EXPECT_EQ(optimized.instructions, decoded.instructions);
    }

    void checkSeeds(std::uint32_t first, std::uint32_t count) {
        for (std::uint32_t seed = first; seed < first + count && !HasFailure(); ++seed) {
            prepare(seed);
            recreate();
            Outcome decoded = runAsDecoded();
            recreate();
            Outcome optimized = runOptimized();
            expectSame(optimized, decoded, seed);
        }
    }
};

TEST_F(OptimizerEquivalence, WithLocalBranches) { checkSeeds(1, 300); }

TEST_F(OptimizerEquivalence, WithABlockEntryCallbackAsTheExecutorInstallsIt) {
    ops.blockEntry = [](RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; };
    checkSeeds(1001, 300);
}

}  // namespace
}  // namespace psx::testing
