// The GTE library's set-up calls, served by writing the GTE's control registers directly.

#include "hle/platform_services.hpp"
#include "machine/core.hpp"

namespace psx::hle {

namespace {
constexpr std::size_t kOffsetX = 24;
constexpr std::size_t kOffsetY = 25;
constexpr std::size_t kProjectionDistance = 26;
}  // namespace

// The library's callers read the shifted offsets back from a0 and a1.
void gteScreenOffsetService(Core& core) {
    const std::uint32_t offsetX = core.regs[kRegA0] << 16;
    const std::uint32_t offsetY = core.regs[kRegA1] << 16;
    core.regs[kRegA0] = offsetX;
    core.regs[kRegA1] = offsetY;
    if (core.gte == nullptr) return;
    core.gte->writeControl(kOffsetX, offsetX);
    core.gte->writeControl(kOffsetY, offsetY);
}

// H takes only the low half of the word, as a guest move into it does.
void gteProjectionDistanceService(Core& core) {
    if (core.gte != nullptr) core.gte->writeControl(kProjectionDistance, core.regs[kRegA0]);
}

void installGteServices(const GteServices& record, PlatformServices& services) {
    registerHardwareService(services.hardware, record.screenOffset, gteScreenOffsetService);
    registerHardwareService(services.hardware, record.projectionDistance, gteProjectionDistanceService);
}

}  // namespace psx::hle
