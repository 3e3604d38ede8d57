/*
 * Hands a linked-list transfer to the shared ordering-table walker, passing this object as the
 * services the walker can ask, and answers questions about a looping draw list with log text
 * alone.
 */
#include "app/plain_gpu_dma.hpp"

#include "gpu/ordering_table.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"

namespace psx::host {

void PlainGpuDma::walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head) {
    gpu::walkOrderingTable(core, gpu, head, *this);
}

std::string PlainGpuDma::describeNodeWriter(Core&, std::uint32_t address) {
    return vantor::log::safe_format("no recorded writer of 0x{:08X}", address);
}

void PlainGpuDma::latchDrawListCycle(Core&, std::uint32_t node, std::string_view location, std::string_view detail) {
    // The throttle works on cycleReports_, which lives as long as this object, so different
    // looping lists share one count.
    if (vantor::log::dueToLog(cycleReports_))
        vantor::log::logf(vantor::log::kWarn, "dma", "draw list 0x{:08X}, refused by {}: {} ({} so far)", node, location,
                          detail, cycleReports_);
}

}  // namespace psx::host
