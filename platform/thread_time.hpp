#pragma once
// Per-thread identity and CPU time, for meters that charge work to the thread that did it.

#include <cstdint>
#include <optional>

namespace platform {

// The operating system's id of the calling thread (not the C++ library's handle).
std::uint32_t current_thread_id();

// CPU time (user plus kernel) the calling thread has used so far, in nanoseconds; nothing when
// the platform cannot tell.
std::optional<std::uint64_t> thread_cpu_time_ns();

}  // namespace platform
