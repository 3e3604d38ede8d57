#include "devices/spu/hooks.hpp"

namespace psx::spu {

namespace {
IrqLineFn irqLine = nullptr;
XaPullFn xaSource = nullptr;
}  // namespace

void setIrqLine(IrqLineFn fn) { irqLine = fn; }
void setXaSource(XaPullFn fn) { xaSource = fn; }

void setIrqLevel(int level) {
    if (irqLine) irqLine(level);
}

void pullXaFrame(std::int32_t& left, std::int32_t& right) {
    left = 0;
    right = 0;
    if (xaSource) xaSource(left, right);
}

}  // namespace psx::spu
