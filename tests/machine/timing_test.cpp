/*
 * Checks guest time from the bare arithmetic up to the whole machine: cycle conversions, the field
 * schedule, VBLANK and CD interrupts, root counters and the saved record. Machine wires fake BIOS,
 * host clock and CD ports into real game hardware. Advancing the time polls the CD at its event
 * times, raises bits in I_STAT and hands pending, unmasked ones to the BIOS, while the fakes
 * record what they were asked and when. Cycle values rest on 33,868,800 cycles per second.
 */
#include "machine/timing.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "machine/game_hardware.hpp"
#include "pal_gpu.hpp"

namespace {

using psx::u128;
using psx::clock::kPeriodNumerator;

// Field rates are in thousandths of a hertz, so 59'817 is 59.817 Hz. One NTSC field lasts
// 33,868,800,000 / 59,817 = 566,206.93 cycles, and many expected values below depend on that
// fraction.
constexpr std::uint32_t kNtsc = 59'817;
constexpr std::uint32_t kPal = 49'746;

// ---- fakes ----

class FakeBios : public psx::BiosPort {
public:
    explicit FakeBios(psx::GameHardware& hw) : hw(hw) {}
    void deliverInterrupts(psx::Core&) override {
        // The status is stored before the acknowledgement clears it, so the list shows the bits as
        // they were pending at the call.
        deliveredStat.push_back(hw.interrupts.stat);
        deliveredAt.push_back(hw.timing.now());
        // Only unmasked bits are cleared. With acknowledge off they stay pending and are delivered
        // again.
        if (acknowledge) hw.interrupts.stat &= ~hw.interrupts.mask;  // the guest's handler acknowledges
    }
    void deliverEvent(std::uint32_t, std::uint32_t) override {}

    psx::GameHardware& hw;
    bool acknowledge = true;
    std::vector<std::uint32_t> deliveredStat;
    std::vector<std::uint64_t> deliveredAt;
};

class FakeHostClock : public psx::HostClockPort {
public:
    void rearm() override { ++rearms; }
    int rearms = 0;
};

// A CD controller with a queue of event times; poll() consumes the due ones at the time its
// clock reports and latches an interrupt for each.
class FakeCd : public psx::CdPort {
public:
    void setTimeSource(const psx::TimeSource* source) override { clock = source; }
    std::uint8_t readRegister(std::uint32_t) override { return 0; }
    void writeRegister(std::uint32_t, std::uint8_t) override {}
    std::uint32_t dmaRead(std::uint32_t*, std::uint32_t) override { return 0; }
    // Reports the front of the queue as an absolute cycle time, so tests must list events in
    // ascending order.
    bool nextEventTime(std::uint64_t& time) override {
        if (events.empty()) return false;
        time = events.front();
        return true;
    }
    bool poll() override {
        ++polls;
        std::uint64_t now = clock != nullptr ? clock->now() : 0;
        pollTimes.push_back(now);
        bool raised = false;
        // An event exactly at the current time is due. With consumes off, due events stay in the
        // queue, which lets tests see how the machine copes with a controller that makes no
        // progress. Several due events in one poll share the single latch.
        while (consumes && !events.empty() && events.front() <= now) {
            events.pop_front();
            latch = true;
            raised = true;
        }
        return raised;
    }
    // Reading clears the latch, so one poll that raised it leads to one interrupt and not to a new
    // one at each check.
    bool takeInterruptLatch() override {
        bool was = latch;
        latch = false;
        return was;
    }
    std::uint8_t indexRegister() const override { return 0; }
    std::uint32_t headLba() const override { return 0; }

    const psx::TimeSource* clock = nullptr;
    std::deque<std::uint64_t> events;
    bool consumes = true;
    bool latch = false;
    int polls = 0;
    std::vector<std::uint64_t> pollTimes;
};

// hw comes first because bios and timing are initialized from it. The CD is left out until
// attachCd(), so tests can also cover a machine without a controller.
struct Machine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    FakeBios bios{*hw};
    FakeHostClock host;
    FakeCd cd;
    psx::MachineTiming& timing = hw->timing;

    Machine() {
        hw->bios = &bios;
        hw->hostClock = &host;
    }
    // Both steps are needed: the first lets the machine find the controller, the second gives the
    // fake its clock. Without a clock poll() takes the time as 0 and an event at a later time
    // would never come due.
    void attachCd() {
        hw->cd = &cd;
        timing.attachTimeSource(&cd);
    }
    std::uint32_t& stat() { return hw->interrupts.stat; }
    std::uint32_t& mask() { return hw->interrupts.mask; }
};

// ---- conversions ----

TEST(ClockConversions, PeriodNumeratorIsTheDocumentedConstant) {
    EXPECT_EQ(kPeriodNumerator, (u128{0x7E2BCE0} << 40));
    // Cycles in 1,000 seconds, with 32 fraction bits. Dividing by a rate in thousandths of a hertz
    // gives the length of a field in units of 2^-32 cycle.
    EXPECT_EQ(kPeriodNumerator, u128{33'868'800'000ull} * (u128{1} << 32));
    EXPECT_EQ(psx::video::fieldRate(psx::video::kNtscTiming), kNtsc);
    EXPECT_EQ(psx::video::fieldRate(psx::video::kPalTiming), kPal);
}

TEST(ClockConversions, CyclesForFieldsWorkedValues) {
    // Results are cut to whole cycles: 566,206.93 for NTSC, 680,834.64 for PAL and 283,103.47 for
    // half an NTSC field all lose their fraction.
    EXPECT_EQ(psx::cyclesForFields(1, 1, kNtsc), 566'206u);
    EXPECT_EQ(psx::cyclesForFields(1, 1, kPal), 680'834u);
    EXPECT_EQ(psx::cyclesForFields(1, 2, kNtsc), 283'103u);
    EXPECT_EQ(psx::cyclesForFields(60, 1, 60'000), 33'868'800u);  // one second
}

TEST(ClockConversions, CyclesForFieldsIsZeroForAnyZeroArgument) {
    EXPECT_EQ(psx::cyclesForFields(0, 1, kNtsc), 0u);
    EXPECT_EQ(psx::cyclesForFields(1, 0, kNtsc), 0u);
    EXPECT_EQ(psx::cyclesForFields(1, 1, 0), 0u);
}

TEST(ClockConversions, ExtremeArgumentsDoNotOverflow) {
    // 2^32 − 1 fields in one part at 1 mHz: about 1.4e20 cycles, saturated at the u64 maximum.
    EXPECT_EQ(psx::cyclesForFields(0xFFFFFFFF, 1, 1), UINT64_MAX);
    // The divisor is near 2^64 and the dividend about 3.4e10, so the quotient is far below one
    // cycle and becomes 0.
    EXPECT_EQ(psx::cyclesForFields(1, 0xFFFFFFFF, 0xFFFFFFFF), 0u);
}

TEST(ClockConversions, MulDivUsesAWideIntermediate) {
    const u128 big = u128{1} << 100;
    // The product 2^200 does not fit 128 bits although the quotient 2^110 does, so a 128-bit
    // intermediate would lose the result.
    EXPECT_EQ(psx::clock::mulDivFloor(big, big, u128{1} << 90), u128{1} << 110);
    EXPECT_EQ(psx::clock::mulDivCeil(big + 1, big, big), big + 1);
    EXPECT_EQ(psx::clock::mulDivFloor(psx::clock::kMax, psx::clock::kMax, psx::clock::kMax), psx::clock::kMax);
    EXPECT_EQ(psx::clock::mulDivFloor(psx::clock::kMax, 2, 1), psx::clock::kMax);  // saturates
    EXPECT_EQ(psx::clock::mulDivCeil(psx::clock::kMax, 3, 2), psx::clock::kMax);
    // (2^127 + 1) × 3 / 2 = 3 × 2^126 + 1.5
    const u128 a = (u128{1} << 127) + 1;
    // Divided by 4 the exact value is 3 × 2^125 + 0.75, so the floor drops the fraction and the
    // ceiling adds one.
    EXPECT_EQ(psx::clock::mulDivFloor(a, 3, 4), (u128{3} << 125));
    EXPECT_EQ(psx::clock::mulDivCeil(a, 3, 4), (u128{3} << 125) + 1);
    // A zero divisor answers 0 instead of dividing.
    EXPECT_EQ(psx::clock::mulDivFloor(5, 7, 0), 0u);
}

TEST(ClockConversions, AScanlineLasts2152Point88Cycles) {
    psx::GuestClock clock;
    clock.advanceBy(2'152);
    EXPECT_EQ(clock.linesAtNow(kNtsc, 263), 0u);
    clock.advanceBy(1);
    EXPECT_EQ(clock.linesAtNow(kNtsc, 263), 1u);
    // 263 lines make one field.
    psx::GuestClock field;
    // cyclesForFields drops the .93 of the field, so its result lies just before the boundary. The
    // extra cycle crosses it; without that cycle the count would still be 262.
    field.advanceBy(psx::cyclesForFields(1, 1, kNtsc) + 1);
    EXPECT_EQ(field.linesAtNow(kNtsc, 263), 263u);
}

TEST(ClockConversions, ClockNeverMovesBack) {
    psx::GuestClock clock;
    clock.advanceBy(100);
    // A target in the past is ignored, so callers may pass a time already reached without checking
    // first.
    clock.advanceTo(50);
    EXPECT_EQ(clock.nowCycles(), 100u);
    clock.advanceTo(150);
    EXPECT_EQ(clock.nowCycles(), 150u);
}

TEST(ClockConversions, PeriodsSinceBoundary) {
    psx::GuestClock clock;
    EXPECT_EQ(clock.periodsSinceBoundary(kNtsc), 0u);
    clock.advanceBy(566'206);
    EXPECT_EQ(clock.periodsSinceBoundary(kNtsc), 0u);  // 566,206 < 566,206.28
    clock.advanceBy(1);
    EXPECT_EQ(clock.periodsSinceBoundary(kNtsc), 1u);
    // now is set directly to its largest value. At 0.001 Hz the number of periods is far above 32
    // bits and has to stop at 0xFFFFFFFF instead of wrapping.
    clock.now = psx::clock::kMax;
    EXPECT_EQ(clock.periodsSinceBoundary(1), 0xFFFFFFFFu);
    EXPECT_EQ(clock.periodsSinceBoundary(0), 0u);
}

// ---- field schedule ----

TEST(FieldSchedule, PartsSplitAFieldWithoutDrift) {
    psx::GuestClock clock;
    EXPECT_EQ(clock.peekBoundary(1, 2, kNtsc), 283'103u);
    ASSERT_TRUE(clock.advanceToBoundary(1, 2, kNtsc));
    EXPECT_EQ(clock.lastBoundaryCycles(), 283'103u);
    // step counts the parts done within the current field and returns to 0 when the field is
    // complete, so after two halves the next part starts a new field.
    EXPECT_EQ(clock.step, 1u);
    ASSERT_TRUE(clock.advanceToBoundary(1, 2, kNtsc));
    EXPECT_EQ(clock.lastBoundaryCycles(), 566'206u);
    EXPECT_EQ(clock.step, 0u);

    psx::GuestClock thirds;
    // A third of a field is 188,735.64 cycles. Adding up whole cycles would lose the .64 each time
    // and end 1,931 cycles short after 3,000 steps.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(thirds.advanceToBoundary(1, 3, kNtsc));
    // 1,000 fields: the exact value, up to one rounding unit per field sequence.
    const u128 exact = psx::clock::mulDivCeil(1000, kPeriodNumerator, kNtsc);
    EXPECT_GE(thirds.lastBoundary, exact);
    // The allowance is in units of 2^-32 cycle, so 1,000 of them are far less than one cycle and
    // the whole-cycle result below still matches exactly.
    EXPECT_LE(thirds.lastBoundary - exact, u128{1000});
    EXPECT_EQ(thirds.nowCycles(), psx::cyclesForFields(1000, 1, kNtsc));
}

TEST(FieldSchedule, PeekChangesNothing) {
    psx::GuestClock clock;
    clock.advanceBy(10);
    // The boundary is counted from the schedule's origin and not from the current time, so ten
    // cycles already run do not push it to 566,216.
    EXPECT_EQ(clock.peekBoundary(1, 1, kNtsc), 566'206u);
    EXPECT_EQ(clock.nowCycles(), 10u);
    EXPECT_EQ(clock.lastBoundary, u128{0});
    EXPECT_EQ(clock.peekBoundary(0, 1, kNtsc), 0u);
}

TEST(FieldSchedule, ALagIsCutToWholeFields) {
    psx::GuestClock clock;
    const std::uint64_t field = psx::cyclesForFields(1, 1, kNtsc);
    clock.advanceBy(field * 10 + field / 2);  // 10.5 fields of instructions
    ASSERT_TRUE(clock.advanceToBoundary(1, 1, kNtsc));
    // Lag after one field is 9.5 fields: the origin moves by 9 whole fields, the boundary is the
    // 10th field, and the clock does not move back.
    const u128 single = psx::clock::ceilDiv(kPeriodNumerator, kNtsc);
    // Moving the origin by whole fields keeps the phase. The clock stands at 10.5 fields, so the
    // next boundary, the 11th, lies half a field ahead.
    EXPECT_EQ(clock.origin, 9 * single);
    EXPECT_EQ(clock.lastBoundary, 9 * single + psx::clock::mulDivCeil(1, kPeriodNumerator, kNtsc));
    EXPECT_EQ(clock.nowCycles(), field * 10 + field / 2);
}

TEST(FieldSchedule, ZeroArgumentsAreRefusedWithoutChange) {
    psx::GuestClock clock;
    clock.advanceBy(5);
    EXPECT_FALSE(clock.advanceToBoundary(0, 1, kNtsc));
    EXPECT_FALSE(clock.advanceToBoundary(1, 0, kNtsc));
    EXPECT_FALSE(clock.advanceToBoundary(1, 1, 0));
    EXPECT_EQ(clock.nowCycles(), 5u);
    EXPECT_EQ(clock.lastBoundary, u128{0});
}

// ---- machine operations ----

TEST(MachineTiming, AdvanceCountsCyclesAndPollsTheCd) {
    Machine m;
    m.attachCd();
    EXPECT_EQ(m.cd.clock, &m.timing);
    m.cd.events = {100};
    m.timing.advance(60);
    EXPECT_EQ(m.timing.total, 60u);
    EXPECT_EQ(m.timing.now(), 60u);
    EXPECT_EQ(m.stat() & 4, 0u);
    // The clock lands exactly on the event at 100. The poll consumes it and sets the latch, which
    // the machine turns into bit 2 of I_STAT.
    m.timing.advance(40);
    EXPECT_EQ(m.timing.now(), 100u);
    EXPECT_EQ(m.stat() & 4, 4u);  // the CD interrupt reached I_STAT
    EXPECT_EQ(m.cd.pollTimes.back(), 100u);
}

TEST(MachineTiming, NextCdEvent) {
    Machine m;
    EXPECT_FALSE(m.timing.nextCdEvent().has_value());
    m.attachCd();
    EXPECT_FALSE(m.timing.nextCdEvent().has_value());
    m.cd.events = {500};
    // The event stays queued after its time has passed. At cycle 600 the distance to 500 must then
    // read 0; a plain unsigned subtraction would give a huge wait.
    m.cd.consumes = false;
    m.timing.advance(200);
    ASSERT_TRUE(m.timing.nextCdEvent().has_value());
    EXPECT_EQ(*m.timing.nextCdEvent(), 300u);
    m.timing.advance(400);
    EXPECT_EQ(*m.timing.nextCdEvent(), 0u);
}

TEST(MachineTiming, AdvanceFieldsRefusesBadArguments) {
    Machine m;
    EXPECT_FALSE(m.timing.advanceFields(1, 1, 0));
    EXPECT_FALSE(m.timing.advanceFields(0, 1, kNtsc));
    EXPECT_FALSE(m.timing.advanceFields(1, 0, kNtsc));
    EXPECT_EQ(m.timing.now(), 0u);
    // The arguments are refused before anything happens: no time passes, the host clock is not
    // rearmed and no interrupt is raised.
    EXPECT_EQ(m.host.rearms, 0);
    EXPECT_EQ(m.stat(), 0u);
}

TEST(MachineTiming, HalfFieldsRaiseVBlankOnTheSecondCall) {
    Machine m;
    ASSERT_TRUE(m.timing.advanceFields(1, 2, kNtsc));
    EXPECT_EQ(m.stat() & 1, 0u);
    EXPECT_EQ(m.timing.now(), 283'103u);
    EXPECT_EQ(m.host.rearms, 1);
    ASSERT_TRUE(m.timing.advanceFields(1, 2, kNtsc));
    EXPECT_EQ(m.stat() & 1, 1u);
    EXPECT_EQ(m.timing.now(), 566'206u);
    // 1/2 + 1/2 makes a whole field, which is taken out with its VBLANK. The fraction goes back to
    // 0/1, so nothing carries into the next call.
    EXPECT_EQ(m.timing.fieldRemainder, u128{0});
    EXPECT_EQ(m.timing.fieldDenominator, u128{1});
}

TEST(MachineTiming, ThreeFieldsRaiseVBlankThreeTimes) {
    Machine m;
    // I_STAT holds one VBLANK bit and cannot count two. Unmasking it lets the BIOS take each one
    // before the next is raised; the last stays pending on return.
    m.mask() = 1;
    ASSERT_TRUE(m.timing.advanceFields(3, 1, kNtsc));
    // Raise, deliver, raise, deliver, raise.
    EXPECT_EQ(m.bios.deliveredStat.size(), 2u);
    EXPECT_EQ(m.stat() & 1, 1u);
    EXPECT_EQ(m.timing.now(), psx::cyclesForFields(3, 1, kNtsc));
}

TEST(MachineTiming, APendingVBlankIsDeliveredBeforeTheNextOne) {
    Machine m;
    m.mask() = 1;
    m.stat() = 1;
    ASSERT_TRUE(m.timing.advanceFields(1, 1, kNtsc));
    ASSERT_EQ(m.bios.deliveredStat.size(), 1u);
    EXPECT_EQ(m.bios.deliveredStat[0] & 1, 1u);
    EXPECT_EQ(m.stat() & 1, 1u);  // the new VBLANK

    // A BIOS that does not acknowledge is asked again before every raise.
    Machine n;
    n.bios.acknowledge = false;
    n.mask() = 1;
    n.stat() = 1;
    ASSERT_TRUE(n.timing.advanceFields(1, 1, kNtsc));
    // The bit stays set, so it is offered twice within one field. The call still returns, so the
    // machine does not wait for the bit to clear.
    EXPECT_EQ(n.bios.deliveredStat.size(), 2u);
}

TEST(MachineTiming, MaskedVBlankIsNotDelivered) {
    Machine m;
    // With the mask at 0 both VBLANKs fall on the same pending bit, and the BIOS is never called.
    m.stat() = 1;
    ASSERT_TRUE(m.timing.advanceFields(2, 1, kNtsc));
    EXPECT_TRUE(m.bios.deliveredStat.empty());
    EXPECT_EQ(m.stat(), 1u);
}

TEST(MachineTiming, MixedPartsKeepAnExactFraction) {
    Machine m;
    int vblanks = 0;
    m.mask() = 1;
    // 1/2 + 1/3 + 1/6 = 1 field; 2/3 + 1/3 = 1 field.
    const std::uint32_t steps[][2] = {{1, 2}, {1, 3}, {1, 6}, {2, 3}, {1, 3}};
    for (auto& s : steps) {
        // Cleared before each step so that a VBLANK left pending by an earlier step is not counted
        // again.
        m.stat() = 0;
        ASSERT_TRUE(m.timing.advanceFields(s[0], s[1], kNtsc));
        vblanks += m.stat() & 1;
    }
    EXPECT_EQ(vblanks, 2);
    EXPECT_EQ(m.timing.fieldRemainder, u128{0});
    EXPECT_EQ(m.timing.fieldDenominator, u128{1});
    ASSERT_TRUE(m.timing.advanceFields(3, 4, kNtsc));
    EXPECT_EQ(m.timing.fieldRemainder, u128{3});
    EXPECT_EQ(m.timing.fieldDenominator, u128{4});
    ASSERT_TRUE(m.timing.advanceFields(1, 6, kNtsc));  // 3/4 + 1/6 = 11/12
    // Over a common denominator the sum is 18/24 + 4/24 = 22/24. It is kept in lowest terms, which
    // stops the denominator from growing with each step.
    EXPECT_EQ(m.timing.fieldRemainder, u128{11});
    EXPECT_EQ(m.timing.fieldDenominator, u128{12});
}

TEST(MachineTiming, CdEventsBeforeTheBoundaryRunAtTheirTime) {
    Machine m;
    m.attachCd();
    const std::uint64_t field = psx::cyclesForFields(1, 1, kNtsc);
    m.cd.events = {1000, 2000, field + 10};
    ASSERT_TRUE(m.timing.advanceFields(1, 1, kNtsc));
    ASSERT_GE(m.cd.pollTimes.size(), 2u);
    // The clock stops at each event on its way to the boundary, so the controller is polled at
    // 1000 and 2000 and not once at the end of the field.
    EXPECT_EQ(m.cd.pollTimes[0], 1000u);
    EXPECT_EQ(m.cd.pollTimes[1], 2000u);
    EXPECT_EQ(m.cd.events.size(), 1u);  // the one after the boundary waits
    EXPECT_EQ(m.stat() & 4, 4u);
    EXPECT_EQ(m.timing.now(), field);
}

TEST(MachineTiming, ACdEventThatIsNotConsumedEndsTheLoop) {
    Machine m;
    m.attachCd();
    m.cd.consumes = false;
    m.cd.events = {1000};
    ASSERT_TRUE(m.timing.advanceFields(1, 1, kNtsc));
    // One poll without progress has to end the event loop. Otherwise the same event at 1000 would
    // be polled over and over and the field would never finish.
    EXPECT_EQ(m.cd.polls, 1);
    EXPECT_EQ(m.timing.now(), psx::cyclesForFields(1, 1, kNtsc));
}

TEST(MachineTiming, PendingInterruptsAreDeliveredBeforeCdEvents) {
    Machine m;
    m.attachCd();
    m.mask() = 4;
    m.cd.events = {1000};
    ASSERT_TRUE(m.timing.advanceFields(1, 1, kNtsc));
    // The CD interrupt raised at 1000 was delivered at 1000 by the next loop turn.
    ASSERT_EQ(m.bios.deliveredAt.size(), 1u);
    EXPECT_EQ(m.bios.deliveredAt[0], 1000u);
    EXPECT_EQ(m.bios.deliveredStat[0] & 4, 4u);
}

TEST(MachineTiming, FieldsElapsedAndLinesSinceVBlank) {
    Machine m;
    EXPECT_EQ(m.timing.videoTiming(), psx::video::kNtscTiming);
    EXPECT_EQ(m.timing.linesPerField(), 263u);
    ASSERT_TRUE(m.timing.advanceFields(1, 1, kNtsc));
    // advanceFields ends on whole cycle 566,206, a fraction before the exact boundary at
    // 566,206.93. One more cycle is needed for the field to count as elapsed.
    m.timing.advance(1);
    EXPECT_EQ(m.timing.fieldsElapsed(), 1u);
    EXPECT_EQ(m.timing.linesSinceVBlank(), 0u);
    m.timing.advance(2'153 * 10);
    EXPECT_EQ(m.timing.linesSinceVBlank(), 10u);
}

TEST(MachineTiming, PalDisplayChoosesPalTiming) {
    auto hw = psx::makeGameHardware(nullptr, psx::testing::makePalGpu);
    EXPECT_EQ(hw->timing.videoTiming(), psx::video::kPalTiming);
    EXPECT_EQ(hw->timing.fieldRate(), kPal);
    EXPECT_EQ(hw->timing.linesPerField(), 314u);
    hw->timing.advance(static_cast<std::uint32_t>(psx::cyclesForFields(1, 1, kPal) + 1));
    EXPECT_EQ(hw->timing.fieldsElapsed(), 1u);

    // Without hardware there is no display to ask, so NTSC is the default.
    psx::MachineTiming unbound;
    EXPECT_EQ(unbound.videoTiming(), psx::video::kNtscTiming);
}

TEST(MachineTiming, ArmVSyncWait) {
    Machine m;
    ASSERT_TRUE(m.timing.advanceFields(1, 1, kNtsc));
    EXPECT_EQ(m.timing.armVSyncWait(1), 1u);
    EXPECT_EQ(m.timing.vsyncWaitTarget, 1u);
    m.timing.advance(static_cast<std::uint32_t>(psx::cyclesForFields(5, 2, kNtsc)));  // 2.5 fields
    // The results here fit the larger of the fields elapsed and n − base. With 3 fields gone, 1
    // gives 3 and 7 gives 7; with base 10, 4 gives 3.
    EXPECT_EQ(m.timing.armVSyncWait(1), 3u);
    EXPECT_EQ(m.timing.armVSyncWait(7), 7u);
    m.timing.vsyncWaitBase = 10;
    EXPECT_EQ(m.timing.armVSyncWait(4), 3u);  // n − base is negative: 0
}

// ---- root counters ----

TEST(RootCounters, Counter2SystemClockOverEight) {
    Machine m;
    // The mode goes first because writing it resets the counter value. 80 cycles at one count per
    // 8 are 10, on top of the 5 written.
    m.timing.writeCounter2Mode(0x200);
    m.timing.writeCounter2(5);
    m.timing.advance(80);
    EXPECT_EQ(m.timing.readCounter2(), 15u);
    EXPECT_EQ(m.timing.counter2Mode(), 0x200u);
}

TEST(RootCounters, Counter2ResetAtTargetZeroReadsZero) {
    Machine m;
    m.timing.writeCounter2Mode(0x008);
    // A target of 0 leaves no range to count in, so the value stays 0; taking the count modulo the
    // target would divide by zero.
    m.timing.writeCounter2Target(0);
    m.timing.advance(1234);
    EXPECT_EQ(m.timing.readCounter2(), 0u);
    m.timing.writeCounter2Target(0x10064);  // 16 bits kept: 100
    EXPECT_EQ(m.timing.counter2Target(), 100u);
    // 1234 modulo 100 is 34, so changing the target does not restart the count: the cycles run
    // before the write still matter.
    EXPECT_EQ(m.timing.readCounter2(), 34u);
}

TEST(RootCounters, Counter2SynchronisedModeHoldsItsValue) {
    Machine m;
    m.timing.writeCounter2Mode(0x001);
    m.timing.writeCounter2(77);
    m.timing.advance(100'000);
    EXPECT_EQ(m.timing.readCounter2(), 77u);
    // Bit 0 turns synchronisation on and bits 1 and 2 choose the sync mode. The 77 is gone because
    // the mode write reset the value.
    m.timing.writeCounter2Mode(0x007);  // sync mode 3 holds too
    EXPECT_EQ(m.timing.readCounter2(), 0u);
    m.timing.writeCounter2Mode(0x003);  // sync mode 1 counts
    m.timing.advance(10);
    EXPECT_EQ(m.timing.readCounter2(), 10u);
}

TEST(RootCounters, Counter2ModeWriteResetsAndMasks) {
    Machine m;
    m.timing.writeCounter2(0x12345);
    EXPECT_EQ(m.timing.counter2Value, 0x2345u);
    // 0x10000 cycles are one full turn of a 16-bit counter, so it reads the same value again.
    m.timing.advance(0x10000);
    EXPECT_EQ(m.timing.readCounter2(), 0x2345u);  // low 16 bits
    m.timing.writeCounter2Mode(0xFFFF);
    EXPECT_EQ(m.timing.counter2Mode(), 0x3FFu);
    EXPECT_EQ(m.timing.counter2Value, 0u);
    EXPECT_EQ(m.timing.counter2Start, m.timing.now());
}

TEST(RootCounters, Counter1CountsScanlines) {
    Machine m;
    // 2,153 cycles are slightly more than a line of 2,152.88, so each multiple used here lands
    // just past a line edge and not just before it.
    m.timing.advance(2'153 * 3);
    EXPECT_EQ(m.timing.readCounter1(), 3u);
    m.timing.writeCounter1(0x10010);  // 16 bits: 16
    EXPECT_EQ(m.timing.readCounter1(), 16u);
    m.timing.advance(2'153 * 2);
    EXPECT_EQ(m.timing.readCounter1(), 18u);
    m.timing.writeCounter1(0xFFFF);
    m.timing.advance(2'153);
    EXPECT_EQ(m.timing.readCounter1(), 0u);  // wraps at 16 bits
}

TEST(RootCounters, BusRoutesTheCounterRegisters) {
    Machine m;
    psx::Core& core = m.hw->core;
    // Mode, target and value in this order, since the mode write would clear the value. Bit 3 is
    // off in 0x200, so the target 9 does not cut the count, which reaches 5 + 80 / 8 = 15.
    ASSERT_TRUE(psx::writeSioIrqTimer(core, 0x1F801124, 0x200));
    ASSERT_TRUE(psx::writeSioIrqTimer(core, 0x1F801128, 9));
    ASSERT_TRUE(psx::writeSioIrqTimer(core, 0x1F801120, 5));
    m.timing.advance(80);
    std::uint32_t value = 0;
    ASSERT_TRUE(psx::readSioIrqTimer(core, 0x1F801120, value));
    EXPECT_EQ(value, 15u);
    ASSERT_TRUE(psx::readSioIrqTimer(core, 0x1F801124, value));
    EXPECT_EQ(value, 0x200u);
    ASSERT_TRUE(psx::readSioIrqTimer(core, 0x1F801128, value));
    EXPECT_EQ(value, 9u);
    // 80 cycles are less than one scanline, so counter 1 has not moved yet.
    ASSERT_TRUE(psx::readSioIrqTimer(core, 0x1F801110, value));
    EXPECT_EQ(value, 0u);
}

// ---- state record ----

TEST(TimingState, RoundTripAfterMoreThan2To32Cycles) {
    Machine m;
    // advance() takes 32 bits, so two calls are needed to pass 2^32 cycles. With 32 fraction bits
    // the clock value then needs more than 64 bits, and a record keeping only the low half would
    // fail below.
    m.timing.advance(0xFFFFFFFF);
    m.timing.advance(0xFFFFFFFF);
    ASSERT_TRUE(m.timing.advanceFields(1, 3, kNtsc));
    m.timing.advance(12'345);
    m.timing.armVSyncWait(40);
    m.timing.vsyncWaitBase = 2;
    ASSERT_GT(m.timing.now(), 0x1'0000'0000ull);
    ASSERT_GT(m.timing.clock.now >> 64, u128{0});  // the high half matters

    std::vector<std::uint8_t> record = m.timing.saveState();
    ASSERT_EQ(record.size(), psx::MachineTiming::kStateSize);
    EXPECT_EQ(record[0], psx::MachineTiming::kStateVersion);

    Machine restored;
    // A leftover step gives the load something to clear; the check below expects 0.
    restored.timing.clock.step = 2;
    ASSERT_TRUE(restored.timing.loadState(record).has_value());
    EXPECT_EQ(restored.timing.clock.now, m.timing.clock.now);
    EXPECT_EQ(restored.timing.now(), m.timing.now());
    EXPECT_EQ(restored.timing.clock.lastBoundary, m.timing.clock.lastBoundary);
    EXPECT_EQ(restored.timing.fieldRemainder, u128{1});
    EXPECT_EQ(restored.timing.fieldDenominator, u128{3});
    EXPECT_EQ(restored.timing.vsyncWaitTarget, 40u);
    EXPECT_EQ(restored.timing.vsyncWaitBase, 2u);
    EXPECT_EQ(restored.timing.clock.step, 0u);

    // Both continue alike: two more thirds raise the VBLANK in both.
    m.stat() = restored.stat() = 0;
    // The saved fraction is 1/3, so two more thirds complete the field only if remainder and
    // denominator came back correctly.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m.timing.advanceFields(1, 3, kNtsc));
        ASSERT_TRUE(restored.timing.advanceFields(1, 3, kNtsc));
    }
    EXPECT_EQ(m.stat() & 1, 1u);
    EXPECT_EQ(restored.stat() & 1, 1u);
    EXPECT_EQ(restored.timing.fieldsElapsed(), m.timing.fieldsElapsed());
}

TEST(TimingState, BadRecordsAreRefusedAndChangeNothing) {
    Machine source;
    source.timing.advance(1000);
    ASSERT_TRUE(source.timing.advanceFields(1, 2, kNtsc));
    const std::vector<std::uint8_t> good = source.timing.saveState();

    Machine target;
    target.timing.advance(77);
    // The target gets a state of its own, so a load that fails halfway would show. The step is
    // checked separately from the record comparison.
    target.timing.clock.step = 1;
    const std::vector<std::uint8_t> before = target.timing.saveState();

    auto refuse = [&](std::vector<std::uint8_t> record, const char* needle) {
        auto result = target.timing.loadState(record);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().find(needle), std::string::npos) << result.error();
        EXPECT_EQ(target.timing.saveState(), before);
        EXPECT_EQ(target.timing.clock.step, 1u);
    };

    refuse({}, "too short");
    refuse(std::vector<std::uint8_t>(good.begin(), good.end() - 1), "expected 76");
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    refuse(longer, "expected 76");
    std::vector<std::uint8_t> legacy(40, 0);  // the old unversioned 5 × u64 record
    // The record has both a wrong length and a wrong first byte, and the error must name the
    // version. The version is therefore checked before the exact length.
    legacy[0] = 0x10;
    refuse(legacy, "version");
    std::vector<std::uint8_t> version = good;
    version[0] = 2;
    refuse(version, "version 2");

    std::vector<std::uint8_t> zeroDen = good;
    // Bytes 52 to 67 hold the 16-byte denominator.
    std::fill(zeroDen.begin() + 52, zeroDen.begin() + 68, 0);
    refuse(zeroDen, "zero display-phase denominator");

    std::vector<std::uint8_t> bigRem = good;
    // Byte 36 is the low byte of the remainder, which is 1 here after half a field. The remainder
    // has to stay below the denominator 2, and 9 does not.
    bigRem[36] = 9;  // 9/2
    refuse(bigRem, "remainder");

    std::vector<std::uint8_t> lateBoundary = good;
    // The boundary takes bytes 20 to 35 with the lowest first, so this sets its top bit: 2^127,
    // far later than the saved time.
    lateBoundary[20 + 15] = 0x80;  // boundary high byte far after now
    refuse(lateBoundary, "boundary");

    // The unchanged record still loads, so each refusal above came from the one change made to it.
    EXPECT_TRUE(target.timing.loadState(good).has_value());
}

}  // namespace
