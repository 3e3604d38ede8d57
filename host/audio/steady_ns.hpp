#pragma once
// The host's monotonic clock in nanoseconds, for the audio reports' windows.

#include <chrono>
#include <cstdint>

namespace psx::host {

inline std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace psx::host
