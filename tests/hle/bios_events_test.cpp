// Event slots: the handle calls, delivery with and without a guest handler, undelivery, nested
// delivery, and events of a DMA completion that wait until the guest's memory access returned.

#include <gtest/gtest.h>

#include "bios_machine.hpp"
#include "machine/run_stop.hpp"

namespace {

using bios_test::captureLog;
using bios_test::countOf;
using bios_test::kCode;

constexpr std::uint32_t kClass = 0xF0000009;
constexpr std::uint32_t kOtherClass = 0xF0000011;
constexpr std::uint32_t kFirstHandle = 0xF1000000;
constexpr std::uint32_t kRecord = 0x80030000;  // the handlers' trace: count, then entries

// Handler 1 (at kCode) appends 1 and the flag word to the trace, and records its sp and ra.
// Handler 2 (kCode + 0x100) appends 2. Handler 3 (kCode + 0x200) delivers kClass again through
// B0:0x07. The program at kCode + 0x300 starts an SPU DMA, sets the flag in the very next
// store and then delivers kOtherClass through B0:0x07. Handler 4 (kCode + 0x400) starts an SPU
// DMA and then tests the event whose handle is at kRecord + 0x300, keeping the answer at
// kRecord + 0x304.
constexpr const char* kHandlers = R"(
    .set noreorder
    .macro start_spu_dma
    lui   $t0, 0x1F80
    lui   $t1, 0x8004
    sw    $t1, 0x10C0($t0)
    li    $t1, 0x10001
    sw    $t1, 0x10C4($t0)
    lui   $t1, 0x0100
    ori   $t1, $t1, 0x201
    sw    $t1, 0x10C8($t0)
    .endm
handler1:
    next_trace_slot
    li    $t3, 1
    sw    $t3, 0($t2)
    lw    $t4, 0x100($t0)
    nop
    sw    $t4, 4($t2)
    sw    $sp, 0x200($t0)
    sw    $ra, 0x204($t0)
    li    $v0, 0x77
    jr    $ra
    nop
    .org 0x100
handler2:
    next_trace_slot
    li    $t3, 2
    sw    $t3, 0($t2)
    jr    $ra
    nop
    .org 0x200
handler3:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    lui   $a0, 0xF000
    ori   $a0, $a0, 9
    li    $a1, -1
    li    $t1, 7
    li    $t0, 0xB0
    jalr  $t0
    nop
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
    .org 0x300
program:
    move  $s0, $ra
    start_spu_dma
    lui   $t2, 0x8003
    li    $t3, 1
    sw    $t3, 0x100($t2)
    lui   $a0, 0xF000
    ori   $a0, $a0, 0x11
    li    $a1, -1
    li    $t1, 7
    li    $t0, 0xB0
    jalr  $t0
    nop
    jr    $s0
    nop
    .org 0x400
handler4:
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    start_spu_dma
    lui   $t2, 0x8003
    lw    $a0, 0x300($t2)
    li    $t1, 0x0B
    li    $t0, 0xB0
    jalr  $t0
    nop
    lui   $t2, 0x8003
    sw    $v0, 0x304($t2)
    lw    $ra, 0($sp)
    addiu $sp, $sp, 8
    jr    $ra
    nop
)";

struct EventFixture : testing::Test, bios_test::BiosMachine {
    void SetUp() override { load(kHandlers); }

    std::uint32_t open(std::uint32_t eventClass, std::uint32_t spec, std::uint32_t mode, std::uint32_t handler = 0) {
        return call('B', 0x08, eventClass, spec, mode, handler);
    }
    std::uint32_t enabledHandlerEvent(std::uint32_t eventClass, std::uint32_t handler) {
        const std::uint32_t handle = open(eventClass, 0xFFFFFFFF, psx::hle::kEventModeHandler, handler);
        call('B', 0x0C, handle);
        return handle;
    }
    std::uint32_t traceCount() { return core.read32(kRecord); }
    std::uint32_t traceEntry(std::uint32_t i, std::uint32_t word = 0) { return core.read32(kRecord + 8 * (i + 1) + 4 * word); }
};

TEST_F(EventFixture, SixteenSlotsThenRefusalAndHandlesAreReusedAfterClosing) {
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(open(kClass, 1, 0), kFirstHandle + i);
    EXPECT_EQ(open(kClass, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(call('B', 0x09, kFirstHandle + 3), 1u);
    EXPECT_EQ(call('B', 0x09, kFirstHandle + 3), 0u);
    EXPECT_EQ(open(kOtherClass, 2, 0), kFirstHandle + 3);
    EXPECT_EQ(bios.eventSlots[3].eventClass, kOtherClass);
    EXPECT_EQ(call('B', 0x09, kFirstHandle + 16), 0u);
    EXPECT_EQ(call('B', 0x09, 0), 0u);
}

TEST_F(EventFixture, ForeignHandlesTouchNoSlot) {
    const std::uint32_t handle = open(kClass, 1, 0);
    call('B', 0x0C, handle);
    call('B', 0x09, handle);
    for (const std::uint8_t number : {std::uint8_t{0x09}, std::uint8_t{0x0A}, std::uint8_t{0x0B}, std::uint8_t{0x0C}, std::uint8_t{0x0D}})
        EXPECT_EQ(call('B', number, handle), 0u) << int(number);
    EXPECT_EQ(bios.eventSlots[0].enabled, 1u);  // closing kept the other words
    EXPECT_EQ(bios.eventSlot(handle), -1);
}

TEST_F(EventFixture, DeliveryMarksOnlyEnabledMatchingSlotsAndTestConsumesIt) {
    const std::uint32_t disabled = open(kClass, 0xFF, 0);
    const std::uint32_t noSpec = open(kClass, 0, 0);
    const std::uint32_t other = open(kOtherClass, 0xFF, 0);
    const std::uint32_t marked = open(kClass, 0x10, 0);
    for (const std::uint32_t h : {noSpec, other, marked}) call('B', 0x0C, h);
    EXPECT_EQ(call('B', 0x07, kClass, 0xFFFFFFFF), 0u);
    EXPECT_EQ(call('B', 0x0B, disabled), 0u);
    EXPECT_EQ(call('B', 0x0B, noSpec), 0u);
    EXPECT_EQ(call('B', 0x0B, other), 0u);
    EXPECT_EQ(call('B', 0x0B, marked), 1u);
    EXPECT_EQ(call('B', 0x0B, marked), 0u);
    EXPECT_EQ(call('B', 0x0A, marked), 1u);  // wait never waits
    call('B', 0x0D, marked);
    call('B', 0x07, kClass, 0x10);
    EXPECT_EQ(call('B', 0x0B, marked), 0u);
}

TEST_F(EventFixture, UndeliveryClearsOnlyMarkModeSlots) {
    const std::uint32_t mark = open(kClass, 1, psx::hle::kEventModeMark);
    const std::uint32_t handled = open(kClass, 1, psx::hle::kEventModeHandler);
    call('B', 0x0C, mark);
    call('B', 0x0C, handled);
    call('B', 0x07, kClass, 1);
    call('B', 0x0D, mark);  // undelivery does not look at the enabled flag
    EXPECT_EQ(call('B', 0x20, kClass, 1), 0u);
    EXPECT_EQ(bios.eventSlots[0].ready, 0u);
    EXPECT_EQ(bios.eventSlots[1].ready, 1u);
}

TEST_F(EventFixture, AHandlerRunsOnTheKernelStackAndTheCallerKeepsItsRegisters) {
    enabledHandlerEvent(kClass, kCode);
    core.regs[psx::kRegSp] = 0x801FFF00;
    core.regs[psx::kRegRa] = 0x80012340;
    core.regs[8] = 0x1234;
    const auto before = core.regs;
    bios.deliverEvent(kClass, 0xFFFFFFFF);
    EXPECT_EQ(traceCount(), 1u);
    EXPECT_EQ(core.read32(kRecord + 0x200), psx::hle::kKernelStackTop);
    EXPECT_EQ(core.read32(kRecord + 0x204), psx::hle::kReturnSentinel);
    EXPECT_EQ(core.regs, before);  // the handler's v0 is lost with the restored registers
    EXPECT_EQ(bios.inHandler, 0u);
    EXPECT_FALSE(core.runStop().posted());
}

TEST_F(EventFixture, NestedDeliveryIsDroppedWithAWarningPerMatchingSlot) {
    enabledHandlerEvent(kClass, kCode + 0x200);
    enabledHandlerEvent(kClass, kCode);
    const std::string log = captureLog("", [&] { call('B', 0x07, kClass, 0xFFFFFFFF); });
    EXPECT_EQ(countOf(log, "nested delivery of class=0xF0000009 spec=0xFFFFFFFF dropped"), 2u) << log;
    EXPECT_NE(log.find("dropped (handler 0x80010200): the BIOS runs these with interrupts masked, so re-entry is not faithful"),
              std::string::npos)
        << log;
    EXPECT_EQ(traceCount(), 1u);  // handler 1 ran once, from the outer delivery only
    EXPECT_EQ(bios.deliveringEvent, 0u);
}

TEST_F(EventFixture, AHandlerThatDoesNotReturnStopsTheScanAndPostsItsStop) {
    enabledHandlerEvent(kClass, 0x80030800);  // zeroed memory: runs nops to the end of its budget
    enabledHandlerEvent(kClass, kCode);
    psx::ScopedGuestBudget budget(core.runStop(), {100, 10});
    bios.deliverEvent(kClass, 1);
    EXPECT_TRUE(core.runStop().posted());
    EXPECT_EQ(core.runStop().result().kind, psx::ExitKind::BudgetExhausted);
    EXPECT_EQ(traceCount(), 0u);
    EXPECT_EQ(bios.eventSlots[1].ready, 0u);
}

// The stop of a queued event's handler ends the delivery the guest asked for after it: no slot
// of that event is examined, and no handler runs into the posted stop.
TEST_F(EventFixture, AQueuedHandlerThatDoesNotReturnEndsTheDeliveryAfterIt) {
    enabledHandlerEvent(kClass, 0x80030800);  // zeroed memory: runs nops to the end of its budget
    enabledHandlerEvent(kOtherClass, kCode);
    bios.queueEvent(core, kClass, 1);
    psx::ScopedGuestBudget budget(core.runStop(), {100, 10});
    bios.deliverEvent(kOtherClass, 1);
    ASSERT_TRUE(core.runStop().posted());
    EXPECT_EQ(core.runStop().result().kind, psx::ExitKind::BudgetExhausted);
    EXPECT_EQ(traceCount(), 0u);
    EXPECT_EQ(bios.eventSlots[1].ready, 0u);
    EXPECT_EQ(bios.deliveringEvent, 0u);
}

// The DMA completes inside the guest's store to CHCR; its handler must not run there, but once
// that access has returned, and before the event the guest delivers itself afterwards.
TEST_F(EventFixture, DmaCompletionEventsRunAfterTheAccessInTheOrderTheyHappened) {
    enabledHandlerEvent(kClass, kCode);
    enabledHandlerEvent(kOtherClass, kCode + 0x100);
    core.regs[psx::kRegRa] = 0x80012000;
    core.regs[psx::kRegSp] = 0x801FFF00;
    const psx::ExecutionResult result = core.executor().runUntil(kCode + 0x300, 0x80012000, {1'000'000, 100});
    ASSERT_EQ(result.kind, psx::ExitKind::GuestReturn) << result.text;
    ASSERT_EQ(traceCount(), 2u);
    EXPECT_EQ(traceEntry(0), 1u);
    EXPECT_EQ(traceEntry(0, 1), 1u) << "the DMA event's handler ran inside the guest's memory access";
    EXPECT_EQ(traceEntry(1), 2u);
    EXPECT_EQ(core.pendingWork & psx::kPendingEvents, 0u);
}

// Inside an event handler the DMA's event is a nested delivery: a mark-mode slot is ready for
// the handler's own test, a handler-mode slot is marked but its handler does not run.
TEST_F(EventFixture, ADmaEventInsideAnEventHandlerMarksItsSlotsAndDropsTheirHandlers) {
    enabledHandlerEvent(kOtherClass, kCode + 0x400);
    const std::uint32_t mark = open(kClass, 0xFFFFFFFF, psx::hle::kEventModeMark);
    call('B', 0x0C, mark);
    enabledHandlerEvent(kClass, kCode);
    core.write32(kRecord + 0x300, mark, psx::InvalidationSource::Debugger);
    core.write32(kRecord + 0x304, 0xFFFF, psx::InvalidationSource::Debugger);
    const std::string log = captureLog("", [&] { bios.deliverEvent(kOtherClass, 1); });
    EXPECT_FALSE(core.runStop().posted());
    EXPECT_EQ(core.read32(kRecord + 0x304), 1u) << "the handler's test did not see the DMA's event";
    EXPECT_EQ(bios.eventSlots[2].ready, 1u);
    EXPECT_EQ(traceCount(), 0u);
    EXPECT_EQ(countOf(log, "nested delivery of class=0xF0000009 spec=0xFFFFFFFF dropped (handler 0x80010000)"), 1u)
        << log;
    EXPECT_EQ(core.pendingWork & psx::kPendingEvents, 0u);
    core.servicePendingWork();
    EXPECT_EQ(traceCount(), 0u);  // nothing was kept back for later
}

}  // namespace
