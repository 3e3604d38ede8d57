/*
 * Reads the host's steady clock in milliseconds and turns an absolute deadline into a relative
 * sleep.
 */
#include "host/pacing/monotonic_clock.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace psx::host {

double SteadyClock::nowMs() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1'000'000.0;
}

void SteadyClock::sleepNs(std::int64_t nanoseconds) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds)); }

MonotonicClock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

void sleepUntil(MonotonicClock& clock, double deadlineMs) {
    const double remaining = deadlineMs - clock.nowMs();
    // Written as a negated test so that a NaN also returns here and never reaches the integer
    // cast.
    if (!(remaining > 0)) return;
    // Rounded up so the requested sleep does not fall short: 0.0000015 ms is 1.5 ns and becomes 2.
    const double ns = std::ceil(remaining * 1'000'000.0);
    // 2^63 is exact as a double; anything at or above it does not fit.
    constexpr double kLimit = 9'223'372'036'854'775'808.0;
    clock.sleepNs(ns >= kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ns));
}

}  // namespace psx::host
