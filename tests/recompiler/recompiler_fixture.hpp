#pragma once
// A machine of the tests' own for the recompiler: 2 MiB of RAM with its three mirrors, a BIOS
// area and a scratchpad, laid out as the executor lays its maps out but as plain memory, with
// callbacks that record what the recompiler asks of the host.
//
// Every run() is also a differential check: a second machine starts from the same memory,
// registers and cycle count, runs the same slice with every block in the interpreter, and must
// end with the same registers, HI/LO, coprocessor registers, memory, exit flags, cycle count,
// next pc, executed-instruction count and host callbacks as compiled code; when both stop for
// the cycle target at different block boundaries, the one behind goes on until they stand at the
// same pc and cycle, and they are compared there. Runs whose outcome depends on the block-entry
// or fallback callbacks or on pc hooks are not compared, nor those of tests that clear
// `differential` (code changed behind the recompiler's back).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <format>
#include <string>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "recompiler/blocks/block.hpp"
#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/blocks/blocks.hpp"
#include "recompiler/code_memory/code_space.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/blocks/lookup_table.hpp"
#include "recompiler/recompiler.hpp"
#include "tests/recompiler/interpreted_run.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace psx::testing {

using namespace psx::rec;

// Guest register numbers as the assembler names them.
enum GuestRegister : std::uint32_t {
    kZero = 0, kAt = 1, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7,
    kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12, kT5 = 13, kT6 = 14, kT7 = 15,
    kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kT9 = 25, kGp = 28, kSp = 29, kFp = 30, kRa = 31,
};

// Guest memory, maps and what the host callbacks saw, for one machine.
struct TestMachine {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x200000);
    std::vector<std::uint8_t> bios = std::vector<std::uint8_t>(0x80000);
    std::array<std::uint8_t, 0x400> scratchpad{};
    std::array<MemoryMap, kMapCount> maps{};
    std::vector<std::uint32_t> cop2Commands;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cop2Notes;
    std::vector<bool> enableRamCalls;

    TestMachine() {
        maps[kMapRam] = {0x00000000, 0x200000, ram.data(), nullptr, nullptr};
        maps[kMapBios] = {0x1FC00000, 0x80000, bios.data(), nullptr, nullptr};
        maps[kMapScratchpad] = {0x1F800000, 0x400, scratchpad.data(), nullptr, nullptr};
        for (std::uint32_t i = 0; i < 3; ++i)
            maps[kMapRamMirror1 + i] = {0x200000 * (i + 1), 0x200000, nullptr, nullptr, &maps[kMapRam]};
    }
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // Callbacks that record into the machine of `owner`, which is the user pointer.
    template <class Owner>
    static RecompilerOps recordingOps(Owner* owner) {
        static constexpr auto of = [](RecompilerState* s) -> TestMachine& {
            return *static_cast<Owner*>(recompilerUserData(s));
        };
        RecompilerOps ops{};
        ops.cop2Op = [](RecompilerState* s, std::uint32_t opcode) { of(s).cop2Commands.push_back(opcode); };
        ops.cop2Notify = [](RecompilerState* s, std::uint32_t opcode, std::uint32_t value) {
            of(s).cop2Notes.emplace_back(opcode, value);
        };
        ops.enableRam = [](RecompilerState* s, bool enable) { of(s).enableRamCalls.push_back(enable); };
        ops.userPointer = owner;
        return ops;
    }
};

// Memory compared byte for byte; a difference names the first few offsets that differ.
template <class Actual, class Expected>
void expectSameBytes(std::string_view name, const Actual& actual, const Expected& expected) {
    if (actual.size() == expected.size() && std::memcmp(actual.data(), expected.data(), actual.size()) == 0) return;
    std::string where;
    int shown = 0;
    for (std::size_t i = 0; i < actual.size() && shown < 8; ++i)
        if (actual[i] != expected[i]) {
            where += std::format(" [0x{:X}] {:02X} expected {:02X}", i, actual[i], expected[i]);
            ++shown;
        }
    ADD_FAILURE() << name << " differs:" << where;
}

// Keeps a reference run's own lines out of what a test captures.
class SilencedOutput {
public:
    SilencedOutput() : out_(dup(STDOUT_FILENO)), err_(dup(STDERR_FILENO)) {
        std::fflush(stdout);
        std::fflush(stderr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~SilencedOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, STDOUT_FILENO);
        dup2(err_, STDERR_FILENO);
        close(out_);
        close(err_);
    }
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    int out_, err_;
};

class RecompilerTest : public ::testing::Test, public TestMachine {
protected:
    static constexpr std::uint32_t kCode = kDefaultProgramBase;
    static constexpr std::uint32_t kData = 0x80100000;

    RecompilerOps ops = recordingOps(static_cast<RecompilerTest*>(this));
    RecompilerState* state = nullptr;
    // Cleared by tests whose runs must differ from a fresh interpreter's.
    bool differential = true;
    // Set by tests whose block-entry callback always lets the run go on: their runs compare too.
    bool blockEntryAlwaysContinues = false;

    static RecompilerTest& self(RecompilerState* s) { return *static_cast<RecompilerTest*>(recompilerUserData(s)); }

    void SetUp() override { recreate(); }

    void TearDown() override {
        ::testing::internal::CaptureStdout();  // the usage line every destruction prints
        recompilerDestroy(state);
        recompilerDestroy(reference_);
        ::testing::internal::GetCapturedStdout();
    }

    // A new state with the current maps and ops (tests change them first).
    void recreate() {
        ::testing::internal::CaptureStdout();
        recompilerDestroy(state);
        state = recompilerInit("tandrel", maps.data(), kMapCount, &ops);
        // The reference records its own callbacks. Which COP2 moves notify the host and whether
        // a block-entry callback is installed (the optimizer keeps branches local without one)
        // must match; the reference's run never calls the latter.
        recompilerDestroy(reference_);
        RecompilerOps referenceOps = recordingOps(&referenceMachine_);
        if (!ops.cop2Notify) referenceOps.cop2Notify = nullptr;
        referenceOps.cop2NotifiedControls = ops.cop2NotifiedControls;
        referenceOps.blockEntry = ops.blockEntry;
        reference_ = recompilerInit("tandrel", referenceMachine_.maps.data(), kMapCount, &referenceOps);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(state, nullptr);
        ASSERT_NE(reference_, nullptr);
    }

    // New states over a code arena of the given size and mapping (the arena lives while any
    // state does).
    void recreateWithCodeArena(std::size_t bytes, emit::CodeMapping mapping = emit::CodeMapping::TwinViews) {
        ::testing::internal::CaptureStdout();
        recompilerDestroy(state);
        recompilerDestroy(reference_);
        state = reference_ = nullptr;
        ::testing::internal::GetCapturedStdout();
        setCodeArenaBytes(bytes);
        setCodeArenaMapping(mapping);
        recreate();
        setCodeArenaBytes(kDefaultCodeArenaBytes);
        setCodeArenaMapping(emit::CodeMapping::TwinViews);
    }

    std::uint8_t* host(std::uint32_t address) { return &ram[translateAddress(address) & 0x1FFFFF]; }
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value;
        std::memcpy(&value, host(address), 4);
        return value;
    }
    void setWord(std::uint32_t address, std::uint32_t value) { std::memcpy(host(address), &value, 4); }

    void load(const std::vector<std::uint32_t>& words, std::uint32_t address = kCode) {
        for (std::size_t i = 0; i < words.size(); ++i) setWord(address + 4 * static_cast<std::uint32_t>(i), words[i]);
    }
    std::vector<std::uint32_t> loadAsm(std::string_view source, std::uint32_t address = kCode) {
        std::vector<std::uint32_t> words = assembleMips(source, address);
        load(words, address);
        return words;
    }

    std::uint32_t& reg(std::uint32_t r) { return state->registers.gpr[r]; }
    std::uint32_t& lo() { return state->registers.gpr[EMU_LO]; }
    std::uint32_t& hi() { return state->registers.gpr[EMU_HI]; }
    std::uint32_t flags() const { return recompilerExitFlags(state); }
    const RecompilerCounters& counters() const { return *recompilerCounters(state); }
    std::uint64_t executed() const { return counters().jitInstructions + counters().fallbackInstructions; }

    // One slice as the executor runs it: the cycle count starts at 0.
    std::uint32_t run(std::uint32_t pc = kCode, std::uint32_t target = 1000000) {
        recompilerResetCycleCount(state, 0);
        const bool compared = comparable();
        if (compared) interpretReference(pc, target);
        const RunOutcome before = outcome(*state, *this, 0, 0);
        std::uint32_t next = recompilerExecute(state, pc, target);
        if (compared) {
            next = meetReference(next, target);
            expectSameAsReference(before, outcome(*state, *this, next, flags()));
        }
        return next;
    }

    CodeAddress slot(std::uint32_t pc) { return lookupSlot(*state, pc); }
    Block* block(std::uint32_t pc) { return findBlock(*state->blockCache, pc); }

private:
    struct RunOutcome {
        std::uint32_t pc, flags, cycle;
        std::uint64_t executed;
        GuestRegisters registers;
        std::size_t cop2Commands, cop2Notes, enableRamCalls;
    };

    static RunOutcome outcome(const RecompilerState& s, const TestMachine& m, std::uint32_t pc, std::uint32_t exitFlags) {
        const RecompilerCounters& c = s.counters;
        return {pc, exitFlags, s.currentCycle, c.jitInstructions + c.fallbackInstructions, s.registers,
                m.cop2Commands.size(), m.cop2Notes.size(), m.enableRamCalls.size()};
    }

    // Notifications of COP2 register moves, in a fixed order. Compiled LWC2 and SWC2 of
    // classified accesses move their value through the notifying routines, the interpreter's
    // without them; and where a branch's delay slot reads a COP2 register that the target's first
    // instruction reads too, the interpreter runs that instruction first.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> moveNotes(
        std::vector<std::pair<std::uint32_t, std::uint32_t>> notes) {
        std::erase_if(notes, [](const auto& note) { return opOf(note.first) != OP_COP2; });
        std::ranges::sort(notes);
        return notes;
    }

    bool comparable() const {
        for (const MemoryMap& map : maps)
            if (map.ops) return false;
        return differential && (!ops.blockEntry || blockEntryAlwaysContinues) && !ops.fallback && !state->pcHook &&
               state->options == 0;
    }

    // The reference starts afresh from this machine's memory, registers and cycle count.
    void interpretReference(std::uint32_t pc, std::uint32_t target) {
        TestMachine& m = referenceMachine_;
        m.ram = ram;
        m.bios = bios;
        m.scratchpad = scratchpad;
        m.cop2Commands.clear();
        m.cop2Notes.clear();
        m.enableRamCalls.clear();
        SilencedOutput quiet;
        freeAllBlocks(*reference_->blockCache);
        reference_->registers = state->registers;
        reference_->tempReg = state->tempReg;
        reference_->loadDelayPending = state->loadDelayPending;
        reference_->currentCycle = state->currentCycle;
        reference_->counters = {};
        const std::uint32_t next = interpretedExecute(*reference_, pc, target);
        referenceOutcome_ = outcome(*reference_, m, next, reference_->exitFlags);
    }

    // Once the target has passed, both runs stop at the next block boundary, and their
    // boundaries may differ: compiled code enters a compiled block at the join point after an
    // interpreted branch, where the interpreter starts a block of its own. The run that stopped
    // there first goes on until both stand at the same pc, where they must agree.
    std::uint32_t meetReference(std::uint32_t next, std::uint32_t target) {
        for (int turn = 0; turn < 64 && next != referenceOutcome_.pc; ++turn) {
            const std::uint32_t compiledCycle = state->currentCycle, referenceCycle = referenceOutcome_.cycle;
            if (flags() == 0 && compiledCycle >= target && compiledCycle < referenceCycle) {
                next = recompilerExecute(state, next, referenceCycle);
            } else if (referenceOutcome_.flags == 0 && referenceCycle >= target && referenceCycle < compiledCycle) {
                SilencedOutput quiet;
                const std::uint32_t pc = interpretedExecute(*reference_, referenceOutcome_.pc, compiledCycle);
                referenceOutcome_ = outcome(*reference_, referenceMachine_, pc, reference_->exitFlags);
            } else {
                break;
            }
        }
        return next;
    }

    void expectSameAsReference(const RunOutcome& before, const RunOutcome& compiled) {
        const RunOutcome& expected = referenceOutcome_;
        const TestMachine& m = referenceMachine_;
        SCOPED_TRACE("compiled code against the interpreter");
        EXPECT_EQ(compiled.pc, expected.pc);
        EXPECT_EQ(compiled.flags, expected.flags);
        EXPECT_EQ(compiled.cycle, expected.cycle);
        EXPECT_EQ(compiled.executed - before.executed, expected.executed);
        for (std::uint32_t r = 0; r < 34; ++r)
            EXPECT_EQ(compiled.registers.gpr[r], expected.registers.gpr[r]) << "general register " << r;
        EXPECT_EQ(compiled.registers.cp0, expected.registers.cp0);
        EXPECT_EQ(compiled.registers.cp2d, expected.registers.cp2d);
        EXPECT_EQ(compiled.registers.cp2c, expected.registers.cp2c);
        expectSameBytes("RAM", ram, m.ram);
        expectSameBytes("BIOS", bios, m.bios);
        expectSameBytes("scratchpad", scratchpad, m.scratchpad);
        EXPECT_EQ(std::vector(cop2Commands.begin() + static_cast<std::ptrdiff_t>(before.cop2Commands), cop2Commands.end()),
                  m.cop2Commands);
        EXPECT_EQ(moveNotes(std::vector(cop2Notes.begin() + static_cast<std::ptrdiff_t>(before.cop2Notes), cop2Notes.end())),
                  moveNotes(m.cop2Notes));
        EXPECT_EQ(std::vector(enableRamCalls.begin() + static_cast<std::ptrdiff_t>(before.enableRamCalls),
                              enableRamCalls.end()),
                  m.enableRamCalls);
    }

    TestMachine referenceMachine_;
    RecompilerState* reference_ = nullptr;
    RunOutcome referenceOutcome_{};
};

}  // namespace psx::testing
