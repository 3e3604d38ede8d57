// The ring the host reads at every kind of call out of guest code, compared with the ring of a
// machine whose every block entry asks the callback, at the same guest instruction.
//
// Each machine's recompiler state has its host routines, block-entry and fallback callbacks
// replaced by taps that look at the ring and go on to the routine they replaced; hooked stores,
// natives, host turns, interrupt deliveries and run ends look at it too. A tap runs where the
// host's own code would, after whatever compiled code hands over before that call.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "executor_machine.hpp"
#include "machine/executor/ports.hpp"
#include "recompiler/opcode.hpp"
#include "recompiler/recompiler.hpp"
#include "recompiler/state.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support_mips/random_programs.hpp"

namespace {

using psx::ExecutionResult;
using psx::ExitKind;
namespace rec = psx::rec;

enum class HostCall : std::uint8_t {
    Access,
    CopRead,
    CopWrite,
    CoprocessorOp,
    Fallback,
    HookedStore,
    Native,
    HostTurn,
    Interrupt,
    RunEnd,
    BlockEntry,
};
constexpr std::size_t kHostCallKinds = 11;
constexpr const char* kHostCallNames[kHostCallKinds] = {
    "host-served access", "coprocessor read", "coprocessor write", "coprocessor operation",
    "fallback",           "hooked store",     "native",            "host turn",
    "interrupt",          "run end",          "block entry"};

// The routine at each index of the state's host routines, as a kind of call. A store next to
// code is an access as well; the executor guards every RAM window, so its stores next to code
// reach the access routines, and the code-store routine serves unguarded windows alone.
constexpr HostCall kRoutineCalls[rec::kHostRoutineCount] = {HostCall::Access,  HostCall::Access,
                                                            HostCall::CopRead, HostCall::CopWrite,
                                                            HostCall::CoprocessorOp, HostCall::Access,
                                                            HostCall::CopRead};

// What the host sees of the ring at one call. Where no host code runs that reads the last pc,
// ra and call word (GTE moves and commands, coprocessor reads), compiled code keeps them to
// itself: only the frames are the host's there.
struct RingSeen {
    HostCall call;
    std::uint32_t where;  // the routine's argument, the pc, or the run's end pc
    std::uint64_t count;
    std::uint32_t lastPc, lastRa, callWord;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;  // oldest first
    bool operator==(const RingSeen&) const = default;
};

std::string describe(const RingSeen& seen) {
    std::string text = std::string(kHostCallNames[static_cast<std::size_t>(seen.call)]) + " " +
                       std::format("0x{:08X}: count {} last pc 0x{:08X} ra 0x{:08X} word 0x{:08X} frames", seen.where,
                                   seen.count, seen.lastPc, seen.lastRa, seen.callWord);
    for (const auto& [pc, ra] : seen.frames) text += std::format(" {:08X}/{:08X}", pc, ra);
    return text;
}

bool handsOverTheLastWords(std::size_t routine, std::uint32_t word) {
    if (routine == rec::kRoutineCopRead || routine == rec::kRoutineCopReadNote) return false;
    if (routine == rec::kRoutineCopWrite || routine == rec::kRoutineCoprocessorOp) return rec::opOf(word) == rec::OP_COP0;
    return true;
}

struct RingTap;
RingTap* g_taps[2] = {};

// One machine with its taps.
struct RingTap : executor_test::ExecutorMachine {
    explicit RingTap(bool everyEntryAsks) : everyEntryAsks(everyEntryAsks) {
        if (everyEntryAsks) executor.setReachReport(std::make_unique<Silent>());
    }

    struct Silent final : psx::ReachReportPort {
        void note(std::uint32_t) override {}
    };

    RingSeen look(HostCall call, std::uint32_t where, bool lastWords = true) const {
        const psx::DispatchRing& ring = core.dispatchRing;
        RingSeen seen{call, where, ring.count, 0, 0, 0, {}};
        if (lastWords) {
            seen.lastPc = ring.lastPc;
            seen.lastRa = ring.lastRa;
            seen.callWord = ring.cachedCallWord;
        }
        for (std::uint64_t i = std::min<std::uint64_t>(ring.count, ring.entries.size()); i > 0; --i) {
            const psx::DispatchRing::Entry& frame = ring.entries[(ring.count - i) % ring.entries.size()];
            seen.frames.emplace_back(frame.pc, frame.ra);
        }
        return seen;
    }
    void note(HostCall call, std::uint32_t where, bool lastWords = true) {
        calls.push_back(look(call, where, lastWords));
        reached[static_cast<std::size_t>(call)] = true;
        expectUnmoved(calls.back(), lastWords);
    }

    // Where every entry asks, the ring changes only in the callback and in host code that
    // rewrites it: every later call sees what the last of them left, whatever compiled code
    // hands over or takes back around it.
    void expectUnmoved(const RingSeen& seen, bool lastWords) {
        if (!everyEntryAsks || !moved.empty()) return;
        const bool same = seen.count == left.count && seen.frames == left.frames &&
                          (!lastWords || (seen.lastPc == left.lastPc && seen.lastRa == left.lastRa &&
                                          seen.callWord == left.callWord));
        if (!same) moved = describe(seen) + "\n  left:  " + describe(left);
    }
    void leave() { left = look(HostCall::RunEnd, 0); }

    rec::RecompilerState& state() { return *executor.recompiler(); }

    const bool everyEntryAsks;
    RingSeen left{};
    std::string moved;  // the first call where the ring was not as it was left

    std::array<rec::HostRoutine, rec::kHostRoutineCount> routines{};
    rec::BlockEntryCallback entryCallback = nullptr;
    rec::FallbackCallback fallbackCallback = nullptr;
    // The calls both machines make, in order.
    std::vector<RingSeen> calls;
    // The ring at each entry that asked the callback, by its pc and cycle.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, RingSeen>> entries;
    std::array<bool, kHostCallKinds> reached{};
    std::uint32_t accesses = 0;
};

RingTap& tapOf(const rec::RecompilerState* state) {
    for (RingTap* tap : g_taps)
        if (tap != nullptr && tap->executor.recompiler() == state) return *tap;
    ADD_FAILURE() << "a recompiler state without a tap";
    std::abort();
}

template <std::size_t Routine>
void tappedRoutine(rec::RecompilerState* state, std::uint32_t argument) {
    RingTap& tap = tapOf(state);
    tap.note(kRoutineCalls[Routine], argument, handsOverTheLastWords(Routine, argument));
    // Every so many host-served accesses raise an interrupt, delivered at the next block entry.
    if (kRoutineCalls[Routine] == HostCall::Access && ++tap.accesses % 23 == 0) tap.core.raiseInterrupt(3);
    tap.routines[Routine](state, argument);
}

template <std::size_t... Routine>
constexpr std::array<rec::HostRoutine, sizeof...(Routine)> tappedRoutines(std::index_sequence<Routine...>) {
    return {&tappedRoutine<Routine>...};
}

int tappedEntry(rec::RecompilerState* state, std::uint32_t pc, std::uint32_t* newPc, void* opaque) {
    RingTap& tap = tapOf(state);
    tap.entries.push_back({{pc, state->currentCycle}, tap.look(HostCall::BlockEntry, pc)});
    tap.reached[static_cast<std::size_t>(HostCall::BlockEntry)] = true;
    tap.expectUnmoved(tap.entries.back().second, true);
    const int answer = tap.entryCallback(state, pc, newPc, opaque);
    tap.leave();
    return answer;
}

int tappedFallback(rec::RecompilerState* state, rec::FallbackRequest* request, void* opaque) {
    RingTap& tap = tapOf(state);
    tap.note(HostCall::Fallback, request->pc);
    return tap.fallbackCallback(state, request, opaque);
}

void tappedStoreHook(rec::RecompilerState* state, std::uint32_t pc, std::uint32_t phase, std::uint32_t, void*) {
    tapOf(state).note(HostCall::HookedStore, pc | phase);
}

// A guest routine that natives call as the guest dispatcher does: it calls a leaf and returns
// through r25 to its caller's ra, kNestedReturn, where the nested run stops.
constexpr std::uint32_t kNested = 0x80013000;
constexpr std::uint32_t kNestedReturn = 0x80013100;
constexpr const char* kNestedRoutine = R"(
    or $t9, $ra, $zero
    jal leaf
    addiu $t0, $t0, 1
    jr $t9
    nop
leaf:
    sw $t0, 0x40($gp)
    jr $ra
    nop
)";
constexpr std::uint32_t kNestedWords = 8;

// A native at a pc answers once, then the pc is plain guest code (though never cached as such).
// Every other one runs the nested routine first, inside a frame of its own on the ring, and gives
// the caller its registers back; it takes its frame off again as the guest dispatcher does, or
// puts the whole ring back as it was, as a scope that discards guest runs does.
struct OnceNatives final : psx::NativeDispatchPort {
    const psx::ClassificationCache& classificationCache() const override { return cache; }
    std::uint8_t classifyCached(std::uint32_t pc) override { return std::ranges::find(natives, pc) != natives.end() ? 1 : 0; }
    ExecutionResult dispatchBoundary(psx::Core& core, std::uint32_t pc) override {
        tap->note(HostCall::Native, pc);
        std::erase(natives, pc);
        if (pc % 8 != 0) return {ExitKind::GuestReturn, pc, 0, {}};
        const std::array<std::uint32_t, psx::kRegisterCount> caller = core.regs;
        psx::DispatchRing& ring = core.dispatchRing;
        const psx::DispatchRing before = ring;
        ring.entries[before.count % ring.entries.size()] = {kNested, kNestedReturn};
        ++ring.count;
        tap->leave();
        core.regs[psx::kRegRa] = kNestedReturn;
        const ExecutionResult nested = core.executor().runUntil(kNested, kNestedReturn, {10'000, 10});
        if (pc % 16 == 0)
            ring = before;
        else
            ring.count = before.count;
        core.regs = caller;
        tap->leave();
        if (nested.kind != ExitKind::GuestReturn) return nested;
        tap->note(HostCall::Native, pc);
        return {ExitKind::GuestReturn, pc, 0, {}};
    }
    ExecutionResult dispatchGuest(psx::Core&, std::uint32_t pc, psx::GuestBudget, std::string_view) override {
        return unused(pc);
    }
    ExecutionResult runGuestAt(psx::Core&, std::uint32_t, std::uint32_t, std::uint32_t pc, psx::GuestBudget) override {
        return unused(pc);
    }
    ExecutionResult runOriginal(psx::Core&, psx::OverriddenRoutine routine, psx::GuestBudget) override {
        return unused(routine.address);
    }
    ExecutionResult runOriginal(psx::Core&, psx::OverriddenRoutine, std::uint32_t pc, std::uint32_t,
                                psx::GuestBudget) override {
        return unused(pc);
    }
    static ExecutionResult unused(std::uint32_t pc) { return {ExitKind::Fault, pc, 0, "not a guest dispatcher"}; }

    psx::ClassificationCache cache{};
    std::vector<std::uint32_t> natives;
    RingTap* tap = nullptr;
};

// Takes the taps off when the machines go.
struct TapsAtExit {
    ~TapsAtExit() {
        for (RingTap*& tap : g_taps) {
            if (tap != nullptr) tap->core.storeHooks = nullptr;
            tap = nullptr;
        }
    }
};

struct WatchedStores final : psx::StoreHooks {
    explicit WatchedStores(RingTap& tap) : tap(tap) {}
    void attribute(std::uint32_t address, std::uint32_t) override { tap.note(HostCall::Access, address); }
    RingTap& tap;
};

constexpr std::uint32_t kData = 0x80100000;
constexpr std::uint32_t kEndMarker = (0xFFFFFu << 6) | rec::FN_BREAK;
// RAM, its uncached mirror, the scratchpad, I/O ports that nothing answers and expansion region 1.
constexpr std::uint32_t kRegions[] = {0x80100000, 0xA0100040, 0x1F800200, 0x1F802000, 0x1F000000};
constexpr std::uint32_t kProgramWords = 0x400;

using psx::testing::ProgramGenerator;

// Makes a machine ready for one program: its words, registers, taps, natives at a few pcs (never
// in a delay slot), hooks at up to two stores of the main body into its data, host turns at fixed
// distances and interrupt delivery.
// The machine's host routines, block-entry and fallback callbacks go through its taps.
void tapHostCalls(RingTap& tap) {
    ASSERT_TRUE(tap.executor.ensureInit());
    rec::RecompilerState& state = tap.state();
    tap.routines = state.hostRoutines;
    state.hostRoutines = tappedRoutines(std::make_index_sequence<rec::kHostRoutineCount>());
    tap.entryCallback = state.ops.blockEntry;
    state.ops.blockEntry = &tappedEntry;
    tap.fallbackCallback = state.ops.fallback;
    state.ops.fallback = &tappedFallback;
}

void prepare(RingTap& tap, const std::vector<std::uint32_t>& words,
             const std::array<std::uint32_t, psx::kRegisterCount>& regs, std::uint32_t seed, bool watchStores,
             WatchedStores& watched) {
    tapHostCalls(tap);
    if (testing::Test::HasFailure()) return;
    rec::RecompilerState& state = tap.state();
    for (std::size_t w = 0; w < words.size(); ++w)
        tap.core.poke32(executor_test::kCode + 4 * static_cast<std::uint32_t>(w), words[w]);
    tap.core.regs = regs;
    tap.load(kNestedRoutine, kNested);

    std::mt19937 random(seed);
    auto owned = std::make_unique<OnceNatives>();
    OnceNatives* natives = owned.get();
    natives->tap = &tap;
    std::vector<std::uint32_t> stores;
    for (std::uint32_t w = 1; w < kProgramWords && w < words.size(); ++w) {
        const std::uint32_t pc = executor_test::kCode + 4 * w;
        const bool inSlot = rec::takes_delay_slot(words[w - 1]);
        if (!inSlot && random() % 16 == 0) {
            natives->natives.push_back(pc);
            continue;
        }
        natives->cache[psx::classificationSlot(pc)] = {tap.core.classificationGeneration, pc, 0};
        const std::uint32_t base = rec::rsOf(words[w]);
        const bool dataStore = rec::opOf(words[w]) == rec::OP_SW && w < ProgramGenerator::kSubroutineOffset &&
                               (base == ProgramGenerator::kDataBase || base == ProgramGenerator::kStackBase ||
                                base == ProgramGenerator::kScratchBase);
        if (!inSlot && dataStore && stores.size() < 2 && random() % 2 == 0) stores.push_back(pc);
    }
    for (std::uint32_t pc = kNested; pc < kNested + 4 * kNestedWords; pc += 4)
        natives->cache[psx::classificationSlot(pc)] = {tap.core.classificationGeneration, pc, 0};
    tap.core.overrideRegistry = std::move(owned);
    if (!stores.empty())
        ASSERT_EQ(rec::recompilerSetPcHooks(&state, stores.data(), static_cast<std::uint32_t>(stores.size()),
                                            &tappedStoreHook, nullptr),
                  0);

    const std::uint64_t turnDistance = 100 + seed % 400;
    tap.clock.armed = true;
    tap.clock.deadline = turnDistance;
    tap.clock.onServe = [&tap, turnDistance] {
        tap.note(HostCall::HostTurn, tap.core.regs[psx::kRegPc]);
        tap.clock.deadline = tap.hw->timing.now() + turnDistance;
    };
    tap.hw->interrupts.mask = 1u << 3;
    tap.bios.enabled = true;
    tap.bios.onDeliver = [&tap](psx::Core&) {
        tap.note(HostCall::Interrupt, tap.core.regs[psx::kRegPc]);
        tap.hw->interrupts.stat = 0;
    };
    // With stores watched the shadow is on as well, so that compiled GTE reads tell the host of
    // their moves.
    if (watchStores) {
        tap.core.storeHooks = &watched;
        tap.core.preciseShadow.setEnabled(true);
    }
    tap.leave();
}

// The first machine let the gate's checks and compiled code keep the ring, the second asked at
// every entry: each host call, and each entry that asked in the first, saw the same ring in both.
void expectTheSameRings(const RingTap& kept, const RingTap& asked) {
    ASSERT_EQ(asked.moved, "") << "every entry asking";
    for (std::size_t i = 0; i < std::min(kept.calls.size(), asked.calls.size()); ++i)
        ASSERT_TRUE(kept.calls[i] == asked.calls[i]) << "call " << i << "\n  kept:  " << describe(kept.calls[i])
                                         << "\n  asked: " << describe(asked.calls[i]);
    ASSERT_EQ(kept.calls.size(), asked.calls.size());
    // Every entry that asked the callback in the first machine asked in the second as well.
    std::multimap<std::pair<std::uint32_t, std::uint32_t>, const RingSeen*> everyEntry;
    for (const auto& [key, seen] : asked.entries) everyEntry.emplace(key, &seen);
    for (const auto& [key, seen] : kept.entries) {
        const auto [first, last] = everyEntry.equal_range(key);
        ASSERT_NE(first, last) << std::format("no entry at 0x{:08X}, cycle {}", key.first, key.second);
        ASSERT_TRUE(std::any_of(first, last, [&](const auto& entry) { return *entry.second == seen; }))
            << "at cycle " << key.second << "\n  kept:  " << describe(seen)
            << "\n  asked: " << describe(*first->second);
    }
}

// Random programs with calls (JAL, JALR, returns, memset), loops, patched code, exits, system
// control, coprocessors and accesses to RAM, its mirror, the scratchpad and I/O, run in slices of
// random budgets with natives, hooked stores, host turns and interrupts among them: at every call
// the host gets, it sees the ring that the machine whose every entry asks has at that guest
// instruction.
TEST(ExecutorRingAtHostCalls, EveryHostCallSeesTheRingEveryEntryAskingKeeps) {
    const psx::testing::ProgramShape kShape = [] {
        psx::testing::ProgramShape shape = psx::testing::everyKindShape(kRegions, kEndMarker);
        shape.callLoops = true;
        return shape;
    }();
    knob_test::RuntimeKnob fallbacks("TANDREL_RECOMPILER_FALLBACK_BLOCK_LIMIT", "100000");
    std::array<bool, kHostCallKinds> reached{};
    const auto runProgram = [&](std::uint32_t seed, bool watchStores) {
        ProgramGenerator generator(seed);
        const std::vector<std::uint32_t> words = generator.generate(kShape, executor_test::kCode, kData);
        std::array<std::uint32_t, psx::kRegisterCount> regs{};
        generator.startRegisters(regs, kData);
        // [0] lets the gate's checks and compiled code keep the ring, [1] asks at every entry.
        RingTap taps[2] = {RingTap(false), RingTap(true)};
        WatchedStores watched[2] = {WatchedStores(taps[0]), WatchedStores(taps[1])};
        const TapsAtExit detach;
        for (int i = 0; i < 2; ++i) {
            g_taps[i] = &taps[i];
            prepare(taps[i], words, regs, seed, watchStores, watched[i]);
        }
        if (testing::Test::HasFailure()) return;
        std::mt19937 budgets(seed);
        std::uint32_t pc = executor_test::kCode;
        for (int run = 0;; ++run) {
            ASSERT_LT(run, 20'000) << "the program did not reach its end";
            const std::uint64_t budget = 20 + budgets() % 2'000;
            ExecutionResult results[2];
            for (int i = 0; i < 2; ++i) {
                results[i] = taps[i].executor.runFrom(pc, {budget, 1'000});
                taps[i].note(HostCall::RunEnd, results[i].pc);
            }
            ASSERT_EQ(results[0].kind, results[1].kind) << results[0].text << " / " << results[1].text;
            ASSERT_EQ(results[0].pc, results[1].pc);
            ASSERT_EQ(results[0].cycles, results[1].cycles);
            ASSERT_TRUE(taps[0].core.regs == taps[1].core.regs);
            if (results[0].kind == ExitKind::HostService && results[0].pc == generator.end() + 4) break;
            const bool undefinedWord = results[0].kind == ExitKind::Fault &&
                                       (taps[0].state().exitFlags & rec::EXIT_BAD_OPCODE);
            ASSERT_TRUE(undefinedWord || results[0].kind == ExitKind::HostService ||
                        results[0].kind == ExitKind::BudgetExhausted)
                << results[0].text;
            pc = undefinedWord ? results[0].pc + 4 : results[0].pc;
        }
        expectTheSameRings(taps[0], taps[1]);
        if (testing::Test::HasFailure()) return;
        for (std::size_t k = 0; k < kHostCallKinds; ++k) reached[k] = reached[k] || taps[0].reached[k];
    };
    for (const bool watchStores : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 80 && !testing::Test::HasFailure(); ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (watchStores ? ", every store watched" : ""));
            const std::string log = executor_test::captureLog("", [&] { runProgram(seed, watchStores); });
            if (testing::Test::HasFailure()) std::fprintf(stderr, "%s", log.substr(0, 4000).c_str());
        }
    }
    for (std::size_t k = 0; k < kHostCallKinds; ++k) EXPECT_TRUE(reached[k]) << "no " << kHostCallNames[k];
}

// A program both machines run from its start to a break, and what it needs of the host.
struct RingCase {
    const char* what;
    const char* program;
    std::uint32_t s0;  // at the end
    // A pc of the program that every entry asks the host about, as a pc that is not cached as
    // plain guest code; 0 for none.
    std::uint32_t uncached = 0;
    // A native there runs the nested program at kNested in a frame of its own, as OnceNatives
    // does; 0 for none.
    std::uint32_t native = 0;
    const char* nested = nullptr;
};

// At every host call and asking entry both machines see the same ring, and end with the same
// registers.
void expectTheSameRingsRunning(std::span<const RingCase> cases) {
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.what);
        RingTap taps[2] = {RingTap(false), RingTap(true)};
        const TapsAtExit detach;
        for (int i = 0; i < 2; ++i) {
            g_taps[i] = &taps[i];
            tapHostCalls(taps[i]);
            taps[i].load(c.program);
            if (c.nested != nullptr) taps[i].load(c.nested, kNested);
            if (c.uncached != 0 || c.native != 0) {
                auto registry = std::make_unique<OnceNatives>();
                registry->tap = &taps[i];
                if (c.native != 0) registry->natives.push_back(c.native);
                const std::uint64_t generation = taps[i].core.classificationGeneration;
                const auto cache = [&](std::uint32_t from, std::uint32_t to) {
                    for (std::uint32_t pc = from; pc < to; pc += 4)
                        if (pc != c.uncached && pc != c.native)
                            registry->cache[psx::classificationSlot(pc)] = {generation, pc, 0};
                };
                cache(executor_test::kCode, executor_test::kCode + 0x100);
                cache(kNested, kNested + 0x40);
                taps[i].core.overrideRegistry = std::move(registry);
            }
            taps[i].leave();
        }
        if (testing::Test::HasFailure()) return;
        for (int i = 0; i < 2; ++i) {
            const ExecutionResult result = taps[i].executor.runFrom(executor_test::kCode, {1'000'000, 1'000});
            taps[i].note(HostCall::RunEnd, result.pc);
            ASSERT_EQ(result.kind, ExitKind::HostService) << result.text;
        }
        expectTheSameRings(taps[0], taps[1]);
        EXPECT_TRUE(taps[0].core.regs == taps[1].core.regs);
        EXPECT_EQ(taps[0].core.regs[psx::kRegS0], c.s0);
    }
}

// A call that compiled code enters waits for the ring until something reads the ring's frames.
// Each program calls f three rounds, the calls warm from the second on; on the last round what
// happens inside f reads the frames, or changes what f's return finds. At every host call and
// asking entry both machines see the same ring, and patched code runs from the next entry.
TEST(ExecutorRingAtHostCalls, AWaitingCallIsOnTheRingWhereverTheRingIsNext) {
    const RingCase cases[] = {
        {"a JALR in the callee notes a frame over it", R"(
    ori $s2, $zero, 3
    lui $t9, 0x8001
    ori $t9, $t9, 0x40       # g
again:
    jal f                    # 0x0C
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 2, 0
f:
    addiu $t7, $s2, -1       # 0x24
    bne $t7, $zero, back
    nop
    jalr $t9
    nop
back:
    jr $ra                   # 0x38
    nop
g:
    break 1, 0               # 0x40
)", 0},
        {"a call from the callee pushes it under its own", R"(
    ori $s2, $zero, 3
again:
    jal f
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 2, 0
f:
    or $s3, $ra, $zero
    jal g
    addiu $t7, $s2, -1
    or $ra, $s3, $zero
    jr $ra
    nop
g:
    bne $t7, $zero, back
    nop
    break 1, 0
back:
    jr $ra
    nop
)", 0},
        {"the callee returns to another ra", R"(
    ori $s2, $zero, 3
again:
    jal f
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 2, 0
f:
    addiu $t7, $s2, -1
    bne $t7, $zero, back
    nop
    lui $ra, 0x8001
    ori $ra, $ra, 0x40       # elsewhere
back:
    jr $ra
    nop
    nop
    nop
elsewhere:
    break 1, 0               # 0x40
)", 0},
        {"the callee patches its return site", R"(
    ori $s2, $zero, 3
    lui $t8, 0x8001
    lui $t6, 0x2610
    ori $t6, $t6, 0x64       # addiu $s0, $s0, 100
again:
    jal f                    # 0x10
    nop
    addiu $s0, $s0, 1        # 0x18
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 1, 0
f:
    addiu $t7, $s2, -1
    bne $t7, $zero, back
    nop
    sw $t6, 0x18($t8)
back:
    jr $ra
    nop
)", 102},
        {"the caller patches the callee between two calls", R"(
    ori $s2, $zero, 3
    lui $t8, 0x8001
    lui $t6, 0x2610
    ori $t6, $t6, 0x64       # addiu $s0, $s0, 100
again:
    addiu $t7, $s2, -1       # 0x10
    bne $t7, $zero, call
    nop
    sw $t6, 0x38($t8)
call:
    jal f
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 1, 0
f:
    addiu $s0, $s0, 1        # 0x38
    jr $ra
    nop
)", 102},
        {"a jump to the top's ra after the return pops the top a note popped to", R"(
    ori $s2, $zero, 3
    lui $t9, 0x8001
    ori $t9, $t9, 0x3C       # y
loop:
    jal x                    # 0x0C
    nop
xra:
    addiu $s2, $s2, -1       # 0x14
    bne $s2, $zero, loop
    nop
    break 1, 0
x:
    jalr $t9                 # 0x24
    nop
    jal f                    # 0x2C, y's ra
    nop
    j xra                    # f's ra, which r31 still holds
    nop
y:
    or $t0, $ra, $zero       # 0x3C
    jr $t0
    nop
f:
    jr $ra                   # 0x48
    nop
)", 0},
        {"a jump to the top's ra after the return pops the top a return popped to", R"(
    ori $s2, $zero, 3
    lui $t9, 0x8001
    ori $t9, $t9, 0x3C       # y
loop:
    jal x                    # 0x0C
    nop
xra:
    addiu $s2, $s2, -1       # 0x14
    bne $s2, $zero, loop
    nop
    break 1, 0
x:
    jalr $t9                 # 0x24
    nop
    jal f                    # 0x2C, y's ra
    nop
    j xra                    # f's ra, which r31 still holds
    nop
y:
    jr $ra                   # 0x3C
    nop
    nop
f:
    jr $ra                   # 0x48
    nop
)", 0},
        {"a jump to the top's ra after the return pops the top a note pushed", R"(
    ori $s2, $zero, 3
    lui $t9, 0x8001
    ori $t9, $t9, 0x34       # y
loop:
    jal x                    # 0x0C
    nop
xra:
    addiu $s2, $s2, -1       # 0x14
    bne $s2, $zero, loop
    nop
    break 1, 0
x:
    jalr $t9                 # 0x24
    nop
yra:
    j xra                    # 0x2C, r31 still f's ra
    nop
y:
    jal f                    # 0x34
    nop
    j yra                    # f's ra, which r31 still holds
    nop
f:
    jr $ra                   # 0x44
    nop
)", 0},
        {"the callee reads I/O on its way back", R"(
    ori $s2, $zero, 3
    lui $t5, 0x1F80
    ori $t5, $t5, 0x2000
again:
    jal f
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 1, 0
f:
    addiu $t7, $s2, -1
    bne $t7, $zero, back
    nop
    lw $t0, 0($t5)
back:
    jr $ra
    nop
)", 0},
        // The JALR at site pushes p1 and then p2 with the same ra, S, and p2's return pops to
        // p1's frame, all in compiled code; U's entry, which always asks the host, pushes U over
        // it into p2's old slot, whose return record is S's. Then U enters S, h and h's return
        // site by jumps, calls h, whose return takes the call back, and returns to S past both
        // frames: the top the call hid is U's, which only the host pushed, not S.
        {"a return past the frames after a call's return where host code pushed the top", R"(
    lui $t8, 0x8001
    ori $s2, $zero, 3
again:
    or $s1, $zero, $zero     # 0x08
    ori $t9, $t8, 0x58       # p1
    j site
    nop
site:
    jalr $t9                 # 0x18
    nop
siteRa:
    addiu $s1, $s1, 1        # 0x20, S
    ori $t0, $zero, 1
    beq $s1, $t0, callU
    nop
    ori $t0, $zero, 2
    beq $s1, $t0, Uh
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, again
    nop
    break 1, 0
callU:
    jal U                    # 0x4C
    nop
    break 3, 0               # 0x54, U's ra
p1:
    ori $t9, $t8, 0x64       # 0x58: p2
    j site
    nop
p2:
    jr $ra                   # 0x64
    nop
U:
    ori $t4, $zero, 1        # 0x6C
    or $s4, $zero, $zero
    j siteRa
    nop
Uh:
    j h                      # 0x7C
    nop
callh:
    jal h                    # 0x84
    nop
hra:
    addiu $s4, $s4, 1        # 0x8C, h's ra
    or $t4, $zero, $zero
    slti $t0, $s4, 2
    bne $t0, $zero, callh
    nop
    ori $ra, $t8, 0x20       # S
    jr $ra
    nop
h:
    bne $t4, $zero, hra      # 0xAC
    nop
    jr $ra
    nop
)", 0, 0x8001006C},
    };
    expectTheSameRingsRunning(cases);
}

// Two sites call each other's callee until the ring holds more frames than it keeps; then a
// warm call of h is taken back by its return. Where every entry asks, the call went into the
// slot of the oldest frame kept, which the host sees at the end.
constexpr const char* kTakeBackOverAFullRing = R"(
    ori $s2, $zero, 2
round:
    ori $s3, $zero, 40
siteA:
    jal f
    nop
    break 3, 0
siteB:
    jal g
    nop
    break 3, 0
f:
    addiu $s3, $s3, -1
    bne $s3, $zero, siteB
    nop
    j seq
    nop
g:
    j siteA
    nop
seq:
    ori $t4, $zero, 1
    or $s4, $zero, $zero
    j h
    nop
callh:
    jal h
    nop
hra:
    addiu $s4, $s4, 1
    or $t4, $zero, $zero
    slti $t0, $s4, 2
    bne $t0, $zero, callh
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, round
    nop
    break 1, 0
h:
    bne $t4, $zero, hra
    nop
    jr $ra
    nop
)";

// The same program entered at its mirror whose upper half is `upper`, which it then runs in.
std::string inMirror(std::uint32_t upper) {
    return std::format("    lui $t0, 0x{:04X}\n    ori $t0, $t0, 0x10\n    jr $t0\n    nop\n", upper) +
           kTakeBackOverAFullRing;
}

// A call taken back by its return leaves the ring's slot above the count as every entry asking
// leaves it: with the call written there, where the host sees it once the slot is among the
// frames again.
TEST(ExecutorRingAtHostCalls, ACallTakenBackOverAFullRingLeavesTheSlotAsEveryEntryAsking) {
    // A call's frame keeps the segment of its site.
    const std::string uncached = inMirror(0xA001), user = inMirror(0x0001);
    const RingCase cases[] = {
        {"a call taken back over a full ring", kTakeBackOverAFullRing, 0},
        {"the same in the uncached mirror", uncached.c_str(), 0},
        {"the same in the user segment's mirror", user.c_str(), 0},
        // The call taken back is made inside a warm call, which goes onto the ring first: the
        // taken-back call's slot is the one above that frame.
        {"a call taken back inside a call over a full ring", R"(
    ori $s2, $zero, 2
round:
    ori $s3, $zero, 40
siteA:
    jal f
    nop
    break 3, 0
siteB:
    jal g
    nop
    break 3, 0
f:
    addiu $s3, $s3, -1
    bne $s3, $zero, siteB
    nop
    j seq
    nop
g:
    j siteA
    nop
seq:
    or $s4, $zero, $zero
callk:
    jal k
    nop
    addiu $s4, $s4, 1
    slti $t0, $s4, 3
    bne $t0, $zero, callk
    nop
    addiu $s2, $s2, -1
    bne $s2, $zero, round
    nop
    break 1, 0
k:
    or $s5, $ra, $zero
    jal h
    nop
    or $ra, $s5, $zero
    jr $ra
    nop
h:
    jr $ra
    nop
)", 0},
    };
    expectTheSameRingsRunning(cases);
}

TEST(ExecutorRingAtHostCalls, ACountPutBackOverACallTakenBackShowsTheSlotAsEveryEntryAsking) {
    const RingCase cases[] = {
        // A native runs a nested program that returns into main past the native's own frame,
        // where the warm call of h is taken back by its return; the native then puts back the
        // ring's count as the guest dispatcher does, so that the slot the call would have filled
        // is the top again and must hold that call, as it does where every entry asks.
        {"a native puts back a count over a frame a call took back", R"(
    lui $t8, 0x8001
    or $s7, $zero, $zero
    j seq
    nop
seq:
    ori $t4, $zero, 1        # 0x10
    or $s4, $zero, $zero
    j h
    nop
callh:
    jal h                    # 0x20
    nop
hra:
    addiu $s4, $s4, 1        # 0x28, h's ra
    or $t4, $zero, $zero
    slti $t0, $s4, 2
    bne $t0, $zero, callh
    nop
    bne $s7, $zero, toStop
    nop
    j warmDone
    nop
toStop:
    lui $t0, 0x8001          # 0x4C
    ori $t0, $t0, 0x3100     # where the nested run stops
    jr $t0
    nop
h:
    bne $t4, $zero, hra      # 0x5C
    nop
    jr $ra
    nop
warmDone:
    ori $s7, $zero, 1        # 0x6C
    jal native
    nop
    ori $t0, $zero, 2        # 0x78, the native's ra
    beq $s7, $t0, seq
    nop
    break 1, 0
native:
    jr $ra                   # 0x88
    nop
)", 0, 0, 0x80010088, R"(
    ori $s7, $zero, 2
    lui $ra, 0x8001
    ori $ra, $ra, 0x78       # the native's ra
    jr $ra
    nop
)"},
    };
    expectTheSameRingsRunning(cases);
}

}  // namespace
