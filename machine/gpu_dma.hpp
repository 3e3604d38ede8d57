#pragma once
// The GPU side of DMA (channel 2) and of the GP1 port.

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/device_ports.hpp"

namespace psx {

class Core;
class PreciseShadow;

// What GPU DMA asks of services built elsewhere: the owners table, the present clock, the scene
// dump, the native renderers' ordering-table walk and the GPU fault latch of draw lists that loop.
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
    // The owners-table writer id of a RAM word (0: none recorded).
    virtual std::uint32_t ownerOf(std::uint32_t address) = 0;
    // Names the recorded writer of a word, for the report of a draw list that loops.
    virtual std::string describeNodeWriter(Core& core, std::uint32_t address) = 0;
    // A draw list that loops back at the node: host drawing stops and the session ends with a
    // GPU fault. Returns normally.
    virtual void latchDrawListCycle(Core& core, std::uint32_t node, std::string_view location,
                                    std::string_view detail) = 0;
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
