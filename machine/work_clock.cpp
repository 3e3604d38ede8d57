/*
 * Measures work as the difference between two readings of the calling thread's CPU time. The first
 * start ties the clock to its thread and opens the counter; clear ends a measurement but keeps
 * both, so later starts must come from that same thread.
 */
#include "machine/work_clock.hpp"

#include <cstdlib>

#include "platform/thread_time.hpp"
#include "support/log.hpp"

namespace psx {

std::uint64_t ThreadCounter::read() const {
    if (kind_ != kCpuTime || !opened_) return 0;
    return platform::thread_cpu_time_ns().value_or(0);
}

// A counter opens when its kind is one this host has and the host can read the thread's time.
void WorkClock::open_counter() {
    if (!kindSettled_) {
        kind_ = ThreadCounter::kCpuTime;
        kindSettled_ = true;
    }
    counter_.kind_ = kind_;
    counter_.opened_ = kind_ == ThreadCounter::kCpuTime && platform::thread_cpu_time_ns().has_value();
    counter_.active_ = true;
}

void WorkClock::start() {
    if (started_) return;
    const std::uint32_t thread = platform::current_thread_id();
    if (counter_.active_) {
        if (thread != owner_) {
            vantor::log::logf(vantor::log::kError, "perf",
                              "a work clock was started on a thread other than the one it counts");
            std::abort();
        }
        started_ = true;
        measuring_ = true;
        // Read last, so the setup above is not charged to the measurement.
        counter_.startReading_ = counter_.read();
        return;
    }
    owner_ = thread;
    started_ = true;
    open_counter();
    measuring_ = true;
    if (counter_.opened_) {
        counter_.startReading_ = counter_.read();
        return;
    }
    ++uncounted_;
    vantor::log::logf(vantor::log::kError, "perf",
                      "a thread's work counter did not open; its work is missing from the clock");
    // An unopened counter also reads 0, so elapsed gives 0 instead of a false figure.
    counter_.startReading_ = 0;
}

void WorkClock::clear() {
    started_ = false;
    measuring_ = false;
}

std::int64_t WorkClock::elapsed() const {
    if (!measuring_) return 0;
    // Must run on the owning thread: read takes the time of whichever thread calls it, and nothing
    // here checks that.
    const std::uint64_t now = counter_.active_ ? counter_.read() : 0;
    return static_cast<std::int64_t>(now - counter_.startReading_);
}

}  // namespace psx
