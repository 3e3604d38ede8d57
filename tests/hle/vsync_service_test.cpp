// The VSync frame boundary: publishing the layout and its conflicts, the three VSync modes
// reached from guest code, the reset-pair service and the product-frame precondition.

#include <gtest/gtest.h>

#include <string>

#include "hardware_service_machine.hpp"
#include "hle/guest_dispatch.hpp"

namespace {

using hwsvc_test::kAfterCall;
using hwsvc_test::kCallService;
using hwsvc_test::kCode;
using hwsvc_test::kReturn;
using hwsvc_test::kService;
using hwsvc_test::ServiceMachine;
using psx::ExitKind;
using psx::kRegA0;
using psx::kRegT0;
using psx::kRegV0;
using psx::hle::PlatformServices;
using psx::hle::VSyncLayout;
using psx::hle::VSyncServices;

// Register 17 is s1 in the MIPS convention. The vsync() helper below leaves the mode here for the
// loaded guest code.
constexpr std::uint32_t kRegS1 = 17;
// Guest address of the word a negative mode reads. A test that checks the value writes the word
// first.
constexpr std::uint32_t kCounter = 0x800749E0;

// A handler distinct from the library's own, so a lookup shows by pointer which registration won.
void otherService(psx::Core& core) { core.regs[kRegV0] = 0x99; }

// Runs the body at once and returns what it wrote to stderr. GoogleTest allows one stderr capture
// at a time, so calls must not be nested.
std::string stderrOf(auto&& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// ---- publishing the boundary ----

TEST(VSyncBoundary, PublishesTheLayoutAndRegistersTheService) {
    PlatformServices services;
    const VSyncLayout layout{0x8005DBC4, kCounter};
    psx::hle::registerVSyncBoundary(layout, services);
    // The layout is published by address, not copied, so the caller's object must outlive its use
    // through the services.
    EXPECT_EQ(services.hardware.vsyncLayout(), &layout);
    EXPECT_EQ(services.hardware.lookup(0x8005DBC4), psx::hle::vsyncService);
    psx::hle::requireVSyncAddress(services);  // returns
}

// Address 0 means that no VSync address is known. A counter alone is not enough to publish the
// layout.
TEST(VSyncBoundary, LayoutWithoutVSyncAddressRegistersNothing) {
    PlatformServices services;
    const VSyncLayout layout{0, kCounter};
    psx::hle::registerVSyncBoundary(layout, services);
    EXPECT_EQ(services.hardware.vsyncLayout(), nullptr);
    EXPECT_EQ(services.hardware.count(), 0);
}

// Conflicts are judged by value, not by object. 0x8005DBC4 and 0xA005DBC4 differ only in the
// segment bits and both name physical address 0x0005DBC4, so the uncached layout is accepted,
// becomes the published one, and both addresses still find the service.
TEST(VSyncBoundary, SameValuesOrAnotherSegmentAreAccepted) {
    PlatformServices services;
    const VSyncLayout first{0x8005DBC4, kCounter};
    const VSyncLayout again{0x8005DBC4, kCounter};
    const VSyncLayout uncached{0xA005DBC4, kCounter};
    psx::hle::registerVSyncBoundary(first, services);
    psx::hle::registerVSyncBoundary(again, services);
    EXPECT_EQ(services.hardware.count(), 1);
    psx::hle::registerVSyncBoundary(uncached, services);
    EXPECT_EQ(services.hardware.vsyncLayout(), &uncached);
    EXPECT_EQ(services.hardware.lookup(0xA005DBC4), psx::hle::vsyncService);
    EXPECT_EQ(services.hardware.lookup(0x8005DBC4), psx::hle::vsyncService);
}

// EXPECT_DEATH runs its statement in a child process, so the abort leaves this process's services
// untouched and the second conflict is also measured against the first layout. One case changes
// only the counter, the other only the address.
TEST(VSyncBoundaryDeathTest, ConflictingLayoutsAbort) {
    PlatformServices services;
    const VSyncLayout first{0x8005DBC4, kCounter};
    psx::hle::registerVSyncBoundary(first, services);
    const VSyncLayout otherCounter{0x8005DBC4, 0x80066618};
    EXPECT_DEATH(psx::hle::registerVSyncBoundary(otherCounter, services),
                 "conflicting VSync query counters 0x800749E0 and 0x80066618");
    const VSyncLayout otherAddress{0x80058EDC, kCounter};
    EXPECT_DEATH(psx::hle::registerVSyncBoundary(otherAddress, services),
                 "conflicting VSync addresses 0x8005DBC4 and 0x80058EDC");
}

// A direct insert over the boundary returns false and logs instead of aborting, and the VSync
// handler stays. An ordinary service address accepts the replacement.
TEST(VSyncBoundary, OtherHandlerAtTheBoundaryIsRefusedButElsewhereReplaces) {
    PlatformServices services;
    const VSyncLayout layout{0x8005DBC4, kCounter};
    psx::hle::registerVSyncBoundary(layout, services);
    psx::hle::registerHardwareService(services.hardware, 0x8005F764, psx::hle::returnZeroService);
    const std::string log = stderrOf([&] { EXPECT_FALSE(services.hardware.insert(0x8005DBC4, otherService)); });
    EXPECT_NE(log.find("refused replacement of the VSync frame boundary at 0x8005DBC4"), std::string::npos);
    EXPECT_EQ(services.hardware.lookup(0x8005DBC4), psx::hle::vsyncService);
    EXPECT_TRUE(services.hardware.insert(0x8005F764, otherService));
    EXPECT_EQ(services.hardware.lookup(0x8005F764), otherService);
}

// The reverse order: the address is already taken when the boundary arrives. Here the refusal is
// fatal, whereas a direct insert over the boundary only returns false.
TEST(VSyncBoundaryDeathTest, BoundaryOverAnotherServiceAborts) {
    PlatformServices services;
    psx::hle::registerHardwareService(services.hardware, 0x8005DBC4, otherService);
    const VSyncLayout layout{0x8005DBC4, kCounter};
    EXPECT_DEATH(psx::hle::registerVSyncBoundary(layout, services),
                 "refused replacement of the VSync frame boundary at 0x8005DBC4");
}

TEST(VSyncBoundaryDeathTest, ProductFrameWithoutVSyncAddressAborts) {
    PlatformServices services;
    EXPECT_DEATH(psx::hle::requireVSyncAddress(services), "no measured VSync address; refusing guest execution");
}

// ---- the service, reached from guest code ----

struct VSyncMachine : ServiceMachine {
    // The services keep the layout's address, so it is a member that lives as long as the machine.
    // A counter of 0 builds a machine whose negative queries have no word to read.
    explicit VSyncMachine(psx::Core::GpuFactory makeGpu = nullptr, std::uint32_t counter = kCounter)
        : ServiceMachine(makeGpu), layout{kService, counter} {
        load(kCallService);
        psx::hle::registerVSyncBoundary(layout, services);
    }
    psx::ExecutionResult vsync(std::uint32_t mode) {
        core.regs[kRegS1] = mode;
        return call(kCode);
    }
    VSyncLayout layout;
};

// A wait stops the slice with pc already behind the call, so resuming at that pc does not enter
// the service again. The answer in v0 is the number of lines per field: 263 with the default GPU,
// 314 with the PAL one.
TEST(VSyncService, WaitEndsTheSliceAfterTheCallWithLinesPerField) {
    struct Case {
        psx::Core::GpuFactory gpu;
        std::uint32_t lines;
    };
    for (const Case& c : {Case{nullptr, 263}, Case{hwsvc_test::makePalGpu, 314}}) {
        VSyncMachine machine(c.gpu);
        const psx::ExecutionResult result = machine.vsync(0);
        EXPECT_EQ(result.kind, ExitKind::FrameBoundary);
        EXPECT_EQ(result.pc, kAfterCall);
        EXPECT_EQ(machine.core.regs[kRegV0], c.lines);
        EXPECT_EQ(machine.core.regs[kRegT0], 0u);  // the code after the call has not run yet
        // No stop may stay posted, since it could cut the slice resumed below short.
        EXPECT_FALSE(machine.core.runStop().posted());
        // The next slice resumes right after the call.
        const psx::ExecutionResult resumed = machine.core.executor().runUntil(result.pc, kReturn, hwsvc_test::kBudget);
        EXPECT_EQ(resumed.kind, ExitKind::GuestReturn);
        // The code behind the call sets t0 to 7, so 0 before and 7 now show that it ran only in
        // the second slice.
        EXPECT_EQ(machine.core.regs[kRegT0], 7u);
    }
}

// Mode 0 waits for one field and a mode above 1 for that many, so 0 gives 1 and 5 gives 5. Mode 1
// is absent because it arms no wait.
TEST(VSyncService, WaitArmsTheMachineTimingWithTheFieldCount) {
    struct Case {
        std::uint32_t mode, target;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 2}, Case{5, 5}}) {
        VSyncMachine machine;
        EXPECT_EQ(machine.vsync(c.mode).kind, ExitKind::FrameBoundary);
        EXPECT_EQ(machine.hw->timing.vsyncWaitTarget, c.target) << "mode " << c.mode;
    }
}

// The first half enters the boundary directly with a0 and ra set by hand. No guest code runs
// between the answer and the linesSinceVBlank() read, so the two can be compared exactly. The
// second half takes the same mode through guest code.
TEST(VSyncService, ModeOneAnswersScanlinesWithoutEndingTheSlice) {
    VSyncMachine machine;
    machine.hw->timing.advance(200'000);  // well into the first field
    machine.core.regs[kRegA0] = 1;
    machine.core.regs[psx::kRegRa] = kAfterCall;
    const psx::ExecutionResult result = psx::hle::dispatchBoundary(machine.core, kService);
    EXPECT_EQ(result.kind, ExitKind::GuestReturn);
    EXPECT_EQ(result.pc, kAfterCall);
    const std::uint64_t lines = machine.hw->timing.linesSinceVBlank();
    EXPECT_GT(lines, 0u);
    // The answer is the line count cut to its low 16 bits.
    EXPECT_EQ(machine.core.regs[kRegV0], static_cast<std::uint16_t>(lines));
    // A target of 0 shows that the query armed no wait.
    EXPECT_EQ(machine.hw->timing.vsyncWaitTarget, 0u);

    EXPECT_EQ(machine.vsync(1).kind, ExitKind::GuestReturn);
    EXPECT_EQ(machine.core.regs[kRegT0], 7u);
}

// 0xFFFFFFFF is -1 and 0x80000000 the lowest 32-bit integer, so both ends of the negative range
// are covered. The stored word has its top bit set and nonzero halves, so a truncated answer would
// show, and reading it back proves that the query does not advance the counter.
TEST(VSyncService, NegativeModeAnswersTheCounterWordUnchanged) {
    VSyncMachine machine;
    machine.core.write32(kCounter, 0xC0DE1234, psx::InvalidationSource::MappedStore);
    EXPECT_EQ(machine.vsync(0xFFFFFFFF).kind, ExitKind::GuestReturn);
    EXPECT_EQ(machine.core.regs[kRegV0], 0xC0DE1234u);
    EXPECT_EQ(machine.core.read32(kCounter), 0xC0DE1234u);
    EXPECT_EQ(machine.vsync(0x80000000).kind, ExitKind::GuestReturn);  // any negative mode
    EXPECT_EQ(machine.core.regs[kRegV0], 0xC0DE1234u);
}

// The boundary itself registers without a counter. Only the negative query needs one, and it
// aborts rather than answer an invented count.
TEST(VSyncServiceDeathTest, NegativeModeWithoutCounterAborts) {
    VSyncMachine machine(nullptr, 0);
    EXPECT_DEATH(machine.vsync(0xFFFFFFFF), "VSync negative query at 0x80020000 has no measured libetc field counter");
}

// ---- the helper services ----

TEST(VSyncServices, ResetPairWritesTheWordsAndLeavesV0) {
    // The service writes 0x7FFFFFFF to the x word and 0 to the y word, and an address of 0 skips
    // that write. Both words start with other values, so a skipped write leaves 0x11111111 or
    // 0x22222222 behind.
    struct Case {
        std::uint32_t x, y;
    };
    constexpr std::uint32_t kX = 0x80074B7C, kY = 0x80074B80;
    for (const Case& c : {Case{kX, kY}, Case{0, kY}, Case{kX, 0}}) {
        ServiceMachine machine;
        machine.load(kCallService);
        machine.core.write32(kX, 0x11111111, psx::InvalidationSource::MappedStore);
        machine.core.write32(kY, 0x22222222, psx::InvalidationSource::MappedStore);
        // Only the second address is set, so the reset pair is the one service installed.
        const VSyncServices record{0, kService, 0, c.x, c.y};
        psx::hle::installVSyncServices(record, machine.services);
        // A marker that a service returning zero would overwrite.
        machine.core.regs[kRegV0] = 0x55;
        EXPECT_EQ(machine.call(kCode).kind, ExitKind::GuestReturn);
        EXPECT_EQ(machine.core.regs[kRegV0], 0x55u);
        EXPECT_EQ(machine.core.read32(kX), c.x != 0 ? 0x7FFFFFFFu : 0x11111111u);
        EXPECT_EQ(machine.core.read32(kY), c.y != 0 ? 0u : 0x22222222u);
    }
}

// The first and third addresses get the return-zero handler, the second the reset pair. The last
// two fields are the words the pair writes, not services.
TEST(VSyncServices, InstallRegistersReturnZeroAndResetPairAndSkipsZeros) {
    PlatformServices services;
    const VSyncServices first{0x8005F764, 0x80062090, 0x800620C4, 0x80074B7C, 0x80074B80};
    psx::hle::installVSyncServices(first, services);
    // The record is kept by address like the layout, so it must outlive the services' use of it.
    EXPECT_EQ(services.vsyncServices, &first);
    EXPECT_EQ(services.hardware.lookup(0x8005F764), psx::hle::returnZeroService);
    EXPECT_EQ(services.hardware.lookup(0x80062090), psx::hle::vsyncResetPairService);
    EXPECT_EQ(services.hardware.lookup(0x800620C4), psx::hle::returnZeroService);

    // With the first address 0, two services remain, and nothing is registered at guest address 0.
    PlatformServices second;
    const VSyncServices noA{0, 0x80057B20, 0x80057AF4, 0x80066354, 0x80066358};
    psx::hle::installVSyncServices(noA, second);
    EXPECT_EQ(second.hardware.count(), 2);
    EXPECT_EQ(second.hardware.lookup(0), nullptr);
}

}  // namespace
