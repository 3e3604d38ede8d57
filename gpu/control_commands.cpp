/*
 * Handlers for two one-word commands; neither reads its words, so the parameter stays unnamed.
 */
#include "gpu/control_commands.hpp"

namespace psx::gpu {

void clearCache(GpuState& s, const std::uint32_t*) {
    invalidateClutCache(s);
    invalidateTextureCache(s);
}

void requestIrq(GpuState& s, const std::uint32_t*) { s.IRQPending = 1; }

}  // namespace psx::gpu
