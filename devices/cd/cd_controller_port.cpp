/*
 * Adapts the controller to the machine's port interface. A clock object becomes a context pointer
 * plus a plain callback, an optional deadline becomes a flag with an out parameter, and the
 * interrupt latch is cleared as it is read.
 */
#include "devices/cd/cd_controller_port.hpp"

namespace psx::cd {

namespace {

std::uint64_t readTimeSource(const void* context) { return static_cast<const TimeSource*>(context)->now(); }

}  // namespace

void CdcPort::setTimeSource(const TimeSource* clock) {
    cdc_.setClock(clock, clock != nullptr ? &readTimeSource : nullptr);
}

// `time` keeps its old value when nothing is scheduled, so test the result before using it.
bool CdcPort::nextEventTime(std::uint64_t& time) {
    const std::optional<std::uint64_t> next = cdc_.nextEventTime();
    if (next) time = *next;
    return next.has_value();
}

bool CdcPort::takeInterruptLatch() {
    const bool pending = cdc_.irqPending;
    cdc_.irqPending = false;
    return pending;
}

}  // namespace psx::cd
