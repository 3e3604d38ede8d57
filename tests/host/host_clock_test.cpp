// The host clock on a machine: arming and its refusals, when a turn falls due, the slice bound,
// rearming from the display clock, and serving a turn with the guest's registers kept.

#include "host/pacing/host_clock.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "hle/bios_hle.hpp"
#include "machine/game_hardware.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using machine_test::countOf;
using psx::host::HostClock;

// Field rates in thousandths of a hertz: 59,817 is logged as 59.817 Hz.
constexpr std::uint32_t kNtsc = 59'817;
constexpr std::uint32_t kPal = 49'746;

// A whole machine with a host clock attached. The hardware is given the clock's address, through
// which advancing the display clock can rearm it, and the destructor takes that address back
// before the clock is destroyed.
struct ClockMachine {
    ClockMachine() { hw->hostClock = &clock; }
    ~ClockMachine() { hw->hostClock = nullptr; }

    psx::Core& core() { return hw->core; }
    std::uint64_t now() const { return hw->timing.now(); }
    bool turnPending() const { return (hw->core.pendingWork & psx::kPendingHostTurn) != 0; }
    // Arms with a handler that only counts, so turns tells how often serve really ran it.
    void armCounting(std::uint32_t rate = kNtsc) {
        clock.arm(core(), [this](psx::Core&) { ++turns; }, rate);
    }

    // The order of these members matters: bios and clock are built on hw's core, so hw must come
    // first and be destroyed last.
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::hle::BiosHle bios{hw->core};
    HostClock clock{hw->core, bios};
    int turns = 0;
};

// The period is a whole number of guest ticks, rounded down. With the PlayStation's 33,868,800
// ticks a second, 33,868,800,000 / 59,817 is about 566,206.9, which gives 566,206.
TEST(HostClock, ArmingSetsOneFieldOfGuestTicksAtTheRate) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint64_t period;
        const char* line;
    };
    const Case cases[] = {
        {"NTSC", kNtsc, 566'206, "[hostturn] host turn armed at 59.817 Hz: one field per 566206 guest ticks\n"},
        {"PAL", kPal, 680'834, "[hostturn] host turn armed at 49.746 Hz: one field per 680834 guest ticks\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockMachine m;
        // Moves time off zero to show that the deadline is absolute: 1000 + 566,206 for NTSC,
        // while ticksUntilDue still gives the bare period.
        m.hw->timing.advance(1000);
        const std::string log = captureLog("", [&] { m.armCounting(c.rate); });
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(m.clock.period, c.period);
        EXPECT_EQ(m.clock.deadline, 1000 + c.period);
        EXPECT_EQ(m.clock.ticksUntilDue(), c.period);
    }
}

TEST(HostClock, ARefusedOrRepeatedArmChangesNothing) {
    {
        ClockMachine m;
        const std::string log = captureLog("", [&] {
            // One bad argument at a time: first a zero rate with a good handler, then a null
            // handler with a good rate.
            m.armCounting(0);
            m.clock.arm(m.core(), nullptr, kNtsc);
        });
        EXPECT_EQ(countOf(log, "refusing to arm: a null handler or a zero field rate (0 mHz)"), 1u) << log;
        EXPECT_EQ(countOf(log, "refusing to arm: a null handler or a zero field rate (59817 mHz)"), 1u) << log;
        EXPECT_FALSE(m.clock.handler);
        // The largest value means no turn is coming, so an unarmed clock sets no bound on a slice.
        EXPECT_EQ(m.clock.ticksUntilDue(), UINT64_MAX);
        // More than seventeen NTSC fields go by, and still nothing falls due without a handler.
        m.hw->timing.advance(10'000'000);
        m.clock.checkDue();
        EXPECT_FALSE(m.turnPending());
    }
    {
        ClockMachine m;
        m.armCounting(kNtsc);
        int second = 0;
        const std::string log = captureLog("", [&] {
            // Differs from the first arm in both handler and rate, so taking over either one would
            // show in the period or in the counts.
            m.clock.arm(m.core(), [&](psx::Core&) { ++second; }, kPal);
        });
        EXPECT_NE(log.find("already has a host clock; ignoring the second arm"), std::string::npos) << log;
        EXPECT_EQ(m.clock.period, 566'206u);
        m.hw->timing.advance(566'206);
        m.clock.checkDue();
        m.clock.serve();
        EXPECT_EQ(m.turns, 1);
        EXPECT_EQ(second, 0);
    }
}

TEST(HostClock, ATurnFallsDueAtTheDeadlineAndIsLoggedOnce) {
    ClockMachine m;
    m.armCounting();
    // One tick short of the deadline. The next advance of 11 lands on 566,216, which is 10 ticks
    // late.
    m.hw->timing.advance(566'205);
    m.clock.checkDue();
    EXPECT_FALSE(m.turnPending());
    EXPECT_EQ(m.clock.ticksUntilDue(), 1u);

    m.hw->timing.advance(11);
    const std::string log = captureLog("hostturn", [&] {
        m.clock.checkDue();
        m.clock.checkDue();
    });
    EXPECT_TRUE(m.turnPending());
    // Past the deadline the remaining ticks stop at zero; an unsigned subtraction would wrap to a
    // huge number.
    EXPECT_EQ(m.clock.ticksUntilDue(), 0u);
    EXPECT_EQ(countOf(log, "field due: now=566216 deadline=566206 (overrun 10 ticks)"), 1u) << log;
}

// Advancing the display clock by a field starts a fresh period from the new time and withdraws a
// turn that was due but not yet served. Only the host turn's bit is cleared.
TEST(HostClock, TheDisplayClockRearmsAndClearsAPendingTurn) {
    ClockMachine m;
    m.armCounting();
    m.hw->timing.advance(600'000);
    m.clock.checkDue();
    ASSERT_TRUE(m.turnPending());
    m.hw->core.pendingWork |= psx::kPendingInterrupt;  // another bit of the word is left alone
    ASSERT_TRUE(m.hw->timing.advanceFields(1, 1, kNtsc));
    EXPECT_FALSE(m.turnPending());
    EXPECT_NE(m.hw->core.pendingWork & psx::kPendingInterrupt, 0u);
    EXPECT_EQ(m.clock.deadline, m.now() + 566'206);
}

// While the BIOS has interrupts disabled, serve returns without running the handler and leaves the
// pending bit set. The same turn is then served by the next call made with interrupts enabled.
TEST(HostClock, ServingRunsTheHandlerOnlyWhereInterruptsCouldBeDelivered) {
    ClockMachine m;
    m.armCounting();
    m.hw->timing.advance(566'206);
    m.clock.checkDue();
    m.bios.irqEnabled = 0;
    m.clock.serve();
    EXPECT_EQ(m.turns, 0);
    EXPECT_TRUE(m.turnPending()) << "the turn waits for a later stop";

    m.bios.irqEnabled = 1;
    m.clock.serve();
    EXPECT_EQ(m.turns, 1);
    EXPECT_FALSE(m.turnPending());
}

TEST(HostClock, ATurnInsideItsOwnHandlerIsDeferred) {
    ClockMachine m;
    std::string log;
    m.clock.arm(
        m.core(),
        [&](psx::Core& core) {
            ++m.turns;
            // Sets the bit by hand so the nested serve finds a turn waiting. It must refuse on
            // account of the running handler, not for lack of work.
            core.pendingWork |= psx::kPendingHostTurn;
            log = captureLog("hostturn", [&] { m.clock.serve(); });
        },
        kNtsc);
    m.hw->core.regs[psx::kRegPc] = 0x80010040;
    m.hw->timing.advance(566'206);
    m.clock.checkDue();
    m.clock.serve();
    EXPECT_EQ(m.turns, 1);
    EXPECT_NE(log.find("turn deferred: nested inside the handler at pc=0x80010040"), std::string::npos) << log;
    // The deferred turn outlives the outer one, so a later serve can still pick it up.
    EXPECT_TRUE(m.turnPending());
    EXPECT_FALSE(m.clock.inHandler);
}

TEST(HostClock, TheNextDeadlineIsTheHandlersOwnOrAFreshPeriod) {
    {
        SCOPED_TRACE("a handler that advances the display clock");
        ClockMachine m;
        // advanceFields rearms the clock from inside the handler, and serve must keep that
        // deadline and not put its own in its place.
        m.clock.arm(m.core(), [&](psx::Core&) { ASSERT_TRUE(m.hw->timing.advanceFields(1, 1, kNtsc)); }, kNtsc);
        m.hw->timing.advance(566'206);
        m.clock.checkDue();
        m.clock.serve();
        EXPECT_EQ(m.clock.deadline, m.now() + 566'206) << "rearmed inside the turn, at the display boundary";
        EXPECT_GT(m.clock.ticksUntilDue(), 0u);
    }
    {
        SCOPED_TRACE("a handler that does not");
        ClockMachine m;
        m.armCounting();
        m.hw->timing.advance(700'000);
        m.clock.checkDue();
        const std::string log = captureLog("hostturn", [&] { m.clock.serve(); });
        // The new period counts from the time of serving, 700,000, and not from the missed
        // deadline, which would give 1,132,412. Lateness is not made up.
        EXPECT_EQ(m.clock.deadline, 700'000u + 566'206u);
        EXPECT_NE(log.find("turn served at pc=0x00000000: now=700000 next deadline=1266206 pending=0x0"),
                  std::string::npos)
            << log;
    }
}

// serve puts back the full register set, pc included, and leaves the handler state on both ways
// out. An exception still reaches the caller.
TEST(HostClock, TheGuestRegistersComeBackWhateverTheHandlerDid) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the handler throws" : "the handler returns");
        ClockMachine m;
        // A different value in each register, so one restored to the wrong place would be noticed.
        for (std::size_t i = 0; i < m.hw->core.regs.size(); ++i)
            m.hw->core.regs[i] = 0x1000u + static_cast<std::uint32_t>(i);
        const auto before = m.hw->core.regs;
        m.clock.arm(
            m.core(),
            [&](psx::Core& core) {
                core.regs.fill(0xDEADBEEF);
                if (throws) throw std::runtime_error("turn failed");
            },
            kNtsc);
        m.hw->timing.advance(566'206);
        m.clock.checkDue();
        if (throws) EXPECT_THROW(m.clock.serve(), std::runtime_error);
        else m.clock.serve();
        EXPECT_EQ(m.hw->core.regs, before);
        EXPECT_FALSE(m.clock.inHandler);
    }
}

TEST(HostClock, ClearingReturnsToThePowerOnState) {
    ClockMachine m;
    m.armCounting();
    m.clock.clear();
    EXPECT_FALSE(m.clock.handler);
    EXPECT_EQ(m.clock.period, 0u);
    EXPECT_EQ(m.clock.deadline, 0u);
    EXPECT_EQ(m.clock.ticksUntilDue(), UINT64_MAX);
    // Without the clear this arm would be ignored as a second one and the period would still be
    // the NTSC value.
    m.armCounting(kPal);
    EXPECT_EQ(m.clock.period, 680'834u) << "a cleared clock arms afresh";
}

}  // namespace
