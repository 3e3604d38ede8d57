#pragma once
// Host back-traces: the calling thread's return addresses written as one log line, each as a
// module name and an offset into it.

#include <cstdint>

namespace psx::host {

struct HostFrames {
    void* const* addresses = nullptr;
    std::int32_t count = 0;
};

// Up to maxFrames return addresses of the calling thread, beginning with this function's caller.
std::uint16_t capture_backtrace(void** frames, std::uint16_t maxFrames);

// "host backtrace: N frame(s) captured | [0] module+0x1a2b | [1] ..." as one line.
void log_backtrace(int level, const char* channel, HostFrames frames);

// The caller's own back-trace, at most 32 frames, on channel "host-backtrace" at level 1.
void log_host_backtrace(std::uint16_t maxFrames);

}  // namespace psx::host
