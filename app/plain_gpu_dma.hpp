#pragma once
// What GPU DMA asks of the services this build does not have yet, as plain stand-ins: no owners
// table (every word's writer is 0 and no node has a recorded writer), no present clock to poll,
// no scene dump, and a draw list that loops is only logged (throttled: it is met again every frame). A linked-list transfer goes through
// the native renderers' ordering-table walk.

#include "machine/gpu_dma.hpp"

namespace psx::host {

class PlainGpuDma final : public GpuDmaServices {
public:
    std::uint32_t blockDmaWriter() override { return 0; }
    void pollPresentDue() override {}
    bool sceneDumpDue() override { return false; }
    void logScene(Core&, std::uint32_t) override {}
    void walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head) override;
    std::uint32_t ownerOf(std::uint32_t) override { return 0; }
    std::string describeNodeWriter(Core& core, std::uint32_t address) override;
    void latchDrawListCycle(Core& core, std::uint32_t node, std::string_view location,
                            std::string_view detail) override;

private:
    std::uint64_t cycleReports_ = 0;
};

}  // namespace psx::host
