#pragma once
// The host's monotonic clock as the pacer and the present clock read it: milliseconds as a
// double, and sleeps in nanoseconds. Behind a face so that a test can own time.

#include <cstdint>

namespace psx::host {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual double nowMs() = 0;
    virtual void sleepNs(std::int64_t nanoseconds) = 0;
};

// std::chrono::steady_clock and the thread's sleep.
class SteadyClock final : public MonotonicClock {
public:
    double nowMs() override;
    void sleepNs(std::int64_t nanoseconds) override;
};

// The process's steady clock.
MonotonicClock& steadyClock();

// Sleeps until `deadlineMs` on the clock: ceil(remaining × 1,000,000) ns, capped at the largest
// signed 64-bit count; nothing when the deadline has passed.
void sleepUntil(MonotonicClock& clock, double deadlineMs);

}  // namespace psx::host
