/*
 * Keeps one process-wide callback for the interrupt line and one for CD-XA frames, and calls each
 * only while it is set.
 */
#include "devices/spu/hooks.hpp"

#include <algorithm>

namespace psx::spu {

namespace {
IrqLineFn irqLine = nullptr;
XaPullFn xaSource = nullptr;
}  // namespace

// Null disconnects the line again.
void setIrqLine(IrqLineFn fn) { irqLine = fn; }
void setXaSource(XaPullFn fn) { xaSource = fn; }

void setIrqLevel(int level) {
    if (irqLine) irqLine(level);
}

void pullXaFrame(std::int32_t& left, std::int32_t& right) {
    // Zeroed first, so without a source the caller gets silence, not stale values.
    left = 0;
    right = 0;
    if (xaSource) xaSource(left, right);
}

void pullXaFrames(std::int32_t* left, std::int32_t* right, std::uint32_t count) {
    std::fill(left, left + count, 0);
    std::fill(right, right + count, 0);
    if (xaSource)
        for (std::uint32_t s = 0; s < count; ++s) xaSource(left[s], right[s]);
}

}  // namespace psx::spu
