#include "app/shell/session_ports.hpp"

#include "gpu/gpu_device.hpp"
#include "machine/core.hpp"

namespace psx::host {

void HeadlessPresentation::commit(Core& core, std::uint32_t fields) {
    if (auto* device = dynamic_cast<gpu::GpuDevice*>(core.gpu())) device->takeRecord(lastRecord_);
    clock_->flushDue();
    clock_->presentStep(PresentClock::kPresenterPicture);
    const PresentTicket ticket{.fence = ++fence_, .n = static_cast<std::int32_t>(fields)};
    // The field clock has already advanced the display clock by the frame's fields.
    clock_->schedule(pacer_->paceOnly(core, static_cast<std::int32_t>(fields), 1), ticket);
}

}  // namespace psx::host
