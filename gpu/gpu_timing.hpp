#pragma once
// The GPU's own video timing: the GPU clock derived from guest cycles, the phases of each
// scanline, the scanline and field counters, vertical blank and the VRAM row being shown.

#include <cstdint>

namespace psx::gpu {

// Runs the timing for the guest cycles from LastTimestamp to the timestamp.
void advance(std::int32_t timestamp);
// Starts a timing slice: LastTimestamp 0, so the next advance runs the slice's length.
void restartTimingSlice();

}  // namespace psx::gpu
