// The native start-up on synthetic crt0 code assembled at test time and run on a real machine:
// what it accepts and performs, and that every refusal leaves guest memory and registers as
// they were and hands the failure back instead of ending the process.

#include "titles/runtime/crt0/native_crt0.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <format>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/code_images.hpp"
#include "machine/game_hardware.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace psx::game {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint32_t kEntry = 0x80010000;
constexpr std::uint32_t kLibcInit = 0x80011000;
constexpr std::uint32_t kReturn = 0x8001F000;
constexpr std::uint32_t kBssLow = 0x80020000;
constexpr std::uint32_t kBssHigh = 0x80020100;
constexpr std::uint32_t kRamSizeWord = 0x80030000;  // the stack top the code reads
constexpr std::uint32_t kStackSizeWord = 0x80030004;
constexpr std::uint32_t kCallLog = 0x80032000;  // where the library initialisation notes its registers
constexpr std::uint32_t kHeapSizeStore = 0x80034000;
constexpr std::uint32_t kHeapBaseStore = 0x80034004;
constexpr std::uint32_t kGp = 0x80038000;
constexpr std::uint32_t kHeapConstant = 0x80040000;  // the program's end, as the code has it
constexpr std::uint32_t kRamSize = 0x00200000;
constexpr std::uint32_t kStackSize = 0x8000;
constexpr std::uint32_t kStoreMark = 0x5A5A5A5A;

// 0x1FFFF8 - 0x8000 - 0x40000: the ram size less the bias of -8, the stack and the heap start.
constexpr std::uint32_t kHeapSize = 0x1B7FF8;

// The start-up in named fragments, in program order; a case replaces some of them.
using Fragments = std::map<std::string, std::string>;
const char* const kOrder[] = {"filler", "bss", "bssAgain", "stack", "heap", "stackSize", "stores", "gp", "beforeCall",
                              "call"};

Fragments defaultFragments() {
    return {
        {"filler", ""},
        {"bss", std::format("lui $v0, %hi(0x{0:08X})\n addiu $v0, $v0, %lo(0x{0:08X})\n"
                            "lui $v1, %hi(0x{1:08X})\n addiu $v1, $v1, %lo(0x{1:08X})\n"
                            "clear: sw $zero, 0($v0)\n addiu $v0, $v0, 4\n sltu $at, $v0, $v1\n"
                            "bne $at, $zero, clear\n nop\n",
                            kBssLow, kBssHigh)},
        {"bssAgain", ""},
        {"stack", std::format("lui $t0, %hi(0x{0:08X})\n lw $t0, %lo(0x{0:08X})($t0)\n nop\n addi $t0, $t0, -8\n"
                              "lui $t1, 0x8000\n or $sp, $t0, $t1\n",
                              kRamSizeWord)},
        {"heap", std::format("lui $a0, %hi(0x{0:08X})\n addiu $a0, $a0, %lo(0x{0:08X})\n sll $a0, $a0, 3\n"
                             "srl $a0, $a0, 3\n",
                             kHeapConstant)},
        {"stackSize", std::format("lui $t2, %hi(0x{0:08X})\n lw $t2, %lo(0x{0:08X})($t2)\n nop\n"
                                  "subu $a1, $t0, $t2\n subu $a1, $a1, $a0\n",
                                  kStackSizeWord)},
        {"stores", std::format("lui $t3, %hi(0x{0:08X})\n sw $a1, %lo(0x{0:08X})($t3)\n"
                               "lui $t4, %hi(0x{1:08X})\n sw $a0, %lo(0x{1:08X})($t4)\n",
                               kHeapSizeStore, kHeapBaseStore)},
        {"gp", std::format("lui $gp, %hi(0x{0:08X})\n addiu $gp, $gp, %lo(0x{0:08X})\n", kGp)},
        {"beforeCall", ""},
        {"call", std::format("jal 0x{:08X}\n addiu $a0, $a0, 4\n", kLibcInit)},
    };
}

std::string startup(const Fragments& changes) {
    Fragments fragments = defaultFragments();
    for (const auto& [name, text] : changes) fragments.at(name) = text;
    std::string source = ".set noat\n";
    for (const char* name : kOrder) source += fragments.at(name);
    return source;
}

// The library initialisation: notes the registers it was called with, then returns.
std::string libcInitRoutine() {
    return std::format("lui $t0, %hi(0x{0:08X})\n sw $a0, %lo(0x{0:08X})($t0)\n sw $a1, %lo(0x{1:08X})($t0)\n"
                       "sw $gp, %lo(0x{2:08X})($t0)\n sw $sp, %lo(0x{3:08X})($t0)\n sw $fp, %lo(0x{4:08X})($t0)\n"
                       "jr $ra\n nop\n",
                       kCallLog, kCallLog + 4, kCallLog + 8, kCallLog + 12, kCallLog + 16);
}

struct Crt0Machine {
    std::unique_ptr<GameHardware> hw = makeGameHardware();
    Core& core = hw->core;

    Crt0Machine(const Fragments& changes, std::uint32_t stackSize) {
        core.codeImages().add("crt0 program", packRange(0x10000, 0x40000), 0);
        load(startup(changes), kEntry);
        load(libcInitRoutine(), kLibcInit);
        core.poke32(kRamSizeWord, kRamSize);
        core.poke32(kStackSizeWord, stackSize);
        for (std::uint32_t a = kBssLow - 4; a < kBssHigh + 4; a += 4) core.poke32(a, 0xAAAAAAAA);
        core.poke32(kHeapSizeStore, kStoreMark);
        core.poke32(kHeapBaseStore, kStoreMark);
        for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x0BAD0000 + r;
        core.regs[kRegRa] = kReturn;
    }

    void load(const std::string& source, std::uint32_t base) {
        const std::vector<std::uint32_t> words = testing::assembleMips(source, base);
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }
};

// The start-up's own log lines, without their time stamps.
template <class F>
std::vector<std::string> logged(F&& body) {
    ::testing::internal::CaptureStderr();
    body();
    std::istringstream stream(::testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        const std::size_t at = line.find("[crt0");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

std::string heapRefusal(std::uint32_t heapSize, std::uint32_t stackSize) {
    return std::format("Crt0Boot: refusing: heap size 0x{:X} from mem[0x80030000]=0x00200000 bias -8 - "
                       "mem[0x80030004]=0x{:08X} - 0x00040000",
                       heapSize, stackSize);
}

// The stack-size word that makes the start-up compute this heap size.
constexpr std::uint32_t stackSizeFor(std::uint32_t heapSize) { return kRamSize - 8 - 0x40000 - heapSize; }

TEST(NativeCrt0, PerformsTheStartUpItRecognises) {
    struct Row {
        const char* what;
        Fragments changes;
        std::uint32_t stackSize;
        std::uint32_t heapSize;
        std::uint32_t bssLow;
        bool stores;
    } rows[] = {
        {"the whole start-up", {}, kStackSize, kHeapSize, kBssLow, true},
        // Without the delay slot's own +4, a0 still points one word past the heap start.
        {"no stores, a0 left alone", {{"stores", ""}, {"call", std::format("jal 0x{:08X}\n nop\n", kLibcInit)}},
         kStackSize, kHeapSize, kBssLow, false},
        {"the largest heap", {}, stackSizeFor(0x7FFFFF), 0x7FFFFF, kBssLow, true},
        {"the smallest heap", {}, stackSizeFor(1), 1, kBssLow, true},
        // Only the first store of zero and the first unsigned compare make the span.
        {"a second clear",
         {{"bssAgain", "lui $t5, 0x8002\n sw $zero, 0x40($t5)\n lui $t6, 0x8002\n sltu $t7, $t5, $t6\n"}},
         kStackSize, kHeapSize, kBssLow, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Crt0Machine m(row.changes, row.stackSize);
        Crt0BootResult result;
        const std::vector<std::string> lines = logged([&] { result = runNativeCrt0(kEntry, m.core); });
        ASSERT_TRUE(result.booted) << result.refusal;
        EXPECT_EQ(result.refusal, "");
        EXPECT_EQ(result.message, "");

        const std::uint32_t a0 = 0x00040000 + 0x80000000 + 4;
        const std::string stores = row.stores ? "heap-size store 0x80034000 | heap-base store 0x80034004"
                                              : "heap-size store none | heap-base store none";
        EXPECT_THAT(lines, ElementsAre(std::format(
                               "[crt0] Crt0Boot: bss [0x80020000,0x80020100) | sp=fp=0x801FFFF8 "
                               "(mem[0x80030000]=0x00200000 bias -8) | gp=0x80038000 | libcInit 0x80011000(a0=0x{:08X}, "
                               "a1=0x{:X}; InitHeap thunk no, a1 live yes) | {}",
                               a0, row.heapSize, stores)));

        for (std::uint32_t a = kBssLow; a < kBssHigh; a += 4) ASSERT_EQ(m.core.read32(a), 0u) << std::hex << a;
        EXPECT_EQ(m.core.read32(kBssLow - 4), 0xAAAAAAAAu);
        EXPECT_EQ(m.core.read32(kBssHigh), 0xAAAAAAAAu);
        EXPECT_EQ(m.core.read32(kHeapSizeStore), row.stores ? row.heapSize : kStoreMark);
        EXPECT_EQ(m.core.read32(kHeapBaseStore), row.stores ? 0x80040000u : kStoreMark);

        // The registers as the library initialisation saw them, and as they stay after it.
        const std::array<std::uint32_t, 5> seen = {a0, row.heapSize, kGp, 0x801FFFF8, 0x801FFFF8};
        for (std::uint32_t i = 0; i < seen.size(); ++i) EXPECT_EQ(m.core.read32(kCallLog + 4 * i), seen[i]) << i;
        EXPECT_EQ(m.core.regs[kRegGp], kGp);
        EXPECT_EQ(m.core.regs[kRegSp], 0x801FFFF8u);
        EXPECT_EQ(m.core.regs[kRegFp], 0x801FFFF8u);
        EXPECT_EQ(result.plan.libcInit, kLibcInit);
        EXPECT_EQ(result.plan.heapBase, 0x00040000u);
    }
}

TEST(NativeCrt0, RefusesAndLeavesTheMachineAsItWas) {
    const std::string allMissing =
        "prologue, bssZeroLo, bssZeroHi, stackTopBase, stackBias, stackTopBase2, heapBase, gp, libcInit";
    struct Row {
        const char* what;
        Fragments changes;
        std::uint32_t stackSize;
        std::string refusal;
    } rows[] = {
        {"a heap of 8 MiB", {}, stackSizeFor(0x800000), heapRefusal(0x800000, stackSizeFor(0x800000))},
        {"an empty heap", {}, stackSizeFor(0), heapRefusal(0, stackSizeFor(0))},
        {"a negative heap", {}, stackSizeFor(0) + 1, heapRefusal(0xFFFFFFFF, stackSizeFor(0) + 1)},
        {"the call past the scan", {{"filler", ".rept 96\n addiu $t9, $t9, 1\n .endr\n"}}, kStackSize,
         "Crt0Boot: refusing: the scan stopped on scan limit after 96 instruction(s) (0 zero) without resolving " +
             allMissing},
        {"a return before the call", {{"beforeCall", "jr $ra\n nop\n"}}, kStackSize,
         "Crt0Boot: refusing: the scan stopped on jr after 31 instruction(s) (3 zero) without resolving prologue, "
         "libcInit"},
        {"a break before the call", {{"beforeCall", "break\n"}}, kStackSize,
         "Crt0Boot: refusing: the scan stopped on break after 31 instruction(s) (3 zero) without resolving prologue, "
         "libcInit"},
        {"no gp", {{"gp", ""}}, kStackSize,
         "Crt0Boot: refusing: the scan stopped on jal (libcInit) after 29 instruction(s) (3 zero) without resolving gp"},
        {"no stack size", {{"stackSize", ""}, {"stores", ""}}, kStackSize,
         "Crt0Boot: refusing: the scan stopped on jal (libcInit) after 22 instruction(s) (2 zero) without resolving "
         "stackTopBase2"},
        {"a stack top not through sp", {{"stack", "lui $t0, 0x8003\n lw $t0, 0($t0)\n nop\n addi $t0, $t0, -8\n"}},
         kStackSize,
         "Crt0Boot: refusing: the scan stopped on jal (libcInit) after 29 instruction(s) (3 zero) without resolving "
         "stackTopBase, stackBias, stackTopBase2"},
        {"no heap base", {{"heap", "lui $a0, 0x8004\n"}}, kStackSize,
         "Crt0Boot: refusing: the scan stopped on jal (libcInit) after 28 instruction(s) (3 zero) without resolving "
         "heapBase"},
        {"an unaligned end", {{"bss", "lui $v0, 0x8002\n sw $zero, 0($v0)\n lui $v1, 0x8002\n ori $v1, $v1, 0x102\n"
                                      " sltu $at, $v0, $v1\n"}},
         kStackSize, "Crt0Boot: refusing: .bss [0x80020000, 0x80020102) is not a word-aligned span"},
        {"an empty span", {{"bss", "lui $v0, 0x8002\n sw $zero, 0($v0)\n sltu $at, $v0, $v0\n"}}, kStackSize,
         "Crt0Boot: refusing: .bss [0x80020000, 0x80020000) is not a word-aligned span"},
        {"a span past the end of RAM",
         {{"bss", "lui $v0, 0x801F\n sw $zero, 0($v0)\n lui $v1, 0x8020\n ori $v1, $v1, 4\n sltu $at, $v0, $v1\n"}},
         kStackSize, "Crt0Boot: refusing: .bss [0x801F0000, 0x80200004) is not in guest RAM"},
        {"a span of I/O ports",
         {{"bss", "lui $v0, 0x1F80\n sw $zero, 0x1000($v0)\n lui $v1, 0x1F80\n ori $v1, $v1, 0x2000\n"
                  " sltu $at, $v0, $v1\n"}},
         kStackSize, "Crt0Boot: refusing: .bss [0x1F801000, 0x1F802000) is not in guest RAM"},
        {"a span over the whole address space",
         {{"bss", "lui $v0, 0x8000\n sw $zero, 0($v0)\n lui $v1, 0xFFFF\n sltu $at, $v0, $v1\n"}}, kStackSize,
         "Crt0Boot: refusing: .bss [0x80000000, 0xFFFF0000) is not in guest RAM"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Crt0Machine m(row.changes, row.stackSize);
        const std::vector<std::uint8_t> ram(m.core.ram.begin(), m.core.ram.end());
        const std::vector<std::uint8_t> scratchpad(m.core.scratchpad.begin(), m.core.scratchpad.end());
        const auto regs = m.core.regs;
        Crt0BootResult result;
        const std::vector<std::string> lines = logged([&] { result = runNativeCrt0(kEntry, m.core); });
        EXPECT_FALSE(result.booted);
        EXPECT_EQ(result.refusal, row.refusal);
        EXPECT_EQ(result.message, "boot aborted at crt0 0x80010000; no guest state was modified");
        EXPECT_THAT(lines, ElementsAre("[crt0:error] " + row.refusal,
                                       "[crt0:error] boot aborted at crt0 0x80010000; no guest state was modified"));
        const auto differs = std::ranges::mismatch(ram, m.core.ram);
        EXPECT_TRUE(differs.in1 == ram.end()) << "RAM changed at 0x" << std::hex << (differs.in1 - ram.begin());
        EXPECT_TRUE(std::ranges::equal(scratchpad, m.core.scratchpad));
        EXPECT_EQ(regs, m.core.regs);
    }
}

// The two facts the info line carries for the log: whether the call goes to the BIOS InitHeap
// thunk, and whether a1 holds the heap size when it is made.
TEST(NativeCrt0, ScanTellsTheThunkAndTheLiveHeapSize) {
    struct Row {
        bool thunk;
        Fragments changes;
        const char* facts;
    } rows[] = {
        {true, {}, "InitHeap thunk yes, a1 live yes"},
        {false, {{"beforeCall", "addu $a1, $zero, $zero\n"}}, "InitHeap thunk no, a1 live no"},
    };
    for (const Row& row : rows) {
        Crt0Machine m(row.changes, kStackSize);
        if (row.thunk) {
            const std::uint32_t thunk[] = {0x240A00A0, 0x01400008, 0x24090039};
            for (std::uint32_t i = 0; i < 3; ++i) m.core.poke32(kLibcInit + 4 * i, thunk[i]);
        }
        const Crt0Scan scan = scanCrt0(m.core, kEntry);
        EXPECT_EQ(scan.stopReason, "jal (libcInit)");
        const std::expected<Crt0Plan, std::string> plan = planCrt0(m.core, scan);
        ASSERT_TRUE(plan.has_value()) << plan.error();
        EXPECT_THAT(describeCrt0Plan(scan, *plan), HasSubstr(row.facts));
    }
}

}  // namespace
}  // namespace psx::game
