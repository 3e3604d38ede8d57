// Compiled loads and stores outside RAM and the scratchpad: wherever the bus answers, compiled code
// must reach it as the Core's memory API does (the interpreter's route), with the same values and
// the same memory after; where there is no memory, it must end at the Core's unmapped-RAM report.

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <utility>
#include <vector>

#include "executor_machine.hpp"
#include "tests/support_mips/memset_loop.hpp"

namespace {

using executor_test::ExecutorMachine;
using psx::ExitKind;

constexpr std::uint32_t kStored = 0x89ABCDEF;

// A word, a half and a byte loaded at the address, each after a store of that width, once
// through a base found at run time (t0) and once through a constant one (lui/ori into t3), ending
// at a BREAK.
constexpr std::array<std::uint32_t, 6> kWidths = {4, 2, 1, 1, 2, 4};

std::string accessProgram(std::uint32_t address) {
    static constexpr const char* kStores[] = {"sw", "sh", "sb"};
    static constexpr const char* kLoads[] = {"lw", "lh", "lb", "lbu", "lhu", "lw"};
    std::string source = std::format("lui $t3, 0x{:X}\n ori $t3, $t3, 0x{:X}\n", address >> 16, address & 0xFFFF);
    for (std::uint32_t i = 0; i < kWidths.size(); ++i) {
        const char* base = i < 3 ? "$t0" : "$t3";
        const std::uint32_t width = kWidths[i];
        source += std::format("{} $t1, 0({})\n", kStores[width == 4 ? 0 : width == 2 ? 1 : 2], base);
        source += std::format("{} $s{}, 0({})\n", kLoads[i], i, base);
    }
    return source + "nop\n break 1, 0\n";
}

// The same accesses made through the Core's memory API, the loaded values as the registers get them.
std::array<std::uint32_t, 6> accessesThroughTheCore(psx::Core& core, std::uint32_t address) {
    constexpr auto kCpu = psx::InvalidationSource::Cpu;
    std::array<std::uint32_t, 6> loaded{};
    for (std::uint32_t i = 0; i < kWidths.size(); ++i) {
        const bool zeroExtends = i == 3 || i == 4;
        switch (kWidths[i]) {
        case 4:
            core.write32(address, kStored, kCpu);
            loaded[i] = core.read32(address);
            break;
        case 2: {
            core.write16(address, static_cast<std::uint16_t>(kStored), kCpu);
            const std::uint16_t half = core.read16(address);
            loaded[i] = zeroExtends ? half : static_cast<std::uint32_t>(static_cast<std::int16_t>(half));
            break;
        }
        default: {
            core.write8(address, static_cast<std::uint8_t>(kStored), kCpu);
            const std::uint8_t byte = core.read8(address);
            loaded[i] = zeroExtends ? byte : static_cast<std::uint32_t>(static_cast<std::int8_t>(byte));
        }
        }
    }
    return loaded;
}

constexpr std::uint32_t kSegments[] = {0x00000000, 0x80000000, 0xA0000000};

TEST(ExecutorBusRegions, CompiledAccessesAgreeWithTheCoresMemoryApi) {
    struct Case {
        std::uint32_t address;
        bool everySegment;  // also through KSEG0 and KSEG1
        const char* what;
    };
    const Case cases[] = {
        {0x1F000000, true, "expansion 1, start"},
        {0x1F400000, true, "expansion 1, middle"},
        {0x1F7FFFFC, true, "expansion 1, end"},
        {0x1F8003FC, true, "the scratchpad's last word"},
        {0x1F800400, true, "the gap after the scratchpad"},
        {0x1F800FFC, true, "the end of that gap"},
        {0x1F802000, true, "an unanswered I/O port, expansion 2"},
        {0x1FA00000, true, "expansion 3"},
        // Stores into the BIOS are ignored: the loads after them read what the BIOS holds.
        {0x1FC00000, true, "the BIOS's first word"},
        {0x1FC00100, true, "the BIOS"},
        {0x1FC7FFFC, true, "the BIOS's last word"},
        {0x1FFFFFFC, true, "the last word"},
        {0x00200000, true, "RAM's first mirror"},
        {0x007FFFFC, true, "the end of RAM's last mirror"},
        {0xFFFE0130, false, "cache control in KSEG2"},
        {0xC0000000, false, "KSEG2 as the Core folds it"},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t segment : kSegments) {
            if (segment != 0 && !c.everySegment) break;
            const std::uint32_t address = c.address + segment;
            SCOPED_TRACE(std::format("{} at 0x{:08X}", c.what, address));
            ExecutorMachine compiled;
            ExecutorMachine reference;
            compiled.load(accessProgram(address));
            const std::array<std::uint32_t, 6> expected = accessesThroughTheCore(reference.core, address);
            // The second run finds each access classified by the first and its block compiled for it.
            for (int round = 0; round < 2; ++round) {
                compiled.core.regs[psx::kRegT0] = address;
                compiled.core.regs[psx::kRegT0 + 1] = kStored;
                const psx::ExecutionResult result = compiled.run();
                ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
                for (std::uint32_t i = 0; i < expected.size(); ++i)
                    EXPECT_EQ(compiled.core.regs[psx::kRegS0 + i], expected[i]) << "load " << i << ", run " << round;
                EXPECT_TRUE(std::ranges::equal(compiled.core.scratchpad, reference.core.scratchpad));
                // RAM holds the program besides what the stores left.
                reference.load(accessProgram(address));
                EXPECT_TRUE(std::ranges::equal(compiled.core.ram, reference.core.ram));
            }
        }
    }
}

TEST(ExecutorBusRegionsDeathTest, CompiledAccessesToNoMemoryEndAtTheUnmappedRamReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::uint32_t address;
        const char* access;
        const char* report;
    };
    const Case cases[] = {
        {0x00800000, "lw $t1, 0($t0)", "UNMAPPED RAM read32 @ 0x00800000"},
        {0x80800000, "sh $t1, 0($t0)", "UNMAPPED RAM write16 @ 0x00800000"},
        {0xBEFFFFFC, "lb $t1, 3($t0)", "UNMAPPED RAM read8 @ 0x1EFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        EXPECT_DEATH(
            {
                ExecutorMachine m;
                m.load(std::format("{}\n nop\n break 1, 0\n", c.access));
                m.core.regs[psx::kRegT0] = c.address;
                m.run();
            },
            c.report);
    }
}

// The bus writes the Core was handed, as (physical address, value) pairs.
struct WriteJournal final : psx::SideEffectJournal {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    Mode mode() const override { return Mode::Original; }
    bool answerRead(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
    void recordRead(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool recordWrite(std::uint32_t address, std::uint32_t value, std::uint32_t) override {
        writes.emplace_back(address, value);
        return true;
    }
};

// The replaced memset loop stores into the bus as the loop would, word by word through the
// Core (the BIOS included, which the Core ignores), and leaves its registers as the loop does;
// RAM, which once stood in for the register window's host memory, keeps its words.
TEST(ExecutorBusRegions, AReplacedMemsetStoresIntoTheBusThroughTheCore) {
    struct Case {
        std::uint32_t target;
        std::uint32_t words;
        std::vector<std::uint32_t> gp0;  // what the GPU was given
    };
    const Case cases[] = {{0x1F801400, 4, {}}, {0x1F801810, 1, {0}}, {0x9F000000, 4, {}}, {0xBFC00100, 4, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::format("0x{:08X}", c.target));
        ExecutorMachine m;
        WriteJournal journal;
        m.core.journal = &journal;
        m.load(std::string("jal fill\nnop\nbreak\nfill:\n") + std::string(psx::testing::kMemsetLoopSource));
        constexpr std::uint32_t kKept = 0x80000400;
        for (std::uint32_t i = 0; i < 4; ++i) m.core.poke32(kKept + 4 * i, 0x5A5A0000 + i);
        m.core.regs[psx::kRegA0] = c.target;
        m.core.regs[psx::kRegA0 + 1] = c.words;
        const psx::ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(m.core.regs[psx::kRegA0], c.target + 4 * c.words);
        EXPECT_EQ(m.core.regs[psx::kRegV0], 0xFFFFFFFFu);
        EXPECT_EQ(m.gpu().gp0, c.gp0);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.core.read32(kKept + 4 * i), 0x5A5A0000 + i) << i;
        m.core.journal = nullptr;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> loopWrites;
        for (std::uint32_t i = 0; i < c.words; ++i) loopWrites.emplace_back((c.target & 0x1FFFFFFF) + 4 * i, 0);
        EXPECT_EQ(journal.writes, loopWrites);
    }
}

}  // namespace
