// Compiled accesses through the executor's own maps whose base register first reaches the BIOS,
// whose loads read plain memory and whose stores the Core ignores, and later other memory: RAM
// and the scratchpad are served by compiled code or, when something watches, through the Core's
// memory API, as the I/O registers and every address outside the executor's memory are.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "executor_machine.hpp"

namespace {

using executor_test::kCode;
using psx::ExecutionResult;
using psx::ExitKind;

constexpr std::uint32_t kStored = 0x12345678;

// The routine `access` is called three times: the first two calls reach the BIOS, so that its
// block is compiled for an access found in plain memory; the third reaches t3. Then s0 := v0.
// Each store into the BIOS reaches the Core.
std::string callsOf(std::string_view access) {
    return std::string(R"(
    li $t0, 0x12345678
    lui $a0, 0xBFC0
    jal access
    ori $a0, $a0, 0x40C
    jal access
    nop
    jal access
    move $a0, $t3
    move $s0, $v0
    break 1, 0
    b .
    nop
access:
    )") + std::string(access) + R"(
    jr $ra
    nop
)";
}

// Stores t0 at a0 and loads that word back into v0.
const std::string kProgram = callsOf("sw $t0, 0($a0)\n lw $v0, 0($a0)");

struct ExecutorRegionChange : testing::Test, executor_test::ExecutorMachine {
    ExecutionResult runWith(std::uint32_t address, std::string_view program = kProgram) {
        load(program);
        core.regs[11] = address;  // t3
        return run();
    }
};

// A debug observer of stores that watches nothing itself.
struct IdleHooks : psx::StoreHooks {
    void attribute(std::uint32_t, std::uint32_t) override {}
};

// The physical range of the word at a RAM (any mirror, any segment) or scratchpad address.
std::pair<std::uint32_t, std::uint32_t> wordRange(std::uint32_t address) {
    const std::uint32_t physical = (address & 0x1F800000) == 0 ? address & 0x1FFFFF : address & 0x1FFFFFFF;
    return {physical, physical + 4};
}

// Compiled code serves RAM and the scratchpad itself while the routines have nothing to add, and
// hands the access to them, and so to the Core, whenever something wants to see it: the precise
// shadow (a word store from a register that carries a vertex, any store into a page where it
// recorded words and a word load from one), a debug observer or an open undo level (every store),
// or a watch over the stored page.
TEST_F(ExecutorRegionChange, RamAndScratchpadAreReachedThroughTheCoreWhenSomethingWatches) {
    struct Case {
        const char* name;
        std::function<void(ExecutorRegionChange&, std::uint32_t address)> arrange;
        std::uint64_t callbacks;  // of the third call
    };
    static IdleHooks hooks;
    const Case cases[] = {
        {"nothing", [](ExecutorRegionChange&, std::uint32_t) {}, 0},
        {"the precise shadow with nothing there", [](ExecutorRegionChange& m, std::uint32_t) {
             m.core.preciseShadow.setEnabled(true);
         }, 0},
        {"the precise shadow with a record in the page", [](ExecutorRegionChange& m, std::uint32_t address) {
             m.core.preciseShadow.setEnabled(true);
             m.core.preciseShadow.setWord(address ^ 8, 1, {});
         }, 2},
        {"the precise shadow with a vertex in the stored register", [](ExecutorRegionChange& m, std::uint32_t) {
             m.core.preciseShadow.setEnabled(true);
             m.core.preciseShadow.setRegister(psx::kRegT0, kStored, {});
         }, 2},
        {"store hooks", [](ExecutorRegionChange& m, std::uint32_t) { m.core.storeHooks = &hooks; }, 1},
        {"an undo level", [](ExecutorRegionChange& m, std::uint32_t) { m.core.undoLog.push(); }, 1},
        {"a watch", [](ExecutorRegionChange& m, std::uint32_t address) {
             const auto [start, end] = wordRange(address);
             m.executor.watchStores(start, end, true);
         }, 1},
        {"a watch elsewhere", [](ExecutorRegionChange& m, std::uint32_t address) {
             const auto [start, end] = wordRange(address ^ 0x2000);
             m.executor.watchStores(start, end, true);
         }, 0},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t address : {0x80100000u, 0xA0100010u, 0x00700020u, 0x1F800010u, 0x9F8003FCu}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(address));
            c.arrange(*this, address);
            const std::uint64_t callbacks = executor.stats().memoryCallbacks;
            const ExecutionResult result = runWith(address);
            ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
            EXPECT_EQ(core.regs[psx::kRegS0], kStored);
            EXPECT_EQ(core.read32(address), kStored);
            // The first call is classified by the host, the third by the flags; the two calls into
            // the BIOS hand the Core their stores.
            EXPECT_EQ(executor.stats().memoryCallbacks - callbacks, 2 + c.callbacks);
            core.preciseShadow.setEnabled(false);
            core.storeHooks = nullptr;
            while (core.undoLog.levelOpen()) core.undoLog.pop();
            executor.watchStores(0, 0xFFFFFFFF, false);
            core.poke32(address, 0);
        }
    }
}

// A load from an address the block knows goes to its routine as well when the precise shadow has
// recorded words of its page: the loaded register takes the word's record.
TEST_F(ExecutorRegionChange, KnownAddressesOfRamReachTheLoadNotes) {
    load(R"(
    lui $t0, 0x8010
    ori $t1, $zero, 50
loop:
    lw $v0, 0x20($t0)
    addiu $t1, $t1, -1
    bne $t1, $zero, loop
    nop
    break 1, 0
    b .
    nop
)");
    psx::PreciseShadow& shadow = core.preciseShadow;
    shadow.setEnabled(true);
    shadow.setWord(0x80100020, 0, {.x = 1.5f});
    const std::uint64_t callbacks = executor.stats().memoryCallbacks;
    const ExecutionResult result = run();
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(executor.stats().memoryCallbacks - callbacks, 50u);
    ASSERT_NE(shadow.trackedRecord(psx::kRegV0), nullptr);
    EXPECT_EQ(shadow.trackedRecord(psx::kRegV0)->payload.x, 1.5f);
}

TEST_F(ExecutorRegionChange, IoRegistersAreAskedAsDevices) {
    const ExecutionResult result = runWith(0x1F801810);  // GP0 written, GPUREAD read
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(gpu().gp0, (std::vector<std::uint32_t>{kStored}));
    EXPECT_EQ(core.regs[psx::kRegS0], 0xCAFEu);
}

// The BIOS is read-only: the load after the store reads what the Core reads there.
TEST_F(ExecutorRegionChange, StoresIntoTheBiosAreIgnored) {
    const ExecutionResult result = runWith(0xBFC00100);
    ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    EXPECT_EQ(core.regs[psx::kRegS0], core.read32(0xBFC00100));
    EXPECT_NE(core.regs[psx::kRegS0], kStored);
}

// Past the 1 KiB scratchpad, above KUSEG's first 512 MiB and in KSEG2 the executor has no memory
// of its own: the access goes to the Core, whose bus answers nothing in the gap and which folds
// the others onto RAM, rather than writing whatever host memory the address bits name.
TEST_F(ExecutorRegionChange, AnAddressOutsideTheExecutorsMemoryIsTheCores) {
    struct Case {
        std::uint32_t address;
        std::uint32_t loaded;
    };
    for (const Case c : {Case{0x1F800400, 0}, Case{0x9F800800, 0}, Case{0x20100000, kStored}, Case{0xC0100000, kStored}}) {
        SCOPED_TRACE(std::to_string(c.address));
        const ExecutionResult result = runWith(c.address);
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(core.regs[psx::kRegS0], c.loaded);
        EXPECT_EQ(core.read32(0x80100000), c.loaded);
        core.poke32(0x80100000, 0);
    }
}

// Loads whose word starts inside plain memory and runs past its end: the one whose block was
// compiled for the BIOS faults, as the host does, and a known address at the end of RAM goes to
// the Core, whose bus does not map such a read, instead of reading on into the scratchpad.
TEST_F(ExecutorRegionChange, AWordRunningPastTheBiosFaults) {
    const ExecutionResult result = runWith(0xBFC7FFFE, callsOf("lw $v0, 0($a0)"));
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.text, "Recompiler execution fault");
}

using ExecutorRegionChangeDeathTest = ExecutorRegionChange;

TEST_F(ExecutorRegionChangeDeathTest, AWordRunningPastRamIsTheCoresUnmappedRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            load("lui $t0, 0x8020\n lw $s0, -2($t0)\n nop\n break 1, 0\n b .\n nop");
            run();
        },
        "FATAL: UNMAPPED RAM read32 @ 0x001FFFFE");
}

}  // namespace
