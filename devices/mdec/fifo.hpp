#pragma once
// The two 32-word rings; positions are masked at every use, so a loaded state cannot index out.

#include <cstdint>

#include "devices/mdec/mdec.hpp"

namespace psx::mdec {

inline bool fifoEmpty(const WordFifo& fifo) { return fifo.in_count == 0; }
inline bool fifoFull(const WordFifo& fifo) { return fifo.in_count >= WordFifo::kCapacity; }

// Dropped when full.
inline void fifoPush(WordFifo& fifo, std::uint32_t word) {
    if (fifoFull(fifo)) return;
    fifo.data[fifo.write_pos & (WordFifo::kCapacity - 1)] = word;
    fifo.write_pos = (fifo.write_pos + 1) & (WordFifo::kCapacity - 1);
    ++fifo.in_count;
}

// 0 when empty.
inline std::uint32_t fifoPop(WordFifo& fifo) {
    if (fifoEmpty(fifo)) return 0;
    const std::uint32_t word = fifo.data[fifo.read_pos & (WordFifo::kCapacity - 1)];
    fifo.read_pos = (fifo.read_pos + 1) & (WordFifo::kCapacity - 1);
    --fifo.in_count;
    return word;
}

inline void fifoClear(WordFifo& fifo) {
    fifo.read_pos = 0;
    fifo.write_pos = 0;
    fifo.in_count = 0;
}

}  // namespace psx::mdec
