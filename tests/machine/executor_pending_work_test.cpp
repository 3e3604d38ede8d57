// The Core's pending-work service: a host turn first, then interrupt delivery.

#include <gtest/gtest.h>

#include "executor_fakes.hpp"

namespace {

using executor_test::captureLog;
using executor_test::countOf;

// Both fakes append to the one order vector, so a test sees the sequence of the two services and
// not just that each of them ran.
struct PendingWorkFixture : testing::Test {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    executor_test::FakeHostClock clock{*hw};
    executor_test::FakeBios bios;
    std::vector<std::string> order;

    PendingWorkFixture() {
        hw->hostClock = &clock;
        hw->bios = &bios;
        clock.onServe = [this] { order.push_back("host turn"); };
        bios.onDeliver = [this](psx::Core&) { order.push_back("interrupts"); };
    }
};

TEST_F(PendingWorkFixture, AHostTurnIsServedBeforeInterruptsAreDelivered) {
    // Both bits are set together, so the sequence comes from the service itself and not from when
    // the work was raised.
    core.pendingWork = psx::kPendingHostTurn | psx::kPendingInterrupt;
    core.servicePendingWork();
    EXPECT_EQ(order, (std::vector<std::string>{"host turn", "interrupts"}));
    EXPECT_EQ(core.pendingWork, 0u);
}

TEST_F(PendingWorkFixture, OnlyTheBitsThatAreSetAreServed) {
    core.pendingWork = psx::kPendingInterrupt;
    core.servicePendingWork();
    EXPECT_EQ(order, (std::vector<std::string>{"interrupts"}));
    EXPECT_EQ(clock.served, 0);
}

TEST_F(PendingWorkFixture, InterruptsAlreadyDeliveredByTheHostTurnAreNotDeliveredAgain) {
    // Replaces the recording callback with one that clears the interrupt bit in the middle of the
    // service. The service must therefore look at pendingWork again after the host turn; acting on
    // a value read beforehand would deliver once too often.
    clock.onServe = [this] { core.pendingWork &= ~psx::kPendingInterrupt; };
    core.pendingWork = psx::kPendingHostTurn | psx::kPendingInterrupt;
    core.servicePendingWork();
    EXPECT_EQ(bios.deliveries, 0);
}

TEST_F(PendingWorkFixture, AJournalCanHoldTheServiceBack) {
    struct Holding : psx::SideEffectJournal {
        Mode mode() const override { return Mode::Original; }
        bool answerRead(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
        void recordRead(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        bool recordWrite(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
        // The one answer that matters here; the other overrides only make the type concrete.
        bool allowsPendingWork() override { return false; }
    } journal;
    core.journal = &journal;
    core.pendingWork = psx::kPendingHostTurn | psx::kPendingInterrupt;
    core.servicePendingWork();
    // The journal is a local object while the core belongs to the fixture and outlives it, so the
    // pointer is taken back before the test body ends.
    core.journal = nullptr;
    EXPECT_TRUE(order.empty());
    // Held-back work stays pending instead of being dropped, so both bits must survive unchanged.
    EXPECT_EQ(core.pendingWork, psx::kPendingHostTurn | psx::kPendingInterrupt);
}

TEST_F(PendingWorkFixture, PollregsNamesEveryPreservedRegisterTheServiceChanged) {
    bios.onDeliver = [](psx::Core& c) {
        // The callback changes a preserved register and a scratch one. Exactly one error line is
        // expected below, so the change to v0 must go unreported.
        c.regs[16] = 0xBAD;          // s0
        c.regs[2] = 0x1234;          // v0 is the guest's to lose
    };
    // Gives s0 a known old value: the message prints it in eight digits as 0x00000080, next to the
    // new 0x00000BAD.
    core.regs[16] = 0x80;
    core.regs[psx::kRegPc] = 0x80012340;
    core.pendingWork = psx::kPendingInterrupt;
    const std::string log = captureLog("pollregs", [&] { core.servicePendingWork(); });
    EXPECT_EQ(countOf(log, "[pollregs:error]"), 1u) << log;
    EXPECT_NE(log.find("pending-work service clobbered s0 at pc=0x80012340: 0x00000080 -> 0x00000BAD"),
              std::string::npos)
        << log;

    core.pendingWork = psx::kPendingInterrupt;
    EXPECT_EQ(captureLog("", [&] { core.servicePendingWork(); }), "") << "the check is off without the channel";
}

}  // namespace
