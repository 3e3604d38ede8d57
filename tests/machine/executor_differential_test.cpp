// Whole random programs through the executor's own maps and access routines, twice: once as the
// executor runs them (compiled, with its block-entry and fallback callbacks, BREAKs returned to
// the caller, SYSCALLs served, undefined words faulted), once with every block interpreted over
// the same maps and host services (the recompiler's fallback path, driven as the executor drives
// it). Both must reach the program's end marker with the same registers, COP0 registers and
// memory, going on after each BREAK and undefined word; programs of plain CPU code must also agree
// with an independent R3000A. A failure names the seed and lists the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <format>
#include <memory>
#include <optional>
#include <vector>

#include "executor_machine.hpp"
#include "machine/guest_registers.hpp"
#include "machine/undo_rollback.hpp"
#include "tests/config/knob_test_support.hpp"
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

// RAM by three of its names, the scratchpad, the BIOS and I/O registers that answer 0, and bus
// regions that answer nothing: expansion 1, the gap after the scratchpad, cache control in KSEG2.
constexpr std::uint32_t kRegions[] = {0x80100000, 0xA0100040, 0x00300080, 0x1F800200, 0xBFC00100,
                                      0x1F801400, 0x9F000000, 0xBF800800, 0xFFFE0100};

constexpr ProgramShape kHandOvers = psx::testing::handOverShape(kEndMarker);
constexpr ProgramShape kSystem = psx::testing::everyKindShape(kRegions, kEndMarker);
constexpr ProgramShape kVertices = [] {
    ProgramShape shape = kSystem;
    shape.vertices = true;
    return shape;
}();

// Every command projects one vertex, as RTPS does: the screen words move up the FIFO (SXY0-SXY2,
// data registers 12-14) and the newest, made from VXY0 and the command word, comes with an
// unrounded position, so that the precise shadow has vertices to follow through the program.
class ProjectingGte final : public executor_test::FakeGte {
public:
    void execute(std::uint32_t word) override {
        FakeGte::execute(word);
        fifo[0] = fifo[1];
        fifo[1] = fifo[2];
        const std::uint32_t screen = data[0] ^ word;
        fifo[2] = {.screenXY = screen,
                   .x = static_cast<float>(screen & 0xFFFF) + 0.25f,
                   .y = static_cast<float>(screen >> 16) + 0.5f,
                   .depth = static_cast<float>(data[1] & 0xFFFF),
                   .depthOffset = 0.125f,
                   .extra = static_cast<float>(word & 0x3F)};
        for (std::uint32_t i = 0; i < 3; ++i) data[12 + i] = fifo[i].screenXY;
    }
};

// The payload as the comparison sees it: without the producing function when the runs keep
// different dispatch rings.
psx::PrecisePayload comparable(psx::PrecisePayload payload, bool provenance) {
    if (!provenance) payload.provenance = 0;
    return payload;
}

bool samePayload(const std::optional<psx::PrecisePayload>& a, const std::optional<psx::PrecisePayload>& b,
                 bool provenance) {
    if (!a || !b) return a.has_value() == b.has_value();
    const psx::PrecisePayload x = comparable(*a, provenance), y = comparable(*b, provenance);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The guest address of a word of the shadow's tables, and the word the Core holds there.
std::uint32_t addressOfWord(std::uint32_t index) {
    return index < 0x80000 ? 0x80000000 + 4 * index : psx::kScratchpadBase + 4 * (index - 0x80000);
}
std::uint32_t wordAt(const psx::Core& core, std::uint32_t index) {
    std::uint32_t word = 0;
    const std::uint8_t* host = index < 0x80000 ? &core.ram[4 * index] : &core.scratchpad[4 * (index - 0x80000)];
    std::memcpy(&word, host, sizeof word);
    return word;
}

bool holdsAnything(const psx::PreciseShadow& shadow) {
    if (shadow.trackedRegisters() != 0) return true;
    for (std::uint32_t index = 0; index < psx::PreciseShadow::kWordCount; ++index)
        if (shadow.wordValid(index)) return true;
    return false;
}

struct Memory {
    std::vector<std::uint8_t> ram, scratchpad;
    bool operator==(const Memory&) const = default;
};

Memory memoryOf(const psx::Core& core) {
    return {{core.ram.begin(), core.ram.end()}, {core.scratchpad.begin(), core.scratchpad.end()}};
}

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
    // Compiled by the executor too, but with every RAM and scratchpad access served by its routine.
    std::unique_ptr<ExecutorMachine> routed_;
    bool shadowed_ = false;
    // Runs of each program, one after the other from where the last ended: a later run finds
    // the accesses of its blocks classified and the blocks compiled for them, and the precise
    // shadow empty again.
    std::uint32_t rounds_ = 1;
    std::uint32_t programsWithVertices_ = 0;
    // Each run inside an undo level of its own, opened in every machine as the run begins; after
    // the last run the levels close, newest first, each bringing back memory as its run found it.
    bool undone_ = false;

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
        // The independent R3000A runs a program once.
        if (psx::testing::plainCpu(shape) && rounds_ == 1) reference = runReference(program);
        std::vector<Memory> found;
        for (std::uint32_t round = 0; round < rounds_ && !HasFailure(); ++round) {
            SCOPED_TRACE(std::format("run {}", round + 1));
            if (round > 0) startShadowsAfresh();
            if (undone_) {
                found.push_back(memoryOf(compiled_.core));
                for (ExecutorMachine* m : machines()) m->core.undoLog.push();
            }
            // Every BREAK writes a log line.
            executor_test::captureLog("", [&] { runCompiled(compiled_, program); });
            if (routed_) executor_test::captureLog("", [&] { runCompiled(*routed_, program); });
            runInterpreted(program);
            if (!HasFailure()) expectSame(compiled_.core, interpreted_.core);
            // The interpreted runs keep no dispatch ring, and so name no producing function.
            if (shadowed_ && !HasFailure()) expectSameShadow(compiled_.core, interpreted_.core, false);
            if (routed_ && !HasFailure()) {
                SCOPED_TRACE("against every access served by its routine");
                expectSame(compiled_.core, routed_->core);
                expectSameShadow(compiled_.core, routed_->core, true);
            }
        }
        for (std::size_t level = found.size(); level-- > 0;) {
            SCOPED_TRACE(std::format("the undo level of run {} closed", level + 1));
            for (ExecutorMachine* m : machines()) {
                psx::rollBackUndoLevel(m->core);
                EXPECT_TRUE(memoryOf(m->core) == found[level]);
            }
        }
        if (shadowed_ && holdsAnything(compiled_.core.preciseShadow)) ++programsWithVertices_;
        if (reference && !HasFailure()) expectSameAsReference(*reference);
        if (HasFailure())
            ADD_FAILURE() << "program of seed " << seed << ":\n" << psx::testing::disassembleMips(program.words, kCode);
    }

    // The precise shadow on in every machine, each with a GTE that projects vertices; with
    // `routed`, a third machine whose compiled code leaves every access to its routine.
    void shadowEveryMachine(bool routed) {
        if (routed) {
            routed_ = std::make_unique<ExecutorMachine>();
            ASSERT_TRUE(routed_->executor.ensureInit());
            psx::rec::recompilerSetAccessFastPaths(routed_->executor.recompiler(), nullptr);
        }
        shadowed_ = true;
        for (ExecutorMachine* m : machines()) {
            m->core.gte = std::make_unique<ProjectingGte>();
            m->core.preciseShadow.setEnabled(true);
        }
    }

    void expectCompiledShareAtLeast(double share) {
        const psx::ExecutorStats& stats = compiled_.executor.stats();
        const double executed = static_cast<double>(stats.executedInstructions);
        EXPECT_GE((executed - static_cast<double>(stats.fallbackInstructions)) / executed, share)
            << stats.executedInstructions << " executed, " << stats.fallbackInstructions << " interpreted";
    }

private:
    std::vector<ExecutorMachine*> machines() {
        std::vector<ExecutorMachine*> all{&compiled_, &interpreted_};
        if (routed_) all.push_back(routed_.get());
        return all;
    }

    Program prepare(const ProgramShape& shape, std::uint32_t seed) {
        ProgramGenerator generator(seed);
        Program program{generator.generate(shape, kCode, kData), generator.end()};
        Start start;
        generator.startRegisters(start.regs, kData);
        std::vector<std::uint8_t> data(ProgramGenerator::kDataBytes), scratch(ProgramGenerator::kDataBytes);
        for (std::uint32_t i = 0; i < ProgramGenerator::kDataBytes; ++i) {
            data[i] = static_cast<std::uint8_t>(generator.value());
            scratch[i] = static_cast<std::uint8_t>(generator.value());
        }
        for (std::uint32_t r : {3u, 5u, 6u, 7u, 9u, 11u, 14u, 15u}) start.cop0[r] = generator.value();
        for (ExecutorMachine* m : machines()) {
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
        startShadowsAfresh();
        return program;
    }

    // Without a record or a tracked register, so that the blocks of a later run meet pages the
    // shadow has not recorded yet.
    void startShadowsAfresh() {
        if (!shadowed_) return;
        for (ExecutorMachine* m : machines()) {
            m->core.preciseShadow.setEnabled(false);
            m->core.preciseShadow.setEnabled(true);
        }
    }

    void runCompiled(ExecutorMachine& machine, const Program& program) {
        SCOPED_TRACE("compiled by the executor");
        std::uint32_t pc = kCode;
        for (int run = 0; run < 1000; ++run) {
            const ExecutionResult result = machine.executor.runFrom(pc, kBudget);
            if (result.kind == ExitKind::Fault && result.text == "Recompiler execution fault" &&
                (machine.executor.recompiler()->exitFlags & psx::rec::EXIT_BAD_OPCODE)) {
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

    // Registers and words that carry a vertex, their records, and the last probe result.
    void expectSameShadow(const psx::Core& actual, const psx::Core& expected, bool provenance) {
        SCOPED_TRACE("the precise shadow");
        const psx::PreciseShadow& a = actual.preciseShadow;
        const psx::PreciseShadow& e = expected.preciseShadow;
        EXPECT_EQ(a.trackedRegisters(), e.trackedRegisters());
        EXPECT_EQ(a.derivedRegisters(), e.derivedRegisters());
        for (std::uint32_t r = 1; r < psx::PreciseShadow::kRegisterCount; ++r) {
            const psx::PreciseRecord* x = a.trackedRecord(r);
            const psx::PreciseRecord* y = e.trackedRecord(r);
            if (x == nullptr || y == nullptr) continue;
            EXPECT_EQ(x->value, y->value) << "register " << r;
            EXPECT_TRUE(samePayload(x->payload, y->payload, provenance)) << "register " << r;
        }
        for (std::uint32_t index = 0; index < psx::PreciseShadow::kWordCount; ++index) {
            const bool valid = a.wordValid(index);
            if (valid != e.wordValid(index)) {
                ADD_FAILURE() << std::format("the word at 0x{:08X} has a record in one run only", addressOfWord(index));
                return;
            }
            if (!valid) continue;
            const std::uint32_t address = addressOfWord(index);
            EXPECT_TRUE(samePayload(a.lookup(address, wordAt(actual, index)), e.lookup(address, wordAt(expected, index)),
                                    provenance))
                << std::format("the record of the word at 0x{:08X}", address);
        }
        EXPECT_EQ(a.probeResult().key, e.probeResult().key);
        EXPECT_EQ(a.probeResult().result, e.probeResult().result);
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

// With the precise shadow on, compiled code leaves to the routines the RAM and scratchpad
// accesses whose notes could change the shadow, and serves the others itself: the shadow ends as
// the interpreter's does, and as it does when the routines serve every access.
TEST_F(ExecutorDifferential, SystemProgramsWithThePreciseShadowOn) {
    shadowEveryMachine(true);
    rounds_ = 4;
    checkPrograms(kSystem, 300001, 60);
    checkPrograms(kVertices, 400001, 60);
    expectCompiledShareAtLeast(0.9);
    EXPECT_GE(programsWithVertices_, 30u) << "the programs must move vertices about";
}

// Inside undo levels, one per run, compiled code stores into the lines its level saved already
// without asking the host, as the interpreter's stores through the routines never do: both end
// alike, and each level's close brings RAM and the scratchpad back as its run found them.
TEST_F(ExecutorDifferential, SystemProgramsInsideNestedUndoLevels) {
    undone_ = true;
    rounds_ = 3;
    checkPrograms(kSystem, 500001, 40);
    shadowEveryMachine(true);
    checkPrograms(kVertices, 600001, 40);
    expectCompiledShareAtLeast(0.9);
}

}  // namespace
