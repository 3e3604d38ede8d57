/*
 * Measures a DMA linked list by reading only its headers, so that a caller knows the total and the
 * following address before it moves anything. The walk stops at an end marker, a self-link, the
 * word ceiling or the node limit.
 */
#include "machine/dma/chain.hpp"

#include "machine/core.hpp"

namespace psx {

DmaChainMeasure measureDmaChain(Core& core, std::uint32_t head) {
    const std::uint32_t start = head & 0x1FFFFC;
    DmaChainMeasure measure{.words = 0, .after = start, .refused = false};
    std::uint32_t node = start;
    for (std::uint32_t visited = 0; visited < kDmaChainMaxNodes; ++visited) {
        const std::uint32_t header = core.read32(node);
        const std::uint32_t count = header >> 24;
        // Tested before adding, so a total of exactly 65536 words still passes.
        if (measure.words + count > kDmaChainMaxWords) {
            // Moving a prefix would hand the device a list it never asked for.
            log::logf(log::kWarn, "dma",
                      "chain at 0x{:08X} declares {} words at node 0x{:08X} with {} already walked, over the {}-word "
                      "ceiling; REFUSING the whole transfer rather than completing a partial one",
                      head | 0x80000000, count, node | 0x80000000, measure.words, kDmaChainMaxWords);
            return {.words = 0, .after = start, .refused = true};
        }
        measure.words += count;
        const std::uint32_t link = header & 0xFFFFFF;
        const std::uint32_t next = link & 0x1FFFFC;
        if (link != kDmaChainEnd && next == node)
            log::logf(log::kWarn, "dma", "chain at 0x{:08X} links to itself at node 0x{:08X}; treating it as the end",
                      head | 0x80000000, node | 0x80000000);
        // Both addresses are masked to word-aligned RAM offsets, so a self-link is found even when
        // the link carries other bits.
        if (link == kDmaChainEnd || next == node) {
            // Steps over the header and payload: node 0x1000 with 3 words gives 0x1010.
            measure.after = (node + 4 * count + 4) & 0x1FFFFC;
            return measure;
        }
        node = next;
    }
    // No end within the node limit: the total so far, and no address after.
    return measure;
}

}  // namespace psx
