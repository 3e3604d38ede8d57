// Block entries that pass the block-entry callback through its gate: whatever the callback would
// have recorded at them is recorded all the same, and whatever it would have stopped at stops.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "executor_machine.hpp"
#include "machine/executor/ports.hpp"
#include "recompiler/recompiler.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support_mips/random_programs.hpp"

namespace {

using psx::ExecutionResult;
using psx::ExitKind;

// A reach report makes every block entry ask the callback: the dispatcher's own path, which the
// gate's inline checks must match.
struct EntryLog final : psx::ReachReportPort {
    explicit EntryLog(std::vector<std::uint32_t>* pcs) : pcs(pcs) {}
    void note(std::uint32_t pc) override { pcs->push_back(pc); }
    std::vector<std::uint32_t>* pcs;
};

// A machine whose every block entry asks the callback, through a reach report, or one that lets
// the gate's inline checks decide.
struct GateMachine : executor_test::ExecutorMachine {
    explicit GateMachine(bool everyEntryAsks) {
        if (everyEntryAsks) executor.setReachReport(std::make_unique<EntryLog>(&entries));
    }
    std::vector<std::uint32_t> entries;
};

// Where pending work was delivered, and the loop counters there.
struct Delivery {
    std::uint32_t pc, t0, t1;
    bool operator==(const Delivery&) const = default;
};

// A loop of 1000 rounds whose round 500 writes I_MASK, which raises pending work; the next block
// entry, an in-block branch's target, stops the loop for it.
TEST(ExecutorBlockEntryGate, PendingWorkRaisedInsideALoopStopsItAtTheNextBranchTarget) {
    struct Case {
        const char* name;
        std::string after;  // what follows the write in the round
        Delivery expected;
    };
    const Case cases[] = {
        {"backward branch", "", {executor_test::kCode + 16, 500, 500}},
        {"forward branch", "bne $t1, $zero, skip\n nop\n addiu $t3, $t3, 1\n", {executor_test::kCode + 44, 501, 500}},
    };
    for (const Case& c : cases) {
        std::vector<Delivery> deliveries[2];
        std::uint64_t lookups[2] = {};
        for (const bool everyEntryAsks : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (everyEntryAsks ? ", every entry asks" : ""));
            GateMachine m(everyEntryAsks);
            m.load(R"(
    lui $s0, 0x1F80
    ori $t0, $zero, 1000
    move $t1, $zero
    ori $t2, $zero, 500
loop:
    addiu $t1, $t1, 1
    bne $t1, $t2, skip
    nop
    sw $zero, 0x1074($s0)
)" + c.after + R"(
skip:
    addiu $t0, $t0, -1
    bne $t0, $zero, loop
    nop
    break 1, 0
)");
            std::vector<Delivery>& seen = deliveries[everyEntryAsks];
            m.bios.onDeliver = [&](psx::Core& core) {
                seen.push_back({core.regs[psx::kRegPc], core.regs[psx::kRegT0], core.regs[9]});
            };
            const ExecutionResult result = m.run();
            ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
            EXPECT_EQ(m.core.regs[9], 1000u);
            EXPECT_EQ(m.core.regs[11], 0u);
            lookups[everyEntryAsks] = psx::rec::recompilerCounters(m.executor.recompiler())->lookupHits;
        }
        EXPECT_EQ(deliveries[0], std::vector<Delivery>{c.expected}) << c.name;
        EXPECT_EQ(deliveries[1], deliveries[0]) << c.name;
        EXPECT_LT(lookups[0], 100u) << c.name << ": the loop's branches stay in compiled code";
        EXPECT_GE(lookups[1], 1000u) << c.name << ": every entry goes through the dispatcher";
    }
}

// Round 500 of a loop rewrites an instruction of the loop's own block, or of the block its jump
// enters: from the next entry on, the rewritten instruction runs, as when every round went
// through the dispatcher.
TEST(ExecutorBlockEntryGate, ALoopThatRewritesCodeRunsTheNewCodeFromTheNextEntry) {
    struct Case {
        const char* name;
        std::string program;
        std::uint32_t t3;
    };
    // Counts rounds in t1 and writes addiu $t3, $t3, 2 at round 500.
    const std::string rounds = R"(
    lui $s1, 0x8001
    ori $t0, $zero, 1000
    move $t1, $zero
    ori $t2, $zero, 500
    lui $t4, 0x256B
    ori $t4, $t4, 2
loop:
    addiu $t1, $t1, 1
    bne $t1, $t2, skip
    nop
)";
    const Case cases[] = {
        {"its own block", rounds + R"(
    sw $t4, 44($s1)
skip:
    addiu $t0, $t0, -1
    addiu $t3, $t3, 1        # at 44
    bne $t0, $zero, loop
    nop
    break 1, 0
)",
         500 + 2 * 500},
        {"the block its jump enters", rounds + R"(
    sw $t4, 52($s1)
skip:
    j body
    addiu $t0, $t0, -1
body:
    addiu $t3, $t3, 1        # at 48
    addiu $t3, $t3, 1        # at 52
    bne $t0, $zero, loop
    nop
    break 1, 0
)",
         2 * 499 + 3 * 501},
    };
    for (const Case& c : cases)
        for (const bool everyEntryAsks : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (everyEntryAsks ? ", every entry asks" : ", inline checks"));
            GateMachine m(everyEntryAsks);
            m.load(c.program);
            const ExecutionResult result = m.run();
            ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
            EXPECT_EQ(m.core.regs[11], c.t3);
        }
}

// A run whose return address an earlier run passed many times stops there the first time it
// enters it: a loop's branch target, and where a JR $ra returned by the pop compiled code makes
// itself. The second run starts over with the counter register set again.
TEST(ExecutorBlockEntryGate, AReturnAddressThatAnEarlierRunPassedStopsTheNextRunThere) {
    struct Case {
        const char* name;
        std::string program;
        std::uint32_t returnAddress, counter, start, atTheStop;
    };
    const Case cases[] = {
        {"a branch target", R"(
    ori $t0, $zero, 100
loop:
    addiu $t0, $t0, -1
    bne $t0, $zero, loop
    nop
    break 1, 0
)",
         executor_test::kCode + 4, psx::kRegT0, 0, 99},
        {"a return", R"(
    ori $s2, $zero, 50
loop:
    jal f
    nop
back:
    addiu $s2, $s2, -1
    bne $s2, $zero, loop
    nop
    break 1, 0
f:
    jr $ra
    nop
)",
         executor_test::kCode + 12, 18, 50, 50},
    };
    for (const Case& c : cases)
        for (const bool everyEntryAsks : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (everyEntryAsks ? ", every entry asks" : ", inline checks"));
            GateMachine m(everyEntryAsks);
            m.load(c.program);
            const ExecutionResult whole = m.run();
            ASSERT_EQ(whole.kind, ExitKind::HostService) << whole.text;
            m.core.regs[c.counter] = c.start;
            const ExecutionResult returned =
                m.executor.runUntil(executor_test::kCode, c.returnAddress, {1'000'000, 1'000});
            EXPECT_EQ(returned.kind, ExitKind::GuestReturn) << returned.text;
            EXPECT_EQ(returned.pc, c.returnAddress);
            EXPECT_EQ(m.core.regs[c.counter], c.atTheStop);
        }
}

// A loop of 1000 rounds, each storing to 0x80100000 through the store routine, and a store hook
// that acts at its 500th store, as a device routine inside the run would.
constexpr const char* kStoringLoop = R"(
    lui $s1, 0x8010
    ori $t0, $zero, 1000
loop:
    sw $t0, 0($s1)
    addiu $t0, $t0, -1
    bne $t0, $zero, loop
    nop
    break 1, 0
)";
constexpr std::uint32_t kStoringLoopBranchTarget = executor_test::kCode + 8;
struct AtTheFiveHundredthStore final : psx::StoreHooks {
    std::function<void()> act;
    int stores = 0;
    void attribute(std::uint32_t address, std::uint32_t) override {
        if ((address & 0x1FFFFFFF) == 0x100000 && ++stores == 500) act();
    }
};

// The routine raises the classification generation, as a landing that publishes code does, and
// makes the loop's own branch target a native boundary: the next entry there is classified
// again and stops the loop for its dispatch.
TEST(ExecutorBlockEntryGate, AGenerationRaisedInsideALoopIsSeenAtTheNextBranchTarget) {
    std::vector<std::uint32_t> stoppedAt[2];
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        auto fake = std::make_unique<executor_test::FakeRegistry>();
        executor_test::FakeRegistry& registry = *fake;
        registry.cache[psx::classificationSlot(kStoringLoopBranchTarget)] = {m.core.classificationGeneration,
                                                                             kStoringLoopBranchTarget, 0};
        registry.onBoundary = [&](psx::Core& core, std::uint32_t pc) -> ExecutionResult {
            stoppedAt[everyEntryAsks] = {pc, core.regs[psx::kRegT0]};
            return {ExitKind::Fault, pc, 0, "landed"};
        };
        m.core.overrideRegistry = std::move(fake);
        AtTheFiveHundredthStore landing;
        landing.act = [&] {
            ++m.core.classificationGeneration;
            registry.boundaries = {kStoringLoopBranchTarget};
        };
        m.core.storeHooks = &landing;
        m.load(kStoringLoop);
        const ExecutionResult result = m.run();
        m.core.storeHooks = nullptr;
        EXPECT_EQ(result.text, "landed");
    }
    EXPECT_EQ(stoppedAt[0], (std::vector<std::uint32_t>{kStoringLoopBranchTarget, 500}));
    EXPECT_EQ(stoppedAt[1], stoppedAt[0]);
}

// The routine raises pending work, as a device does, while the run goes on: the next entry,
// the loop's own branch target, stops the loop for it.
TEST(ExecutorBlockEntryGate, PendingWorkRaisedByARoutineInsideALoopIsSeenAtTheNextBranchTarget) {
    std::vector<Delivery> deliveries[2];
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        AtTheFiveHundredthStore device;
        device.act = [&] { m.core.pendingWork |= psx::kPendingInterrupt; };
        m.core.storeHooks = &device;
        m.load(kStoringLoop);
        m.bios.onDeliver = [&](psx::Core& core) {
            deliveries[everyEntryAsks].push_back({core.regs[psx::kRegPc], core.regs[psx::kRegT0], 0});
            core.pendingWork &= ~psx::kPendingInterrupt;
        };
        const ExecutionResult result = m.run();
        m.core.storeHooks = nullptr;
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
    }
    EXPECT_EQ(deliveries[0], (std::vector<Delivery>{{kStoringLoopBranchTarget, 500, 0}}));
    EXPECT_EQ(deliveries[1], deliveries[0]);
}

// The ring and the words that follow it after a run, as the callback keeps them.
struct RingState {
    std::vector<psx::DispatchRing::Entry> frames;  // oldest first
    std::uint64_t count;
    std::uint32_t lastPc, lastRa, callWord, blockPc;
    std::uint32_t sp;

    static RingState of(executor_test::ExecutorMachine& m) {
        const psx::DispatchRing& ring = m.core.dispatchRing;
        RingState state{{}, ring.count, ring.lastPc, ring.lastRa, ring.cachedCallWord, m.executor.currentBlockPc(),
                        m.core.regs[psx::kRegSp]};
        for (std::uint64_t i = std::min<std::uint64_t>(ring.count, ring.entries.size()); i > 0; --i)
            state.frames.push_back(ring.entries[(ring.count - i) % ring.entries.size()]);
        return state;
    }
};

// A JAL whose delay slot writes ra enters its callee with that ra, which no call made: the ring
// is kept as the callback keeps it, with no frame for the JAL, however often the JAL runs. (The
// callee goes back by a jump: a return to that ra would be one into an older frame, which asks
// the callback every time.)
TEST(ExecutorBlockEntryGate, AJalWhoseDelaySlotWritesRaPushesAsTheCallbackDoes) {
    RingState states[2];
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        m.load(R"(
    ori $s2, $zero, 4
    lui $t5, 0x8001
    ori $t5, $t5, 0x100      # an ra after an empty word
again:
    jal f                    # 0x0C
    move $ra, $t5
    break 2, 0
back:
    addiu $s2, $s2, -1       # 0x18
    bne $s2, $zero, again
    nop
    break 1, 0
f:
    j back
    nop
)");
        const ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(m.core.regs[18], 0u);
        states[everyEntryAsks] = RingState::of(m);
    }
    const RingState& kept = states[0];
    const RingState& asked = states[1];
    EXPECT_EQ(asked.count, 0u);
    EXPECT_EQ(kept.count, asked.count);
    EXPECT_EQ(kept.lastRa, asked.lastRa);
    EXPECT_EQ(kept.callWord, asked.callWord);
    EXPECT_EQ(kept.lastPc, asked.lastPc);
}

// Calls nested two deep, one callee called from two sites, a call repeated from one site with the
// same ra, a JALR, and a return into an older frame that skips one: compiled code keeps the ring
// exactly as the callback keeps it when every entry asks.
TEST(ExecutorBlockEntryGate, CallsAndReturnsKeepTheRingAsTheCallbackDoes) {
    constexpr std::uint32_t kCode = executor_test::kCode;
    const auto jal = [](std::uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); };
    RingState states[2];
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        m.core.regs[psx::kRegSp] = 0x801FFF00;
        m.load(R"(
    ori $s2, $zero, 5
again:
    jal a                    # 0x04
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    lui $t9, 0x8001
    ori $t9, $t9, 0x70
    jalr $t9                 # to d
    nop
    jal g                    # 0x28, where e returns to
    nop
a:
    addiu $sp, $sp, -8       # 0x30
    sw $ra, 4($sp)
    jal b
    nop
    jal b
    nop
    lw $ra, 4($sp)
    nop
    jr $ra
    addiu $sp, $sp, 8
b:
    jr $ra                   # 0x58
    nop
g:
    break 1, 0               # 0x60
    nop
    nop
    nop
d:
    addiu $sp, $sp, -8       # 0x70
    sw $ra, 4($sp)
    jal e
    nop
    nop
e:
    lw $ra, 4($sp)           # 0x84: d's return address, past d's frame
    nop
    jr $ra
    nop
)");
        const ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        states[everyEntryAsks] = RingState::of(m);
    }
    const RingState& kept = states[0];
    ASSERT_EQ(kept.count, 1u);
    EXPECT_EQ(kept.frames[0].pc, kCode + 0x60);
    EXPECT_EQ(kept.frames[0].ra, kCode + 0x30);
    EXPECT_EQ(kept.lastPc, kCode + 0x60);
    EXPECT_EQ(kept.lastRa, kCode + 0x30);
    EXPECT_EQ(kept.callWord, jal(kCode + 0x60));
    EXPECT_EQ(kept.blockPc, kCode + 0x60);
    EXPECT_EQ(kept.sp, 0x801FFF00u - 8);

    const RingState& asked = states[1];
    ASSERT_EQ(asked.frames.size(), kept.frames.size());
    for (std::size_t i = 0; i < kept.frames.size(); ++i) {
        EXPECT_EQ(asked.frames[i].pc, kept.frames[i].pc) << i;
        EXPECT_EQ(asked.frames[i].ra, kept.frames[i].ra) << i;
    }
    EXPECT_EQ(asked.count, kept.count);
    EXPECT_EQ(asked.lastPc, kept.lastPc);
    EXPECT_EQ(asked.lastRa, kept.lastRa);
    EXPECT_EQ(asked.callWord, kept.callWord);
    EXPECT_EQ(asked.blockPc, kept.blockPc);
}

// The run stops in the second of two nested calls in the fifth round, before any return into an
// older frame could tidy the ring: every earlier push and pop must have been exact.
TEST(ExecutorBlockEntryGate, NestedCallsLeaveTheRingAsTheCallbackDoes) {
    constexpr std::uint32_t kCode = executor_test::kCode;
    RingState states[2];
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        m.core.regs[psx::kRegSp] = 0x801FFF00;
        m.load(R"(
    ori $s2, $zero, 5
    lui $t6, 0x8001
    ori $t6, $t6, 0x3C       # the second call site's ra
again:
    jal a                    # 0x0C
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 2, 0
a:
    addiu $sp, $sp, -8       # 0x24
    sw $ra, 4($sp)
    jal b
    nop
    jal b                    # 0x34
    nop
    lw $ra, 4($sp)
    nop
    jr $ra
    addiu $sp, $sp, 8
b:
    addiu $t7, $s2, -1       # 0x4C
    bne $t7, $zero, back
    nop
    beq $ra, $t6, last
    nop
back:
    jr $ra
    nop
last:
    break 1, 0
)");
        const ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(m.core.regs[18], 1u) << "the fifth round";
        states[everyEntryAsks] = RingState::of(m);
    }
    const RingState& kept = states[0];
    ASSERT_EQ(kept.count, 2u);
    EXPECT_EQ(kept.frames[0].pc, kCode + 0x24);
    EXPECT_EQ(kept.frames[0].ra, kCode + 0x14);
    EXPECT_EQ(kept.frames[1].pc, kCode + 0x4C);
    EXPECT_EQ(kept.frames[1].ra, kCode + 0x3C);
    EXPECT_EQ(kept.lastRa, kCode + 0x3C);
    const RingState& asked = states[1];
    ASSERT_EQ(asked.count, kept.count);
    for (std::size_t i = 0; i < kept.frames.size(); ++i) {
        EXPECT_EQ(asked.frames[i].pc, kept.frames[i].pc) << i;
        EXPECT_EQ(asked.frames[i].ra, kept.frames[i].ra) << i;
    }
    EXPECT_EQ(asked.lastPc, kept.lastPc);
    EXPECT_EQ(asked.lastRa, kept.lastRa);
    EXPECT_EQ(asked.callWord, kept.callWord);
}

// A loop calls f from one call site until a BREAK inside f: whichever call that is, it is on the
// ring when f breaks. Every call after the first enters f with the same ra the ring last saw, so
// only the call word's target tells that the entry is a call.
TEST(ExecutorBlockEntryGate, EachCallFromOneSiteIsOnTheRingWhileItRuns) {
    constexpr std::uint32_t kSite = executor_test::kCode + 4, kF = executor_test::kCode + 20;
    for (const std::uint32_t calls : {1u, 2u, 3u, 5u}) {
        for (const bool everyEntryAsks : {false, true}) {
            SCOPED_TRACE(std::to_string(calls) + (everyEntryAsks ? " calls, every entry asks" : " calls"));
            GateMachine m(everyEntryAsks);
            m.load("    ori $s2, $zero, " + std::to_string(calls) + R"(
again:
    jal f
    nop
    b again
    nop
f:
    addiu $s2, $s2, -1
    bne $s2, $zero, back
    nop
    break 1, 0
back:
    jr $ra
    nop
)");
            const ExecutionResult result = m.run();
            ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
            const psx::DispatchRing& ring = m.core.dispatchRing;
            ASSERT_EQ(ring.count, 1u);
            EXPECT_EQ(ring.entries[0].pc, kF);
            EXPECT_EQ(ring.entries[0].ra, kSite + 8);
            EXPECT_EQ(ring.lastPc, kF) << "f's block, which holds the BREAK, was entered last";
            EXPECT_EQ(m.executor.currentBlockPc(), kF);
        }
    }
}

// A loop inside f back to f's own entry comes with the ra of f's call, whose call word names f:
// the top frame is f's already, and stays the only one.
TEST(ExecutorBlockEntryGate, ALoopBackToTheCalleesEntryPushesNothing) {
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        m.load(R"(
    jal f
    nop
    break 2, 0
f:
    addiu $s2, $s2, 1        # 0x0C
    ori $t0, $zero, 4
    bne $s2, $t0, f
    nop
    break 1, 0
)");
        const ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        const psx::DispatchRing& ring = m.core.dispatchRing;
        EXPECT_EQ(m.core.regs[18], 4u);
        ASSERT_EQ(ring.count, 1u);
        EXPECT_EQ(ring.entries[0].pc, executor_test::kCode + 0x0C);
        EXPECT_EQ(ring.entries[0].ra, executor_test::kCode + 8);
    }
}

// What the host saw of the ring at one guest store: every store into RAM is a host call while
// store hooks are attached.
struct RingAtStore {
    std::uint32_t address;
    std::uint64_t count;
    std::uint32_t lastPc, lastRa, callWord, blockPc;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // oldest first
    bool operator==(const RingAtStore&) const = default;
};

struct RingAtEveryStore final : psx::StoreHooks {
    explicit RingAtEveryStore(executor_test::ExecutorMachine& m) : m(m) {}
    void attribute(std::uint32_t address, std::uint32_t) override {
        const RingState ring = RingState::of(m);
        RingAtStore seen{address, ring.count, ring.lastPc, ring.lastRa, ring.callWord, ring.blockPc, {}};
        for (const psx::DispatchRing::Entry& frame : ring.frames) seen.frames.emplace_back(frame.pc, frame.ra);
        stores.push_back(std::move(seen));
    }
    executor_test::ExecutorMachine& m;
    std::vector<RingAtStore> stores;
};

// Takes the store hooks off both machines when it goes.
struct DetachedAtExit {
    std::span<GateMachine, 2> machines;
    ~DetachedAtExit() {
        for (GateMachine& m : machines) m.core.storeHooks = nullptr;
    }
};

// Random programs with calls (JAL, JALR, returns, memset), loops, nested branches, exits inside
// blocks and patched code, each run by the executor twice: once with every block entry asking
// the callback, once through the gate's checks and compiled code's ring. After every run of a
// program both machines stand at the same pc with the same registers, ring and entry words; with
// store hooks attached, the ring the host sees at every store is the same in both as well.
TEST(ExecutorBlockEntryGate, RandomProgramsLeaveTheRingAsTheCallbackDoes) {
    using psx::testing::ProgramGenerator;
    constexpr std::uint32_t kData = 0x80100000;
    constexpr std::uint32_t kEndMarker = (0xFFFFFu << 6) | psx::rec::FN_BREAK;
    static constexpr std::uint32_t kRegions[] = {0x80100000, 0xA0100040, 0x1F800200};
    const psx::testing::ProgramShape kShape = psx::testing::everyKindShape(kRegions, kEndMarker);
    // The programs' interpreted branches are part of what is compared.
    knob_test::RuntimeKnob fallbacks("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", "100000");
    const auto state = [](executor_test::ExecutorMachine& m) {
        RingState ring = RingState::of(m);
        return std::tuple(ring.count, ring.lastPc, ring.lastRa, ring.callWord, ring.blockPc, m.core.regs);
    };
    std::size_t watchedStores = 0;
    // Every run writes log lines, and every machine when it goes.
    const auto runProgram = [&](std::uint32_t seed, bool watchStores) {
        ProgramGenerator generator(seed);
        const std::vector<std::uint32_t> words = generator.generate(kShape, executor_test::kCode, kData);
        std::array<std::uint32_t, psx::kRegisterCount> regs{};
        generator.startRegisters(regs, kData);
        GateMachine machines[2] = {GateMachine(false), GateMachine(true)};
        RingAtEveryStore seen[2] = {RingAtEveryStore(machines[0]), RingAtEveryStore(machines[1])};
        // The hooks go before the recorders do, on every way out.
        const DetachedAtExit detach{machines};
        for (int i = 0; i < 2; ++i) {
            executor_test::ExecutorMachine& m = machines[i];
            for (std::size_t w = 0; w < words.size(); ++w)
                m.core.poke32(executor_test::kCode + 4 * static_cast<std::uint32_t>(w), words[w]);
            m.core.regs = regs;
            if (watchStores) m.core.storeHooks = &seen[i];
        }
        std::uint32_t pc = executor_test::kCode;
        for (int run = 0; run < 200; ++run) {
            ExecutionResult results[2];
            for (int i = 0; i < 2; ++i) results[i] = machines[i].executor.runFrom(pc, {1'000'000, 1'000});
            ASSERT_EQ(results[0].kind, results[1].kind) << results[0].text << " / " << results[1].text;
            ASSERT_EQ(results[0].pc, results[1].pc);
            ASSERT_EQ(results[0].cycles, results[1].cycles);
            ASSERT_TRUE(state(machines[0]) == state(machines[1])) << "after the run to 0x" << std::hex << results[0].pc;
            const RingState kept = RingState::of(machines[0]), asked = RingState::of(machines[1]);
            for (std::size_t i = 0; i < kept.frames.size(); ++i) {
                EXPECT_EQ(kept.frames[i].pc, asked.frames[i].pc) << i;
                EXPECT_EQ(kept.frames[i].ra, asked.frames[i].ra) << i;
            }
            ASSERT_EQ(seen[0].stores.size(), seen[1].stores.size());
            for (std::size_t i = 0; i < seen[0].stores.size(); ++i)
                ASSERT_TRUE(seen[0].stores[i] == seen[1].stores[i])
                    << "at store " << i << " to 0x" << std::hex << seen[1].stores[i].address << ", block 0x"
                    << seen[1].stores[i].blockPc << " (inline checks: 0x" << seen[0].stores[i].blockPc << ")";
            if (results[0].kind == ExitKind::HostService && results[0].pc == generator.end() + 4) {
                watchedStores += seen[0].stores.size();
                return;
            }
            const bool undefinedWord = results[0].kind == ExitKind::Fault &&
                                       (machines[0].executor.recompiler()->exitFlags & psx::rec::EXIT_BAD_OPCODE);
            ASSERT_TRUE(undefinedWord || results[0].kind == ExitKind::HostService) << results[0].text;
            pc = undefinedWord ? results[0].pc + 4 : results[0].pc;
        }
        ADD_FAILURE() << "the program did not reach its end";
    };
    for (const bool watchStores : {true, false}) {
        for (std::uint32_t seed = 1; seed <= 120 && !testing::Test::HasFailure(); ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (watchStores ? ", every store watched" : ""));
            executor_test::captureLog("", [&] { runProgram(seed, watchStores); });
        }
    }
    EXPECT_GT(watchedStores, 0u) << "the store hooks saw no store";
}

// A program run from its start, and the ring's count after it.
struct RingCase {
    const char* name;
    std::string program;
    std::uint64_t count;
};

// Both machines run the program from its start; the ring, its words and the registers after the
// run are the same.
void expectTheRingAsTheCallbackKeepsIt(const std::string& program, std::uint64_t expectedCount) {
    RingState states[2];
    std::array<std::uint32_t, psx::kRegisterCount> regs[2];
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        m.core.regs[psx::kRegSp] = 0x801FFF00;
        m.load(program);
        const ExecutionResult result = m.run();
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(m.core.regs[psx::kRegT0], 1u) << "the program's own end";
        states[everyEntryAsks] = RingState::of(m);
        regs[everyEntryAsks] = m.core.regs;
    }
    const RingState& kept = states[0];
    const RingState& asked = states[1];
    EXPECT_EQ(asked.count, expectedCount);
    EXPECT_EQ(kept.count, asked.count);
    ASSERT_EQ(kept.frames.size(), asked.frames.size());
    for (std::size_t i = 0; i < kept.frames.size(); ++i) {
        EXPECT_EQ(kept.frames[i].pc, asked.frames[i].pc) << i;
        EXPECT_EQ(kept.frames[i].ra, asked.frames[i].ra) << i;
    }
    EXPECT_EQ(kept.lastPc, asked.lastPc);
    EXPECT_EQ(kept.lastRa, asked.lastRa);
    EXPECT_EQ(kept.callWord, asked.callWord);
    EXPECT_TRUE(regs[0] == regs[1]);
}

void expectEachRingAsTheCallbackKeepsIt(std::span<const RingCase> cases) {
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectTheRingAsTheCallbackKeepsIt(c.program, c.count);
    }
}

// After the top frame changed, a plain jump to the new top's ra, with r31 as the ring last saw
// it, pops that frame: the top's ra compiled code keeps must follow a pop made by a return in
// compiled code (in the loop's later rounds) and one made by the callback (a return into an
// older frame).
TEST(ExecutorBlockEntryGate, AJumpToTheTopsRaAfterTheTopChangedPopsIt) {
    const RingCase cases[] = {
        {"popped by a return", R"(
    ori $s2, $zero, 5
loop:
    jal outer
    nop
back:
    addiu $s2, $s2, -1
    bne $s2, $zero, loop
    nop
    ori $t0, $zero, 1
    break 1, 0
outer:
    jal inner
    nop
    j back                   # r31 and the ring's last ra: outer's own call of inner
    nop
inner:
    jr $ra
    nop
)",
         0},
        {"tidied by the callback", R"(
    jal main
    nop
top:
    ori $t0, $zero, 1
    break 1, 0
main:
    addiu $sp, $sp, -8
    jal outer
    nop
past:                        # where inner returns, past outer's frame
    la $ra, outerCall        # r31 as the ring last saw it
    j top
    nop
outer:
    sw $ra, 4($sp)
    jal inner
    nop
outerCall:
    break 2, 0
inner:
    lw $ra, 4($sp)
    nop
    jr $ra
    nop
)",
         0},
    };
    expectEachRingAsTheCallbackKeepsIt(cases);
}

// Entries whose frames the ring's cached words decide, with r31 as the ring last saw it: a call
// from a site whose frame is on top already (the callee jumps back to the JAL) pushes nothing; a
// JAL rewritten by its callee to call another function pushes nothing either once the callee
// returned, the callback keeping the call word from before (the new callee is entered once since
// the rewrite, so that its pc passes on its record); a plain jump to the callee after it
// returned is the cached call again, also where the callee's pc had passed with nothing to note
// before its call site was compiled.
TEST(ExecutorBlockEntryGate, EntriesTheRingsCachedWordsDecideAreNotedAsTheCallbackNotesThem) {
    const RingCase cases[] = {
        {"the top holds the call already", R"(
    ori $s2, $zero, 4
site:
    jal f
    nop
    break 2, 0
f:
    addiu $s2, $s2, -1
    bne $s2, $zero, site
    nop
    ori $t0, $zero, 1
    break 1, 0
)",
         1},
        {"a rewritten call word", R"(
    la $s0, site
    la $s1, g
    sll $s1, $s1, 4
    srl $s1, $s1, 6          # the target's word index
    lui $t1, 0x0C00
    or $s1, $s1, $t1         # jal g
    j g
    nop
site:
    jal f
    nop
    j g                      # g passes again since the rewrite, r31 unchanged
    nop
f:
    sw $s1, 0($s0)           # the JAL now calls g
    jr $ra
    nop
g:
    addiu $s3, $s3, 1
    ori $t2, $zero, 3
    bne $s3, $t2, site       # the first two visits go on to the JAL
    nop
    ori $t0, $zero, 1
    break 1, 0
)",
         0},
        {"a jump to the callee after it returned", R"(
    jal f
    nop
back:
    j f
    nop
f:
    addiu $s4, $s4, 1
    ori $t2, $zero, 3
    bne $s4, $t2, return     # the third visit ends the run
    nop
    ori $t0, $zero, 1
    break 1, 0
return:
    jr $ra
    nop
)",
         1},
        {"a jump to a callee that passed before its call site was compiled", R"(
    la $ra, plain            # no call word at plain - 8
start:
    j f                      # the first two visits: the second has nothing to note
    nop
plain:
    break 2, 0
site:
    jal f                    # compiled after the second visit
    nop
back:
    j f
    nop
f:
    addiu $s4, $s4, 1
    ori $t2, $zero, 1
    beq $s4, $t2, start
    ori $t2, $zero, 2
    beq $s4, $t2, site
    ori $t2, $zero, 3
    beq $s4, $t2, return
    nop
    ori $t0, $zero, 1        # the fourth visit ends the run
    break 1, 0
return:
    jr $ra
    nop
)",
         1},
    };
    expectEachRingAsTheCallbackKeepsIt(cases);
}

// A routine inside a loop that rewrites a word of the loop's block in RAM and invalidates all
// code, as a DMA over the whole of RAM does: from the next entry on, the new code runs.
TEST(ExecutorBlockEntryGate, CodeRewrittenUnderAWholeInvalidationRunsFromTheNextEntry) {
    struct Rewrite final : psx::StoreHooks {
        executor_test::ExecutorMachine* m = nullptr;
        void attribute(std::uint32_t address, std::uint32_t) override {
            if ((address & 0x1FFFFFFF) != 0x100000 || ++stores != 500) return;
            const std::uint32_t word = 0x256B0002;  // addiu $t3, $t3, 2
            std::memcpy(m->core.ram.data() + ((executor_test::kCode + 12) & 0x1FFFFF), &word, 4);
            m->executor.invalidateAll(psx::InvalidationSource::Dma);
        }
        int stores = 0;
    };
    for (const bool everyEntryAsks : {false, true}) {
        SCOPED_TRACE(everyEntryAsks ? "every entry asks" : "inline checks");
        GateMachine m(everyEntryAsks);
        Rewrite rewrite;
        rewrite.m = &m;
        m.core.storeHooks = &rewrite;
        m.load(R"(
    lui $s1, 0x8010
    ori $t0, $zero, 1000
loop:
    sw $t0, 0($s1)
    addiu $t3, $t3, 1        # at 12
    addiu $t0, $t0, -1
    bne $t0, $zero, loop
    nop
    break 1, 0
)");
        const ExecutionResult result = m.run();
        m.core.storeHooks = nullptr;
        ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        EXPECT_EQ(m.core.regs[11], 500u + 2 * 500);
    }
}

// A call loop whose budget runs out at each of its instructions in turn, its code warm: wherever
// the run stops (at a call, in a callee, at a return or the back-edge), it stops at the same
// instruction, cycle and ring as when every entry asks, and goes on from there to the same end.
TEST(ExecutorBlockEntryGate, ABudgetStopsACallLoopWhereEveryEntryAskingStopsIt) {
    const std::string program = R"(
    ori $a0, $zero, 12
    move $t0, $zero
loop:
    jal mix
    move $a1, $t0
    jal fold
    move $a2, $v0
    addu $t0, $t0, $v0
    addiu $a0, $a0, -1
    bne $a0, $zero, loop
    addiu $t1, $t1, 1
    ori $t0, $zero, 1
    break 1, 0
mix:
    addiu $sp, $sp, -8
    sw $ra, 4($sp)
    sw $s0, 0($sp)
    addu $s0, $a1, $a1
    xor $v0, $s0, $t1
    lw $ra, 4($sp)
    lw $s0, 0($sp)
    jr $ra
    addiu $sp, $sp, 8
fold:
    addiu $sp, $sp, -4
    sw $a2, 0($sp)
    lw $v0, 0($sp)
    addiu $sp, $sp, 4
    sll $v0, $v0, 1
    jr $ra
    srl $v0, $v0, 3
)";
    // Rounds of 24 instructions: the stops fall in the fourth and fifth, after three warm ones.
    for (std::uint64_t budget = 3 * 24; budget < 5 * 24; ++budget) {
        SCOPED_TRACE(budget);
        ExecutionResult stops[2], ends[2];
        RingState rings[2];
        std::array<std::uint32_t, psx::kRegisterCount> regs[2];
        for (const bool everyEntryAsks : {false, true}) {
            GateMachine m(everyEntryAsks);
            m.core.regs[psx::kRegSp] = 0x801FFF00;
            m.load(program);
            stops[everyEntryAsks] = m.run(budget);
            rings[everyEntryAsks] = RingState::of(m);
            regs[everyEntryAsks] = m.core.regs;
            ends[everyEntryAsks] = m.executor.runFrom(stops[everyEntryAsks].pc, {1'000'000, 1'000});
            EXPECT_EQ(m.core.regs[psx::kRegT0], 1u) << "the program's own end";
        }
        ASSERT_EQ(stops[0].kind, ExitKind::BudgetExhausted) << stops[0].text;
        EXPECT_EQ(stops[1].kind, stops[0].kind);
        EXPECT_EQ(stops[0].pc, stops[1].pc);
        EXPECT_EQ(stops[0].cycles, stops[1].cycles);
        EXPECT_TRUE(regs[0] == regs[1]);
        EXPECT_EQ(rings[0].count, rings[1].count);
        ASSERT_EQ(rings[0].frames.size(), rings[1].frames.size());
        for (std::size_t i = 0; i < rings[0].frames.size(); ++i) {
            EXPECT_EQ(rings[0].frames[i].pc, rings[1].frames[i].pc) << i;
            EXPECT_EQ(rings[0].frames[i].ra, rings[1].frames[i].ra) << i;
        }
        EXPECT_EQ(rings[0].lastPc, rings[1].lastPc);
        EXPECT_EQ(rings[0].lastRa, rings[1].lastRa);
        EXPECT_EQ(rings[0].callWord, rings[1].callWord);
        EXPECT_EQ(ends[0].kind, ends[1].kind);
        EXPECT_EQ(ends[0].cycles, ends[1].cycles);
    }
}

}  // namespace
