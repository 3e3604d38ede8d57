// The interrupt chain and interrupt delivery: element order, verifiers and handlers run as
// guest code, declined and idle deliveries, owed DMA interrupts and the unclaimed report.

#include <gtest/gtest.h>

#include <vector>

#include "bios_machine.hpp"
#include "bios_guest_routines.hpp"
#include "machine/run_stop.hpp"

namespace {

using bios_test::captureLog;
using bios_test::countOf;
using namespace bios_test::routines;

// Address of the first hand-built element. The others follow at 16-byte steps, so index 1 lies at
// 0x80038010, the address the delivery log names when the second element claims the interrupt.
constexpr std::uint32_t kElements = 0x80038000;

struct InterruptFixture : RoutinesFixture {
    // Writes an element into guest memory and returns its address without registering it; the test
    // still has to pass the address to enqueueInterrupt. The handler goes at +4 and the verifier
    // at +8, where 0 means there is none. The first word is 0x100 plus the index, a value that can
    // be recognised when a report prints it as the mask. The word at +12 is not written.
    std::uint32_t element(std::uint32_t index, std::uint32_t handler, std::uint32_t verifier) {
        const std::uint32_t at = kElements + 16 * index;
        core.write32(at, 0x100 + index, psx::InvalidationSource::Debugger);
        core.write32(at + 4, handler, psx::InvalidationSource::Debugger);
        core.write32(at + 8, verifier, psx::InvalidationSource::Debugger);
        return at;
    }
    // Copies only the first chainCount entries, so whatever the slots behind them hold does not
    // affect a comparison.
    std::vector<std::uint32_t> chain() const {
        return {bios.chainElements.begin(), bios.chainElements.begin() + bios.chainCount};
    }
};

TEST_F(InterruptFixture, ElementsAreKeptInPriorityOrderLaterRegistrationsLast) {
    // Plain numbers are enough here because nothing is delivered, so no element is read as a
    // structure.
    const std::uint32_t a = 0x100, b = 0x200, c = 0x300, d = 0x400;
    bios.enqueueInterrupt(2, a);
    bios.enqueueInterrupt(1, b);
    bios.enqueueInterrupt(2, c);
    const std::string log = captureLog("", [&] { bios.enqueueInterrupt(0, d); });
    EXPECT_NE(log.find("registered interrupt element 0x00000400 prio=0 (chain now 4)"), std::string::npos) << log;
    EXPECT_EQ(chain(), (std::vector<std::uint32_t>{d, b, a, c}));
    // Registering a known element again moves it instead of adding it twice. Element a leaves its
    // place at priority 2 and goes behind d, which was at priority 0 first, giving d, a, b, c.
    bios.enqueueInterrupt(0, a);
    EXPECT_EQ(chain(), (std::vector<std::uint32_t>{d, a, b, c}));
    // A zero element is not added, and removing 0x999, which was never registered, changes
    // nothing. Of these three calls only the removal of b shows in the chain.
    bios.enqueueInterrupt(0, 0);
    bios.dequeueInterrupt(b);
    bios.dequeueInterrupt(0x999);
    EXPECT_EQ(chain(), (std::vector<std::uint32_t>{d, a, c}));
}

TEST_F(InterruptFixture, AFullChainDropsNewElementsButMovesKnownOnes) {
    // Takes all eight places with elements 0x10 to 0x80 at priorities 1 to 8, so the next unknown
    // element finds no room even at priority 0.
    for (std::uint32_t i = 1; i <= 8; ++i) bios.enqueueInterrupt(i, i * 0x10);
    const std::string log = captureLog("", [&] { bios.enqueueInterrupt(0, 0x900); });
    EXPECT_NE(log.find("interrupt chain full (8) — dropping elem 0x00000900. Raise IRQ_CHAIN_MAX; a silently dropped "
                       "handler is an interrupt that never gets serviced."),
              std::string::npos)
        << log;
    EXPECT_EQ(bios.chainCount, 8u);
    // 0x80 is the last element of the full chain, registered at priority 8. Moving it to priority
    // 0 needs no free place, so it comes to the front and the count stays at 8.
    bios.enqueueInterrupt(0, 0x80);
    EXPECT_EQ(chain().front(), 0x80u);
    EXPECT_EQ(bios.chainCount, 8u);
}

TEST_F(InterruptFixture, VerifiersPassOverElementsAndTheFirstHandlerClaimsTheInterrupt) {
    core.write32(kTrace + 0x400, 0x5A, psx::InvalidationSource::Debugger);
    // The first verifier answers 0 and its element is passed over; the second answers 5 and its
    // handler runs. The third has no verifier and would run its handler too, so a single trace
    // entry proves that delivery stops at the first claim.
    bios.enqueueInterrupt(0, element(0, kRecordA0, kAnswerZero));
    bios.enqueueInterrupt(1, element(1, kRecordA0, kAnswerFive));
    bios.enqueueInterrupt(2, element(2, kRecordA0, 0));
    core.raiseInterrupt(3);
    // Distinct values in sp and v0 make a missed restore visible. The handler runs on the kernel
    // stack and gets the verifier's answer in a0, yet the interrupted code must find its whole
    // register set unchanged.
    core.regs[psx::kRegSp] = 0x801FFF00;
    core.regs[psx::kRegV0] = 0x1234;
    const auto before = core.regs;
    const std::string log = captureLog("irq", [&] { bios.deliverInterrupts(core); });
    ASSERT_EQ(traceCount(core), 1u);
    EXPECT_EQ(traceWord(core, 0), 5u);  // a0 = the verifier's answer
    EXPECT_EQ(traceWord(core, 0, 1), psx::hle::kKernelStackTop);
    EXPECT_EQ(core.regs, before);
    EXPECT_NE(log.find("delivering: elem 0x80038010 handler 0x80010080 (I_STAT&I_MASK=0x008)"), std::string::npos) << log;
    EXPECT_EQ(log.find("no SysEnq element claimed"), std::string::npos) << log;
    EXPECT_EQ(bios.inHandler, 0u);
    EXPECT_NE(core.pendingWork & psx::kPendingInterrupt, 0u);  // still pending: the guest did not acknowledge
}

TEST_F(InterruptFixture, RunningCodeTakesTheInterruptAtABlockEntryAndKeepsItsRegisters) {
    bios.enqueueInterrupt(0, element(0, kRecordA0, kAnswerFive));
    core.raiseInterrupt(0);
    // Leaves the test if the helper's own assertions fail, since the trace checks below would then
    // say nothing about the handler.
    ASSERT_NO_FATAL_FAILURE(runWaitingCode());
    ASSERT_EQ(traceCount(core), 1u);
    EXPECT_EQ(traceWord(core, 0), 5u);
    EXPECT_EQ(traceWord(core, 0, 1), psx::hle::kKernelStackTop);
}

TEST_F(InterruptFixture, AnElementWithoutVerifierGetsTheInterruptedV0) {
    // With no verifier there is no answer to pass on, so the handler's a0 is the v0 of the
    // interrupted code, here 0x4321 instead of a verifier's 5.
    bios.enqueueInterrupt(0, element(0, kRecordA0, 0));
    core.raiseInterrupt(0);
    core.regs[psx::kRegV0] = 0x4321;
    bios.deliverInterrupts(core);
    EXPECT_EQ(traceWord(core, 0), 0x4321u);
}

TEST_F(InterruptFixture, TheUnclaimedLineIsWrittenOncePerDistinctMask) {
    bios.enqueueInterrupt(0, element(0, kRecordA0, kAnswerZero));
    core.raiseInterrupt(0);
    const std::string log = captureLog("", [&] {
        bios.deliverInterrupts(core);
        bios.deliverInterrupts(core);
        core.raiseInterrupt(2);
        bios.deliverInterrupts(core);
    });
    EXPECT_EQ(countOf(log, "no SysEnq element claimed it"), 2u) << log;
    EXPECT_NE(log.find("pending I_STAT&I_MASK=0x001; no SysEnq element claimed it (1 in chain), custom exception exit "
                       "not installed"),
              std::string::npos)
        << log;
    EXPECT_EQ(traceCount(core), 0u);
}

TEST_F(InterruptFixture, RoutinesOutsideEveryCodeImageAreReportedAndStillRun) {
    const std::uint32_t outside = 0x80050000;
    load(R"(
    .set noreorder
    jr $ra
    li $v0, 0
)", outside);
    // The handler may be 0 because the verifier answers 0 and the element is passed over. The
    // report names the word the verifier was read from, 0x80038000 + 8, and prints the element's
    // first word, 0x100, as the mask.
    const std::uint32_t e = element(0, 0, outside);
    bios.enqueueInterrupt(0, e);
    core.raiseInterrupt(0);
    const std::string log = captureLog("", [&] { bios.deliverInterrupts(core); });
    EXPECT_NE(log.find("interrupt element 0x80038000 has verifier 0x80050000 at [0x80038008] in no loaded code image; "
                       "mask=0x00000100"),
              std::string::npos)
        << log;
}

TEST_F(InterruptFixture, ARoutineThatDoesNotReturnEndsDeliveryWithItsStopPosted) {
    bios.enqueueInterrupt(0, element(0, 0x80030800, 0));  // zeroed memory: nops until the budget ends
    // This element has no verifier and would run its handler if delivery went on to it. The empty
    // trace shows that the stop ends the walk through the chain.
    bios.enqueueInterrupt(1, element(1, kRecordA0, 0));
    core.raiseInterrupt(0);
    const auto before = core.regs;
    // Bounds the run through the nops, which contains no return that could end it. The budget
    // running out posts the stop that delivery has to notice.
    psx::ScopedGuestBudget budget(core.runStop(), {100, 10});
    bios.deliverInterrupts(core);
    EXPECT_TRUE(core.runStop().posted());
    EXPECT_EQ(traceCount(core), 0u);
    // The interrupted code gets its registers back even when delivery is cut short, and the
    // interrupt stays pending because nobody served it.
    EXPECT_EQ(core.regs, before);
    EXPECT_NE(core.pendingWork & psx::kPendingInterrupt, 0u);
}

TEST_F(InterruptFixture, IdleDeliveryClearsThePendingBitOnlyWithoutOwedDma) {
    core.raiseInterrupt(0);
    // Bit 2 stands for channel 2, the ch2 of the log line. Bit 26 of DICR is that channel's
    // interrupt flag, 24 + 2, which must be cleared together with the owed bit.
    core.dma.owed = 1u << 2;
    core.dma.dicr = 1u << 26;
    // A nonzero inHandler makes the delivery nested. The owed interrupt is then put off, not
    // dropped, so both the owed bit and the pending bit have to survive.
    bios.inHandler = 1;
    const std::string log = captureLog("dmairq", [&] { bios.deliverInterrupts(core); });
    EXPECT_NE(log.find("owed ch2 -> callback 00000000 (direct registry)  DEFERRED: a guest callback is running"),
              std::string::npos)
        << log;
    EXPECT_EQ(core.dma.owed, 1u << 2);
    EXPECT_NE(core.pendingWork & psx::kPendingInterrupt, 0u);
    bios.inHandler = 0;
    bios.irqEnabled = 0;  // owed DMA interrupts are acknowledged all the same
    bios.deliverInterrupts(core);
    EXPECT_EQ(core.dma.owed, 0u);
    EXPECT_EQ(core.dma.dicr, 0u);
    EXPECT_NE(core.pendingWork & psx::kPendingInterrupt, 0u);  // declined
    bios.irqEnabled = 1;
    // Nothing is owed any more, and neither an element nor a custom exit is registered. Delivery
    // is allowed but has nobody to go to, so it clears the pending bit.
    bios.deliverInterrupts(core);
    EXPECT_EQ(core.pendingWork & psx::kPendingInterrupt, 0u);
}

TEST_F(InterruptFixture, DeclinedDeliveriesAreCountedByReasonWhileTheIrqChannelIsOn) {
    bios.enqueueInterrupt(0, element(0, kRecordA0, 0));
    core.raiseInterrupt(0);
    // Declines are counted only while the irq channel is on, and it is on just for the calls
    // inside this capture.
    captureLog("irq", [&] {
        // Each condition is undone before the next is set, so every delivery meets exactly one
        // reason and raises exactly one counter.
        core.dispatchPc = 0x80012000;  // native code being served
        bios.deliverInterrupts(core);
        core.dispatchPc = 0;
        bios.inHandler = 1;
        bios.deliverInterrupts(core);
        bios.inHandler = 0;
        bios.irqEnabled = 0;
        bios.deliverInterrupts(core);
        bios.irqEnabled = 1;
    });
    bios.deliverInterrupts(core);  // channel off: neither counted nor declined
    EXPECT_EQ(bios.declinedTransient, 1u);
    EXPECT_EQ(bios.declinedNested, 1u);
    EXPECT_EQ(bios.declinedCriticalSection, 1u);
    EXPECT_EQ(traceCount(core), 1u);
    EXPECT_FALSE(bios.canDeliverInterrupts() && bios.inHandler != 0);
}

TEST_F(InterruptFixture, TheDeclinedReportIsWrittenEvery200000Declines) {
    // One short of the reporting step. The call below finds irqEnabled at 0 and counts one
    // critical-section decline, so the sum of the reasons reaches 199,999 + 1 = 200,000.
    bios.declinedTransient = 199'999;
    bios.irqEnabled = 0;
    const std::string log = captureLog("irq", [&] { bios.countDeclinedDelivery(); });
    EXPECT_NE(log.find("delivery declined 200000 times: critical-section=1 nested=0 transient=199999 (irq_enabled=0 now)"),
              std::string::npos)
        << log;
    EXPECT_EQ(bios.declinedReports, 1u);
    // The sum comes to a multiple of 200,000 again, 399,998 + 2 critical-section declines =
    // 400,000, but after six reports no further one is written.
    bios.declinedReports = 6;
    bios.declinedTransient = 399'998;
    EXPECT_EQ(captureLog("irq", [&] { bios.countDeclinedDelivery(); }).find("delivery declined"), std::string::npos);
}

TEST_F(InterruptFixture, TheCdLibraryGetsUnclaimedInterruptsWhileTheControllerIsHeld) {
    bios_test::FakeServices services;
    services.cdGuest = true;
    // A second BIOS object on the same core, this one with services. Its own chain is empty, so
    // the raised interrupt stays unclaimed and goes to the CD library.
    psx::hle::BiosHle withCd{core, &services};
    core.raiseInterrupt(0);
    withCd.deliverInterrupts(core);
    EXPECT_EQ(services.cdCompletions, 1);
    // Delivery took the controller itself and therefore has to give it back, exactly once.
    EXPECT_EQ(services.releases, 1);
    EXPECT_FALSE(services.held);
    EXPECT_NE(core.pendingWork & psx::kPendingInterrupt, 0u);  // the CD library still wants the pending line

    services.cdCompletionAnswer = 3;  // it posted a stop: delivery ends there, the exit is not taken
    withCd.customExit = 0x80034000;
    services.held = true;  // an outer delivery holds the controller: this one leaves the hold alone
    withCd.deliverInterrupts(core);
    EXPECT_EQ(services.cdCompletions, 2);
    EXPECT_EQ(services.releases, 1);
    EXPECT_TRUE(services.held);
    EXPECT_EQ(withCd.customExitActive, 0u);
}

TEST_F(InterruptFixture, InterruptsAreDueOnlyWithSomethingToDeliverTo) {
    core.raiseInterrupt(0);
    // A pending interrupt alone is not enough: with no element registered and no custom exit there
    // is no receiver.
    EXPECT_FALSE(bios.interruptsDue());
    bios.customExit = 0x80030200;
    EXPECT_TRUE(bios.interruptsDue());
    // A masked line is not due, even with a custom exit installed and the line still raised.
    hw->interrupts.mask = 0;
    EXPECT_FALSE(bios.interruptsDue());
}

}  // namespace
