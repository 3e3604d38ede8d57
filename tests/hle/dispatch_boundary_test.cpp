// Serving one boundary address: BIOS vectors, kernel pad entries, hardware services, the faults,
// the side-effect journal's veto, the differential tester, and exceptions passing through.

#include <gtest/gtest.h>

#include <stdexcept>
#include <tuple>

#include "override_test_machine.hpp"

namespace {

using namespace override_test;
using psx::ExecutionResult;
using psx::ExitKind;
using psx::kRegPc;
using psx::kRegRa;
using psx::kRegV0;

// Hands single addresses to the boundary dispatcher, either directly or through a running guest
// program, and checks the exit kind, the pc and what the host side did. A routine that is served
// ends as GuestReturn at the address in ra, while an address nobody serves ends as a Fault with a
// fixed text. A journal or a differential tester attached to the machine is consulted first and
// can keep the routine from running. Several tests also check that dispatchPc and the call stack
// are back at zero afterwards, since later dispatches share them.
constexpr std::uint32_t kRegT1 = 9;
constexpr std::uint32_t kService = kCode + 0x600;

// A plain function cannot capture a counter from the test, so the count lives here; it outlasts a
// single test and has to be reset before use.
int g_serviceRuns = 0;
void countingService(psx::Core& core) {
    ++g_serviceRuns;
    core.regs[kRegV0] = 0x5E;
}

struct BoundaryMachine : OverrideMachine {
    // Tests that call the dispatcher directly have no guest caller to set ra, and a served
    // boundary returns to whatever ra holds.
    BoundaryMachine() { core.regs[kRegRa] = kReturn; }

    // Loads main to call the B0 vector with t1 = function.
    void loadBiosCall(std::uint32_t function) {
        load(kMainProgram);
        core.regs[psx::kRegSp] = 0x801FFF00;
        core.regs[psx::kRegS0] = 0xB0;
        core.regs[psx::kRegS0 + 1] = function;
    }
};

TEST(DispatchBoundary, AServedBiosCallReturnsIntoTheProgram) {
    BoundaryMachine m;
    m.loadBiosCall(0x12);
    // Answering true marks the call as served. Copying dispatchPc into a0 lets the test see its
    // value during the call, as it is cleared once the call is over. The fake kernel records the
    // number in decimal, so 0x12 appears as "B18".
    m.kernel.onDispatch = [&](char, std::uint8_t) {
        m.core.regs[kRegV0] = 0;
        m.core.regs[psx::kRegA0] = m.core.dispatchPc;
        return true;
    };
    // Seeded with a value other than the expected 0, so that reading 0 later proves the program
    // went on after the call and stored v0.
    m.core.write32(kResult, 0xFFFF, psx::InvalidationSource::MappedStore);

    EXPECT_EQ(m.call(kCode).kind, ExitKind::GuestReturn);
    EXPECT_EQ(m.kernel.calls, std::vector<std::string>{"B18"});
    EXPECT_EQ(m.core.read32(kResult), 0u);
    EXPECT_EQ(m.core.regs[psx::kRegA0], 0xB0u) << "the dispatcher ran with the dispatch pc at the vector";
}

TEST(DispatchBoundary, AnUnservedBiosCallEndsTheRunWithAFault) {
    BoundaryMachine m;
    // 0x199 has the low byte 0x99, and that is the number the log line must show.
    m.loadBiosCall(0x199);  // only the low byte is the function number
    ExecutionResult result;
    const std::string log = captureLog([&] { result = m.call(kCode); });
    EXPECT_EQ(result.kind, ExitKind::Fault);
    EXPECT_EQ(result.text, "unimplemented BIOS service");
    EXPECT_NE(log.find("unimplemented BIOS B0:0x99"), std::string::npos) << log;
    EXPECT_EQ(m.core.dispatchPc, 0u);
}

TEST(DispatchBoundary, KernelPadEntriesSetTheGuestsEnableWordAndLeaveV0) {
    BoundaryMachine m;
    m.kernel.tablesWritten = true;
    // With this word at 0x8000E000, the two addresses dispatched below lie 0x884 and 0x894 bytes
    // past it.
    m.core.write32(0x8000F16C, 0x8000E000, psx::InvalidationSource::MappedStore);
    m.core.regs[kRegV0] = 0x1234;
    EXPECT_EQ(psx::hle::dispatchBoundary(m.core, 0x8000E884).kind, ExitKind::GuestReturn);
    EXPECT_EQ(m.core.read32(0x000074B8), 1u);
    // The same kernel code seen through the uncached 0xA0000000 segment, so the entry has to be
    // recognised whichever segment the address uses. Enabling ran first, so the 0 read next must
    // have been written by this entry and is not just the initial state.
    EXPECT_EQ(psx::hle::dispatchBoundary(m.core, 0xA000E894).pc, kReturn);
    EXPECT_EQ(m.core.read32(0x000074B8), 0u);
    EXPECT_EQ(m.core.regs[kRegV0], 0x1234u);
}

TEST(DispatchBoundary, AddressesWithoutAHostRoutineFaultWithFixedDetails) {
    BoundaryMachine m;
    ExecutionResult outside, guest;
    const std::string log = captureLog([&] {
        outside = psx::hle::dispatchBoundary(m.core, kOutside);
        // kCode lies inside the loaded program but has no host routine, so this fault differs from
        // that of kOutside, which no image claims.
        guest = psx::hle::dispatchBoundary(m.core, kCode);
    });
    EXPECT_EQ(outside.kind, ExitKind::Fault);
    EXPECT_EQ(outside.pc, kOutside);
    EXPECT_EQ(outside.text, "ambiguous code-image identity");
    EXPECT_NE(log.find("guest address 0x80100000 resolves to zero or multiple active code images; image identity "
                       "lookup: claimed by none"),
              std::string::npos)
        << log;
    EXPECT_EQ(guest.kind, ExitKind::Fault);
    EXPECT_EQ(guest.text, "guest address has no host service");

    // Running the guest's own code needs an image as well, so the same address gives the same
    // fault on this path.
    const ExecutionResult original = psx::hle::runOriginalChecked(m.core, kOutside, kBudget);
    EXPECT_EQ(original.kind, ExitKind::Fault);
    EXPECT_EQ(original.text, "ambiguous code-image identity");
}

class DecliningJournal final : public psx::SideEffectJournal {
public:
    Mode mode() const override { return Mode::Native; }
    // Records what it was asked and refuses. The dispatcher must then skip the routine but still
    // return to the caller as if it had run.
    bool admitBoundary(std::uint8_t kind, std::uint32_t address, std::uint32_t number, bool flag) override {
        seen.emplace_back(kind, address, number, flag);
        return false;
    }
    bool answerRead(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
    void recordRead(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool recordWrite(std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }

    std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t, bool>> seen;
};

TEST(DispatchBoundary, ADecliningJournalSkipsEveryKindOfBoundary) {
    BoundaryMachine m;
    bool nativeRan = false;
    m.install(kCode + 0x700, "native", [&](psx::Core&) { nativeRan = true; });
    m.services.serviceAddress = kService;
    m.services.service = countingService;
    m.kernel.tablesWritten = true;
    m.core.write32(0x8000F16C, 0x8000E000, psx::InvalidationSource::MappedStore);
    // 0xAA is neither the 1 nor the 0 that the pad entries write, so a pad entry that ran in spite
    // of the refusal would show.
    m.core.write32(0x000074B8, 0xAA, psx::InvalidationSource::MappedStore);
    DecliningJournal journal;
    m.core.journal = &journal;
    g_serviceRuns = 0;

    // Each row gives the address, t1 and the tuple the journal must see. For the vectors the
    // number is the low byte of t1, so 0x125 becomes 0x25, and the flag tells B0 from A0. The
    // native's row also has a t1 of 0x25 but expects number 0, since t1 means nothing there.
    // Address zero in the 0x80000000 segment is reported with the same kind as the hardware
    // service. Addresses are expected as passed in, segment bits included.
    const struct {
        std::uint32_t address;
        std::uint32_t t1;
        std::uint8_t kind;
        std::uint32_t number;
        bool flag;
    } cases[] = {
        {kService, 0, 3, 0, false},         {kCode + 0x700, 0x25, 2, 0, false}, {0x000000A0, 0x125, 4, 0x25, false},
        {0x800000B0, 0x12, 4, 0x12, true}, {0x8000E894, 0, 5, 0, true},        {0x80000000, 0, 3, 0, false},
    };
    for (const auto& c : cases) {
        m.core.regs[kRegT1] = c.t1;
        // Cleared for each row, or the kReturn left by the row before would satisfy the pc check.
        m.core.regs[kRegPc] = 0;
        const ExecutionResult result = psx::hle::dispatchBoundary(m.core, c.address);
        EXPECT_EQ(result.kind, ExitKind::GuestReturn) << std::hex << c.address;
        EXPECT_EQ(result.pc, kReturn);
        EXPECT_EQ(m.core.regs[kRegPc], kReturn);
        ASSERT_FALSE(journal.seen.empty());
        EXPECT_EQ(journal.seen.back(), std::make_tuple(c.kind, c.address, c.number, c.flag)) << std::hex << c.address;
    }
    // Exactly one question to the journal per dispatch.
    EXPECT_EQ(journal.seen.size(), std::size(cases));
    EXPECT_EQ(g_serviceRuns, 0);
    EXPECT_FALSE(nativeRan);
    EXPECT_TRUE(m.kernel.calls.empty());
    EXPECT_EQ(m.core.read32(0x000074B8), 0xAAu) << "the pad entry did not run";
    // The core holds a bare pointer to a local that is destroyed before the machine, so it must be
    // detached. The dispatch that follows then shows that the refusal alone had kept the service
    // from running.
    m.core.journal = nullptr;

    EXPECT_EQ(psx::hle::dispatchBoundary(m.core, kService).kind, ExitKind::GuestReturn);
    EXPECT_EQ(g_serviceRuns, 1);
    EXPECT_EQ(m.core.regs[kRegV0], 0x5Eu);
}

class SamplingTester final : public psx::hle::OverrideDifferentialPort {
public:
    // A returned result stands in for the whole dispatch and the body is not run; nullopt lets the
    // dispatch go on to the body. The sampled result uses a pc and a text that no ordinary return
    // would give, so the test can recognise it.
    std::optional<ExecutionResult> onDispatch(psx::Core&, const psx::hle::OverrideKey& key, std::string_view name,
                                              const psx::hle::NativeBody& body,
                                              psx::hle::NativeReturn nativeReturn) override {
        seenKey = key;
        seenName = name;
        seenVoid = nativeReturn == psx::hle::NativeReturn::Void;
        hadBody = static_cast<bool>(body);
        if (sampleNext) return ExecutionResult{ExitKind::CooperativeYield, 0x1234, 5, "sampled"};
        return std::nullopt;
    }
    bool sampleNext = true;
    psx::hle::OverrideKey seenKey;
    std::string seenName;
    bool seenVoid = false, hadBody = false;
};

TEST(DispatchBoundary, TheDifferentialTesterDecidesWhetherTheBodyRuns) {
    BoundaryMachine m;
    int bodyRuns = 0;
    ASSERT_TRUE(psx::hle::tryInstallOverride(m.core, kCode + 0x700, "sampled-pass", [&](psx::Core&) { ++bodyRuns; },
                                             psx::hle::NativeReturn::Void)
                    .installed);
    auto owned = std::make_unique<SamplingTester>();
    // The reference is taken before ownership moves to the registry. Moving the unique_ptr leaves
    // the object where it is, so the reference stays usable while the registry keeps the tester.
    SamplingTester& tester = *owned;
    m.registry.setDifferentialTester(std::move(owned));

    const ExecutionResult sampled = psx::hle::dispatchBoundary(m.core, kCode + 0x700);
    EXPECT_EQ(sampled.kind, ExitKind::CooperativeYield);
    EXPECT_EQ(sampled.pc, 0x1234u);
    EXPECT_EQ(sampled.text, "sampled");
    EXPECT_EQ(bodyRuns, 0);
    // An override is identified by its code image together with its address, not by the address
    // alone.
    EXPECT_EQ(tester.seenKey, (psx::hle::OverrideKey{m.program, kCode + 0x700}));
    EXPECT_EQ(tester.seenName, "sampled-pass");
    EXPECT_TRUE(tester.seenVoid);
    EXPECT_TRUE(tester.hadBody);

    tester.sampleNext = false;
    EXPECT_EQ(psx::hle::dispatchBoundary(m.core, kCode + 0x700).kind, ExitKind::GuestReturn);
    EXPECT_EQ(bodyRuns, 1);
    EXPECT_EQ(m.core.callStack.depth, 0);
}

struct Unwind {};

TEST(DispatchBoundary, AnExceptionFromAHostRoutineRestoresEveryScopeOnItsWay) {
    BoundaryMachine m;
    m.load(kProbeCallerProgram);
    m.core.regs[psx::kRegSp] = 0x801FFF00;
    m.install(kProbe, "unwinds", [](psx::Core&) { throw Unwind{}; });
    // This native does nothing; it is here so that runOriginalChecked has an override to set
    // aside, and the exception has to undo that as well.
    m.install(kProbeCaller, "wrapped", [](psx::Core&) {});
    const std::uint64_t ringCount = m.core.dispatchRing.count;

    // From a host routine, through the guest's own routine run by the executor.
    std::uint32_t pcAfter = 0, dispatchPcAfter = 0;
    // The outer native catches the exception itself, so it ends as a normal return. Reading pc and
    // dispatchPc right after the catch shows that both already name the outer native again, not
    // the routine that threw.
    ExecutionResult outer = psx::hle::invokeNativeAt(m.core, 0x80012000, [&](psx::Core& core) {
        EXPECT_THROW(psx::hle::runOriginalChecked(core, kProbeCaller, kBudget), Unwind);
        pcAfter = core.regs[kRegPc];
        dispatchPcAfter = core.dispatchPc;
    });
    EXPECT_EQ(outer.kind, ExitKind::GuestReturn);
    EXPECT_EQ(pcAfter, 0x80012000u);
    EXPECT_EQ(dispatchPcAfter, 0x80012000u);
    EXPECT_FALSE(m.registry.anySuppressed());
    EXPECT_EQ(m.core.callStack.depth, 0);
    // Entries added to the ring by the abandoned dispatches must be taken off again, so the count
    // equals the one read before them.
    EXPECT_EQ(m.core.dispatchRing.count, ringCount);
    EXPECT_EQ(m.core.dispatchPc, 0u);

    // Straight through the guest dispatch.
    EXPECT_THROW(psx::hle::dispatchGuest(m.core, kProbe, kBudget, "test"), Unwind);
    EXPECT_EQ(m.core.callStack.depth, 0);
    EXPECT_EQ(m.core.dispatchPc, 0u);

    // The override still serves its address afterwards.
    EXPECT_EQ(m.registry.kindOf(kProbeCaller), 1);
}

}  // namespace
