#pragma once
// VRAM transfers: CPU-to-VRAM uploads, VRAM-to-CPU read-backs, VRAM-to-VRAM copies and fills.
// Every rectangle taken from guest words is brought into VRAM's 1024 x 512 before use, and
// every pixel address wraps (x & 0x3FF, y & 0x1FF).

#include <cstdint>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

// GP0 0xA0-0xBF set-up: words command, y << 16 | x, h << 16 | w. Enters the upload phase.
void beginUpload(GpuState& s, const std::uint32_t* words);
// One data word of the upload phase: two pixels, bits 0-15 first.
void uploadWord(GpuState& s, std::uint32_t word);

// GP0 0xC0-0xDF set-up, words as for the upload. Enters the read-back phase unless h is 0.
void beginReadBack(GpuState& s, const std::uint32_t* words);
// One GPUREAD word of the read-back phase.
std::uint32_t readBackWord(GpuState& s);

// GP0 0x80-0x9F: words command, source y << 16 | x, destination y << 16 | x, h << 16 | w.
void copyVram(GpuState& s, const std::uint32_t* words);
// GP0 0x02: words colour, y << 16 | x, h << 16 | w.
void fillRect(GpuState& s, const std::uint32_t* words);

}  // namespace psx::gpu
