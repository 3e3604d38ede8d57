/*
 * Lets tests run code that needs GPU DMA services and then check which draw-list cycle it
 * reported; the other services do nothing or return zero, false or an empty string.
 */
#pragma once
// GPU services that only record the draw-list faults reported to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/gpu_dma.hpp"

namespace render_test {

class CycleLatch final : public psx::GpuDmaServices {
public:
    std::uint32_t blockDmaWriter() override { return 0; }
    void pollPresentDue() override {}
    bool sceneDumpDue() override { return false; }
    void logScene(psx::Core&, std::uint32_t) override {}
    void walkOrderingTable(psx::Core&, psx::GpuPort&, std::uint32_t) override {}
    std::uint32_t ownerOf(std::uint32_t) override { return 0; }
    std::string describeNodeWriter(psx::Core&, std::uint32_t) override { return {}; }
    void latchDrawListCycle(psx::Core&, std::uint32_t node, std::string_view location,
                            std::string_view detail) override {
        nodes.push_back(node);
        where = location;
        // Assigning to a string copies the viewed text, so it outlives the caller's buffer.
        what = detail;
    }

    // Grows by one per report, so its size counts them, while the two strings keep only the
    // latest.
    std::vector<std::uint32_t> nodes;
    std::string where;
    std::string what;
};

}  // namespace render_test
