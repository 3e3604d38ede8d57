/*
 * Reads the kernel's id and the CPU clock of whichever thread makes the call, so a meter must call
 * from the thread it measures.
 */
#include "platform/thread_time.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace platform {

std::uint32_t current_thread_id() { return static_cast<std::uint32_t>(gettid()); }

std::optional<std::uint64_t> thread_cpu_time_ns() {
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return std::nullopt;
    timespec now;
    if (clock_gettime(clock, &now) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace platform
