#pragma once
// A machine of the tests' own for the recompiler: 2 MiB of RAM with its three mirrors, a BIOS
// area and a scratchpad, laid out as the executor lays its maps out but as plain memory, with
// callbacks that record what the recompiler asks of the host.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "recompiler/block.hpp"
#include "recompiler/block_cache.hpp"
#include "recompiler/blocks.hpp"
#include "recompiler/guest_memory.hpp"
#include "recompiler/lookup_table.hpp"
#include "recompiler/recompiler.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace psx::testing {

using namespace psx::rec;

// Guest register numbers as the assembler names them.
enum GuestRegister : std::uint32_t {
    kZero = 0, kAt = 1, kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7,
    kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11, kT4 = 12, kT5 = 13, kT6 = 14, kT7 = 15,
    kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19, kGp = 28, kSp = 29, kFp = 30, kRa = 31,
};

class RecompilerTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kCode = kDefaultProgramBase;
    static constexpr std::uint32_t kData = 0x80100000;

    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x200000);
    std::vector<std::uint8_t> bios = std::vector<std::uint8_t>(0x80000);
    std::array<std::uint8_t, 0x400> scratchpad{};
    std::array<MemoryMap, kMapCount> maps{};
    RecompilerOps ops{};
    RecompilerState* state = nullptr;

    std::vector<std::uint32_t> cop2Commands;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cop2Notes;
    std::vector<bool> enableRamCalls;

    static RecompilerTest& self(RecompilerState* s) { return *static_cast<RecompilerTest*>(recompilerUserData(s)); }

    void SetUp() override {
        maps[kMapRam] = {0x00000000, 0x200000, ram.data(), nullptr, nullptr};
        maps[kMapBios] = {0x1FC00000, 0x80000, bios.data(), nullptr, nullptr};
        maps[kMapScratchpad] = {0x1F800000, 0x400, scratchpad.data(), nullptr, nullptr};
        for (std::uint32_t i = 0; i < 3; ++i)
            maps[kMapRamMirror1 + i] = {0x200000 * (i + 1), 0x200000, nullptr, nullptr, &maps[kMapRam]};
        ops.cop2Op = [](RecompilerState* s, std::uint32_t opcode) { self(s).cop2Commands.push_back(opcode); };
        ops.cop2Notify = [](RecompilerState* s, std::uint32_t opcode, std::uint32_t value) {
            self(s).cop2Notes.emplace_back(opcode, value);
        };
        ops.enableRam = [](RecompilerState* s, bool enable) { self(s).enableRamCalls.push_back(enable); };
        ops.userPointer = this;
        recreate();
    }

    void TearDown() override {
        ::testing::internal::CaptureStdout();  // the usage line every destruction prints
        recompilerDestroy(state);
        ::testing::internal::GetCapturedStdout();
    }

    // A new state with the current maps and ops (tests change them first).
    void recreate() {
        ::testing::internal::CaptureStdout();
        recompilerDestroy(state);
        state = recompilerInit("tandrel", maps.data(), kMapCount, &ops);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(state, nullptr);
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
        return recompilerExecute(state, pc, target);
    }

    CodeAddress slot(std::uint32_t pc) { return lookupSlot(*state, pc); }
    Block* block(std::uint32_t pc) { return findBlock(*state->blockCache, pc); }
};

}  // namespace psx::testing
