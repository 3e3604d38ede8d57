#pragma once
// The GP0 command runner: takes whole commands (or one upload word) out of the FIFO and
// dispatches them through the command table.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// Runs at most one command, continuation or upload word; count is the FIFO's word count.
void runCommands(std::uint32_t count);

// The budget the device grants before every GP0 word and after every timing slice, so no
// command waits on the budget and the costs only lower this large value.
inline constexpr std::int32_t kDrawBudgetRefill = 0x20000000;
inline void refillDrawBudget() { processState().DrawTimeAvail = kDrawBudgetRefill; }

// Raises a negative budget to 0 (GPU reset, command buffer reset).
inline void forgiveDrawDebt(GpuState& s) {
    if (s.DrawTimeAvail < 0) s.DrawTimeAvail = 0;
}

}  // namespace psx::gpu
