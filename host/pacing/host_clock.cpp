/*
 * Measures guest time in ticks and runs the host's handler when a field period has passed. arm()
 * sets the period and first deadline, checkDue() compares guest time with the deadline and sets a
 * bit in the core's pending work, and serve() later runs the handler where the BIOS can deliver
 * interrupts. That bit is the only link between the two halves: it stays set until serve() gets
 * past its early returns or rearm() moves the deadline on.
 */
#include "host/pacing/host_clock.hpp"

#include <atomic>
#include <utility>

#include "hle/bios_hle.hpp"
#include "machine/clock_math.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

vantor::log::Channel g_hostTurnChannel{"hostturn"};

// Other code of the machine tests and changes the same word, so the bit moves with locked
// operations; answers the word as it was before.
std::uint32_t setTurnPending(Core& core) {
    return std::atomic_ref<std::uint32_t>(core.pendingWork).fetch_or(kPendingHostTurn);
}

void clearTurnPending(Core& core) { std::atomic_ref<std::uint32_t>(core.pendingWork).fetch_and(~kPendingHostTurn); }

// The guest's registers as they stood before a turn come back after it, whatever the handler did.
class RegisterBlockScope {
public:
    explicit RegisterBlockScope(Core& core) : core_(core), saved_(core.regs) {}
    // Being a destructor, this also restores the registers when the handler leaves by an
    // exception.
    ~RegisterBlockScope() { core_.regs = saved_; }
    RegisterBlockScope(const RegisterBlockScope&) = delete;
    RegisterBlockScope& operator=(const RegisterBlockScope&) = delete;

private:
    Core& core_;
    decltype(Core::regs) saved_;
};

class InHandlerScope {
public:
    explicit InHandlerScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~InHandlerScope() { flag_ = false; }
    InHandlerScope(const InHandlerScope&) = delete;
    InHandlerScope& operator=(const InHandlerScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

HostClock::HostClock(Core& core, hle::BiosHle& bios) : core_(&core), bios_(&bios) {}

std::uint64_t HostClock::now() const { return core_->game != nullptr ? core_->game->timing.now() : 0; }

void HostClock::arm(Core& core, Handler turn, std::uint32_t rateMilliHz) {
    if (!turn || rateMilliHz == 0) {
        logf(kError, "hostturn", "refusing to arm: a null handler or a zero field rate ({} mHz)", rateMilliHz);
        return;
    }
    if (handler) {
        logf(kWarn, "hostturn", "core={} already has a host clock; ignoring the second arm",
             static_cast<const void*>(&core));
        return;
    }
    handler = std::move(turn);
    period = cyclesForFields(1, 1, rateMilliHz);
    deadline = now() + period;
    logf(kInfo, "hostturn", "host turn armed at {}.{:03} Hz: one field per {} guest ticks", rateMilliHz / 1000,
         rateMilliHz % 1000, period);
}

void HostClock::clear() {
    handler = nullptr;
    period = 0;
    deadline = 0;
    inHandler = false;
}

void HostClock::checkDue() {
    if (!handler) return;
    const std::uint64_t current = now();
    if (current < deadline) return;
    // The word from before the change shows whether the bit was already set, so repeated checks
    // past one deadline log the overrun just once.
    const std::uint32_t before = setTurnPending(*core_);
    if ((before & kPendingHostTurn) == 0 && g_hostTurnChannel.enabled())
        logf(kDebug, "hostturn", "field due: now={} deadline={} (overrun {} ticks)", current, deadline,
             current - deadline);
}

std::uint64_t HostClock::ticksUntilDue() {
    if (!handler) return UINT64_MAX;
    const std::uint64_t current = now();
    // Compared before subtracting because the values are unsigned: at tick 1200 with deadline 1000
    // the difference would wrap to a huge number instead of 0.
    return current >= deadline ? 0 : deadline - current;
}

void HostClock::rearm() {
    if (!handler) return;
    // Counts from the current tick, not the old deadline, so an overrun is dropped and not made up
    // by a shorter period.
    deadline = now() + period;
    clearTurnPending(*core_);
}

void HostClock::serve() {
    // Not lost: the bit stays set and a later stop serves the turn.
    if (!bios_->canDeliverInterrupts()) return;
    // Returning before the bit is cleared keeps the turn pending, and the handler is not entered a
    // second time from inside itself.
    if (handler && inHandler) {
        if (g_hostTurnChannel.enabled())
            logf(kDebug, "hostturn", "turn deferred: nested inside the handler at pc=0x{:08X}", core_->regs[kRegPc]);
        return;
    }
    // Cleared before the handler runs, so a field that falls due during it can set the bit again
    // without that being wiped afterwards. A bit left over from before clear() is also dropped
    // here, with no handler to call.
    clearTurnPending(*core_);
    if (!handler) return;
    {
        const InHandlerScope running(inHandler);
        // Declared after the flag's scope, so the registers come back first and the flag falls
        // last.
        const RegisterBlockScope registers(*core_);
        handler(*core_);
    }
    // A handler that advanced the display clock has rearmed; one that did not starts a new period.
    if (const std::uint64_t current = now(); current >= deadline) deadline = current + period;
    if (g_hostTurnChannel.enabled())
        logf(kDebug, "hostturn", "turn served at pc=0x{:08X}: now={} next deadline={} pending=0x{:X}",
             core_->regs[kRegPc], now(), deadline, core_->pendingWork);
}

}  // namespace psx::host
