#pragma once
// What GPU DMA asks of the services this build does not have yet (the owners table, the present
// clock, the scene dump and the native renderers' ordering-table walk), as plain stand-ins: a
// linked-list transfer sends every node's words to the GPU device as the game wrote them, with
// no host packets and no buckets, so a game's ordering table still reaches the GPU.

#include "machine/gpu_dma.hpp"

namespace psx::host {

class PlainGpuDma final : public GpuDmaServices {
public:
    std::uint32_t blockDmaWriter() override { return 0; }
    void pollPresentDue() override {}
    bool sceneDumpDue() override { return false; }
    void logScene(Core&, std::uint32_t) override {}
    // Follows the links from the head to a link of 0 or 0xFFFFFF; a list that returns to a node
    // already sent ends there, after one warning. The walk is one chain run of the frame record.
    void walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head) override;

private:
    static void sendNodes(Core& core, GpuPort& gpu, std::uint32_t head);
};

}  // namespace psx::host
