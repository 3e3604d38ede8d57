// The host's SYSCALL service and the break line.

#include <gtest/gtest.h>

#include "executor_fakes.hpp"
#include "machine/executor/executor.hpp"

namespace {

using Outcome = psx::Core::SyscallOutcome;
using psx::kRegA0;
using psx::kRegV0;

// Coprocessor 0 register numbers of the MIPS status register, cause register and exception program
// counter, used as indices into cop0.
constexpr std::uint32_t kSr = 12, kCause = 13, kEpc = 14;

// The fake BIOS holds the critical section flag that the service reads and changes, so the tests
// can set it beforehand and inspect it afterwards.
struct SyscallFixture : testing::Test {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    executor_test::FakeBios bios;

    SyscallFixture() { hw->bios = &bios; }
};

TEST_F(SyscallFixture, EnterCriticalSectionAnswersWhetherInterruptsWereEnabled) {
    bios.enabled = true;
    core.regs[kRegA0] = 1;
    core.cop0[kSr] = 0x40000405;  // IEc and IEp set, one interrupt mask bit
    // The exception code field (bits 2 to 6) starts out as all ones and pending bit 10 is set. The
    // service must replace the old code: 0x400 | (8 << 2) = 0x420, while merging the new code in
    // would leave 0x47C.
    core.cop0[kCause] = 0x0000047C;
    EXPECT_EQ(core.serveSyscall(0x80012340), Outcome::Served);
    EXPECT_EQ(core.regs[kRegV0], 1u);
    EXPECT_FALSE(bios.enabled);
    EXPECT_EQ(core.cop0[kEpc], 0x80012340u);
    EXPECT_EQ(core.cop0[kCause], 0x00000420u) << "exception code 8, pending bits kept";
    // Entry pushed the mode stack (0x05 -> 0x14), the service cleared the pushed enable (bit 2)
    // and the return popped it: interrupts are off, the older enables stay.
    EXPECT_EQ(core.cop0[kSr], 0x40000414u);

    // The first call left the flag cleared, so entering again still succeeds but answers 0. The
    // caller can tell from this that it must not enable interrupts on its way out.
    EXPECT_EQ(core.serveSyscall(0x80012350), Outcome::Served);
    EXPECT_EQ(core.regs[kRegV0], 0u) << "already inside the critical section";
}

TEST_F(SyscallFixture, ExitCriticalSectionSetsTheFlagAndTheInterruptEnable) {
    core.regs[kRegA0] = 2;
    core.regs[kRegV0] = 0x55;
    core.cop0[kSr] = 0x40000400;
    EXPECT_EQ(core.serveSyscall(0x80012340), Outcome::Served);
    EXPECT_TRUE(bios.enabled);
    EXPECT_EQ(core.regs[kRegV0], 0u);
    // The same push and pop as on entering: mode bits 0x00 stay 0x00 when pushed, the service sets
    // the pushed enable (0x04), and the return pops it to 0x01.
    EXPECT_EQ(core.cop0[kSr], 0x40000401u);
}

TEST_F(SyscallFixture, SelectorZeroOnlyClearsV0) {
    core.regs[kRegA0] = 0;
    core.regs[kRegV0] = 0x55;
    // Set to true so that a service that wrongly entered the critical section would be noticed.
    bios.enabled = true;
    EXPECT_EQ(core.serveSyscall(0x80012340), Outcome::Served);
    EXPECT_EQ(core.regs[kRegV0], 0u);
    EXPECT_TRUE(bios.enabled);
}

TEST_F(SyscallFixture, SelectorsAboveTwoAreUnsupportedAndChangeNothing) {
    core.regs[kRegA0] = 3;
    core.cop0[kSr] = 0x5;
    EXPECT_EQ(core.serveSyscall(0x80012340), Outcome::UnsupportedSelector);
    EXPECT_EQ(core.cop0[kSr], 0x5u);
    // The selector is refused before the exception entry is carried out. Otherwise EPC would hold
    // the call's pc and the status would have been pushed to 0x14.
    EXPECT_EQ(core.cop0[kEpc], 0u);
}

TEST_F(SyscallFixture, AJournalThatDeclinesTheCallLeavesNoTrace) {
    struct Declining : psx::SideEffectJournal {
        Mode mode() const override { return Mode::Native; }
        bool answerRead(std::uint32_t, std::uint32_t, std::uint32_t&) override { return false; }
        void recordRead(std::uint32_t, std::uint32_t, std::uint32_t) override {}
        bool recordWrite(std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
        bool noteSyscall(std::uint32_t selector, std::uint32_t pc) override {
            noted = {selector, pc};
            // False declines the call. The core still reports it as served, but runs no service
            // and leaves the exception registers alone.
            return false;
        }
        std::pair<std::uint32_t, std::uint32_t> noted{};
    } journal;
    core.journal = &journal;
    core.regs[kRegA0] = 9;  // even an unsupported selector is the journal's to decline
    EXPECT_EQ(core.serveSyscall(0x80012340), Outcome::Served);
    core.journal = nullptr;
    EXPECT_EQ(journal.noted, std::make_pair(9u, 0x80012340u));
    EXPECT_EQ(core.cop0[kEpc], 0u);
}

TEST(SyscallWithoutMachine, ACoreWithoutAGameCannotServe) {
    psx::Core core;
    core.powerOn(nullptr);
    EXPECT_EQ(core.serveSyscall(0x80012340), Outcome::NoGame);
}

TEST(BreakLine, CarriesTheCodeInDecimal) {
    // 0x1C00 is 4096 + 12 * 256 = 7168.
    const std::string log = executor_test::captureLog("", [] { psx::Executor::logBreak(0x1C00); });
    EXPECT_NE(log.find("[break] code 7168"), std::string::npos) << log;
}

}  // namespace
