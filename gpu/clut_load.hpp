#pragma once
// Loads of the CLUT cache, through which the textured drawers read 4-bit and 8-bit texels. The
// cache is filled only when its tag differs from the requested CLUT, so a CLUT rewritten in
// VRAM after it was cached stays as cached until the tag is invalidated (GP0 0x01, resets).
// 4-bit and 8-bit loads of the same CLUT halfword carry different tags.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// The CLUT halfword: bits 0-5 its x in units of 16 pixels, bits 6-14 its VRAM row.
// 16 entries, tag halfword & 0x7FFF, costing 16 on a miss.
void loadClut4(GpuState& state, std::uint16_t clut);
// 256 entries whose columns wrap at 1024 within the row, tag (halfword & 0x7FFF) | 0x10000,
// costing 256 on a miss.
void loadClut8(GpuState& state, std::uint16_t clut);

}  // namespace psx::gpu
