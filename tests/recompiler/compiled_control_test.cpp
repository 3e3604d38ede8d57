// What the executor relies on while blocks run as compiled code: fallbacks with their reasons,
// the code space running full, pc hooks around stores, the counters, and guest code that
// rewrites itself. Runs without callbacks are also compared with the interpreter (fixture).

#include <algorithm>
#include <cstring>
#include <format>
#include <string>

#include "recompiler/code_memory/memory_manager.hpp"
#include "tests/recompiler/recompiler_fixture.hpp"

namespace psx::testing {
namespace {

class CompiledControl : public RecompilerTest {
protected:
    std::vector<FallbackRequest> requests;
    bool refuse = false;

    void installFallback() {
        ops.fallback = [](RecompilerState* s, FallbackRequest* request, void*) {
            auto& t = static_cast<CompiledControl&>(self(s));
            t.requests.push_back(*request);
            return t.refuse ? 1 : 0;
        };
        recreate();
    }
};

// A branch in the delay slot of a branch is left to the interpreter (reason 2).
constexpr std::string_view kBranchInDelaySlot = R"(
    addiu $t0, $zero, 1
    beq $zero, $zero, first
    j second
    nop
first:
    addiu $t1, $zero, 1
second:
    addiu $t2, $zero, 1
    syscall)";

TEST_F(CompiledControl, BranchesInDelaySlotsRunInTheInterpreter) {
    loadAsm(kBranchInDelaySlot);
    run();
    EXPECT_EQ(flags(), EXIT_SYSCALL);
    EXPECT_EQ(counters().admittedByReason[2], 1u);
    EXPECT_GT(counters().instructionsByReason[2], 0u);
    EXPECT_EQ(reg(kT0), 1u);

    refuse = true;
    installFallback();
    reg(kT0) = 0;
    EXPECT_EQ(run(), kCode + 4) << "the branch's own pc";
    EXPECT_EQ(flags(), EXIT_FALLBACK_REFUSED);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].reason, 2u);
    EXPECT_EQ(reg(kT0), 1u) << "what came before the branch ran";
}

// The branch in the slot of a branch not taken is only evaluated: the load after the pair is
// straight-line code, entered where the interpreter hands back, and lands as such although the
// slot branch's target reads it.
TEST_F(CompiledControl, ALoadAfterAnInterpretedPairLandsAsStraightLineCode) {
    loadAsm(R"(
    beq $a0, $a1, skip
    bgtz $a2, reader
    lhu $t5, 0($a3)
    nop
reader:
    sll $t6, $t5, 16
    syscall
skip:
    break)");
    setWord(kData, 0x1234);
    reg(kA0) = 1;
    reg(kA1) = 2;
    reg(kA2) = 1;
    reg(kA3) = kData;
    reg(kT5) = 7;
    EXPECT_EQ(run(), kCode + 20);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
    EXPECT_EQ(reg(kT5), 0x1234u);
    EXPECT_EQ(reg(kT6), 0x12340000u);
    EXPECT_EQ(counters().admittedByReason[2], 1u) << "the pair ran in the interpreter";
}

// A branch in the last word of a map has no delay slot in its block: compiled code and the
// interpreter both stop at the branch with a fault, after what came before it ran, whether the
// block is that branch alone or the words before it fall through to it.
TEST_F(CompiledControl, ABranchInTheLastWordOfAMapStopsAtTheBranch) {
    auto put = [&](std::uint32_t address, std::uint32_t value) {
        const std::uint32_t physical = translateAddress(address);
        std::memcpy(physical >= 0x1FC00000 ? &bios[physical - 0x1FC00000] : host(address), &value, 4);
    };
    const std::uint32_t ends[] = {0x801FFFFC, 0xBFC7FFFC};
    const std::uint32_t branches[] = {encodeImmediate(OP_BNE, kT1, kZero, 0xFFF0), 0x08000000, encodeSpecial(FN_JR, kRa, 0, 0)};
    for (std::uint32_t last : ends)
        for (std::uint32_t branch : branches)
            for (std::uint32_t before : {0u, 3u}) {
                SCOPED_TRACE(std::format("branch 0x{:08X} at 0x{:08X} after {} words", branch, last, before));
                for (std::uint32_t i = 1; i <= before; ++i) put(last - 4 * i, encodeImmediate(OP_ADDIU, kT0, kT0, 1));
                put(last, branch);
                recompilerInvalidateAll(state);
                reg(kT0) = 0;
                reg(kT1) = 1;
                reg(kRa) = kCode;
                ::testing::internal::CaptureStderr();
                EXPECT_EQ(run(last - 4 * before), last);
                EXPECT_NE(::testing::internal::GetCapturedStderr().find("has no delay slot in memory"), std::string::npos);
                EXPECT_EQ(flags(), EXIT_SEGFAULT);
                EXPECT_EQ(reg(kT0), before);
            }
}

// The delay slot of a jump loads t0, which the first instruction at the target still sees old.
constexpr std::string_view kLoadBeforeItsReader = R"(
    j target
    lw $t0, 0($a0)
    nop
target:
    addu $t1, $t0, $zero
    syscall)";

TEST_F(CompiledControl, ALoadDelayAtTheTargetIsTheInterpretersAndIsNotLostWhenRefused) {
    loadAsm(kLoadBeforeItsReader);
    setWord(kData, 0x1234);
    reg(kA0) = kData;
    reg(kT0) = 7;
    run();
    EXPECT_EQ(reg(kT1), 7u);
    EXPECT_EQ(reg(kT0), 0x1234u);
    EXPECT_EQ(counters().instructionsByReason[4], 1u) << "the reader at the target";

    refuse = true;
    installFallback();
    reg(kA0) = kData;
    reg(kT0) = 7;
    EXPECT_EQ(run(), kCode + 12);
    EXPECT_EQ(flags(), EXIT_FALLBACK_REFUSED);
    EXPECT_EQ(reg(kT1), 0u) << "the target did not run";
    EXPECT_EQ(reg(kT0), 0x1234u) << "the loaded value reached its register";
}

// A branch at the target that reads the loaded register is run before the load completes: it
// links and counts like any other instruction.
TEST_F(CompiledControl, ABranchAfterADelayedLoadLinksAndCounts) {
    loadAsm(R"(
    j target
    lw $t0, 0($a0)
    nop
target:
    bgezal $t0, far
    nop
    syscall
far:
    syscall)");
    setWord(kData, 0xFFFFFFFF);
    reg(kA0) = kData;
    reg(kT0) = 0;
    EXPECT_EQ(run(), kCode + 24) << "taken on the old value";
    EXPECT_EQ(reg(kRa), kCode + 20);
    EXPECT_EQ(reg(kT0), 0xFFFFFFFFu);
    EXPECT_EQ(executed(), 5u) << "j, lw, bgezal, its nop, the syscall at far";
}

// Links whose delay slot reads them: a JALR through its own link register jumps where the old
// value pointed while its slot takes a register for the new one, and a JAL's slot reads the new
// ra.
TEST_F(CompiledControl, LinksReachTheirRegisterBeforeTheSlotAndKeepTheNextPc) {
    struct Case {
        const char* name;
        std::string source;
        std::uint32_t end, t1, link, linked;
    };
    const Case cases[] = {
        {"jalr through its link", R"(
    .word 0x0320C809          # jalr $t9, $t9, which the assembler refuses
    addu $t1, $t9, $t2        # the new link
    syscall
far:
    syscall)", kCode + 12, kCode + 10, kT9, kCode + 8},
        {"jal whose slot reads ra", R"(
    jal far
    addu $t1, $ra, $zero
    syscall
    nop
far:
    syscall)", kCode + 16, kCode + 8, kRa, kCode + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadAsm(c.source);
        freeAllBlocks(*state->blockCache);
        reg(kT1) = 0;
        reg(kT2) = 2;
        reg(kT3) = 3;
        reg(kT9) = kCode + 12;  // far, unknown to the compiler
        EXPECT_EQ(run(), c.end);
        EXPECT_EQ(flags(), EXIT_SYSCALL);
        EXPECT_EQ(reg(kT1), c.t1);
        EXPECT_EQ(reg(c.link), c.linked);
    }
}

// Blocks of their own, one after the other: each adds 1 to t0 and jumps to the next.
std::string chainOfBlocks(int count) {
    std::string source;
    for (int i = 0; i < count; ++i) source += std::format("b{}: addiu $t0, $t0, 1\n j b{}\n nop\n .space 0x40\n", i, i + 1);
    return source + std::format("b{}: syscall\n", count);
}

TEST_F(CompiledControl, FullCodeSpaceLeavesBlocksToTheInterpreterAndIsCleanedOfOldBlocks) {
    // The dispatcher and the wrapper of this state and of the reference take a page each; one
    // page is left for blocks.
    recreateWithCodeArena(5 * 4096);
    loadAsm(chainOfBlocks(96));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reg(kT0), 96u);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
    EXPECT_NE(out.find("Running out of code space. Cleaning block cache...\n"), std::string::npos);
    EXPECT_NE(errors.find("ERROR: Could not alloc even after removing old blocks!\n"), std::string::npos);
    const std::uint64_t failed = counters().admittedByReason[3];
    EXPECT_GT(failed, 0u) << "blocks that found no space ran in the interpreter";
    EXPECT_EQ(counters().request.detail, kErrNoMemory);

    // Much later the old blocks give their space to new code.
    const std::uint32_t other = kCode + 0x10000;
    loadAsm("addiu $t1, $t1, 1\n syscall", other);
    const std::uint64_t compiled = counters().compiledBlocks;
    recompilerResetCycleCount(state, 0x10000000);
    ::testing::internal::CaptureStdout();
    recompilerExecute(state, other, 0x10001000);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Running out of code space"), std::string::npos);
    EXPECT_EQ(counters().compiledBlocks, compiled + 1);
    EXPECT_EQ(counters().admittedByReason[3], failed);
    EXPECT_EQ(reg(kT1), 1u);
}

TEST_F(CompiledControl, SettingPcHooksChecksTheRequestAndDropsAllCode) {
    const PcHookCallback hook = [](RecompilerState*, std::uint32_t, std::uint32_t, std::uint32_t, void*) {};
    const std::uint32_t twice[] = {kCode, kCode};
    const std::uint32_t nine[] = {kCode, kCode + 4, kCode + 8, kCode + 12, kCode + 16,
                                  kCode + 20, kCode + 24, kCode + 28, kCode + 32};
    const std::uint32_t unaligned[] = {kCode + 2};
    const std::uint32_t laterUnaligned[] = {kCode, kCode + 6};
    struct Case {
        const std::uint32_t* pcs;
        std::uint32_t count;
        PcHookCallback callback;
        int answer;
    };
    const Case cases[] = {
        {twice, 2, hook, kErrInvalid},      {nine, 9, hook, kErrInvalid},   {unaligned, 1, hook, kErrInvalid},
        {laterUnaligned, 2, hook, kErrInvalid}, {twice, 1, nullptr, kErrInvalid}, {nullptr, 0, hook, kErrInvalid},
    };
    for (const Case& c : cases) EXPECT_EQ(recompilerSetPcHooks(state, c.pcs, c.count, c.callback, nullptr), c.answer);
    EXPECT_EQ(recompilerSetPcHooks(nullptr, twice, 1, hook, nullptr), kErrInvalid);
    state->executing = 1;
    EXPECT_EQ(recompilerSetPcHooks(state, twice, 1, hook, nullptr), kErrBusy);
    EXPECT_EQ(recompilerSetPcHooks(state, nullptr, 0, nullptr, nullptr), kErrBusy);
    state->executing = 0;

    loadAsm("addiu $t0, $t0, 1\n syscall");
    run();
    ASSERT_NE(block(kCode), nullptr);
    EXPECT_EQ(recompilerSetPcHooks(state, twice, 1, hook, nullptr), 0);
    EXPECT_EQ(block(kCode), nullptr) << "every block was dropped";
    EXPECT_EQ(slot(kCode), nullptr);
    EXPECT_EQ(recompilerSetPcHooks(state, nullptr, 0, nullptr, nullptr), 0);
}

class PcHooks : public RecompilerTest {
protected:
    struct Call {
        std::uint32_t pc, phase, cycle, t0, stored;
    };
    std::vector<Call> calls;

    void hook(std::vector<std::uint32_t> pcs) {
        const PcHookCallback callback = [](RecompilerState* s, std::uint32_t pc, std::uint32_t phase,
                                           std::uint32_t cycle, void* opaque) {
            auto& t = *static_cast<PcHooks*>(opaque);
            t.calls.push_back({pc, phase, cycle, s->registers.gpr[kT0], t.word(kData)});
        };
        ASSERT_EQ(recompilerSetPcHooks(state, pcs.data(), static_cast<std::uint32_t>(pcs.size()), callback, this), 0);
    }
};

TEST_F(PcHooks, AHookedStoreIsBracketedWithTheRegistersAndCyclesOfItsPlace) {
    loadAsm(R"(
    addiu $t0, $zero, 5
    sw $t0, 0($a0)
    addiu $t0, $t0, 1
    syscall)");
    reg(kA0) = kData;
    hook({kCode + 4});
    run();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].pc, kCode + 4);
    EXPECT_EQ(calls[0].phase, 0u);
    EXPECT_EQ(calls[0].t0, 5u) << "written back for the host";
    EXPECT_EQ(calls[0].stored, 0u) << "before the store";
    EXPECT_EQ(calls[1].phase, 1u);
    EXPECT_EQ(calls[1].stored, 5u);
    EXPECT_EQ(calls[1].cycle - calls[0].cycle, state->cyclesPerOp);
    EXPECT_EQ(reg(kT0), 6u);
    EXPECT_EQ(flags(), EXIT_SYSCALL);
}

// The host sees at a hooked store what ran before it, also where the block later overwrites
// that value or lets the LUI's reader build it in one step.
TEST_F(PcHooks, TheHookSeesValuesTheBlockOverwritesOrBuildsLater) {
    const char* sources[] = {
        "lui $t0, 0x8001\n sw $t1, 0($a0)\n addiu $t0, $t0, 0x1234\n syscall",
        "addiu $t0, $zero, 5\n sw $t1, 0($a0)\n addiu $t0, $zero, 6\n syscall",
    };
    const std::uint32_t seen[] = {0x80010000, 5};
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        SCOPED_TRACE(sources[i]);
        loadAsm(sources[i]);
        hook({kCode + 4});
        calls.clear();
        reg(kA0) = kData;
        reg(kT0) = 1;
        run();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].t0, seen[i]);
        EXPECT_EQ(calls[1].t0, seen[i]);
        EXPECT_EQ(reg(kT0), i == 0 ? 0x80011234u : 6u);
    }
}

// A hooked store right after a load of its data or base register runs in the load's delay with
// the old value, also at the target of a jump whose delay slot loads; the host still sees it,
// with the registers the store uses.
TEST_F(PcHooks, AHookedStoreInALoadDelayIsStillBracketed) {
    struct Case {
        const char* source;
        std::uint32_t hooked;
    };
    const Case cases[] = {
        {"lw $t0, 4($a0)\n sw $t0, 0($a0)\n syscall", kCode + 4},
        {"lw $a0, 4($a0)\n sw $t0, 0($a0)\n syscall", kCode + 4},
        {"j 1f\n lw $t0, 4($a0)\n nop\n 1: sw $t0, 0($a0)\n syscall", kCode + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        loadAsm(c.source);
        hook({c.hooked});
        calls.clear();
        setWord(kData, 0);
        setWord(kData + 4, 0x77);
        reg(kA0) = kData;
        reg(kT0) = 5;
        run();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].pc, c.hooked);
        EXPECT_EQ(calls[0].phase, 0u);
        EXPECT_EQ(calls[0].t0, 5u) << "the old value, which the store uses";
        EXPECT_EQ(calls[0].stored, 0u);
        EXPECT_EQ(calls[1].phase, 1u);
        EXPECT_EQ(calls[1].stored, 5u);
        EXPECT_EQ(calls[1].cycle - calls[0].cycle, state->cyclesPerOp);
        EXPECT_EQ(flags(), EXIT_SYSCALL);
    }
}

TEST_F(PcHooks, StoresThatCannotBeHookedRefuseTheirBlock) {
    struct Case {
        const char* source;
        std::uint32_t hooked;
    };
    const Case cases[] = {
        {"addiu $t1, $zero, 1\n jal 0x80010100\n sw $t0, 0($a0)\n syscall", kCode + 8},   // in a delay slot
        {"addiu $t1, $zero, 1\n lui $a0, 0x8000\n sw $t0, 0x100($a0)\n syscall", kCode + 8},  // rewritten
        {"addiu $t1, $zero, 1\n addu $t0, $t0, $t0\n syscall", kCode + 4},                  // not a store
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        loadAsm(c.source);
        hook({c.hooked});
        reg(kT1) = 0;
        EXPECT_EQ(run(), kCode);
        EXPECT_EQ(flags(), EXIT_HOOK_REFUSED);
        EXPECT_EQ(reg(kT1), 0u) << "nothing of the block ran";
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(CompiledControl, CountersFollowCompiledCode) {
    ops.blockEntry = [](RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; };
    blockEntryAlwaysContinues = true;
    recreate();
    loadAsm(R"(
loop:
    addiu $t0, $t0, 1
    bne $t0, $t1, loop
    nop
    syscall)");
    reg(kT1) = 3;
    run();
    EXPECT_EQ(reg(kT0), 3u);
    EXPECT_EQ(counters().jitInstructions, 10u) << "three times round, then the syscall";
    EXPECT_EQ(counters().fallbackInstructions, 0u);
    EXPECT_EQ(counters().blockEntries, 3u);
    EXPECT_EQ(counters().lookupMisses, 1u);
    EXPECT_EQ(counters().lookupHits, 2u);
    EXPECT_EQ(counters().compiledBlocks, 1u);
    EXPECT_EQ(counters().compiledOpcodes, 4u);
}

// Each round patches the immediate of the ADDIU it then calls: the callee's code is revoked,
// rebuilt and compiled again, and every round runs the new word, whichever word of the callee
// the patch is (its delay slot included), whether the store's base is known when the block is
// compiled (RAM) or found out when it first runs (direct), and whether the store reaches the
// word through a RAM mirror or KSEG1.
TEST_F(CompiledControl, ALoopThatRewritesTheCodeItCallsRunsTheNewCode) {
    struct Base {
        const char* name;
        const char* setup;  // s1, as the store's base
        const char* at;
        std::uint32_t alias;  // added to the patched word's address for an unknown base
    };
    const Base bases[] = {
        {"known", "lui $s1, %hi(patch)", "%lo(patch)($s1)", 0},
        {"known mirror", "lui $s1, %hi(patch + 0x200000)", "%lo(patch + 0x200000)($s1)", 0},
        {"unknown", "nop", "0($s1)", 0},
        {"unknown mirror", "nop", "0($s1)", 0x600000},
        {"unknown kseg1", "nop", "0($s1)", 0x20000000},
    };
    for (const Base& b : bases) {
        for (const int wordsBefore : {0, 1, 2, 9, -1}) {  // -1: the delay slot of the return
            SCOPED_TRACE(std::string(b.name) + " base, patch at word " + std::to_string(wordsBefore));
            freeAllBlocks(*state->blockCache);
            const std::string callee = wordsBefore < 0 ? "jr $ra\npatch:\n addiu $t0, $t0, 1"
                                                       : ".rept " + std::to_string(wordsBefore) +
                                                             "\n nop\n .endr\npatch:\n addiu $t0, $t0, 1\n jr $ra\n nop";
            const std::vector<std::uint32_t> words = loadAsm(R"(
    addiu $s0, $zero, 5
    )" + std::string(b.setup) + R"(
loop:
    jal callee
    nop
    lw $t2, )" + b.at + R"(
    addiu $s0, $s0, -1
    addiu $t2, $t2, 1
    sw $t2, )" + b.at + R"(
    bne $s0, $zero, loop
    nop
    syscall
    .space 0x40
callee:
    )" + callee);
            const auto patchWord = std::ranges::find(words, assembleMips("addiu $t0, $t0, 1")[0]);
            ASSERT_NE(patchWord, words.end());
            const std::uint32_t patch = kCode + 4 * static_cast<std::uint32_t>(patchWord - words.begin());
            reg(kS1) = patch + b.alias;
            reg(kT0) = 0;
            run();
            EXPECT_EQ(reg(kT0), 1u + 2u + 3u + 4u + 5u);
            EXPECT_EQ(flags(), EXIT_SYSCALL);
        }
    }
}

// An exception adds its flag to those raised earlier in the block, as the interpreter does.
TEST_F(CompiledControl, ExceptionsKeepTheFlagsRaisedBeforeThemInTheBlock) {
    loadAsm("rfe\n addiu $t0, $zero, 1\n syscall");
    state->registers.cp0[COP0_SR] = 0x30C;
    state->registers.cp0[COP0_CAUSE] = 0x100;
    run();
    EXPECT_EQ(state->registers.cp0[COP0_SR], 0x303u);
    EXPECT_EQ(flags(), EXIT_CHECK_INTERRUPT | EXIT_SYSCALL);
    EXPECT_EQ(reg(kT0), 1u);
}

TEST_F(CompiledControl, CompiledCodeIsCountedAndGivenBack) {
    const std::uint32_t code = memoryUsage(MemoryKind::Code);
    loadAsm("addiu $t0, $t0, 1\n addiu $t0, $t0, 1\n syscall");
    run();
    ASSERT_NE(block(kCode), nullptr);
    EXPECT_EQ(memoryUsage(MemoryKind::Code), code + block(kCode)->codeSize);
    freeAllBlocks(*state->blockCache);
    EXPECT_EQ(memoryUsage(MemoryKind::Code), code);
}

}  // namespace
}  // namespace psx::testing
