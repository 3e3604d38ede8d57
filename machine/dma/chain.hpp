#pragma once
// DMA linked lists (CD chains and GPU ordering tables share the node shape): a header word with
// the payload word count in bits 24-31 and the next node's address in bits 0-23, then the
// payload; a link of 0xFFFFFF ends the list.

#include <cstdint>

namespace psx {

class Core;

inline constexpr std::uint32_t kDmaChainEnd = 0xFFFFFF;
inline constexpr std::uint32_t kDmaChainMaxNodes = 0x10000;
inline constexpr std::uint32_t kDmaChainMaxWords = 65536;

struct DmaChainMeasure {
    std::uint32_t words = 0;  // total payload words; 0 when refused
    std::uint32_t after = 0;  // the address after the last node; the head when none was found
    bool refused = false;     // the chain declares more than kDmaChainMaxWords
};

// Walks a chain before any word moves: at most kDmaChainMaxNodes nodes, a node that links to
// itself ends it, and a chain over the word ceiling is refused whole.
DmaChainMeasure measureDmaChain(Core& core, std::uint32_t head);

}  // namespace psx
