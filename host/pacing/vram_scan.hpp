#pragma once
// What of VRAM is drawn: the pixels whose colour is not black (the mask bit alone is black) and
// the box around them, over the whole of VRAM rather than the displayed area.

#include <cstdint>
#include <span>

namespace psx::host {

struct VramCoverage {
    std::uint32_t nonBlack = 0;
    // With nothing drawn the box stays inverted: (1024,512)-(-1,-1).
    std::int32_t minX = 1024;
    std::int32_t minY = 512;
    std::int32_t maxX = -1;
    std::int32_t maxY = -1;
};

// `vram` holds rows of 1024 halfwords.
VramCoverage vram_coverage(std::span<const std::uint16_t> vram);

}  // namespace psx::host
