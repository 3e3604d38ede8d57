/*
 * Stretches one particular screen quad to the widescreen edge by rewriting two vertices of its
 * packet in guest memory.
 */
#include "titles/orvik1/render/widen_screen_quad.hpp"

#include "machine/core.hpp"
#include "titles/orvik1/facts.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace orvik1 {

void widenScreenQuad(psx::Core& core, std::uint32_t packet) {
    if (core.regs[psx::kRegRa] != facts::kStretchedQuadCaller) return;
    if (!psx::game::widescreenActive(core)) return;
    if (static_cast<std::int16_t>(core.read16(packet + 8)) != 0) return;
    for (const std::uint32_t offset : {12u, 20u}) {
        const std::uint32_t word = core.read32(packet + offset);
        // The high half, y, is kept: 0x00F00140 becomes 0x00F00200.
        core.write32(packet + offset, (word & 0xFFFF0000) | 0x0200, psx::InvalidationSource::MappedStore);
    }
}

}  // namespace orvik1
