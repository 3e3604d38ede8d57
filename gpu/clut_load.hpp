#pragma once
// Loads of the CLUT cache, through which the textured drawers read 4-bit and 8-bit texels. The
// cache is filled only when it does not already hold the requested CLUT, so a CLUT rewritten in
// VRAM after it was cached stays as cached until the tag is invalidated (GP0 0x01, resets).
// An 8-bit load holds the 16 entries a 4-bit texture of the same CLUT halfword reads, so a
// 4-bit lookup after it hits (as on the console); a 4-bit load holds too few entries for an
// 8-bit lookup, which reloads.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// Whether a miss costs draw time. A quad's second half that finds the cache emptied between
// its halves (another machine's turn, a state load) reloads its CLUT for free: its first half
// has paid for it already.
enum class ClutCharge : std::uint8_t { DrawTime, Free };

// The CLUT halfword: bits 0-5 its x in units of 16 pixels, bits 6-14 its VRAM row.
// 16 entries, tag halfword & 0x7FFF, costing 16 on a miss.
void loadClut4(GpuState& state, std::uint16_t clut, ClutCharge charge = ClutCharge::DrawTime);
// 256 entries whose columns wrap at 1024 within the row, tag (halfword & 0x7FFF) | 0x10000,
// costing 256 on a miss.
void loadClut8(GpuState& state, std::uint16_t clut, ClutCharge charge = ClutCharge::DrawTime);

}  // namespace psx::gpu
