#pragma once
// The channel transfers behind a CHCR write, shared by the DMA controller's files.

#include <cstdint>

#include "machine/invalidation.hpp"

namespace psx {

class Core;

// Channels 0 and 1: a start arms the MDEC pump; a stop abandons what is still owed.
void startMdecInput(Core& core);
void startMdecOutput(Core& core);
void stopMdecInput(Core& core);
void stopMdecOutput(Core& core);

// Channels that run whole inside the CHCR write, each ending with finishDmaChannel.
void startGpuDma(Core& core);
void startCdDma(Core& core);
void startSpuDma(Core& core);
void startOrderingTableClear(Core& core);

// Clears channel 0-6's start bit and completes it; an armed completion owes interrupt delivery.
void finishDmaChannel(Core& core, std::uint32_t channel);

// Packed [base, base + bytes), saturated at the top of the address space so that a huge
// transfer never packs an empty range.
constexpr std::uint64_t dmaSpan(std::uint32_t base, std::uint64_t bytes) {
    const std::uint64_t high = base + bytes;
    return packRange(base, high > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<std::uint32_t>(high));
}

}  // namespace psx
