// Jump buffers and the custom exception exit: the saved context, the exit taken by interrupt
// delivery, its B0:0x17 unwinding the native frames of the nested run, and the refusals that
// end the process.

#include <gtest/gtest.h>

#include <array>

#include "bios_guest_routines.hpp"
#include "bios_machine.hpp"

namespace {

using bios_test::captureLog;
using bios_test::countOf;
using namespace bios_test::routines;

constexpr std::uint32_t kBuffer = 0x80034000;
constexpr std::array<std::uint32_t, 12> kSavedOrder = {31, 29, 30, 16, 17, 18, 19, 20, 21, 22, 23, 28};

struct JumpBufferFixture : RoutinesFixture {
    // A buffer whose saved context starts the exit routine with its own stack and s registers.
    void installExit(std::uint32_t entry) {
        const std::array<std::uint32_t, 12> words = {entry, 0x801F0000, 0x801F0010, 0x50, 0x51, 0x52, 0x53,
                                                     0x54, 0x55, 0x56, 0x57, 0x80090000};
        for (std::uint32_t i = 0; i < words.size(); ++i) core.write32(kBuffer + 4 * i, words[i], psx::InvalidationSource::Debugger);
        call('B', 0x19, kBuffer);
    }
};

TEST_F(JumpBufferFixture, SavingWritesTwelveRegistersInBufferOrderAndNothingBeyond) {
    for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x1000 + r;
    core.write32(kBuffer + 48, 0xCAFE, psx::InvalidationSource::Debugger);
    EXPECT_EQ(call('A', 0x13, kBuffer), 0u);
    for (std::uint32_t i = 0; i < kSavedOrder.size(); ++i) EXPECT_EQ(core.read32(kBuffer + 4 * i), 0x1000 + kSavedOrder[i]) << i;
    EXPECT_EQ(core.read32(kBuffer + 48), 0xCAFEu);
}

TEST_F(JumpBufferFixture, RestoringLoadsTheContextButNotRaOrTheArgumentAndResultRegisters) {
    for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x1000 + r;
    call('A', 0x13, kBuffer);
    const auto saved = core.regs;
    for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x2000 + r;
    const auto changed = core.regs;
    EXPECT_FALSE(bios.restoreJmpBuf(0));
    EXPECT_EQ(core.regs, changed);
    EXPECT_TRUE(bios.restoreJmpBuf(kBuffer));
    for (std::uint32_t r = 1; r < 32; ++r) {
        const bool restored = r == 28 || r == 29 || r == 30 || (r >= 16 && r <= 23);
        EXPECT_EQ(core.regs[r], restored ? saved[r] : changed[r]) << r;
    }
}

TEST_F(JumpBufferFixture, InstallingLogsTheBufferOnlyWhenThereIsOne) {
    EXPECT_TRUE(captureLog("bios", [&] { call('B', 0x19, 0); }).find("custom-exit") == std::string::npos);
    EXPECT_EQ(bios.customExit, 0u);
    const std::string log = captureLog("bios", [&] { installExit(kExitToKernel); });
    EXPECT_NE(log.find("B0:0x19 custom-exit buf=0x80034000: ra=0x80010100 sp=0x801F0000 fp=0x801F0010 gp=0x80090000"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  s7 = 0x00000057"), std::string::npos) << log;
    EXPECT_EQ(countOf(log, "  s"), 8u);
}

// B0:0x17 in the exit's callee throws through the dispatcher, the executor's run, the guest
// call and the continuation back to delivery, which gives the interrupted code its registers.
TEST_F(JumpBufferFixture, TheCustomExitReturnsFromTheExceptionToTheInterruptedCode) {
    installExit(kExitToKernel);
    core.raiseInterrupt(0);
    for (std::uint32_t r = 1; r < 32; ++r) core.regs[r] = 0x3000 + r;
    core.regs[psx::kRegPc] = 0x80012345;
    const auto before = core.regs;
    bios.deliverInterrupts(core);
    bios.deliverInterrupts(core);
    EXPECT_EQ(core.regs, before);
    ASSERT_EQ(traceCount(core), 2u);
    EXPECT_EQ(traceWord(core, 0), 1u);  // v0 as A0:0x13's second return
    EXPECT_EQ(traceWord(core, 0, 1), 0x801F0000u);
    EXPECT_EQ(traceWord(core, 1, 1), 0x801F0000u);
    EXPECT_EQ(core.read32(kTrace + 0x300), 0x50u);
    EXPECT_EQ(core.read32(kTrace + 0x304), psx::hle::kReturnSentinel);
    EXPECT_EQ(bios.customExitActive, 0u);
    EXPECT_EQ(bios.inHandler, 0u);
    EXPECT_EQ(bios.customExit, kBuffer);
    EXPECT_EQ(core.dispatchPc, 0u);
    EXPECT_FALSE(core.runStop().posted());
}

// The same from running guest code: the outer run is suspended in its pending-work service
// while the exit's nested run unwinds, and resumes from the registers delivery gave back.
TEST_F(JumpBufferFixture, RunningCodeResumesAfterTheCustomExitUnwound) {
    installExit(kExitToKernel);
    core.raiseInterrupt(0);
    ASSERT_NO_FATAL_FAILURE(runWaitingCode());
    EXPECT_EQ(traceCount(core), 1u);
    EXPECT_EQ(bios.inHandler, 0u);
}

TEST_F(JumpBufferFixture, AClaimedInterruptStillTakesTheCustomExit) {
    const std::uint32_t element = 0x80038000;
    core.write32(element + 4, kRecordA0, psx::InvalidationSource::Debugger);
    core.write32(element + 8, kAnswerFive, psx::InvalidationSource::Debugger);
    bios.enqueueInterrupt(0, element);
    installExit(kExitToKernel);
    core.raiseInterrupt(0);
    bios.deliverInterrupts(core);
    ASSERT_EQ(traceCount(core), 2u);
    EXPECT_EQ(traceWord(core, 0), 5u);  // the handler's a0
    EXPECT_EQ(traceWord(core, 1), 1u);  // the exit's v0
    EXPECT_EQ(traceWord(core, 1, 1), 0x801F0000u);
}

TEST_F(JumpBufferFixture, TakingTheExitAnswersHowItEnded) {
    EXPECT_EQ(bios.takeCustomExit(0, psx::hle::BiosHle::customExceptionExit), 0);
    core.write32(kBuffer, 0, psx::InvalidationSource::Debugger);
    EXPECT_EQ(bios.takeCustomExit(kBuffer, psx::hle::BiosHle::customExceptionExit), 0);
    installExit(kExitReturns);
    EXPECT_EQ(bios.takeCustomExit(kBuffer, nullptr), 0);
    EXPECT_EQ(core.regs[psx::kRegV0], 1u);
    EXPECT_EQ(bios.takeCustomExit(kBuffer, [](psx::Core&, std::uint32_t) {}), 2);
    EXPECT_EQ(bios.takeCustomExit(kBuffer, [](psx::Core&, std::uint32_t) { throw psx::hle::ReturnFromException{}; }), 1);
}

using JumpBufferDeathTest = JumpBufferFixture;

TEST_F(JumpBufferDeathTest, ALongjmpIsRefusedAndEndsTheProcess) {
    EXPECT_DEATH(call('A', 0x14, kBuffer, 3),
                 "A0:0x14 longjmp\\(buf=0x80034000, val=3\\) — tandrel has no guest unwind mechanism");
}

TEST_F(JumpBufferDeathTest, ReturnFromExceptionOutsideTheCustomExitEndsTheProcess) {
    EXPECT_DEATH(call('B', 0x17), "B0:0x17 ReturnFromException called without an active custom exit");
    bios.enqueueInterrupt(0, kBuffer + 0x100);
    core.write32(kBuffer + 0x104, kReturnFromChain, psx::InvalidationSource::Debugger);
    core.raiseInterrupt(0);
    EXPECT_DEATH(bios.deliverInterrupts(core), "B0:0x17 ReturnFromException called without an active custom exit");
}

TEST_F(JumpBufferDeathTest, ACustomExitThatReturnsNormallyBreaksTheContract) {
    installExit(kExitReturns);
    core.raiseInterrupt(0);
    EXPECT_DEATH(bios.deliverInterrupts(core), "custom exception exit violated B0:0x17 contract \\(result=2\\)");
}

}  // namespace
