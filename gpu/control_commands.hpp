#pragma once
// GP0 0x01 (clear the texture caches) and 0x1F (raise the GPU's interrupt flag).

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

void clearCache(GpuState& s, const std::uint32_t* words);
// Shows in GPUSTAT bit 24 until GP1 0x00 or 0x02; nothing reaches the interrupt controller.
void requestIrq(GpuState& s, const std::uint32_t* words);

}  // namespace psx::gpu
