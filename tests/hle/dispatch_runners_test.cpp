// The runners of guest code from host code, seen from a native that the guest routine calls:
// what each puts on the guest call stack and whether the routine's override is set aside.

#include <gtest/gtest.h>

#include <functional>

#include "override_test_machine.hpp"

namespace {

using namespace override_test;
using psx::ExecutionResult;
using psx::ExitKind;

// One guest routine is started from host code through five different runners, and a native
// installed at the address it calls records what the guest call stack and the override registry
// look like at that moment. The first test lists the expected record for each runner and then
// checks that the run left the stack, the dispatch ring and the suppression as they were. The
// second test enters the same routine past its call, so the native must stay silent.
constexpr std::uint32_t kRoutine = kProbeCaller;

struct Seen {
    std::int32_t depth = -1;
    std::uint32_t under = 0;  // the call-stack entry below the probe's own
    bool suppressed = false;
};

TEST(DispatchRunners, EachRunnerKeepsItsOwnBookkeeping) {
    OverrideMachine m;
    m.load(kProbeCallerProgram);
    m.core.regs[psx::kRegSp] = 0x801FFF00;
    Seen seen;
    m.install(kProbe, "probe", [&](psx::Core& core) {
        seen.depth = core.callStack.depth;
        // The probe's own entry is at depth - 1 and its caller's at depth - 2. At depth 1 that
        // index would be -1, so 0 stands for no caller entry.
        seen.under = core.callStack.depth >= 2 ? core.callStack.entries[core.callStack.depth - 2] : 0;
        seen.suppressed = m.registry.anySuppressed();
    });
    const psx::hle::OverrideKey key{m.program, kRoutine};
    using Runner = std::function<ExecutionResult()>;
    // Depth 2 means that the runner put kRoutine on the stack beneath the probe; depth 1 means
    // that the probe's entry stands alone. No override is installed at kRoutine, so the last
    // column shows the key itself being set aside.
    const struct {
        const char* name;
        Runner run;
        std::int32_t depth;
        std::uint32_t under;
        bool suppressed;
    } cases[] = {
        {"runOriginal", [&] { return psx::hle::runOriginal(m.core, key, kRoutine, kReturn, kBudget); }, 2, kRoutine, true},
        {"runOriginalToRa", [&] { return psx::hle::runOriginalToRa(m.core, key, kBudget); }, 1, 0, true},
        {"runOriginalChecked", [&] { return psx::hle::runOriginalChecked(m.core, kRoutine, kBudget); }, 1, 0, true},
        {"runGuestAt", [&] { return psx::hle::runGuestAt(m.core, psx::hle::packCall(kRoutine, kReturn), kBudget); }, 2,
         kRoutine, false},
        {"dispatchGuest", [&] { return psx::hle::dispatchGuest(m.core, kRoutine, kBudget, "test"); }, 2, kRoutine, false},
    };
    for (const auto& c : cases) {
        seen = {};
        // Some runners are given no return address, so the routine's way back to kReturn has to
        // come from ra.
        m.core.regs[psx::kRegRa] = kReturn;
        const std::uint64_t ringCount = m.core.dispatchRing.count;
        const ExecutionResult result = c.run();
        EXPECT_EQ(result.kind, ExitKind::GuestReturn) << c.name << ": " << result.text;
        EXPECT_EQ(result.pc, kReturn) << c.name;
        EXPECT_EQ(seen.depth, c.depth) << c.name;
        EXPECT_EQ(seen.under, c.under) << c.name;
        EXPECT_EQ(seen.suppressed, c.suppressed) << c.name;
        EXPECT_EQ(m.core.callStack.depth, 0) << c.name;
        EXPECT_EQ(m.core.dispatchRing.count, ringCount) << c.name;
        EXPECT_FALSE(m.registry.anySuppressed()) << c.name;
    }
}

TEST(DispatchRunners, RunOriginalResumesInsideTheRoutine) {
    OverrideMachine m;
    m.load(kProbeCallerProgram);
    m.core.regs[psx::kRegSp] = 0x801FFF00;
    int probes = 0;
    m.install(kProbe, "probe", [&](psx::Core&) { ++probes; });
    // Resume after the probe call, with the frame the routine built.
    m.core.regs[psx::kRegSp] = 0x801FFEF8;
    // The routine lowers sp by 8, from 0x801FFF00 to 0x801FFEF8, and saves ra at 0($sp). Starting
    // past that code means building the frame by hand.
    m.core.write32(0x801FFEF8, kReturn, psx::InvalidationSource::MappedStore);
    // Offset 16 is the fifth instruction, the lw that reloads ra after the jal and its delay slot.
    const ExecutionResult result = psx::hle::runOriginal(m.core, {m.program, kRoutine}, kRoutine + 16, kReturn, kBudget);
    EXPECT_EQ(result.kind, ExitKind::GuestReturn) << result.text;
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(m.core.regs[psx::kRegSp], 0x801FFF00u);
}

}  // namespace
