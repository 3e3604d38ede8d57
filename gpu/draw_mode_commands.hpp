#pragma once
// The draw-state commands GP0 0xE1-0xE6 and the texture-page update shared by GP0 0xE1 and
// the textured polygons. Handlers take the command word; its opcode bits are ignored.

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// Reads bits 0-8 and 11 of t: semi-transparency, depth, page, and texture disable while its
// change is allowed. Invalidates the texel cache when the page, the depth class (4-bit or
// not) or the texture-disable bit changes.
void setTexturePage(GpuState& s, std::uint32_t t);

void setDrawMode(GpuState& s, const std::uint32_t* words);             // 0xE1
void setTextureWindow(GpuState& s, const std::uint32_t* words);        // 0xE2
void setDrawAreaTopLeft(GpuState& s, const std::uint32_t* words);      // 0xE3
void setDrawAreaBottomRight(GpuState& s, const std::uint32_t* words);  // 0xE4
void setDrawOffset(GpuState& s, const std::uint32_t* words);           // 0xE5
void setMaskBits(GpuState& s, const std::uint32_t* words);             // 0xE6

}  // namespace psx::gpu
