/*
 * Passes a packet-chain cycle to the GPU services' latch if the core has them, and otherwise logs
 * a throttled warning whose counter is shared by all cores and callers in the process.
 */
#include "titles/orvik/render/draw_list_cycle.hpp"

#include "machine/core.hpp"
#include "machine/gpu_dma.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"

namespace orvik {

void reportChainCycle(psx::Core& core, std::uint32_t node, std::string_view location, std::string_view detail) {
    if (core.dma.gpuServices != nullptr) {
        core.dma.gpuServices->latchDrawListCycle(core, node, location, detail);
        return;
    }
    static std::uint64_t reports = 0;
    if (vantor::log::dueToLog(reports))
        vantor::log::logf(vantor::log::kWarn, "dma", "draw list 0x{:08X}, refused by {}: {} ({} so far)", node, location,
                          detail, reports);
}

}  // namespace orvik
