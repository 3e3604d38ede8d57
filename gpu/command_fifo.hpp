/*
 * Ring operations on the FIFO: both positions wrap with & 0x1F, and in_count alone tells an empty
 * ring from a full one. No function here checks it, so a caller tests the count before it pushes,
 * pops or peeks.
 */
#pragma once
// The 32-word GP0 FIFO kept in the GPU record.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

inline std::uint32_t fifoHead(const CommandFifo& fifo) { return fifo.data[fifo.read_pos & 0x1F]; }

inline void fifoPush(CommandFifo& fifo, std::uint32_t word) {
    fifo.data[fifo.write_pos & 0x1F] = word;
    fifo.write_pos = (fifo.write_pos + 1) & 0x1F;
    ++fifo.in_count;
}

inline std::uint32_t fifoPop(CommandFifo& fifo) {
    const std::uint32_t word = fifoHead(fifo);
    fifo.read_pos = (fifo.read_pos + 1) & 0x1F;
    --fifo.in_count;
    return word;
}

inline void fifoClear(CommandFifo& fifo) {
    fifo.read_pos = 0;
    fifo.write_pos = 0;
    fifo.in_count = 0;
}

// Words queued.
std::uint32_t fifoCount();

}  // namespace psx::gpu
