// The redraw scope: everything it restores at its close (a property over random edits in nested
// scopes), kept spans and their merging, discarded guest runs that read the counters or touch a
// device, compiled code built from bytes the close takes back, the guest call stack of a run
// stopped inside a nested call, and runs in segments.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "hle/override_registry.hpp"
#include "tests/hle/override_test_machine.hpp"
#include "redraw_machine.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/render/redraw/counted_allocations.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace {

using psx::game::GuestRedraw;
using psx::game::RedrawBreak;
using redraw_test::RedrawMachine;

// The ranges lie apart so that an edit of one cannot touch another: the window ends at 0x80101000,
// the 64 shadow words at 0x80180100. In the random test kept spans fall in the window only, so RAM
// elsewhere must come back unchanged.
constexpr std::uint32_t kWindow = 0x80100000;  // random RAM edits and kept spans
constexpr std::uint32_t kWindowSize = 0x1000;
constexpr std::uint32_t kShadowWindow = 0x80180000;  // shadow records, far from kept spans
constexpr std::uint32_t kShadowWords = 64;
constexpr std::uint32_t kScratch = 0x1F800000;
constexpr std::uint32_t kTable = 0x80120000;

// A copy by value of the state the scope has to restore, so that it stays as it was while the
// machine runs on.
struct Machine {
    std::vector<std::uint8_t> ram, scratchpad;
    std::array<std::uint32_t, psx::kRegisterCount> regs{};
    std::array<std::uint32_t, 16> cop0{};
    std::array<std::uint32_t, 64> gte{};
    psx::DispatchRing ring;
    psx::GuestCallStack stack;
    psx::HostPackets::Lists packets;
    std::vector<bool> shadowFound;
    bool interruptsEnabled = false;
};

Machine snapshot(psx::Core& core, psx::Gte& gte, std::span<const std::uint32_t> shadowValues) {
    Machine s;
    s.interruptsEnabled = core.game->bios->interruptsEnabled();
    s.ram.assign(core.ram.begin(), core.ram.end());
    s.scratchpad.assign(core.scratchpad.begin(), core.scratchpad.end());
    s.regs = core.regs;
    s.cop0 = core.cop0;
    psx::GteSnapshot g;
    gte.saveState(g);
    s.gte = g.registers;
    s.ring = core.dispatchRing;
    s.stack = core.callStack;
    s.packets = core.hostPackets.lists();
    // The lookup passes the seeded value, so shadowFound tells, word by word, whether a record for
    // that value is present. A lost record and an added one both change it.
    for (std::uint32_t i = 0; i < kShadowWords; ++i)
        s.shadowFound.push_back(core.preciseShadow.lookup(kShadowWindow + 4 * i, shadowValues[i]).has_value());
    return s;
}

void expectSame(const Machine& a, const Machine& b) {
    EXPECT_TRUE(a.ram == b.ram) << "RAM";
    EXPECT_TRUE(a.scratchpad == b.scratchpad) << "scratchpad";
    EXPECT_EQ(a.regs, b.regs);
    EXPECT_EQ(a.cop0, b.cop0);
    EXPECT_EQ(a.gte, b.gte);
    EXPECT_EQ(a.ring.count, b.ring.count);
    EXPECT_EQ(0, std::memcmp(a.ring.entries.data(), b.ring.entries.data(), sizeof a.ring.entries));
    EXPECT_EQ(a.stack.depth, b.stack.depth);
    EXPECT_EQ(a.stack.entries, b.stack.entries);
    EXPECT_TRUE(a.packets == b.packets) << "host packets";
    EXPECT_EQ(a.shadowFound, b.shadowFound) << "vertex shadow";
    EXPECT_EQ(a.interruptsEnabled, b.interruptsEnabled);
}

// What one open scope of the model remembers: the window as it stood, the spans it keeps.
struct ModelLevel {
    std::vector<std::uint8_t> window;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;  // window offsets [lo, hi)
    bool keeps = true;
};

// The scope is tested against a plain model: window is what RAM should hold now, and ModelLevel is
// what one open scope should go back to. The fixed seed repeats the same edits from run to run
// with the same standard library.
struct ScopeInvariance : RedrawMachine {
    std::mt19937 random{12345};
    std::vector<std::uint32_t> shadowValues;

    // Gives 0 to n - 1. n must not be 0, where n - 1 would wrap to 0xFFFFFFFF.
    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random); }

    // The machine starts with a host packet, a ring count of 3 and a call stack entry, so that a
    // close which merely emptied these would not pass for one that restores them.
    void seedMachine() {
        for (std::uint32_t i = 0; i < kWindowSize; i += 4) core.poke32(kWindow + i, random());
        for (std::uint32_t i = 0; i < kShadowWords; ++i) {
            shadowValues.push_back(random());
            core.poke32(kShadowWindow + 4 * i, shadowValues.back());
            // Words 0, 3, 6 and so on get no record: a scope that adds one there must remove it,
            // just as it must bring back one lost elsewhere.
            if (i % 3 != 0) core.preciseShadow.setWord(kShadowWindow + 4 * i, shadowValues.back(), {});
        }
        core.hostPackets.insertBefore(core, kTable, kTable + 8, std::array<std::uint32_t, 2>{0x02000000, 0x1234});
        core.dispatchRing.count = 3;
        core.callStack.push(0x80010000);
    }

    // One random edit of everything a scope must put back.
    void edit(GuestRedraw& redraw, ModelLevel& level, std::vector<std::uint8_t>& window) {
        // Cases 0 to 3 act on the window and are mirrored in the model. The other five touch state
        // that no span keeps, so the model has nothing to record and the close must undo them
        // whole.
        switch (below(9)) {
            case 0: {
                const std::uint32_t at = below(kWindowSize / 4) * 4, value = random();
                redraw.writeWord(kWindow + at, value);
                std::memcpy(&window[at], &value, 4);
                break;
            }
            case 1: {
                const std::uint32_t at = below(kWindowSize / 2) * 2;
                const auto value = static_cast<std::uint16_t>(random());
                redraw.writeHalf(kWindow + at, value);
                std::memcpy(&window[at], &value, 2);
                break;
            }
            case 2: {
                const std::uint32_t at = below(kWindowSize);
                const auto value = static_cast<std::uint8_t>(random());
                redraw.writeByte(kWindow + at, value);
                window[at] = value;
                break;
            }
            case 3: {
                // Starts are multiples of 16 and lengths run from 4 to 64 bytes, so spans can
                // touch or overlap. At the window's end the span is cut: 0xFF0 + 64 becomes
                // 0x1000.
                const std::uint32_t lo = below(kWindowSize / 16) * 16, length = 4 * (1 + below(16));
                const std::uint32_t hi = std::min(lo + length, kWindowSize);
                redraw.keepSpan(kWindow + lo, hi - lo);
                level.kept.emplace_back(lo, hi);
                break;
            }
            case 4:
                redraw.writeWord(kScratch + below(0x100) * 4, random());
                break;
            case 5: {
                // Either a store through the scope changes the word under a record, or setWord
                // changes the shadow directly. Both have to be undone.
                const std::uint32_t word = below(kShadowWords);
                if (below(2) == 0)
                    redraw.writeWord(kShadowWindow + 4 * word, random());
                else
                    core.preciseShadow.setWord(kShadowWindow + 4 * word, random(), {});
                break;
            }
            case 6:
                core.hostPackets.insertAfter(core, kTable, kTable + 4 * below(16), std::array<std::uint32_t, 1>{static_cast<std::uint32_t>(random())},
                                             {}, 7);
                core.hostPackets.move(core, kTable, kTable + 4, static_cast<std::int32_t>(below(20)));
                break;
            case 7:
                // Register 0 is skipped, since on MIPS it reads as zero. These edits go straight
                // to the machine and not through redraw, so the scope must restore the state
                // without having been told of the change.
                core.regs[1 + below(34)] = random();
                core.cop0[below(16)] = random();
                gte().writeData(below(8), random());
                gte().writeControl(below(8), random());
                m.bios.setInterruptsEnabled(below(2) == 0);
                break;
            case 8:
                core.dispatchRing.note(0x80010000 + 4 * below(64), 0x80020000, std::span<const std::uint32_t, 32>(
                                                                                   core.regs.data(), 32), 0);
                core.callStack.push(random());
                break;
        }
    }

    // A scope with random edits and nested scopes; the window model follows what it must keep.
    void scope(int depth, std::vector<std::uint8_t>& window) {
        // The model's copy is taken before the scope opens, and the inner braces close the scope
        // before the model is rolled back.
        ModelLevel level{window, {}, true};
        {
            GuestRedraw redraw(core);
            const std::uint32_t edits = 5 + below(40);
            for (std::uint32_t i = 0; i < edits; ++i) {
                // Nesting ends at depth 3, which makes four scopes open at most. A nested scope
                // closes before this one's next edit, so the levels close innermost first.
                if (depth < 3 && below(12) == 0) scope(depth + 1, window);
                edit(redraw, level, window);
            }
            if (below(6) == 0) {
                redraw.dropKeptSpans();
                level.keeps = false;
            }
        }
        // Bytes outside the level's kept spans return to the copy. Kept ones hold their newest
        // value, even if written before the span was declared. To the outer scope an inner kept
        // byte is just one more edit: if it was 1, and is set to 2 and kept inside, it is 2 after
        // the inner close and 1 again after the outer one, unless that keeps it too.
        for (std::uint32_t at = 0; at < kWindowSize; ++at) {
            const bool kept = level.keeps && std::any_of(level.kept.begin(), level.kept.end(), [&](const auto& span) {
                                  return at >= span.first && at < span.second;
                              });
            if (!kept) window[at] = level.window[at];
        }
    }
};

TEST_F(ScopeInvariance, AfterTheCloseEverythingIsAsBeforeExceptTheKeptSpans) {
    seedMachine();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The expected state is the one before the scope with just the model's window copied in,
        // so a change elsewhere in RAM fails. The rounds share one machine, and bytes kept in one
        // round are part of the next one's start.
        Machine expected = snapshot(core, gte(), shadowValues);
        std::vector<std::uint8_t> window(core.ram.begin() + (kWindow & 0x1FFFFF),
                                         core.ram.begin() + (kWindow & 0x1FFFFF) + kWindowSize);
        scope(0, window);
        std::copy(window.begin(), window.end(), expected.ram.begin() + (kWindow & 0x1FFFFF));
        expectSame(snapshot(core, gte(), shadowValues), expected);
        EXPECT_FALSE(core.undoLog.levelOpen());
        EXPECT_EQ(core.journal, nullptr);
    }
}

// The store is little-endian and puts DD CC at 0x1E and BB AA at 0x20. Read as two words that is
// 0xCCDD0000 and 0x0000AABB; a byte that was not kept would be 0 again.
TEST_F(RedrawMachine, AdjacentKeptSpansMergeSoThatAStoreAcrossTheirJoinSurvives) {
    core.poke32(kWindow + 0x1C, 0);
    core.poke32(kWindow + 0x20, 0);
    {
        GuestRedraw redraw(core);
        redraw.keepSpan(kWindow + 0x10, 0x10);
        redraw.keepSpan(kWindow + 0x20, 0x10);
        redraw.writeWord(kWindow + 0x1E, 0xAABBCCDD);  // [0x1E, 0x22): in neither span alone
    }
    EXPECT_EQ(core.read32(kWindow + 0x1C), 0xCCDD0000u);
    EXPECT_EQ(core.read32(kWindow + 0x20), 0x0000AABBu);
}

// A kept span keeps the shadow records of its own words only: a store two words beside it is
// undone at the close, and so must the loss of that word's record be.
TEST_F(RedrawMachine, AKeptSpanKeepsNoShadowRecordOfTheWordsBesideIt) {
    constexpr std::uint32_t kBeside = kWindow + 8;
    core.poke32(kWindow, 1);
    core.poke32(kBeside, 0x1234);
    core.preciseShadow.setWord(kBeside, 0x1234, {});
    ASSERT_TRUE(core.preciseShadow.lookup(kBeside, 0x1234).has_value());
    {
        GuestRedraw redraw(core);
        redraw.keepSpan(kWindow, 4);
        redraw.writeWord(kWindow, 2);
        redraw.writeWord(kBeside, 0x5678);
    }
    EXPECT_EQ(core.read32(kWindow), 2u) << "kept";
    EXPECT_EQ(core.read32(kBeside), 0x1234u) << "undone";
    EXPECT_TRUE(core.preciseShadow.lookup(kBeside, 0x1234).has_value()) << "the record beside the span is lost";
}

// Each case stores 2 and then 3 over 1. A plain scope must go back to 1, not to the value in
// between, and a kept span must hold the last store.
TEST_F(RedrawMachine, WritesThroughTheScopeAreUndoneKeptOrDropped) {
    struct Case {
        const char* name;
        bool keep, drop;
        std::uint32_t expected;
    };
    for (const Case& c : {Case{"plain", false, false, 1}, Case{"kept", true, false, 3},
                          Case{"kept then dropped", true, true, 1}}) {
        SCOPED_TRACE(c.name);
        core.poke32(kWindow, 1);
        {
            GuestRedraw redraw(core);
            if (c.keep) redraw.keepSpan(kWindow, 4);
            redraw.writeWord(kWindow, 2);
            redraw.writeWord(kWindow, 3);
            // Dropping after the writes shows that keeping is settled at the close and not when
            // the store is made.
            if (c.drop) redraw.dropKeptSpans();
        }
        EXPECT_EQ(core.read32(kWindow), c.expected);
    }
}

// -2 is 0xFFFE and fills the high half of the first word, above the 1. The ninth element, -9, lies
// at 8 * 2 = 16 bytes and reads 0xFFF7.
TEST_F(RedrawMachine, AMatrixIsWrittenRowByRowAsHalfwords) {
    GuestRedraw redraw(core);
    redraw.writeMatrix(kWindow, {1, -2, 3, 4, 5, 6, 7, 8, -9});
    EXPECT_EQ(core.read32(kWindow), 0xFFFE0001u);
    EXPECT_EQ(core.read16(kWindow + 16), 0xFFF7u);
}

constexpr std::uint32_t kRoutine = 0x80010000;
constexpr std::uint32_t kOther = 0x80010100;

// The first routine reads 0x1F801110 and 0x1F801120, stores to RAM and returns; its li sits in the
// delay slot of jr and still runs. The second stores to 0x1F801810, which ends the run with
// callGuest false and a log line.
TEST_F(RedrawMachine, ADiscardedRunReadsTheCountersAndStopsAtAGpuWriteLeavingTheScopeUsable) {
    load(kRoutine, R"(
    lui  $t0, 0x1F80
    lw   $t1, 0x1110($t0)
    lw   $t2, 0x1120($t0)
    lui  $t3, 0x8010
    sw   $t1, 0($t3)
    jr   $ra
    li   $v0, 7
)");
    load(kOther, R"(
    lui  $t0, 0x1F80
    li   $t1, 0x12345678
    sw   $t1, 0x1810($t0)
    jr   $ra
    nop
)");
    GuestRedraw redraw(core);
    EXPECT_TRUE(redraw.callGuest(kRoutine)) << "timer counts 1 and 2 are read through";
    EXPECT_EQ(core.regs[psx::kRegV0], 7u);
    const std::string log = machine_test::captureLog("", [&] { EXPECT_FALSE(redraw.callGuest(kOther)); });
    EXPECT_NE(log.find("the redraw of 0x80010100 reached device-write 32-bit @0x1F801810 = 0x12345678 (stopped at pc"),
              std::string::npos)
        << log;
    EXPECT_TRUE(redraw.callGuest(kRoutine)) << "the scope stays usable";
}

// The jump lands where the test has loaded no code, so the run ends in a fault there instead of at
// its return address, and callGuest gives false.
TEST_F(RedrawMachine, ARunThatDoesNotReturnIsReportedAndRefused) {
    load(kRoutine, R"(
    j    0x8007FF00
    nop
)");
    GuestRedraw redraw(core);
    const std::string log = machine_test::captureLog("", [&] { EXPECT_FALSE(redraw.callGuest(kRoutine)); });
    EXPECT_NE(log.find("the redraw of 0x80010000 stopped: fault at 0x8007FF00"), std::string::npos) << log;
}

// A routine that patches one instruction of another and then calls it, with the callee compiled
// before the scope or first compiled inside it: inside, the patched bytes run; after the close,
// the game's own.
TEST_F(RedrawMachine, PatchedCodeRunsAsPatchedInsideTheScopeAndAsTheGamesOwnAfterIt) {
    // The store goes to 0x80010104, the delay slot of the callee's jr, where it turns li $v0, 1
    // into li $v0, 2.
    constexpr std::uint32_t patched = 0x24020002;  // li $v0, 2
    for (const bool compiledBefore : {true, false}) {
        SCOPED_TRACE(compiledBefore ? "callee compiled before the scope" : "callee first compiled inside it");
        // Compiled code from the round before is thrown away; otherwise the second round's callee
        // would not be first compiled inside the scope.
        core.executor().invalidateAll(psx::InvalidationSource::ModuleLoad);
        load(kOther, R"(
    jr   $ra
    li   $v0, 1
)");
        load(kRoutine, std::format(R"(
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    lui   $t0, 0x8001
    li    $t1, 0x{:08X}
    sw    $t1, 0x104($t0)
    jal   0x{:08X}
    nop
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)",
                                   patched, kOther));
        if (compiledBefore) {
            ASSERT_EQ(call(kOther).kind, psx::ExitKind::GuestReturn);
            ASSERT_EQ(core.regs[psx::kRegV0], 1u);
        }
        {
            GuestRedraw redraw(core);
            ASSERT_TRUE(redraw.callGuest(kRoutine));
            EXPECT_EQ(core.regs[psx::kRegV0], 2u) << "inside the scope the patched routine ran";
        }
        // This call would still return 2 if code compiled from the patched bytes outlived the
        // close.
        ASSERT_EQ(call(kOther).kind, psx::ExitKind::GuestReturn);
        EXPECT_EQ(core.regs[psx::kRegV0], 1u) << "after the close the routine is the game's own again";
    }
}

// Two blocks in neighbouring lines, each patched inside the scope and compiled from the patch:
// the close gives both lines back at once, and drops the code over both.
TEST_F(RedrawMachine, TheCloseDropsTheCodeOfEveryLineItGivesBack) {
    // The first add is at +4, and the nops put second at +0x20, in the next line. Unpatched the
    // result is 0 + 1 + 2 = 3, patched 0 + 16 + 32 = 48. If the code of just one patch outlived
    // the close, the sum would be 18 or 33.
    load(kOther, R"(
    li    $v0, 0
    addiu $v0, $v0, 1
    b     second
    nop
    nop
    nop
    nop
    nop
second:
    addiu $v0, $v0, 2
    jr    $ra
    nop
)");
    constexpr std::uint32_t addSixteen = 0x24420010, addThirtyTwo = 0x24420020;  // addiu $v0, $v0, n
    {
        GuestRedraw redraw(core);
        redraw.writeWord(kOther + 4, addSixteen);
        redraw.writeWord(kOther + 0x20, addThirtyTwo);
        ASSERT_TRUE(redraw.callGuest(kOther));
        EXPECT_EQ(core.regs[psx::kRegV0], 48u) << "inside the scope both patches ran";
    }
    ASSERT_EQ(call(kOther).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(core.regs[psx::kRegV0], 3u) << "after the close both blocks are the game's own again";
}

// The GPU store stops the run while the callee is active, so neither routine returns and the close
// has to put the guest call stack back.
TEST_F(RedrawMachine, ARunStoppedInsideANestedCallLeavesTheCallStackAsItWas) {
    load(kOther, R"(
    lui  $t0, 0x1F80
    sw   $zero, 0x1810($t0)
    jr   $ra
    li   $v0, 5
)");
    load(kRoutine, std::format(R"(
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    jal   0x{:08X}
    nop
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)",
                               kOther));
    // Two entries are there beforehand, so that emptying the stack would not pass for restoring
    // it.
    core.callStack.push(0x80099990);
    core.callStack.push(0x80099994);
    const psx::GuestCallStack stack = core.callStack;
    const psx::DispatchRing ring = core.dispatchRing;
    {
        GuestRedraw redraw(core);
        machine_test::captureLog("", [&] { EXPECT_FALSE(redraw.callGuest(kRoutine)); });
    }
    EXPECT_EQ(core.callStack.depth, stack.depth);
    EXPECT_EQ(core.callStack.entries, stack.entries);
    EXPECT_EQ(core.dispatchRing.count, ring.count);
    // With a callee that returns, the same caller runs through outside the scope: 5 comes back and
    // the depth is unchanged.
    load(kOther, R"(
    jr   $ra
    li   $v0, 5
)");
    ASSERT_EQ(call(kRoutine).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(core.regs[psx::kRegV0], 5u);
    EXPECT_EQ(core.callStack.depth, stack.depth);
}

// Compiled stores into lines an undo level saved already pass without the host; a line saved by
// another level must be saved again. Each close takes back its own level's stores, with the
// shadow on (word stores through the noted registers' detour) and off.
TEST_F(RedrawMachine, CompiledStoresInNestedScopesAreUndoneLevelByLevel) {
    constexpr std::uint32_t kBuffer = 0x80140000;
    // The three runs cover 0 to 0x100, 0x84 to 0x184 and 0x1C to 0x11C, so the rest of the 0x300
    // bytes would show a store gone astray.
    constexpr std::uint32_t kBufferBytes = 0x300;
    // 64 words from a0 on, each stored as a word, then a byte and a halfword into it through the
    // uncached mirror: the later stores meet lines the first one saved.
    load(kRoutine, R"(
    lui   $t3, 0x2000
    or    $t1, $a0, $t3
    ori   $t2, $zero, 64
loop:
    sw    $a1, 0($a0)
    sb    $a1, 1($t1)
    srl   $t4, $a1, 8
    sh    $t4, 2($t1)
    addiu $a1, $a1, 0x1357
    addiu $a0, $a0, 4
    addiu $t1, $t1, 4
    addiu $t2, $t2, -1
    bne   $t2, $zero, loop
    nop
    jr    $ra
    nop
)");
    const auto buffer = [&] {
        const auto* first = core.ram.data() + (kBuffer & 0x1FFFFF);
        return std::vector<std::uint8_t>(first, first + kBufferBytes);
    };
    // ASSERT_TRUE returns from this lambda and not from the test, so the buffer checks after a
    // failed run still happen.
    const auto run = [&](GuestRedraw& redraw, std::uint32_t offset, std::uint32_t seed) {
        ASSERT_TRUE(redraw.callGuest(kRoutine, std::array<std::uint32_t, 2>{kBuffer + offset, seed}));
    };
    for (const bool shadow : {true, false}) {
        SCOPED_TRACE(shadow ? "shadow on" : "shadow off");
        core.preciseShadow.setEnabled(shadow);
        for (std::uint32_t i = 0; i < kBufferBytes; i += 4) core.poke32(kBuffer + i, 0xC0DE0000 | i);
        const std::vector<std::uint8_t> before = buffer();
        {
            GuestRedraw outer(core);
            run(outer, 0, 0x11111111);
            const std::vector<std::uint8_t> outerStored = buffer();
            EXPECT_NE(outerStored, before);
            {
                GuestRedraw inner(core);
                run(inner, 0x84, 0x22222222);  // over lines the outer level saved, and past them
                EXPECT_NE(buffer(), outerStored);
            }
            EXPECT_EQ(buffer(), outerStored) << "the inner close takes back the inner stores only";
            // The outer scope's first run did not reach bytes 0x100 to 0x11C; the inner one did.
            // If the inner level's mark on those lines outlived it, these stores would pass
            // unsaved and remain after the outer close.
            run(outer, 0x1C, 0x33333333);  // into lines the inner level saved
        }
        EXPECT_EQ(buffer(), before);
    }
}

// The context is the address of an int counter, which must outlive the breaks that carry it.
void countAction(void* context) { ++*static_cast<int*>(context); }

// $v0 goes to 1, then to 11 in the callee, then to 111 in the add after the call. A break at that
// add splits the run there: its action runs once, and its second field says where the next segment
// starts.
TEST_F(RedrawMachine, RunRangesRunsSegmentsBetweenBreaksAndPutsSpAndRaBack) {
    load(kOther, R"(
    jr    $ra
    addiu $v0, $v0, 10
)");
    load(kRoutine, std::format(R"(
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    li    $v0, 1
    jal   0x{:08X}
    nop
    addiu $v0, $v0, 100
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)",
                               kOther));
    // Five instructions come before this one, and it is the return address that jal leaves in $ra.
    // Resuming at +4 skips the add and gives 11. A resume of 0 takes $ra, which is this same
    // address, so the add runs and 111 comes out.
    constexpr std::uint32_t afterCall = kRoutine + 20;
    struct Case {
        const char* name;
        std::vector<RedrawBreak> breaks;
        std::uint32_t v0;
        int actions;
    };
    int actions = 0;
    const Case cases[] = {
        {"no break: entry to end", {}, 111, 0},
        {"resume past the add", {{afterCall, afterCall + 4, countAction, &actions}}, 11, 1},
        {"resume 0: at the ra the segment left", {{afterCall, 0, countAction, &actions}}, 111, 1},
    };
    // One scope serves the three cases, so $sp is compared with its value before the first of
    // them, and a shift left by one run would show.
    GuestRedraw redraw(core);
    const std::uint32_t sp = core.regs[psx::kRegSp];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions = 0;
        ASSERT_TRUE(redraw.runRanges(kRoutine, redraw_test::kReturn, {}, c.breaks));
        EXPECT_EQ(core.regs[psx::kRegV0], c.v0);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(core.regs[psx::kRegSp], sp);
        EXPECT_EQ(core.regs[psx::kRegRa], redraw_test::kReturn);
    }
}

// The addu in the delay slot still runs before the return: 40 + 2 = 42.
TEST_F(RedrawMachine, ArgumentsGoIntoA0Onwards) {
    load(kRoutine, R"(
    jr    $ra
    addu  $v0, $a0, $a1
)");
    GuestRedraw redraw(core);
    ASSERT_TRUE(redraw.callGuest(kRoutine, std::array<std::uint32_t, 2>{40, 2}));
    EXPECT_EQ(core.regs[psx::kRegV0], 42u);
}

using override_test::kProbe;
using override_test::kProbeCaller;

// The override is installed at kProbe first, and the scope is then told to perform it. The guest
// caller's run must reach the native exactly once.
TEST_F(RedrawMachine, AnAppliedHostServiceIsPerformedByTheScopesRuns) {
    int served = 0;
    psx::hle::installOverride(core, kProbe, "served", [&](psx::Core&) { ++served; }, psx::hle::NativeReturn::Void);
    load(override_test::kCode, override_test::kProbeCallerProgram);
    GuestRedraw redraw(core);
    redraw.applyHostService(std::array<std::uint32_t, 1>{kProbe});
    EXPECT_TRUE(redraw.callGuest(kProbeCaller));
    EXPECT_EQ(served, 1);
}

TEST_F(RedrawMachine, AWarmScopeThatRunsANativeAllocatesNothing) {
    psx::hle::installOverride(core, kProbe, "served", [](psx::Core&) {}, psx::hle::NativeReturn::Void);
    load(override_test::kCode, override_test::kProbeCallerProgram);
    const auto scope = [&] {
        GuestRedraw redraw(core);
        redraw.writeWord(kWindow, 1);
        EXPECT_TRUE(redraw.callGuest(kProbeCaller));
        EXPECT_FALSE(redraw.journal().effects().empty()) << "the native's boundary is journaled";
    };
    // These two passes let buffers grow and code be compiled, so that the counted third one finds
    // what it needs in place.
    scope();
    scope();
    // The assertions run inside the counted body as well, so they too have to stay off the heap
    // when they pass.
    EXPECT_EQ(redraw_test::countAllocations(scope), 0u);
}

using RedrawMachineDeathTest = RedrawMachine;

TEST_F(RedrawMachineDeathTest, ApplyingAGuestRoutineAsAHostServiceAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test installs no override at kRoutine, so the address counts as guest code and
    // applyHostService must end the process with this message.
    EXPECT_DEATH(
        {
            GuestRedraw redraw(core);
            redraw.applyHostService(std::array<std::uint32_t, 1>{kRoutine});
        },
        "applied callee 0x80010000 is guest code, not a host service");
}

}  // namespace
