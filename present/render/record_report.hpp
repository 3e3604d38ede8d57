#pragma once
// How far a scaled picture read back from the host GPU is from the software GPU's VRAM: each
// native pixel's block is judged by its top-left texel.

#include <cstdint>
#include <span>

#include "present/record/primitive_bounds.hpp"

namespace psx::present {

struct PixelComparison {
    std::uint64_t mismatched = 0;
    // The first difference in row-major order; -1 and 0 without one.
    std::int32_t firstX = -1, firstY = -1;
    std::uint16_t record = 0, device = 0;
};

// texels: the rectangle at the scale, row by row; vram: 1024 x 512 pixels.
PixelComparison compareScaled(std::span<const std::uint16_t> texels, const VramRect& rect, std::int32_t scale,
                              std::span<const std::uint16_t> vram);

}  // namespace psx::present
