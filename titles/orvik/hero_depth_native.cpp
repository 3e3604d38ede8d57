/*
 * Runs the guest's hero draw under a depth scale and offset taken from the hero record, or under
 * zeros when the draw is flat.
 */
#include "titles/orvik/hero_depth_native.hpp"

#include <algorithm>

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "titles/orvik/render/gte_depth_guard.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace orvik {

void orvikDepthNative(psx::Core& core, const HeroDepthRecord& record) {
    float scale = 0;
    float offset = 0;
    const bool flat = core.read32(record.heroRecord + 44) != 0 ||
                      std::ranges::find(record.flatCallers, core.regs[psx::kRegRa]) != record.flatCallers.end();
    if (!flat) {
        // The slot is signed: byte 0xFE is -2 and gives an offset of -64.
        const auto slot = static_cast<std::int8_t>(core.read8(record.heroRecord + 30));
        scale = 0.25f;
        offset = 32.0f * static_cast<float>(slot);
    }
    // A named local, so that it lives until the guest routine has returned.
    const GteDepthGuard depth(machineGte(core), scale, offset);
    psx::hle::callOriginalGuest(core, record.native.entry);
}

}  // namespace orvik
