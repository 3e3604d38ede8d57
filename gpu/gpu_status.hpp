#pragma once
// GPUSTAT, composed from the GPU record bit by bit.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

std::uint32_t gpuStatus(const GpuState& s);

}  // namespace psx::gpu
