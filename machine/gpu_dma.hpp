#pragma once
// The GPU side of DMA (channel 2) and of the GP1 port.

#include <cstdint>

#include "machine/device_ports.hpp"

namespace psx {

class Core;
class PreciseShadow;

// What GPU DMA asks of services built elsewhere: the owners table, the present clock, the scene
// dump and the native renderers' ordering-table walk.
class GpuDmaServices {
public:
    virtual ~GpuDmaServices() = default;
    // The owners-table writer id of kind "block-dma".
    virtual std::uint32_t blockDmaWriter() = 0;
    // Commits a planned present that has become due.
    virtual void pollPresentDue() = 0;
    // True when the Game's current frame number equals the scene-dump knob.
    virtual bool sceneDumpDue() = 0;
    virtual void logScene(Core& core, std::uint32_t head) = 0;
    virtual void walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head) = 0;
};

// A GP1 word from the bus, with the current machine time.
void gpuGp1Write(Core& core, std::uint32_t word);

// Words from RAM at MADR & 0x1FFFFC on; the byte length can exceed 32 bits (BS x BA x 4).
struct GpuDmaSpan {
    std::uint32_t madr = 0;
    std::uint64_t bytes = 0;
};

// Streams RAM words into GP0 or GPUREAD words into RAM, polling the present clock at the start
// of every block when the block size is not 0.
void gpuBlockDma(Core& core, GpuDmaSpan span, std::uint32_t blockSize, bool fromRam);

// The shadow's record of a GP0 word read from guest memory, while the word still holds value.
Gp0Companion gp0Companion(const PreciseShadow& shadow, std::uint32_t address, std::uint32_t value);

// Hands the ordering table at the head to the native renderers' walk.
void gpuLinkedListDma(Core& core, std::uint32_t head);

}  // namespace psx
