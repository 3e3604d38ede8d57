// Whole random programs through the executor's own maps and access routines, twice: once as the
// executor runs them (compiled, with its block-entry and fallback callbacks, BREAKs returned to
// the caller, SYSCALLs served, undefined words faulted), once with every block interpreted over
// the same maps and host services (the recompiler's fallback path, driven as the executor drives
// it). Both must reach the program's end marker with the same registers, COP0 registers and
// memory, going on after each BREAK and undefined word; programs of plain CPU code must also agree
// with an independent R3000A. A failure names the seed and lists the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <format>

#include "executor_machine.hpp"
#include "machine/guest_registers.hpp"
#include "tests/app/knob_test_support.hpp"
#include "tests/recompiler/interpreted_run.hpp"
#include "tests/support_mips/random_programs.hpp"
#include "tests/support_mips/reference_cpu.hpp"

namespace {

using executor_test::ExecutorMachine;
using executor_test::kCode;
using psx::ExecutionResult;
using psx::ExitKind;
using psx::testing::ProgramGenerator;
using psx::testing::ProgramShape;

constexpr std::uint32_t kData = 0x80100000;
constexpr std::uint32_t kEndMarker = (0xFFFFFu << 6) | psx::rec::FN_BREAK;
constexpr psx::GuestBudget kBudget{1'000'000, 1'000};

// RAM by three of its names, the scratchpad, the BIOS and I/O registers that answer 0.
constexpr std::uint32_t kRegions[] = {0x80100000, 0xA0100040, 0x00300080, 0x1F800200, 0xBFC00100, 0x1F801400};

constexpr ProgramShape kHandOvers = psx::testing::handOverShape(kEndMarker);
constexpr ProgramShape kSystem = psx::testing::everyKindShape(kRegions, kEndMarker);

struct Program {
    std::vector<std::uint32_t> words;
    std::uint32_t end = 0;
};

// Registers a program starts from.
struct Start {
    std::array<std::uint32_t, psx::kRegisterCount> regs{};
    std::array<std::uint32_t, 16> cop0{};
};

class ExecutorDifferential : public ::testing::Test {
protected:
    // Fallbacks are part of what is compared; the executor's default budget of them is for games.
    knob_test::RuntimeKnob fallbacks_{"TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", "100000"};
    ExecutorMachine compiled_;
    ExecutorMachine interpreted_;

    // The interpreted runs are no slices of the executor: nothing asks it for a fallback there,
    // and where the interpreter asks about a block entry (in a load delay) the run goes on, as
    // the interpreted loop goes on at every other one. A callback stays installed, so that the
    // blocks are built as for the compiled runs.
    void SetUp() override {
        ASSERT_TRUE(interpreted_.executor.ensureInit());
        psx::rec::RecompilerOps& ops = interpreted_.executor.recompiler()->ops;
        ops.fallback = nullptr;
        ops.blockEntry = [](psx::rec::RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; };
    }

    void checkPrograms(const ProgramShape& shape, std::uint32_t firstSeed, std::uint32_t count) {
        for (std::uint32_t seed = firstSeed; seed < firstSeed + count && !HasFailure(); ++seed) check(shape, seed);
    }

    void check(const ProgramShape& shape, std::uint32_t seed) {
        SCOPED_TRACE(std::format("seed {}", seed));
        const Program program = prepare(shape, seed);
        std::optional<psx::testing::ReferenceCpu> reference;
        if (psx::testing::plainCpu(shape)) reference = runReference(program);
        // Every BREAK writes a log line.
        executor_test::captureLog("", [&] { runCompiled(program); });
        runInterpreted(program);
        if (!HasFailure()) expectSame(compiled_.core, interpreted_.core);
        if (reference && !HasFailure()) expectSameAsReference(*reference);
        if (HasFailure())
            ADD_FAILURE() << "program of seed " << seed << ":\n" << psx::testing::disassembleMips(program.words, kCode);
    }

    void expectCompiledShareAtLeast(double share) {
        const psx::ExecutorStats& stats = compiled_.executor.stats();
        const double executed = static_cast<double>(stats.executedInstructions);
        EXPECT_GE((executed - static_cast<double>(stats.fallbackInstructions)) / executed, share)
            << stats.executedInstructions << " executed, " << stats.fallbackInstructions << " interpreted";
    }

private:
    Program prepare(const ProgramShape& shape, std::uint32_t seed) {
        ProgramGenerator generator(seed);
        Program program{generator.generate(shape, kCode, kData), generator.end()};
        Start start;
        for (std::uint32_t r = 1; r < 34; ++r) start.regs[r] = generator.value();
        start.regs[ProgramGenerator::kDataBase] = kData;
        start.regs[ProgramGenerator::kStackBase] = kData + ProgramGenerator::kDataBytes / 2;
        start.regs[ProgramGenerator::kScratchBase] = ProgramGenerator::kScratchpadData;
        std::vector<std::uint8_t> data(ProgramGenerator::kDataBytes), scratch(ProgramGenerator::kDataBytes);
        for (std::uint32_t i = 0; i < ProgramGenerator::kDataBytes; ++i) {
            data[i] = static_cast<std::uint8_t>(generator.value());
            scratch[i] = static_cast<std::uint8_t>(generator.value());
        }
        for (std::uint32_t r : {3u, 5u, 6u, 7u, 9u, 11u, 14u, 15u}) start.cop0[r] = generator.value();
        for (ExecutorMachine* m : {&compiled_, &interpreted_}) {
            psx::Core& core = m->core;
            // Nothing of an earlier program stays, not even where the two runs of it differed.
            core.ram.fill(0);
            core.scratchpad.fill(0);
            for (std::size_t i = 0; i < program.words.size(); ++i)
                core.poke32(kCode + 4 * static_cast<std::uint32_t>(i), program.words[i]);
            for (std::uint32_t i = 0; i < ProgramGenerator::kDataBytes; ++i) {
                core.poke8(kData + i, data[i]);
                core.scratchpad[(ProgramGenerator::kScratchpadData & 0x3FF) + i] = scratch[i];
            }
            core.regs = start.regs;
            core.cop0 = start.cop0;
            m->executor.invalidateAll(psx::InvalidationSource::Cpu);
        }
        return program;
    }

    void runCompiled(const Program& program) {
        SCOPED_TRACE("compiled by the executor");
        std::uint32_t pc = kCode;
        for (int run = 0; run < 1000; ++run) {
            const ExecutionResult result = compiled_.executor.runFrom(pc, kBudget);
            if (result.kind == ExitKind::Fault && result.text == "Recompiler execution fault" &&
                (compiled_.executor.recompiler()->exitFlags & psx::rec::EXIT_BAD_OPCODE)) {
                pc = result.pc + 4;  // an undefined word
                continue;
            }
            if (result.kind != ExitKind::HostService || result.text != "break") {
                ADD_FAILURE() << std::format("the program did not reach its end 0x{:08X}: {} at 0x{:08X}", program.end,
                                             result.text, result.pc);
                return;
            }
            if (result.pc == program.end + 4) return;
            pc = result.pc;
        }
        ADD_FAILURE() << "the program did not reach its end";
    }

    // The executor's slice loop with every block run by the interpreter.
    void runInterpreted(const Program& program) {
        SCOPED_TRACE("interpreted over the executor's maps");
        constexpr std::uint32_t kStops = psx::rec::EXIT_SEGFAULT | psx::rec::EXIT_NOMEM | psx::rec::EXIT_DELAY_SLOT;
        psx::Core& core = interpreted_.core;
        psx::rec::RecompilerState& state = *interpreted_.executor.recompiler();
        std::uint32_t pc = kCode;
        for (int slice = 0; slice < 1000; ++slice) {
            psx::copyRegistersIn(core, state.registers);
            psx::rec::recompilerResetCycleCount(&state, 0);
            const std::uint32_t next = psx::testing::interpretedExecute(state, pc, 2 * static_cast<std::uint32_t>(kBudget.cycles));
            psx::copyRegistersOut(core, state.registers, next);
            const std::uint32_t flags = state.exitFlags;
            if (flags & kStops) break;
            pc = next;
            if (flags & psx::rec::EXIT_BAD_OPCODE) {
                pc = next + 4;
            } else if (flags & psx::rec::EXIT_BREAK) {
                if (next == program.end) return;
                pc = next + 4;
            } else if (flags & psx::rec::EXIT_SYSCALL) {
                if (core.serveSyscall(next) != psx::Core::SyscallOutcome::Served) break;
                pc = next + 4;
            } else if (flags & psx::rec::EXIT_CHECK_INTERRUPT) {
                core.servicePendingWork();
                pc = core.regs[psx::kRegPc];
            } else {
                break;  // the whole budget of the compiled runs went by
            }
        }
        ADD_FAILURE() << std::format("the program did not reach its end 0x{:08X}: pc 0x{:08X}, exit flags 0x{:X}",
                                     program.end, pc, state.exitFlags);
    }

    psx::testing::ReferenceCpu runReference(const Program& program) {
        std::ranges::copy(compiled_.core.ram, referenceMemory_.ram.begin());
        std::ranges::copy(compiled_.core.scratchpad, referenceMemory_.scratchpad.begin());
        psx::testing::ReferenceCpu cpu(referenceMemory_);
        // The host's service of the critical-section calls, as far as general registers see it.
        cpu.syscall = [enabled = compiled_.bios.interruptsEnabled()](std::array<std::uint32_t, 32>& gpr) mutable {
            const std::uint32_t selector = gpr[psx::kRegA0];
            gpr[psx::kRegV0] = selector == 1 && enabled ? 1 : 0;
            if (selector == 1 || selector == 2) enabled = selector == 2;
        };
        for (std::uint32_t r = 0; r < 32; ++r) cpu.gpr[r] = compiled_.core.regs[r];
        cpu.hi = compiled_.core.regs[psx::kRegHi];
        cpu.lo = compiled_.core.regs[psx::kRegLo];
        EXPECT_TRUE(cpu.run(kCode, program.end, 100000)) << cpu.error();
        return cpu;
    }

    void expectSame(const psx::Core& actual, const psx::Core& expected) {
        SCOPED_TRACE("compiled against interpreted");
        for (std::uint32_t r = 1; r < psx::kRegPc; ++r) EXPECT_EQ(actual.regs[r], expected.regs[r]) << "register " << r;
        EXPECT_EQ(actual.cop0, expected.cop0);
        EXPECT_TRUE(actual.ram == expected.ram) << "RAM differs";
        EXPECT_TRUE(actual.scratchpad == expected.scratchpad) << "scratchpad differs";
    }

    void expectSameAsReference(const psx::testing::ReferenceCpu& cpu) {
        SCOPED_TRACE("against the independent R3000A");
        const psx::Core& core = compiled_.core;
        for (std::uint32_t r = 1; r < 32; ++r) EXPECT_EQ(core.regs[r], cpu.gpr[r]) << "register " << r;
        EXPECT_EQ(core.regs[psx::kRegHi], cpu.hi);
        EXPECT_EQ(core.regs[psx::kRegLo], cpu.lo);
        EXPECT_TRUE(std::ranges::equal(core.ram, referenceMemory_.ram)) << "RAM differs";
        EXPECT_TRUE(std::ranges::equal(core.scratchpad, referenceMemory_.scratchpad)) << "scratchpad differs";
    }

    psx::testing::ReferenceMemory referenceMemory_;
};

TEST_F(ExecutorDifferential, HandOversThroughTheExecutorsMaps) {
    checkPrograms(kHandOvers, 1, 300);
    expectCompiledShareAtLeast(0.98);
}

TEST_F(ExecutorDifferential, SystemControlNestedBranchesPatchedCodeAndRegionsThroughTheExecutorsMaps) {
    checkPrograms(kSystem, 100001, 200);
    expectCompiledShareAtLeast(0.9);
}

// With the precise shadow on, every RAM and scratchpad access of compiled code goes to its
// routine again, which notes it.
TEST_F(ExecutorDifferential, SystemProgramsWithThePreciseShadowOn) {
    compiled_.core.preciseShadow.setEnabled(true);
    interpreted_.core.preciseShadow.setEnabled(true);
    checkPrograms(kSystem, 300001, 60);
    expectCompiledShareAtLeast(0.9);
}

}  // namespace
