#pragma once
// The channel transfers behind a CHCR write, shared by the DMA controller's files.

#include <cstdint>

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

}  // namespace psx
